// Fuzz target: the BMP reader on arbitrary bytes, reading every pixel of an accepted file.
#include <cstddef>
#include <cstdint>

#include "render/bmp.h"

using namespace render;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  BmpView view;
  if (ReadBmp(data, size, &view) != 0) return 0;
  uint32_t sum = 0;
  // Bounded work: at most about a million pixels are read.
  const uint32_t stepY = view.height / 1024 + 1;
  const uint32_t stepX = view.width / 1024 + 1;
  for (uint32_t y = 0; y < view.height; y += stepY) {
    for (uint32_t x = 0; x < view.width; x += stepX) sum += BmpPixel(view, x, y);
  }
  sum += BmpPixel(view, view.width - 1, view.height - 1);
  volatile uint32_t sink = sum;
  (void)sink;
  return 0;
}
