// Anti-aliased path rasterizer (see aa_raster.h): the sort of the cells by row and column, and the
// fill that sweeps them in that order (the sweep itself: aa_sweep.h).
#include "render/aa_sweep.h"

#include <algorithm>
#include <cstdint>

#include "base/memblock.h"
#include "render/aa_raster.h"
#include "render/aa_raster_internal.h"
#include "render/raster_pixels.h"

namespace render {

namespace {

uint64_t CellKey(const CoverageCell& c) {
  // Row in the high half, column in the low half, both biased to unsigned.
  return (uint64_t{static_cast<uint32_t>(c.y) ^ 0x80000000u} << 32) | (static_cast<uint32_t>(c.x) ^ 0x80000000u);
}

void InsertionSortCells(CoverageCell* first, CoverageCell* end) {
  for (CoverageCell* i = first + 1; i < end; ++i) {
    const CoverageCell v = *i;
    const uint64_t k = CellKey(v);
    CoverageCell* j = i;
    for (; j > first && CellKey(j[-1]) > k; --j) *j = j[-1];
    *j = v;
  }
}

void KeySortCells(CoverageCell* first, CoverageCell* end) {
  if (end - first <= 16) {
    InsertionSortCells(first, end);
  } else {
    std::sort(first, end, [](const CoverageCell& a, const CoverageCell& b) { return CellKey(a) < CellKey(b); });
  }
}

// The cells of one row by column: as KeySortCells (the same moves: within a row the key orders by
// column alone).
void RowSortCells(CoverageCell* first, CoverageCell* end) {
  if (end - first <= 16) {
    for (CoverageCell* i = first + 1; i < end; ++i) {
      const CoverageCell v = *i;
      CoverageCell* j = i;
      for (; j > first && j[-1].x > v.x; --j) *j = j[-1];
      *j = v;
    }
  } else {
    std::sort(first, end, [](const CoverageCell& a, const CoverageCell& b) { return a.x < b.x; });
  }
}

// Scratch of the row count for paths of glyph size, on the stack (no allocation per fill).
constexpr int64_t kSortStackCells = 1024;
constexpr int64_t kSortStackRows = 2 * kSortStackCells + 256 + 1;

}  // namespace

// Cells come contour by contour, each in row order, so a count of the rows places them, and each row
// (a few cells) is then ordered by column. Sparse rows or a refused scratch block: a plain sort.
void SortCoverageCells(CoverageCell* first, CoverageCell* end) {
  if (first == nullptr || end == nullptr || end - first < 2) return;
  const int64_t n = end - first;
  int32_t minY = first->y, maxY = first->y;
  for (const CoverageCell* c = first; c < end; ++c) {
    minY = std::min(minY, c->y);
    maxY = std::max(maxY, c->y);
  }
  const int64_t rows = int64_t{maxY} - minY + 1;
  if (n <= 16 || rows > 2 * n + 256) {
    KeySortCells(first, end);
    return;
  }
  CoverageCell stackCells[kSortStackCells];
  uint32_t stackRows[kSortStackRows];
  void* scratch = nullptr;
  CoverageCell* sorted = stackCells;
  uint32_t* start = stackRows;  // first index of each row, then the end
  if (n > kSortStackCells) {
    const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(CoverageCell) + static_cast<uint64_t>(rows + 1) * 4;
    scratch = bytes <= base::kMemBlockMaxSize ? base::OwnAllocMem(static_cast<uint32_t>(bytes)) : nullptr;
    if (scratch == nullptr) {
      KeySortCells(first, end);
      return;
    }
    sorted = static_cast<CoverageCell*>(scratch);
    start = reinterpret_cast<uint32_t*>(sorted + n);
  }
  std::fill(start, start + rows + 1, 0u);
  for (const CoverageCell* c = first; c < end; ++c) ++start[c->y - minY + 1];
  for (int64_t r = 0; r < rows; ++r) start[r + 1] += start[r];
  for (const CoverageCell* c = first; c < end; ++c) sorted[start[c->y - minY]++] = *c;
  std::copy(sorted, sorted + n, first);
  // Each row: its cells by column (start[r] is now the end of row r).
  uint32_t rowStart = 0;
  for (int64_t r = 0; r < rows; ++r) {
    const uint32_t rowEnd = start[r];
    if (rowEnd - rowStart > 1) RowSortCells(first + rowStart, first + rowEnd);
    rowStart = rowEnd;
  }
  base::OwnFreeMem(scratch);
}

base::StatusCode FillCoverageCells(const PixelSurface* surface, const CoverageCell* first, const CoverageCell* end,
                                   const RasterRect* bounds, const RasterRect* clip, uint32_t argb) {
  RasterRect draw{};
  bool any = false;
  const base::StatusCode status = aa_detail::DrawRectOf(surface, first, end, bounds, clip, &draw, &any);
  if (!any) return status;
  raster_detail::DispatchDepth(
      surface->bitsPerPixel, [&]<int Bits>() { aa_detail::CoverageSweep<Bits>(surface, draw, argb).Run(first, end); });
  return base::kSuccess;
}

}  // namespace render
