// Anti-aliased path rasterizer (see aa_raster.h): the cells of a path's lines and curves. Each line is
// walked row by row and each row's piece column by column; a piece's cell is appended to the buffer
// or, while the buffer sums in a grid, added into the grid. Curves are split into lines.
#include <algorithm>
#include <cstdint>

#include "render/aa_raster.h"
#include "render/aa_raster_internal.h"

namespace render {

namespace {

using aa_detail::Abs64;
using aa_detail::MarkDropped;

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

}  // namespace render
