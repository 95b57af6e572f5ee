// Raster primitives and colour mapping: small hand-computed cases, the colour cache against a
// brute-force search over every key, and fills against independent models of the blend and coverage.
#include "render/raster.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "base/memblock.h"
#include "qdk/qdk.h"
#include "tests/render/raster_surface_util.h"
#include "tests/support/owned_block.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace tests;

using namespace raster_test;

namespace {

::testing::Environment* const kTables = ::testing::AddGlobalTestEnvironment(new RasterTables);

// Shares one rule among the tests: the colour cache outlives a test, so an index cached for one
// test's table would be returned for another's. Clearing it in SetUp lets each test begin without
// such answers. Tests that change tables midway have to clear it again themselves. The multiply
// table needs no such care: the RasterTables environment creates it once for the whole program.
class Raster : public ::testing::Test {
 protected:
  void SetUp() override { ClearColorCache(); }
};

// Nearest table entry to the centre of the colour's 5-6-5 cache sub-cell, lowest index on ties.
uint32_t BruteNearest(const std::vector<uint32_t>& table, uint32_t key) {
  // A key packs red in its top 5 bits, green in the middle 6 and blue in the low 5. Shifting back
  // gives the low corner of the cell, and adding half the cell size (4 for the 8-wide red and
  // blue, 2 for the 4-wide green) gives the centre. Key 0x8410 gives 132, 130, 132.
  const int r = static_cast<int>(((key >> 11) & 0x1F) << 3) + 4;
  const int g = static_cast<int>(((key >> 5) & 0x3F) << 2) + 2;
  const int b = static_cast<int>((key & 0x1F) << 3) + 4;
  uint32_t best = 0;
  int bestDist = INT32_MAX;
  for (uint32_t i = 0; i < 256; ++i) {
    // The masks keep the top byte of a table entry out of the distance.
    const int dr = r - static_cast<int>((table[i] >> 16) & 0xFF);
    const int dg = g - static_cast<int>((table[i] >> 8) & 0xFF);
    const int db = b - static_cast<int>(table[i] & 0xFF);
    const int d = dr * dr + dg * dg + db * db;
    // The strict comparison keeps the first of several equally near entries; with <= the highest
    // index would win and the tie checks would disagree with the cache.
    if (d < bestDist) {
      bestDist = d;
      best = i;
    }
  }
  return best;
}

// Builds the point list the polygon functions read: a little-endian 32-bit length, then x and y of
// each point as 16.16 fractions of the view. The length counts the bytes of the points, not the
// points, so a square has 32 in the header and is 36 bytes long.
std::vector<uint8_t> PointList(std::initializer_list<std::pair<double, double>> points) {
  std::vector<uint8_t> list(4 + 8 * points.size());
  StoreLe32(list.data(), static_cast<uint32_t>(8 * points.size()));
  size_t at = 4;
  for (auto [x, y] : points) {
    // The step through int32_t matters for coordinates left of or above the view, since converting
    // a negative double straight to an unsigned type is undefined. The fraction is cut, not
    // rounded: 0.1 becomes 6553, and -0.2 becomes -13107.
    StoreLe32(&list[at], static_cast<uint32_t>(static_cast<int32_t>(x * 65536)));
    StoreLe32(&list[at + 4], static_cast<uint32_t>(static_cast<int32_t>(y * 65536)));
    at += 8;
  }
  return list;
}

}  // namespace

// The blends index this table by row = weight and column = channel value, 256 bytes to a row. The
// + 255 in the formula makes weight 255 exact: 255 * x + 255 equals 256 * x + (255 - x), which
// shifts down to x for every byte.
TEST_F(Raster, MultiplyTableFollowsItsFormula) {
  const uint8_t* m = RasterMultiplyTable();
  ASSERT_NE(m, nullptr);
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t b = 0; b < 256; ++b) ASSERT_EQ(m[a * 256 + b], Mul(a, b)) << a << " " << b;
  }
  for (uint32_t x = 0; x < 256; ++x) {
    EXPECT_EQ(m[255 * 256 + x], x);  // transparency 255 leaves a pixel unchanged
    EXPECT_EQ(m[x], 0u);             // transparency 0 through the blend gives the plain colour
  }
}

TEST_F(Raster, ColorCacheEqualsBruteForceOverEveryKey) {
  // Seed 1 tests plain random colours; seed 2 overlays repeated entries so that the tie rule is
  // exercised as well.
  for (uint32_t seed : {1u, 2u}) {
    std::vector<uint32_t> table = RandomTable(seed);
    if (seed == 2) {
      // Duplicates and a grey ramp: many equal distances, the lower index must win.
      for (int i = 0; i < 64; ++i) table[128 + i] = table[i];
      for (int i = 0; i < 32; ++i) table[200 + i] = 0x010101u * static_cast<uint32_t>(i * 8);
    }
    // Colour lookup needs only the colour table, so the surface can do without pixel memory.
    PixelSurface s = MakePixelSurface(nullptr, 1, 1, 8, table.data());
    // Without this the second seed would be answered from entries cached for the first seed's
    // table.
    ClearColorCache();
    std::mt19937 rng(seed);
    for (uint32_t key = 0; key < 65536; ++key) {
      // Any colour of the key's cell: random bits below the top 5/6/5.
      const uint32_t color = ((((key >> 11) << 3) | (rng() & 7)) << 16) |
                             ((((key >> 5) & 0x3F) << 2 | (rng() & 3)) << 8) | (((key & 0x1F) << 3) | (rng() & 7));
      // The expected index depends on the key alone, while the colour has random low bits. This
      // fails if the cache searches from the exact colour that happens to arrive first instead of
      // from the centre of its cell.
      ASSERT_EQ(ColorToPaletteIndex(&s, color), BruteNearest(table, key)) << "key " << key << " seed " << seed;
    }
  }
}

TEST_F(Raster, ColorCacheCellsTiesAndClearing) {
  // White everywhere else keeps the other entries far away, so only indexes 3 and 7 compete.
  std::vector<uint32_t> table(256, 0xFFFFFF);
  table[3] = 0x808080;
  table[7] = 0x808080;  // same colour, higher index
  PixelSurface s = MakePixelSurface(nullptr, 1, 1, 8, table.data());
  // The cell of 0x7F8180 has its centre at 124, 130, 132. Both greys are at squared distance 16 +
  // 4 + 16 = 36 from it, so the lower index must be returned.
  EXPECT_EQ(ColorToPaletteIndex(&s, 0x7F8180), 3u);
  // Colours that differ only below the top 5/6/5 bits share the cache entry.
  EXPECT_EQ(ColorToPaletteIndex(&s, 0x7A8283), ColorToPaletteIndex(&s, 0x7D8081));
  EXPECT_GT(FindNearestColor(&s, 0x640264, 0x6310), 0);
  // The cache belongs to the table it was filled for: a new table needs ClearColorCache.
  table[3] = 0x000000;
  // Entry 3 is now black and no longer the nearest, yet the index found earlier comes back because
  // nothing tells the cache that the table's contents changed. After the clear, the search runs
  // again and finds the grey left at 7.
  EXPECT_EQ(ColorToPaletteIndex(&s, 0x7F8180), 3u);  // still the cached answer
  ClearColorCache();
  EXPECT_EQ(ColorToPaletteIndex(&s, 0x7F8180), 7u);
}

// Runs each source depth into each destination depth, all from encodings of the same colour. What
// a destination should hold depends on what the source could store, so each source carries its own
// readable colour instead of being compared with the original.
TEST_F(Raster, PixelConversionOverAllDepthPairs) {
  std::vector<uint32_t> table = RandomTable(5);
  table[0x42] = 0x12B4F7;
  PixelSurface s8 = MakePixelSurface(nullptr, 1, 1, 8, table.data());
  const uint32_t color = 0x12B4F7;
  struct Source {
    uint32_t bits;
    std::vector<uint8_t> bytes;
    uint32_t read;  // the colour the source holds
  };
  // The channels shrink to 2, 22 and 30, which pack to 0x0ADE. Read back, that is 0x10B0F0, the
  // value As555 gives.
  const uint16_t v555 = static_cast<uint16_t>(((0x12 >> 3) << 10) | ((0xB4 >> 3) << 5) | (0xF7 >> 3));
  const Source sources[] = {
      {8, {0x42}, color},
      {16, {static_cast<uint8_t>(v555), static_cast<uint8_t>(v555 >> 8)}, As555(color)},
      {24, {0xF7, 0xB4, 0x12}, color},
      {32, {0xF7, 0xB4, 0x12, 0x99}, color},
  };
  for (const Source& src : sources) {
    for (uint32_t destBits : {8u, 16u, 24u, 32u}) {
      // The filler makes unwritten bytes visible. In the 32-bit case the fourth byte must become
      // 0, so it can be neither left as it was nor copied from the source's 0x99.
      uint8_t out[4] = {0xEE, 0xEE, 0xEE, 0xEE};
      // The table passed separately decodes an 8-bit source, while the surface supplies the table
      // for an 8-bit destination. Here both are the same table.
      const uint32_t n = ConvertPixelFormat(&s8, table.data(), src.bytes.data(), out, src.bits, destBits);
      ASSERT_EQ(n, destBits / 8) << src.bits << "->" << destBits;
      uint32_t got = 0;
      if (destBits == 8) {
        got = table[out[0]];
        EXPECT_EQ(out[0], ColorToPaletteIndex(&s8, src.read));
        // The 16-bit source is left out because its colour falls in another cache cell: green 0xB0
        // gives 44 in six bits, where the original 0xB4 gives 45. Entry 0x42 need not be the
        // nearest there.
        if (src.read == color) {
          EXPECT_EQ(out[0], 0x42);
        }
      } else if (destBits == 16) {
        const uint32_t v = out[0] | out[1] << 8;
        // Each 5-bit field goes to the top of its byte with the low three bits zero, the same form
        // As555 produces.
        got = (((v >> 10) & 0x1F) << 19) | (((v >> 5) & 0x1F) << 11) | ((v & 0x1F) << 3);
        EXPECT_EQ(v & 0x8000, 0u);
        EXPECT_EQ(got, As555(src.read));
      } else {
        got = static_cast<uint32_t>(out[2]) << 16 | out[1] << 8 | out[0];
        EXPECT_EQ(got, src.read) << src.bits << "->" << destBits;
        if (destBits == 32) {
          EXPECT_EQ(out[3], 0);
        }
      }
    }
  }
  uint8_t in[4] = {}, out[4] = {};
  // An unsupported depth on either side is reported as 0 bytes written.
  EXPECT_EQ(ConvertPixelFormat(&s8, table.data(), in, out, 15, 24), 0u);
  EXPECT_EQ(ConvertPixelFormat(&s8, table.data(), in, out, 24, 1), 0u);
}

// Fills the middle one of three pixels, so the neighbours show whether a write spills over on
// either side. The expected value is built in the order the fill must work: take the old colour as
// the surface holds it, blend in full colour, then reduce to the surface's format.
TEST_F(Raster, BlendedFillsFollowTheFormulaAtEveryDepth) {
  std::vector<uint32_t> table = RandomTable(9);
  for (uint32_t bits : {8u, 16u, 24u, 32u}) {
    ClearColorCache();
    // The list covers both ends and their neighbours, where rounding or a special case for solid
    // or invisible colours would go wrong.
    for (uint32_t tt : {0u, 1u, 64u, 128u, 200u, 254u, 255u}) {
      TestSurface t(3, 1, bits);
      // The copy goes into the existing vector, so the table pointer the surface received at
      // construction stays valid.
      if (bits == 8) std::copy(table.begin(), table.end(), t.table.begin());
      const uint32_t old = bits == 8 ? table[77] & 0xFFFFFF : 0x3C7A11;
      for (int x = 0; x < 3; ++x) {
        if (bits == 8) {
          *t.At(x, 0) = 77;
        } else {
          t.Put(x, 0, old);
        }
      }
      // Put leaves the spare byte at 0, so a marker is needed to tell a fill that writes the whole
      // word from one that writes only the colour.
      if (bits == 32) t.At(1, 0)[3] = 0x5A;
      const uint32_t color = 0xD0E833;
      RasterRect r{1, 0, 1, 1};
      ASSERT_EQ(FillRectArgbDirect(&t.s, (tt << 24) | color, &r, nullptr), kSuccess);
      // The low three bits are already gone before a 16-bit blend begins; using the full old
      // colour could give a different sum.
      const uint32_t oldSeen = bits == 16 ? As555(old) : old;
      // At transparency 128 on 24 bits, old red 0x3C gives M[128][60] = 30 and new red 0xD0 gives
      // M[127][208] = 104, so the result is 134. At 255 the formula returns the old colour
      // unchanged.
      uint32_t expect = tt == 0 ? color : BlendFormula(oldSeen, color, tt);
      if (bits == 16) expect = As555(expect);
      // The blended colour is mapped to an index last, so the surface can only show the table
      // entry chosen for it, which may differ from the exact blend.
      if (bits == 8) expect = table[ColorToPaletteIndex(&t.s, expect)] & 0xFFFFFF;
      EXPECT_EQ(t.Color(1, 0), expect) << bits << " bits, transparency " << tt;
      EXPECT_EQ(t.Color(0, 0), bits == 16 ? As555(old) : old);
      EXPECT_EQ(t.Color(2, 0), bits == 16 ? As555(old) : old);
      if (bits == 32) {
        EXPECT_EQ(t.At(1, 0)[3], tt == 0 ? 0 : 0x5A);  // solid: whole word; blend: colour bytes only
      }
    }
  }
}

TEST_F(Raster, DirectFillClipsAndTouchingRectanglesDrawNothing) {
  TestSurface t(8, 6, 24);
  // Rectangles are x, y, width, height. This one covers columns -3 to 1 and rows 4 to 12; the clip
  // removes the columns before 1 and the surface ends at row 5, leaving two pixels.
  RasterRect r{-3, 4, 5, 9};
  RasterRect clip{1, 0, 10, 10};
  ASSERT_EQ(FillRectArgbDirect(&t.s, 0x00FF0000, &r, &clip), kSuccess);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(t.Color(x, y), (x == 1 && y >= 4) ? 0xFF0000u : 0u) << x << "," << y;
  }
  // Rectangles that share only an edge still count as meeting, with a cut of width 0. The fill
  // therefore can't rely on the return value alone and must draw nothing for an empty cut.
  RasterRect a{0, 0, 4, 4}, b{4, 0, 4, 4}, cut{};
  ASSERT_EQ(IntersectRects(&cut, &a, &b), 1);
  EXPECT_EQ(cut.width, 0);
  TestSurface u(8, 8, 32);
  ASSERT_EQ(FillRectArgbDirect(&u.s, 0x00123456, &a, &b), kSuccess);
  EXPECT_TRUE(std::all_of(u.bits.begin(), u.bits.end(), [](uint8_t v) { return v == 0; }));
}

TEST_F(Raster, CoverageFillHalfPixelEdges) {
  // From (10.5, 0) to (20.5, 1): pixels 10 and 20 half covered, 11..19 fully, in both directions.
  for (bool reversed : {false, true}) {
    TestSurface t(24, 2, 24);
    // A RasterBox holds left, top, right, bottom in 1/256 pixel, so 10.5 is 2688. The reversed box
    // swaps both pairs, which must describe the same area.
    RasterBox box = reversed ? RasterBox{20 * 256 + 128, 256, 10 * 256 + 128, 0}
                             : RasterBox{10 * 256 + 128, 0, 20 * 256 + 128, 256};
    ASSERT_EQ(FillRectArgb(&t.s, 0x00FFFFFF, &box, nullptr), kSuccess);
    // Half coverage is 128, scaled to the weight 127. On a black surface the old pixel adds
    // nothing, so each channel is M[127][255] = 127 and the edge pixels read 0x7F7F7F.
    const uint32_t half = Mul(127, 255) * 0x010101u;  // weight M[(128 * 255) >> 8][255]
    for (int x = 0; x < 24; ++x) {
      const uint32_t expect = (x == 10 || x == 20) ? half : (x > 10 && x < 20) ? 0xFFFFFFu : 0u;
      EXPECT_EQ(t.Color(x, 0), expect) << "x " << x << (reversed ? " reversed" : "");
      EXPECT_EQ(t.Color(x, 1), 0u);
    }
  }
  // An edge on an exact pixel boundary gives the pixel to its right full coverage.
  TestSurface t(8, 1, 24);
  RasterBox box{2 * 256, 0, 5 * 256, 256};
  FillRectArgb(&t.s, 0x00FFFFFF, &box, nullptr);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(t.Color(x, 0), (x >= 2 && x < 5) ? 0xFFFFFFu : 0u) << x;
}

// Compares the fill with a direct area computation for random boxes, transparencies and
// backgrounds. The fixed seed makes a failing round repeatable.
TEST_F(Raster, CoverageFillEqualsAreaModel) {
  // Per pixel the weight is the covered area: k = (overlap x * overlap y) >> 8 in 1/256 pixel.
  std::mt19937 rng(11);
  for (int round = 0; round < 200; ++round) {
    TestSurface t(12, 10, 24);
    for (size_t i = 0; i < t.bits.size(); ++i) t.bits[i] = static_cast<uint8_t>(rng());
    const std::vector<uint8_t> before = t.bits;
    // Gives positions from one pixel before the surface to just under one pixel past it, so boxes
    // can cross any side. The ends come in random order, so reversed boxes occur too.
    auto coord = [&](int limit) { return static_cast<int32_t>(rng() % (limit * 256 + 512)) - 256; };
    RasterBox box{coord(12), coord(10), coord(12), coord(10)};
    const uint32_t tt = (round % 3 == 0) ? 0 : rng() & 0xFF;
    const uint32_t color = (tt << 24) | (rng() & 0xFFFFFF);
    // Used in odd rounds only; it admits columns 1 to 10 and rows 1 to 8.
    RasterRect clip{1, 1, 10, 8};
    ASSERT_EQ(FillRectArgb(&t.s, color, &box, round % 2 ? &clip : nullptr), kSuccess);
    const int64_t l = std::min(box.left, box.right), r = std::max(box.left, box.right);
    const int64_t tp = std::min(box.top, box.bottom), bt = std::max(box.top, box.bottom);
    for (int y = 0; y < 10; ++y) {
      for (int x = 0; x < 12; ++x) {
        // Length of the pixel's 256-unit side that the box covers, from 0 to 256. The outer max
        // turns the negative result of a box that misses the pixel into 0.
        const int64_t ox = std::max<int64_t>(0, std::min<int64_t>(r, x * 256 + 256) - std::max<int64_t>(l, x * 256));
        const int64_t oy = std::max<int64_t>(0, std::min<int64_t>(bt, y * 256 + 256) - std::max<int64_t>(tp, y * 256));
        const uint8_t* p = &before[static_cast<size_t>(y) * t.s.pitch + x * 3];
        const uint32_t old = p[2] << 16 | p[1] << 8 | p[0];
        const bool inClip = !(round % 2) || (x >= 1 && x < 11 && y >= 1 && y < 9);
        uint32_t expect = old;
        if (inClip && ox > 0 && oy > 0) {
          // Anticlockwise paths (one of the two pairs reversed) sweep negative covers, whose
          // arithmetic shift rounds the magnitude up.
          const bool anticlockwise = (box.left > box.right) != (box.top > box.bottom);
          // The rounding matters for slivers: an overlap of 100 by 3 is 300, giving 1 in the
          // clockwise case and 2 in the other. A fully covered pixel gives 256 either way.
          const uint32_t k = static_cast<uint32_t>(anticlockwise ? (ox * oy + 255) >> 8 : (ox * oy) >> 8);
          // Coverage is first scaled so that 256 becomes 255, then reduced by the colour's
          // transparency. Half coverage at transparency 128 gives M[127][127] = 64, so the old
          // pixel keeps weight 191. A weight of 0 leaves the pixel as it was.
          const uint32_t f = Mul((k * 255) >> 8, 255 - tt);
          expect = BlendFormula(old, color & 0xFFFFFF, 255 - f);
        }
        ASSERT_EQ(t.Color(x, y), expect) << "round " << round << " pixel " << x << "," << y;
      }
    }
  }
}

TEST_F(Raster, PolygonSpans) {
  const RasterRect element{0, 0, 100, 100};
  int32_t crossings[kPolygonMaxCrossings];
  // A square from 0.1 to 0.5 of a 100 x 100 view: rows 10..49, columns [10, 50).
  std::vector<uint8_t> square = PointList({{0.1, 0.1}, {0.5, 0.1}, {0.5, 0.5}, {0.1, 0.5}});
  const uint32_t n = static_cast<uint32_t>(square.size());
  // The return value is the number of spans on the row, each stored as two neighbouring crossings.
  // The length passed includes the 4-byte header. PointList cuts 0.1 to slightly under 10 pixels,
  // so the expected start at 10 also requires points to be rounded when scaled to the view.
  EXPECT_EQ(ComputePolygonSpans(square.data(), n, crossings, 9, 100, 100, &element), 0);
  ASSERT_EQ(ComputePolygonSpans(square.data(), n, crossings, 10, 100, 100, &element), 1);
  EXPECT_EQ(crossings[0], 10);
  EXPECT_EQ(crossings[1], 50);
  EXPECT_EQ(ComputePolygonSpans(square.data(), n, crossings, 49, 100, 100, &element), 1);
  EXPECT_EQ(ComputePolygonSpans(square.data(), n, crossings, 50, 100, 100, &element),
            0);  // ends count where they start
  // A triangle: crossings truncate toward zero and clamp to the element rectangle.
  std::vector<uint8_t> tri = PointList({{0, 0}, {0.3, 0.9}, {-0.2, 0.9}});
  const RasterRect narrow{0, 0, 25, 100};
  ASSERT_EQ(ComputePolygonSpans(tri.data(), static_cast<uint32_t>(tri.size()), crossings, 45, 100, 100, &narrow), 1);
  EXPECT_EQ(crossings[0], 0);   // -20 * 45 / 90 = -10, clamped to 0
  EXPECT_EQ(crossings[1], 15);  // 30 * 45 / 90
  // Without points, with a count beyond the bytes present, and with too many crossings.
  std::vector<uint8_t> empty = PointList({});
  EXPECT_EQ(ComputePolygonSpans(empty.data(), 4, crossings, 0, 100, 100, &element), 0);
  std::vector<uint8_t> cut = square;
  // The header now claims far more points than there are. The byte length passed next must win:
  // only the top edge of the square is read, and it lies on row 10, so row 20 has no crossing.
  // Reading on to the remaining points would give a span.
  StoreLe32(cut.data(), 0x7FFFFFF8);
  EXPECT_EQ(ComputePolygonSpans(cut.data(), 4 + 16, crossings, 20, 100, 100, &element),
            0);  // two points: one edge pair
  // A zigzag of 80 points between the top and bottom of the view, so every edge, the closing one
  // included, crosses row 50. Those 80 crossings are more than the result may hold.
  std::vector<uint8_t> comb(4 + 8 * 80);
  StoreLe32(comb.data(), 8 * 80);
  for (int i = 0; i < 40; ++i) {
    StoreLe32(&comb[4 + 16 * i], static_cast<uint32_t>(i * 1600));
    StoreLe32(&comb[4 + 16 * i + 4], 0);
    StoreLe32(&comb[4 + 16 * i + 8], static_cast<uint32_t>(i * 1600 + 800));
    StoreLe32(&comb[4 + 16 * i + 12], 0x10000);
  }
  const int32_t spans =
      ComputePolygonSpans(comb.data(), static_cast<uint32_t>(comb.size()), crossings, 50, 100, 100, &element);
  // Sixteen spans are 32 crossings: the surplus is dropped without a failure, and those kept must
  // still be in ascending order for the pairs to be usable.
  EXPECT_EQ(spans, 16);
  for (int i = 1; i < 32; ++i) EXPECT_LE(crossings[i - 1], crossings[i]);
}

TEST_F(Raster, PolygonFillAndInversion) {
  TestSurface t(20, 20, 32);
  std::vector<uint8_t> square = PointList({{0.25, 0.25}, {0.75, 0.25}, {0.75, 0.75}, {0.25, 0.75}});
  const RasterRect element{0, 0, 20, 20};
  // The square covers columns and rows 5 to 14; the clip cuts its columns off at 10.
  const RasterRect clip{0, 0, 10, 20};
  ASSERT_EQ(FillPolygonSpans(&t.s, 0x00ABCDEF, square.data(), static_cast<uint32_t>(square.size()), &element, &clip),
            kSuccess);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      EXPECT_EQ(t.Color(x, y), (x >= 5 && x < 10 && y >= 5 && y < 15) ? 0xABCDEFu : 0u) << x << "," << y;
    }
  }
  // With no clip the inversion reaches the half the fill left black. So one call checks both a
  // filled pixel, 0xABCDEF to 0x543210, and an untouched one, black to white.
  ASSERT_EQ(InvertPolygon(&t.s, square.data(), static_cast<uint32_t>(square.size()), &element, nullptr), kSuccess);
  EXPECT_EQ(t.Color(6, 6), 0x543210u);
  EXPECT_EQ(t.Color(12, 6), 0xFFFFFFu);
  EXPECT_EQ(FillPolygonSpans(&t.s, 0, nullptr, 0, &element, nullptr), kFail);
  PixelSurface none{};
  EXPECT_EQ(FillPolygonSpans(&none, 0, square.data(), 36, &element, nullptr), kFail);
}

TEST_F(Raster, EllipseSpans) {
  const RasterRect bounds{0, 0, 10, 10};
  const RasterRect all{-100, -100, 1000, 1000};
  int32_t x = -1, n = -1;
  struct Row {
    int32_t y, start, count;  // count 0: no span
  };
  // The rows agree with a circle of radius 5 sampled at the top of each row. Row 1 is 4 above the
  // centre, so the half width is sqrt(25 - 16) = 3 and the span runs from 2 for 6 pixels. Row 0
  // has half width 0 and gives no span.
  const Row rows[] = {{0, 0, 0}, {1, 2, 6}, {2, 1, 8}, {5, 0, 10}, {9, 2, 6}, {10, 0, 0}, {-1, 0, 0}, {40, 0, 0}};
  for (const Row& row : rows) {
    const int32_t got = EllipseSpan(row.y, &bounds, &all, &x, &n);
    EXPECT_EQ(got, row.count ? 1 : 0) << "row " << row.y;
    // Start and count are compared only when a span was reported and expected.
    if (got && row.count) {
      EXPECT_EQ(x, row.start) << "row " << row.y;
      EXPECT_EQ(n, row.count) << "row " << row.y;
    }
  }
  const RasterRect clip{4, 0, 3, 10};
  ASSERT_EQ(EllipseSpan(5, &bounds, &clip, &x, &n), 1);
  EXPECT_EQ(x, 4);
  EXPECT_EQ(n, 3);
  // One pixel high: nothing, on every row.
  const RasterRect flat{0, 3, 10, 1};
  for (int y = 0; y < 6; ++y) EXPECT_EQ(EllipseSpan(y, &flat, &all, &x, &n), 0);
  TestSurface t(12, 12, 24);
  // The flat ellipse draws nothing but still succeeds, and the surface stays black for the full
  // ellipse that follows.
  ASSERT_EQ(FillEllipse(&t.s, 0x00FFFFFF, &flat, nullptr), kSuccess);
  EXPECT_TRUE(std::all_of(t.bits.begin(), t.bits.end(), [](uint8_t v) { return v == 0; }));
  ASSERT_EQ(FillEllipse(&t.s, 0x00FFFFFF, &bounds, nullptr), kSuccess);
  EXPECT_EQ(t.Color(5, 0), 0u);
  EXPECT_EQ(t.Color(1, 1), 0u);
  EXPECT_EQ(t.Color(2, 1), 0xFFFFFFu);
  EXPECT_EQ(t.Color(9, 5), 0xFFFFFFu);
  EXPECT_EQ(t.Color(10, 5), 0u);
  // The clip limits the inversion to columns 4 to 6, so column 5 turns black while column 3 keeps
  // the white of the fill.
  ASSERT_EQ(InvertEllipse(&t.s, &bounds, &clip), kSuccess);
  EXPECT_EQ(t.Color(5, 5), 0u);
  EXPECT_EQ(t.Color(3, 5), 0xFFFFFFu);
  EXPECT_EQ(FillEllipse(&t.s, 0, nullptr, nullptr), kInvalidArg);
}

TEST_F(Raster, InversionAtEveryDepth) {
  for (uint32_t bits : {16u, 24u, 32u}) {
    TestSurface t(4, 2, bits);
    for (size_t i = 0; i < t.bits.size(); ++i) t.bits[i] = static_cast<uint8_t>(i * 37 + 5);
    const std::vector<uint8_t> before = t.bits;
    // The rectangle runs below the surface and the clip starts at row 1, so only two pixels of the
    // last row may change.
    RasterRect r{1, 0, 2, 5};
    RasterRect clip{0, 1, 4, 1};
    ASSERT_EQ(InvertRect(&t.s, &r, &clip), kSuccess);
    const uint32_t bpp = bits / 8;
    for (int y = 0; y < 2; ++y) {
      for (int x = 0; x < 4; ++x) {
        for (uint32_t c = 0; c < bpp; ++c) {
          const size_t at = static_cast<size_t>(y) * t.s.pitch + x * bpp + c;
          const bool inside = y == 1 && (x == 1 || x == 2);
          // Inversion flips every byte of a pixel, including the spare byte at 32 bits and the
          // unused top bit at 16, unlike a blend, which leaves the spare byte alone.
          EXPECT_EQ(t.bits[at], inside ? static_cast<uint8_t>(~before[at]) : before[at])
              << bits << " " << x << "," << y;
        }
      }
    }
  }
  // 8 bits: the index nearest to the complement of the entry.
  TestSurface t(2, 1, 8);
  t.table[0] = 0x000000;
  t.table[1] = 0xF0F0F0;
  t.table[2] = 0x102030;
  // Mid-grey fills the rest so that no zero entry competes with index 0 for black.
  for (int i = 3; i < 256; ++i) t.table[i] = 0x808080;
  *t.At(0, 0) = 2;
  *t.At(1, 0) = 1;
  RasterRect r{0, 0, 2, 1};
  ASSERT_EQ(InvertRect(&t.s, &r, nullptr), kSuccess);
  // The search starts from the cell centre 236, 222, 204, at squared distance 1636 from F0F0F0 and
  // 26276 from the grey. For the other pixel the centre is 12, 14, 12: black is at 484, entry 2 at
  // 1636.
  EXPECT_EQ(*t.At(0, 0), 1);  // complement EFDFCF: nearest F0F0F0
  EXPECT_EQ(*t.At(1, 0), 0);  // complement 0F0F0F: nearest black
}

TEST_F(Raster, Lines) {
  TestSurface t(8, 8, 32);
  // Both end points belong to a line, so one of zero length still draws a pixel.
  ASSERT_EQ(DrawLineArgb(&t.s, 0x00FFFFFF, 3, 3, 3, 3), kSuccess);
  int lit = 0;
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) lit += t.Color(x, y) != 0;
  }
  EXPECT_EQ(lit, 1);
  EXPECT_EQ(t.Color(3, 3), 0xFFFFFFu);
  EXPECT_EQ(t.At(3, 3)[3], 0);  // a line blends: the spare byte stays
  // Steep: one row per pixel, minor offsets (i * step + 0x8000) >> 16 with step 2 * 65536 / 5.
  TestSurface s(8, 8, 24);
  ASSERT_EQ(DrawLineArgb(&s.s, 0x00FF0000, 0, 0, 2, 5), kSuccess);
  // The step is 26214. Row 1 gives 58982, still column 0; row 2 gives 85196, column 1; row 4 gives
  // 137624, column 2.
  const int expectX[6] = {0, 0, 1, 1, 2, 2};
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) EXPECT_EQ(s.Color(x, y), (y < 6 && x == expectX[y]) ? 0xFF0000u : 0u) << x << "," << y;
  }
  // Equal lengths step by columns; a blended line; a line mostly off the surface writes only inside.
  TestSurface u(8, 8, 24);
  ASSERT_EQ(DrawLineArgb(&u.s, 0x80FFFFFF, 7, 0, 0, 7), kSuccess);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(u.Color(7 - i, i), BlendFormula(0, 0xFFFFFF, 0x80));
  TestSurface v(8, 8, 16);
  // The ends are so far away that their 16.16 positions don't fit 32 bits, and walking every pixel
  // would take about two thousand million steps. A level line makes the visible part easy to
  // predict.
  ASSERT_EQ(DrawLineArgb(&v.s, 0x00FFFFFF, -1000000, 4, 2000000000, 4), kSuccess);
  for (int x = 0; x < 8; ++x) EXPECT_EQ(v.Color(x, 4), 0xF8F8F8u);
  // This line passes the surface without touching it, at about row -27 where it reaches column 0.
  // Having nothing to draw is still a success.
  ASSERT_EQ(DrawLineArgb(&v.s, 0x00FFFFFF, -50, -60, 70, 20), kSuccess);
}

TEST_F(Raster, LineClipping) {
  const RasterRect r{0, 0, 10, 10};
  struct Case {
    int32_t x0, y0, x1, y1;
    int32_t result;
    RasterLine clipped;
  };
  // The corner case can't be rejected by comparing the ends with one side at a time: neither end
  // lies beyond the same side as the other. Only the computed crossing, y = -2 at x = 0, shows
  // that the line misses.
  const Case cases[] = {
      {2, 2, 8, 8, 1, {2, 2, 8, 8}},
      {-10, 5, 20, 5, 1, {0, 5, 10, 5}},  // the right edge counts as inside
      {5, -5, 5, 15, 1, {5, 0, 5, 10}},
      {-10, -10, 20, 20, 1, {0, 0, 10, 10}},
      {11, 0, 20, 5, 0, {}},              // wholly right
      {0, -3, 10, -1, 0, {}},             // wholly above
      {-6, 4, 4, -6, 0, {}},              // passes the top-left corner outside
      {20, 5, -10, 5, 1, {0, 5, 10, 5}},  // reversed: ordered by x
  };
  for (const Case& c : cases) {
    RasterLine out{};
    ASSERT_EQ(ClipLineToRect(&out, c.x0, c.y0, c.x1, c.y1, &r), c.result)
        << c.x0 << "," << c.y0 << " " << c.x1 << "," << c.y1;
    // The clipped line has a meaning only when the result is 1.
    if (c.result) {
      EXPECT_EQ(out.x0, c.clipped.x0);
      EXPECT_EQ(out.y0, c.clipped.y0);
      EXPECT_EQ(out.x1, c.clipped.x1);
      EXPECT_EQ(out.y1, c.clipped.y1);
    }
  }
}

TEST_F(Raster, RectangleArithmetic) {
  struct Case {
    RasterRect a, b;
    int32_t meets;
    RasterRect cut, both;
  };
  // The union is the smallest rectangle around both, also when they lie apart: -5 to -2 and 0 to 1
  // give -5 with size 6.
  const Case cases[] = {
      {{0, 0, 10, 10}, {5, 5, 10, 10}, 1, {5, 5, 5, 5}, {0, 0, 15, 15}},
      {{0, 0, 10, 10}, {10, 0, 5, 5}, 1, {10, 0, 0, 5}, {0, 0, 15, 10}},  // touching: width 0
      {{0, 0, 10, 10}, {11, 0, 5, 5}, 0, {}, {0, 0, 16, 10}},
      {{-5, -5, 3, 3}, {0, 0, 1, 1}, 0, {}, {-5, -5, 6, 6}},
  };
  for (const Case& c : cases) {
    RasterRect out{};
    EXPECT_EQ(IntersectRects(&out, &c.a, &c.b), c.meets);
    if (c.meets) {
      EXPECT_EQ(out.x, c.cut.x);
      EXPECT_EQ(out.y, c.cut.y);
      EXPECT_EQ(out.width, c.cut.width);
      EXPECT_EQ(out.height, c.cut.height);
    }
    ASSERT_EQ(UnionRects(&out, &c.a, &c.b), kSuccess);
    EXPECT_EQ(out.x, c.both.x);
    EXPECT_EQ(out.y, c.both.y);
    EXPECT_EQ(out.width, c.both.width);
    EXPECT_EQ(out.height, c.both.height);
  }
  RasterRect out{};
  EXPECT_EQ(UnionRects(&out, nullptr, &out), kInvalidArg);
}

TEST_F(Raster, CopyAndCrossFade) {
  for (uint32_t bits : {8u, 16u, 24u, 32u}) {
    TestSurface a(6, 5, bits), b(6, 5, bits), t(6, 5, bits);
    std::mt19937 rng(bits);
    for (auto& v : a.bits) v = static_cast<uint8_t>(rng());
    for (auto& v : b.bits) v = static_cast<uint8_t>(rng());
    for (auto& v : t.bits) v = static_cast<uint8_t>(rng());
    // Four columns by three rows, ending at the surface's last row but leaving unselected pixels
    // on both sides.
    const RasterRect r{1, 2, 4, 3};
    OwnedBlock rowsA;
    OwnedBlock rowsB;
    ASSERT_EQ(CopySurfaceRect(&a.s, &r, rowsA.Address()), kSuccess);
    ASSERT_EQ(CopySurfaceRect(&b.s, &r, rowsB.Address()), kSuccess);
    const uint32_t bpp = bits / 8;
    // Copied rows follow each other without the surface's pitch padding: at 24 bits the block is 4
    // * 3 * 3 = 36 bytes. The third row therefore starts after 8 pixels, as the second comparison
    // checks.
    ASSERT_EQ(OwnMemSize(rowsA), static_cast<int32_t>(4 * bpp * 3));
    EXPECT_EQ(std::memcmp(rowsA, a.At(1, 2), 4 * bpp), 0);
    EXPECT_EQ(std::memcmp(rowsA.As<uint8_t>() + 8 * bpp, a.At(1, 4), 4 * bpp), 0);
    const std::vector<uint8_t> before = t.bits;
    // The weight belongs to the first set of rows: 0 shows the second set exactly, 255 the first.
    for (uint32_t w : {0u, 90u, 255u}) {
      t.bits = before;
      ASSERT_EQ(CrossFadeRows(&t.s, rowsA.As<uint8_t>(), rowsB.As<uint8_t>(), &r, w), kSuccess);
      for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 6; ++x) {
          const bool inside = x >= 1 && x < 5 && y >= 2 && y < 5;
          const size_t at = static_cast<size_t>(y) * t.s.pitch + x * bpp;
          // On an 8-bit surface the call succeeds but changes nothing, as indexes can't be mixed
          // like channel values.
          if (!inside || bits == 8) {
            ASSERT_EQ(std::memcmp(&t.bits[at], &before[at], bpp), 0) << bits;
            continue;
          }
          if (bits == 16) {
            EXPECT_EQ(t.Color(x, y), As555(BlendFormula(b.Color(x, y), a.Color(x, y), 255 - w))) << x << "," << y;
            continue;
          }
          for (uint32_t c = 0; c < 3; ++c) {
            // With weight 90, bytes 200 and 100 give M[90][200] + M[165][100] = 71 + 65 = 136.
            EXPECT_EQ(t.bits[at + c], Mul(w, a.bits[at + c]) + Mul(255 - w, b.bits[at + c])) << bits << " w " << w;
          }
          if (bits == 32) {
            EXPECT_EQ(t.bits[at + 3], before[at + 3]);
          }
        }
      }
    }
  }
  // Rectangles that do not lie inside the surface are refused, and the out block stays null.
  TestSurface s(6, 5, 24);
  // A non-null start value shows that a refused copy clears the pointer itself.
  void* block = reinterpret_cast<void*>(1);
  for (RasterRect bad : {RasterRect{0, 0, 7, 1}, RasterRect{5, 4, 2, 1}, RasterRect{-1, 0, 2, 2},
                         RasterRect{0, 5, 1, 1}, RasterRect{0, 0, 0, 3}}) {
    EXPECT_EQ(CopySurfaceRect(&s.s, &bad, &block), kFail);
    EXPECT_EQ(block, nullptr);
  }
  const RasterRect any{0, 0, 1, 1};
  // A null surface has its own error code, distinct from that of a rectangle that does not fit.
  EXPECT_EQ(CopySurfaceRect(nullptr, &any, &block), kInvalidArg);
}

TEST_F(Raster, DotGrid) {
  TestSurface t(10, 10, 24);
  // Steps of half the view (5 pixels) from offset 0: positions start at -1 pixel, so 4 and 9.
  DotGrid grid{0x8000, 0x8000, 0, 0, 0x00FFFFFF};
  // Steps are 16.16 fractions of the view, so 0x8000 is 5 of its 10 pixels.
  ASSERT_EQ(DrawDotGrid(&t.s, &grid, nullptr), kSuccess);
  for (int y = 0; y < 10; ++y) {
    for (int x = 0; x < 10; ++x) {
      EXPECT_EQ(t.Color(x, y), ((x == 4 || x == 9) && (y == 4 || y == 9)) ? 0xFFFFFFu : 0u) << x << "," << y;
    }
  }
  // Blended, clipped, and a zero step does not loop for ever.
  TestSurface u(10, 10, 24);
  DotGrid blended{0x8000, 0x8000, 0, 0, 0x80FFFFFF};
  RasterRect clip{5, 0, 5, 5};
  ASSERT_EQ(DrawDotGrid(&u.s, &blended, &clip), kSuccess);
  // The clip covers columns 5 to 9 and rows 0 to 4, which leaves one of the four dots.
  EXPECT_EQ(u.Color(9, 4), BlendFormula(0, 0xFFFFFF, 0x80));
  EXPECT_EQ(u.Color(4, 4), 0u);
  EXPECT_EQ(u.Color(9, 9), 0u);
  DotGrid zero{0, 0, 0, 0, 0x00FFFFFF};
  // The blended call left pixel (0, 0) black, so the dot found there must come from this one.
  ASSERT_EQ(DrawDotGrid(&u.s, &zero, nullptr), kSuccess);
  EXPECT_EQ(u.Color(0, 0), 0xFFFFFFu);
}

TEST_F(Raster, ElementInnerRect) {
  TestSurface view(200, 100, 24);
  OwnedBlock chunk;
  ASSERT_EQ(CreateQdkObject(kTagUNIV, chunk.Address()), kSuccess);
  const RasterRect element{10, 20, 50, 30};
  RasterBox box{};
  // Without a border the result is the element itself, turned from position and size into edges:
  // the bottom is 20 + 30. The box is in whole pixels here, not in the 1/256 units the coverage
  // fill takes.
  EXPECT_EQ(GetElementInnerRect(&view.s, chunk, &element, &box), 1);
  EXPECT_EQ(box.left, 10);
  EXPECT_EQ(box.bottom, 50);
  OwnedBlock border(CreateEmptyDesc());
  ASSERT_EQ(InsertDescParam(border.Address(), 3, 0x0CCC, kDescBorder), kSuccess);  // 0.05 of 200: 10 pixels
  ASSERT_EQ(InsertTagParam(chunk.Address(), 4, border.Get()), kSuccess);
  EXPECT_EQ(GetElementInnerRect(&view.s, chunk, &element, &box), 1);
  // The same 10 pixels come off all four sides. The top moves from 20 to 30, so the view's width
  // scales the border vertically too; its height of 100 would give only 5.
  EXPECT_EQ(box.left, 20);
  EXPECT_EQ(box.top, 30);
  EXPECT_EQ(box.right, 50);
  EXPECT_EQ(box.bottom, 40);
  // Two borders of 10 use up the whole height of 20. Nothing is left inside, and the return value
  // says so.
  const RasterRect thin{0, 0, 50, 20};
  EXPECT_EQ(GetElementInnerRect(&view.s, chunk, &thin, &box), 0);
}

TEST_F(Raster, WrappedBilinearSample) {
  // A 2 x 2 picture stored bottom-up: stored row 0 is the bottom.
  uint8_t pixels[2 * 6] = {0, 0, 0, /**/ 0, 0, 200, /* bottom */ 0, 100, 0, /**/ 50, 0, 0 /* top */};
  DecodedImage image{};
  image.width = 2;
  image.height = 2;
  image.stride = 6;
  image.bitsPerPixel = 24;
  image.pixels = pixels;
  PixelSurface none{};
  uint8_t out[4] = {};
  // (0, 0) is the centre: column 1, stored row 0; with no fraction the sample is that pixel.
  ASSERT_EQ(SampleBilinearWrapped(&none, &image, 0, 0, out, 24, 24), 3u);
  EXPECT_EQ(out[2], 200);
  // Half a pixel right wraps to column 0; half a pixel down reaches the row below (wrapped to the top).
  ASSERT_EQ(SampleBilinearWrapped(&none, &image, 128, 128, out, 24, 32), 4u);
  // h1 is the stored bottom row and h2 the top one, each mixing column 1 with the wrapped column
  // 0. Red goes 200 to 100 to 50, green 100 to 50 to 25, and blue 50 to 25 to 13.
  const uint32_t h1r = Mul(127, 200) + Mul(128, 0);
  const uint32_t h2r = Mul(127, 0) + Mul(128, 0);
  const uint32_t h1g = Mul(127, 0) + Mul(128, 0);
  const uint32_t h2g = Mul(127, 0) + Mul(128, 100);
  const uint32_t h1b = 0, h2b = Mul(127, 50);
  EXPECT_EQ(out[2], Mul(127, h1r) + Mul(128, h2r));
  EXPECT_EQ(out[1], Mul(127, h1g) + Mul(128, h2g));
  EXPECT_EQ(out[0], Mul(127, h1b) + Mul(128, h2b));
  EXPECT_EQ(out[3], 0);
  // Far outside wraps; unsupported depths and stride refusal write nothing.
  EXPECT_EQ(SampleBilinearWrapped(&none, &image, -100000, 777777, out, 24, 16), 2u);
  EXPECT_EQ(SampleBilinearWrapped(&none, &image, 0, 0, out, 24, 12), 0u);
  // Two 24-bit pixels need 6 bytes, so with a stride of 5 the rows would overlap; the sampler
  // returns 0 instead.
  image.stride = 5;
  EXPECT_EQ(SampleBilinearWrapped(&none, &image, 0, 0, out, 24, 24), 0u);
}

TEST_F(Raster, MissingSurfacesAndPixels) {
  PixelSurface none{};
  RasterRect r{0, 0, 2, 2};
  RasterBox box{0, 0, 512, 512};
  EXPECT_EQ(FillRectArgb(nullptr, 0, &box, nullptr), kInvalidArg);
  EXPECT_EQ(FillRectArgb(&none, 0, &box, nullptr), kInvalidArg);
  TestSurface t(4, 4, 24);
  EXPECT_EQ(FillRectArgb(&t.s, 0, nullptr, nullptr), kInvalidArg);
  EXPECT_EQ(FillRectArgbDirect(&none, 0, &r, nullptr), kInvalidArg);
  EXPECT_EQ(InvertRect(&none, &r, nullptr), kInvalidArg);
  EXPECT_EQ(DrawLineArgb(&none, 0, 0, 0, 1, 1), kInvalidArg);
  EXPECT_EQ(DrawDotGrid(&none, nullptr, nullptr), kInvalidArg);
  // Column 4 is the first one outside; reading there gives black instead of touching memory.
  EXPECT_EQ(ReadSurfacePixel(&t.s, 4, 0), 0u);
  // An 8-bit surface without a colour table, and a surface whose rows do not fit its memory.
  TestSurface eight(4, 4, 8);
  // An 8-bit fill has to turn its colour into an index, which is impossible without a table.
  eight.s.colorTable = nullptr;
  EXPECT_EQ(FillRectArgbDirect(&eight.s, 0, &r, nullptr), kInvalidArg);
  // One byte less than the rows need is enough for the fill to be refused.
  t.s.imageSize -= 1;
  EXPECT_EQ(FillRectArgbDirect(&t.s, 0, &r, nullptr), kInvalidArg);
}
