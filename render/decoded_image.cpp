// Releasing a DecodedImage (see decoded_image.h).
#include "render/decoded_image.h"

#include <cstring>

#include "base/memblock.h"

void FreeDecodedImage(DecodedImage* image) {
  if (!image) return;
  const bool pixelsInHolder = (image->flags & kImageFlagPixelsInHolder) != 0;
  if (image->holder) OwnFreeMem(image->holder);
  if (image->kind != kImageKindBitmap) {
    if (image->pixels && !pixelsInHolder) {
      // A PNG pixel block begins one byte before the pixels (the filter byte of the first row).
      OwnFreeMem(image->kind == kImageKindPng ? static_cast<uint8_t*>(image->pixels) - 1 : image->pixels);
    }
    if (image->colorTable) OwnFreeMem(image->colorTable);
    for (uint32_t i = 0; image->frames && i < image->frameCount; ++i) {
      ImageFrame& frame = image->frames[i];
      if (frame.pixels) OwnFreeMem(frame.pixels);
      if (frame.colorTable && (frame.flags & kFrameFlagOwnsColorTable)) OwnFreeMem(frame.colorTable);
    }
    if (image->frames) OwnFreeMem(image->frames);
  }
  std::memset(image, 0, sizeof *image);
}
