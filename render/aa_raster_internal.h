// Internal parts of the anti-aliased path rasterizer (render/aa_raster.h) shared by its files: the cells
// of lines and curves (aa_cells.cpp), their sort and sweep (aa_sweep.cpp, the sweep itself in
// aa_sweep.h), the grids that sum cells per pixel and their sweep (aa_grid.cpp), and the cell buffer
// with the rasterizer's fill (aa_raster.cpp). Not for other callers.
#pragma once
#include <algorithm>
#include <cstdint>

#include "base/status.h"
#include "render/aa_raster.h"
#include "render/raster.h"
#include "render/surface.h"

namespace render {

namespace aa_detail {

inline int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// What the sweep takes from the cells of one pixel: their areas plus 256 x their negative covers (those
// count in the pixel itself; the `area` sums), and all their covers (the running cover of the pixels to
// its right; the `cover` sums). Kept in two arrays, so that the sweep loads four of each at once.

// Rows [top, top + rows) of the drawing rectangle; slot 1 of each row is column `left`, slot 0 gathers
// the cells left of the drawing rectangle, slot width - 1 those right of it. A slot's `touched` byte
// is 1 when it has cells. Both arrays are readable kGridPad entries past rows x width.
// Only rows [rowFirst, rowEnd) and slots [drawFirst, drawEnd) lie in the drawing rectangle (pieces
// of the other slots of those rows count by their cover alone).
struct CoverageGrid {
  int32_t left = 0, top = 0;
  int32_t width = 0, rows = 0;
  int32_t* area = nullptr;
  int32_t* cover = nullptr;
  uint8_t* touched = nullptr;
  int32_t rowFirst = 0, rowEnd = 0, drawFirst = 0, drawEnd = 0;
};

// Slots of a grid (on the stack, or a buffer's summing grid): a glyph of 64 x 64 pixels.
inline constexpr int64_t kGridSlots = 4096;
// Rows of the grid: 256 of up to 64 slots, or fewer longer ones (a row of up to 64 slots counts once).
inline constexpr int64_t kGridRowUnits = 256;
// Entries readable past the grid's last slot (a step of the sweeps reads 16 bytes at a time).
inline constexpr int64_t kGridPad = 16;
// The grid sums in 32 bits: the cells' areas plus 256 x their covers, in magnitude, stay below this
// (bounded by the count of cells times the largest of each field).
inline constexpr int64_t kGridMagnitude = int64_t{1} << 31;

// Sets the dropped flag of a path (PathCellsDropped).
inline void MarkDropped(PathState* state) {
  state->spare = static_cast<int32_t>(static_cast<uint32_t>(state->spare) | kPathCellsDropped);
}

// The common part of rectangles a and b; false when they share no pixel.
inline bool CutRect(const RasterRect& a, const RasterRect& b, RasterRect* out) {
  const int64_t x0 = std::max<int64_t>(a.x, b.x);
  const int64_t y0 = std::max<int64_t>(a.y, b.y);
  const int64_t x1 = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  const int64_t y1 = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  if (x0 >= x1 || y0 >= y1) return false;
  *out = RasterRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                    static_cast<int32_t>(y1 - y0)};
  return true;
}

// The drawing rectangle of a fill: kFail without a drawable surface or before the tables; kSuccess
// with `any` false when there is nothing to draw.
inline base::StatusCode DrawRectOf(const PixelSurface* surface, const RasterRect* bounds, const RasterRect* clip,
                                   RasterRect* draw, bool* any) {
  *any = false;
  if (!SurfaceIsDrawable(surface) || RasterMultiplyTable() == nullptr) return base::kFail;
  *draw = RasterRect{0, 0, surface->width, surface->height};
  if (bounds != nullptr && !CutRect(*draw, *bounds, draw)) return base::kSuccess;
  if (clip != nullptr && !CutRect(*draw, *clip, draw)) return base::kSuccess;
  *any = true;
  return base::kSuccess;
}

// The same for a fill of cells [first, end): nothing to draw without cells.
inline base::StatusCode DrawRectOf(const PixelSurface* surface, const CoverageCell* first, const CoverageCell* end,
                                   const RasterRect* bounds, const RasterRect* clip, RasterRect* draw, bool* any) {
  *any = false;
  if (!SurfaceIsDrawable(surface) || RasterMultiplyTable() == nullptr) return base::kFail;
  if (first == nullptr || end == nullptr || end - first < 1) return base::kSuccess;
  return DrawRectOf(surface, bounds, clip, draw, any);
}

// Blends the colour by the sums of a grid over `draw` (the drawing rectangle). True when the sums
// and touched bytes of the rows swept were zeroed on the way (`clear` asks for it; only some sweeps
// do it). In aa_grid.cpp.
bool SweepGrid(const PixelSurface* surface, const RasterRect& draw, const CoverageGrid& grid, uint32_t argb,
               bool clear);

}  // namespace aa_detail

// The grid of CoverageCellBuffer::SetGridWindow: slot 1 of row 0 is the pixel (left, top) of the
// window; slots 0 and width - 1 of a row gather the pieces left and right of the window. Readable
// kGridPad entries past rows x width (always zero there).
struct CoverageCellBuffer::Grid {
  int32_t area[aa_detail::kGridSlots + aa_detail::kGridPad];
  int32_t cover[aa_detail::kGridSlots + aa_detail::kGridPad];
  uint8_t touched[aa_detail::kGridSlots + aa_detail::kGridPad];
  int32_t left = 0, top = 0, width = 0, rows = 0;
  bool dirty = false;  // pieces summed since the grid was emptied
};

}  // namespace render
