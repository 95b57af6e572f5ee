// Bitmap files built in the tests, and the colour of one pixel of a read layout.
#pragma once
#include <cstdint>
#include <vector>

#include "base/byte_order.h"
#include "progress/bitmap_file.h"

namespace progress_test {

// A BMP file (with its 14-byte file header) of width x height at `depth` bits with `colours` table
// entries; the rows are filled with `seed`-dependent bytes. bottomUp false writes a negative height.
inline std::vector<uint8_t> MakeBitmapFile(int32_t width, int32_t height, uint16_t depth, uint32_t colours,
                                           bool bottomUp = true, uint32_t seed = 1) {
  uint64_t stride = progress::BitmapStride(width, depth);
  uint32_t offset = 14 + 40 + colours * 4;
  std::vector<uint8_t> file(offset + stride * height, 0);
  uint8_t* p = file.data();
  p[0] = 'B';
  p[1] = 'M';
  base::StoreLe32(p + 2, static_cast<uint32_t>(file.size()));
  base::StoreLe32(p + 10, offset);
  base::StoreLe32(p + 14, 40);
  base::StoreLe32(p + 18, static_cast<uint32_t>(width));
  base::StoreLe32(p + 22, static_cast<uint32_t>(bottomUp ? height : -height));
  base::StoreLe16(p + 26, 1);
  base::StoreLe16(p + 28, depth);
  base::StoreLe32(p + 46, colours);
  for (uint32_t i = 0; i < colours; ++i) base::StoreLe32(p + 54 + 4 * i, (i * 0x010305u) & 0xFFFFFF);
  uint32_t state = seed;
  for (size_t i = offset; i < file.size(); ++i) {
    state = state * 1103515245u + 12345u;
    file[i] = static_cast<uint8_t>(state >> 16);
  }
  return file;
}

// The 0xRRGGBB colour of pixel (x, y) counted from the top of the picture.
inline uint32_t LayoutPixel(const progress::BitmapLayout& layout, int32_t x, int32_t y) {
  int32_t fileRow = layout.topDown ? y : layout.height - 1 - y;
  const uint8_t* row = layout.pixels + static_cast<size_t>(fileRow) * layout.stride;
  switch (layout.bitsPerPixel) {
    case 24: return (row[3 * x + 2] << 16) | (row[3 * x + 1] << 8) | row[3 * x];
    case 32: return (row[4 * x + 2] << 16) | (row[4 * x + 1] << 8) | row[4 * x];
    default: {
      int32_t depth = layout.bitsPerPixel;
      int32_t bit = x * depth;
      uint32_t index = (row[bit / 8] >> (8 - depth - bit % 8)) & ((1u << depth) - 1);
      if (index >= layout.colourCount) return 0xFFFFFFFF;
      const uint8_t* c = layout.colours + 4 * index;
      return (c[2] << 16) | (c[1] << 8) | c[0];
    }
  }
}

}  // namespace progress_test
