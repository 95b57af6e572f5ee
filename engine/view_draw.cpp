/*
 * Connects the engine's views to the raster primitives. Each function takes the view's pixel
 * surface from ViewPixels, copies the engine's rectangles into the raster's own structs and passes
 * them on by pointer, so nothing is kept between calls. For elements, the instance's shape picks
 * the primitive and its pixel rectangle gives the area; a shape without a branch falls through and
 * leaves the surface untouched.
 */
#include "engine/view_draw.h"

#include <algorithm>

#include "engine/element_shape.h"
#include "render/raster.h"

namespace engine {

namespace {

render::RasterRect ToRaster(const PixelRect& r) { return render::RasterRect{r.x, r.y, r.width, r.height}; }

}  // namespace

void FillViewRectAA(ViewSurface* view, const PixelRect& r, uint32_t colour, const PixelRect& clip) {
  render::PixelSurface s = ViewPixels(view);
  // The raster wants edges here, not a size, so right and bottom are added in 64 bits and capped:
  // x = 2147483000 with width 1000 gives 2147483647 where a 32-bit sum would overflow. The values
  // stay in 24.8, so a width of 640 is 2.5 pixels, while the clip is passed on unscaled.
  render::RasterBox box{r.x, r.y, static_cast<int32_t>(std::min<int64_t>(int64_t{r.x} + r.width, INT32_MAX)),
                        static_cast<int32_t>(std::min<int64_t>(int64_t{r.y} + r.height, INT32_MAX))};
  render::RasterRect c = ToRaster(clip);
  render::FillRectArgb(&s, colour, &box, &c);
}

void FillViewRect(ViewSurface* view, const PixelRect& r, uint32_t colour, const PixelRect& clip) {
  render::PixelSurface s = ViewPixels(view);
  render::RasterRect rr = ToRaster(r);
  render::RasterRect c = ToRaster(clip);
  render::FillRectArgbDirect(&s, colour, &rr, &c);
}

void FillElementShape(ViewSurface* view, const ElementInstance* instance, uint32_t colour, const PixelRect& clip) {
  render::PixelSurface s = ViewPixels(view);
  render::RasterRect rect = ToRaster(instance->rect);
  render::RasterRect c = ToRaster(clip);
  if (instance->shape == render::kShapeEllipse) {
    render::FillEllipse(&s, colour, &rect, &c);
  } else if (instance->shape == render::kShapePolygon) {
    uint32_t available = 0;
    const uint8_t* points = ElementPolygonPoints(instance, &available);
    // A null pointer means there are no points to draw; otherwise the amount reported in
    // `available` goes along with them.
    if (points != nullptr) render::FillPolygonSpans(&s, colour, points, available, &rect, &c);
  }
}

void InvertElementShape(ViewSurface* view, const ElementInstance* instance, const PixelRect& clip) {
  render::PixelSurface s = ViewPixels(view);
  render::RasterRect rect = ToRaster(instance->rect);
  render::RasterRect c = ToRaster(clip);
  if (instance->shape == render::kShapeRect) {
    render::InvertRect(&s, &rect, &c);
  } else if (instance->shape == render::kShapeEllipse) {
    render::InvertEllipse(&s, &rect, &c);
  } else if (instance->shape == render::kShapePolygon) {
    uint32_t available = 0;
    const uint8_t* points = ElementPolygonPoints(instance, &available);
    if (points != nullptr) render::InvertPolygon(&s, points, available, &rect, &c);
  }
}

void DrawViewLine(ViewSurface* view, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) {
  render::PixelSurface s = ViewPixels(view);
  // Unlike the other primitives used here, this one gets no clip rectangle, so the caller's
  // clipping is the only one that knows the update area.
  render::DrawLineArgb(&s, colour, x0, y0, x1, y1);
}

}  // namespace engine
