/*
 * Builds motion-compensated prediction blocks, one line at a time, from a reference position the
 * caller supplies. Source, half-sample kind and averaging are template parameters, so each table
 * entry is a separate loop with no per-pixel decisions. The two tables are the only way in: the
 * caller computes an index and calls through it. The lower half of each table holds portable loops
 * and the upper half vector loops, or the portable ones again where SSE2 is absent, so an index
 * stays valid on either build.
 */
#include "media/video/predict.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#endif

namespace media {

namespace mpegvideo {
namespace {

// Halves round up: 10 and 13 give 12. This is also how _mm_avg_epu8 rounds, so both families agree
// byte for byte.
inline int Avg2(int a, int b) { return (a + b + 1) >> 1; }
inline int Avg4(int a, int b, int c, int d) { return (a + b + c + d + 2) >> 2; }

// kind: 0 copy, 1 horizontal half, 2 vertical half, 3 both; Avg: average into the destination.
template <int W, int Kind, bool Avg>
void PredictPlain(const uint8_t* src, uint8_t* dst, int stride, int lines) {
  for (int y = 0; y < lines; ++y, src += stride, dst += stride) {
    for (int x = 0; x < W; ++x) {
      int v;
      if constexpr (Kind == 0) v = src[x];
      if constexpr (Kind == 1) v = Avg2(src[x], src[x + 1]);
      if constexpr (Kind == 2) v = Avg2(src[x], src[x + stride]);
      if constexpr (Kind == 3) v = Avg4(src[x], src[x + 1], src[x + stride], src[x + stride + 1]);
      // The interpolated value is already rounded before this second rounding, so the two averages
      // must stay separate steps.
      if constexpr (Avg) v = Avg2(dst[x], v);
      dst[x] = static_cast<uint8_t>(v);
    }
  }
}

#if defined(__SSE2__)
template <int W>
inline __m128i Load(const uint8_t* p) {
  if constexpr (W == 16) return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
  // Reads exactly eight bytes and zeroes the upper half of the register.
  return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(p));
}

template <int W>
inline void Store(uint8_t* p, __m128i v) {
  if constexpr (W == 16)
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v);
  else
    _mm_storel_epi64(reinterpret_cast<__m128i*>(p), v);
}

// (a + b + c + d + 2) >> 2 per byte, in 16-bit lanes.
inline __m128i Avg4Bytes(__m128i a, __m128i b, __m128i c, __m128i d) {
  // Bytes are widened because four of them can add up to 1020. Chaining _mm_avg_epu8 would round
  // twice: 0, 1, 0, 0 would give 1, while the exact result is 3 >> 2 = 0.
  const __m128i zero = _mm_setzero_si128();
  const __m128i two = _mm_set1_epi16(2);
  __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(b, zero)),
                             _mm_add_epi16(_mm_unpacklo_epi8(c, zero), _mm_unpacklo_epi8(d, zero)));
  __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(b, zero)),
                             _mm_add_epi16(_mm_unpackhi_epi8(c, zero), _mm_unpackhi_epi8(d, zero)));
  lo = _mm_srli_epi16(_mm_add_epi16(lo, two), 2);
  hi = _mm_srli_epi16(_mm_add_epi16(hi, two), 2);
  // Each lane is at most 255 here, so the saturation of the pack never alters a value.
  return _mm_packus_epi16(lo, hi);
}

template <int W, int Kind, bool Avg>
void PredictSimd(const uint8_t* src, uint8_t* dst, int stride, int lines) {
  for (int y = 0; y < lines; ++y, src += stride, dst += stride) {
    __m128i v;
    if constexpr (Kind == 0) v = Load<W>(src);
    if constexpr (Kind == 1) v = _mm_avg_epu8(Load<W>(src), Load<W>(src + 1));
    if constexpr (Kind == 2) v = _mm_avg_epu8(Load<W>(src), Load<W>(src + stride));
    if constexpr (Kind == 3)
      v = Avg4Bytes(Load<W>(src), Load<W>(src + 1), Load<W>(src + stride), Load<W>(src + stride + 1));
    if constexpr (Avg) v = _mm_avg_epu8(Load<W>(dst), v);
    Store<W>(dst, v);
  }
}
#define MPEGVIDEO_SIMD PredictSimd
#else
#define MPEGVIDEO_SIMD PredictPlain
#endif

}  // namespace

// Entries 0 and 8 share the plain copy, as the engine's table does.
const PredictRoutine kPredict16[16] = {
    PredictPlain<16, 0, false>,   PredictPlain<16, 1, false>,   PredictPlain<16, 2, false>,
    PredictPlain<16, 3, false>,   PredictPlain<16, 0, true>,    PredictPlain<16, 1, true>,
    PredictPlain<16, 2, true>,    PredictPlain<16, 3, true>,    PredictPlain<16, 0, false>,
    MPEGVIDEO_SIMD<16, 1, false>, MPEGVIDEO_SIMD<16, 2, false>, MPEGVIDEO_SIMD<16, 3, false>,
    MPEGVIDEO_SIMD<16, 0, true>,  MPEGVIDEO_SIMD<16, 1, true>,  MPEGVIDEO_SIMD<16, 2, true>,
    MPEGVIDEO_SIMD<16, 3, true>,
};

// Same index layout as kPredict16: 11 = 1 + 2 + 8 selects two-dimensional interpolation in the
// upper half.
const PredictRoutine kPredict8[16] = {
    PredictPlain<8, 0, false>,  PredictPlain<8, 1, false>,   PredictPlain<8, 2, false>,   PredictPlain<8, 3, false>,
    PredictPlain<8, 0, true>,   PredictPlain<8, 1, true>,    PredictPlain<8, 2, true>,    PredictPlain<8, 3, true>,
    PredictPlain<8, 0, false>,  MPEGVIDEO_SIMD<8, 1, false>, MPEGVIDEO_SIMD<8, 2, false>, MPEGVIDEO_SIMD<8, 3, false>,
    MPEGVIDEO_SIMD<8, 0, true>, MPEGVIDEO_SIMD<8, 1, true>,  MPEGVIDEO_SIMD<8, 2, true>,  MPEGVIDEO_SIMD<8, 3, true>,
};

#undef MPEGVIDEO_SIMD

}  // namespace mpegvideo

}  // namespace media
