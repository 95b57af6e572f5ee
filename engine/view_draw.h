// Drawing into the view's back buffer with the raster primitives (render/raster.h): the rectangles
// of backgrounds (anti-aliased, from 24.8 fixed-point coordinates, or direct), the ellipses and
// polygons of elements filled or inverted with the same spans the hit test uses, and border lines.
// Every operation is clipped to `clip` and to the view; a view without pixels draws nothing.
#pragma once
#include <cstdint>

#include "engine/element.h"
#include "engine/platform.h"
#include "engine/view.h"

namespace engine {

// The rectangle in 24.8 fixed-point view coordinates, anti-aliased at its edges.
void FillViewRectAA(ViewSurface* view, const PixelRect& rect24_8, uint32_t colour, const PixelRect& clip);
void FillViewRect(ViewSurface* view, const PixelRect& rect, uint32_t colour, const PixelRect& clip);
// The element's ellipse or polygon (its shape kind and pixel rectangle say which); other shapes draw
// nothing here.
void FillElementShape(ViewSurface* view, const ElementInstance* instance, uint32_t colour, const PixelRect& clip);
// Inverts the element's rectangle, ellipse or polygon.
void InvertElementShape(ViewSurface* view, const ElementInstance* instance, const PixelRect& clip);
// A horizontal or vertical line, both ends inclusive, already clipped.
void DrawViewLine(ViewSurface* view, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour);

}  // namespace engine
