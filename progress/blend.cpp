/*
 * Draws rectangles of pixels straight into memory the caller owns, keeping no state between calls.
 * Both blends follow the same path: Usable refuses planes of the wrong depth, Clip cuts the
 * rectangle until it fits every plane, and the row loops then run without further bounds checks.
 * Anything refused or clipped away ends in a silent return, so callers get no sign that nothing
 * was drawn. FillAlphaRamp prepares mask bytes that BlendColorThroughMask can later read as
 * weights.
 */
#include "progress/blend.h"

#include <algorithm>

namespace progress {
namespace {

// A rectangle of `width` x `height` at an origin in each of up to three planes (the destination's
// first), clipped so that it lies inside every one of them.
struct ClipArea {
  // Kept in 64 bits so that negating an origin or adding a length to it cannot overflow for 32-bit
  // inputs.
  int64_t x[3];
  int64_t y[3];
  int64_t width;
  int64_t height;
};

// Cuts one axis against a plane of `extent` pixels: a negative origin moves every origin on and
// shortens the run; a run past the end is cut there.
void ClipAxis(int64_t* origins, int count, int index, int64_t extent, int64_t* length) {
  // With origin -5 and length 20, every origin moves on by 5 and the length drops to 15. The end
  // of the run stays where it was in each plane, so limits already applied for earlier planes
  // still hold.
  if (origins[index] < 0) {
    int64_t cut = -origins[index];
    for (int i = 0; i < count; ++i) origins[i] += cut;
    *length -= cut;
  }
  *length = std::min(*length, extent - origins[index]);
}

bool Clip(ClipArea* area, const PixelPlane* const* planes, int count) {
  for (int i = 0; i < count; ++i) {
    ClipAxis(area->x, count, i, planes[i]->width, &area->width);
    ClipAxis(area->y, count, i, planes[i]->height, &area->height);
  }
  // An origin beyond a plane's edge makes the length negative, hence the test for more than zero.
  return area->width > 0 && area->height > 0;
}

uint32_t* Row32(const PixelPlane& plane, int64_t x, int64_t y) {
  return reinterpret_cast<uint32_t*>(plane.bits + y * plane.stride) + x;
}

// The exact depth match also turns away planes whose bytesPerPixel is 0.
bool Usable(const PixelPlane& plane, int32_t bytesPerPixel) {
  return plane.bits != nullptr && plane.bytesPerPixel == bytesPerPixel && plane.width > 0 && plane.height > 0;
}

}  // namespace

void BlendBitmaps(const PixelPlane& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                  const PixelPlane& first, int32_t firstX, int32_t firstY, const PixelPlane& second, int32_t secondX,
                  int32_t secondY) {
  if (!Usable(destination, 4) || !Usable(first, 4) || !Usable(second, 4)) return;
  ClipArea area{{x, firstX, secondX}, {y, firstY, secondY}, width, height};
  const PixelPlane* planes[3] = {&destination, &first, &second};
  if (!Clip(&area, planes, 3)) return;
  for (int64_t row = 0; row < area.height; ++row) {
    uint32_t* out = Row32(destination, area.x[0], area.y[0] + row);
    const uint32_t* over = Row32(first, area.x[1], area.y[1] + row);
    const uint32_t* base = Row32(second, area.x[2], area.y[2] + row);
    for (int64_t column = 0; column < area.width; ++column) {
      // Both source pixels are read before the write, so the destination may be one of the sources
      // at the same position.
      uint32_t pixel = over[column];
      out[column] = BlendPixel(pixel, base[column], BlendWeight(pixel >> 24));
    }
  }
}

void BlendColorThroughMask(const PixelPlane& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t colour, const PixelPlane& mask, int32_t maskX, int32_t maskY) {
  if (!Usable(destination, 4) || !Usable(mask, 1)) return;
  // The third origin is only a filler, since Clip is told to look at two planes.
  ClipArea area{{x, maskX, 0}, {y, maskY, 0}, width, height};
  const PixelPlane* planes[2] = {&destination, &mask};
  if (!Clip(&area, planes, 2)) return;
  for (int64_t row = 0; row < area.height; ++row) {
    uint32_t* out = Row32(destination, area.x[0], area.y[0] + row);
    const uint8_t* weights = mask.bits + (area.y[1] + row) * mask.stride + area.x[1];
    for (int64_t column = 0; column < area.width; ++column) {
      out[column] = BlendPixel(colour, out[column], BlendWeight(weights[column]));
    }
  }
}

void FillAlphaRamp(const PixelPlane& mask, int32_t columns) {
  if (!Usable(mask, 1) || columns < 1) return;
  columns = std::min(columns, mask.width);
  // A 16.16 fixed-point step: 3 columns give 2796202, and so the bytes 0, 42 and 85. The last
  // column stays below 128.
  uint32_t step = (128u << 16) / static_cast<uint32_t>(columns);
  for (int32_t row = 0; row < mask.height; ++row) {
    uint8_t* out = mask.bits + static_cast<int64_t>(row) * mask.stride;
    for (int32_t j = 0; j < columns; ++j) out[j] = static_cast<uint8_t>((static_cast<uint64_t>(j) * step) >> 16);
  }
}

}  // namespace progress
