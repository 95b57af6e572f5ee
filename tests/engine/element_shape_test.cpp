// Point-in-element test: rectangles, ellipses and polygons, edges included or not as the
// drawing routines draw them.
#include "engine/element_shape.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/memblock.h"
#include "qdk/qdk.h"
#include "render/raster.h"
#include "tests/support/owned_block.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tests;

namespace {

// Converts a fraction to 16.16 fixed point; adding 0.5 before the cast rounds to the nearest step,
// so 0.1 gives 6553.6 + 0.5, cut to 6554. Meant for values from zero up, since the cast to
// unsigned cannot hold negative ones.
uint32_t Frac(double v) { return static_cast<uint32_t>(v * 65536.0 + 0.5); }

// Starts from -1, which matches neither 0 nor 1, so a call that succeeds without writing its
// result still fails the caller's comparison. It expects kSuccess, so refusals have to call
// PointInElementShape directly.
int32_t Hit(const ElementInstance& e, const PixelSurface* view, int32_t x, int32_t y) {
  int32_t hit = -1;
  EXPECT_EQ(PointInElementShape(view, &e, x, y, &hit), kSuccess);
  return hit;
}

// A UNIV chunk whose outline holds the point list (x, y fractions).
OwnedBlock PolygonChunk(const std::vector<double>& xy) {
  OwnedBlock chunk;
  EXPECT_EQ(CreateQdkObject(kTagUNIV, chunk.Address()), kSuccess);
  std::vector<uint32_t> words;
  for (double v : xy) words.push_back(Frac(v));
  // Each point takes two 4-byte words: three points make 24 bytes of data behind the length word.
  OwnedBlock data(MakeQdkData(words.data(), static_cast<uint32_t>(words.size() * 4)));
  OwnedBlock desc(CreateEmptyDesc());
  InsertDescParam(desc.Address(), 4, QdkValue(static_cast<const void*>(data)), kDescOutline);
  InsertTagParam(chunk.Address(), kPropOutline, QdkValue(static_cast<const void*>(desc)));
  return chunk;
}

struct PointCase {
  int32_t x, y, hit;
};

TEST(PointInShape, RectangleTakesLeftAndTopEdgesOnly) {
  ElementInstance e;
  e.shape = kShapeRect;
  // Columns 10 to 39 and rows 20 to 59 are inside; 10 + 30 = 40 and 20 + 40 = 60 are the first
  // ones outside.
  e.rect = PixelRect{10, 20, 30, 40};
  const PointCase cases[] = {
      {10, 20, 1}, {39, 20, 1}, {10, 59, 1}, {39, 59, 1},  // corners inside
      {40, 20, 0}, {10, 60, 0}, {9, 30, 0},  {20, 19, 0},  // right, bottom, left-1, top-1
      {25, 40, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(Hit(e, nullptr, c.x, c.y), c.hit) << c.x << "," << c.y;
}

TEST(PointInShape, EllipseSpanEndsBothCount) {
  ElementInstance e;
  e.shape = kShapeEllipse;
  e.rect = PixelRect{100, 50, 61, 41};
  const RasterRect r{100, 50, 61, 41};
  // The rows begin above the rectangle (50 to 90) and end below it, so rows without a span are
  // tested too. Expected hits come from EllipseSpan itself, which ties the hit test to the drawn
  // shape.
  for (int32_t y = 45; y < 95; ++y) {
    int32_t start = 0, count = 0;
    if (EllipseSpan(y, &r, &r, &start, &count) == 0) {
      for (int32_t x = 90; x < 170; x += 3) EXPECT_EQ(Hit(e, nullptr, x, y), 0) << x << "," << y;
      continue;
    }
    EXPECT_EQ(Hit(e, nullptr, start, y), 1) << y;
    // Unlike a rectangle's right edge, start + count still hits: a start of 110 with a count of 40
    // covers 110 to 150, 41 columns.
    EXPECT_EQ(Hit(e, nullptr, start + count, y), 1) << y;  // the last column is inside
    EXPECT_EQ(Hit(e, nullptr, start - 1, y), 0) << y;
    EXPECT_EQ(Hit(e, nullptr, start + count + 1, y), 0) << y;
  }
  EXPECT_EQ(Hit(e, nullptr, 130, 70), 1);  // the centre
}

TEST(PointInShape, FlatEllipseHasNoInside) {
  ElementInstance e;
  e.shape = kShapeEllipse;
  e.rect = PixelRect{0, 10, 50, 1};
  // These points lie within the rectangle's single row, yet all must miss.
  for (int32_t x = 0; x < 50; x += 5) EXPECT_EQ(Hit(e, nullptr, x, 10), 0);
}

TEST(PointInShape, PolygonSpansOfTheView) {
  // A triangle (100, 200) (500, 100) (300, 900) in a 1000 x 1000 view.
  OwnedBlock chunk = PolygonChunk({0.1, 0.2, 0.5, 0.1, 0.3, 0.9});
  ElementInstance e;
  e.shape = kShapePolygon;
  e.rect = PixelRect{100, 100, 400, 800};
  e.chunk = chunk;
  uint8_t pixel[4] = {};
  // Only the view's size matters here, scaling 0.1 to column 100. The buffer holds a single pixel,
  // so the hit test must not touch pixel memory.
  const PixelSurface view = MakePixelSurface(pixel, 1000, 1000, 32);
  const PointCase cases[] = {
      {300, 300, 1}, {300, 850, 1}, {120, 205, 1}, {490, 110, 1},  // inside, near the corners
      {100, 100, 0}, {600, 300, 0}, {300, 950, 0}, {150, 500, 0},  // outside
  };
  for (const auto& c : cases) EXPECT_EQ(Hit(e, &view, c.x, c.y), c.hit) << c.x << "," << c.y;
  // Both ends of a row's span are inside.
  int32_t crossings[kPolygonMaxCrossings];
  const uint8_t* list = QueryDescParamExists(QueryTagParamExists(chunk, kPropOutline), 4, kDescOutline);
  ASSERT_NE(list, nullptr);
  const RasterRect rect{100, 100, 400, 800};
  // One span means crossings[0] and crossings[1] are its ends, near columns 157 and 425 on row
  // 400. The assertion stops the test before unset crossings could be used.
  ASSERT_EQ(ComputePolygonSpans(list, 4 + LoadLe32(list), crossings, 400, 1000, 1000, &rect), 1);
  EXPECT_EQ(Hit(e, &view, crossings[0], 400), 1);
  EXPECT_EQ(Hit(e, &view, crossings[1], 400), 1);
  EXPECT_EQ(Hit(e, &view, crossings[0] - 1, 400), 0);
  EXPECT_EQ(Hit(e, &view, crossings[1] + 1, 400), 0);
  // Without a view or a chunk the polygon cannot be placed: no hit.
  EXPECT_EQ(Hit(e, nullptr, 300, 300), 0);
  e.chunk = nullptr;
  EXPECT_EQ(Hit(e, &view, 300, 300), 0);
}

TEST(PointInShape, PolygonWithoutPointsMissesAndAListLongerThanItsChunkIsCut) {
  OwnedBlock chunk;
  ASSERT_EQ(CreateQdkObject(kTagUNIV, chunk.Address()), kSuccess);
  ElementInstance e;
  e.shape = kShapePolygon;
  e.rect = PixelRect{0, 0, 100, 100};
  e.chunk = chunk;
  uint8_t pixel[4] = {};
  const PixelSurface view = MakePixelSurface(pixel, 100, 100, 32);
  // A chunk without an outline is a plain miss, not an error.
  EXPECT_EQ(Hit(e, &view, 50, 50), 0);
  chunk.Reset();
  // The list's length word claims far more than the chunk holds: read only within the chunk.
  OwnedBlock polygon = PolygonChunk({0.0, 0.0, 1.0, 0.0, 1.0, 1.0, 0.0, 1.0});
  uint8_t* list = QueryDescParamExists(QueryTagParamExists(polygon, kPropOutline), 4, kDescOutline);
  ASSERT_NE(list, nullptr);
  // The eight coordinates really take 32 bytes.
  StoreLe32(list, 0x7FFFFFF0);
  e.chunk = polygon;
  int32_t hit = -1;
  // Only the return code is checked; whether the cut list gives a hit is left open.
  EXPECT_EQ(PointInElementShape(&view, &e, 50, 50, &hit), kSuccess);
}

TEST(PointInShape, RefusalsAndKinds) {
  int32_t hit = 7;
  EXPECT_EQ(PointInElementShape(nullptr, nullptr, 0, 0, &hit), kInvalidArg);
  ElementInstance e;
  e.shape = kShapeNone;
  e.rect = PixelRect{0, 0, 10, 10};
  // The point is within the rectangle, but an element without a shape still succeeds with a miss.
  EXPECT_EQ(PointInElementShape(nullptr, &e, 5, 5, &hit), kSuccess);
  EXPECT_EQ(hit, 0);
  e.shape = 4;
  EXPECT_EQ(PointInElementShape(nullptr, &e, 5, 5, &hit), kFail);
  // The shape is still the unknown 4, so kInvalidArg shows that the null result pointer is checked
  // before the shape.
  EXPECT_EQ(PointInElementShape(nullptr, &e, 5, 5, nullptr), kInvalidArg);
}

}  // namespace
