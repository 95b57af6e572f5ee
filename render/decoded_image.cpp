// Releasing a DecodedImage (see decoded_image.h).
#include "render/decoded_image.h"

#include <cstring>

#include "base/memblock.h"

namespace render {

void FreeDecodedImage(DecodedImage* image) {
  if (!image) return;
  const bool pixelsInHolder = (image->flags & kImageFlagPixelsInHolder) != 0;
  if (image->holder) base::OwnFreeMem(image->holder);
  if (image->kind != kImageKindBitmap) {
    if (image->pixels && !pixelsInHolder) {
      // A PNG pixel block begins one byte before the pixels (the filter byte of the first row).
      base::OwnFreeMem(image->kind == kImageKindPng ? static_cast<uint8_t*>(image->pixels) - 1 : image->pixels);
    }
    if (image->colorTable) base::OwnFreeMem(image->colorTable);
    for (uint32_t i = 0; image->frames && i < image->frameCount; ++i) {
      ImageFrame& frame = image->frames[i];
      if (frame.pixels) base::OwnFreeMem(frame.pixels);
      if (frame.colorTable && (frame.flags & kFrameFlagOwnsColorTable)) base::OwnFreeMem(frame.colorTable);
    }
    if (image->frames) base::OwnFreeMem(image->frames);
  }
  std::memset(image, 0, sizeof *image);
}

}  // namespace render
