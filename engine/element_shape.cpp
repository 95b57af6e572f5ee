/*
 * Finds an element's polygon outline in its chunk and hands the shape to the shared point test.
 * PointInElementShape builds the shape from the instance's kind and rectangle, and calls
 * ElementPolygonPoints just for polygons, so other kinds never read the chunk.
 */
#include "engine/element_shape.h"

#include <algorithm>

#include "qdk/qdk.h"
#include "render/path_hit_test.h"

namespace engine {

// The returned pointer addresses the list's length word, so the available bytes include those
// four.
const uint8_t* ElementPolygonPoints(const ElementInstance* instance, uint32_t* available) {
  *available = 0;
  const qdk::QdkObject* chunk = instance->chunk;
  if (chunk == nullptr) return nullptr;
  const uint8_t* outline = qdk::QueryTagParamExists(chunk, qdk::kPropOutline);
  const uint8_t* points =
      outline != nullptr ? qdk::QueryDescParamExists(outline, qdk::ids::kOutlinePoints, qdk::kDescOutline) : nullptr;
  if (points == nullptr) return nullptr;
  // The list lies inside the chunk; its length word is cut to the chunk's end.
  const uint64_t chunkEnd = qdk::QdkSizeOf(chunk);
  const uint64_t offset = static_cast<uint64_t>(points - static_cast<const uint8_t*>(chunk));
  // The length word itself must fit before it is read. With a chunk of 100 bytes, an offset of 80
  // and a length word of 40, the available size is min(20, 44) = 20.
  if (offset + 4 > chunkEnd) return nullptr;
  *available = static_cast<uint32_t>(std::min<uint64_t>(chunkEnd - offset, uint64_t{4} + base::LoadLe32(points)));
  return points;
}

base::StatusCode PointInElementShape(const render::PixelSurface* view, const ElementInstance* instance, int32_t x,
                                     int32_t y, int32_t* hit) {
  if (instance == nullptr || hit == nullptr) return base::kInvalidArg;
  render::ShapeHitInput shape{
      instance->shape,
      render::RasterRect{instance->rect.x, instance->rect.y, instance->rect.width, instance->rect.height}, nullptr, 0};
  if (shape.kind != render::kShapePolygon) {
    // Without a view these kinds are tested with a view size of 0 by 0.
    return render::PointInShape(&shape, view != nullptr ? view->width : 0, view != nullptr ? view->height : 0, x, y,
                                hit);
  }
  if (instance->chunk == nullptr || view == nullptr) {
    *hit = 0;
    return base::kSuccess;
  }
  shape.pointList = ElementPolygonPoints(instance, &shape.available);
  return render::PointInShape(&shape, view->width, view->height, x, y, hit);
}

}  // namespace engine
