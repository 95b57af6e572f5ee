// Anti-aliased path rasterizer: cells from lines and curves, their sort and the coverage sweep.
#include "render/aa_raster.h"

#include <algorithm>
#include <cstdint>
#include <new>

#include "engine/memblock.h"
#include "render/raster.h"
#include "render/raster_pixels.h"

namespace {

CoverageCellBuffer* gSharedCells = nullptr;

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Back from 1/65,536 to 1/256 pixel, rounding to nearest.
int64_t RoundFix16(int64_t v) { return (v + 128) >> 8; }

// floor(mag * t / den) for t >= 0 (mag * t below 2^63, den > 0): a walk that asks for t, t + step,
// t + 2 step ... gets each quotient by adding, without a division per step; any other t divides.
class StepQuotient {
 public:
  StepQuotient(int64_t mag, int64_t den, int64_t step) : mag_(mag), den_(den), step_(step) {}
  int64_t At(int64_t t) {
    if (valid_ && t == t_ + step_) {
      if (!stepKnown_) {
        qStep_ = (mag_ * step_) / den_;
        rStep_ = (mag_ * step_) % den_;
        stepKnown_ = true;
      }
      q_ += qStep_;
      r_ += rStep_;
      if (r_ >= den_) {
        ++q_;
        r_ -= den_;
      }
    } else {
      const int64_t n = mag_ * t;
      q_ = n / den_;
      r_ = n % den_;
    }
    valid_ = true;
    t_ = t;
    return q_;
  }

 private:
  int64_t mag_, den_, step_;
  int64_t q_ = 0, r_ = 0, t_ = 0, qStep_ = 0, rStep_ = 0;
  bool valid_ = false, stepKnown_ = false;
};

// Bookkeeping of the lines of a path; false (and the dropped flag) once the path is over its cap.
bool CountLine(PathState* state) {
  uint32_t spare = static_cast<uint32_t>(state->spare);
  if ((spare & kPathCellsDropped) != 0) return false;
  if ((spare & ~kPathCellsDropped) >= kMaxPathLines) {
    state->spare = static_cast<int32_t>(spare | kPathCellsDropped);
    return false;
  }
  state->spare = static_cast<int32_t>(spare + 1);
  return true;
}

void MarkDropped(PathState* state) {
  state->spare = static_cast<int32_t>(static_cast<uint32_t>(state->spare) | kPathCellsDropped);
}

// Appends a cell, growing the buffer; false (and the dropped flag) when it cannot.
bool AppendCell(CoverageCellBuffer* cells, PathState* state, int64_t column, int32_t row, int64_t area,
                int64_t cover) {
  if (PathCellsDropped(state)) return false;
  const uint32_t index = static_cast<uint32_t>(state->cellCount);
  if (index > 0) {
    // A piece in the same pixel as the last cell, with a cover of the same sign: one cell holds both
    // (the sweep sums the areas and the covers of each sign of a pixel anyway).
    CoverageCell& last = cells->Cells()[index - 1];
    const bool sameSign = (last.cover <= 0 && cover <= 0) || (last.cover >= 0 && cover >= 0);
    if (last.x == column && last.y == row && sameSign && int64_t{last.area} + area < (int64_t{1} << 30) &&
        Abs64(int64_t{last.cover} + cover) < (int64_t{1} << 30)) {
      last.area += static_cast<int32_t>(area);
      last.cover += static_cast<int32_t>(cover);
      return true;
    }
  }
  if (index >= cells->Capacity()) {
    const uint32_t want = std::max<uint32_t>(kCoverageCellsInitial, cells->Capacity() * 2);
    if (index >= kCoverageCellsMax || !cells->Reserve(std::min(want, kCoverageCellsMax))) {
      MarkDropped(state);
      return false;
    }
  }
  // Columns and rows are coordinates >> 8, so they fit 24 bits; area <= 65,536, |cover| <= 256.
  cells->Cells()[index] = CoverageCell{static_cast<int32_t>(column), row, static_cast<int32_t>(area),
                                       static_cast<int32_t>(cover)};
  state->cellCount = static_cast<int32_t>(index + 1);
  return true;
}

// The window in 1/256 pixel: rows [top, bottom), columns from left (pieces left of it merge into
// column left - 1) up to right (pieces right of it are dropped).
struct FixWindow {
  bool on = false;
  int64_t left = 0, top = 0, right = 0, bottom = 0;
};

FixWindow WindowOf(const CoverageCellBuffer* cells) {
  FixWindow w;
  const RasterRect* r = cells->Window();
  if (r == nullptr) return w;
  w.on = true;
  w.left = int64_t{r->x} * 256;
  w.top = int64_t{r->y} * 256;
  w.right = (int64_t{r->x} + r->width) * 256;
  w.bottom = (int64_t{r->y} + r->height) * 256;
  return w;
}

void AddRowCellsIn(CoverageCellBuffer* cells, PathState* state, const FixWindow& w, int32_t row, int64_t height,
                   int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (x0 == x1) {
    if (w.on && x0 >= w.right) {
      AppendCell(cells, state, w.right >> 8, row, 0, height);
      return;
    }
    if (w.on && x0 < w.left) {
      AppendCell(cells, state, (w.left >> 8) - 1, row, 0, height);
      return;
    }
    const int64_t frac = x0 & 0xFF;
    const int64_t area = height < 0 ? frac * (y1 - y0) : (256 - frac) * (y0 - y1);
    AppendCell(cells, state, x0 >> 8, row, area, height);
    return;
  }
  // Walk the columns from the smaller x to the larger one.
  const bool forward = x0 < x1;
  const int64_t xs = forward ? x0 : x1;
  const int64_t ys = forward ? y0 : y1;
  const int64_t xe = forward ? x1 : x0;
  const int64_t ye = forward ? y1 : y0;
  const int64_t dx = xe - xs;
  const int64_t dy = ye - ys;
  // y at x in 1/256 pixel: ys + dy * 256 * (x - xs) / dx in 1/65,536 pixel, truncated toward zero
  // (|dy| <= 256, |x - xs| < 2^33), and rounded; the end exact.
  StepQuotient quotient(Abs64(dy) * 256, dx, 256);
  const int64_t ySign = dy < 0 ? -1 : 1;
  auto yAt = [&](int64_t x) { return x == xe ? ye : RoundFix16(ys * 256 + ySign * quotient.At(x - xs)); };
  int64_t xa = xs;
  int64_t ya = ys;
  int64_t xStop = xe;
  if (w.on) {
    xStop = std::min(xe, w.right);
    if (xs < w.left) {
      // Everything left of the window: one cell with the cover of that part.
      const int64_t xl = std::min(xe, w.left);
      const int64_t yl = yAt(xl);
      if (!AppendCell(cells, state, (w.left >> 8) - 1, row, 0, forward ? ys - yl : yl - ys)) return;
      xa = xl;
      ya = yl;
    }
  }
  while (xa < xStop) {
    const int64_t c = xa & ~int64_t{0xFF};
    const int64_t xb = std::min(xe, c + 256);
    const int64_t yb = yAt(xb);
    const int64_t cover = forward ? ya - yb : yb - ya;
    const int64_t h = Abs64(yb - ya);
    const int64_t area = height < 0 ? ((xa + xb - 2 * c) * h) >> 1 : ((2 * (c + 256) - xa - xb) * h) >> 1;
    if (!AppendCell(cells, state, c >> 8, row, area, cover)) return;
    xa = xb;
    ya = yb;
  }
  if (xa < xe) {
    // Everything right of the window: one cell that ends the row's last span at the window's edge.
    AppendCell(cells, state, w.right >> 8, row, 0, forward ? ya - ye : ye - ya);
  }
}

void AddRowCellsWide(CoverageCellBuffer* cells, PathState* state, int32_t row, int64_t height, int64_t x0, int64_t y0,
                     int64_t x1, int64_t y1) {
  AddRowCellsIn(cells, state, WindowOf(cells), row, height, x0, y0, x1, y1);
}

void AddEdgeRowsWide(CoverageCellBuffer* cells, PathState* state, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  if (!CountLine(state)) return;
  if (y0 == y1) return;
  const int64_t dx = x1 - x0;
  const int64_t dy = y1 - y0;
  // x at y in 1/65,536 pixel, from the start of the line (no drift, the end exact). Paths of sane
  // size multiply in 64 bits; a product that would not fit (coordinates near the 32-bit limits) is
  // formed in extended precision.
  const int64_t dx256 = Abs64(dx) * 256;
  const bool narrow = dx256 < (int64_t{1} << 31) && Abs64(dy) < (int64_t{1} << 31);  // products below 2^62
  // dx * 256 * t / dy truncated toward zero is sign(dx) * floor(|dx| * 256 * |t| / |dy|) (t and dy
  // share their sign).
  StepQuotient quotient(dx256, Abs64(dy), 256);
  const int64_t xSign = dx < 0 ? -1 : 1;
  auto xAt = [&](int64_t y) -> int64_t {
    if (y == y1) return x1 * 256;
    const int64_t t = y - y0;
    if (narrow) return x0 * 256 + xSign * quotient.At(Abs64(t));
    if (dx256 <= INT64_MAX / Abs64(t)) return x0 * 256 + (dx * 256 * t) / dy;
    const long double q = static_cast<long double>(dx) * 256.0L * static_cast<long double>(t) /
                          static_cast<long double>(dy);
    return x0 * 256 + static_cast<int64_t>(q);
  };
  // With a window, rows above and below it are left out (the x where the line enters is worked out
  // as the row walk would have it).
  const FixWindow w = WindowOf(cells);
  int64_t yFrom = y0;
  int64_t yTo = y1;
  if (w.on) {
    if (y0 < y1) {
      if (y1 <= w.top || y0 >= w.bottom) return;
      yFrom = std::max(y0, w.top);
      yTo = std::min(y1, w.bottom);
    } else {
      if (y0 <= w.top || y1 >= w.bottom) return;
      yFrom = std::min(y0, w.bottom);
      yTo = std::max(y1, w.top);
    }
  }
  int64_t yCur = yFrom;
  int64_t xCur = yFrom == y0 ? x0 * 256 : xAt(yFrom);
  if (y0 < y1) {
    int64_t b = yCur & ~int64_t{0xFF};
    while (yCur < yTo) {
      const int64_t e = std::min(yTo, b + 256);
      const int64_t xe = xAt(e);
      AddRowCellsIn(cells, state, w, static_cast<int32_t>(b >> 8), yCur - e, RoundFix16(xCur), yCur, RoundFix16(xe), e);
      if (PathCellsDropped(state)) return;
      yCur = e;
      xCur = xe;
      b += 256;
    }
  } else {
    int64_t b = (yCur & 0xFF) == 0 ? yCur - 256 : yCur & ~int64_t{0xFF};
    while (yCur > yTo) {
      const int64_t e = std::max(yTo, b);
      const int64_t xe = xAt(e);
      AddRowCellsIn(cells, state, w, static_cast<int32_t>(b >> 8), yCur - e, RoundFix16(xCur), yCur, RoundFix16(xe), e);
      if (PathCellsDropped(state)) return;
      yCur = e;
      xCur = xe;
      b -= 256;
    }
  }
}

void SubdivideQuadDepth(CoverageCellBuffer* cells, PathState* state, int64_t sx, int64_t sy, int64_t cx, int64_t cy,
                        int64_t ex, int64_t ey, int32_t depth) {
  if (PathCellsDropped(state)) return;
  if (sy == cy && cy == ey) return;  // flat: no cells, however long
  const FixWindow w = WindowOf(cells);
  if (w.on) {
    // The curve and all its pieces lie in the box of its three points (halving rounds down, never out).
    const int64_t minX = std::min({sx, cx, ex}), maxX = std::max({sx, cx, ex});
    const int64_t minY = std::min({sy, cy, ey}), maxY = std::max({sy, cy, ey});
    if (maxY <= w.top || minY >= w.bottom) return;
    if (maxX < w.left || minX >= w.right) {
      // Beside the window only the cover of each row counts, and it depends on the end points alone.
      AddEdgeRowsWide(cells, state, sx, sy, ex, ey);
      return;
    }
  }
  if ((Abs64(ex - sx) > 512 || Abs64(ey - sy) > 512) && depth < kMaxQuadDepth) {
    const int64_t m1x = (sx + cx) >> 1, m1y = (sy + cy) >> 1;
    const int64_t m2x = (cx + ex) >> 1, m2y = (cy + ey) >> 1;
    const int64_t mx = (m1x + m2x) >> 1, my = (m1y + m2y) >> 1;
    SubdivideQuadDepth(cells, state, sx, sy, m1x, m1y, mx, my, depth + 1);
    SubdivideQuadDepth(cells, state, mx, my, m2x, m2y, ex, ey, depth + 1);
    return;
  }
  AddEdgeRowsWide(cells, state, sx, sy, cx, cy);
  AddEdgeRowsWide(cells, state, cx, cy, ex, ey);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Cell buffer

CoverageCellBuffer::~CoverageCellBuffer() { OwnFreeMem(cells_); }

bool CoverageCellBuffer::Reserve(uint32_t count) {
  if (count <= capacity_) return true;
  if (count > kCoverageCellsMax) return false;
  const uint32_t bytes = count * static_cast<uint32_t>(sizeof(CoverageCell));
  void* block = cells_ == nullptr ? OwnAllocMem(bytes) : OwnReallocMem(cells_, bytes);
  if (block == nullptr) return false;
  cells_ = static_cast<CoverageCell*>(block);
  capacity_ = count;
  return true;
}

void CoverageCellBuffer::SetWindow(const RasterRect* window) {
  hasWindow_ = window != nullptr;
  window_ = window != nullptr ? *window : RasterRect{};
}

StatusCode CreateSharedCoverageCells() {
  if (gSharedCells != nullptr) return S_SUCCESS;
  auto* buffer = new (std::nothrow) CoverageCellBuffer;
  if (buffer == nullptr || !buffer->Reserve(kCoverageCellsInitial)) {
    delete buffer;
    return kErrorOutOfMemory;
  }
  gSharedCells = buffer;
  return S_SUCCESS;
}

void FreeSharedCoverageCells() {
  delete gSharedCells;
  gSharedCells = nullptr;
}

CoverageCellBuffer* SharedCoverageCells() { return gSharedCells; }

// ---------------------------------------------------------------------------------------------------
// Path building

void PathMoveTo(CoverageCellBuffer* /*cells*/, int32_t x, int32_t y, PathState* state) {
  if (state == nullptr) return;
  state->x = x;
  state->y = y;
}

void PathLineTo(CoverageCellBuffer* cells, int32_t x, int32_t y, PathState* state) {
  if (cells == nullptr || state == nullptr) return;
  AddEdgeRowsWide(cells, state, state->x, state->y, x, y);
  state->x = x;
  state->y = y;
}

void PathQuadTo(CoverageCellBuffer* cells, int32_t endX, int32_t endY, int32_t controlX, int32_t controlY,
                PathState* state) {
  if (cells == nullptr || state == nullptr) return;
  SubdivideQuadDepth(cells, state, state->x, state->y, controlX, controlY, endX, endY, 0);
  state->x = endX;
  state->y = endY;
}

void SubdivideQuad(CoverageCellBuffer* cells, PathState* state, const int32_t start[2], const int32_t control[2],
                   const int32_t end[2]) {
  if (cells == nullptr || state == nullptr) return;
  SubdivideQuadDepth(cells, state, start[0], start[1], control[0], control[1], end[0], end[1], 0);
}

void AddEdgeRows(CoverageCellBuffer* cells, PathState* state, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (cells == nullptr || state == nullptr) return;
  AddEdgeRowsWide(cells, state, x0, y0, x1, y1);
}

void AddRowCells(CoverageCellBuffer* cells, PathState* state, int32_t row, int32_t height, int32_t x0, int32_t y0,
                 int32_t x1, int32_t y1) {
  if (cells == nullptr || state == nullptr) return;
  AddRowCellsWide(cells, state, row, height, x0, y0, x1, y1);
}

// ---------------------------------------------------------------------------------------------------
// Sort and sweep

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
  const uint64_t bytes = static_cast<uint64_t>(n) * sizeof(CoverageCell) + static_cast<uint64_t>(rows + 1) * 4;
  void* scratch = bytes <= kMemBlockMaxSize ? OwnAllocMem(static_cast<uint32_t>(bytes)) : nullptr;
  if (scratch == nullptr) {
    KeySortCells(first, end);
    return;
  }
  auto* sorted = static_cast<CoverageCell*>(scratch);
  auto* start = reinterpret_cast<uint32_t*>(sorted + n);  // first index of each row, then the end
  std::fill(start, start + rows + 1, 0u);
  for (const CoverageCell* c = first; c < end; ++c) ++start[c->y - minY + 1];
  for (int64_t r = 0; r < rows; ++r) start[r + 1] += start[r];
  for (const CoverageCell* c = first; c < end; ++c) sorted[start[c->y - minY]++] = *c;
  std::copy(sorted, sorted + n, first);
  OwnFreeMem(scratch);
  // Each row: its cells by column.
  for (CoverageCell* row = first; row < end;) {
    CoverageCell* rowEnd = row + 1;
    while (rowEnd < end && rowEnd->y == row->y) ++rowEnd;
    KeySortCells(row, rowEnd);
    row = rowEnd;
  }
}

namespace {

using raster_detail::BlendPixel;
using raster_detail::MRow;

bool CutRect(const RasterRect& a, const RasterRect& b, RasterRect* out) {
  const int64_t x0 = std::max<int64_t>(a.x, b.x);
  const int64_t y0 = std::max<int64_t>(a.y, b.y);
  const int64_t x1 = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  const int64_t y1 = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  if (x0 >= x1 || y0 >= y1) return false;
  *out = RasterRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                    static_cast<int32_t>(y1 - y0)};
  return true;
}

template <int Bits>
class CoverageSweep {
 public:
  CoverageSweep(const PixelSurface* s, const RasterRect& draw, uint32_t argb)
      : s_(s),
        left_(draw.x),
        top_(draw.y),
        right_(int64_t{draw.x} + draw.width),
        bottom_(int64_t{draw.y} + draw.height),
        rgb_(argb & 0xFFFFFF),
        weightRow_(MRow(255 - (argb >> 24))) {
    if constexpr (Bits == 8) solidIndex_ = static_cast<uint8_t>(ColorToPaletteIndex(s, rgb_));
  }

  void Run(const CoverageCell* cells, const CoverageCell* end) {
    int64_t v = 0;
    for (const CoverageCell* c = cells; c < end;) {
      const int32_t row = c->y;
      const int32_t column = c->x;
      int64_t area = 0;
      int64_t positive = 0;
      for (; c < end && c->y == row && c->x == column; ++c) {
        area += c->area;
        if (c->cover < 0) {
          v += c->cover;
        } else {
          positive += c->cover;
        }
      }
      const bool rowInside = row >= top_ && row < bottom_;
      if (rowInside) {
        const int64_t k = (area + 256 * v) >> 8;
        Blend(row, column, int64_t{column} + 1, std::min<int64_t>(Abs64(k), 256));
      }
      v += positive;
      if (c < end && c->y == row) {
        if (v != 0 && rowInside) Blend(row, int64_t{column} + 1, c->x, std::min<int64_t>(Abs64(v), 256));
      } else {
        v = 0;  // the next cell starts another row
      }
    }
  }

 private:
  uint8_t* Address(int64_t x, int64_t y) const { return s_->bits + y * s_->pitch + x * (Bits / 8); }

  // Blends [x0, x1) of row y, cut to the drawing rectangle, with coverage k (0..256).
  void Blend(int64_t y, int64_t x0, int64_t x1, int64_t k) {
    x0 = std::max(x0, left_);
    x1 = std::min(x1, right_);
    if (x0 >= x1) return;
    const uint32_t f = weightRow_[(k * 255) >> 8];
    if (f == 0) return;  // M[255][old] is old: nothing changes
    uint8_t* p = Address(x0, y);
    const int64_t n = x1 - x0;
    if (f == 255) {
      for (int64_t i = 0; i < n; ++i, p += Bits / 8) Store(p);
      return;
    }
    const uint8_t* keep = MRow(255 - f);
    const uint8_t* take = MRow(f);
    for (int64_t i = 0; i < n; ++i, p += Bits / 8) BlendPixel<Bits>(s_, p, rgb_, keep, take);
  }

  // The full-weight blend: M[0][old] + M[255][c] is c.
  void Store(uint8_t* p) const {
    if constexpr (Bits == 8) *p = solidIndex_;
    if constexpr (Bits == 16) raster_detail::Write16(p, rgb_);
    if constexpr (Bits == 24 || Bits == 32) raster_detail::Write24(p, rgb_);
  }

  const PixelSurface* s_;
  int64_t left_, top_, right_, bottom_;
  uint32_t rgb_;
  const uint8_t* weightRow_;
  uint8_t solidIndex_ = 0;
};

}  // namespace

StatusCode FillCoverageCells(const PixelSurface* surface, const CoverageCell* first, const CoverageCell* end,
                             const RasterRect* bounds, const RasterRect* clip, uint32_t argb) {
  if (!SurfaceIsDrawable(surface) || RasterMultiplyTable() == nullptr) return kE_FAIL;
  if (first == nullptr || end == nullptr || end - first < 1) return S_SUCCESS;
  RasterRect draw{0, 0, surface->width, surface->height};
  if (bounds != nullptr && !CutRect(draw, *bounds, &draw)) return S_SUCCESS;
  if (clip != nullptr && !CutRect(draw, *clip, &draw)) return S_SUCCESS;
  raster_detail::DispatchDepth(surface->bitsPerPixel, [&]<int Bits>() {
    CoverageSweep<Bits>(surface, draw, argb).Run(first, end);
  });
  return S_SUCCESS;
}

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

StatusCode CoverageRasterizer::Fill(const PixelSurface* surface, uint32_t argb, const RasterRect* bounds,
                                    const RasterRect* clip) {
  if (cells_ == nullptr || PathCellsDropped(&state_)) return kE_FAIL;
  CoverageCell* first = cells_->Cells();
  if (first == nullptr || state_.cellCount <= 0) return SurfaceIsDrawable(surface) ? S_SUCCESS : kE_FAIL;
  CoverageCell* end = first + state_.cellCount;
  SortCoverageCells(first, end);
  const RasterRect* window = cells_->Window();
  if (window == nullptr) return FillCoverageCells(surface, first, end, bounds, clip, argb);
  // Only inside the window: cut the caller's clip to it.
  RasterRect inside = *window;
  if (clip != nullptr && !CutRect(inside, *clip, &inside)) return SurfaceIsDrawable(surface) ? S_SUCCESS : kE_FAIL;
  return FillCoverageCells(surface, first, end, bounds, &inside, argb);
}
