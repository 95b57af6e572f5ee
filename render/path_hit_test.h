// Point-in-shape test: whether a point of the view lies inside a rectangle, an ellipse or a polygon,
// with the same spans that fill and invert those shapes (render/raster.h), so that a click hits
// exactly what is drawn. The engine uses it to find the element under the mouse.
//
// Shapes: kind 0 none (never hit); 1 rectangle (left and top edges inside, right and bottom outside);
// 2 ellipse (the span of the row, both end columns inside; an ellipse of height 1 has no span); 3
// polygon (the spans of the row from the element's point list, property 2 descriptor 0x101 entry 4,
// points as 16.16 fractions of the view size; both ends of a span inside). Other kinds: E_FAIL.
//
// Safety: the point list is read only within the bytes the caller says are present.
//
// Memory: nothing is allocated.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "render/surface.h"

namespace render {

// Shape kinds of elements (the element's shape field).
enum ShapeKind : uint32_t { kShapeNone = 0, kShapeRect = 1, kShapeEllipse = 2, kShapePolygon = 3 };

// The shape in the form the test needs; pointList/available as for ComputePolygonSpans.
struct ShapeHitInput {
  uint32_t kind;             // ShapeKind
  RasterRect rect;           // the element rectangle, pixels of the view
  const uint8_t* pointList;  // polygon: length word and points; null: none
  uint32_t available;        // bytes present at pointList
};

// 0 with *hit 0/1; E_INVALIDARG without shape or hit pointer; E_FAIL for an unknown kind.
base::StatusCode PointInShape(const ShapeHitInput* shape, int32_t viewWidth, int32_t viewHeight, int32_t x, int32_t y,
                              int32_t* hit);

}  // namespace render
