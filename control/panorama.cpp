// Panorama projection (see panorama.h).
#include "control/panorama.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdlib>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/raster.h"

namespace control {

namespace {

// The per-pixel steps are forced inline: the compiler otherwise keeps them as calls in some of the
// many instantiations (picture depth x surface depth x sampling), where the call costs more than they.
// Sanitizer builds (tests, fuzzing) leave it to the compiler: instrumenting every forced copy took
// minutes of compiling for this one file and checks nothing more.
#if defined(__SANITIZE_ADDRESS__)
#define PANORAMA_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define PANORAMA_SANITIZED 1
#endif
#endif
#if defined(__GNUC__) && !defined(PANORAMA_SANITIZED)
#define PANORAMA_INLINE inline __attribute__((always_inline))
#define PANORAMA_LAMBDA_INLINE __attribute__((always_inline))
#else
#define PANORAMA_INLINE inline
#define PANORAMA_LAMBDA_INLINE
#endif

constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kHalfPixel = int64_t{1} << (kPanoramaAngleShift - 1);  // 0.5 in the 2^19 scale
constexpr int32_t kMatrixScale = 256;                                    // 8.8 fixed point
constexpr int32_t kBilinearShift = kPanoramaAngleShift - 8;              // 2^19 scale to 24.8
constexpr int64_t kNarrowLimit = int64_t{1} << 28;  // picture sizes whose columns and rows fit 32 bits

struct PanoramaTables {
  int32_t atan[kPanoramaTableEntries];
  int32_t sqrt[kPanoramaTableEntries];
};

const PanoramaTables& Tables() {
  static const PanoramaTables* tables = [] {
    static PanoramaTables t;
    const double scale = std::ldexp(1.0, kPanoramaAngleShift);
    float step = 0.0f;  // t, accumulated in single precision
    for (uint32_t i = 0; i < kPanoramaTableSteps; ++i) {
      const double v = step;
      t.atan[i] = static_cast<int32_t>(std::nearbyint(std::atan(v / (1.0 - v)) * scale));
      t.sqrt[i] = static_cast<int32_t>(std::nearbyint(std::sqrt(1.0 + v * v) * scale));
      step += 1.0f / kPanoramaTableSteps;
    }
    t.atan[kPanoramaTableSteps] = static_cast<int32_t>(std::nearbyint(kPi / 2 * scale));
    t.sqrt[kPanoramaTableSteps] = static_cast<int32_t>(std::nearbyint(std::sqrt(2.0) * scale));
    return &t;
  }();
  return *tables;
}

// --- Table lookups ---------------------------------------------------------------------------------

// n / d truncated, for n >= 0 and d > 0 (a table index, at most 2048). A double division gives the same
// integer while d < 2^40 and n < 2^52: a quotient that is not an integer lies at least 1/d from the
// next one, more than the division's rounding error (below 2^-41 for quotients under 4096), and the
// operands are exact. Beyond that, the integer division.
PANORAMA_INLINE int64_t TableIndex(int64_t n, int64_t d) {
  constexpr int64_t kExactDivisor = int64_t{1} << 40;
  constexpr int64_t kExactDividend = int64_t{1} << 52;
  if (d < kExactDivisor && n < kExactDividend)
    return static_cast<int64_t>(static_cast<double>(n) / static_cast<double>(d));
  return n / d;
}

// PanoramaAtan2 and PanoramaHypot with the tables at hand (the per-pixel forms).
PANORAMA_INLINE int64_t Atan2With(const int32_t* t, int64_t a, int64_t b) {
  constexpr int64_t n = kPanoramaTableSteps;
  if (b > 0) return a > 0 ? t[TableIndex(a * n, a + b)] : -t[TableIndex(-a * n, -a + b)];
  if (b == 0) return a > 0 ? kPanoramaHalfPi : -kPanoramaHalfPi;
  if (a < 0) return t[TableIndex(-a * n, -(a + b))] - kPanoramaPi;
  return kPanoramaPi - t[TableIndex(a * n, a - b)];
}

PANORAMA_INLINE int64_t HypotWith(const int32_t* h, int64_t a, int64_t b) {
  constexpr int64_t n = kPanoramaTableSteps;
  if (a > b) return (h[TableIndex(b * n, a)] * a) >> 8;
  if (b != 0) return (h[TableIndex(a * n, b)] * b) >> 8;
  return 0;
}

// --- Pixels ----------------------------------------------------------------------------------------

PANORAMA_INLINE uint32_t Load32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
PANORAMA_INLINE uint64_t Load64(const uint8_t* p) {
  uint64_t v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

// The colour 0x00RRGGBB of column c of a stored picture row of kBits per pixel; `greyAlpha`: a PNG's
// 16-bit grey and alpha, whose grey byte indexes the table.
template <uint32_t kBits>
PANORAMA_INLINE uint32_t ReadPixel(const uint8_t* row, int64_t c, const uint32_t* table, bool greyAlpha) {
  if constexpr (kBits == 8) {
    return table[row[c]] & 0xFFFFFF;
  } else if constexpr (kBits == 16) {
    const uint8_t* p = row + 2 * c;
    if (greyAlpha) return table[p[0]] & 0xFFFFFF;
    const uint32_t v = p[0] | p[1] << 8;
    return Rgb(((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3);
  } else if constexpr (kBits == 24) {
    return Rgb(row[3 * c + 2], row[3 * c + 1], row[3 * c]);
  } else {
    return Rgb(row[4 * c + 2], row[4 * c + 1], row[4 * c]);
  }
}

// Writes a colour in the surface's format (8 bits through its colour cache, 16 bits 5-5-5).
template <uint32_t kBits>
PANORAMA_INLINE void WritePixel(const render::PixelSurface* surface, uint8_t* dest, uint32_t rgb) {
  if constexpr (kBits == 8) {
    *dest = static_cast<uint8_t>(render::ColorToPaletteIndex(surface, rgb));
  } else if constexpr (kBits == 16) {
    const uint32_t v = ((rgb >> 19) & 31) << 10 | ((rgb >> 11) & 31) << 5 | ((rgb >> 3) & 31);
    dest[0] = static_cast<uint8_t>(v);
    dest[1] = static_cast<uint8_t>(v >> 8);
  } else if constexpr (kBits == 24) {
    dest[0] = static_cast<uint8_t>(rgb), dest[1] = static_cast<uint8_t>(rgb >> 8);
    dest[2] = static_cast<uint8_t>(rgb >> 16);
  } else {
    const uint32_t bgr0 = rgb & 0xFFFFFF;  // blue, green, red, 0 in memory order
    std::memcpy(dest, &bgr0, sizeof bgr0);
  }
}

// M[a][b] = (a x b + 255) >> 8, the raster primitives' multiply.
PANORAMA_INLINE uint32_t Mul(uint32_t a, uint32_t b) { return (a * b + 255) >> 8; }

// v modulo n, in [0, n); the projection's positions lie within a turn of the range, so the division
// is rarely needed. In 32 bits for values and n that fit them, else in 64.
template <typename Int>
PANORAMA_INLINE Int Wrap(Int v, Int n) {
  if (v < 0) v += n;
  if (v >= n) v -= n;
  if (v >= 0 && v < n) return v;
  v %= n;
  return v < 0 ? v + n : v;
}

// round(x) to the nearest integer, ties to even (the processor's rounding; std::llrint is a library
// call where errno handling is kept).
PANORAMA_INLINE int64_t RoundToInteger(double x) {
#if defined(__SSE2__) && defined(__x86_64__)
  return _mm_cvtsd_si64(_mm_set_sd(x));
#else
  return std::llrint(x);
#endif
}

// The picture's rows: stored row 0 is the bottom one unless the picture says it is the top one.
struct Picture {
  const uint8_t* pixels;
  int64_t width, height, stride;
  const uint32_t* table;
  bool greyAlpha;
  // Factored out of every pixel: width / 2; height - height / 2 - 1 (the row from the bottom of the
  // picture's middle); row 0 from the bottom and the step to the row above it (negative top-down).
  int64_t halfWidth, middleRow;
  const uint8_t* rowZero;
  int64_t rowStep;

  Picture() = default;
  Picture(const render::DecodedImage& picture, const uint32_t* colourTable, bool isGreyAlpha)
      : pixels(static_cast<const uint8_t*>(picture.pixels)),
        width(picture.width),
        height(picture.height),
        stride(picture.stride),
        table(colourTable),
        greyAlpha(isGreyAlpha),
        halfWidth(width / 2),
        middleRow(height - height / 2 - 1) {
    const bool topDown = (picture.flags & render::kImageFlagTopDown) != 0;
    rowZero = topDown ? pixels + (height - 1) * stride : pixels;
    rowStep = topDown ? -stride : stride;
  }

  // Row `fromBottom` counted from the picture's bottom.
  PANORAMA_INLINE const uint8_t* Row(int64_t fromBottom) const { return rowZero + fromBottom * rowStep; }
  template <uint32_t kBits>
  PANORAMA_INLINE uint32_t Read(const uint8_t* row, int64_t c) const {
    // Blue, green and red in memory order are the colour's low three bytes: one load takes them where
    // the byte after them still lies in the row.
    if constexpr (kBits == 32) return Load32(row + 4 * c) & 0xFFFFFF;
    if constexpr (kBits == 24) {
      if (c + 1 < width) return Load32(row + 3 * c) & 0xFFFFFF;
    }
    return ReadPixel<kBits>(row, c, table, greyAlpha);
  }
  // Columns c0 and c1 of a row (a bilinear sample's pair): neighbours of 24 or 32 bits in one load.
  template <uint32_t kBits>
  PANORAMA_INLINE void ReadPair(const uint8_t* row, int64_t c0, int64_t c1, uint32_t& left, uint32_t& right) const {
    if constexpr (kBits == 24 || kBits == 32) {
      if (c1 == c0 + 1 && (kBits == 32 || c0 + 3 <= width)) {
        const uint64_t both = Load64(row + kBits / 8 * c0);
        left = static_cast<uint32_t>(both) & 0xFFFFFF;
        right = static_cast<uint32_t>(both >> kBits) & 0xFFFFFF;
        return;
      }
    }
    left = Read<kBits>(row, c0);
    right = Read<kBits>(row, c1);
  }
};

// The bilinear blend of four colours 0x00RRGGBB with the fractions fx and fy (0..255): per channel,
// h1 = M[255 - fx][p00] + M[fx][p01] and h2 likewise below, each cut to 8 bits, and the result
// M[255 - fy][h1] + M[fy][h2] cut to 8 bits (the plain form; Blend picks the SSE2 one where built).
PANORAMA_INLINE uint32_t BlendPlain(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx, uint32_t fy) {
  uint32_t rgb = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t h1 = Mul(255 - fx, (p00 >> shift) & 0xFF) + Mul(fx, (p01 >> shift) & 0xFF);
    const uint32_t h2 = Mul(255 - fx, (p10 >> shift) & 0xFF) + Mul(fx, (p11 >> shift) & 0xFF);
    rgb |= ((Mul(255 - fy, h1 & 0xFF) + Mul(fy, h2 & 0xFF)) & 0xFF) << shift;
  }
  return rgb;
}

#if defined(__SSE2__)
// The blend from the four colours' bytes in SSE2 registers: `top` holds the upper left and upper
// right colours' bytes side by side (blue 0, blue 1, green 0, green 1, ...) in its low 8 bytes, `bottom`
// the lower two likewise. The same integers as BlendPlain in 16-bit lanes (every product and sum stays
// below 2^16); the weights are one repeated pair and pmaddwd adds each pair's two products. The fourth
// channel is computed too and dropped.
PANORAMA_INLINE uint32_t BlendBytes(__m128i top, __m128i bottom, uint32_t fx, uint32_t fy) {
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(255), ones = _mm_set1_epi16(1);
  const __m128i low8 = _mm_set1_epi16(0xFF);
  const __m128i wx = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(fx << 16 | (255 - fx))), 0);
  const __m128i mTop = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(top, zero), wx), round), 8);
  const __m128i mBottom = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(bottom, zero), wx), round), 8);
  // h1 in lanes 0-3, h2 in lanes 4-7, each cut to 8 bits; then side by side per channel.
  const __m128i h = _mm_and_si128(_mm_packs_epi32(_mm_madd_epi16(mTop, ones), _mm_madd_epi16(mBottom, ones)), low8);
  const __m128i hv = _mm_unpacklo_epi16(h, _mm_unpackhi_epi64(h, h));
  const __m128i wy = _mm_shuffle_epi32(_mm_cvtsi32_si128(static_cast<int32_t>(fy << 16 | (255 - fy))), 0);
  const __m128i mv = _mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(hv, wy), round), 8);
  const __m128i sum = _mm_and_si128(_mm_packs_epi32(_mm_madd_epi16(mv, ones), zero), low8);
  return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_packus_epi16(sum, zero))) & 0xFFFFFF;
}

// BlendBytes of two samples A and B at once, their weights given as BlendBytes forms them (the pair
// 255 - f, f in every 32-bit lane): the colours' bytes of A in bytes 0-3 of the result (the fourth
// byte the dropped channel's), of B in bytes 4-7. Each step is BlendBytes' own on the same lanes; the
// two samples' first sums are packed together, so the second step takes them without a shuffle. The
// cuts to 8 bits are left out: with weights 255 - f and f, M[255 - f][p] + M[f][q] is at most
// M[255 - f][255] + M[f][255] = 255 (M grows with its second operand), so every sum fits them.
PANORAMA_INLINE __m128i BlendBytes2(__m128i topA, __m128i bottomA, __m128i wxA, __m128i wyA, __m128i topB,
                                    __m128i bottomB, __m128i wxB, __m128i wyB) {
  const __m128i zero = _mm_setzero_si128(), round = _mm_set1_epi16(255), ones = _mm_set1_epi16(1);
  auto weigh = [&](__m128i bytes, __m128i w) {
    return _mm_madd_epi16(_mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(_mm_unpacklo_epi8(bytes, zero), w), round), 8),
                          ones);
  };
  // h1 of A and B, then h2 of A and B; per sample side by side per channel.
  const __m128i h1 = _mm_packs_epi32(weigh(topA, wxA), weigh(topB, wxB));
  const __m128i h2 = _mm_packs_epi32(weigh(bottomA, wxA), weigh(bottomB, wxB));
  auto second = [&](__m128i hv, __m128i w) {
    return _mm_madd_epi16(_mm_srli_epi16(_mm_add_epi16(_mm_mullo_epi16(hv, w), round), 8), ones);
  };
  const __m128i sum = _mm_packs_epi32(second(_mm_unpacklo_epi16(h1, h2), wyA), second(_mm_unpackhi_epi16(h1, h2), wyB));
  return _mm_packus_epi16(sum, zero);
}

PANORAMA_INLINE uint32_t BlendSse2(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx, uint32_t fy) {
  const __m128i top =
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(p00)), _mm_cvtsi32_si128(static_cast<int32_t>(p01)));
  const __m128i bottom =
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(p10)), _mm_cvtsi32_si128(static_cast<int32_t>(p11)));
  return BlendBytes(top, bottom, fx, fy);
}

// Two neighbouring pixels of kBytes each at `p` (8 bytes readable), their bytes side by side.
template <uint32_t kBytes>
PANORAMA_INLINE __m128i PairBytes(const uint8_t* p) {
  const __m128i both = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
  return _mm_unpacklo_epi8(both, _mm_srli_si128(both, kBytes));
}
#endif

PANORAMA_INLINE uint32_t Blend(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx, uint32_t fy) {
#if defined(__SSE2__)
  return BlendSse2(p00, p01, p10, p11, fx, fy);
#else
  return BlendPlain(p00, p01, p10, p11, fx, fy);
#endif
}

// Bilinear sample around (x, y) in 24.8 pixels from the picture's centre, wrapping both ways: the
// pixel (x >> 8) + width / 2 of row height - ((y >> 8) + height / 2) - 1 (from the bottom), its right
// neighbour and the two below it, weighted by the fractions.
struct BilinearCorners {
  const uint8_t* row0;  // the pixel's row and the one below it
  const uint8_t* row1;
  int64_t c0, c1;  // the pixel's column and its right neighbour's
};

PANORAMA_INLINE BilinearCorners CornersAt(const Picture& p, int64_t x, int64_t y) {
  const int64_t c0 = Wrap((x >> 8) + p.halfWidth, p.width);
  const int64_t c1 = c0 + 1 == p.width ? 0 : c0 + 1;
  const int64_t r0 = Wrap(p.middleRow - (y >> 8), p.height);
  const int64_t r1 = r0 == 0 ? p.height - 1 : r0 - 1;
  return {p.Row(r0), p.Row(r1), c0, c1};
}

#if defined(__SSE2__)
// The four pixels of a sample as BlendBytes takes them: the upper two colours' bytes side by side in
// `top`, the lower two in `bottom`.
template <uint32_t kBits>
PANORAMA_INLINE void CornerBytes(const Picture& p, const BilinearCorners& k, __m128i& top, __m128i& bottom) {
  // Neighbours of 24 or 32 bits come straight from two 8-byte loads.
  if constexpr (kBits == 24 || kBits == 32) {
    if (k.c1 == k.c0 + 1 && (kBits == 32 || k.c0 + 3 <= p.width)) {
      top = PairBytes<kBits / 8>(k.row0 + kBits / 8 * k.c0);
      bottom = PairBytes<kBits / 8>(k.row1 + kBits / 8 * k.c0);
      return;
    }
  }
  uint32_t p00, p01, p10, p11;
  p.ReadPair<kBits>(k.row0, k.c0, k.c1, p00, p01);
  p.ReadPair<kBits>(k.row1, k.c0, k.c1, p10, p11);
  top = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(p00)), _mm_cvtsi32_si128(static_cast<int32_t>(p01)));
  bottom =
      _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int32_t>(p10)), _mm_cvtsi32_si128(static_cast<int32_t>(p11)));
}
#endif

template <uint32_t kBits>
PANORAMA_INLINE uint32_t SampleBilinear(const Picture& p, int64_t x, int64_t y) {
  const BilinearCorners k = CornersAt(p, x, y);
  const uint32_t fx = static_cast<uint32_t>(x) & 0xFF, fy = static_cast<uint32_t>(y) & 0xFF;
#if defined(__SSE2__)
  __m128i top, bottom;
  CornerBytes<kBits>(p, k, top, bottom);
  return BlendBytes(top, bottom, fx, fy);
#else
  uint32_t p00, p01, p10, p11;
  p.ReadPair<kBits>(k.row0, k.c0, k.c1, p00, p01);
  p.ReadPair<kBits>(k.row1, k.c0, k.c1, p10, p11);
  return Blend(p00, p01, p10, p11, fx, fy);
#endif
}

// What one paint needs per pixel: the 8.8 rotation, the rays' constant part, the picture and surface.
struct Projection {
  int64_t m[3][3];
  int64_t depth[3];
  double scale;  // picture pixels per radian
  const int32_t* atan;
  const int32_t* sqrt;
  int64_t tolerance;  // of a span's straightness, in positions (pixels x 2^19)
  Picture picture;
  const render::PixelSurface* surface;
  bool plain;  // every pixel by the per-pixel steps, a span's parabolas one by one (RenderPanoramaPlain)
};

// A position in the picture: longitude and latitude in picture pixels scaled by 2^19.
struct Position {
  int64_t u, v;
};

// The projection of one ray (integer arithmetic and the tables, as the header describes).
PANORAMA_INLINE Position Project(const Projection& pr, int64_t rx, int64_t ry, int64_t rz) {
  const int64_t longitude = Atan2With(pr.atan, rx, rz);
  const int64_t length = HypotWith(pr.sqrt, rz < 0 ? -rz : rz, rx < 0 ? -rx : rx);
  const int64_t latitude = Atan2With(pr.atan, ry * kPanoramaTableSteps, length);
  return {RoundToInteger(static_cast<double>(longitude) * pr.scale),
          RoundToInteger(static_cast<double>(latitude) * pr.scale)};
}

// The colour at a position: the nearest pixel (clamped) or the bilinear sample (wrapping).
template <uint32_t kSource, bool kSmooth>
PANORAMA_INLINE uint32_t ColourAt(const Picture& p, Position at) {
  if constexpr (kSmooth) {
    return SampleBilinear<kSource>(p, (at.u + (int64_t{1} << (kBilinearShift - 1))) >> kBilinearShift,
                                   (at.v + (int64_t{1} << (kBilinearShift - 1))) >> kBilinearShift);
  } else {
    int64_t column = ((at.u + kHalfPixel) >> kPanoramaAngleShift) + p.halfWidth;
    int64_t fromBottom = p.middleRow - ((at.v + kHalfPixel) >> kPanoramaAngleShift);
    column = column < 0 ? 0 : column >= p.width ? p.width - 1 : column;
    fromBottom = fromBottom < 0 ? 0 : fromBottom >= p.height ? p.height - 1 : fromBottom;
    return p.Read<kSource>(p.Row(fromBottom), column);
  }
}

// Asks the cache for the picture's lines at positions `from`, `to` and halfway (the nearest pixels,
// clamped), in their row and the row below; drawing does not depend on it.
template <uint32_t kBytes>
PANORAMA_INLINE void PrefetchAround(const Picture& p, Position from, Position to) {
#if defined(__GNUC__)
  auto fetch = [&](Position pos) {
    int64_t column = ((pos.u + kHalfPixel) >> kPanoramaAngleShift) + p.halfWidth;
    int64_t fromBottom = p.middleRow - ((pos.v + kHalfPixel) >> kPanoramaAngleShift);
    column = column < 0 ? 0 : column >= p.width ? p.width - 1 : column;
    fromBottom = fromBottom < 0 ? 0 : fromBottom >= p.height ? p.height - 1 : fromBottom;
    __builtin_prefetch(p.Row(fromBottom) + column * kBytes);
    if (fromBottom > 0) __builtin_prefetch(p.Row(fromBottom - 1) + column * kBytes);
  };
  fetch(from);
  fetch(Position{(from.u + to.u) / 2, (from.v + to.v) / 2});
  fetch(to);
#else
  (void)p, (void)from, (void)to;
#endif
}

// Spans: the exact projection is computed at every kSpan-th pixel of a row and at the middle of each
// span; the parabola through the three positions (in both directions) stands for the span where it
// meets the exact projection at the span's quarter points within the tolerance, otherwise the span is
// halved and each half tried the same way, down to spans of kSpanMin pixels, which are projected pixel
// by pixel (so near the poles and across the seam every pixel is). The tolerance is half the angle of
// one step of the arc-tangent table (pi / 8192 radians: the projection itself is no finer), at least
// 1/8 pixel; an interpolated position thus lies about as near the true one as a projected one does,
// at a fraction of the cost.
constexpr int32_t kSpan = 32;
constexpr int32_t kSpanMin = 8;
constexpr int32_t kBand = 16;                                                   // rows drawn together, span by span
constexpr int64_t kSpanMinTolerance = int64_t{1} << (kPanoramaAngleShift - 3);  // 1/8 pixel

// The parabola through the values s, m and e at x = 0, h and n (0 < h < n), as a + b x + c x^2.
struct Parabola {
  double a, b, c;
  Parabola(int64_t s, int64_t m, int64_t e, int32_t h, int32_t n) {
    const double ds = static_cast<double>(s), dm = static_cast<double>(m), de = static_cast<double>(e);
    const double dh = h, dn = n;
    a = ds;
    c = ds / (dh * dn) - dm / (dh * (dn - dh)) + de / (dn * (dn - dh));
    b = -ds * (dh + dn) / (dh * dn) + dm * dn / (dh * (dn - dh)) - de * dh / (dn * (dn - dh));
  }
  Parabola() = default;
  PANORAMA_INLINE int64_t At(int32_t x) const { return RoundToInteger(a + x * (b + x * c)); }
};

// The parabolas of both coordinates through the positions s, m and e at x = 0, h and n: the
// constructor's operations for each, with SSE2 two at a time (one division for both coordinates).
PANORAMA_INLINE void Parabolas(Position s, Position m, Position e, int32_t h, int32_t n, Parabola& pu, Parabola& pv) {
#if defined(__SSE2__)
  const double dh = h, dn = n;
  const __m128d ds = _mm_set_pd(static_cast<double>(s.v), static_cast<double>(s.u));
  const __m128d dm = _mm_set_pd(static_cast<double>(m.v), static_cast<double>(m.u));
  const __m128d de = _mm_set_pd(static_cast<double>(e.v), static_cast<double>(e.u));
  const __m128d d1 = _mm_set1_pd(dh * dn), d2 = _mm_set1_pd(dh * (dn - dh)), d3 = _mm_set1_pd(dn * (dn - dh));
  const __m128d c = _mm_add_pd(_mm_sub_pd(_mm_div_pd(ds, d1), _mm_div_pd(dm, d2)), _mm_div_pd(de, d3));
  const __m128d minusS = _mm_xor_pd(ds, _mm_set1_pd(-0.0));
  const __m128d b = _mm_sub_pd(_mm_add_pd(_mm_div_pd(_mm_mul_pd(minusS, _mm_set1_pd(dh + dn)), d1),
                                          _mm_div_pd(_mm_mul_pd(dm, _mm_set1_pd(dn)), d2)),
                               _mm_div_pd(_mm_mul_pd(de, _mm_set1_pd(dh)), d3));
  double cs[2], bs[2];
  _mm_storeu_pd(cs, c);
  _mm_storeu_pd(bs, b);
  pu.a = static_cast<double>(s.u), pu.b = bs[0], pu.c = cs[0];
  pv.a = static_cast<double>(s.v), pv.b = bs[1], pv.c = cs[1];
#else
  pu = Parabola(s.u, m.u, e.u, h, n);
  pv = Parabola(s.v, m.v, e.v, h, n);
#endif
}

// One row's projection and drawing (RenderPanoramaColumns).
template <uint32_t kSource, uint32_t kDest, bool kSmooth>
struct RowPainter {
  const Projection& pr;
  int64_t rx, ry, rz;  // the ray of the row's first pixel
  uint8_t* dest;       // the row's first pixel in the surface
  int64_t quarterTurn;
  int32_t width;  // of the drawing rectangle: pixels outside it are projected but not written

  PANORAMA_INLINE Position Ray(int64_t i) const {
    return Project(pr, rx + i * pr.m[0][0], ry + i * pr.m[0][1], rz + i * pr.m[0][2]);
  }
  PANORAMA_INLINE void Put(int64_t i, Position at) const {
    if (i >= 0 && i < width) PutInside(pr.picture, dest, i, at);
  }
  // The pixel loops pass a copy of the picture's fields and of the row's start, which stay in registers
  // (the pixel stores could otherwise change them, as far as the compiler knows).
  PANORAMA_INLINE void PutInside(const Picture& picture, uint8_t* row, int64_t i, Position at) const {
    WritePixel<kDest>(pr.surface, row + i * (kDest / 8), ColourAt<kSource, kSmooth>(picture, at));
  }

  // Pixels i .. i + n - 1, with the positions of pixels i and i + n given.
  void Span(int32_t i, int32_t n, Position start, Position end) const {
    const int64_t du = end.u - start.u;
    // The pixels j of the span inside the drawing rectangle, j from 1.
    const int32_t from = std::max(1, -i), to = std::min(n, width - i);
    if (n < kSpanMin || (du < 0 ? -du : du) >= quarterTurn) {
      Put(i, start);
      const Picture picture = pr.picture;
      uint8_t* const row = dest;
      for (int32_t j = from; j < to; ++j) PutInside(picture, row, i + j, Ray(i + j));
      return;
    }
    const int32_t half = n / 2;
    const Position middle = Ray(i + half);
    Parabola pu, pv;
    if (pr.plain) {
      pu = Parabola(start.u, middle.u, end.u, half, n);
      pv = Parabola(start.v, middle.v, end.v, half, n);
    } else {
      Parabolas(start, middle, end, half, n, pu, pv);
    }
    const int32_t q1 = half / 2, q3 = half + (n - half) / 2;
    if (!Near(pu, pv, q1, Ray(i + q1)) || !Near(pu, pv, q3, Ray(i + q3))) {
      Span(i, half, start, middle);
      Span(i + half, n - half, middle, end);
      return;
    }
    Put(i, start);
    const Picture picture = pr.picture;
    uint8_t* const row = dest;
#if defined(__SSE2__)
    if constexpr (kSmooth) {
      if (!pr.plain && SmoothRun(picture, row, i, from, to, n, pu, pv)) return;
    }
#endif
    for (int32_t j = from; j < to; ++j) PutInside(picture, row, i + j, Position{pu.At(j), pv.At(j)});
  }

#if defined(__SSE2__)
  // The smooth pixels j = from .. to - 1 of a span on the parabolas pu and pv, two at a time: the same
  // positions, samples and blends as PutInside(..., Position{pu.At(j), pv.At(j)}) in fewer steps. Both
  // parabolas are evaluated in one register (the same operations in the same order per lane); the
  // rounding to an integer adds 1.5 x 2^52, whose sum keeps the integer in its low mantissa bits
  // (rounded to even as the processor's conversion does) while the value stays below 2^51 in size;
  // adding 2^10 and shifting right by 11 then gives the 24.8 position (the bias 2^51 added with it
  // becomes 2^40, beyond the low 32 bits read). False (nothing drawn) when a parabola's values could
  // pass 2^40 in size over the span.
  bool SmoothRun(const Picture& picture, uint8_t* row, int32_t i, int32_t from, int32_t to, int32_t n,
                 const Parabola& pu, const Parabola& pv) const {
    const double dn = n;
    constexpr double kLimit = 1099511627776.0;  // 2^40
    if (!(std::fabs(pu.a) + dn * (std::fabs(pu.b) + dn * std::fabs(pu.c)) < kLimit) ||
        !(std::fabs(pv.a) + dn * (std::fabs(pv.b) + dn * std::fabs(pv.c)) < kLimit) || picture.width > kNarrowLimit ||
        picture.height > kNarrowLimit) {
      return false;
    }
    const __m128d a = _mm_set_pd(pv.a, pu.a), b = _mm_set_pd(pv.b, pu.b), c = _mm_set_pd(pv.c, pu.c);
    const __m128d magic = _mm_set1_pd(6755399441055744.0);  // 1.5 x 2^52
    // Minus the magic number's bits (0x4338 << 48) plus 2^51, plus the half of 2^11.
    const __m128i bias = _mm_set1_epi64x(int64_t{1024} - (int64_t{0x4330} << 48));
    const __m128i fractions = _mm_set_epi32(0, 0xFF, 0, 0xFF), flip = fractions;
    uint8_t* out = row + int64_t{i} * (kDest / 8);
    const __m128d one = _mm_set1_pd(1.0), two = _mm_set1_pd(2.0);
    // Columns and rows in 32 bits (the positions lie within 2^30 in size, and the picture's sizes are
    // checked): the same pixels as CornersAt, the row below as one step from the row.
    const int32_t width = static_cast<int32_t>(picture.width), height = static_cast<int32_t>(picture.height);
    const int32_t halfWidth = static_cast<int32_t>(picture.halfWidth);
    const int32_t middleRow = static_cast<int32_t>(picture.middleRow);
    const uint8_t* const top = picture.Row(picture.height - 1);
    const ptrdiff_t rowStep = static_cast<ptrdiff_t>(picture.rowStep);
    // The sample of pixel x (a double): its 24.8 position in 32-bit lanes 0 (x) and 2 (y) of `fixed`,
    // the weight pairs of its fractions (255 - f, f) in lanes 0 and 2 of `w`, and its four pixels.
    auto sample = [&](__m128d x, __m128i& wx, __m128i& wy, __m128i& upper, __m128i& lower) PANORAMA_LAMBDA_INLINE {
      const __m128d pos = _mm_add_pd(a, _mm_mul_pd(x, _mm_add_pd(b, _mm_mul_pd(x, c))));
      const __m128i fixed = _mm_srli_epi64(_mm_add_epi64(_mm_castpd_si128(_mm_add_pd(pos, magic)), bias), 11);
      const int32_t px = _mm_cvtsi128_si32(fixed), py = _mm_cvtsi128_si32(_mm_shuffle_epi32(fixed, 2));
      const __m128i f = _mm_and_si128(fixed, fractions);
      const __m128i w = _mm_xor_si128(_mm_or_si128(f, _mm_slli_epi32(f, 16)), flip);
      wx = _mm_shuffle_epi32(w, 0x00);
      wy = _mm_shuffle_epi32(w, 0xAA);
      const int32_t c0 = Wrap((px >> 8) + halfWidth, width);
      const int32_t r0 = Wrap(middleRow - (py >> 8), height);
      const uint8_t* const row0 = picture.Row(r0);
      const uint8_t* const row1 = r0 == 0 ? top : row0 - rowStep;
      if constexpr (kSource == 24 || kSource == 32) {
        // Both neighbours inside the row and 8 bytes readable from the left one.
        if (c0 + (kSource == 24 ? 3 : 2) <= width) {
          upper = PairBytes<kSource / 8>(row0 + kSource / 8 * c0);
          lower = PairBytes<kSource / 8>(row1 + kSource / 8 * c0);
          return;
        }
      }
      CornerBytes<kSource>(picture, BilinearCorners{row0, row1, c0, c0 + 1 == width ? 0 : c0 + 1}, upper, lower);
    };
    __m128d x = _mm_set1_pd(from);
    int32_t j = from;
    for (; j + 1 < to; j += 2, x = _mm_add_pd(x, two)) {
      __m128i wxA, wyA, wxB, wyB, topA, bottomA, topB, bottomB;
      sample(x, wxA, wyA, topA, bottomA);
      sample(_mm_add_pd(x, one), wxB, wyB, topB, bottomB);
      const __m128i both = BlendBytes2(topA, bottomA, wxA, wyA, topB, bottomB, wxB, wyB);
      if constexpr (kDest == 32) {
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 4 * j), _mm_and_si128(both, _mm_set1_epi32(0xFFFFFF)));
      } else {
        WritePixel<kDest>(pr.surface, out + j * (kDest / 8), static_cast<uint32_t>(_mm_cvtsi128_si32(both)) & 0xFFFFFF);
        WritePixel<kDest>(pr.surface, out + (j + 1) * (kDest / 8),
                          static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_epi64(both, 32))) & 0xFFFFFF);
      }
    }
    if (j < to) PutInside(picture, row, i + j, Position{pu.At(j), pv.At(j)});
    return true;
  }
#endif

  bool Near(const Parabola& pu, const Parabola& pv, int32_t x, Position exact) const {
    const int64_t eu = exact.u - pu.At(x), ev = exact.v - pv.At(x);
    return (eu < 0 ? -eu : eu) <= pr.tolerance && (ev < 0 ? -ev : ev) <= pr.tolerance;
  }
};

// RenderPanoramaColumns: the rows of the drawing rectangle, for a picture of kSource bits per pixel
// into a surface of kDest bits, by the nearest pixel or bilinear sampling.
template <uint32_t kSource, uint32_t kDest, bool kSmooth>
void RenderPanoramaColumns(const Projection& pr, const render::RasterRect& element, const render::RasterRect& drawing) {
  const render::PixelSurface* surface = pr.surface;
  // The painter of one row: each step right adds the matrix's first row to the ray.
  auto painterFor = [&](int32_t row) {
    const int64_t y = int64_t{row} - element.y - element.height / 2;
    const int64_t x0 = int64_t{drawing.x} - element.x - element.width / 2;
    return RowPainter<kSource, kDest, kSmooth>{
        pr,
        pr.m[0][0] * x0 + pr.m[1][0] * y + pr.depth[0],
        pr.m[0][1] * x0 + pr.m[1][1] * y + pr.depth[1],
        pr.m[0][2] * x0 + pr.m[1][2] * y + pr.depth[2],
        surface->bits + int64_t{row} * surface->pitch + int64_t{drawing.x} * (kDest / 8),
        (pr.picture.width << kPanoramaAngleShift) / 4,
        drawing.width};
  };
  // The spans lie on a grid from the element's left edge, so a clipped paint draws the same pixels
  // as the whole one.
  const int32_t first = -(((drawing.x - element.x) % kSpan + kSpan) % kSpan);
  const int32_t last = std::max(drawing.width, element.x + element.width - drawing.x);
  // Bands of kBand rows are drawn span by span, so the picture's part under one block of the view
  // stays in the cache while it is read (a whole row at a time reads a new part of the picture for
  // every row).
  const int32_t bottom = drawing.y + drawing.height;
  for (int32_t band = drawing.y; band < bottom; band += kBand) {
    const int32_t rows = std::min(kBand, bottom - band);
    Position starts[kBand];
    for (int32_t r = 0; r < rows; ++r) starts[r] = painterFor(band + r).Ray(first);
    for (int32_t i = first; i < drawing.width; i += kSpan) {
      const int32_t n = std::min(kSpan, last - i);
      for (int32_t r = 0; r < rows; ++r) {
        const auto painter = painterFor(band + r);
        const Position end = painter.Ray(i + n);
        // The next span of this row starts at `end` and reaches about as far on: its picture lines are
        // asked for now, to arrive while the band's other rows are drawn.
        PrefetchAround<kSource / 8>(pr.picture, end, Position{2 * end.u - starts[r].u, 2 * end.v - starts[r].v});
        painter.Span(i, n, starts[r], end);
        starts[r] = end;
      }
    }
  }
}

using ColumnRenderer = void (*)(const Projection&, const render::RasterRect&, const render::RasterRect&);

template <uint32_t kSource, bool kSmooth>
ColumnRenderer RendererFor(uint32_t dest) {
  switch (dest) {
    case 8: return RenderPanoramaColumns<kSource, 8, kSmooth>;
    case 16: return RenderPanoramaColumns<kSource, 16, kSmooth>;
    case 24: return RenderPanoramaColumns<kSource, 24, kSmooth>;
    default: return RenderPanoramaColumns<kSource, 32, kSmooth>;
  }
}

template <bool kSmooth>
ColumnRenderer RendererFor(uint32_t source, uint32_t dest) {
  switch (source) {
    case 8: return RendererFor<8, kSmooth>(dest);
    case 16: return RendererFor<16, kSmooth>(dest);
    case 24: return RendererFor<24, kSmooth>(dest);
    default: return RendererFor<32, kSmooth>(dest);
  }
}

float Radians(float degrees) { return static_cast<float>(degrees * 2 * kPi / 360); }

}  // namespace

uint32_t PanoClassInit() {
  Tables();
  return 1;
}

void PanoClassTerm() {}

const int32_t* PanoramaAtanTable() { return Tables().atan; }
const int32_t* PanoramaSqrtTable() { return Tables().sqrt; }

void MultiplyMatrix3(const float a[3][3], const float b[3][3], float c[3][3]) {
  float r[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  }
  std::memcpy(c, r, sizeof r);
}

void BuildRotationMatrix(float pitch, float yaw, float roll, float out[3][3], int order) {
  const float cp = std::cos(pitch), sp = std::sin(pitch);
  const float cy = std::cos(yaw), sy = std::sin(yaw);
  const float cr = std::cos(roll), sr = std::sin(roll);
  const float rx[3][3] = {{1, 0, 0}, {0, cp, sp}, {0, -sp, cp}};
  const float ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
  const float rz[3][3] = {{cr, sr, 0}, {-sr, cr, 0}, {0, 0, 1}};
  float first[3][3];
  if (order != 0) {
    MultiplyMatrix3(rz, rx, first);
  } else {
    MultiplyMatrix3(rx, rz, first);
  }
  MultiplyMatrix3(first, ry, out);
}

int64_t PanoramaAtan2(int64_t a, int64_t b) { return Atan2With(Tables().atan, a, b); }

int64_t PanoramaHypot(int64_t a, int64_t b) { return HypotWith(Tables().sqrt, a, b); }

uint32_t PanoramaBlend(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx, uint32_t fy) {
  return Blend(p00, p01, p10, p11, fx & 0xFF, fy & 0xFF);
}

uint32_t PanoramaBlendPlain(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx, uint32_t fy) {
  return BlendPlain(p00, p01, p10, p11, fx & 0xFF, fy & 0xFF);
}

bool PanoramaPictureUsable(const render::DecodedImage* picture) {
  return picture != nullptr && picture->pixels != nullptr && picture->width != 0 && picture->height != 0 &&
         picture->bitsPerPixel >= 8;
}

namespace {

base::StatusCode Render(const PanoramaView& view, const render::DecodedImage* picture,
                        const render::PixelSurface* surface, const render::RasterRect& element,
                        const render::RasterRect& drawing, int32_t viewWidth, bool plain) {
  if (picture == nullptr || surface == nullptr || !render::SurfaceIsDrawable(surface)) return base::kInvalidArg;
  if (drawing.width <= 0 || drawing.height <= 0 || viewWidth <= 0 || !PanoramaPictureUsable(picture) ||
      !std::isfinite(view.yaw) || !std::isfinite(view.pitch)) {
    return base::kSuccess;
  }
  if (drawing.x < 0 || drawing.y < 0 || int64_t{drawing.x} + drawing.width > surface->width ||
      int64_t{drawing.y} + drawing.height > surface->height) {
    return base::kInvalidArg;
  }
  const uint32_t bits = picture->bitsPerPixel;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return base::kSuccess;
  if (picture->stride < (uint64_t{picture->width} * bits + 7) / 8) return base::kSuccess;  // a row must fit
  static const uint32_t kBlack[256] = {};
  Projection pr;
  pr.picture = Picture(*picture, picture->colorTable != nullptr ? picture->colorTable : kBlack,
                       picture->kind == render::kImageKindPng && bits == 16);
  pr.surface = surface;
  pr.plain = plain;
  pr.atan = Tables().atan;
  pr.sqrt = Tables().sqrt;

  // The rotation in 8.8 fixed point and the rays' constant part, once per paint.
  float m[3][3];
  BuildRotationMatrix(Radians(view.pitch), Radians(view.yaw), 0.0f, m, 1);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) pr.m[i][j] = std::llrint(m[i][j] * kMatrixScale);
  }
  // A field of view outside 1-179 degrees has no flat view (a stored zoom may be anything).
  const float zoom = view.zoom >= kPanoramaMinZoom ? std::min(view.zoom, kPanoramaMaxZoom) : kPanoramaMinZoom;
  const double fov = Radians(zoom);
  const double focal = viewWidth / (2 * std::tan(fov / 2));
  for (int j = 0; j < 3; ++j) pr.depth[j] = std::llrint(static_cast<double>(pr.m[2][j]) * focal);
  pr.scale = static_cast<double>(picture->width) / (2 * kPi);
  const double tableStep = kPi / (2 * kPanoramaTableSteps) * (int64_t{1} << kPanoramaAngleShift);
  pr.tolerance = std::max(kSpanMinTolerance, static_cast<int64_t>(tableStep * pr.scale));

  const bool smooth = (view.flags & kPanoramaSmooth) != 0;
  const ColumnRenderer render =
      smooth ? RendererFor<true>(bits, surface->bitsPerPixel) : RendererFor<false>(bits, surface->bitsPerPixel);
  render(pr, element, drawing);
  return base::kSuccess;
}

}  // namespace

base::StatusCode RenderPanorama(const PanoramaView& view, const render::DecodedImage* picture,
                                const render::PixelSurface* surface, const render::RasterRect& element,
                                const render::RasterRect& drawing, int32_t viewWidth) {
  return Render(view, picture, surface, element, drawing, viewWidth, false);
}

base::StatusCode RenderPanoramaPlain(const PanoramaView& view, const render::DecodedImage* picture,
                                     const render::PixelSurface* surface, const render::RasterRect& element,
                                     const render::RasterRect& drawing, int32_t viewWidth) {
  return Render(view, picture, surface, element, drawing, viewWidth, true);
}

}  // namespace control
