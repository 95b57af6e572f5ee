// PixelSurface: the plain pixel memory every drawing routine of the renderer writes into. The view's
// back buffer (a top-down DIB section) and every off-screen surface hand their pixels to the drawing
// code as one of these; the window and device objects around them stay with the view.
//
// Formats (Windows DIB layouts, rows top-down, each row `pitch` bytes, 4-byte aligned):
//   8 bits   index into `colorTable` (256 entries 0x00RRGGBB, the DIB's RGBQUAD table)
//   16 bits  5-5-5: bits 10-14 red, 5-9 green, 0-4 blue, bit 15 unused
//   24 bits  bytes blue, green, red
//   32 bits  bytes blue, green, red, spare
// Rectangles are {x, y, width, height} (RasterRect) unless a routine takes {left, top, right, bottom}
// (RasterBox).
//
// Memory: the surface owns nothing; `bits` and `colorTable` belong to whoever made the surface
// (the view's DIB section, a test buffer) and must outlive the drawing calls. `imageSize` bounds every
// access: no routine touches a byte at or beyond bits + imageSize.
#pragma once
#include <cstdint>

namespace render {

struct RasterRect {
  int32_t x;
  int32_t y;
  int32_t width;
  int32_t height;
};

struct RasterBox {
  int32_t left;
  int32_t top;
  int32_t right;
  int32_t bottom;
};

struct PixelSurface {
  uint8_t* bits;               // the top row; null: no pixels, every drawing routine does nothing
  int32_t width;               // pixels
  int32_t height;              // pixels
  int32_t pitch;               // bytes from one row to the next
  uint32_t bitsPerPixel;       // 8, 16, 24 or 32
  uint32_t imageSize;          // bytes of pixel memory at `bits` (the bitmap header's image size)
  const uint32_t* colorTable;  // 256 entries 0x00RRGGBB for 8-bit surfaces; may be null otherwise
};

// Bytes per row of a DIB: width * bytes per pixel rounded up to a multiple of 4 (0 on overflow).
inline int32_t SurfacePitchFor(int32_t width, uint32_t bitsPerPixel) {
  if (width <= 0) return 0;
  int64_t bytes = (static_cast<int64_t>(width) * (bitsPerPixel / 8) + 3) & ~int64_t{3};
  return bytes > INT32_MAX ? 0 : static_cast<int32_t>(bytes);
}

// Fills a surface record for pixel memory laid out as a DIB of the given size and depth.
inline PixelSurface MakePixelSurface(uint8_t* bits, int32_t width, int32_t height, uint32_t bitsPerPixel,
                                     const uint32_t* colorTable = nullptr) {
  PixelSurface s{};
  s.bits = bits;
  s.width = width;
  s.height = height;
  s.bitsPerPixel = bitsPerPixel;
  s.pitch = SurfacePitchFor(width, bitsPerPixel);
  int64_t size = static_cast<int64_t>(s.pitch) * (height > 0 ? height : 0);
  s.imageSize = size > UINT32_MAX ? 0 : static_cast<uint32_t>(size);
  s.colorTable = colorTable;
  return s;
}

// True when the surface has pixels that the drawing routines can address: a supported depth, a
// positive size, a pitch that holds a row, rows that fit inside imageSize, and a colour table at 8 bits.
inline bool SurfaceIsDrawable(const PixelSurface* s) {
  if (s == nullptr || s->bits == nullptr || s->width <= 0 || s->height <= 0) return false;
  if (s->bitsPerPixel != 8 && s->bitsPerPixel != 16 && s->bitsPerPixel != 24 && s->bitsPerPixel != 32) {
    return false;
  }
  if (s->bitsPerPixel == 8 && s->colorTable == nullptr) return false;
  const int64_t rowBytes = static_cast<int64_t>(s->width) * (s->bitsPerPixel / 8);
  if (s->pitch < rowBytes) return false;
  return static_cast<int64_t>(s->pitch) * (s->height - 1) + rowBytes <= s->imageSize;
}

}  // namespace render
