// Raster primitives and colour mapping: the per-pixel work on a PixelSurface of 8, 16, 24 or 32 bits.
//
// What it does: the process-wide raster tables (the 256 x 256 multiply table M with
// M[a][b] = (a * b + 255) >> 8 that every blend uses, and the colour cache that maps a colour to the
// nearest entry of an 8-bit surface's colour table), solid and blended fills of rectangles, polygons
// (even-odd rule) and ellipses, inversion of the same shapes, a blended one-pixel line and its clipping,
// rectangle arithmetic, reading and converting single pixels, a bilinear sample of a horizontally
// wrapping picture, the rows of the cross-fade, rectangle copies and the editing host's dot grid.
//
// Colours are 0xTTRRGGBB: TT is a transparency (0 solid, any other value blends; the old pixel keeps
// the weight TT): per channel new = M[TT][old] + M[255 - TT][colour]. 8-bit pixels blend in RGB on
// their colour-table entry and map back through the colour cache; 16-bit pixels on channels widened
// by << 3 (5-5-5, no replication of the high bits). 32-bit solid fills store the whole colour word,
// blends change only the three colour bytes.
//
// Colour mapping: the nearest entry by plain squared RGB distance, measured at the centre of the
// colour's 5-6-5 cache cell; of equal distances the lowest index wins. The cache is keyed by the top
// 5 bits of red, 6 of green and 5 of blue and belongs to the colour table that was current when it
// was filled: whoever changes the current 8-bit colour table calls ClearColorCache.
//
// Safety: every routine checks its surface (SurfaceIsDrawable) and cuts what it draws to the surface;
// polygon point lists come from stored presentations and are read only within the bytes the caller
// says are there. Left out: the anti-aliased path rasteriser itself (the rectangle fill below computes
// the same coverage for its axis-aligned edges directly).
//
// Memory and threads: the raster tables are process-wide, made by CreateRasterTables at the engine's
// start and freed by FreeRasterTables at its stop (OwnMemBlocks); they are unguarded, drawing runs on
// the painting thread under the presentation lock. CopySurfaceRect hands out an OwnMemBlock that the
// caller frees.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "render/decoded_image.h"
#include "render/surface.h"

namespace render {

// Sizes of the process-wide tables.
inline constexpr uint32_t kMultiplyTableSize = 256 * 256;
inline constexpr uint32_t kColorCacheEntries = 65536;
// The cache block: 65,536 16-bit entries, then 256 32-bit scratch distances of FindNearestColor.
inline constexpr uint32_t kColorCacheBytes = kColorCacheEntries * 2 + 256 * 4;
// Crossings held per scanline by the span buffer of polygon fills (16 spans).
inline constexpr uint32_t kPolygonMaxCrossings = 32;
// Largest number of points read from one point list (a stored shape holds a few dozen).
inline constexpr uint32_t kPolygonMaxPoints = 1u << 20;

// Bits of an ARGB colour.
inline constexpr uint32_t ArgbTransparency(uint32_t argb) { return argb >> 24; }

// --- Tables ---
base::StatusCode CreateRasterTables();  // 0, or kErrorOutOfMemory (nothing is kept)
void FreeRasterTables();
// The multiply table M (row a at a * 256), or null before CreateRasterTables.
const uint8_t* RasterMultiplyTable();

// --- Colour mapping ---
// Index 0..255 of the surface's colour table nearest to the colour (0x00RRGGBB; the top byte is
// ignored). 0 without tables or colour table.
uint32_t ColorToPaletteIndex(const PixelSurface* surface, uint32_t color);
void ClearColorCache();
// Fills the 128 cache entries of the cell of `cacheKey`; `baseColor` is the centre of the cell's
// first sub-cell. Returns the number of candidate entries (0 when nothing was stored).
int32_t FindNearestColor(const PixelSurface* surface, uint32_t baseColor, uint32_t cacheKey);

// --- Fills ---
// The player's rectangle fill: {left, top, right, bottom} in 1/256 pixel, edges weighted by their
// area coverage exactly as the path rasteriser sweeps them. A null clip means the whole surface.
base::StatusCode FillRectArgb(const PixelSurface* surface, uint32_t argb, const RasterBox* rect,
                              const RasterRect* clip);
// The control build's rectangle fill: {x, y, width, height} in whole pixels, no coverage.
base::StatusCode FillRectArgbDirect(const PixelSurface* surface, uint32_t argb, const RasterRect* rect,
                                    const RasterRect* clip);
// `pointList` is the stored list: a 32-bit little-endian byte count, then points of two 32-bit 16.16
// fractions (x of the view width, y of the view height); `available` is the number of bytes really
// present at pointList (the count is cut to it). The last point joins the first.
base::StatusCode FillPolygonSpans(const PixelSurface* surface, uint32_t argb, const uint8_t* pointList,
                                  uint32_t available, const RasterRect* elementRect, const RasterRect* clip);
// Spans of scanline y: sorted x pairs in `crossings` (kPolygonMaxCrossings entries); returns the
// number of spans. Crossings beyond the buffer are dropped (and an odd last one with them).
int32_t ComputePolygonSpans(const uint8_t* pointList, uint32_t available, int32_t* crossings, int32_t y,
                            int32_t viewWidth, int32_t viewHeight, const RasterRect* elementRect);
base::StatusCode FillEllipse(const PixelSurface* surface, uint32_t argb, const RasterRect* bounds,
                             const RasterRect* clip);
// 1 and the span [startX, startX + count) of the ellipse on row y inside the clip, else 0.
int32_t EllipseSpan(int32_t y, const RasterRect* bounds, const RasterRect* clip, int32_t* startX, int32_t* count);

// --- Inversion (clip may be null) ---
base::StatusCode InvertRect(const PixelSurface* surface, const RasterRect* rect, const RasterRect* clip);
base::StatusCode InvertEllipse(const PixelSurface* surface, const RasterRect* bounds, const RasterRect* clip);
base::StatusCode InvertPolygon(const PixelSurface* surface, const uint8_t* pointList, uint32_t available,
                               const RasterRect* elementRect, const RasterRect* clip);

// --- Lines ---
struct RasterLine {
  int32_t x0, y0, x1, y1;
};
// Blends a one-pixel line of |major delta| + 1 pixels. Pixels outside the surface are skipped.
base::StatusCode DrawLineArgb(const PixelSurface* surface, uint32_t argb, int32_t x0, int32_t y0, int32_t x1,
                              int32_t y1);
// 1 and the clipped end points, 0 when the line misses the rectangle (right and bottom edges inside).
int32_t ClipLineToRect(RasterLine* out, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const RasterRect* rect);

// --- Rectangles ---
int32_t IntersectRects(RasterRect* out, const RasterRect* a, const RasterRect* b);
base::StatusCode UnionRects(RasterRect* out, const RasterRect* a, const RasterRect* b);

// --- Pixels ---
uint32_t ReadSurfacePixel(const PixelSurface* surface, int32_t x, int32_t y);  // 0x00RRGGBB, 0 outside
// One pixel from `sourceBits` to `destBits` (8, 16, 24, 32 each); 8-bit sources through `colorTable`
// (256 entries), 8-bit destinations through the surface's colour cache. Bytes written, 0 otherwise.
uint32_t ConvertPixelFormat(const PixelSurface* surface, const uint32_t* colorTable, const uint8_t* source,
                            uint8_t* dest, uint32_t sourceBits, uint32_t destBits);
// Bilinear sample of a picture stored bottom-up that wraps in both directions; x and y in 24.8 pixels
// from its centre. Bytes written (1 to 4), 0 for an unsupported depth or an unusable image.
uint32_t SampleBilinearWrapped(const PixelSurface* surface, const DecodedImage* image, int32_t x, int32_t y,
                               uint8_t* dest, uint32_t sourceBits, uint32_t destBits);

// --- Cross-fade and copies ---
// rowsA/rowsB hold rect.width pixels per row in the surface's format, row after row (as made by
// CopySurfaceRect). Writes M[w][a] + M[255 - w][b]; 8-bit surfaces are left alone.
base::StatusCode CrossFadeRows(const PixelSurface* surface, const uint8_t* rowsA, const uint8_t* rowsB,
                               const RasterRect* rect, uint32_t weight);
// A new OwnMemBlock with the rectangle's rows; E_FAIL (out null) when the rectangle does not lie inside
// the surface, E_INVALIDARG without a surface or out pointer.
base::StatusCode CopySurfaceRect(const PixelSurface* surface, const RasterRect* rect, void** out);

// The editing host's grid: steps and offsets as 16.16 fractions of the view width and height.
struct DotGrid {
  int32_t xStep;
  int32_t yStep;
  int32_t xOffset;
  int32_t yOffset;
  uint32_t color;  // ARGB
};
static_assert(sizeof(DotGrid) == 20, "the host's grid block is 20 bytes");
base::StatusCode DrawDotGrid(const PixelSurface* surface, const DotGrid* grid, const RasterRect* clip);

// The element rectangle less the width of its border (property 4, a 16.16 fraction of the view
// width) on all four sides; 1 when the result is not empty.
int32_t GetElementInnerRect(const PixelSurface* view, const void* elementChunk, const RasterRect* elementRect,
                            RasterBox* out);

}  // namespace render
