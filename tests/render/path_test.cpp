// Anti-aliased path rasterizer: cells of lines and curves, the coverage sweep on every surface depth,
// the limits of the cell buffer, and the exact area of simple polygons as the reference.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "render/aa_raster.h"
#include "tests/render/raster_surface_util.h"

using namespace base;
using namespace render;

namespace {

using raster_test::BlendFormula;
using raster_test::Mul;
using raster_test::TestSurface;

::testing::Environment* const kTables = ::testing::AddGlobalTestEnvironment(new raster_test::RasterTables);

constexpr double kPi = 3.14159265358979323846;

struct Pt {
  double x, y;  // pixels
};

int32_t Fix(double v) { return static_cast<int32_t>(std::lround(v * 256.0)); }

// Adds closed contours (pixels) to a rasterizer.
void AddContours(CoverageRasterizer& r, const std::vector<std::vector<Pt>>& contours) {
  for (const auto& c : contours) {
    if (c.empty()) continue;
    r.MoveTo(Fix(c[0].x), Fix(c[0].y));
    for (size_t i = 1; i < c.size(); ++i) r.LineTo(Fix(c[i].x), Fix(c[i].y));
    r.LineTo(Fix(c[0].x), Fix(c[0].y));
  }
}

// Coverage levels (0..255) of a white fill on a black 24-bit surface: (k * 255) >> 8.
std::vector<uint8_t> CoverageOf(const std::vector<std::vector<Pt>>& contours, int32_t w, int32_t h) {
  CoverageCellBuffer cells;
  CoverageRasterizer r(&cells);
  AddContours(r, contours);
  TestSurface s(w, h, 24);
  EXPECT_EQ(r.Fill(&s.s, 0x00FFFFFF, nullptr, nullptr), kSuccess);
  std::vector<uint8_t> out(static_cast<size_t>(w) * h);
  for (int32_t y = 0; y < h; ++y) {
    for (int32_t x = 0; x < w; ++x) out[static_cast<size_t>(y) * w + x] = s.Color(x, y) & 0xFF;
  }
  return out;
}

// --- Cells ---

TEST(PathCells, HorizontalEdgesAddNoCells) {
  CoverageCellBuffer cells;
  PathState st{};
  AddEdgeRows(&cells, &st, 0, 100, 5000, 100);
  PathMoveTo(&cells, -300, 7, &st);
  PathLineTo(&cells, 900, 7, &st);
  EXPECT_EQ(st.cellCount, 0);
  EXPECT_EQ(st.x, 900);
  EXPECT_EQ(st.y, 7);
}

TEST(PathCells, MoveToWritesNothingAndDoesNotClose) {
  CoverageCellBuffer cells;
  PathState st{};
  PathMoveTo(&cells, 0, 0, &st);
  PathLineTo(&cells, 0, 256, &st);
  PathMoveTo(&cells, 512, 512, &st);
  EXPECT_EQ(st.cellCount, 1);
}

// Hand-worked cells of single pieces: {x0, y0, x1, y1} -> the cells in order.
struct PieceCase {
  const char* name;
  int32_t x0, y0, x1, y1;
  std::vector<CoverageCell> cells;
};

TEST(PathCells, PiecesGiveTheWorkedCells) {
  const PieceCase cases[] = {
      // A vertical line at 10.5 pixels going down one row: area left of the edge, negative cover.
      {"vertical down", 2688, 0, 2688, 256, {{10, 0, 128 * 256, -256}}},
      // Going up: the part right of the edge, positive cover.
      {"vertical up", 2688, 256, 2688, 0, {{10, 0, 128 * 256, 256}}},
      // On a pixel boundary going up: the pixel to the right fully.
      {"boundary up", 2560, 256, 2560, 0, {{10, 0, 65536, 256}}},
      // Half a row, starting mid-row.
      {"partial rows", 64, 128, 64, 640, {{0, 0, 64 * 128, -128}, {0, 1, 64 * 256, -256}, {0, 2, 64 * 128, -128}}},
      // A diagonal across two columns of one row, going down: y 0..256 over x 0..512.
      {"diagonal", 0, 0, 512, 256, {{0, 0, (256 * 128) >> 1, -128}, {1, 0, ((256 + 512 - 512) * 128) >> 1, -128}}},
      // The same walked from its right end (going up, x falling): cells still from left to right.
      {"diagonal back",
       512,
       256,
       0,
       0,
       {{0, 0, ((512 - 256) * 128) >> 1, 128}, {1, 0, ((1024 - 256 - 512) * 128) >> 1, 128}}},
  };
  for (const auto& c : cases) {
    CoverageCellBuffer cells;
    PathState st{};
    AddEdgeRows(&cells, &st, c.x0, c.y0, c.x1, c.y1);
    ASSERT_EQ(static_cast<size_t>(st.cellCount), c.cells.size()) << c.name;
    for (size_t i = 0; i < c.cells.size(); ++i) {
      const CoverageCell& got = cells.Cells()[i];
      EXPECT_EQ(got.x, c.cells[i].x) << c.name << " cell " << i;
      EXPECT_EQ(got.y, c.cells[i].y) << c.name << " cell " << i;
      EXPECT_EQ(got.area, c.cells[i].area) << c.name << " cell " << i;
      EXPECT_EQ(got.cover, c.cells[i].cover) << c.name << " cell " << i;
    }
  }
}

TEST(PathCells, CoversOfARowAddUpToItsHeight) {
  std::mt19937 rng(5);
  std::uniform_int_distribution<int32_t> coord(-5000, 5000);
  for (int i = 0; i < 200; ++i) {
    CoverageCellBuffer cells;
    PathState st{};
    const int32_t x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = coord(rng);
    AddEdgeRows(&cells, &st, x0, y0, x1, y1);
    int64_t total = 0;
    for (int32_t k = 0; k < st.cellCount; ++k) {
      total += cells.Cells()[k].cover;
      EXPECT_GE(cells.Cells()[k].area, 0);
      EXPECT_LE(cells.Cells()[k].area, 65536);
    }
    EXPECT_EQ(total, int64_t{y0} - y1) << x0 << "," << y0 << " -> " << x1 << "," << y1;
  }
}

// The row and column walks written out plainly: every boundary's position by its own division
// (x at y: x0 + dx * 256 * (y - y0) / dy in 1/65,536 pixel, truncated toward zero; y at x likewise),
// rounded to 1/256 pixel. The rasterizer must make exactly these cells.
std::vector<CoverageCell> PlainCells(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  std::vector<CoverageCell> out;
  auto round = [](int64_t v) { return (v + 128) >> 8; };
  auto rowCells = [&](int64_t row, int64_t h, int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    if (ax == bx) {
      const int64_t f = ax & 0xFF;
      out.push_back(
          {int32_t(ax >> 8), int32_t(row), int32_t(h < 0 ? f * (by - ay) : (256 - f) * (ay - by)), int32_t(h)});
      return;
    }
    const bool fwd = ax < bx;
    const int64_t xs = fwd ? ax : bx, ys = fwd ? ay : by, xe = fwd ? bx : ax, ye = fwd ? by : ay;
    for (int64_t xa = xs, ya = ys; xa < xe;) {
      const int64_t c = xa & ~int64_t{255}, xb = std::min(xe, c + 256);
      const int64_t yb = xb == xe ? ye : round(ys * 256 + ((ye - ys) * 256 * (xb - xs)) / (xe - xs));
      const int64_t hh = std::abs(yb - ya);
      const int64_t area = h < 0 ? ((xa + xb - 2 * c) * hh) >> 1 : ((2 * (c + 256) - xa - xb) * hh) >> 1;
      out.push_back({int32_t(c >> 8), int32_t(row), int32_t(area), int32_t(fwd ? ya - yb : yb - ya)});
      xa = xb;
      ya = yb;
    }
  };
  if (y0 == y1) return out;
  auto xAt = [&](int64_t y) { return y == y1 ? x1 * 256 : x0 * 256 + ((x1 - x0) * 256 * (y - y0)) / (y1 - y0); };
  int64_t y = y0, x = x0 * 256;
  if (y0 < y1) {
    for (int64_t b = y0 & ~int64_t{255}; y < y1; b += 256) {
      const int64_t e = std::min(y1, b + 256), xe = xAt(e);
      rowCells(b >> 8, y - e, round(x), y, round(xe), e);
      y = e;
      x = xe;
    }
  } else {
    for (int64_t b = (y0 & 255) == 0 ? y0 - 256 : y0 & ~int64_t{255}; y > y1; b -= 256) {
      const int64_t e = std::max(y1, b), xe = xAt(e);
      rowCells(b >> 8, y - e, round(x), y, round(xe), e);
      y = e;
      x = xe;
    }
  }
  return out;
}

// What the sweep reads of cells: per pixel the area and the covers of each sign, summed. (Pieces in
// the same pixel may share a cell.)
std::map<std::pair<int32_t, int32_t>, std::array<int64_t, 3>> SweepSums(const CoverageCell* cells, int32_t count) {
  std::map<std::pair<int32_t, int32_t>, std::array<int64_t, 3>> sums;
  for (int32_t i = 0; i < count; ++i) {
    auto& s = sums[{cells[i].y, cells[i].x}];
    s[0] += cells[i].area;
    s[cells[i].cover < 0 ? 1 : 2] += cells[i].cover;
  }
  return sums;
}

TEST(PathCells, WalksMakeTheCellsOfThePlainFormulas) {
  std::mt19937 rng(8);
  for (int i = 0; i < 300; ++i) {
    const int32_t range = i % 3 == 0 ? 300 : i % 3 == 1 ? 20000 : 200000;
    std::uniform_int_distribution<int32_t> coord(-range, range);
    const int32_t x0 = coord(rng), y0 = coord(rng), x1 = coord(rng), y1 = i % 7 == 0 ? y0 + 1 : coord(rng);
    CoverageCellBuffer cells;
    PathState st{};
    AddEdgeRows(&cells, &st, x0, y0, x1, y1);
    const auto want = PlainCells(x0, y0, x1, y1);
    ASSERT_LE(static_cast<size_t>(st.cellCount), want.size());
    EXPECT_EQ(SweepSums(cells.Cells(), st.cellCount), SweepSums(want.data(), static_cast<int32_t>(want.size())))
        << x0 << "," << y0 << " -> " << x1 << "," << y1;
  }
}

TEST(PathCells, ShortCurveIsItsControlPolygon) {
  // End points within two pixels in x and y: the two lines through the control point.
  CoverageCellBuffer a, b;
  PathState sa{}, sb{};
  const int32_t start[2] = {100, 100}, control[2] = {1500, 40}, end[2] = {600, 590};
  SubdivideQuad(&a, &sa, start, control, end);
  AddEdgeRows(&b, &sb, 100, 100, 1500, 40);
  AddEdgeRows(&b, &sb, 1500, 40, 600, 590);
  ASSERT_EQ(sa.cellCount, sb.cellCount);
  for (int32_t i = 0; i < sa.cellCount; ++i) {
    EXPECT_EQ(a.Cells()[i].x, b.Cells()[i].x);
    EXPECT_EQ(a.Cells()[i].y, b.Cells()[i].y);
    EXPECT_EQ(a.Cells()[i].area, b.Cells()[i].area);
    EXPECT_EQ(a.Cells()[i].cover, b.Cells()[i].cover);
  }
}

TEST(PathCells, LongCurveIsSplitAtTheMiddle) {
  // 600 units apart in x: one split with integer halving, then the two control polygons.
  CoverageCellBuffer a, b;
  PathState sa{}, sb{};
  const int32_t start[2] = {0, 0}, control[2] = {600, 0}, end[2] = {600, 600};
  SubdivideQuad(&a, &sa, start, control, end);
  // m1 = (300, 0), m2 = (600, 300), mid = (450, 150).
  AddEdgeRows(&b, &sb, 0, 0, 300, 0);
  AddEdgeRows(&b, &sb, 300, 0, 450, 150);
  AddEdgeRows(&b, &sb, 450, 150, 600, 300);
  AddEdgeRows(&b, &sb, 600, 300, 600, 600);
  ASSERT_EQ(sa.cellCount, sb.cellCount);
  for (int32_t i = 0; i < sa.cellCount; ++i) {
    EXPECT_EQ(a.Cells()[i].x, b.Cells()[i].x);
    EXPECT_EQ(a.Cells()[i].area, b.Cells()[i].area);
    EXPECT_EQ(a.Cells()[i].cover, b.Cells()[i].cover);
  }
}

TEST(PathCells, SortOrdersByRowThenColumn) {
  std::mt19937 rng(3);
  std::vector<CoverageCell> cells(5000);
  for (auto& c : cells) c = CoverageCell{static_cast<int32_t>(rng() % 50) - 25, static_cast<int32_t>(rng() % 40), 1, 0};
  SortCoverageCells(cells.data(), cells.data() + cells.size());
  for (size_t i = 1; i < cells.size(); ++i) {
    const auto& p = cells[i - 1];
    const auto& q = cells[i];
    ASSERT_TRUE(p.y < q.y || (p.y == q.y && p.x <= q.x)) << i;
  }
  // Sparse rows (the plain sort).
  for (auto& c : cells) c.y *= 1000;
  std::shuffle(cells.begin(), cells.end(), rng);
  SortCoverageCells(cells.data(), cells.data() + cells.size());
  for (size_t i = 1; i < cells.size(); ++i) {
    ASSERT_TRUE(cells[i - 1].y < cells[i].y || (cells[i - 1].y == cells[i].y && cells[i - 1].x <= cells[i].x)) << i;
  }
  // Already sorted and reversed inputs (the quadratic cases of a first-element pivot) stay fast.
  std::vector<CoverageCell> many(200000);
  for (size_t i = 0; i < many.size(); ++i) many[i] = CoverageCell{0, static_cast<int32_t>(many.size() - i), 0, 0};
  SortCoverageCells(many.data(), many.data() + many.size());
  EXPECT_EQ(many.front().y, 1);
}

// --- Coverage ---

TEST(PathFill, HalfPixelRectangleBothWays) {
  // (10.5, 0) to (20.5, 1): pixels 10 and 20 half covered, 11..19 full, drawn either way round.
  const std::vector<Pt> cw = {{10.5, 0}, {20.5, 0}, {20.5, 1}, {10.5, 1}};
  const std::vector<Pt> ccw = {{10.5, 0}, {10.5, 1}, {20.5, 1}, {20.5, 0}};
  for (const auto& contour : {cw, ccw}) {
    const auto cov = CoverageOf({contour}, 24, 2);
    EXPECT_EQ(cov[9], 0);
    EXPECT_EQ(cov[10], (128 * 255) >> 8);
    for (int x = 11; x <= 19; ++x) EXPECT_EQ(cov[x], 255) << x;
    EXPECT_EQ(cov[20], (128 * 255) >> 8);
    EXPECT_EQ(cov[21], 0);
    for (int x = 0; x < 24; ++x) EXPECT_EQ(cov[24 + x], 0);
  }
}

TEST(PathFill, EdgeOnAPixelBoundaryCoversThePixelToItsRight) {
  const auto cov = CoverageOf({{{3, 1}, {7, 1}, {7, 3}, {3, 3}}}, 10, 4);
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool inside = x >= 3 && x < 7 && y >= 1 && y < 3;
      EXPECT_EQ(cov[y * 10 + x], inside ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(PathFill, WindingIsCappedAtOnePixel) {
  // Two overlapping contours of the same direction: full, not double or wrapped; opposite ones cut a hole.
  const std::vector<Pt> a = {{1, 1}, {9, 1}, {9, 9}, {1, 9}};
  const std::vector<Pt> b = {{3, 3}, {7, 3}, {7, 7}, {3, 7}};
  const std::vector<Pt> bReversed = {{3, 3}, {3, 7}, {7, 7}, {7, 3}};
  auto same = CoverageOf({a, b, b}, 10, 10);
  auto hole = CoverageOf({a, bReversed}, 10, 10);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      const bool inA = x >= 1 && x < 9 && y >= 1 && y < 9;
      const bool inB = x >= 3 && x < 7 && y >= 3 && y < 7;
      EXPECT_EQ(same[y * 10 + x], inA ? 255 : 0) << x << "," << y;
      EXPECT_EQ(hole[y * 10 + x], inA && !inB ? 255 : 0) << x << "," << y;
    }
  }
}

TEST(PathFill, EveryDepthBlendsByTheCoverageWeight) {
  // A triangle with partial coverage on its slanted edges, a colour with transparency 0x40: each
  // pixel gets weight F = M[level][255 - TT] where level is its coverage on the 24-bit run.
  const std::vector<std::vector<Pt>> tri = {{{1.3, 0.7}, {14.6, 3.2}, {5.1, 11.9}}};
  const auto level = CoverageOf(tri, 16, 13);
  const uint32_t argb = 0x40C08020;
  const uint32_t old = 0x204060;
  for (uint32_t bits : {8u, 16u, 24u, 32u}) {
    TestSurface s(16, 13, bits);
    if (bits == 8) {
      s.table = raster_test::RandomTable(9);
      s.table[7] = old;
      s.s.colorTable = s.table.data();
      ClearColorCache();
    }
    for (int y = 0; y < 13; ++y) {
      for (int x = 0; x < 16; ++x) {
        if (bits == 8) {
          *s.At(x, y) = 7;
        } else {
          s.Put(x, y, old);
        }
        if (bits == 32) s.At(x, y)[3] = 0x5A;
      }
    }
    CoverageCellBuffer cells;
    CoverageRasterizer r(&cells);
    AddContours(r, tri);
    ASSERT_EQ(r.Fill(&s.s, argb, nullptr, nullptr), kSuccess);
    for (int y = 0; y < 13; ++y) {
      for (int x = 0; x < 16; ++x) {
        const uint32_t f = Mul(level[y * 16 + x], 255 - 0x40);
        const uint32_t before = bits == 16 ? raster_test::As555(old) : old;
        uint32_t want = f == 0 ? before : BlendFormula(before, argb & 0xFFFFFF, 255 - f);
        if (bits == 16) want = raster_test::As555(want);
        if (bits == 8) {
          const uint32_t index = f == 0 ? 7 : ColorToPaletteIndex(&s.s, want);
          ASSERT_EQ(*s.At(x, y), index) << x << "," << y;
        } else {
          ASSERT_EQ(s.Color(x, y), want) << bits << " bits at " << x << "," << y;
        }
        if (bits == 32) {
          ASSERT_EQ(s.At(x, y)[3], 0x5A);
        }
      }
    }
  }
  ClearColorCache();
}

TEST(PathFill, BoundsAndClipCutTheDrawing) {
  const std::vector<std::vector<Pt>> shape = {{{0.5, 0.5}, {19.5, 2.2}, {12.3, 15.5}, {2.1, 9.9}}};
  const auto full = CoverageOf(shape, 20, 16);
  const RasterRect bounds{2, 1, 15, 14};
  const RasterRect clip{-5, 4, 12, 100};
  CoverageCellBuffer cells;
  CoverageRasterizer r(&cells);
  AddContours(r, shape);
  TestSurface s(20, 16, 24);
  ASSERT_EQ(r.Fill(&s.s, 0xFFFFFF, &bounds, &clip), kSuccess);
  for (int y = 0; y < 16; ++y) {
    for (int x = 0; x < 20; ++x) {
      const bool inside = x >= 2 && x < 7 && y >= 4 && y < 15;
      EXPECT_EQ(s.Color(x, y) & 0xFF, inside ? full[y * 20 + x] : 0) << x << "," << y;
    }
  }
}

TEST(PathFill, ShapesOutsideTheSurfaceAreCut) {
  // Edges far left, right, above and below the surface: only the pixels inside change.
  const auto cov = CoverageOf({{{-1000, -1000}, {1000, -1000}, {1000, 2.5}, {-1000, 2.5}}}, 8, 4);
  for (int x = 0; x < 8; ++x) {
    EXPECT_EQ(cov[x], 255);
    EXPECT_EQ(cov[16 + x], 127);
    EXPECT_EQ(cov[24 + x], 0);
  }
}

TEST(PathFill, RefusalsAndEmptyInput) {
  CoverageCell cell{0, 0, 100, 0};
  TestSurface s(4, 4, 24);
  EXPECT_EQ(FillCoverageCells(nullptr, &cell, &cell + 1, nullptr, nullptr, 0), kFail);
  PixelSurface noBits = s.s;
  noBits.bits = nullptr;
  EXPECT_EQ(FillCoverageCells(&noBits, &cell, &cell + 1, nullptr, nullptr, 0), kFail);
  EXPECT_EQ(FillCoverageCells(&s.s, &cell, &cell, nullptr, nullptr, 0), kSuccess);
  const RasterRect empty{1, 1, 0, 3};
  EXPECT_EQ(FillCoverageCells(&s.s, &cell, &cell + 1, &empty, nullptr, 0xFFFFFF), kSuccess);
  EXPECT_EQ(s.Color(0, 0), 0u);
}

// --- Limits ---

TEST(PathLimits, CellsGrowPastTheOriginalBlock) {
  // A sliver half a pixel wide and 40,000 rows tall: 80,000 cells.
  const int32_t h = 40000;
  CoverageCellBuffer cells;
  CoverageRasterizer r(&cells);
  AddContours(r, {{{1.5, 0}, {2.5, 0}, {2.5, h}, {1.5, h}}});
  EXPECT_EQ(r.CellCount(), 2 * h);
  EXPECT_FALSE(PathCellsDropped(&r.State()));
  TestSurface s(4, h, 8);
  s.table.assign(256, 0);
  s.table[1] = 0xFFFFFF;
  s.table[2] = 0x808080;
  s.s.colorTable = s.table.data();
  ClearColorCache();
  ASSERT_EQ(r.Fill(&s.s, 0xFFFFFF, nullptr, nullptr), kSuccess);
  for (int32_t y = 0; y < h; y += 997) {
    ASSERT_EQ(*s.At(1, y), 2) << y;
    ASSERT_EQ(*s.At(2, y), 2) << y;
    ASSERT_EQ(*s.At(0, y), 0) << y;
  }
  ClearColorCache();
}

TEST(PathLimits, APathBeyondTheCapIsDroppedNotDrawn) {
  // One row crossing two million columns.
  CoverageCellBuffer cells;
  CoverageRasterizer r(&cells);
  r.MoveTo(0, 0);
  r.LineTo(2000000 * 256, 255);
  EXPECT_TRUE(PathCellsDropped(&r.State()));
  EXPECT_EQ(static_cast<uint32_t>(r.CellCount()), kCoverageCellsMax);
  EXPECT_LE(cells.Capacity(), kCoverageCellsMax);
  r.LineTo(0, 0);  // ignored
  TestSurface s(4, 4, 24);
  EXPECT_EQ(r.Fill(&s.s, 0xFFFFFF, nullptr, nullptr), kFail);
  EXPECT_EQ(s.Color(0, 0), 0u);
}

TEST(PathLimits, ExtremeCoordinatesEndQuickly) {
  CoverageCellBuffer cells;
  CoverageRasterizer r(&cells);
  r.MoveTo(INT32_MIN, INT32_MIN);
  r.QuadTo(INT32_MIN, INT32_MAX, INT32_MAX, 0);  // a curve spanning the whole range
  r.QuadTo(INT32_MAX, INT32_MIN, INT32_MIN, INT32_MIN);
  r.LineTo(INT32_MAX, INT32_MAX);
  r.LineTo(INT32_MIN, INT32_MIN);
  EXPECT_TRUE(PathCellsDropped(&r.State()));
  // A flat curve of the full width: split only by its line budget.
  CoverageRasterizer flat(&cells);
  flat.MoveTo(INT32_MIN, 5);
  flat.QuadTo(INT32_MAX, 5, 0, 5);
  EXPECT_EQ(flat.CellCount(), 0);
  // Far away but small: drawn without trouble.
  CoverageRasterizer far(&cells);
  AddContours(far, {{{8e6, 8e6}, {8e6 + 3, 8e6}, {8e6 + 3, 8e6 + 3}}});
  TestSurface s(4, 4, 24);
  EXPECT_EQ(far.Fill(&s.s, 0xFFFFFF, nullptr, nullptr), kSuccess);
  EXPECT_EQ(s.Color(1, 1), 0u);
}

TEST(PathWindow, ClippedPathsGiveTheSamePixels) {
  // Random lines and curves reaching far outside a small surface, with and without a clip: the pixels
  // drawn through a window are exactly those of the full path.
  std::mt19937 rng(77);
  std::uniform_int_distribution<int32_t> coord(-80 * 256, 110 * 256);
  for (int n = 0; n < 60; ++n) {
    std::vector<std::array<int32_t, 5>> commands;  // kind, x, y, cx, cy
    const int count = 3 + static_cast<int>(rng() % 10);
    for (int i = 0; i < count; ++i)
      commands.push_back({static_cast<int32_t>(rng() % 2), coord(rng), coord(rng), coord(rng), coord(rng)});
    auto build = [&](CoverageRasterizer& r) {
      r.MoveTo(commands[0][1], commands[0][2]);
      for (size_t i = 1; i < commands.size(); ++i) {
        if (commands[i][0] == 0) {
          r.LineTo(commands[i][1], commands[i][2]);
        } else {
          r.QuadTo(commands[i][1], commands[i][2], commands[i][3], commands[i][4]);
        }
      }
      r.LineTo(commands[0][1], commands[0][2]);
    };
    const RasterRect clip{static_cast<int32_t>(rng() % 20), static_cast<int32_t>(rng() % 20), 25, 30};
    const RasterRect* clips[2] = {nullptr, &clip};
    for (const RasterRect* c : clips) {
      TestSurface full(40, 36, 24), windowed(40, 36, 24);
      CoverageCellBuffer a, b;
      CoverageRasterizer ra(&a), rb(&b);
      build(ra);
      ASSERT_TRUE(rb.ClipTo(&windowed.s, c));
      build(rb);
      ASSERT_EQ(ra.Fill(&full.s, 0x00FFFFFF, nullptr, c), kSuccess);
      ASSERT_EQ(rb.Fill(&windowed.s, 0x00FFFFFF, nullptr, c), kSuccess);
      EXPECT_LE(rb.CellCount(), ra.CellCount());
      ASSERT_EQ(full.bits, windowed.bits) << "path " << n << (c ? " clipped" : "");
    }
  }
}

TEST(PathWindow, HugePathsCostOnlyTheWindow) {
  // Lines and curves across the whole 32-bit range stay within a few cells per row of the window.
  CoverageCellBuffer cells;
  CoverageRasterizer r(&cells);
  TestSurface s(16, 16, 32);
  ASSERT_TRUE(r.ClipTo(&s.s, nullptr));
  r.MoveTo(INT32_MIN, INT32_MIN);
  r.QuadTo(INT32_MAX, INT32_MAX, INT32_MIN, INT32_MAX);
  r.LineTo(INT32_MAX, INT32_MIN);
  r.LineTo(INT32_MIN, INT32_MIN);
  EXPECT_FALSE(PathCellsDropped(&r.State()));
  EXPECT_LT(r.CellCount(), 16 * 20 * 3);
  EXPECT_EQ(r.Fill(&s.s, 0xFFFFFF, nullptr, nullptr), kSuccess);
}

TEST(PathLimits, SharedBufferLivesBetweenCreateAndFree) {
  EXPECT_EQ(SharedCoverageCells(), nullptr);
  ASSERT_EQ(CreateSharedCoverageCells(), kSuccess);
  ASSERT_NE(SharedCoverageCells(), nullptr);
  EXPECT_EQ(SharedCoverageCells()->Capacity(), kCoverageCellsInitial);
  FreeSharedCoverageCells();
  EXPECT_EQ(SharedCoverageCells(), nullptr);
}

// --- Against the exact area of simple polygons ---

// Area of a simple polygon inside the unit-square pixel (x, y): clip by the four sides, shoelace.
double PixelArea(const std::vector<Pt>& poly, int x, int y) {
  std::vector<Pt> p = poly, q;
  auto clip = [&](auto inside, auto cross) {
    q.clear();
    for (size_t i = 0; i < p.size(); ++i) {
      const Pt a = p[i], b = p[(i + 1) % p.size()];
      const bool ia = inside(a), ib = inside(b);
      if (ia) q.push_back(a);
      if (ia != ib) q.push_back(cross(a, b));
    }
    p.swap(q);
  };
  auto atX = [](double cx) {
    return [cx](Pt a, Pt b) { return Pt{cx, a.y + (b.y - a.y) * (cx - a.x) / (b.x - a.x)}; };
  };
  auto atY = [](double cy) {
    return [cy](Pt a, Pt b) { return Pt{a.x + (b.x - a.x) * (cy - a.y) / (b.y - a.y), cy}; };
  };
  clip([&](Pt a) { return a.x >= x; }, atX(x));
  clip([&](Pt a) { return a.x <= x + 1; }, atX(x + 1));
  clip([&](Pt a) { return a.y >= y; }, atY(y));
  clip([&](Pt a) { return a.y <= y + 1; }, atY(y + 1));
  double area = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const Pt a = p[i], b = p[(i + 1) % p.size()];
    area += a.x * b.y - b.x * a.y;
  }
  return std::fabs(area) / 2;
}

TEST(PathReference, StarPolygonsMatchTheirExactArea) {
  // Random star-shaped (simple) polygons at 1/256-pixel positions, both orientations: every pixel's
  // level within 2 of 255 x its exact covered area.
  std::mt19937 rng(1234);
  std::uniform_real_distribution<double> unit(0, 1);
  int worst = 0;
  for (int n = 0; n < 60; ++n) {
    const int points = 3 + static_cast<int>(rng() % 14);
    const double cx = 16 + unit(rng) * 8, cy = 16 + unit(rng) * 8;
    std::vector<double> angles(points);
    for (auto& a : angles) a = unit(rng) * 2 * kPi;
    std::sort(angles.begin(), angles.end());
    std::vector<Pt> poly;
    for (double a : angles) {
      const double radius = 2 + unit(rng) * 13;
      poly.push_back(
          Pt{std::round((cx + radius * std::cos(a)) * 256) / 256, std::round((cy + radius * std::sin(a)) * 256) / 256});
    }
    if (n % 2) std::reverse(poly.begin(), poly.end());
    const auto cov = CoverageOf({poly}, 40, 40);
    for (int y = 0; y < 40; ++y) {
      for (int x = 0; x < 40; ++x) {
        const int want = static_cast<int>(std::lround(PixelArea(poly, x, y) * 255));
        const int diff = std::abs(want - cov[y * 40 + x]);
        worst = std::max(worst, diff);
        ASSERT_LE(diff, 2) << "polygon " << n << " pixel " << x << "," << y;
      }
    }
  }
  RecordProperty("worst_level_difference", worst);
}

TEST(PathReference, CurvesStayCloseToTheirExactArea) {
  // A disc of four quadratic arcs against the area of the finely flattened curves: the control
  // polygon of each two-pixel piece is a coarser curve, so the tolerance is wider than for lines.
  const double r = 12.3, cx = 16.4, cy = 15.7;
  std::vector<std::array<Pt, 3>> arcs;
  for (int i = 0; i < 8; ++i) {
    const double a0 = i * kPi / 4, a1 = (i + 1) * kPi / 4, am = (a0 + a1) / 2;
    const double rc = r / std::cos(kPi / 8);
    arcs.push_back({Pt{cx + r * std::cos(a0), cy + r * std::sin(a0)},
                    Pt{cx + rc * std::cos(am), cy + rc * std::sin(am)},
                    Pt{cx + r * std::cos(a1), cy + r * std::sin(a1)}});
  }
  CoverageCellBuffer cells;
  CoverageRasterizer rast(&cells);
  rast.MoveTo(Fix(arcs[0][0].x), Fix(arcs[0][0].y));
  std::vector<Pt> fine;
  for (const auto& a : arcs) {
    rast.QuadTo(Fix(a[2].x), Fix(a[2].y), Fix(a[1].x), Fix(a[1].y));
    for (int t = 0; t < 64; ++t) {
      const double u = t / 64.0;
      fine.push_back(Pt{(1 - u) * (1 - u) * a[0].x + 2 * u * (1 - u) * a[1].x + u * u * a[2].x,
                        (1 - u) * (1 - u) * a[0].y + 2 * u * (1 - u) * a[1].y + u * u * a[2].y});
    }
  }
  TestSurface s(34, 34, 24);
  ASSERT_EQ(rast.Fill(&s.s, 0xFFFFFF, nullptr, nullptr), kSuccess);
  int worst = 0;
  for (int y = 0; y < 34; ++y) {
    for (int x = 0; x < 34; ++x) {
      const int want = static_cast<int>(std::lround(PixelArea(fine, x, y) * 255));
      worst = std::max(worst, std::abs(want - static_cast<int>(s.Color(x, y) & 0xFF)));
    }
  }
  EXPECT_LE(worst, 12);
  RecordProperty("worst_level_difference", worst);
}

}  // namespace
