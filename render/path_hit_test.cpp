// Point-in-shape test.
#include "render/path_hit_test.h"

#include <algorithm>

#include "base/byte_order.h"
#include "render/raster.h"

namespace render {

namespace {

// Left and top edges are inside, right and bottom are not: x 10 with width 5 accepts 10 to 14. The
// 64-bit sums keep an edge beyond the 32-bit range from wrapping.
int32_t PointInRect(const RasterRect& r, int32_t x, int32_t y) {
  const int64_t px = x;
  const int64_t py = y;
  return px >= r.x && px < int64_t{r.x} + r.width && py >= r.y && py < int64_t{r.y} + r.height ? 1 : 0;
}

int32_t PointInEllipse(const RasterRect& r, int32_t x, int32_t y) {
  int32_t start = 0;
  int32_t count = 0;
  // The rectangle serves as both rectangle arguments, and a result of 0 is taken as a miss on this
  // row.
  if (EllipseSpan(y, &r, &r, &start, &count) == 0) return 0;
  return int64_t{x} >= start && int64_t{x} <= int64_t{start} + count ? 1 : 0;
}

int32_t PointInPolygon(const ShapeHitInput& shape, int32_t viewWidth, int32_t viewHeight, int32_t x, int32_t y) {
  if (shape.pointList == nullptr) return 0;
  int32_t crossings[kPolygonMaxCrossings];
  const int32_t spans =
      ComputePolygonSpans(shape.pointList, shape.available, crossings, y, viewWidth, viewHeight, &shape.rect);
  // Crossings come in pairs, left then right, for row y. Both ends count as inside, and a result
  // of 0 or less skips the loop.
  for (int32_t i = 0; i < spans; ++i) {
    if (x >= crossings[2 * i] && x <= crossings[2 * i + 1]) return 1;
  }
  return 0;
}

}  // namespace

// The answer is in *hit; the status only tells whether the arguments and kind were usable. The
// view size matters for polygons alone.
base::StatusCode PointInShape(const ShapeHitInput* shape, int32_t viewWidth, int32_t viewHeight, int32_t x, int32_t y,
                              int32_t* hit) {
  if (shape == nullptr || hit == nullptr) return base::kInvalidArg;
  *hit = 0;
  switch (shape->kind) {
    case kShapeNone: return base::kSuccess;
    case kShapeRect: *hit = PointInRect(shape->rect, x, y); return base::kSuccess;
    case kShapeEllipse: *hit = PointInEllipse(shape->rect, x, y); return base::kSuccess;
    case kShapePolygon: *hit = PointInPolygon(*shape, viewWidth, viewHeight, x, y); return base::kSuccess;
    default: return base::kFail;
  }
}

}  // namespace render
