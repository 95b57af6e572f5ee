// BMP reader: checks a Windows bitmap file held in memory and gives its pixel layout and colours.
//
// Format: the Windows BITMAPFILEHEADER followed by a BITMAPCOREHEADER (12 bytes, 16-bit sizes,
// 3-byte palette entries) or a BITMAPINFOHEADER and its V4/V5 extensions (40, 52, 56, 64, 108 or 124
// bytes; 4-byte palette entries). Supported: 1, 2, 4, 8, 16, 24 and 32 bits per pixel, uncompressed
// or with bit fields (BI_BITFIELDS, BI_ALPHABITFIELDS, the masks after a 40-byte header or inside a
// longer one); bottom-up and top-down (negative height) rows. Left out: RLE, JPEG and PNG compression
// (refused with a code of their own). The palette follows the header's own size (and the masks), its length is
// biClrUsed or 2^bits, limited to 256; the pixels start at the file header's pixel offset; every size is checked
// against the file in 64-bit arithmetic.
//
// Memory: BmpView points into the caller's bytes (pixels) and copies the palette; nothing is
// allocated.
#pragma once
#include <cstddef>
#include <cstdint>

namespace render {

// Largest bitmap accepted, in pixels (the JPEG decoder's limit: 8192 x 8192).
inline constexpr uint64_t kBmpMaxPixels = uint64_t{8192} * 8192;
// ERROR_INVALID_DATA: the bytes are not a bitmap this reader takes.
inline constexpr uint32_t kBmpInvalid = 0x0D;
// ERROR_NOT_SUPPORTED: a well-formed bitmap whose compression (RLE, JPEG, PNG) is not read.
inline constexpr uint32_t kBmpUnsupportedCompression = 0x32;
// ERROR_NOT_ENOUGH_MEMORY: a well-formed bitmap of more than kBmpMaxPixels.
inline constexpr uint32_t kBmpTooLarge = 0x08;

struct BmpView {
  uint32_t width;
  uint32_t height;
  bool topDown;  // first stored row is the top row
  uint16_t bitCount;
  uint32_t headerSize;    // 12 for a core header
  uint32_t compression;   // 0 BI_RGB, 3 BI_BITFIELDS, 6 BI_ALPHABITFIELDS
  const uint8_t* pixels;  // first stored row
  uint32_t stride;        // ((width * bitCount + 31) / 32) * 4
  uint32_t paletteCount;  // entries read from the file (0 for more than 8 bits per pixel)
  uint32_t palette[256];  // 0x00RRGGBB, padded with 0 to 256 entries
  uint32_t masks[4];      // red, green, blue, alpha for 16 and 32 bits (alpha 0: none)
};

// Fills `view` from `length` bytes at `data`. Returns 0, kBmpUnsupportedCompression (view->compression
// then holds the file's compression, nothing else is filled), kBmpTooLarge or kBmpInvalid.
uint32_t ReadBmp(const uint8_t* data, size_t length, BmpView* view);

// Name of a bitmap compression ("RLE8", "RLE4", "JPEG", "PNG" ...), or null for an unknown value.
const char* BmpCompressionName(uint32_t compression);

// Colour of pixel (x, y), y counted from the top, as 0xAARRGGBB (alpha 255 when the file has none).
uint32_t BmpPixel(const BmpView& view, uint32_t x, uint32_t y);

}  // namespace render
