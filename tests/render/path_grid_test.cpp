// The path rasterizer's grid sweep (FillCoverageGrid: the cells of a small path summed per pixel, no
// sort) against the sort and cell-by-cell sweep (SortCoverageCells + FillCoverageCells), and paths
// summed in a grid as they are built (ClipToGrid) against the same paths kept as cells (ClipTo): byte
// for byte the same pixels on every surface depth, on random paths (open and closed, reaching past the
// surface, with bounds, clips and windows) and on glyph outlines of Debian's DejaVu and Liberation
// fonts at text sizes (read by our TrueType reader; that part is skipped without the fonts).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "render/aa_raster.h"
#include "render/truetype.h"
#include "tests/render/raster_surface_util.h"

using namespace base;
using namespace render;

namespace {

using raster_test::TestSurface;

::testing::Environment* const kTables = ::testing::AddGlobalTestEnvironment(new raster_test::RasterTables);

// A surface of each depth with random pixels (8 bits: a random colour table).
TestSurface RandomSurface(int32_t w, int32_t h, uint32_t bits, std::mt19937& rng) {
  TestSurface s(w, h, bits);
  if (bits == 8) {
    s.table = raster_test::RandomTable(rng());
    s.s.colorTable = s.table.data();
  }
  // An LCG seeded from the generator (a call of rng per byte would cost more than the fills).
  uint32_t x = rng();
  for (auto& b : s.bits) {
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return s;
}

struct FillCase {
  const RasterRect* bounds;
  const RasterRect* clip;
  uint32_t argb;
};

// Fills the cells both ways on copies of one surface; true when the grid took them, and then the
// pixels must be equal. When it does not take them it must leave the surface alone.
bool SamePixelsBothWays(const std::vector<CoverageCell>& cells, TestSurface& base, const FillCase& f,
                        const std::string& what) {
  TestSurface plain = base, grid = base;
  plain.s.bits = plain.bits.data();
  grid.s.bits = grid.bits.data();
  if (base.s.bitsPerPixel == 8) {
    plain.s.colorTable = plain.table.data();
    grid.s.colorTable = grid.table.data();
    ClearColorCache();
  }
  std::vector<CoverageCell> sorted = cells;
  SortCoverageCells(sorted.data(), sorted.data() + sorted.size());
  const StatusCode want =
      FillCoverageCells(&plain.s, sorted.data(), sorted.data() + sorted.size(), f.bounds, f.clip, f.argb);
  if (base.s.bitsPerPixel == 8) ClearColorCache();
  StatusCode got = kNotImpl;
  const bool taken =
      FillCoverageGrid(&grid.s, cells.data(), cells.data() + cells.size(), f.bounds, f.clip, f.argb, &got);
  if (!taken) {
    EXPECT_EQ(grid.bits, base.bits) << what << ": not taken, yet drawn";
    return false;
  }
  EXPECT_EQ(got, want) << what;
  EXPECT_EQ(grid.bits, plain.bits) << what << " (" << base.s.bitsPerPixel << " bits)";
  return true;
}

// A copy of a surface with its own pixels (and colour table).
TestSurface Copy(const TestSurface& from) {
  TestSurface to = from;
  to.s.bits = to.bits.data();
  if (!to.table.empty()) to.s.colorTable = to.table.data();
  return to;
}

std::vector<CoverageCell> CellsOf(const CoverageRasterizer& r) {
  return std::vector<CoverageCell>(r.Cells(), r.Cells() + r.CellCount());
}

// Builds a path with `build` twice, kept as cells after ClipTo and summed in a grid after ClipToGrid
// (both with `window`), and fills each on a copy of the surface: the same status and pixels. True
// when the second one was summed in the grid (no cells kept).
template <typename Build>
bool SamePixelsSummed(const Build& build, const TestSurface& base, const RasterRect* window, const FillCase& f,
                      const std::string& what) {
  TestSurface plain = Copy(base), summed = Copy(base);
  CoverageCellBuffer cellsA, cellsB;
  CoverageRasterizer a(&cellsA), b(&cellsB);
  EXPECT_EQ(a.ClipTo(&plain.s, window), b.ClipToGrid(&summed.s, window)) << what;
  build(a);
  build(b);
  EXPECT_EQ(a.HasPieces(), b.HasPieces()) << what;
  const bool inGrid = b.HasPieces() && b.CellCount() == 0;
  if (base.s.bitsPerPixel == 8) ClearColorCache();
  const StatusCode want = a.Fill(&plain.s, f.argb, f.bounds, f.clip);
  if (base.s.bitsPerPixel == 8) ClearColorCache();
  EXPECT_EQ(b.Fill(&summed.s, f.argb, f.bounds, f.clip), want) << what;
  EXPECT_EQ(summed.bits, plain.bits) << what << " (" << base.s.bitsPerPixel << " bits)";
  return inGrid;
}

// A random path over a w x h surface (mostly over it, some well past it); every sixth is left open.
template <typename Rng>
std::vector<std::array<int32_t, 5>> RandomCommands(Rng& rng, int n, int32_t w, int32_t h) {
  const int32_t reach = n % 5 == 0 ? 400 : 40;
  std::uniform_int_distribution<int32_t> coord(-reach * 256, (std::max(w, h) + reach) * 256);
  std::vector<std::array<int32_t, 5>> commands;  // {kind (0 move, 1 line, 2 curve), x, y, cx, cy}
  const int contours = 1 + static_cast<int>(rng() % 3);
  for (int c = 0; c < contours; ++c) {
    const int32_t x0 = coord(rng), y0 = coord(rng);
    commands.push_back({0, x0, y0, 0, 0});
    const int pieces = 1 + static_cast<int>(rng() % 8);
    for (int i = 0; i < pieces; ++i) {
      const int32_t kind = rng() % 2 ? 1 : 2;
      const int32_t x = coord(rng), y = coord(rng);
      commands.push_back({kind, x, y, kind == 2 ? coord(rng) : 0, kind == 2 ? coord(rng) : 0});
    }
    if (n % 6 != 5) commands.push_back({1, x0, y0, 0, 0});
  }
  return commands;
}

void BuildCommands(CoverageRasterizer& r, const std::vector<std::array<int32_t, 5>>& commands) {
  for (const auto& c : commands) {
    if (c[0] == 0) r.MoveTo(c[1], c[2]);
    if (c[0] == 1) r.LineTo(c[1], c[2]);
    if (c[0] == 2) r.QuadTo(c[1], c[2], c[3], c[4]);
  }
}

TEST(PathGrid, RandomPathsGiveTheSamePixels) {
  std::mt19937 rng(2029);
  int taken = 0;
  for (int n = 0; n < 400; ++n) {
    const uint32_t bits = std::array<uint32_t, 4>{8, 16, 24, 32}[n % 4];
    const int32_t w = 1 + static_cast<int32_t>(rng() % 70), h = 1 + static_cast<int32_t>(rng() % 70);
    TestSurface s = RandomSurface(w, h, bits, rng);
    // Coordinates mostly over the surface, some well past it.
    const int32_t reach = n % 5 == 0 ? 400 : 40;
    std::uniform_int_distribution<int32_t> coord(-reach * 256, (std::max(w, h) + reach) * 256);
    CoverageCellBuffer cells;
    CoverageRasterizer r(&cells);
    const bool windowed = n % 3 == 0;
    const RasterRect clip{static_cast<int32_t>(rng() % 30) - 5, static_cast<int32_t>(rng() % 30) - 5,
                          static_cast<int32_t>(rng() % 60), static_cast<int32_t>(rng() % 60)};
    const RasterRect bounds{static_cast<int32_t>(rng() % 20) - 3, static_cast<int32_t>(rng() % 20) - 3,
                            static_cast<int32_t>(rng() % 80), static_cast<int32_t>(rng() % 80)};
    const bool useClip = n % 4 == 1, useBounds = n % 7 == 2;
    if (windowed) r.ClipTo(&s.s, useClip ? &clip : nullptr);
    const int contours = 1 + static_cast<int>(rng() % 3);
    for (int c = 0; c < contours; ++c) {
      const int32_t x0 = coord(rng), y0 = coord(rng);
      r.MoveTo(x0, y0);
      const int pieces = 1 + static_cast<int>(rng() % 8);
      for (int i = 0; i < pieces; ++i) {
        if (rng() % 2) {
          r.LineTo(coord(rng), coord(rng));
        } else {
          r.QuadTo(coord(rng), coord(rng), coord(rng), coord(rng));
        }
      }
      if (n % 6 != 5) r.LineTo(x0, y0);  // every sixth path is left open: rows end with a cover
    }
    const uint32_t argb = (n % 3 == 0 ? 0 : (rng() & 0xFF) << 24) | (rng() & 0xFFFFFF);
    const FillCase f{useBounds ? &bounds : nullptr, useClip ? &clip : nullptr, argb};
    if (SamePixelsBothWays(CellsOf(r), s, f, "path " + std::to_string(n))) ++taken;
    if (HasFailure()) return;
  }
  EXPECT_GT(taken, 300);  // most of these small paths fit the grid
}

TEST(PathGrid, HandMadeCellsAtTheEdges) {
  // Cells left and right of the drawing rectangle, several cells in one pixel, a row whose cover does
  // not return to zero, and cells above and below.
  const std::vector<CoverageCell> cells = {
      {-7, 1, 100, 256},  {-3, 1, 5000, -40}, {2, 1, 30000, -216}, {2, 1, 200, 0},    {9, 1, 0, 100},
      {40, 1, 0, -100},   {0, 2, 65536, 256}, {5, 2, 20000, -128}, {3, 0, 1000, -5},  {1, -4, 65536, 256},
      {1, 9, 65536, 256}, {6, 3, 12, 77},     {30, 3, 0, -77},     {4, 4, 65536, 256}};
  std::mt19937 rng(4);
  const RasterRect clip{1, 0, 7, 5};
  for (uint32_t bits : {8u, 16u, 24u, 32u}) {
    TestSurface s = RandomSurface(12, 6, bits, rng);
    EXPECT_TRUE(SamePixelsBothWays(cells, s, {nullptr, nullptr, 0x00C08040}, "no clip"));
    EXPECT_TRUE(SamePixelsBothWays(cells, s, {nullptr, &clip, 0x7F102030}, "clipped"));
  }
}

TEST(PathGrid, CellsBeyondTheGridAreLeftToTheSort) {
  std::mt19937 rng(5);
  TestSurface s = RandomSurface(300, 300, 32, rng);
  // Too many pixels over the drawing rectangle.
  CoverageCellBuffer cells;
  CoverageRasterizer big(&cells);
  big.MoveTo(256, 256);
  big.LineTo(290 * 256, 256);
  big.LineTo(290 * 256, 290 * 256);
  big.LineTo(256, 256);
  EXPECT_FALSE(SamePixelsBothWays(CellsOf(big), s, {nullptr, nullptr, 0xFFFFFF}, "large"));
  // Sums that would leave 32 bits.
  std::vector<CoverageCell> heavy(3, CoverageCell{2, 2, 1 << 30, 0});
  EXPECT_FALSE(SamePixelsBothWays(heavy, s, {nullptr, nullptr, 0xFFFFFF}, "heavy"));
  // Nothing to draw: taken, nothing changes, and the refusals of FillCoverageCells.
  const RasterRect away{200, 200, 5, 5};
  std::vector<CoverageCell> one = {{3, 3, 65536, 256}, {6, 3, 0, -256}};
  EXPECT_TRUE(SamePixelsBothWays(one, s, {nullptr, &away, 0xFFFFFF}, "away"));
  StatusCode status = kSuccess;
  EXPECT_TRUE(FillCoverageGrid(nullptr, one.data(), one.data() + 2, nullptr, nullptr, 0, &status));
  EXPECT_EQ(status, kFail);
  EXPECT_TRUE(FillCoverageGrid(&s.s, one.data(), one.data(), nullptr, nullptr, 0, &status));
  EXPECT_EQ(status, kSuccess);
}

TEST(PathSummed, RandomPathsGiveTheSamePixels) {
  std::mt19937 rng(2031);
  int summed = 0;
  for (int n = 0; n < 400; ++n) {
    const uint32_t bits = std::array<uint32_t, 4>{8, 16, 24, 32}[n % 4];
    const int32_t w = 1 + static_cast<int32_t>(rng() % 70), h = 1 + static_cast<int32_t>(rng() % 70);
    const TestSurface s = RandomSurface(w, h, bits, rng);
    const auto commands = RandomCommands(rng, n, w, h);
    const RasterRect clip{static_cast<int32_t>(rng() % 30) - 5, static_cast<int32_t>(rng() % 30) - 5,
                          static_cast<int32_t>(rng() % 60), static_cast<int32_t>(rng() % 60)};
    const RasterRect bounds{static_cast<int32_t>(rng() % 20) - 3, static_cast<int32_t>(rng() % 20) - 3,
                            static_cast<int32_t>(rng() % 80), static_cast<int32_t>(rng() % 80)};
    // The window's clip and the fill's clip the same, or only one of them, or neither.
    const bool windowClip = n % 4 == 1 || n % 4 == 2, fillClip = n % 4 == 1 || n % 4 == 3, useBounds = n % 7 == 2;
    const uint32_t argb = (n % 3 == 0 ? 0 : (rng() & 0xFF) << 24) | (rng() & 0xFFFFFF);
    const FillCase f{useBounds ? &bounds : nullptr, fillClip ? &clip : nullptr, argb};
    if (SamePixelsSummed([&](CoverageRasterizer& r) { BuildCommands(r, commands); }, s, windowClip ? &clip : nullptr, f,
                         "path " + std::to_string(n))) {
      ++summed;
    }
    if (HasFailure()) return;
  }
  EXPECT_GT(summed, 250);  // most of these surfaces are of a glyph's size
}

TEST(PathSummed, PiecesBeyondTheGridJoinTheCells) {
  std::mt19937 rng(6);
  // More lines than the grid takes (kGridMaxLines): a zigzag of thin slivers over a few pixels of a
  // 40 x 40 surface, then a square; the sums move into the cells before the fill.
  const TestSurface s = RandomSurface(40, 40, 32, rng);
  const auto zigzag = [](CoverageRasterizer& r) {
    r.MoveTo(5 * 256, 10 * 256);
    for (uint32_t i = 0; i < kGridMaxLines / 2 + 100; ++i) {
      r.LineTo(static_cast<int32_t>(5 + i % 3) * 256 + 77, 12 * 256 + 77);
      r.LineTo(static_cast<int32_t>(6 + i % 4) * 256 + 13, 10 * 256 + 13);
    }
    r.LineTo(5 * 256, 10 * 256);
    r.MoveTo(5 * 256, 5 * 256);
    r.LineTo(20 * 256, 5 * 256);
    r.LineTo(20 * 256, 20 * 256);
    r.LineTo(5 * 256, 5 * 256);
  };
  EXPECT_FALSE(SamePixelsSummed(zigzag, s, nullptr, {nullptr, nullptr, 0x00336699}, "zigzag"));
  const RasterRect clip{3, 4, 30, 20};
  EXPECT_FALSE(SamePixelsSummed(zigzag, s, &clip, {nullptr, nullptr, 0x40336699}, "zigzag clipped"));
  // A window larger than the grid: cells as after ClipTo.
  const TestSurface large = RandomSurface(100, 100, 32, rng);
  const auto square = [](CoverageRasterizer& r) {
    r.MoveTo(256, 256);
    r.LineTo(90 * 256, 256);
    r.LineTo(90 * 256, 90 * 256);
    r.LineTo(256, 256);
  };
  EXPECT_FALSE(SamePixelsSummed(square, large, nullptr, {nullptr, nullptr, 0x00FF8000}, "large"));
}

TEST(PathSummed, TheGridIsEmptiedBetweenPaths) {
  std::mt19937 rng(8);
  TestSurface s = RandomSurface(20, 20, 32, rng);
  const TestSurface before = s;
  CoverageCellBuffer cells;
  CoverageRasterizer r(&cells);
  const auto triangle = [&] {
    r.MoveTo(256, 256);
    r.LineTo(18 * 256, 3 * 256);
    r.LineTo(9 * 256, 17 * 256);
    r.LineTo(256, 256);
  };
  // Built, then dropped by Reset; built and dropped by a new window; neither is drawn later.
  ASSERT_TRUE(r.ClipToGrid(&s.s, nullptr));
  triangle();
  EXPECT_TRUE(r.HasPieces());
  EXPECT_EQ(r.CellCount(), 0);
  r.Reset();
  EXPECT_FALSE(r.HasPieces());
  triangle();
  ASSERT_TRUE(r.ClipToGrid(&s.s, nullptr));
  EXPECT_FALSE(r.HasPieces());
  EXPECT_EQ(r.Fill(&s.s, 0xFFFFFF, nullptr, nullptr), kSuccess);
  EXPECT_EQ(s.bits, before.bits);
  // Filled: the sums are used up (a second fill draws nothing more).
  triangle();
  EXPECT_EQ(r.Fill(&s.s, 0x00FF00, nullptr, nullptr), kSuccess);
  EXPECT_NE(s.bits, before.bits);
  EXPECT_FALSE(r.HasPieces());
  const TestSurface once = s;
  EXPECT_EQ(r.Fill(&s.s, 0x0000FF, nullptr, nullptr), kSuccess);
  EXPECT_EQ(s.bits, once.bits);
  // Fills cut to a corner, to the left and to the right part, each followed by a new path: nothing of
  // the first path is left in the grid.
  for (const RasterRect cut : {RasterRect{0, 0, 4, 4}, RasterRect{0, 0, 6, 20}, RasterRect{8, 0, 12, 20}}) {
    r.Reset();
    triangle();
    TestSurface scratch = Copy(once);
    EXPECT_EQ(r.Fill(&scratch.s, 0xFF0000, nullptr, &cut), kSuccess);
    const auto square = [](CoverageRasterizer& q) {  // over every pixel the triangle touched
      q.MoveTo(300, 200);
      q.LineTo(19 * 256, 200);
      q.LineTo(19 * 256, 19 * 256);
      q.LineTo(300, 19 * 256);
      q.LineTo(300, 200);
    };
    r.Reset();
    square(r);
    CoverageCellBuffer plainCells;
    CoverageRasterizer plain(&plainCells);
    square(plain);
    TestSurface a = Copy(once), b = Copy(once);
    EXPECT_EQ(r.Fill(&a.s, 0x123456, nullptr, nullptr), kSuccess);
    EXPECT_EQ(plain.Fill(&b.s, 0x123456, nullptr, nullptr), kSuccess);
    EXPECT_EQ(a.bits, b.bits) << "after a fill cut to " << cut.x << "," << cut.y << " " << cut.width << "x"
                              << cut.height;
  }
}

// --- Real glyphs ---

std::vector<std::string> GlyphFonts() {
  std::vector<std::string> fonts;
  for (const char* folder : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"}) {
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".ttf" && (name.rfind("DejaVu", 0) == 0 || name.rfind("Liberation", 0) == 0)) {
        fonts.push_back(entry.path().string());
      }
    }
  }
  std::sort(fonts.begin(), fonts.end());
  return fonts;
}

// Glyphs besides the ASCII ones taken from each face, spread over its glyph ids.
constexpr uint32_t kSpreadGlyphs = 40;

TEST(PathGrid, GlyphsOfRealFontsGiveTheSamePixels) {
  const std::vector<std::string> fonts = GlyphFonts();
  if (fonts.empty()) GTEST_SKIP() << "fonts-dejavu-core / fonts-liberation not installed";
  std::mt19937 rng(11);
  // Pixels per em, a size for each face in turn (all of them over the whole set).
  const int32_t sizes[] = {9, 13, 16, 24, 40, 56};
  int64_t glyphs = 0, taken = 0;
  for (size_t fi = 0; fi < fonts.size(); ++fi) {
    TrueTypeFont* font = nullptr;
    ASSERT_EQ(OpenTrueTypeFont(nullptr, fonts[fi].c_str(), 0, &font), kSuccess) << fonts[fi];
    // The printable ASCII characters' glyphs, and a spread of the others.
    std::vector<uint32_t> chosen;
    for (uint32_t c = 0x21; c < 0x7F; ++c) {
      uint32_t glyph = 0;
      if (MapCharToGlyph(font, c, &glyph) == kSuccess && glyph != 0) chosen.push_back(glyph);
    }
    const uint32_t stride = std::max<uint32_t>(1, font->numGlyphs / kSpreadGlyphs);
    for (uint32_t glyph = static_cast<uint32_t>(rng() % stride); glyph < font->numGlyphs; glyph += stride) {
      chosen.push_back(glyph);
    }
    for (uint32_t glyph : chosen) {
      GlyphOutline outline;
      if (LoadGlyphOutline(font, &outline, glyph) != kSuccess || outline.numContours == 0) continue;
      const int32_t ppem = sizes[(glyph + fi) % std::size(sizes)];
      const int32_t surfaceSize = ppem * 2;
      // Font units to 1/256 pixel, y down, the origin at a random sub-pixel point near the surface's left
      // and its baseline at 3/2 em.
      const int64_t ox = ppem * 64 + static_cast<int32_t>(rng() % 256),
                    oy = ppem * 384 + static_cast<int32_t>(rng() % 256);
      std::vector<GlyphPoint> placed = outline.points;
      for (GlyphPoint& p : placed) {
        p.x = static_cast<int32_t>(ox + int64_t{p.x} * ppem * 256 / font->unitsPerEm);
        p.y = static_cast<int32_t>(oy - int64_t{p.y} * ppem * 256 / font->unitsPerEm);
      }
      CoverageCellBuffer cells;
      CoverageRasterizer r(&cells);
      ASSERT_EQ(OutlineToPath(r, outline.contourEnds.data(), outline.numContours, placed.data(), outline.numPoints),
                kSuccess);
      const uint32_t bits = std::array<uint32_t, 4>{8, 16, 24, 32}[glyph % 4];
      TestSurface s = RandomSurface(surfaceSize, surfaceSize, bits, rng);
      const uint32_t argb = (glyph % 5 == 0 ? (rng() & 0xFF) << 24 : 0) | (rng() & 0xFFFFFF);
      ++glyphs;
      const std::string what = fonts[fi] + " glyph " + std::to_string(glyph) + " at " + std::to_string(ppem);
      if (SamePixelsBothWays(CellsOf(r), s, {nullptr, nullptr, argb}, what)) ++taken;
      // Summed as it is built, into the glyph's box on the surface.
      const RasterRect box{ppem / 2, 0, ppem + ppem / 2, surfaceSize};
      SamePixelsSummed(
          [&](CoverageRasterizer& q) {
            OutlineToPath(q, outline.contourEnds.data(), outline.numContours, placed.data(), outline.numPoints);
          },
          s, glyph % 2 ? &box : nullptr, {nullptr, nullptr, argb}, what + " summed");
      if (HasFailure()) {
        CloseFont(font);
        return;
      }
    }
    CloseFont(font);
  }
  RecordProperty("glyphs", static_cast<int>(glyphs));
  RecordProperty("taken_by_the_grid", static_cast<int>(taken));
  EXPECT_GT(taken, glyphs / 2);
}

}  // namespace
