// Anti-aliased path rasterizer: cells from lines and curves, their sort and the coverage sweep.
#include "render/aa_raster.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>

#include "base/memblock.h"
#include "render/raster.h"
#include "render/raster_pixels.h"
#include "render/raster_sse2.h"

namespace render {

namespace {

CoverageCellBuffer* g_sharedCells = nullptr;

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
constexpr int64_t kGridSlots = 4096;
// Rows of the grid: 256 of up to 64 slots, or fewer longer ones (a row of up to 64 slots counts once).
constexpr int64_t kGridRowUnits = 256;
// Entries readable past the grid's last slot (a step of the sweeps reads 16 bytes at a time).
constexpr int64_t kGridPad = 16;
// The grid sums in 32 bits: the cells' areas plus 256 x their covers, in magnitude, stay below this
// (bounded by the count of cells times the largest of each field).
constexpr int64_t kGridMagnitude = int64_t{1} << 31;

}  // namespace

// The grid of CoverageCellBuffer::SetGridWindow: slot 1 of row 0 is the pixel (left, top) of the
// window; slots 0 and width - 1 of a row gather the pieces left and right of the window. Readable
// kGridPad entries past rows x width (always zero there).
struct CoverageCellBuffer::Grid {
  int32_t area[kGridSlots + kGridPad];
  int32_t cover[kGridSlots + kGridPad];
  uint8_t touched[kGridSlots + kGridPad];
  int32_t left = 0, top = 0, width = 0, rows = 0;
  bool dirty = false;  // pieces summed since the grid was emptied
};

namespace {

// The lines of a path counted so far (CountLine).
uint32_t LinesOf(const PathState* state) { return static_cast<uint32_t>(state->spare) & ~kPathCellsDropped; }

// Adds a piece to the grid (as GridOf adds a cell; the caller marks the grid dirty); false when it
// lies outside the grid (the caller keeps it as a cell then). The sums stay within 32 bits: a line
// puts at most one piece into a pixel, of at most 2^17 (area plus 256 x a negative cover) and a cover
// of at most 256 in a row, and only the first kGridMaxLines lines of a path are summed.
[[gnu::always_inline]] inline bool SumPiece(CoverageCellBuffer::Grid* g, int64_t column, int64_t row, int64_t area,
                                            int64_t cover) {
  const uint64_t r = static_cast<uint64_t>(row - g->top), c = static_cast<uint64_t>(column - g->left + 1);
  if (r >= static_cast<uint64_t>(g->rows) || c >= static_cast<uint64_t>(g->width)) return false;
  const int64_t slot = static_cast<int64_t>(r) * g->width + static_cast<int64_t>(c);
  g->area[slot] += static_cast<int32_t>(area + 256 * std::min<int64_t>(cover, 0));
  g->cover[slot] += static_cast<int32_t>(cover);
  g->touched[slot] = 1;
  return true;
}

int64_t Abs64(int64_t v) { return v < 0 ? -v : v; }

// Back from 1/65,536 to 1/256 pixel, rounding to nearest.
int64_t RoundFix16(int64_t v) { return (v + 128) >> 8; }

// Quotient and remainder of n >= 0 by den > 0; in 32 bits when both fit (the same result, a far
// cheaper division: glyph- and page-sized edges always fit).
inline void DivideNonNegative(int64_t n, int64_t den, int64_t* q, int64_t* r) {
  if (((static_cast<uint64_t>(n) | static_cast<uint64_t>(den)) >> 32) == 0) {
    const uint32_t n32 = static_cast<uint32_t>(n), d32 = static_cast<uint32_t>(den);
    *q = n32 / d32;
    *r = n32 % d32;
  } else {
    *q = n / den;
    *r = n % den;
  }
}

// floor(mag * t / den) for t >= 0 (mag * t below 2^63, den > 0): a walk that asks for t, t + step,
// t + 2 step ... gets each quotient by adding, without a division per step; any other t divides.
// First and Next are the walk without the test: First(t) divides, each Next() is the next step's.
class StepQuotient {
 public:
  StepQuotient(int64_t mag, int64_t den, int64_t step) : mag_(mag), den_(den), step_(step) {}
  int64_t At(int64_t t) {
    if (valid_ && t == t_ + step_) return Next();
    valid_ = true;
    return First(t);
  }
  int64_t First(int64_t t) {
    DivideNonNegative(mag_ * t, den_, &q_, &r_);
    t_ = t;
    return q_;
  }
  int64_t Next() {
    if (!stepKnown_) {
      DivideNonNegative(mag_ * step_, den_, &qStep_, &rStep_);
      stepKnown_ = true;
    }
    q_ += qStep_;
    r_ += rStep_;
    if (r_ >= den_) {
      ++q_;
      r_ -= den_;
    }
    t_ += step_;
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
[[gnu::always_inline]] inline bool AppendCell(CoverageCellBuffer* cells, PathState* state, int64_t column, int32_t row,
                                              int64_t area, int64_t cover) {
  if (PathCellsDropped(state)) return false;
  if (CoverageCellBuffer::Grid* g = cells->SummingGrid();
      g != nullptr && LinesOf(state) <= kGridMaxLines && SumPiece(g, column, row, area, cover)) {
    g->dirty = true;
    return true;
  }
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
  cells->Cells()[index] =
      CoverageCell{static_cast<int32_t>(column), row, static_cast<int32_t>(area), static_cast<int32_t>(cover)};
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
  if ((x0 >> 8) == (x1 >> 8) && (!w.on || (std::min(x0, x1) >= w.left && std::max(x0, x1) < w.right))) {
    // One column: the piece is the whole cell (the walk below would make the same one).
    const int64_t c = x0 & ~int64_t{0xFF};
    const int64_t h = Abs64(y1 - y0);
    const int64_t area = height < 0 ? ((x0 + x1 - 2 * c) * h) >> 1 : ((2 * (c + 256) - x0 - x1) * h) >> 1;
    AppendCell(cells, state, c >> 8, row, area, y0 - y1);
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

// --- The lines inside the window (or without one): the walks below, specialised ---
//
// The same cells, made the same way, for lines that no window cut touches and whose products stay
// below 2^62: the row walk and the column walk with their step quotients inline, and the cells
// written through a writer that keeps the buffer's end in registers. Glyphs and shapes on the page
// take only this road.

bool LineInside(const FixWindow& w, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  const int64_t dx256 = Abs64(x1 - x0) * 256;
  if (dx256 >= (int64_t{1} << 31) || Abs64(y1 - y0) >= (int64_t{1} << 31)) return false;
  if (!w.on) return true;
  return std::min(x0, x1) >= w.left && std::max(x0, x1) < w.right && std::min(y0, y1) >= w.top &&
         std::max(y0, y1) <= w.bottom;
}

class CellWriter {
 public:
  CellWriter(CoverageCellBuffer* cells, PathState* state)
      : cells_(cells),
        state_(state),
        grid_(cells->SummingGrid()),
        gridHeld_(grid_),
        buf_(cells->Cells()),
        index_(static_cast<uint32_t>(state->cellCount)),
        capacity_(cells->Capacity()) {
    if (index_ > 0) {
      lastX_ = buf_[index_ - 1].x;
      lastY_ = buf_[index_ - 1].y;
    }
  }
  ~CellWriter() {
    state_->cellCount = static_cast<int32_t>(index_);
    if (summed_) gridHeld_->dirty = true;
  }
  bool Dropped() const { return PathCellsDropped(state_); }
  // Before each line: past kGridMaxLines lines the pieces are kept as cells.
  void StartLine() {
    if (grid_ != nullptr && LinesOf(state_) > kGridMaxLines) grid_ = nullptr;
  }

  // AppendCell with the buffer's end held here.
  [[gnu::always_inline]] bool Add(int64_t column, int64_t row, int64_t area, int64_t cover) {
    if (grid_ != nullptr && SumPiece(grid_, column, row, area, cover)) {
      summed_ = true;
      return true;
    }
    if (column == lastX_ && row == lastY_) {  // the last cell's pixel (never when there is none)
      CoverageCell& last = buf_[index_ - 1];
      const bool sameSign = (last.cover <= 0 && cover <= 0) || (last.cover >= 0 && cover >= 0);
      if (sameSign && int64_t{last.area} + area < (int64_t{1} << 30) &&
          Abs64(int64_t{last.cover} + cover) < (int64_t{1} << 30)) {
        last.area += static_cast<int32_t>(area);
        last.cover += static_cast<int32_t>(cover);
        return true;
      }
    }
    if (index_ >= capacity_ && !Grow()) return false;
    buf_[index_++] = CoverageCell{static_cast<int32_t>(column), static_cast<int32_t>(row), static_cast<int32_t>(area),
                                  static_cast<int32_t>(cover)};
    lastX_ = column;
    lastY_ = row;
    return true;
  }

 private:
  bool Grow() {
    const uint32_t want = std::max<uint32_t>(kCoverageCellsInitial, capacity_ * 2);
    if (index_ >= kCoverageCellsMax || !cells_->Reserve(std::min(want, kCoverageCellsMax))) {
      MarkDropped(state_);
      return false;
    }
    buf_ = cells_->Cells();
    capacity_ = cells_->Capacity();
    return true;
  }

  CoverageCellBuffer* cells_;
  PathState* state_;
  CoverageCellBuffer::Grid* grid_;            // null once the pieces go to cells
  CoverageCellBuffer::Grid* const gridHeld_;  // the grid this writer may have summed into
  bool summed_ = false;
  CoverageCell* buf_;
  uint32_t index_;
  uint32_t capacity_;
  // The last cell's pixel; out of the 24-bit range of columns and rows while there is none.
  int64_t lastX_ = INT64_MIN;
  int64_t lastY_ = INT64_MIN;
};

bool RowPieceColumns(CellWriter& out, int64_t row, int64_t height, int64_t x0, int64_t y0, int64_t x1, int64_t y1);

// AddRowCellsIn without a window cut (`height` is y0 - y1, never 0; a vertical piece is a piece of one
// column, whose trapezoid is then a rectangle).
[[gnu::always_inline]] inline bool RowPieceInside(CellWriter& out, int64_t row, int64_t height, int64_t x0, int64_t y0,
                                                  int64_t x1, int64_t y1) {
  if ((x0 >> 8) == (x1 >> 8)) {
    const int64_t c = x0 & ~int64_t{0xFF};
    const int64_t h = Abs64(y1 - y0);
    const int64_t area = height < 0 ? ((x0 + x1 - 2 * c) * h) >> 1 : ((2 * (c + 256) - x0 - x1) * h) >> 1;
    return out.Add(c >> 8, row, area, y0 - y1);
  }
  return RowPieceColumns(out, row, height, x0, y0, x1, y1);
}

// The cell of the part [xa, xb] of a piece that lies in the column starting at c (walked from left to
// right; `forward` when the piece itself runs that way).
[[gnu::always_inline]] inline bool ColumnCell(CellWriter& out, int64_t row, int64_t height, bool forward, int64_t c,
                                              int64_t xa, int64_t ya, int64_t xb, int64_t yb) {
  const int64_t cover = forward ? ya - yb : yb - ya;
  const int64_t h = Abs64(yb - ya);
  const int64_t area = height < 0 ? ((xa + xb - 2 * c) * h) >> 1 : ((2 * (c + 256) - xa - xb) * h) >> 1;
  return out.Add(c >> 8, row, area, cover);
}

// RowPieceInside over more than one column.
[[gnu::noinline]] bool RowPieceColumns(CellWriter& out, int64_t row, int64_t height, int64_t x0, int64_t y0, int64_t x1,
                                       int64_t y1) {
  const bool forward = x0 < x1;
  const int64_t xs = forward ? x0 : x1;
  const int64_t ys = forward ? y0 : y1;
  const int64_t xe = forward ? x1 : x0;
  const int64_t ye = forward ? y1 : y0;
  const int64_t dy = ye - ys;
  const int64_t ySign = dy < 0 ? -1 : 1;
  const int64_t c0 = xs & ~int64_t{0xFF};
  if (xe > c0 + 256 && xe <= c0 + 512) {
    // Two columns: one boundary, one division (the walk below would make the same two cells).
    const int64_t xb = c0 + 256;
    int64_t q = 0, r = 0;
    DivideNonNegative(Abs64(dy) * 256 * (xb - xs), xe - xs, &q, &r);
    const int64_t yb = RoundFix16(ys * 256 + ySign * q);
    return ColumnCell(out, row, height, forward, c0, xs, ys, xb, yb) &&
           ColumnCell(out, row, height, forward, xb, xb, yb, xe, ye);
  }
  StepQuotient quotient(Abs64(dy) * 256, xe - xs, 256);
  int64_t xa = xs;
  int64_t ya = ys;
  bool first = true;
  while (xa < xe) {
    const int64_t c = xa & ~int64_t{0xFF};
    const int64_t xb = std::min(xe, c + 256);
    int64_t yb = ye;
    if (xb != xe) {
      yb = RoundFix16(ys * 256 + ySign * (first ? quotient.First(xb - xs) : quotient.Next()));
      first = false;
    }
    if (!ColumnCell(out, row, height, forward, c, xa, ya, xb, yb)) return false;
    xa = xb;
    ya = yb;
  }
  return true;
}

// AddEdgeRowsWide for a line that LineInside accepts (counted already, not flat), through a writer
// that the caller holds over all the lines of a curve.
void WalkRowsInside(CellWriter& out, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  out.StartLine();
  // Row by row, down or up the screen, from the row of the start (b its top); the last row ends
  // exactly at the end point.
  const bool down = y0 < y1;
  int64_t b = down || (y0 & 0xFF) != 0 ? y0 & ~int64_t{0xFF} : y0 - 256;
  // A line inside one row (most pieces of a glyph's curves) is that row's piece, without the walk.
  if (down ? y1 <= b + 256 : y1 >= b) {
    RowPieceInside(out, b >> 8, y0 - y1, x0, y0, x1, y1);
    return;
  }
  const int64_t dx = x1 - x0;
  const int64_t dy = y1 - y0;
  const int64_t xSign = dx < 0 ? -1 : 1;
  // A line over two rows: one boundary, one division (the walk below would make the same two pieces).
  const int64_t second = down ? b + 256 : b - 256;  // the top of the second row
  if (down ? y1 <= second + 256 : y1 >= second) {
    const int64_t e = down ? second : b;
    int64_t q = 0, r = 0;
    DivideNonNegative(Abs64(dx) * 256 * Abs64(e - y0), Abs64(dy), &q, &r);
    const int64_t xe = RoundFix16(x0 * 256 + xSign * q);
    if (RowPieceInside(out, b >> 8, y0 - e, x0, y0, xe, e)) RowPieceInside(out, second >> 8, e - y1, xe, e, x1, y1);
    return;
  }
  StepQuotient quotient(Abs64(dx) * 256, Abs64(dy), 256);
  int64_t yCur = y0;
  int64_t xCur = x0 * 256;
  bool first = true;
  while (down ? yCur < y1 : yCur > y1) {
    const int64_t e = down ? std::min(y1, b + 256) : std::max(y1, b);
    int64_t xe = x1 * 256;
    if (e != y1) {
      xe = x0 * 256 + xSign * (first ? quotient.First(Abs64(e - y0)) : quotient.Next());
      first = false;
    }
    if (!RowPieceInside(out, b >> 8, yCur - e, RoundFix16(xCur), yCur, RoundFix16(xe), e)) return;
    yCur = e;
    xCur = xe;
    b += down ? 256 : -256;
  }
}

void AddEdgeRowsInside(CoverageCellBuffer* cells, PathState* state, int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
  CellWriter out(cells, state);
  if (!out.Dropped()) WalkRowsInside(out, x0, y0, x1, y1);
}

void AddRowCellsWide(CoverageCellBuffer* cells, PathState* state, int32_t row, int64_t height, int64_t x0, int64_t y0,
                     int64_t x1, int64_t y1) {
  AddRowCellsIn(cells, state, WindowOf(cells), row, height, x0, y0, x1, y1);
}

// `w` is the buffer's window (WindowOf), worked out once by the caller.
void AddEdgeRowsWide(CoverageCellBuffer* cells, PathState* state, const FixWindow& w, int64_t x0, int64_t y0,
                     int64_t x1, int64_t y1) {
  if (!CountLine(state)) return;
  if (y0 == y1) return;
  if (LineInside(w, x0, y0, x1, y1)) {
    AddEdgeRowsInside(cells, state, x0, y0, x1, y1);
    return;
  }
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
    const long double q =
        static_cast<long double>(dx) * 256.0L * static_cast<long double>(t) / static_cast<long double>(dy);
    return x0 * 256 + static_cast<int64_t>(q);
  };
  // With a window, rows above and below it are left out (the x where the line enters is worked out
  // as the row walk would have it).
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

// SubdivideQuadDepth for a curve whose box lies inside the window (or without one) with products
// below 2^62: its pieces lie in that box too (halving rounds down, never out), so no window test
// can take effect and every piece's lines go the inside road.
void SubdivideQuadInside(CellWriter& out, PathState* state, int64_t sx, int64_t sy, int64_t cx, int64_t cy, int64_t ex,
                         int64_t ey, int32_t depth) {
  if (PathCellsDropped(state)) return;
  if (sy == cy && cy == ey) return;  // flat: no cells, however long
  if ((Abs64(ex - sx) > 512 || Abs64(ey - sy) > 512) && depth < kMaxQuadDepth) {
    const int64_t m1x = (sx + cx) >> 1, m1y = (sy + cy) >> 1;
    const int64_t m2x = (cx + ex) >> 1, m2y = (cy + ey) >> 1;
    const int64_t mx = (m1x + m2x) >> 1, my = (m1y + m2y) >> 1;
    SubdivideQuadInside(out, state, sx, sy, m1x, m1y, mx, my, depth + 1);
    SubdivideQuadInside(out, state, mx, my, m2x, m2y, ex, ey, depth + 1);
    return;
  }
  if (CountLine(state) && sy != cy) WalkRowsInside(out, sx, sy, cx, cy);
  if (CountLine(state) && cy != ey) WalkRowsInside(out, cx, cy, ex, ey);
}

void SubdivideQuadDepth(CoverageCellBuffer* cells, PathState* state, const FixWindow& w, int64_t sx, int64_t sy,
                        int64_t cx, int64_t cy, int64_t ex, int64_t ey, int32_t depth) {
  if (PathCellsDropped(state)) return;
  if (sy == cy && cy == ey) return;  // flat: no cells, however long
  if (depth == 0) {
    const int64_t minX = std::min(std::min(sx, cx), ex), maxX = std::max(std::max(sx, cx), ex);
    const int64_t minY = std::min(std::min(sy, cy), ey), maxY = std::max(std::max(sy, cy), ey);
    if ((maxX - minX) * 256 < (int64_t{1} << 31) && maxY - minY < (int64_t{1} << 31) &&
        (!w.on || (minX >= w.left && maxX < w.right && minY >= w.top && maxY <= w.bottom))) {
      CellWriter out(cells, state);
      SubdivideQuadInside(out, state, sx, sy, cx, cy, ex, ey, 0);
      return;
    }
  }
  if (w.on) {
    // The curve and all its pieces lie in the box of its three points (halving rounds down, never out).
    const int64_t minX = std::min(std::min(sx, cx), ex), maxX = std::max(std::max(sx, cx), ex);
    const int64_t minY = std::min(std::min(sy, cy), ey), maxY = std::max(std::max(sy, cy), ey);
    if (maxY <= w.top || minY >= w.bottom) return;
    if (maxX < w.left || minX >= w.right) {
      // Beside the window only the cover of each row counts, and it depends on the end points alone.
      AddEdgeRowsWide(cells, state, w, sx, sy, ex, ey);
      return;
    }
  }
  if ((Abs64(ex - sx) > 512 || Abs64(ey - sy) > 512) && depth < kMaxQuadDepth) {
    const int64_t m1x = (sx + cx) >> 1, m1y = (sy + cy) >> 1;
    const int64_t m2x = (cx + ex) >> 1, m2y = (cy + ey) >> 1;
    const int64_t mx = (m1x + m2x) >> 1, my = (m1y + m2y) >> 1;
    SubdivideQuadDepth(cells, state, w, sx, sy, m1x, m1y, mx, my, depth + 1);
    SubdivideQuadDepth(cells, state, w, mx, my, m2x, m2y, ex, ey, depth + 1);
    return;
  }
  AddEdgeRowsWide(cells, state, w, sx, sy, cx, cy);
  AddEdgeRowsWide(cells, state, w, cx, cy, ex, ey);
}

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
// Path building

void PathMoveTo(CoverageCellBuffer* /*cells*/, int32_t x, int32_t y, PathState* state) {
  if (state == nullptr) return;
  state->x = x;
  state->y = y;
}

void PathLineTo(CoverageCellBuffer* cells, int32_t x, int32_t y, PathState* state) {
  if (cells == nullptr || state == nullptr) return;
  AddEdgeRowsWide(cells, state, WindowOf(cells), state->x, state->y, x, y);
  state->x = x;
  state->y = y;
}

void PathQuadTo(CoverageCellBuffer* cells, int32_t endX, int32_t endY, int32_t controlX, int32_t controlY,
                PathState* state) {
  if (cells == nullptr || state == nullptr) return;
  SubdivideQuadDepth(cells, state, WindowOf(cells), state->x, state->y, controlX, controlY, endX, endY, 0);
  state->x = endX;
  state->y = endY;
}

void SubdivideQuad(CoverageCellBuffer* cells, PathState* state, const int32_t start[2], const int32_t control[2],
                   const int32_t end[2]) {
  if (cells == nullptr || state == nullptr) return;
  SubdivideQuadDepth(cells, state, WindowOf(cells), start[0], start[1], control[0], control[1], end[0], end[1], 0);
}

void AddEdgeRows(CoverageCellBuffer* cells, PathState* state, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
  if (cells == nullptr || state == nullptr) return;
  AddEdgeRowsWide(cells, state, WindowOf(cells), x0, y0, x1, y1);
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

// Column and row of a cell as one word (equal words: the same pixel).
inline uint64_t PixelKey(const CoverageCell& c) {
  return (uint64_t{static_cast<uint32_t>(c.y)} << 32) | static_cast<uint32_t>(c.x);
}

// --- The grid: the cells of a small path summed per pixel in place of a sort ---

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
    for (const CoverageCell* c = cells; c < end;) {
      // One row: its pixels' address once, the running cover from 0.
      const int32_t row = c->y;
      const bool rowInside = row >= top_ && row < bottom_;
      uint8_t* const line = rowInside ? s_->bits + int64_t{row} * s_->pitch : nullptr;
      int64_t v = 0;
      while (true) {
        const int32_t column = c->x;
        const uint64_t pixel = PixelKey(*c);
        int64_t area = 0;
        int64_t positive = 0;
        for (; c < end && PixelKey(*c) == pixel; ++c) {
          area += c->area;
          // Negative covers count in this pixel, positive ones from the next (without a branch: the
          // signs of one row's cells alternate unpredictably).
          const int64_t cover = c->cover;
          const int64_t negative = cover < 0 ? cover : 0;
          v += negative;
          positive += cover - negative;
        }
        if (rowInside) {
          const int64_t k = (area + 256 * v) >> 8;
          BlendPixelAt(line, column, std::min<int64_t>(Abs64(k), 256));
        }
        v += positive;
        if (c >= end || c->y != row) break;  // the next cell starts another row
        if (v != 0 && rowInside) Blend(line, int64_t{column} + 1, c->x, std::min<int64_t>(Abs64(v), 256));
      }
    }
  }

  // The same pixels from a CoverageGrid: each row's touched pixels in column order, each with its
  // sums, and the spans between them (as Run does with the cells of each pixel).
  void RunGrid(const CoverageGrid& g) {
    for (int32_t r = g.rowFirst; r < g.rowEnd; ++r) {
      uint8_t* const line = s_->bits + (int64_t{g.top} + r) * s_->pitch;
      const int32_t* area = g.area + int64_t{r} * g.width;
      const int32_t* cover = g.cover + int64_t{r} * g.width;
      const uint8_t* touched = g.touched + int64_t{r} * g.width;
      int32_t v = 0;     // the running cover (no span before the first touched pixel)
      int32_t last = 0;  // the slot of the last touched pixel
      for (int32_t slot = 0; slot < g.width; ++slot) {
        if (touched[slot] == 0) continue;
        const int32_t column = g.left + slot - 1;
        if (v != 0) Blend(line, int64_t{g.left} + last, column, std::min(std::abs(v), 256));
        // Slots outside the drawing rectangle (0 and width - 1 gather the cells left and right of it):
        // never drawn.
        if (slot >= g.drawFirst && slot < g.drawEnd) {
          const int32_t k = (area[slot] + 256 * v) >> 8;
          BlendInside(line + int64_t{column} * (Bits / 8), std::min(std::abs(k), 256));
        }
        v += cover[slot];
        last = slot;
      }
    }
  }

 private:
  // Blends the pixel of column x (cut to the drawing rectangle) with coverage k (0..256).
  void BlendPixelAt(uint8_t* line, int64_t x, int64_t k) {
    if (x < left_ || x >= right_) return;
    const uint32_t f = weightRow_[(k * 255) >> 8];
    if (f == 0) return;
    uint8_t* p = line + x * (Bits / 8);
    if (f == 255) {
      Store(p);
    } else {
      BlendPixel<Bits>(s_, p, rgb_, MRow(255 - f), MRow(f));
    }
  }

  // BlendPixelAt for a pixel known to lie inside the drawing rectangle. At 24 and 32 bits without a
  // branch on the weight: the table blend of weight 0 keeps the pixel (M[255][old] + M[0][c] = old) and
  // that of weight 255 stores the colour (M[0][old] + M[255][c] = c), as the branches would.
  void BlendInside(uint8_t* p, int32_t k) {
    const uint32_t f = weightRow_[(k * 255) >> 8];
    if constexpr (Bits == 24 || Bits == 32) {
      BlendPixel<Bits>(s_, p, rgb_, MRow(255 - f), MRow(f));
    } else if (f == 255) {
      Store(p);
    } else if (f != 0) {
      BlendPixel<Bits>(s_, p, rgb_, MRow(255 - f), MRow(f));
    }
  }

  // Blends [x0, x1) of the row at `line`, cut to the drawing rectangle, with coverage k (0..256).
  void Blend(uint8_t* line, int64_t x0, int64_t x1, int64_t k) {
    x0 = std::max(x0, left_);
    x1 = std::min(x1, right_);
    if (x0 >= x1) return;
    const uint32_t f = weightRow_[(k * 255) >> 8];
    if (f == 0) return;  // M[255][old] is old: nothing changes
    uint8_t* p = line + x0 * (Bits / 8);
    const int64_t n = x1 - x0;
    if (f == 255) {
      for (int64_t i = 0; i < n; ++i, p += Bits / 8) Store(p);
      return;
    }
    const uint8_t* keep = MRow(255 - f);
    const uint8_t* take = MRow(f);
    if constexpr (Bits == 24 || Bits == 32) {
      // BlendPixel with the colour's part looked up once.
      const uint8_t blue = take[rgb_ & 0xFF], green = take[(rgb_ >> 8) & 0xFF], red = take[(rgb_ >> 16) & 0xFF];
      for (int64_t i = 0; i < n; ++i, p += Bits / 8) {
        p[0] = static_cast<uint8_t>(keep[p[0]] + blue);
        p[1] = static_cast<uint8_t>(keep[p[1]] + green);
        p[2] = static_cast<uint8_t>(keep[p[2]] + red);
      }
    } else {
      for (int64_t i = 0; i < n; ++i, p += Bits / 8) BlendPixel<Bits>(s_, p, rgb_, keep, take);
    }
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

namespace {

#if defined(__SSE2__)
// The first n (1..3) 32-bit pixels at p, and their store; the bytes after them are not touched.
__m128i LoadPixels(const uint8_t* p, int32_t n) {
  uint32_t last = 0;
  std::memcpy(&last, p + (n - 1) * 4, 4);
  if (n == 1) return _mm_cvtsi32_si128(static_cast<int>(last));
  const __m128i two = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return n == 2 ? two : _mm_unpacklo_epi64(two, _mm_cvtsi32_si128(static_cast<int>(last)));
}
void StorePixels(uint8_t* p, int32_t n, __m128i pixels) {
  if (n >= 2) _mm_storel_epi64(reinterpret_cast<__m128i*>(p), pixels);
  if (n != 2) {
    const uint32_t last = static_cast<uint32_t>(_mm_cvtsi128_si32(n == 1 ? pixels : _mm_srli_si128(pixels, 8)));
    std::memcpy(p + (n - 1) * 4, &last, 4);
  }
}

// CoverageSweep<32>::RunGrid with SSE2, for the rounded-product multiply table: each row swept
// densely from its first to its last touched slot, four pixels per step. A pixel between touched
// ones has no sums, so its coverage (0 + 256 v) >> 8 is the running cover that the span blend takes;
// one of weight 0 is stored back unchanged (M[255][old] is old) and one of weight 255 takes the
// colour (M[0][old] + M[255][c] is c), as the branches of the sweep have it. The weight
// M[(k * 255) >> 8][255 - TT] and the blend are worked out in 16-bit lanes; the last step of a row
// loads and stores only the pixels up to its end.
// kOpaque: a colour without transparency (weight M[level][255] = level). kClear: the sums and touched
// bytes of the rows swept are zeroed behind the sweep; the rows go from the bottom up, so that the
// 16-byte stores that run past a row's end only zero what the sweep is done with.
template <bool kOpaque, bool kClear>
void RunGrid32Sse2(const PixelSurface* s, const CoverageGrid& g, uint32_t argb) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k255 = _mm_set1_epi16(255);
  const __m128i k256 = _mm_set1_epi16(256);
  const __m128i opacity = _mm_set1_epi16(static_cast<int16_t>(255 - (argb >> 24)));
  const __m128i colour = raster_detail::ColourLanes(argb);
  const __m128i rgbLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  for (int32_t r = g.rowEnd - 1; r >= g.rowFirst; --r) {
    // The first and last touched slots, 16 at a time (the grid is readable past its end).
    uint8_t* touched = g.touched + int64_t{r} * g.width;
    int32_t first = -1, last = -1;
    for (int32_t at = 0; at < g.width; at += 16) {
      uint32_t bits = static_cast<uint32_t>(
          _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(touched + at)), zero)));
      if constexpr (kClear) _mm_storeu_si128(reinterpret_cast<__m128i*>(touched + at), zero);
      if (g.width - at < 16) bits &= (1u << (g.width - at)) - 1;
      if (bits == 0) continue;
      if (first < 0) first = at + std::countr_zero(bits);
      last = at + 31 - std::countl_zero(bits);
    }
    if (first < 0) continue;
    int32_t* areas = g.area + int64_t{r} * g.width;
    int32_t* covers = g.cover + int64_t{r} * g.width;
    int32_t slot = first;
    int32_t v = 0;
    for (; slot < g.drawFirst && slot <= last; ++slot) {  // left of the drawing rectangle: the cover only
      v += covers[slot];
      if constexpr (kClear) areas[slot] = covers[slot] = 0;
    }
    // Slots from drawEnd on lie right of the drawing rectangle: never drawn.
    const int32_t end = std::min(last + 1, g.drawEnd);
    uint8_t* p = s->bits + (int64_t{g.top} + r) * s->pitch + (int64_t{g.left} + slot - 1) * 4;
    {
      __m128i running = _mm_set1_epi32(v);
      // Four slots a step; the last step may take fewer pixels (its other lanes read sums past them,
      // which the lanes before do not depend on, and touch no pixel).
      for (; slot < end; slot += 4, p += 16) {
        const __m128i area = _mm_loadu_si128(reinterpret_cast<const __m128i*>(areas + slot));
        const __m128i cover = _mm_loadu_si128(reinterpret_cast<const __m128i*>(covers + slot));
        if constexpr (kClear) {
          // Slots past `end` are cleared as well: this row's are not read again, the next row's are done.
          _mm_storeu_si128(reinterpret_cast<__m128i*>(areas + slot), zero);
          _mm_storeu_si128(reinterpret_cast<__m128i*>(covers + slot), zero);
        }
        // The running cover before each of the four: v plus the covers of the slots before it.
        __m128i sum = _mm_add_epi32(cover, _mm_slli_si128(cover, 4));
        sum = _mm_add_epi32(sum, _mm_slli_si128(sum, 8));
        const __m128i before = _mm_add_epi32(running, _mm_sub_epi32(sum, cover));
        running = _mm_add_epi32(running, _mm_shuffle_epi32(sum, _MM_SHUFFLE(3, 3, 3, 3)));
        // k = |(area + 256 v) >> 8| capped at 256 (in 16 bits, saturated on the way); the weight
        // M[(k * 255) >> 8][255 - TT], where (k * 255) >> 8 is k - 1 for k from 1 to 256.
        const __m128i k32 = _mm_srai_epi32(_mm_add_epi32(area, _mm_slli_epi32(before, 8)), 8);
        const __m128i k16 = _mm_packs_epi32(k32, k32);
        const __m128i k = _mm_min_epi16(_mm_max_epi16(k16, _mm_subs_epi16(zero, k16)), k256);
        const __m128i level = _mm_subs_epu16(k, _mm_set1_epi16(1));
        __m128i f = level;
        if constexpr (!kOpaque) f = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(level, opacity), k255), 8);
        const __m128i pairs = _mm_unpacklo_epi16(f, f);
        const __m128i f01 = _mm_and_si128(_mm_unpacklo_epi32(pairs, pairs), rgbLanes);
        const __m128i f23 = _mm_and_si128(_mm_unpackhi_epi32(pairs, pairs), rgbLanes);
        const int32_t n = std::min(end - slot, 4);
        const __m128i old = n == 4 ? _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)) : LoadPixels(p, n);
        const __m128i lo = raster_detail::BlendLanes(_mm_unpacklo_epi8(old, zero), f01, colour);
        const __m128i hi = raster_detail::BlendLanes(_mm_unpackhi_epi8(old, zero), f23, colour);
        const __m128i out = _mm_packus_epi16(lo, hi);
        if (n == 4) {
          _mm_storeu_si128(reinterpret_cast<__m128i*>(p), out);
        } else {
          StorePixels(p, n, out);
        }
      }
    }
    if constexpr (kClear) {  // right of the drawing rectangle
      std::fill(areas + end, areas + last + 1, 0);
      std::fill(covers + end, covers + last + 1, 0);
    }
  }
}
#endif

// The drawing rectangle of a fill: kFail without a drawable surface or before the tables; kSuccess
// with `any` false when there is nothing to draw.
base::StatusCode DrawRectOf(const PixelSurface* surface, const RasterRect* bounds, const RasterRect* clip,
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
base::StatusCode DrawRectOf(const PixelSurface* surface, const CoverageCell* first, const CoverageCell* end,
                            const RasterRect* bounds, const RasterRect* clip, RasterRect* draw, bool* any) {
  *any = false;
  if (!SurfaceIsDrawable(surface) || RasterMultiplyTable() == nullptr) return base::kFail;
  if (first == nullptr || end == nullptr || end - first < 1) return base::kSuccess;
  return DrawRectOf(surface, bounds, clip, draw, any);
}

// The grid of the cells over `draw`, its memory at `areas`, `covers` and `touched` (kGridSlots +
// kGridPad each):
// false when the cells need more or their sums could leave 32 bits. An empty grid (rows 0) when no
// pixel of the drawing rectangle can change.
bool GridOf(const CoverageCell* first, const CoverageCell* end, const RasterRect& draw, int32_t* areas, int32_t* covers,
            uint8_t* touched, CoverageGrid* g) {
  if (end - first > kCoverageCellsMax) return false;
  // The least and greatest of each of the four fields (one vector of four lanes per cell when the
  // compiler vectorises it); the sums stay in 32 bits when the count times the largest magnitude of
  // area plus 256 x cover does.
  int32_t lo[4] = {first->x, first->y, first->area, first->cover};
  int32_t hi[4] = {first->x, first->y, first->area, first->cover};
  for (const CoverageCell* c = first; c < end; ++c) {
    const int32_t f[4] = {c->x, c->y, c->area, c->cover};
    for (int i = 0; i < 4; ++i) {
      lo[i] = std::min(lo[i], f[i]);
      hi[i] = std::max(hi[i], f[i]);
    }
  }
  const int64_t area = std::max(Abs64(lo[2]), Abs64(hi[2])), cover = std::max(Abs64(lo[3]), Abs64(hi[3]));
  if ((area + 256 * cover) * (end - first) >= kGridMagnitude) return false;
  // Rows and columns of the drawing rectangle that the cells reach (pixels right of a row's last cell
  // keep their colour, so columns past the last cell of all are left out).
  const int64_t top = std::max<int64_t>(lo[1], draw.y),
                bottom = std::min<int64_t>(int64_t{hi[1]} + 1, int64_t{draw.y} + draw.height);
  const int64_t left = std::max<int64_t>(lo[0], draw.x),
                right = std::min<int64_t>(int64_t{hi[0]} + 1, int64_t{draw.x} + draw.width);
  *g = CoverageGrid{};
  if (top >= bottom || left >= right) return true;
  const int32_t rows = static_cast<int32_t>(bottom - top);
  const int32_t width = static_cast<int32_t>(right - left + 2);
  if (int64_t{rows} * width > kGridSlots || int64_t{rows} * ((width + 63) / 64) > kGridRowUnits) return false;
  *g = CoverageGrid{static_cast<int32_t>(left),
                    static_cast<int32_t>(top),
                    width,
                    rows,
                    areas,
                    covers,
                    touched,
                    0,
                    rows,
                    1,
                    width - 1};
  std::fill(areas, areas + rows * width + kGridPad, 0);
  std::fill(covers, covers + rows * width + kGridPad, 0);
  std::fill(touched, touched + rows * width + kGridPad, uint8_t{0});
  // A row above the grid wraps round to a large unsigned number.
  const uint32_t top32 = static_cast<uint32_t>(top);
  for (const CoverageCell* c = first; c < end; ++c) {
    const uint32_t row = static_cast<uint32_t>(c->y) - top32;
    if (row >= static_cast<uint32_t>(rows)) continue;
    const int32_t slot = static_cast<int32_t>(std::clamp<int64_t>(int64_t{c->x} - left + 1, 0, width - 1));
    areas[row * width + slot] += c->area + 256 * std::min(c->cover, 0);
    covers[row * width + slot] += c->cover;
    touched[row * width + slot] = 1;
  }
  return true;
}

}  // namespace

namespace {

// Blends the colour by the sums of a grid over `draw` (the drawing rectangle). True when the sums
// and touched bytes of the rows swept were zeroed on the way (`clear` asks for it; only some sweeps
// do it).
bool SweepGrid(const PixelSurface* surface, const RasterRect& draw, const CoverageGrid& grid, uint32_t argb,
               bool clear) {
  if (grid.rowFirst >= grid.rowEnd) return true;
#if defined(__SSE2__)
  if (surface->bitsPerPixel == 32 && raster_detail::MultiplyTableIsRoundedProduct(RasterMultiplyTable())) {
    const bool opaque = (argb >> 24) == 0;
    if (clear) {
      opaque ? RunGrid32Sse2<true, true>(surface, grid, argb) : RunGrid32Sse2<false, true>(surface, grid, argb);
    } else {
      opaque ? RunGrid32Sse2<true, false>(surface, grid, argb) : RunGrid32Sse2<false, false>(surface, grid, argb);
    }
    return clear;
  }
#endif
  raster_detail::DispatchDepth(surface->bitsPerPixel,
                               [&]<int Bits>() { CoverageSweep<Bits>(surface, draw, argb).RunGrid(grid); });
  return false;
}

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

base::StatusCode FillCoverageCells(const PixelSurface* surface, const CoverageCell* first, const CoverageCell* end,
                                   const RasterRect* bounds, const RasterRect* clip, uint32_t argb) {
  RasterRect draw{};
  bool any = false;
  const base::StatusCode status = DrawRectOf(surface, first, end, bounds, clip, &draw, &any);
  if (!any) return status;
  raster_detail::DispatchDepth(surface->bitsPerPixel,
                               [&]<int Bits>() { CoverageSweep<Bits>(surface, draw, argb).Run(first, end); });
  return base::kSuccess;
}

bool FillCoverageGrid(const PixelSurface* surface, const CoverageCell* first, const CoverageCell* end,
                      const RasterRect* bounds, const RasterRect* clip, uint32_t argb, base::StatusCode* status) {
  RasterRect draw{};
  bool any = false;
  *status = DrawRectOf(surface, first, end, bounds, clip, &draw, &any);
  if (!any) return true;
  int32_t areas[kGridSlots + kGridPad];
  int32_t covers[kGridSlots + kGridPad];
  uint8_t touched[kGridSlots + kGridPad];
  CoverageGrid grid;
  if (!GridOf(first, end, draw, areas, covers, touched, &grid)) return false;
  SweepGrid(surface, draw, grid, argb, false);
  return true;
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
