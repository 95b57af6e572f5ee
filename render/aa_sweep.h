// The sweep of the anti-aliased path rasterizer (internal to render_path): coverage from sorted cells
// (FillCoverageCells) or from a grid of per-pixel sums (FillCoverageGrid and the buffer's summing
// grid), blended into a surface of each depth; the depth is a template argument so that the inner
// loops have one copy per depth.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "render/aa_raster.h"
#include "render/aa_raster_internal.h"
#include "render/raster.h"
#include "render/raster_pixels.h"

namespace render::aa_detail {

// Column and row of a cell as one word (equal words: the same pixel).
inline uint64_t PixelKey(const CoverageCell& c) {
  return (uint64_t{static_cast<uint32_t>(c.y)} << 32) | static_cast<uint32_t>(c.x);
}

// Blends the colour by the coverage of cells (Run: sorted by row and column) or of a grid of their
// sums per pixel (RunGrid) into a surface of `Bits` bits per pixel, cut to the drawing rectangle.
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
        weightRow_(raster_detail::MRow(255 - (argb >> 24))) {
    if constexpr (Bits == 8) solidIndex_ = static_cast<uint8_t>(ColorToPaletteIndex(s, rgb_));
  }

  [[gnu::always_inline]] void Run(const CoverageCell* cells, const CoverageCell* end) {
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
  [[gnu::always_inline]] void RunGrid(const CoverageGrid& g) {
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
      raster_detail::BlendPixel<Bits>(s_, p, rgb_, raster_detail::MRow(255 - f), raster_detail::MRow(f));
    }
  }

  // BlendPixelAt for a pixel known to lie inside the drawing rectangle. At 24 and 32 bits without a
  // branch on the weight: the table blend of weight 0 keeps the pixel (M[255][old] + M[0][c] = old) and
  // that of weight 255 stores the colour (M[0][old] + M[255][c] = c), as the branches would.
  void BlendInside(uint8_t* p, int32_t k) {
    const uint32_t f = weightRow_[(k * 255) >> 8];
    if constexpr (Bits == 24 || Bits == 32) {
      raster_detail::BlendPixel<Bits>(s_, p, rgb_, raster_detail::MRow(255 - f), raster_detail::MRow(f));
    } else if (f == 255) {
      Store(p);
    } else if (f != 0) {
      raster_detail::BlendPixel<Bits>(s_, p, rgb_, raster_detail::MRow(255 - f), raster_detail::MRow(f));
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
    const uint8_t* keep = raster_detail::MRow(255 - f);
    const uint8_t* take = raster_detail::MRow(f);
    if constexpr (Bits == 24 || Bits == 32) {
      // BlendPixel with the colour's part looked up once.
      const uint8_t blue = take[rgb_ & 0xFF], green = take[(rgb_ >> 8) & 0xFF], red = take[(rgb_ >> 16) & 0xFF];
      for (int64_t i = 0; i < n; ++i, p += Bits / 8) {
        p[0] = static_cast<uint8_t>(keep[p[0]] + blue);
        p[1] = static_cast<uint8_t>(keep[p[1]] + green);
        p[2] = static_cast<uint8_t>(keep[p[2]] + red);
      }
    } else {
      for (int64_t i = 0; i < n; ++i, p += Bits / 8) raster_detail::BlendPixel<Bits>(s_, p, rgb_, keep, take);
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

}  // namespace render::aa_detail
