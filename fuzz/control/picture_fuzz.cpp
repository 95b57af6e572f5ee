// Fuzz target: one of the control's picture decoders (FUZZ_PICTURE_KIND: 3 PNG, 4 TGA, 5 TIFF, 6 GIF)
// on arbitrary bytes; a decoded picture and every frame are read whole through the loader's RGBA
// conversion, so a pixel block shorter than its rows shows up under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "control/image/picture.h"

#ifndef FUZZ_PICTURE_KIND
#define FUZZ_PICTURE_KIND 3
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  render::DecodedImage image{};
  const uint32_t result = control::DecodePicture(FUZZ_PICTURE_KIND, data, size, &image);
  if (result != 0) {
    if (image.pixels != nullptr || control::PictureMessageText(result) == nullptr) std::abort();
    return 0;
  }
  std::vector<uint8_t> rgba(static_cast<size_t>(image.width) * image.height * 4);
  for (uint32_t frame = 0; frame <= image.frameCount; ++frame) {
    if (!control::PictureToRgba(image, frame, rgba.data())) std::abort();
  }
  render::FreeDecodedImage(&image);
  return 0;
}
