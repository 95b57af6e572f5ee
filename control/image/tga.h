// TGA decoder: turns a Truevision TGA file held whole in memory into a DecodedImage of kind 4.
//
// Standard: Truevision TGA File Format Specification 2.0 (1991). Read: the 18-byte header, the image
// id (skipped), the colour map, and the pixels of image types 1 (colour-mapped), 2 (true colour) and 3
// (grey), raw, and 9, 10, 11, the same run-length encoded. The extension and developer areas are not
// read. Depths: colour-mapped and grey 8 bits; true colour 15 and 16 bits (read as 5-5-5, the top bit
// ignored), 24 and 32 bits; colour-map entries of 15, 16, 24 and 32 bits.
//
// Output: the pixels as the file stores them: bits per pixel 8, 16 (for 15 and 16), 24 or 32; stride =
// width x bytes per pixel (no padding); blue, green, red (and alpha: flag kImageFlagAlpha for 32 bits);
// flag kImageFlagRightToLeft for descriptor bit 4 and kImageFlagTopDown for bit 5; reserved word 1.
// Indexed pictures get a colour table of 256 entries 0x00RRGGBB: the colour map placed from its first
// index on (a 32-bit entry's alpha dropped), or a grey ramp.
//
// Hostile input: the header's types, depths and sizes are checked; the pixel data must hold every pixel
// (raw) or every packet (run-length; the last packet is cut at the picture's end), so a truncated file
// is refused (20213); the picture is capped by kPictureMaxPixels and allocated only when the data could
// fill it.
//
// Re-entrant: all working state belongs to one call. Memory: on success the pixel block and the colour
// table (OwnMemBlocks) pass to the record; on failure nothing is handed out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/decoded_image.h"

namespace control {

// Decodes `size` bytes at `data` into `image`: 0, kTgaMsgNoData (20212) or kTgaMsgLoad (20213).
uint32_t DecodeTga(const uint8_t* data, size_t size, render::DecodedImage* image);

}  // namespace control
