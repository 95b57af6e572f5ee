// PNG decoder: turns a PNG file held whole in memory into a DecodedImage of kind 3.
//
// Standard: PNG (ISO/IEC 15948, W3C PNG 2nd edition); its image data through the inflater of
// control/image/inflate.h. Read: IHDR, PLTE, IDAT and IEND; the other chunks are skipped and CRCs are
// not checked. Supported: colour types 0 (grey: 1, 2, 4, 8 bits), 2 (RGB 8), 3 (palette: 1, 2, 4, 8),
// 4 (grey and alpha 8) and 6 (RGBA 8); both interlace methods (Adam7); all five filter types. Left out:
// 16-bit samples (20210), the transparency chunk (palette and grey pictures are opaque), gamma and
// colour-space chunks.
//
// Output: stride = the PNG row length including its filter byte (1 + ceil(width x bits / 8)); pixel row
// y begins at pixels + y x stride, top row first (flag kImageFlagTopDown); pixels = the block + 1, so the
// block begins one byte before them (FreeDecodedImage knows). 24-bit pixels are blue, green, red; 32-bit
// blue, green, red, alpha (flag kImageFlagAlpha); 16-bit pixels grey and alpha (also flag
// kImageFlagAlpha) with the grey ramp as colour table; 1- to 8-bit pixels index the palette or the grey
// ramp (entry i = i x (255 / (2^depth - 1)) per channel). Colour tables hold 256 entries 0x00RRGGBB, the
// entries past the palette black.
//
// Damaged and cut files: IHDR must come first, once and whole, with a valid size, depth and colour type,
// and some image data must follow (20211 otherwise). The chunks are walked to IEND or to the end of the
// data (IEND may be missing; an IDAT cut by the end of the file gives what it holds). The zlib header
// of the image data is not examined and its Adler-32 trailer not read; data that ends early or is
// damaged shows what it decoded to, and the rest of the picture is zero (defined, never left as
// allocated). The image buffer is sized from the header (the Adam7 total for interlaced pictures) in
// 64 bits, capped by kPictureMaxPixels, and allocated only when the compressed data could fill it; the
// inflater bounds its input and output.
//
// Re-entrant: all working state belongs to one call. Memory: on success the pixel block and the colour
// table (OwnMemBlocks) pass to the record; on failure nothing is handed out and the record is untouched.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/decoded_image.h"

namespace control {

// The PNG header fields the decoder works with, and what they imply.
struct PngHeader {
  uint32_t width;
  uint32_t height;
  uint32_t bitDepth;
  uint32_t colourType;
  uint32_t interlace;     // 0 none, 1 Adam7
  uint32_t bitsPerPixel;  // bit depth x samples per pixel
  uint64_t rowBytes;      // 1 + ceil(width x bitsPerPixel / 8): a full row with its filter byte
};

// Decodes `size` bytes at `data` into `image`: 0, kPngMsgUnsupported (20210) or kPngMsgLoad (20211).
uint32_t DecodePng(const uint8_t* data, size_t size, render::DecodedImage* image);

// The Paeth predictor of PNG's filter type 4 (c when |b - a| is the smallest, b before a on ties).
inline uint8_t PaethPredictor(uint8_t upperLeft, uint8_t above, uint8_t left) {
  const int a = upperLeft, b = above, c = left;
  const int d = b > a ? b - a : a - b;                              // |p - c| where p = b + c - a
  const int e = c > a ? c - a : a - c;                              // |p - b|
  const int f = b + c - 2 * a > 0 ? b + c - 2 * a : 2 * a - b - c;  // |p - a|
  if (d <= e && d <= f) return left;
  return e <= f ? above : upperLeft;
}

// Undoes the filters of `rows` rows of `rowBytes` bytes (each with its filter byte first) in place; the
// left neighbour is `bytesPerPixel` bytes back (at least 1), the row above the first is zero. A filter
// byte above 4 leaves its row as it is.
void UnfilterPngRows(uint8_t* buffer, uint64_t rows, uint64_t rowBytes, uint32_t bytesPerPixel);

// Bytes of the seven Adam7 reduced images of a header, each row with its filter byte (empty passes
// take nothing): the size of an interlaced picture's inflated data.
uint64_t AdamSevenSize(const PngHeader& header);

// Unfilters the seven reduced images in `passes` (AdamSevenSize bytes) and spreads their pixels over
// `image` (header.rowBytes x height bytes, rows with their filter byte place kept, zeroed by the caller).
void DeinterlacePng(const PngHeader& header, uint8_t* passes, uint8_t* image);

}  // namespace control
