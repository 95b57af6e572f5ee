// Reader of Windows bitmap (BMP) data as the progress library's bitmap class loads it: an optional
// 14-byte file header ("BM", the file size, the offset of the pixels), a BITMAPINFOHEADER (40 bytes or
// a longer header whose rest is skipped), the colour table and the rows of pixels.
//
// Follows the BMP layout of the Windows GDI documentation. Supported: uncompressed (BI_RGB) pictures of
// 1, 2, 4, 8, 24 and 32 bits per pixel, bottom-up (positive height) and top-down (negative height).
// Left out and refused: RLE and bit-field compression, 16 bits per pixel, OS/2 core headers.
// Every field is checked before it is used: the signature and the file size against the bytes given,
// the header size, the width and height, a colour table of at most 2^depth entries that is really
// there, a pixel offset inside the data, and rows that are all there (a short file is refused, never
// read past its end). Sizes are computed in 64 bits and capped by kMaxBitmapBytes.
//
// Memory: the layout points into the caller's bytes, which must outlive it; nothing is allocated.
#pragma once
#include <cstddef>
#include <cstdint>

namespace progress {

inline constexpr uint32_t kBitmapFileHeaderSize = 14;  // BITMAPFILEHEADER
inline constexpr uint32_t kBitmapInfoHeaderSize = 40;  // BITMAPINFOHEADER
inline constexpr uint32_t kBitmapColourSize = 4;       // RGBQUAD: blue, green, red, reserved
// Pixel bytes one picture may hold: the bars of a progress window need a few kilobytes; the cap keeps
// a bad header from asking for more than a DIB section should ever be made of.
inline constexpr uint64_t kMaxBitmapBytes = 256ull << 20;

enum class BitmapError {
  kNone,
  kNotBmp,       // no "BM", a file size other than the data's, or no BITMAPINFOHEADER
  kUnsupported,  // compressed, or a depth other than 1, 2, 4, 8, 24 or 32
  kBadHeader,    // width, height, colour count or pixel offset out of range
  kTruncated,    // the colour table or the rows are not all there
  kTooLarge,     // more pixel bytes than kMaxBitmapBytes
};

struct BitmapLayout {
  int32_t width = 0;
  int32_t height = 0;  // rows, always positive
  bool topDown = false;
  int32_t bitsPerPixel = 0;
  uint32_t colourCount = 0;  // entries at `colours` (RGBQUAD), only for 8 bits or less
  const uint8_t* colours = nullptr;
  uint32_t stride = 0;              // bytes a row, a multiple of 4
  const uint8_t* pixels = nullptr;  // the first row of the data (the bottom row unless topDown)
};

// Reads the headers and finds the colours and rows in `size` bytes at `data`. withFileHeader: the data
// begins with the 14-byte file header (a file); without it, with the info header (a resource).
BitmapError ReadBitmapLayout(const uint8_t* data, size_t size, bool withFileHeader, BitmapLayout* layout);

// The text that the bitmap class puts after "Error in CDirectBitmap::" for an error.
const char* BitmapErrorText(BitmapError error);

// Row bytes of a picture: the bits of a row rounded up to whole 32-bit words.
inline uint64_t BitmapStride(uint64_t width, uint64_t bitsPerPixel) { return (width * bitsPerPixel + 31) / 32 * 4; }

}  // namespace progress
