// Scaled image blit: draws a source rectangle of a DecodedImage into a destination rectangle of a
// PixelSurface, by nearest-neighbour stepping or, when the picture asks for smoothing and the sizes
// differ, by bilinear interpolation of four neighbours. Every source format (1, 2, 4 and 8 bits with a
// colour table, 16-bit 5-5-5, 24 and 32 bits) goes to every surface depth (8, 16, 24, 32 bits), with
// optional blending by the source's per-pixel transparency or opacity.
//
// Geometry: 16.16 steps sx = (source width << 16) / destination width (truncated), likewise sy;
// destination pixel i takes source column x + floor(i * sx / 65536) on the nearest path, and samples at
// (x << 16) + i * sx on the smooth path. Rows are stored bottom-up unless kBlitTopDown is passed.
// Bilinear weights are 8-bit ((position >> 8) & 0xFF) and combine through the multiply table of the
// raster primitives: top = M[255 - fx][p00] + M[fx][p01], likewise bottom, result = M[255 - fy][top] +
// M[fy][bottom]; edges repeat (no wrap, no black border).
//
// Blending (kBlitBlend): 8-bit sources on the nearest path use the image's own colour table, whose top
// byte is a transparency; 16-bit sources are then an index into that table and an opacity byte; 32-bit
// sources carry an opacity in their fourth byte; other depths are not drawn. On the smooth path the
// interpolated alpha is an opacity (for 8-bit sources 255 - the table's transparency).
//
// Safety: the source rectangle is clamped to the picture and every source index is kept inside it;
// the destination is cut to the surface (the visible part is exactly what an uncut draw would show);
// an image whose stride is smaller than a row is refused. Colour tables must hold 256 entries (the
// decoders pad theirs); a missing table reads as black.
//
// Memory: nothing is allocated; the image and the surface belong to the caller. Uses the process-wide
// raster tables (CreateRasterTables), on the painting thread.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "render/decoded_image.h"
#include "render/surface.h"

namespace render {

// Flags of StretchImageSmooth and SampleImageBilinear.
inline constexpr uint32_t kBlitBlend = 1;    // blend by the source's transparency or opacity
inline constexpr uint32_t kBlitTopDown = 4;  // the image's first stored row is the top row

// 0 when drawn or when there is nothing to draw (no pixels, unsupported depths, an empty source);
// E_INVALIDARG for a missing rectangle, a destination width or height of 0 or less, or a stride that
// does not hold a row; E_FAIL for a smoothing mode other than 0 or 1 when the sizes differ. `source`
// is clamped in place. `colorTable` (256 entries) serves indexed sources on the nearest path.
base::StatusCode StretchImageSmooth(const RasterRect* dest, RasterRect* source, const PixelSurface* surface,
                                    const DecodedImage* image, uint32_t flags, const uint32_t* colorTable);

// One bilinear sample at (x, y) in 16.16 stored-image pixels written to `destPixel` in the surface
// format `destBits` (with kBlitBlend blended over what is there). Bytes written (1 to 4), 0 for an
// unsupported depth or an unusable image.
uint32_t SampleImageBilinear(const PixelSurface* surface, const DecodedImage* image, int32_t x, int32_t y,
                             uint8_t* destPixel, uint32_t sourceBits, uint32_t destBits, uint32_t flags);

}  // namespace render
