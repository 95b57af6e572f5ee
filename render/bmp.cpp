// BMP reader (see bmp.h).
#include "render/bmp.h"

#include <cstring>

namespace render {

namespace {

constexpr uint32_t kFileHeaderSize = 14;
constexpr uint32_t kCoreHeaderSize = 12;
constexpr uint32_t kInfoHeaderSize = 40;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

// Widens the field selected by `mask` to 8 bits: narrower fields repeat their bits (5 bits abcde give
// abcdeabc), wider ones keep their top 8 bits.
uint32_t MaskedChannel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  int width = 0;
  while (width + shift < 32 && ((mask >> (shift + width)) & 1)) ++width;
  const uint32_t value = ((pixel & mask) >> shift) & ((width < 32 ? (1u << width) : 0u) - 1u);
  if (width >= 8) return value >> (width - 8);
  uint32_t wide = 0;
  int bits = 0;
  while (bits < 8) {
    wide = wide << width | value;
    bits += width;
  }
  return wide >> (bits - 8);
}

}  // namespace

uint32_t ReadBmp(const uint8_t* data, size_t length, BmpView* view) {
  if (!data || !view || length < kFileHeaderSize + 4) return kBmpInvalid;
  if (data[0] != 'B' || data[1] != 'M') return kBmpInvalid;
  BmpView v{};
  const uint64_t pixelOffset = Le32(data + 10);
  v.headerSize = Le32(data + kFileHeaderSize);
  const uint32_t hs = v.headerSize;
  if (hs != kCoreHeaderSize && hs != 40 && hs != 52 && hs != 56 && hs != 64 && hs != 108 && hs != 124) {
    return kBmpInvalid;
  }
  if (length - kFileHeaderSize < hs) return kBmpInvalid;
  const uint8_t* h = data + kFileHeaderSize;
  uint64_t paletteOffset = kFileHeaderSize + static_cast<uint64_t>(hs);
  uint32_t paletteEntrySize = 4;
  int64_t width = 0;
  int64_t height = 0;
  uint32_t colorsUsed = 0;
  if (hs == kCoreHeaderSize) {
    width = Le16(h + 4);
    height = Le16(h + 6);
    v.bitCount = Le16(h + 10);
    paletteEntrySize = 3;
  } else {
    width = static_cast<int32_t>(Le32(h + 4));
    height = static_cast<int32_t>(Le32(h + 8));
    v.bitCount = Le16(h + 14);
    v.compression = Le32(h + 16);
    colorsUsed = Le32(h + 32);
  }
  if (height < 0) {
    v.topDown = true;
    height = -height;
  }
  if (width <= 0 || height <= 0) return kBmpInvalid;
  if (static_cast<uint64_t>(width) * static_cast<uint64_t>(height) > kBmpMaxPixels) return kBmpInvalid;
  const uint16_t bits = v.bitCount;
  if (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) {
    return kBmpInvalid;
  }
  // Colour masks.
  if (v.compression == kBiBitfields || v.compression == kBiAlphaBitfields) {
    if (bits != 16 && bits != 32) return kBmpInvalid;
    const uint32_t maskCount = v.compression == kBiAlphaBitfields ? 4 : 3;
    const uint8_t* masks = h + kInfoHeaderSize;
    if (hs == kInfoHeaderSize) {
      // The masks follow a 40-byte header, before the palette.
      if (length - paletteOffset < maskCount * 4) return kBmpInvalid;
      masks = data + paletteOffset;
      paletteOffset += maskCount * 4;
    } else if (hs < kInfoHeaderSize + maskCount * 4) {
      return kBmpInvalid;
    }
    for (uint32_t i = 0; i < maskCount; ++i) v.masks[i] = Le32(masks + 4 * i);
    if (maskCount == 3 && hs >= 56) v.masks[3] = Le32(h + 52);
  } else if (v.compression == kBiRgb) {
    if (bits == 16) {
      v.masks[0] = 0x7C00, v.masks[1] = 0x03E0, v.masks[2] = 0x001F;
    } else if (bits == 32) {
      v.masks[0] = 0xFF0000, v.masks[1] = 0x00FF00, v.masks[2] = 0x0000FF;
    }
  } else {
    return kBmpInvalid;  // RLE, JPEG and PNG compression are not read
  }
  // Palette.
  if (bits <= 8) {
    uint32_t count = colorsUsed != 0 ? colorsUsed : (1u << bits);
    if (count > 256) count = 256;
    if (paletteOffset > length || (length - paletteOffset) / paletteEntrySize < count) return kBmpInvalid;
    const uint8_t* p = data + paletteOffset;
    for (uint32_t i = 0; i < count; ++i, p += paletteEntrySize) {
      v.palette[i] = static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
    }
    v.paletteCount = count;
  }
  // Pixels.
  const uint64_t stride = (static_cast<uint64_t>(width) * bits + 31) / 32 * 4;
  const uint64_t pixelBytes = stride * static_cast<uint64_t>(height);
  if (pixelOffset < kFileHeaderSize + static_cast<uint64_t>(hs) || pixelOffset > length ||
      length - pixelOffset < pixelBytes) {
    return kBmpInvalid;
  }
  v.width = static_cast<uint32_t>(width);
  v.height = static_cast<uint32_t>(height);
  v.stride = static_cast<uint32_t>(stride);
  v.pixels = data + pixelOffset;
  *view = v;
  return 0;
}

uint32_t BmpPixel(const BmpView& view, uint32_t x, uint32_t y) {
  if (x >= view.width || y >= view.height) return 0;
  const uint32_t storedRow = view.topDown ? y : view.height - 1 - y;
  const uint8_t* row = view.pixels + static_cast<size_t>(storedRow) * view.stride;
  switch (view.bitCount) {
    case 1:
    case 2:
    case 4:
    case 8: {
      const uint32_t bits = view.bitCount;
      const uint32_t bitPos = x * bits;
      const uint32_t index = (row[bitPos / 8] >> (8 - bits - bitPos % 8)) & ((1u << bits) - 1);
      return 0xFF000000u | view.palette[index];
    }
    case 24:
      return 0xFF000000u | static_cast<uint32_t>(row[3 * x + 2]) << 16 |
             static_cast<uint32_t>(row[3 * x + 1]) << 8 | row[3 * x];
    default: {
      const uint32_t pixel = view.bitCount == 16 ? Le16(row + 2 * x) : Le32(row + 4 * x);
      const uint32_t alpha = view.masks[3] ? MaskedChannel(pixel, view.masks[3]) : 255;
      return alpha << 24 | MaskedChannel(pixel, view.masks[0]) << 16 | MaskedChannel(pixel, view.masks[1]) << 8 |
             MaskedChannel(pixel, view.masks[2]);
    }
  }
}

}  // namespace render
