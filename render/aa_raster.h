// Anti-aliased path rasterizer: turns a path of lines and quadratic curves (24.8 fixed point, see
// render/path.h) into coverage cells, one per pixel that an edge touches, sorts them and sweeps them
// into per-pixel coverage that weights an ARGB colour on a PixelSurface of 8, 16, 24 or 32 bits.
//
// The area/cover method: each piece of an edge inside one pixel stores its signed vertical extent
// (cover: positive going up the screen, negative going down) and the part of the pixel's strip that
// lies beside it (area, in 1/256 x 1/256 pixel, never negative: left of the edge for pieces going
// down, right of it for pieces going up). The sweep keeps a running cover along each row, so the
// interior spans are blended without per-pixel coverage work. Fill rule: non-zero winding, the
// magnitude capped at one full pixel. Only integer arithmetic; positions along an edge are worked out
// in 1/65,536 pixel with 64-bit products and truncating divisions.
//
// Cells: pieces of edges are appended in path order; a piece in the same pixel as the last cell with
// a cover of the same sign is added into that cell (the sweep sums them anyway).
//
// Curves: a quadratic curve whose end points lie more than two pixels apart (in x or y) is split at
// t = 1/2 with integer halving; a shorter one is drawn as its control polygon.
//
// Sweep: a path of glyph size is summed per pixel in a small grid on the stack (no sort); a larger one
// is sorted by row and column and swept cell by cell. Both give the same pixels. A path built for a
// glyph-sized target (CoverageRasterizer::ClipToGrid) is summed per pixel as its pieces come, with no
// cells at all. On 32-bit surfaces the grid's rows are swept four pixels at a time (SSE2), the
// table's products worked out in 16-bit lanes.
//
// Blending: coverage k (0..256) gives the weight F = M[(k * 255) >> 8][255 - TT] (M the multiply
// table of render/raster.h, TT the colour's transparency byte); per channel
// new = M[255 - F][old] + M[F][colour]; 8-bit pixels through the colour table and ColorToPaletteIndex,
// 16-bit pixels in 5-5-5.
//
// Clipping: with a window set on the buffer (CoverageRasterizer::ClipTo), only cells that can change
// a pixel inside it are made, with the same pixels as a path built without it; curves above or below
// it are skipped, and curves beside it are taken as their chords (the same cover in every row).
//
// Limits: cells grow in a CoverageCellBuffer from kCoverageCellsInitial up to kCoverageCellsMax; lines
// per path (curve pieces included) are capped at kMaxPathLines. A path that would exceed either keeps
// what it has and sets kPathCellsDropped in PathState::spare; CoverageRasterizer then draws nothing.
// Coordinates may span the whole 32-bit range (all intermediate sums are 64-bit).
//
// Memory and threads: a CoverageCellBuffer owns its cells (an OwnMemBlock). The process-wide buffer
// (CreateSharedCoverageCells at the engine's start, FreeSharedCoverageCells at its stop) serves the
// painting thread under the presentation lock: one path at a time. Buffers of one's own may be used on
// any thread.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "render/path.h"
#include "render/surface.h"

namespace render {

struct CoverageCell {
  int32_t x;      // column (pixel)
  int32_t y;      // row (pixel)
  int32_t area;   // 1/256 x 1/256 pixel, never negative
  int32_t cover;  // 1/256 pixel, positive going up the screen, negative going down
};
static_assert(sizeof(CoverageCell) == 16, "cells are 16 bytes");

// The cell block made first: 524,288 bytes.
inline constexpr uint32_t kCoverageCellsInitial = 32768;
// 4 MiB of cells, eight times the first block: more than any glyph or page outline needs (a
// page-sized outline touches a few thousand pixels) while bounding what a damaged path can take.
inline constexpr uint32_t kCoverageCellsMax = 1u << 18;
// Lines per path, curve pieces included: bounds the work of curves with far-apart coordinates.
inline constexpr uint32_t kMaxPathLines = 1u << 22;
// PathState::spare: bit 31 set when cells or lines were dropped; bits 0-30 count the lines added.
inline constexpr uint32_t kPathCellsDropped = 0x80000000u;
// Lines per path whose pieces are summed in a grid (ClipToGrid); the pieces of later lines are kept
// as cells. A line adds at most 2^17 to a pixel's sums, so they stay below 2^30 in magnitude.
inline constexpr uint32_t kGridMaxLines = 8191;
// Depth of curve splitting; coordinates of 32 bits need at most 25 levels to come within two pixels.
inline constexpr int32_t kMaxQuadDepth = 40;

class CoverageCellBuffer {
 public:
  CoverageCellBuffer() = default;
  ~CoverageCellBuffer();
  CoverageCellBuffer(const CoverageCellBuffer&) = delete;
  CoverageCellBuffer& operator=(const CoverageCellBuffer&) = delete;

  // Makes room for `count` cells (at most kCoverageCellsMax); false when refused or out of memory.
  bool Reserve(uint32_t count);
  CoverageCell* Cells() { return cells_; }
  const CoverageCell* Cells() const { return cells_; }
  uint32_t Capacity() const { return capacity_; }

  // The pixels that will be drawn (null: no window). Paths built while a window is set make only the
  // cells that can change a pixel inside it: rows above and below it are left out, and the pieces
  // left and right of it become one cell per row and side (columns window.x - 1 and window.x + width)
  // that carries their cover. The pixels inside come out exactly as without the window; fill only
  // inside it.
  // Setting a window (or none) ends summing in a grid.
  void SetWindow(const RasterRect* window);
  const RasterRect* Window() const { return hasWindow_ ? &window_ : nullptr; }

  // Summing in a grid (CoverageRasterizer::ClipToGrid): the window is set and, when it is of a glyph's
  // size (FillCoverageGrid's limits), the pieces of the paths built are summed per pixel of the window
  // as they come instead of kept as cells. False (a plain window) when it is larger or the grid's
  // memory is refused. The grid is emptied by ClearGrid (and by this call).
  bool SetGridWindow(const RasterRect& window);
  void ClearGrid();
  // The grid while summing in one (internal to the rasterizer), else null.
  struct Grid;
  Grid* SummingGrid() { return gridOn_ ? grid_ : nullptr; }
  const Grid* SummingGrid() const { return gridOn_ ? grid_ : nullptr; }

 private:
  CoverageCell* cells_ = nullptr;
  uint32_t capacity_ = 0;
  bool hasWindow_ = false;
  RasterRect window_{};
  Grid* grid_ = nullptr;
  bool gridOn_ = false;
};

// The process-wide buffer: 0 or kErrorOutOfMemory; SharedCoverageCells is null outside the pair.
base::StatusCode CreateSharedCoverageCells();
void FreeSharedCoverageCells();
CoverageCellBuffer* SharedCoverageCells();

// --- Path building (a zeroed PathState starts a path; contours are closed by the caller) ---
void PathMoveTo(CoverageCellBuffer* cells, int32_t x, int32_t y, PathState* state);
void PathLineTo(CoverageCellBuffer* cells, int32_t x, int32_t y, PathState* state);
void PathQuadTo(CoverageCellBuffer* cells, int32_t endX, int32_t endY, int32_t controlX, int32_t controlY,
                PathState* state);
// The steps below the path calls, for tests. Points are {x, y} in 1/256 pixel.
void SubdivideQuad(CoverageCellBuffer* cells, PathState* state, const int32_t start[2], const int32_t control[2],
                   const int32_t end[2]);
void AddEdgeRows(CoverageCellBuffer* cells, PathState* state, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
// One piece inside pixel row `row`; `height` is y0 - y1 (negative going down the screen).
void AddRowCells(CoverageCellBuffer* cells, PathState* state, int32_t row, int32_t height, int32_t x0, int32_t y0,
                 int32_t x1, int32_t y1);
inline bool PathCellsDropped(const PathState* state) {
  return (static_cast<uint32_t>(state->spare) & kPathCellsDropped) != 0;
}

// --- Sweep ---
// Sorts by row, then column, ascending (cells of one pixel end up together, in any order): a count
// of the rows and a short sort per row, or std::sort when the rows are sparse.
void SortCoverageCells(CoverageCell* first, CoverageCell* end);
// Blends the colour by the coverage of sorted cells. The drawing rectangle is `bounds` (pixels; null:
// the surface) cut to the surface and to `clip` (null: no further cut). E_FAIL without a drawable
// surface or before CreateRasterTables; success without drawing for no cells or an empty rectangle.
base::StatusCode FillCoverageCells(const PixelSurface* surface, const CoverageCell* first, const CoverageCell* end,
                                   const RasterRect* bounds, const RasterRect* clip, uint32_t argb);

// The pixels of FillCoverageCells over the same cells sorted, from cells in any order, without a
// sort: for paths whose cells, over the drawing rectangle, fit a grid of a glyph's size (4,096 pixels,
// 256 rows of up to 64), each pixel's cells are summed in place and each row swept from its first to
// its last touched pixel. False (nothing drawn) when the cells do not fit; else true and `status` as
// FillCoverageCells gives it.
bool FillCoverageGrid(const PixelSurface* surface, const CoverageCell* first, const CoverageCell* end,
                      const RasterRect* bounds, const RasterRect* clip, uint32_t argb, base::StatusCode* status);

// A PathSink over a cell buffer: the producers' way in (glyph outlines, shapes). Reset starts a new
// path; Fill blends the cells (FillCoverageGrid, or when they do not fit its grid SortCoverageCells
// and FillCoverageCells; the cells are left in either order), or draws nothing (E_FAIL) when the path
// was cut short.
// ClipTo (before the path) sets the buffer's window to the surface cut to `clip`, so that paths far
// larger than the surface cost only what lies over it; Fill then draws only inside the window.
class CoverageRasterizer : public PathSink {
 public:
  explicit CoverageRasterizer(CoverageCellBuffer* cells) : cells_(cells) {
    if (cells_ != nullptr) cells_->SetWindow(nullptr);
  }
  void Reset() {
    state_ = PathState{};
    if (cells_ != nullptr) cells_->ClearGrid();
  }
  // False (and a window that takes nothing) when the surface and clip share no pixel.
  bool ClipTo(const PixelSurface* surface, const RasterRect* clip);
  // ClipTo, and when that window is of a glyph's size the pieces of the path are summed per pixel as
  // they come (CoverageCellBuffer::SetGridWindow): the way to fill a glyph-sized target. Fill gives
  // the same pixels as after ClipTo and uses the sums up (a second Fill draws nothing); Cells() and
  // CellCount() hold only the pieces that did not go into the grid (none for paths drawn whole inside
  // the window, unless more than kGridMaxLines lines came; the cap of kCoverageCellsMax counts only those),
  // and HasPieces() tells whether the path has any.
  bool ClipToGrid(const PixelSurface* surface, const RasterRect* clip);
  void MoveTo(int32_t x, int32_t y) override { PathMoveTo(cells_, x, y, &state_); }
  void LineTo(int32_t x, int32_t y) override { PathLineTo(cells_, x, y, &state_); }
  void QuadTo(int32_t endX, int32_t endY, int32_t controlX, int32_t controlY) override {
    PathQuadTo(cells_, endX, endY, controlX, controlY, &state_);
  }
  base::StatusCode Fill(const PixelSurface* surface, uint32_t argb, const RasterRect* bounds, const RasterRect* clip);
  const PathState& State() const { return state_; }
  int32_t CellCount() const { return state_.cellCount; }
  bool HasPieces() const;
  const CoverageCell* Cells() const { return cells_ != nullptr ? cells_->Cells() : nullptr; }

 private:
  CoverageCellBuffer* cells_;
  PathState state_{};
};

}  // namespace render
