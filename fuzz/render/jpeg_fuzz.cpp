// Fuzz target: the JPEG decoder on arbitrary bytes; the fast arithmetic must give the plain
// arithmetic's bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "render/jpeg.h"

using namespace render;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodedImage image{};
  if (DecodeJpeg(data, size, &image) == kJpegOk) {
    // Touch the first and last pixel row so a short pixel block shows up.
    const uint8_t* pixels = static_cast<const uint8_t*>(image.pixels);
    volatile uint8_t sink = pixels[0] ^ pixels[static_cast<size_t>(image.stride) * image.height - 1];
    (void)sink;
    DecodedImage plain{};
    if (DecodeJpegPlain(data, size, &plain) != kJpegOk || plain.width != image.width || plain.height != image.height ||
        std::memcmp(plain.pixels, image.pixels, static_cast<size_t>(image.stride) * image.height) != 0) {
      std::abort();
    }
    FreeDecodedImage(&plain);
  }
  FreeDecodedImage(&image);
  return 0;
}
