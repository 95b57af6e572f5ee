// Scaled image blit (see blit.h).
#include "render/blit.h"

#include <algorithm>

#include "render/raster.h"
#include "render/raster_pixels.h"

namespace render {

using namespace raster_detail;

namespace {

// Stands in wherever neither the image nor the caller supplies a colour table. It has an entry for
// each possible 8-bit index, and its zero top byte means transparency 0, so an 8-bit source
// blended through it draws opaque black.
const uint32_t kBlackTable[256] = {};

// Must list the same depths as DispatchSource, because both public functions test here first and
// then ignore the result of the dispatch.
bool SupportedSourceBits(uint32_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Everything one draw needs, worked out once.
struct BlitJob {
  const PixelSurface* surface;
  const uint8_t* pixels;
  int64_t stride;
  int64_t width;  // image width and height
  int64_t height;
  const uint32_t* table;       // indexed sources without blending (nearest path)
  const uint32_t* imageTable;  // the image's own table: blending, and the smooth path
  int32_t destX, destY;        // first surface pixel drawn
  int32_t drawWidth, drawHeight;
  int64_t skipX, skipY;  // pixels of the destination rectangle left of and above the drawn part
  // Never negative, because StretchImageSmooth raises source->x to 0 first. NearestRows relies on
  // this and limits columns only on the right.
  int64_t sourceX;
  int64_t firstRow;      // stored row of the source rectangle's top
  int64_t rowDirection;  // +1 top-down storage, -1 bottom-up
  // A source 100 wide drawn 300 wide gives sx = 6553600 / 300 = 21845. The last pixel, 299, then
  // lands at 6531655 >> 16 = column 99. Truncation keeps the steps from running past the source
  // width.
  int64_t sx, sy;        // 16.16 steps
};

// Index of column c of a stored row of an indexed picture.
template <int Bits>
inline uint32_t IndexAt(const uint8_t* row, int64_t c) {
  if constexpr (Bits == 8) {
    return row[c];
  } else {
    const int64_t bit = c * Bits;
    // The leftmost pixel sits in the highest bits of its byte. At 2 bits, column 1 starts at bit
    // 2, so the shift is 8 - 2 - 2 = 4 and the mask is 3.
    return (row[bit >> 3] >> (8 - Bits - (bit & 7))) & ((1u << Bits) - 1);
  }
}

// Nearest path, no blending: colour 0x00RRGGBB of column c.
template <int Bits>
inline uint32_t NearestColor(const uint8_t* row, int64_t c, const uint32_t* table) {
  // The mask drops the top byte, which can hold a transparency that must not reach the colour.
  if constexpr (Bits <= 8) return table[IndexAt<Bits>(row, c)] & 0xFFFFFF;
  if constexpr (Bits == 16) return Read16(row + 2 * c);
  if constexpr (Bits == 24) return Read24(row + 3 * c);
  if constexpr (Bits == 32) return Read24(row + 4 * c);
  return 0;
}

// Nearest path with blending: colour and the weight the old pixel keeps (8: the table's
// transparency; 16: index and opacity; 32: opacity).
template <int Bits>
inline uint32_t NearestBlendColor(const uint8_t* row, int64_t c, const uint32_t* imageTable, uint32_t* keep) {
  // The final branch takes any depth other than 8 or 16 as 32 bits, so callers must instantiate
  // this for 8, 16 and 32 alone. An opacity of 200 gives keep = 55.
  if constexpr (Bits == 8) {
    const uint32_t e = imageTable[row[c]];
    *keep = e >> 24;
    return e & 0xFFFFFF;
  } else if constexpr (Bits == 16) {
    *keep = 255 - row[2 * c + 1];
    return imageTable[row[2 * c]] & 0xFFFFFF;
  } else {
    *keep = 255 - row[4 * c + 3];
    return Read24(row + 4 * c);
  }
}

// Walks the visible destination pixels and finds the stored row once per line and the column by
// adding sx per pixel. Blend is a template argument, so the inner loop carries no test for it.
template <int SrcBits, int DstBits, bool Blend>
void NearestRows(const BlitJob& job) {
  const PixelSurface* s = job.surface;
  const int64_t lastColumn = job.width - 1;
  const int64_t lastRow = job.height - 1;
  for (int32_t j = 0; j < job.drawHeight; ++j) {
    const int64_t step = ((job.skipY + j) * job.sy) >> 16;
    // Both ends need the clamp: bottom-up steps move towards row 0 and top-down steps towards the
    // last row, and the source height is not shortened by its y. In a 10-row bottom-up image with
    // source y 4 and height 10 at equal size, firstRow is 5 and step 9 would give row -4; it reads
    // row 0 instead.
    const int64_t stored = std::clamp<int64_t>(job.firstRow + job.rowDirection * step, 0, lastRow);
    const uint8_t* row = job.pixels + stored * job.stride;
    uint8_t* d = s->bits + static_cast<int64_t>(job.destY + j) * s->pitch + int64_t{job.destX} * (DstBits / 8);
    // Starts at the first visible pixel's position, so cutting the destination does not shift the
    // picture. With 10 pixels cut off on the left and sx = 32768, drawing starts at column 5.
    int64_t acc = job.skipX * job.sx;
    for (int32_t i = 0; i < job.drawWidth; ++i, acc += job.sx, d += DstBits / 8) {
      const int64_t c = std::min(job.sourceX + (acc >> 16), lastColumn);
      if constexpr (!Blend) {
        WritePixel<DstBits>(s, d, NearestColor<SrcBits>(row, c, job.table));
      } else {
        uint32_t keep = 0;
        const uint32_t rgb = NearestBlendColor<SrcBits>(row, c, job.imageTable, &keep);
        if constexpr (DstBits == 24 || DstBits == 32) {
          if (keep == 255) continue;  // M[255][old] + M[0][c] is the old value
        }
        // The two weights add up to 255, as one multiply-table row serves the old pixel and the
        // other the new colour.
        BlendPixel<DstBits>(s, d, rgb, MRow(keep), MRow(255 - keep));
      }
    }
  }
}

// Smooth path: 0xAARRGGBB of stored pixel (r, c), indexed sources through the image's table.
template <int Bits>
inline uint32_t SmoothPixel(const uint8_t* row, int64_t c, const uint32_t* table) {
  // Unlike NearestColor, this leaves the table's top byte in place, because SampleInto
  // interpolates it as a fourth channel when blending.
  if constexpr (Bits <= 8) return table[IndexAt<Bits>(row, c)];
  if constexpr (Bits == 16) return Read16(row + 2 * c);
  if constexpr (Bits == 24) return Read24(row + 3 * c);
  if constexpr (Bits == 32) {
    const uint8_t* p = row + 4 * c;
    return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
           static_cast<uint32_t>(p[3]) << 24;
  }
  return 0;
}

// One bilinear sample at (x, y) in 16.16 stored pixels, written (or blended) into d.
template <int SrcBits, int DstBits, bool Blend>
inline void SampleInto(const PixelSurface* s, const uint8_t* pixels, int64_t stride, int64_t width, int64_t height,
                       const uint32_t* table, int64_t x, int64_t y, uint8_t* d) {
  const int64_t c0 = std::clamp<int64_t>(x >> 16, 0, width - 1);
  // Derived from the unclamped position, not from c0 + 1. At x = -32768 the shift gives -1, so c0
  // and c1 are both 0 and the edge pixel repeats instead of mixing with column 1.
  const int64_t c1 = std::clamp<int64_t>((x >> 16) + 1, 0, width - 1);
  const int64_t r0 = std::clamp<int64_t>(y >> 16, 0, height - 1);
  const int64_t r1 = std::clamp<int64_t>((y >> 16) + 1, 0, height - 1);
  // The top 8 bits of the 16-bit fraction. x = 0x18000 gives c0 = 1 and fx = 128, so column 1
  // weighs 127 and column 2 weighs 128, out of 255.
  const uint32_t fx = static_cast<uint32_t>(x >> 8) & 0xFF;
  const uint32_t fy = static_cast<uint32_t>(y >> 8) & 0xFF;
  const uint8_t* row0 = pixels + r0 * stride;
  const uint8_t* row1 = pixels + r1 * stride;
  const uint32_t p00 = SmoothPixel<SrcBits>(row0, c0, table);
  const uint32_t p01 = SmoothPixel<SrcBits>(row0, c1, table);
  const uint32_t p10 = SmoothPixel<SrcBits>(row1, c0, table);
  const uint32_t p11 = SmoothPixel<SrcBits>(row1, c1, table);
  const uint8_t* lx = MRow(255 - fx);
  const uint8_t* rx = MRow(fx);
  const uint8_t* ty = MRow(255 - fy);
  const uint8_t* by = MRow(fy);
  // Interpolates one byte of the four packed pixels, first along both rows and then between them.
  // The shift picks the byte: 16, 8 and 0 for the colour, 24 for alpha.
  auto channel = [&](int shift) -> uint32_t {
    const uint32_t top = lx[(p00 >> shift) & 0xFF] + rx[(p01 >> shift) & 0xFF];
    const uint32_t bottom = lx[(p10 >> shift) & 0xFF] + rx[(p11 >> shift) & 0xFF];
    return (ty[top] + by[bottom]) & 0xFF;
  };
  const uint32_t rgb = Rgb(channel(16), channel(8), channel(0));
  if constexpr (!Blend) {
    WritePixel<DstBits>(s, d, rgb);
  } else {
    uint32_t a = channel(24);
    if constexpr (SrcBits == 8) a = 255 - a;  // colour-table top bytes are transparencies
    BlendPixel<DstBits>(s, d, rgb, MRow(255 - a), MRow(a));
  }
}

// Works out positions only. SampleInto clamps every neighbour, so x and y may run outside the
// image here.
template <int SrcBits, int DstBits, bool Blend>
void SmoothRows(const BlitJob& job) {
  const PixelSurface* s = job.surface;
  for (int32_t j = 0; j < job.drawHeight; ++j) {
    // For bottom-up storage y decreases, yet the fraction still points to the higher stored row.
    // From row 5, a quarter step gives 4.75: rows 4 and 5 with fy = 192, so row 5 weighs more.
    const int64_t y = (job.firstRow << 16) + job.rowDirection * (job.skipY + j) * job.sy;
    uint8_t* d = s->bits + static_cast<int64_t>(job.destY + j) * s->pitch + int64_t{job.destX} * (DstBits / 8);
    int64_t x = (job.sourceX << 16) + job.skipX * job.sx;
    for (int32_t i = 0; i < job.drawWidth; ++i, x += job.sx, d += DstBits / 8) {
      SampleInto<SrcBits, DstBits, Blend>(s, job.pixels, job.stride, job.width, job.height, job.imageTable, x, y, d);
    }
  }
}

// Calls f.template operator()<SrcBits>() for a supported source depth.
template <typename F>
bool DispatchSource(uint32_t bits, F&& f) {
  // Turns the run-time depth into a template argument. For any other depth f is not called and the
  // result is false.
  switch (bits) {
    case 1: f.template operator()<1>(); return true;
    case 2: f.template operator()<2>(); return true;
    case 4: f.template operator()<4>(); return true;
    case 8: f.template operator()<8>(); return true;
    case 16: f.template operator()<16>(); return true;
    case 24: f.template operator()<24>(); return true;
    case 32: f.template operator()<32>(); return true;
    default: return false;
  }
}

}  // namespace

uint32_t SampleImageBilinear(const PixelSurface* surface, const DecodedImage* image, int32_t x, int32_t y,
                             uint8_t* destPixel, uint32_t sourceBits, uint32_t destBits, uint32_t flags) {
  if (RasterMultiplyTable() == nullptr || image == nullptr || image->pixels == nullptr || destPixel == nullptr)
    return 0;
  if (image->width == 0 || image->height == 0 || !SupportedSourceBits(sourceBits)) return 0;
  // Rounds a row up to whole bytes: 10 pixels at 1 bit need (10 + 7) / 8 = 2 bytes. The 64-bit
  // product cannot wrap for a very wide image.
  if (image->stride < (uint64_t{image->width} * sourceBits + 7) / 8) return 0;
  // The surface and its colour table are required only for 8-bit destinations; at other depths
  // this check lets a null surface through.
  if (destBits == 8 && (surface == nullptr || surface->colorTable == nullptr)) return 0;
  const uint32_t* table = image->colorTable != nullptr ? image->colorTable : kBlackTable;
  const bool blend = (flags & kBlitBlend) != 0;
  // Stays 0 unless the inner lambda runs, which is how an unsupported destBits is reported.
  uint32_t written = 0;
  DispatchSource(sourceBits, [&]<int Src>() {
    DispatchDepth(destBits, [&]<int Dst>() {
      auto* pixels = static_cast<const uint8_t*>(image->pixels);
      if (blend) {
        // y counts stored rows directly and kBlitTopDown is not consulted, so a caller with a
        // bottom-up image must flip y itself.
        SampleInto<Src, Dst, true>(surface, pixels, image->stride, image->width, image->height, table, x, y, destPixel);
      } else {
        SampleInto<Src, Dst, false>(surface, pixels, image->stride, image->width, image->height, table, x, y,
                                    destPixel);
      }
      written = Dst / 8;
    });
  });
  return written;
}

base::StatusCode StretchImageSmooth(const RasterRect* dest, RasterRect* source, const PixelSurface* surface,
                                    const DecodedImage* image, uint32_t flags, const uint32_t* colorTable) {
  if (dest == nullptr || dest->width <= 0 || dest->height <= 0 || source == nullptr) return base::kInvalidArg;
  // Returns before the clamping, so without an image `source` is left as it was.
  if (image == nullptr) return base::kSuccess;
  // 1. The source rectangle is clamped in place (width and height are not reduced by x and y).
  source->x = std::max(source->x, 0);
  source->y = std::max(source->y, 0);
  // Compared in 64 bits and limited only from above, so a negative width passes through unchanged
  // and is caught by the empty-source test below. With x = 90 and width 50 in a 100-pixel image
  // the width stays 50, and the columns past 99 repeat the last one.
  source->width = static_cast<int32_t>(std::min<int64_t>(source->width, image->width));
  source->height = static_cast<int32_t>(std::min<int64_t>(source->height, image->height));

  // Comes after the clamping, so the caller sees the adjusted `source` even when nothing can be
  // drawn.
  if (!SurfaceIsDrawable(surface) || RasterMultiplyTable() == nullptr) return base::kSuccess;
  if (image->pixels == nullptr || image->width == 0 || image->height == 0) return base::kSuccess;
  if (!SupportedSourceBits(image->bitsPerPixel)) return base::kSuccess;
  if (image->stride < (uint64_t{image->width} * image->bitsPerPixel + 7) / 8) return base::kInvalidArg;
  if (source->width <= 0 || source->height <= 0) return base::kSuccess;  // a zero-sized picture draws nothing

  // 2. Steps; 3. the path.
  BlitJob job{};
  // Widened before the shift, since a width of 32768 or more would overflow 32 bits. The step can
  // be 0: a 1-pixel source stretched to 100000 pixels reads the same column throughout.
  job.sx = (int64_t{source->width} << 16) / dest->width;
  job.sy = (int64_t{source->height} << 16) / dest->height;
  // Equal sizes make both steps exactly 65536, a pixel-for-pixel copy, so the smoothing mode is
  // not even examined and an unknown one causes no failure.
  const bool sameSize = source->width == dest->width && source->height == dest->height;
  bool smooth = false;
  if (!sameSize && image->smoothing != kSmoothingNearest) {
    if (image->smoothing != kSmoothingBilinear) return base::kFail;
    smooth = true;
  }
  const bool blend = (flags & kBlitBlend) != 0;
  const uint32_t bits = image->bitsPerPixel;
  // The nearest path has no per-pixel alpha for the remaining depths. The smooth path is not
  // stopped here.
  if (!smooth && blend && bits != 8 && bits != 16 && bits != 32) return base::kSuccess;

  // The destination cut to the surface; the skipped part advances the source positions.
  RasterRect draw;
  {
    const int64_t left = std::max<int64_t>(dest->x, 0);
    const int64_t top = std::max<int64_t>(dest->y, 0);
    // The sum is taken in 64 bits, so a rectangle near the int32 limit does not wrap. With x = -10
    // and width 50 on a surface 30 wide, the drawn part is 0 to 30 and skipX becomes 10.
    const int64_t right = std::min<int64_t>(int64_t{dest->x} + dest->width, surface->width);
    const int64_t bottom = std::min<int64_t>(int64_t{dest->y} + dest->height, surface->height);
    if (left >= right || top >= bottom) return base::kSuccess;
    draw = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
            static_cast<int32_t>(bottom - top)};
  }
  job.surface = surface;
  job.pixels = static_cast<const uint8_t*>(image->pixels);
  job.stride = image->stride;
  job.width = image->width;
  job.height = image->height;
  job.imageTable =
      image->colorTable != nullptr ? image->colorTable : (colorTable != nullptr ? colorTable : kBlackTable);
  // The priorities are reversed: here the caller's table wins over the image's, while imageTable
  // falls back to the caller's only if the image has none.
  job.table = colorTable != nullptr ? colorTable : job.imageTable;
  job.destX = draw.x;
  job.destY = draw.y;
  job.drawWidth = draw.width;
  job.drawHeight = draw.height;
  job.skipX = int64_t{draw.x} - dest->x;
  job.skipY = int64_t{draw.y} - dest->y;
  job.sourceX = source->x;
  const bool topDown = (flags & kBlitTopDown) != 0;
  // For 100 rows and source y 10 this is row 10 top-down and row 89 bottom-up. It may fall outside
  // the image when y exceeds the height; the row loops clamp it.
  job.firstRow = topDown ? int64_t{source->y} : int64_t{image->height} - source->y - 1;
  job.rowDirection = topDown ? 1 : -1;

  // Depths, path and blending are all settled here once per draw, so each pixel loop is compiled
  // for a single combination.
  DispatchSource(bits, [&]<int Src>() {
    DispatchDepth(surface->bitsPerPixel, [&]<int Dst>() {
      if (smooth) {
        if (blend) {
          SmoothRows<Src, Dst, true>(job);
        } else {
          SmoothRows<Src, Dst, false>(job);
        }
      } else if (!blend) {
        NearestRows<Src, Dst, false>(job);
      } else if constexpr (Src == 8 || Src == 16 || Src == 32) {
        // The compile-time condition keeps NearestBlendColor from being instantiated for depths it
        // would misread as 32-bit pixels.
        NearestRows<Src, Dst, true>(job);
      }
    });
  });
  return base::kSuccess;
}

}  // namespace render
