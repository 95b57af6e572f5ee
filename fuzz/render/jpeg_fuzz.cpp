// Fuzz target: the JPEG decoder on arbitrary bytes; the fast arithmetic (AVX2 and SSE2 vector paths
// and their scalar forms) must give the plain arithmetic's bytes: every layout's colour conversion (8-pixel MCUs
// converted in pairs, YCCK's black in vectors), early ends inside a pair or a restart interval, and
// progressive coefficients in the 16-bit store or, past 16 bits, decoded again in the 32-bit one.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "render/jpeg.h"

using namespace render;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  DecodedImage image{};
  if (DecodeJpeg(data, size, &image) == kJpegOk) {
    // Touch the first and last pixel row so a short pixel block shows up.
    const uint8_t* pixels = static_cast<const uint8_t*>(image.pixels);
    volatile uint8_t sink = pixels[0] ^ pixels[static_cast<size_t>(image.stride) * image.height - 1];
    (void)sink;
    // The SSE2 and scalar forms of the fast paths (DecodeJpeg takes the AVX2 forms where the
    // processor has them) and the plain arithmetic give the same picture.
    for (auto decode : {DecodeJpegSse2, DecodeJpegScalar, DecodeJpegPlain}) {
      DecodedImage other{};
      if (decode(data, size, &other) != kJpegOk || other.width != image.width || other.height != image.height ||
          std::memcmp(other.pixels, image.pixels, static_cast<size_t>(image.stride) * image.height) != 0) {
        std::abort();
      }
      FreeDecodedImage(&other);
    }
  }
  FreeDecodedImage(&image);
  return 0;
}
