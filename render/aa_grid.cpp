// Anti-aliased path rasterizer (see aa_raster.h): the grid that sums the cells of a small path per
// pixel in place of a sort (FillCoverageGrid), and the sweep of such grids and of the buffer's
// summing grid: the plain one (aa_sweep.h) and, on 32-bit surfaces, one with SSE2.
#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>

#include "render/aa_raster.h"
#include "render/aa_raster_internal.h"
#include "render/aa_sweep.h"
#include "render/raster.h"
#include "render/raster_pixels.h"
#include "render/raster_sse2.h"

namespace render {

namespace aa_detail {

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
// The first and last touched slots of a row of `width` slots (first -1: none), 16 at a time (the grid
// is readable past its end); with kClear the touched bytes are zeroed on the way.
template <bool kClear>
[[gnu::always_inline]] inline void TouchedSpan(uint8_t* touched, int32_t width, int32_t* firstOut, int32_t* lastOut) {
  const __m128i zero = _mm_setzero_si128();
  int32_t first = -1, last = -1;
  for (int32_t at = 0; at < width; at += 16) {
    uint32_t bits = static_cast<uint32_t>(
        _mm_movemask_epi8(_mm_cmpgt_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(touched + at)), zero)));
    if constexpr (kClear) _mm_storeu_si128(reinterpret_cast<__m128i*>(touched + at), zero);
    if (width - at < 16) bits &= (1u << (width - at)) - 1;
    if (bits == 0) continue;
    if (first < 0) first = at + std::countr_zero(bits);
    last = at + 31 - std::countl_zero(bits);
  }
  *firstOut = first;
  *lastOut = last;
}

// The weights of four slots from their area sums and the running cover before each: k = |(area +
// 256 v) >> 8| capped at 256 (in 16 bits, saturated on the way) and the weight M[(k * 255) >> 8][255 -
// TT], where (k * 255) >> 8 is k - 1 for k from 1 to 256; in the blue, green and red lanes of the
// first two pixels (*f01) and of the last two (*f23).
template <bool kOpaque>
[[gnu::always_inline]] inline void QuadWeights(__m128i area, __m128i before, __m128i opacity, __m128i* f01,
                                               __m128i* f23) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i k255 = _mm_set1_epi16(255);
  const __m128i k256 = _mm_set1_epi16(256);
  const __m128i rgbLanes = _mm_set_epi16(0, -1, -1, -1, 0, -1, -1, -1);
  const __m128i k32 = _mm_srai_epi32(_mm_add_epi32(area, _mm_slli_epi32(before, 8)), 8);
  const __m128i k16 = _mm_packs_epi32(k32, k32);
  const __m128i k = _mm_min_epi16(_mm_max_epi16(k16, _mm_subs_epi16(zero, k16)), k256);
  const __m128i level = _mm_subs_epu16(k, _mm_set1_epi16(1));
  __m128i f = level;
  if constexpr (!kOpaque) f = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(level, opacity), k255), 8);
  const __m128i pairs = _mm_unpacklo_epi16(f, f);
  *f01 = _mm_and_si128(_mm_unpacklo_epi32(pairs, pairs), rgbLanes);
  *f23 = _mm_and_si128(_mm_unpackhi_epi32(pairs, pairs), rgbLanes);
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
  const __m128i opacity = _mm_set1_epi16(static_cast<int16_t>(255 - (argb >> 24)));
  const __m128i colour = raster_detail::ColourLanes(argb);
  for (int32_t r = g.rowEnd - 1; r >= g.rowFirst; --r) {
    int32_t first = -1, last = -1;
    TouchedSpan<kClear>(g.touched + int64_t{r} * g.width, g.width, &first, &last);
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
        __m128i f01, f23;
        QuadWeights<kOpaque>(area, before, opacity, &f01, &f23);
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

// The grid of the cells over `draw`, its memory at `areas`, `covers` and `touched` (kGridSlots +
// kGridPad each):
// false when the cells need more or their sums could leave 32 bits. An empty grid (rows 0) when no
// pixel of the drawing rectangle can change.
bool GridOf(const CoverageCell* first, const CoverageCell* end, const RasterRect& draw, int32_t* areas, int32_t* covers,
            uint8_t* touched, CoverageGrid* g) {
  if (end - first > int64_t{kCoverageCellsMax}) return false;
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

}  // namespace aa_detail

bool FillCoverageGrid(const PixelSurface* surface, const CoverageCell* first, const CoverageCell* end,
                      const RasterRect* bounds, const RasterRect* clip, uint32_t argb, base::StatusCode* status) {
  RasterRect draw{};
  bool any = false;
  *status = aa_detail::DrawRectOf(surface, first, end, bounds, clip, &draw, &any);
  if (!any) return true;
  int32_t areas[aa_detail::kGridSlots + aa_detail::kGridPad];
  int32_t covers[aa_detail::kGridSlots + aa_detail::kGridPad];
  uint8_t touched[aa_detail::kGridSlots + aa_detail::kGridPad];
  aa_detail::CoverageGrid grid;
  if (!aa_detail::GridOf(first, end, draw, areas, covers, touched, &grid)) return false;
  aa_detail::SweepGrid(surface, draw, grid, argb, false);
  return true;
}

}  // namespace render
