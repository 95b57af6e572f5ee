// Fuzz target: the progress library's BMP reader on arbitrary bytes, with and without the file header
// (the first byte chooses), touching the first and last byte of every row of an accepted picture and
// every colour-table entry.
#include <cstddef>
#include <cstdint>

#include "progress/bitmap_file.h"

using namespace progress;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  bool withFileHeader = (data[0] & 1) == 0;
  BitmapLayout layout;
  if (ReadBitmapLayout(data + 1, size - 1, withFileHeader, &layout) != BitmapError::kNone) return 0;
  uint32_t sum = 0;
  for (int32_t row = 0; row < layout.height; ++row) {
    const uint8_t* p = layout.pixels + static_cast<size_t>(row) * layout.stride;
    sum += p[0] + p[layout.stride - 1];
  }
  for (uint32_t i = 0; i < layout.colourCount * kBitmapColourSize; ++i) sum += layout.colours[i];
  volatile uint32_t sink = sum;
  (void)sink;
  return 0;
}
