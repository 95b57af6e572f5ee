// JPEG decoder (see jpeg.h): upsampling and colour conversion of an MCU's samples into the picture's
// pixels: the plain form in extended precision and the fast paths (32-bit floats and double
// precision with SSE2) that give the same bytes.
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "render/jpeg_internal.h"
#if defined(RENDER_JPEG_AVX2)
#include <immintrin.h>
#endif

namespace render::jpeg_detail {

namespace {

constexpr float kCbToBlue = 2.0172321f;
constexpr float kCbToGreen = 0.3917660f;
constexpr float kCrToGreen = 0.8129700f;
constexpr float kCrToRed = 1.5960259f;

// Calls body.template operator()<ShiftY, ShiftCb, ShiftCr>() with the horizontal shifts of the first
// three components, so that the loops over a row have them as constants.
template <class Body>
auto WithShifts(const Component* components, Body&& body) {
  switch (components[0].shiftX << 2 | components[1].shiftX << 1 | components[2].shiftX) {
    case 0: return body.template operator()<0, 0, 0>();
    case 1: return body.template operator()<0, 0, 1>();
    case 2: return body.template operator()<0, 1, 0>();
    case 3: return body.template operator()<0, 1, 1>();
    case 4: return body.template operator()<1, 0, 0>();
    case 5: return body.template operator()<1, 0, 1>();
    case 6: return body.template operator()<1, 1, 0>();
    default: return body.template operator()<1, 1, 1>();
  }
}

#if defined(__SSE2__)
// Samples of pixels 2j and 2j + 1: replicated when the component has half the largest factor.
template <int Shift>
inline __m128d LoadSamplePair(const float* r, uint32_t j) {
  if constexpr (Shift != 0) {
    return _mm_set1_pd(r[j]);
  } else {
    return _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(r + 2 * j))));
  }
}

// Rounds two sums to integers (ties to even: the rounding mode the scope sets) into dest; notes the
// largest distance of a sum from its integer.
inline void RoundPair(__m128d v, int32_t* dest, __m128d& farthest) {
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  const __m128i r = _mm_cvtpd_epi32(v);
  farthest = _mm_max_pd(farthest, _mm_and_pd(_mm_sub_pd(v, _mm_cvtepi32_pd(r)), absMask));
  _mm_storel_epi64(reinterpret_cast<__m128i*>(dest), r);
}

// The colour formula on a vector of samples (two doubles or four floats; the compiler's vector
// operators), each sum formed in the order of the plain path: blue, green, red. The vector types are
// __m128d and __m128 without their aliasing attribute, which a template argument cannot carry.
typedef double DoublePair __attribute__((vector_size(16)));
typedef float FloatQuad __attribute__((vector_size(16)));
template <class V>
struct ColourSums {
  V blue, green, red;
  ColourSums(V y, V cb, V cr)
      : blue(y + cb * kCbToBlue), green(y - cb * kCbToGreen - cr * kCrToGreen), red(y + cr * kCrToRed) {}
};

// The colour formula for `pairs` pixel pairs of one row; returns the largest distance from an integer.
template <int ShiftY, int ShiftCb, int ShiftCr>
__m128d ColourPairs(const float* const* row, uint32_t pairs, int32_t (*rounded)[16]) {
  __m128d farthest = _mm_setzero_pd();
  for (uint32_t j = 0; j < pairs; ++j) {
    const ColourSums<DoublePair> sums(LoadSamplePair<ShiftY>(row[0], j), LoadSamplePair<ShiftCb>(row[1], j),
                                      LoadSamplePair<ShiftCr>(row[2], j));
    RoundPair(sums.blue, rounded[0] + 2 * j, farthest);
    RoundPair(sums.green, rounded[1] + 2 * j, farthest);
    RoundPair(sums.red, rounded[2] + 2 * j, farthest);
  }
  return farthest;
}

// Samples of pixels 4j to 4j + 3: each replicated once when the component has half the largest factor
// (the upsampling).
template <int Shift>
inline __m128 LoadSampleQuad(const float* r, uint32_t j) {
  if constexpr (Shift != 0) {
    const __m128 v = _mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(r + 2 * j)));
    return _mm_unpacklo_ps(v, v);
  } else {
    return _mm_loadu_ps(r + 4 * j);
  }
}

// Rounds four sums to integers (ties to even) into dest; notes the largest distance of a sum from
// its integer plus the margin of the sum's error.
inline void RoundQuad(__m128 v, __m128 margin, int32_t* dest, __m128& farthest) {
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128i r = _mm_cvtps_epi32(v);
  const __m128 distance = _mm_and_ps(_mm_sub_ps(v, _mm_cvtepi32_ps(r)), absMask);  // exact
  farthest = _mm_max_ps(farthest, _mm_add_ps(distance, margin));
  _mm_store_si128(reinterpret_cast<__m128i*>(dest), r);
}

// The colour formula in 32-bit floats, four pixels at a time, for `quads` pixel quads of one row;
// returns the largest distance of a sum from its integer plus its margin. Each float sum has at most
// four roundings, so it lies within 2^-22 * (|Y| + |products|) of the exact sum, and the extended sum
// within 2^-63 of that; the margin 2^-21 * (|Y| + 3 |Cb| + 3 |Cr|) covers both with room (every
// coefficient is below 3). When a sum plus its margin stays below one half from its integer, the
// exact and the extended sums round to that integer too.
template <int ShiftY, int ShiftCb, int ShiftCr>
[[gnu::always_inline]] inline __m128 ColourQuads(const float* const* row, uint32_t quads, int32_t (*rounded)[16]) {
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  const __m128 three = _mm_set1_ps(3.0f);
  const __m128 scale = _mm_set1_ps(0x1p-21f);
  // One distance per channel: three chains of maxima that do not wait on each other.
  __m128 farthest[3] = {_mm_setzero_ps(), _mm_setzero_ps(), _mm_setzero_ps()};
  for (uint32_t j = 0; j < quads; ++j) {
    const __m128 y = LoadSampleQuad<ShiftY>(row[0], j);
    const __m128 cb = LoadSampleQuad<ShiftCb>(row[1], j);
    const __m128 cr = LoadSampleQuad<ShiftCr>(row[2], j);
    const __m128 chroma = _mm_mul_ps(_mm_add_ps(_mm_and_ps(cb, absMask), _mm_and_ps(cr, absMask)), three);
    const __m128 margin = _mm_mul_ps(_mm_add_ps(_mm_and_ps(y, absMask), chroma), scale);
    const ColourSums<FloatQuad> sums(y, cb, cr);
    RoundQuad(sums.blue, margin, rounded[0] + 4 * j, farthest[0]);
    RoundQuad(sums.green, margin, rounded[1] + 4 * j, farthest[1]);
    RoundQuad(sums.red, margin, rounded[2] + 4 * j, farthest[2]);
  }
  return _mm_max_ps(_mm_max_ps(farthest[0], farthest[1]), farthest[2]);
}

#if defined(RENDER_JPEG_AVX2)
// LoadSampleQuad for pixels 8j to 8j + 7.
template <int Shift>
[[gnu::target("avx2"), gnu::always_inline]] inline __m256 LoadSampleOct(const float* r, uint32_t j) {
  if constexpr (Shift != 0) {
    const __m128 v = _mm_loadu_ps(r + 4 * j);
    return _mm256_set_m128(_mm_unpackhi_ps(v, v), _mm_unpacklo_ps(v, v));
  } else {
    return _mm256_loadu_ps(r + 8 * j);
  }
}

// RoundQuad for eight sums.
[[gnu::target("avx2"), gnu::always_inline]] inline void RoundOct(__m256 v, __m256 margin, int32_t* dest,
                                                                 __m256& farthest) {
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256i r = _mm256_cvtps_epi32(v);
  const __m256 distance = _mm256_and_ps(_mm256_sub_ps(v, _mm256_cvtepi32_ps(r)), absMask);  // exact
  farthest = _mm256_max_ps(farthest, _mm256_add_ps(distance, margin));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest), r);
}

// ColourQuads for a row of 16 pixels, eight at a time: the same sums and margins.
template <int ShiftY, int ShiftCb, int ShiftCr>
[[gnu::target("avx2"), gnu::always_inline]] inline __m128 ColourOcts(const float* const* row, int32_t (*rounded)[16]) {
  const __m256 absMask = _mm256_castsi256_ps(_mm256_set1_epi32(0x7FFFFFFF));
  const __m256 three = _mm256_set1_ps(3.0f);
  const __m256 scale = _mm256_set1_ps(0x1p-21f);
  __m256 farthest[3] = {_mm256_setzero_ps(), _mm256_setzero_ps(), _mm256_setzero_ps()};
  for (uint32_t j = 0; j < 2; ++j) {
    const __m256 y = LoadSampleOct<ShiftY>(row[0], j);
    const __m256 cb = LoadSampleOct<ShiftCb>(row[1], j);
    const __m256 cr = LoadSampleOct<ShiftCr>(row[2], j);
    const __m256 chroma = _mm256_mul_ps(_mm256_add_ps(_mm256_and_ps(cb, absMask), _mm256_and_ps(cr, absMask)), three);
    const __m256 margin = _mm256_mul_ps(_mm256_add_ps(_mm256_and_ps(y, absMask), chroma), scale);
    const __m256 blue = _mm256_add_ps(y, _mm256_mul_ps(cb, _mm256_set1_ps(kCbToBlue)));
    const __m256 green = _mm256_sub_ps(_mm256_sub_ps(y, _mm256_mul_ps(cb, _mm256_set1_ps(kCbToGreen))),
                                       _mm256_mul_ps(cr, _mm256_set1_ps(kCrToGreen)));
    const __m256 red = _mm256_add_ps(y, _mm256_mul_ps(cr, _mm256_set1_ps(kCrToRed)));
    RoundOct(blue, margin, rounded[0] + 8 * j, farthest[0]);
    RoundOct(green, margin, rounded[1] + 8 * j, farthest[1]);
    RoundOct(red, margin, rounded[2] + 8 * j, farthest[2]);
  }
  const __m256 most = _mm256_max_ps(_mm256_max_ps(farthest[0], farthest[1]), farthest[2]);
  return _mm_max_ps(_mm256_castps256_ps128(most), _mm256_extractf128_ps(most, 1));
}
#endif

// Largest |sample| of the rows of the first `count` components (whole group rows, four at a time).
inline bool SamplesAtMost(const float* const* row, const Component* components, int count, float limit) {
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 largest = _mm_setzero_ps();
  for (int i = 0; i < count; ++i) {
    for (uint32_t q = 0; q < components[i].sampleStride; q += 4) {
      largest = _mm_max_ps(largest, _mm_and_ps(_mm_loadu_ps(row[i] + q), absMask));
    }
  }
  return !_mm_movemask_ps(_mm_cmpgt_ps(largest, _mm_set1_ps(limit)));
}

// Four pixels of blue, green, red, 0 (a 32-bit lane each) as their 12 bytes at the bottom of the
// register: the two pixels of each 64-bit half joined into 6 bytes, then the upper 6 bytes moved down
// next to the lower.
inline __m128i PackQuad(__m128i quad) {
  const __m128i firstPixel = _mm_set1_epi64x(0x0000000000FFFFFFll);
  const __m128i secondPixel = _mm_set1_epi64x(0x0000FFFFFF000000ll);
  const __m128i joined =
      _mm_or_si128(_mm_and_si128(quad, firstPixel), _mm_and_si128(_mm_srli_epi64(quad, 8), secondPixel));
  return _mm_or_si128(_mm_move_epi64(joined), _mm_slli_si128(_mm_srli_si128(joined, 8), 6));
}

// Applies black to 16 pixels of blue, green and red as the plain path does (k x (255 - c) >> 8, k the
// black sample rounded, plus 128, limited to 0..255), in 16-bit lanes. The black samples of the row
// (16, or 8 replicated when black has half the largest factor) round exactly: a sample alone. Returns
// false (nothing changed) when one is 2^24 or larger, whose rounding the 32-bit lanes cannot hold.
inline bool ApplyBlack(const float* black, uint8_t blackShift, __m128i* bgr) {
  const __m128 absMask = _mm_castsi128_ps(_mm_set1_epi32(0x7FFFFFFF));
  __m128 k[4];
  for (uint32_t j = 0; j < 4; ++j) k[j] = blackShift ? LoadSampleQuad<1>(black, j) : LoadSampleQuad<0>(black, j);
  const __m128 largest = _mm_max_ps(_mm_max_ps(_mm_and_ps(k[0], absMask), _mm_and_ps(k[1], absMask)),
                                    _mm_max_ps(_mm_and_ps(k[2], absMask), _mm_and_ps(k[3], absMask)));
  if (_mm_movemask_ps(_mm_cmpge_ps(largest, _mm_set1_ps(0x1p24f)))) return false;
  const __m128i bias = _mm_set1_epi32(128);
  auto limited = [&](int j) { return _mm_add_epi32(_mm_cvtps_epi32(k[j]), bias); };
  const __m128i kBytes =
      _mm_packus_epi16(_mm_packs_epi32(limited(0), limited(1)), _mm_packs_epi32(limited(2), limited(3)));
  const __m128i zero = _mm_setzero_si128();
  const __m128i full = _mm_set1_epi16(255);
  const __m128i kLo = _mm_unpacklo_epi8(kBytes, zero), kHi = _mm_unpackhi_epi8(kBytes, zero);
  for (int ch = 0; ch < 3; ++ch) {
    // k x (255 - c) <= 65025: the low 16 bits of the product are the whole product.
    const __m128i lo = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(full, _mm_unpacklo_epi8(bgr[ch], zero)), kLo), 8);
    const __m128i hi = _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(full, _mm_unpackhi_epi8(bgr[ch], zero)), kHi), 8);
    bgr[ch] = _mm_packus_epi16(lo, hi);
  }
  return true;
}

// Writes w pixels (w <= 16) from the rounded values of blue, green and red (v + 128 limited to
// 0..255 by saturating packs; grey: one channel for all three); for YCCK, with black applied.
[[gnu::always_inline]] inline void StorePixels(const int32_t (*rounded)[16], bool grey, const float* black,
                                               uint8_t blackShift, uint32_t w, uint8_t* out) {
  const __m128i bias = _mm_set1_epi32(128);
  __m128i bgr[3];
  for (int ch = 0; ch < (grey ? 1 : 3); ++ch) {
    const __m128i* r = reinterpret_cast<const __m128i*>(rounded[ch]);
    const __m128i lo =
        _mm_packs_epi32(_mm_add_epi32(_mm_load_si128(r), bias), _mm_add_epi32(_mm_load_si128(r + 1), bias));
    const __m128i hi =
        _mm_packs_epi32(_mm_add_epi32(_mm_load_si128(r + 2), bias), _mm_add_epi32(_mm_load_si128(r + 3), bias));
    bgr[ch] = _mm_packus_epi16(lo, hi);
  }
  if (grey) bgr[1] = bgr[2] = bgr[0];
  if (black && ApplyBlack(black, blackShift, bgr)) black = nullptr;
  if (black) {
    const SharedTables& t = Tables();
    alignas(16) uint8_t bytes[3][16];
    for (int ch = 0; ch < 3; ++ch) _mm_store_si128(reinterpret_cast<__m128i*>(bytes[ch]), bgr[ch]);
    for (uint32_t px = 0; px < w; ++px) {
      // A sample alone rounds exactly.
      const uint32_t k = Limit(t, RoundHalfEven(black[px >> blackShift]));
      for (int ch = 0; ch < 3; ++ch) bytes[ch][px] = static_cast<uint8_t>((k * (255u - bytes[ch][px])) >> 8);
    }
    for (int ch = 0; ch < 3; ++ch) bgr[ch] = _mm_load_si128(reinterpret_cast<const __m128i*>(bytes[ch]));
  }
  // Blue, green, red, 0 per pixel, four pixels to a register.
  const __m128i zero = _mm_setzero_si128();
  const __m128i bgLo = _mm_unpacklo_epi8(bgr[0], bgr[1]), bgHi = _mm_unpackhi_epi8(bgr[0], bgr[1]);
  const __m128i rLo = _mm_unpacklo_epi8(bgr[2], zero), rHi = _mm_unpackhi_epi8(bgr[2], zero);
  const __m128i quads[4] = {_mm_unpacklo_epi16(bgLo, rLo), _mm_unpackhi_epi16(bgLo, rLo), _mm_unpacklo_epi16(bgHi, rHi),
                            _mm_unpackhi_epi16(bgHi, rHi)};
  if (w % 4 == 0) {
    // Each quad as its 12 bytes: 16-byte stores whose last 4 bytes the next quad overwrites, the last
    // quad as 8 + 4 bytes (nothing written past the row).
    const uint32_t count = w / 4;
    for (uint32_t j = 0; j + 1 < count; ++j) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 12 * j), PackQuad(quads[j]));
    }
    const __m128i last = PackQuad(quads[count - 1]);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 12 * (count - 1)), last);
    const uint32_t tail = static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_srli_si128(last, 8)));
    std::memcpy(out + 12 * (count - 1) + 8, &tail, 4);
    return;
  }
  // Otherwise each pixel as 4 bytes whose last one the next pixel overwrites, the last pixel as 3.
  alignas(16) uint32_t words[16];
  for (int j = 0; j < 4; ++j) _mm_store_si128(reinterpret_cast<__m128i*>(words + 4 * j), quads[j]);
  for (uint32_t px = 0; px + 1 < w; ++px) std::memcpy(out + 3 * px, &words[px], 4);
  std::memcpy(out + 3 * (w - 1), &words[w - 1], 3);
}
#endif

#if defined(RENDER_JPEG_AVX2)
// Byte shuffles that interleave 16 bytes of blue, green and red into the 48 bytes of 16 pixels:
// masks[part][channel] gives bytes 16 part to 16 part + 15 their channel's byte (-1: none).
struct InterleaveMasks {
  alignas(16) int8_t masks[3][3][16];
};
constexpr InterleaveMasks MakeInterleaveMasks() {
  InterleaveMasks m{};
  for (int part = 0; part < 3; ++part) {
    for (int channel = 0; channel < 3; ++channel) {
      for (int j = 0; j < 16; ++j) {
        const int i = 16 * part + j;
        m.masks[part][channel][j] = static_cast<int8_t>(i % 3 == channel ? i / 3 : -1);
      }
    }
  }
  return m;
}
inline constexpr InterleaveMasks kInterleave = MakeInterleaveMasks();

// StorePixels for a row of 16 pixels without black: the same bytes, interleaved by byte shuffles.
[[gnu::target("avx2"), gnu::always_inline]] inline void StoreRow16(const int32_t (*rounded)[16], uint8_t* out) {
  const __m128i bias = _mm_set1_epi32(128);
  __m128i bgr[3];
  for (int ch = 0; ch < 3; ++ch) {
    const __m128i* r = reinterpret_cast<const __m128i*>(rounded[ch]);
    const __m128i lo =
        _mm_packs_epi32(_mm_add_epi32(_mm_load_si128(r), bias), _mm_add_epi32(_mm_load_si128(r + 1), bias));
    const __m128i hi =
        _mm_packs_epi32(_mm_add_epi32(_mm_load_si128(r + 2), bias), _mm_add_epi32(_mm_load_si128(r + 3), bias));
    bgr[ch] = _mm_packus_epi16(lo, hi);
  }
  for (int part = 0; part < 3; ++part) {
    const __m128i(*masks)[1] = reinterpret_cast<const __m128i(*)[1]>(kInterleave.masks[part]);
    const __m128i bytes = _mm_or_si128(_mm_or_si128(_mm_shuffle_epi8(bgr[0], _mm_load_si128(masks[0])),
                                                    _mm_shuffle_epi8(bgr[1], _mm_load_si128(masks[1]))),
                                       _mm_shuffle_epi8(bgr[2], _mm_load_si128(masks[2])));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * part), bytes);
  }
}

// The colour formula (ColourOcts) for the h rows of 16 pixels of an MCU group: row py of a component
// starts at samples + (py >> shiftY) x rowLength, its pixels at out - py x stride. Returns a bit for
// each row where some sum plus its margin lies within one half of a rounding boundary. The other
// rows are written (out not null: Y, Cb, Cr) or left rounded in rounded[py] (YCCK, whose black the
// caller applies).
template <int ShiftY, int ShiftCb, int ShiftCr>
[[gnu::target("avx2")]] uint32_t ColourRowsAvx2(const float* const* samples, const uint32_t* rowLength,
                                                const uint32_t* shiftY, uint32_t h, int32_t (*rounded)[3][16],
                                                uint8_t* out, size_t stride) {
  const __m128 half = _mm_set1_ps(0.5f);
  uint32_t near = 0;
  for (uint32_t py = 0; py < h; ++py) {
    const float* row[3];
    for (int i = 0; i < 3; ++i) row[i] = samples[i] + (py >> shiftY[i]) * rowLength[i];
    const __m128 farthest = ColourOcts<ShiftY, ShiftCb, ShiftCr>(row, rounded[py]);
    const bool rowNear = _mm_movemask_ps(_mm_cmpge_ps(farthest, half)) != 0;
    near |= static_cast<uint32_t>(rowNear) << py;
    if (out && !rowNear) StoreRow16(rounded[py], out - py * stride);
  }
  return near;
}
#endif

}  // namespace

// Writes the pixels of `count` MCUs of one group, from firstMcuX on, that lie inside the picture: grey,
// Y Cb Cr, YCCK, RGB or CMYK by the colour model.
void Decoder::ConvertJpegYcbcr(uint32_t firstMcuX, uint32_t count, uint32_t mcuY) {
  const uint32_t mcuWidth = 8u * maxH;
  const uint32_t mcuHeight = 8u * maxV;
  const uint32_t x0 = firstMcuX * mcuWidth;
  const uint32_t y0 = mcuY * mcuHeight;
  const uint32_t w = width - x0 < count * mcuWidth ? width - x0 : count * mcuWidth;
  const uint32_t h = height - y0 < mcuHeight ? height - y0 : mcuHeight;
  const size_t stride = static_cast<size_t>(width) * 3;
  std::memset(&mcuDone[static_cast<size_t>(mcuY) * mcusWide + firstMcuX], 1, count);
#if defined(__SSE2__)
  if (VectorPaths() &&
      ((colour == ColourModel::kYcc && componentCount == 3) || (colour == ColourModel::kYcck && componentCount == 4))) {
    uint8_t* out = pixels + (height - 1 - y0) * stride + static_cast<size_t>(x0) * 3;
    WithShifts(components, [&]<int ShiftY, int ShiftCb, int ShiftCr>() {
      if (avx2) return ConvertMcuFloat<ShiftY, ShiftCb, ShiftCr, true>(w, h, out, stride);
      ConvertMcuFloat<ShiftY, ShiftCb, ShiftCr, false>(w, h, out, stride);
    });
    return;
  }
#endif
  for (uint32_t py = 0; py < h; ++py) {
    uint8_t* out = pixels + (height - 1 - (y0 + py)) * stride + static_cast<size_t>(x0) * 3;
    const float* row[kMaxComponents] = {};
    for (int i = 0; i < componentCount; ++i) {
      const Component& c = components[i];
      row[i] = c.samples + (py >> c.shiftY) * c.sampleStride;
    }
    if (colour == ColourModel::kRgb || colour == ColourModel::kCmyk) {
      ConvertRowDirect(row, w, out);
    } else if (!ConvertRowVector(row, w, out)) {
      ConvertRowPlain(row, w, out);
    }
  }
}

// One row of an RGB or CMYK picture: each sample alone rounded and limited; inverted CMYK becomes
// red = cyan x black / 255 (and likewise), rounded, as libjpeg's tools turn it into RGB.
void Decoder::ConvertRowDirect(const float* const* row, uint32_t w, uint8_t* out) const {
  const SharedTables& t = Tables();
  for (uint32_t px = 0; px < w; ++px) {
    uint32_t v[kMaxComponents];
    for (int i = 0; i < componentCount; ++i) v[i] = Limit(t, RoundHalfEven(row[i][px >> components[i].shiftX]));
    if (colour == ColourModel::kCmyk) {
      for (int i = 0; i < 3; ++i) v[i] = (v[i] * v[3] + 127) / 255;
    }
    out[0] = static_cast<uint8_t>(v[2]);
    out[1] = static_cast<uint8_t>(v[1]);
    out[2] = static_cast<uint8_t>(v[0]);
    out += 3;
  }
}

// One row of an MCU: each sum in extended precision, rounded to the nearest integer (ties to even).
void Decoder::ConvertRowPlain(const float* const* row, uint32_t w, uint8_t* out) const {
  const SharedTables& t = Tables();
  const uint8_t s0 = components[0].shiftX;
  if (componentCount == 1) {
    for (uint32_t px = 0; px < w; ++px) {
      uint8_t v = Limit(t, RoundHalfEven(row[0][px >> s0]));
      out[0] = out[1] = out[2] = v;
      out += 3;
    }
    return;
  }
  const uint8_t s1 = components[1].shiftX;
  const uint8_t s2 = components[2].shiftX;
  const uint8_t s3 = componentCount == 4 ? components[3].shiftX : 0;
  // The products of a 32-bit float coefficient and a 32-bit float sample have at most 48 significant
  // bits, so they are exact in double precision: computed once per chroma sample, then added to Y in
  // extended precision in the order of the formula.
  double cbBlue[16], cbGreen[16], crGreen[16], crRed[16];
  const uint32_t chromaWidth = components[1].sampleStride;
  for (uint32_t i = 0; i < chromaWidth && i < 16; ++i) {
    cbBlue[i] = static_cast<double>(kCbToBlue) * row[1][i];
    cbGreen[i] = static_cast<double>(kCbToGreen) * row[1][i];
  }
  for (uint32_t i = 0; i < components[2].sampleStride && i < 16; ++i) {
    crGreen[i] = static_cast<double>(kCrToGreen) * row[2][i];
    crRed[i] = static_cast<double>(kCrToRed) * row[2][i];
  }
  for (uint32_t px = 0; px < w; ++px) {
    const long double y = row[0][px >> s0];
    const uint32_t i1 = px >> s1, i2 = px >> s2;
    uint8_t blue = Limit(t, RoundHalfEven(y + static_cast<long double>(cbBlue[i1])));
    uint8_t green =
        Limit(t, RoundHalfEven(y - static_cast<long double>(cbGreen[i1]) - static_cast<long double>(crGreen[i2])));
    uint8_t red = Limit(t, RoundHalfEven(y + static_cast<long double>(crRed[i2])));
    if (componentCount == 4) {
      uint32_t k = Limit(t, RoundHalfEven(row[3][px >> s3]));
      blue = static_cast<uint8_t>((k * (255u - blue)) >> 8);
      green = static_cast<uint8_t>((k * (255u - green)) >> 8);
      red = static_cast<uint8_t>((k * (255u - red)) >> 8);
    }
    out[0] = blue;
    out[1] = green;
    out[2] = red;
    out += 3;
  }
}

#if defined(__SSE2__)
// A grey row as it is, four pixels at a time: a sample alone rounds exactly. Returns false (nothing
// written) when a sample is larger than 4096; the caller then takes ConvertRowFast.
bool Decoder::ConvertRowGrey(const float* const* row, uint32_t w, uint8_t* out) const {
  if (!SamplesAtMost(row, components, 1, 4096.0f)) return false;
  const uint32_t quads = (w + 3) / 4;
  alignas(16) int32_t rounded[3][16];
  for (uint32_t j = 0; j < 4; ++j) {  // the lanes past the row are packed but not stored
    const __m128i v = j < quads ? _mm_cvtps_epi32(_mm_loadu_ps(row[0] + 4 * j)) : _mm_setzero_si128();
    _mm_store_si128(reinterpret_cast<__m128i*>(rounded[0] + 4 * j), v);
  }
  StorePixels(rounded, true, nullptr, 0, w, out);
  return true;
}

// The h rows of w pixels of one Y, Cb, Cr (or YCCK) MCU group, the first at out, in 32-bit floats four pixels at a
// time (see ColourQuads), with the components' horizontal shifts as constants. Y, Cb, Cr need no
// bound on the samples: from 2^20 up, the margin alone exceeds one half (and a sum beyond the 32-bit
// range turns into -2^31, far from itself). A row where some sum lies too near a rounding boundary
// goes to ConvertRowFast, and from there to ConvertRowPlain.
template <int ShiftY, int ShiftCb, int ShiftCr, bool Avx2>
void Decoder::ConvertMcuFloat(uint32_t w, uint32_t h, uint8_t* out, size_t stride) const {
  const uint32_t quads = (w + 3) / 4;
  alignas(16) int32_t rounded[3][16];
  for (int ch = 0; ch < 3; ++ch) {  // the lanes past the row, packed but not stored
    for (uint32_t j = quads; j < 4; ++j) {
      _mm_store_si128(reinterpret_cast<__m128i*>(rounded[ch] + 4 * j), _mm_setzero_si128());
    }
  }
  const __m128 half = _mm_set1_ps(0.5f);
  // The components' rows in locals: the pixel stores could reach the members, which the loop would
  // then read again for every row. YCCK's black is applied as the pixels are stored.
  const int count = componentCount;
  const uint8_t blackShift = count == 4 ? components[3].shiftX : 0;
  const float* samples[kMaxComponents];
  uint32_t rowLength[kMaxComponents], shiftY[kMaxComponents];
  for (int i = 0; i < count; ++i) {
    samples[i] = components[i].samples;
    rowLength[i] = components[i].sampleStride;
    shiftY[i] = components[i].shiftY;
  }
  // With AVX2, whole rows of 16 pixels are converted for all rows at once, eight pixels at a time.
  const bool wide = Avx2 && quads == 4;
  alignas(16) int32_t wideRounded[Avx2 ? 16 : 1][3][16];
  uint32_t nearRows = 0;
  // Y, Cb, Cr rows of 16 pixels that need no care are written there.
  const bool written = wide && count == 3 && w == 16;
#if defined(RENDER_JPEG_AVX2)
  if (wide) {
    nearRows = ColourRowsAvx2<ShiftY, ShiftCb, ShiftCr>(samples, rowLength, shiftY, h, wideRounded,
                                                        written ? out : nullptr, stride);
  }
#endif
  for (uint32_t py = 0; py < h; ++py, out -= stride) {
    if (written && !((nearRows >> py) & 1)) continue;
    const float* row[kMaxComponents] = {};
    for (int i = 0; i < count; ++i) row[i] = samples[i] + (py >> shiftY[i]) * rowLength[i];
    // Whole rows of 16 pixels (the MCUs of 2 x 1 and 2 x 2 sampling) with the quad count a constant.
    bool near;
    if (wide) {
      near = (nearRows >> py) & 1;
    } else {
      const __m128 farthest = quads == 4 ? ColourQuads<ShiftY, ShiftCb, ShiftCr>(row, 4, rounded)
                                         : ColourQuads<ShiftY, ShiftCb, ShiftCr>(row, quads, rounded);
      near = _mm_movemask_ps(_mm_cmpge_ps(farthest, half)) != 0;
    }
    if (near) {
      if (!ConvertRowFast(row, w, out)) ConvertRowPlain(row, w, out);
    } else {
      StorePixels(wide ? wideRounded[py] : rounded, false, row[3], blackShift, w, out);
    }
  }
}

// The same row two pixels at a time in double precision. A sample or a product is exact in double
// precision; with every |sample| <= 4096 each sum (one or two additions) lies within 2^-38 of the
// exact value, and so does the extended sum. Where no sum lies within 2^-30 of a half (a rounding
// boundary), both round to the same integer. Returns false (nothing written) otherwise, and when a
// sample is larger; the caller then converts the row in extended precision.
bool Decoder::ConvertRowFast(const float* const* row, uint32_t w, uint8_t* out) const {
  const uint32_t pairs = (w + 1) / 2;
  alignas(16) int32_t rounded[3][16] = {};  // per channel, the sums rounded to integers
  const bool grey = componentCount == 1;
  if (!SamplesAtMost(row, components, grey ? 1 : 3, 4096.0f)) return false;
  __m128d farthest = _mm_setzero_pd();
  if (grey) {
    for (uint32_t j = 0; j < pairs; ++j) RoundPair(LoadSamplePair<0>(row[0], j), rounded[0] + 2 * j, farthest);
  } else {
    farthest = WithShifts(components, [&]<int ShiftY, int ShiftCb, int ShiftCr>() {
      return ColourPairs<ShiftY, ShiftCb, ShiftCr>(row, pairs, rounded);
    });
  }
  // A sample alone is exact, so for grey a distance of one half is a real tie, which the rounding
  // above already broke to even; the plain path gives the same, and the check stays simple.
  if (_mm_movemask_pd(_mm_cmpge_pd(farthest, _mm_set1_pd(0.5 - 0x1p-30)))) return false;
  const bool ycck = componentCount == 4;
  StorePixels(rounded, grey, ycck ? row[3] : nullptr, ycck ? components[3].shiftX : 0, w, out);
  return true;
}
#endif

// One row by the vector paths: grey rows as they are, else the double path. Returns false (nothing written)
// when neither vouches for the row, or in scalar and plain decodes and builds without SSE2.
bool Decoder::ConvertRowVector(const float* const* row, uint32_t w, uint8_t* out) const {
#if defined(__SSE2__)
  return VectorPaths() && ((componentCount == 1 && ConvertRowGrey(row, w, out)) || ConvertRowFast(row, w, out));
#else
  (void)row;
  (void)w;
  (void)out;
  return false;
#endif
}

// Blackens the pixels of every MCU that the data did not reach (an early end), so no stale memory
// is handed out.
void Decoder::ZeroUnconverted() {
  const uint32_t mcuWidth = 8u * maxH;
  const uint32_t mcuHeight = 8u * maxV;
  const size_t stride = static_cast<size_t>(width) * 3;
  for (uint32_t my = 0; my < mcusHigh; ++my) {
    for (uint32_t mx = 0; mx < mcusWide; ++mx) {
      if (mcuDone[static_cast<size_t>(my) * mcusWide + mx]) continue;
      const uint32_t x0 = mx * mcuWidth, y0 = my * mcuHeight;
      const uint32_t w = width - x0 < mcuWidth ? width - x0 : mcuWidth;
      const uint32_t h = height - y0 < mcuHeight ? height - y0 : mcuHeight;
      for (uint32_t py = 0; py < h; ++py) {
        std::memset(pixels + (height - 1 - (y0 + py)) * stride + static_cast<size_t>(x0) * 3, 0,
                    static_cast<size_t>(w) * 3);
      }
    }
  }
}

}  // namespace render::jpeg_detail
