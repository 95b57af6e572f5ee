// The pixel loops of the progress bars: blending one 32-bit picture over another by the first one's
// alpha byte, laying a colour over a 32-bit picture through an 8-bit mask, and the linear alpha ramp
// that the bitmap bar's sub-progress draws into its mask.
//
// Pixels are 0xAARRGGBB words (blue in the lowest byte, as a 32-bit DIB section holds them); masks are
// one byte a pixel. Both blends compute, per colour channel, base + (over - base) x a / 256 rounded
// down, where a = A + (A >> 7) for the 8-bit weight A (0..256, so 255 counts as 256 and gives the
// colour exactly); the alpha byte of every written pixel becomes 0. The loops work on two channels a
// word (red and blue under 0xFF00FF, green under 0xFF00) with one multiplication a pair.
//
// Clipping: the rectangle is cut against every plane involved; when a left or top edge is cut, the
// origins in the other planes move by the same amount. Nothing is drawn when nothing is left.
//
// Memory: the planes point into the caller's pixels; nothing is allocated.
#pragma once
#include <cstdint>

namespace progress {

// Rows of pixels, top-down: row y begins at bits + y x stride. bytesPerPixel is 4 for pictures and 1
// for masks.
struct PixelPlane {
  uint8_t* bits = nullptr;
  int32_t width = 0;
  int32_t height = 0;
  int32_t stride = 0;
  int32_t bytesPerPixel = 4;
};

// The 8-bit weight A as the blend's factor a (0..256).
inline constexpr uint32_t BlendWeight(uint32_t alpha) { return alpha + (alpha >> 7); }
// One pixel: base + (over - base) x weight / 256 per channel, the alpha byte 0.
inline uint32_t BlendPixel(uint32_t over, uint32_t base, uint32_t weight) {
  uint32_t redBlue = ((((over & 0xFF00FFu) - (base & 0xFF00FFu)) * weight >> 8) + (base & 0xFF00FFu)) & 0xFF00FFu;
  uint32_t green = ((((over & 0xFF00u) - (base & 0xFF00u)) * weight >> 8) + (base & 0xFF00u)) & 0xFF00u;
  return redBlue | green;
}

// destination = second + (first - second) x a / 256 with a from the first picture's alpha byte, over
// the rectangle (x, y, width, height) of the destination and the same-sized areas at (firstX, firstY)
// and (secondX, secondY). All three planes are 32-bit.
void BlendBitmaps(const PixelPlane& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                  const PixelPlane& first, int32_t firstX, int32_t firstY, const PixelPlane& second, int32_t secondX,
                  int32_t secondY);

// destination = destination + (colour - destination) x m / 256 with m from the 8-bit mask at
// (maskX, maskY) onwards.
void BlendColorThroughMask(const PixelPlane& destination, int32_t x, int32_t y, int32_t width, int32_t height,
                           uint32_t colour, const PixelPlane& mask, int32_t maskX, int32_t maskY);

// The first `columns` bytes of every row of the 8-bit mask rise from 0 towards 128: with
// step = (128 << 16) / columns, column j gets (j x step) >> 16. Nothing for columns < 1; at most the
// mask's width.
void FillAlphaRamp(const PixelPlane& mask, int32_t columns);

}  // namespace progress
