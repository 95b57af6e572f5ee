// TIFF decoder: turns the first image of a TIFF file held whole in memory into a DecodedImage of
// kind 5.
//
// Standard: TIFF 6.0 (Adobe, 1992), the baseline subset with LZW (section 13, including the "early
// change" of the code width) and PackBits (section 9). Read from the first image file directory only:
// strips of RGB (8 bits, 3 samples; 4 samples as RGBA), CMYK (photometric 5, 4 samples of 8 bits,
// turned into RGB), grey (photometric 0 or 1, 1, 4 or 8 bits) and palette pictures (photometric 3, 1, 4
// or 8 bits), uncompressed, LZW or PackBits, with or without the horizontal predictor (8-bit samples).
// Refused with 20216: CCITT, JPEG, Deflate and other compressions, planar configuration 2, fill order
// 2, extra samples, 16-bit samples, YCbCr, CIELab and other colour models, predictors other than 1 and
// 2 (and 2 on 1- and 4-bit samples). Tiled pictures (tiles without strips) have no strip offsets and
// are refused with 20215.
//
// Output: top-down rows (flag kImageFlagTopDown, reserved word 1). 32 bits: blue, green, red, alpha
// (flag kImageFlagAlpha), stride width x 4; 24 bits: blue, green, red, stride width x 3 rounded up to 4
// bytes; CMYK: each of red, green, blue = 255 - min(255, ((c x (255 - k)) >> 8) + k); 8 bits: stride
// width rounded up to 4; 4 bits: ((width + 7) / 8) x 4; 1 bit: ((width + 31) / 32) x 4. Indexed pictures
// get a colour table of 256 entries 0x00RRGGBB: grey steps from black up (from white down for
// photometric 0), or the colour map's high bytes.
//
// Hostile input: every directory entry, array, strip offset and byte count is checked against the data
// in 64 bits; rows per strip are clamped to the height; the strips must hold every row of the picture
// (20215 otherwise, so a truncated file is refused); the strip buffer is sized from the input rows; the
// picture is capped by kPictureMaxPixels and allocated only when the strips could fill it.
//
// Re-entrant: all working state belongs to one call. Memory: on success the pixel block and the colour
// table (OwnMemBlocks) pass to the record; on failure nothing is handed out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/decoded_image.h"

namespace control {

// Decodes `size` bytes at `data` into `image`: 0, kTiffMsgNoData (20214), kTiffMsgUnknown (20215),
// kTiffMsgUnsupported (20216) or kTiffMsgGeneral (20217).
uint32_t DecodeTiff(const uint8_t* data, size_t size, render::DecodedImage* image);

// TIFF LZW: expands `size` bytes into at most `capacity` bytes at `out`; returns the bytes written. The
// end code, the end of the data, a full output or a code that is not yet defined ends it.
size_t DecodeTiffLzw(const uint8_t* data, size_t size, uint8_t* out, size_t capacity);

// PackBits: expands `size` bytes into at most `capacity` bytes at `out`; returns the bytes written.
size_t UnpackTiffBits(const uint8_t* data, size_t size, uint8_t* out, size_t capacity);

}  // namespace control
