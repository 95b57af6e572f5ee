// Anti-aliased path rasterizer (see aa_raster.h): the cell buffer and its summing grid, the
// process-wide buffer, and the rasterizer's clip and fill. The stages: aa_cells.cpp (cells of lines and
// curves), aa_sweep.cpp (sort and sweep of the cells), aa_grid.cpp (sums per pixel and their sweep).
#include "render/aa_raster.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "base/memblock.h"
#include "render/aa_raster_internal.h"

namespace render {

namespace {

using aa_detail::CoverageGrid;
using aa_detail::CutRect;
using aa_detail::DrawRectOf;
using aa_detail::kGridRowUnits;
using aa_detail::kGridSlots;
using aa_detail::MarkDropped;
using aa_detail::SweepGrid;

CoverageCellBuffer* g_sharedCells = nullptr;

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Cell buffer

CoverageCellBuffer::~CoverageCellBuffer() {
  base::OwnFreeMem(cells_);
  delete grid_;
}

bool CoverageCellBuffer::Reserve(uint32_t count) {
  if (count <= capacity_) return true;
  if (count > kCoverageCellsMax) return false;
  const uint32_t bytes = count * static_cast<uint32_t>(sizeof(CoverageCell));
  void* block = cells_ == nullptr ? base::OwnAllocMem(bytes) : base::OwnReallocMem(cells_, bytes);
  if (block == nullptr) return false;
  cells_ = static_cast<CoverageCell*>(block);
  capacity_ = count;
  return true;
}

void CoverageCellBuffer::SetWindow(const RasterRect* window) {
  ClearGrid();
  gridOn_ = false;
  hasWindow_ = window != nullptr;
  window_ = window != nullptr ? *window : RasterRect{};
}

bool CoverageCellBuffer::SetGridWindow(const RasterRect& window) {
  SetWindow(&window);
  // The window's columns and the two gathering ones, within FillCoverageGrid's limits.
  const int64_t width = int64_t{window.width} + 2;
  if (window.width < 0 || window.height <= 0 || width * window.height > kGridSlots ||
      window.height * ((width + 63) / 64) > kGridRowUnits) {
    return false;
  }
  if (grid_ == nullptr) grid_ = new (std::nothrow) Grid();
  if (grid_ == nullptr) return false;
  grid_->left = window.x;
  grid_->top = window.y;
  grid_->width = static_cast<int32_t>(width);
  grid_->rows = window.height;
  gridOn_ = true;
  return true;
}

void CoverageCellBuffer::ClearGrid() {
  if (grid_ == nullptr || !grid_->dirty) return;
  const int64_t slots = int64_t{grid_->width} * grid_->rows;
  std::fill(grid_->area, grid_->area + slots, 0);
  std::fill(grid_->cover, grid_->cover + slots, 0);
  std::fill(grid_->touched, grid_->touched + slots, uint8_t{0});
  grid_->dirty = false;
}

base::StatusCode CreateSharedCoverageCells() {
  if (g_sharedCells != nullptr) return base::kSuccess;
  auto* buffer = new (std::nothrow) CoverageCellBuffer;
  if (buffer == nullptr || !buffer->Reserve(kCoverageCellsInitial)) {
    delete buffer;
    return base::kErrorOutOfMemory;
  }
  g_sharedCells = buffer;
  return base::kSuccess;
}

void FreeSharedCoverageCells() {
  delete g_sharedCells;
  g_sharedCells = nullptr;
}

CoverageCellBuffer* SharedCoverageCells() { return g_sharedCells; }

// ---------------------------------------------------------------------------------------------------
// Fill

namespace {

// The fill of a path summed in the buffer's grid (no cells kept): as FillCoverageGrid over the cells
// the pieces would have made. The grid is emptied.
base::StatusCode FillSummingGrid(const PixelSurface* surface, CoverageCellBuffer* cells, const RasterRect* bounds,
                                 const RasterRect* clip, uint32_t argb) {
  CoverageCellBuffer::Grid& g = *cells->SummingGrid();
  RasterRect draw{};
  bool any = false;
  const base::StatusCode status = DrawRectOf(surface, bounds, clip, &draw, &any);
  if (!any) {
    cells->ClearGrid();
    return status;
  }
  // The drawing rectangle lies in the window (the caller's clip is cut to it), so in the grid.
  CoverageGrid grid{g.left,
                    g.top,
                    g.width,
                    g.rows,
                    g.area,
                    g.cover,
                    g.touched,
                    draw.y - g.top,
                    draw.y + draw.height - g.top,
                    draw.x - g.left + 1,
                    draw.x + draw.width - g.left + 1};
  grid.rowFirst = std::max(grid.rowFirst, 0);
  grid.rowEnd = std::min(grid.rowEnd, g.rows);
  grid.drawFirst = std::max(grid.drawFirst, 1);
  grid.drawEnd = std::min(grid.drawEnd, g.width - 1);
  if (grid.drawFirst >= grid.drawEnd) {
    cells->ClearGrid();
    return status;
  }
  // Swept over every row, the grid is left empty; else what is left is cleared.
  if (SweepGrid(surface, draw, grid, argb, true) && grid.rowFirst == 0 && grid.rowEnd == g.rows) {
    g.dirty = false;
  } else {
    cells->ClearGrid();
  }
  return status;
}

// Moves the sums of the grid into cells (one per touched slot that gives the sweep the same sums:
// area S - 256 x min(C, 0) and cover C for sums S and C) and empties it; false when the buffer
// cannot take them (the path is then marked dropped).
bool MoveGridToCells(CoverageCellBuffer* cells, PathState* state) {
  CoverageCellBuffer::Grid* g = cells->SummingGrid();
  if (g == nullptr || !g->dirty) return true;
  uint32_t index = static_cast<uint32_t>(state->cellCount);
  for (int32_t r = 0; r < g->rows; ++r) {
    for (int32_t slot = 0; slot < g->width; ++slot) {
      const int64_t at = int64_t{r} * g->width + slot;
      if (g->touched[at] == 0) continue;
      if (index >= cells->Capacity()) {
        const uint32_t want = std::max<uint32_t>(kCoverageCellsInitial, cells->Capacity() * 2);
        if (index >= kCoverageCellsMax || !cells->Reserve(std::min(want, kCoverageCellsMax))) {
          MarkDropped(state);
          return false;
        }
      }
      cells->Cells()[index++] =
          CoverageCell{g->left + slot - 1, g->top + r, g->area[at] - 256 * std::min(g->cover[at], 0), g->cover[at]};
    }
  }
  state->cellCount = static_cast<int32_t>(index);
  cells->ClearGrid();
  return true;
}

}  // namespace

bool CoverageRasterizer::ClipTo(const PixelSurface* surface, const RasterRect* clip) {
  if (cells_ == nullptr) return false;
  RasterRect window{0, 0, 0, 0};
  bool any = surface != nullptr && surface->width > 0 && surface->height > 0;
  if (any) {
    window = RasterRect{0, 0, surface->width, surface->height};
    if (clip != nullptr) any = CutRect(window, *clip, &window);
  }
  if (!any) window = RasterRect{0, 0, 0, 0};
  cells_->SetWindow(&window);
  return any;
}

bool CoverageRasterizer::ClipToGrid(const PixelSurface* surface, const RasterRect* clip) {
  if (!ClipTo(surface, clip)) return false;
  cells_->SetGridWindow(*cells_->Window());
  return true;
}

bool CoverageRasterizer::HasPieces() const {
  if (state_.cellCount > 0) return true;
  const CoverageCellBuffer::Grid* g = cells_ != nullptr ? cells_->SummingGrid() : nullptr;
  return g != nullptr && g->dirty;
}

base::StatusCode CoverageRasterizer::Fill(const PixelSurface* surface, uint32_t argb, const RasterRect* bounds,
                                          const RasterRect* clip) {
  if (cells_ == nullptr || PathCellsDropped(&state_)) return base::kFail;
  // A path summed in a grid whose pieces did not all fit it: the sums join the cells.
  CoverageCellBuffer::Grid* grid = cells_->SummingGrid();
  if (grid != nullptr && grid->dirty && state_.cellCount > 0 && !MoveGridToCells(cells_, &state_)) {
    return base::kFail;
  }
  const bool summed = grid != nullptr && grid->dirty;
  CoverageCell* first = cells_->Cells();
  if (!summed && (first == nullptr || state_.cellCount <= 0)) {
    return SurfaceIsDrawable(surface) ? base::kSuccess : base::kFail;
  }
  // Only inside the window (when there is one): the caller's clip cut to it.
  const RasterRect* window = cells_->Window();
  RasterRect inside{};
  if (window != nullptr) {
    inside = *window;
    if (clip != nullptr && !CutRect(inside, *clip, &inside))
      return SurfaceIsDrawable(surface) ? base::kSuccess : base::kFail;
    clip = &inside;
  }
  if (summed) return FillSummingGrid(surface, cells_, bounds, clip, argb);
  CoverageCell* end = first + state_.cellCount;
  // A path of glyph size is summed in a grid; a larger one sorted and swept.
  base::StatusCode status = base::kSuccess;
  if (FillCoverageGrid(surface, first, end, bounds, clip, argb, &status)) return status;
  SortCoverageCells(first, end);
  return FillCoverageCells(surface, first, end, bounds, clip, argb);
}

}  // namespace render
