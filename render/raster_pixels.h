// Per-pixel helpers shared by the raster primitives and the scaled blit (internal to render_raster):
// reading and writing one pixel of each surface depth and the table blend. The depth is a template
// argument so that the inner loops have one copy per depth.
//
// Memory: the multiply table and colour cache are the process-wide blocks of raster.cpp.
#pragma once
#include <cstdint>

#include "render/raster.h"

namespace render {

namespace raster_detail {

extern uint8_t* g_multiply;  // M, 65,536 bytes, row a at a * 256

inline const uint8_t* MRow(uint32_t a) { return g_multiply + (a << 8); }

inline uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return (r << 16) | (g << 8) | b; }

// Blend of a colour into an old colour (both 0x00RRGGBB): per channel keep[old] + take[colour], where
// keep = M row k and take = M row 255 - k.
inline uint32_t BlendRgb(uint32_t old, uint32_t color, const uint8_t* keep, const uint8_t* take) {
  uint32_t r = keep[(old >> 16) & 0xFF] + take[(color >> 16) & 0xFF];
  uint32_t g = keep[(old >> 8) & 0xFF] + take[(color >> 8) & 0xFF];
  uint32_t b = keep[old & 0xFF] + take[color & 0xFF];
  return Rgb(r & 0xFF, g & 0xFF, b & 0xFF);
}

inline uint32_t Read16(const uint8_t* p) {
  uint32_t v = static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8;
  return Rgb(((v >> 10) & 0x1F) << 3, ((v >> 5) & 0x1F) << 3, (v & 0x1F) << 3);
}
inline uint32_t Pack16(uint32_t rgb) {
  return (((rgb >> 19) & 0x1F) << 10) | (((rgb >> 11) & 0x1F) << 5) | ((rgb >> 3) & 0x1F);
}
inline void Write16(uint8_t* p, uint32_t rgb) {
  uint32_t v = Pack16(rgb);
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline uint32_t Read24(const uint8_t* p) { return Rgb(p[2], p[1], p[0]); }
inline void Write24(uint8_t* p, uint32_t rgb) {
  p[0] = static_cast<uint8_t>(rgb);
  p[1] = static_cast<uint8_t>(rgb >> 8);
  p[2] = static_cast<uint8_t>(rgb >> 16);
}

// Colour 0x00RRGGBB of a surface pixel.
template <int Bits>
inline uint32_t ReadPixel(const PixelSurface* s, const uint8_t* p) {
  if constexpr (Bits == 8) return s->colorTable[*p] & 0xFFFFFF;
  if constexpr (Bits == 16) return Read16(p);
  if constexpr (Bits == 24) return Read24(p);
  if constexpr (Bits == 32) return Read24(p);
  return 0;
}

// Writes a colour (0x00RRGGBB) as a converted pixel: 32 bits get a zero spare byte.
template <int Bits>
inline void WritePixel(const PixelSurface* s, uint8_t* p, uint32_t rgb) {
  if constexpr (Bits == 8) *p = static_cast<uint8_t>(ColorToPaletteIndex(s, rgb));
  if constexpr (Bits == 16) Write16(p, rgb);
  if constexpr (Bits == 24) Write24(p, rgb);
  if constexpr (Bits == 32) {
    Write24(p, rgb);
    p[3] = 0;
  }
}

// Blends a colour into the pixel: per channel keep[old] + take[colour]; 32 bits keep the spare byte.
template <int Bits>
inline void BlendPixel(const PixelSurface* s, uint8_t* p, uint32_t rgb, const uint8_t* keep, const uint8_t* take) {
  if constexpr (Bits == 8) {
    *p = static_cast<uint8_t>(ColorToPaletteIndex(s, BlendRgb(s->colorTable[*p], rgb, keep, take)));
  }
  if constexpr (Bits == 16) Write16(p, BlendRgb(Read16(p), rgb, keep, take));
  if constexpr (Bits == 24 || Bits == 32) {
    p[0] = static_cast<uint8_t>(keep[p[0]] + take[rgb & 0xFF]);
    p[1] = static_cast<uint8_t>(keep[p[1]] + take[(rgb >> 8) & 0xFF]);
    p[2] = static_cast<uint8_t>(keep[p[2]] + take[(rgb >> 16) & 0xFF]);
  }
}

// Calls f.template operator()<Bits>() for the surface's depth; false for an unsupported depth.
template <typename F>
inline bool DispatchDepth(uint32_t bits, F&& f) {
  switch (bits) {
    case 8: f.template operator()<8>(); return true;
    case 16: f.template operator()<16>(); return true;
    case 24: f.template operator()<24>(); return true;
    case 32: f.template operator()<32>(); return true;
    default: return false;
  }
}

}  // namespace raster_detail

}  // namespace render
