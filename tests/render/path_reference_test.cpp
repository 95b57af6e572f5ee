// The path rasterizer against two independent area-coverage rasterizers: FreeType's smooth outline
// renderer and AGG's scanline rasterizer, on random line-only polygons (self-intersecting, several
// contours, both orientations) filled by the non-zero rule, compared on the 0..255 coverage scale.
// (The blend weight that the coverage gives, (k * 255) >> 8, is checked exactly in path_test.cpp.)
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include <gtest/gtest.h>

#include <agg_rasterizer_scanline_aa.h>
#include <agg_scanline_u.h>
#include <algorithm>
#include <random>
#include <vector>

#include "render/aa_raster.h"
#include "tests/render/raster_surface_util.h"

using namespace base;
using namespace render;

namespace {

::testing::Environment* const kTables = ::testing::AddGlobalTestEnvironment(new raster_test::RasterTables);

constexpr int32_t kSize = 72;  // pixels square

struct Point {
  int32_t x, y;  // 1/256 pixel, multiples of 4 (exact in FreeType's 1/64)
};
using Contours = std::vector<std::vector<Point>>;

std::vector<uint8_t> Ours(const Contours& shape) {
  CoverageCellBuffer cells;
  CoverageRasterizer r(&cells);
  for (const auto& c : shape) {
    r.MoveTo(c[0].x, c[0].y);
    for (size_t i = 1; i < c.size(); ++i) r.LineTo(c[i].x, c[i].y);
    r.LineTo(c[0].x, c[0].y);
  }
  raster_test::TestSurface s(kSize, kSize, 24);
  EXPECT_EQ(r.Fill(&s.s, 0xFFFFFF, nullptr, nullptr), kSuccess);
  // A white fill on black stores the weight (k * 255) >> 8 of coverage k (0..256); each level but 0
  // comes from exactly one k, so the coverage is read back and given on the references' scale (0..255).
  uint8_t coverage[256] = {};
  for (int32_t k = 256; k >= 0; --k) coverage[(k * 255) >> 8] = static_cast<uint8_t>(std::min(k, 255));
  std::vector<uint8_t> out(kSize * kSize);
  for (int32_t y = 0; y < kSize; ++y) {
    for (int32_t x = 0; x < kSize; ++x) out[y * kSize + x] = coverage[s.Color(x, y) & 0xFF];
  }
  return out;
}

std::vector<uint8_t> FreeTypeCoverage(FT_Library library, const Contours& shape) {
  std::vector<FT_Vector> points;
  std::vector<char> tags;
  std::vector<short> ends;
  for (const auto& c : shape) {
    // FreeType's y grows up the bitmap: mirror the rows (the winding magnitude is unchanged).
    for (const auto& p : c) points.push_back(FT_Vector{p.x / 4, (kSize * 256 - p.y) / 4});
    tags.insert(tags.end(), c.size(), FT_CURVE_TAG_ON);
    ends.push_back(static_cast<short>(points.size() - 1));
  }
  FT_Outline outline{};
  outline.n_contours = static_cast<short>(ends.size());
  outline.n_points = static_cast<short>(points.size());
  outline.points = points.data();
  outline.tags = tags.data();
  outline.contours = ends.data();
  outline.flags = FT_OUTLINE_NONE;  // non-zero winding
  std::vector<uint8_t> out(kSize * kSize, 0);
  FT_Bitmap bitmap{};
  bitmap.rows = kSize;
  bitmap.width = kSize;
  bitmap.pitch = kSize;
  bitmap.buffer = out.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  EXPECT_EQ(FT_Outline_Get_Bitmap(library, &outline, &bitmap), 0);
  return out;
}

std::vector<uint8_t> AggCoverage(const Contours& shape) {
  agg::rasterizer_scanline_aa<> ras;
  ras.filling_rule(agg::fill_non_zero);
  for (const auto& c : shape) {
    ras.move_to(c[0].x, c[0].y);  // AGG's integer coordinates are 24.8 as well
    for (size_t i = 1; i < c.size(); ++i) ras.line_to(c[i].x, c[i].y);
    ras.close_polygon();
  }
  std::vector<uint8_t> out(kSize * kSize, 0);
  agg::scanline_u8 sl;
  if (ras.rewind_scanlines()) {
    sl.reset(ras.min_x(), ras.max_x());
    while (ras.sweep_scanline(sl)) {
      const int y = sl.y();
      unsigned spans = sl.num_spans();
      for (auto span = sl.begin(); spans > 0; --spans, ++span) {
        for (int i = 0; i < span->len; ++i) {
          const int x = span->x + i;
          if (x >= 0 && x < kSize && y >= 0 && y < kSize) out[y * kSize + x] = span->covers[i];
        }
      }
    }
  }
  return out;
}

Contours RandomShape(std::mt19937& rng) {
  std::uniform_int_distribution<int32_t> coord(-4 * 64, (kSize + 4) * 64);  // a little past the edges
  Contours shape(1 + rng() % 3);
  for (auto& c : shape) {
    c.resize(3 + rng() % 12);
    for (auto& p : c) p = Point{coord(rng) * 4, coord(rng) * 4};
  }
  return shape;
}

class PathAgainstReferences : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_EQ(FT_Init_FreeType(&library_), 0); }
  void TearDown() override { FT_Done_FreeType(library_); }
  FT_Library library_ = nullptr;
};

// Tolerances: FreeType and AGG disagree with each other by up to 4 levels on these polygons (their
// positions and areas round differently; AGG leans high, FreeType to the nearest), and this
// rasterizer rounds positions to 1/256 pixel at every row and column boundary as its cells demand;
// where contours cross inside a pixel all three add up signed areas (not the area of non-zero
// winding), which doubles such rounding. So each pixel must lie within 3 of FreeType and within 4 of
// AGG, and the mean differences stay near 0.1 level. Against the exact area of simple polygons the
// bound is 2 (path_test.cpp).
TEST_F(PathAgainstReferences, RandomPolygonsAgreeWithFreeTypeAndAgg) {
  std::mt19937 rng(20240611);
  int worstFt = 0, worstAgg = 0;
  int64_t sumFt = 0, sumAgg = 0, pixels = 0;
  for (int n = 0; n < 200; ++n) {
    const Contours shape = RandomShape(rng);
    const auto ours = Ours(shape);
    const auto ft = FreeTypeCoverage(library_, shape);
    const auto agg = AggCoverage(shape);
    for (int i = 0; i < kSize * kSize; ++i) {
      const int dFt = std::abs(ours[i] - ft[i]);
      const int dAgg = std::abs(ours[i] - agg[i]);
      worstFt = std::max(worstFt, dFt);
      worstAgg = std::max(worstAgg, dAgg);
      sumFt += dFt;
      sumAgg += dAgg;
      ++pixels;
      ASSERT_TRUE(dFt <= 3 && dAgg <= 4) << "polygon " << n << " pixel " << i % kSize << "," << i / kSize << ": ours "
                                         << int(ours[i]) << ", FreeType " << int(ft[i]) << ", AGG " << int(agg[i]);
    }
  }
  EXPECT_LT(static_cast<double>(sumFt) / pixels, 0.12);
  EXPECT_LT(static_cast<double>(sumAgg) / pixels, 0.12);
  RecordProperty("worst_freetype", worstFt);
  RecordProperty("worst_agg", worstAgg);
  RecordProperty("mean_freetype_x1000", static_cast<int>(1000 * sumFt / pixels));
  RecordProperty("mean_agg_x1000", static_cast<int>(1000 * sumAgg / pixels));
}

}  // namespace
