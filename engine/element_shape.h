// Whether a point of the view lies inside an element: its shape kind and pixel rectangle, and for
// polygons the point list of its chunk (property 2, descriptor 0x101 entry 4, points as 16.16
// fractions of the view size), through the point-in-shape test of render/path_hit_test.h.
//
// Safety: the point list is read only within the element's chunk (its size word bounds the list even
// when the list's own length word claims more).
//
// Memory: nothing is allocated; the instance and its chunk stay the caller's.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "engine/element.h"
#include "render/surface.h"

namespace engine {

// The polygon point list of the element's chunk and the bytes of it that lie inside the chunk; null
// (and 0) when the chunk has none.
const uint8_t* ElementPolygonPoints(const ElementInstance* instance, uint32_t* available);
// `view` gives the view's width and height (null: a polygon cannot be placed and gives no hit).
// 0 with *hit; E_INVALIDARG without an element or hit pointer; E_FAIL for an unknown shape kind.
base::StatusCode PointInElementShape(const render::PixelSurface* view, const ElementInstance* instance, int32_t x,
                                     int32_t y, int32_t* hit);

}  // namespace engine
