/*
 * Transforms 8 x 8 coefficient blocks back to sample values and stores them as clamped pixels.
 * InverseDct8x8 runs a row pass and then a column pass in place, and a store routine afterwards
 * either writes the block with a bias of 128 or adds it to the pixels already in the destination.
 * The passes share a fixed-point scale: rows leave three extra fraction bits that the columns
 * remove. No state is kept between calls.
 */
#include "media/video/idct.h"

#if defined(__SSE2__)
#include <emmintrin.h>

#endif

namespace media {

namespace mpegvideo {
namespace {

// 2048 x sqrt(2) x cos(k x pi / 16), k = 1, 2, 3, 5, 6, 7.
constexpr int kW1 = 2841;
// There is no constant for k = 4 because it equals exactly 2048, which the row pass applies as a
// plain multiplication.
constexpr int kW2 = 2676;
constexpr int kW3 = 2408;
constexpr int kW5 = 1609;
constexpr int kW6 = 1108;
constexpr int kW7 = 565;

// (x x 181 + 128) >> 8, the 1/sqrt(2) rotation; 64-bit so that wild coefficients cannot overflow.
inline int Rotate181(int x) { return static_cast<int>((int64_t{x} * 181 + 128) >> 8); }

// One row: in place, outputs shifted right by 8.
void RowPass(int16_t* b) {
  int x1 = b[4] * 2048, x2 = b[6], x3 = b[2], x4 = b[1], x5 = b[7], x6 = b[5], x7 = b[3];
  // With only the first coefficient set, all eight outputs are equal. The shortcut matches the
  // full path exactly, since (b[0] x 2048 + 128) >> 8 is b[0] x 8.
  if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
    int16_t dc = static_cast<int16_t>(b[0] * 8);
    for (int i = 0; i < 8; ++i) b[i] = dc;
    return;
  }
  // The added 128 is half of the final divisor 256, so the shift by 8 at the end rounds to
  // nearest.
  int x0 = b[0] * 2048 + 128;
  // First stage.
  int x8 = kW7 * (x4 + x5);
  // Each rotation takes three multiplications instead of four by sharing x8. Expanded, x4 becomes
  // kW1 x x4 + kW7 x x5 and x5 becomes kW7 x x4 - kW1 x x5, both from the old values. x8 must
  // therefore be computed before either is overwritten.
  x4 = x8 + (kW1 - kW7) * x4;
  x5 = x8 - (kW1 + kW7) * x5;
  x8 = kW3 * (x6 + x7);
  x6 = x8 - (kW3 - kW5) * x6;
  x7 = x8 - (kW3 + kW5) * x7;
  // Second stage.
  x8 = x0 + x1;
  x0 -= x1;
  x1 = kW6 * (x3 + x2);
  x2 = x1 - (kW2 + kW6) * x2;
  x3 = x1 + (kW2 - kW6) * x3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;
  // Third stage.
  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  x2 = Rotate181(x4 + x5);
  x4 = Rotate181(x4 - x5);
  // Fourth stage.
  b[0] = static_cast<int16_t>((x7 + x1) >> 8);
  b[1] = static_cast<int16_t>((x3 + x2) >> 8);
  b[2] = static_cast<int16_t>((x0 + x4) >> 8);
  b[3] = static_cast<int16_t>((x8 + x6) >> 8);
  b[4] = static_cast<int16_t>((x8 - x6) >> 8);
  b[5] = static_cast<int16_t>((x0 - x4) >> 8);
  b[6] = static_cast<int16_t>((x3 - x2) >> 8);
  b[7] = static_cast<int16_t>((x7 - x1) >> 8);
}

// One column (elements 8 apart): in place, outputs shifted right by 14.
void ColumnPass(int16_t* b) {
  int x1 = b[8 * 4] * 256, x2 = b[8 * 6], x3 = b[8 * 2], x4 = b[8 * 1], x5 = b[8 * 7], x6 = b[8 * 5], x7 = b[8 * 3];
  if (!(x1 | x2 | x3 | x4 | x5 | x6 | x7)) {
    // Equals the full path, (b[0] x 256 + 8192) >> 14. A lone coefficient of 80 leaves the row
    // pass as 640, and (640 + 32) >> 6 = 10 fills the block.
    int16_t v = static_cast<int16_t>((b[0] + 32) >> 6);
    for (int i = 0; i < 8; ++i) b[8 * i] = v;
    return;
  }
  int x0 = b[0] * 256 + 8192;
  // First stage.
  int x8 = kW7 * (x4 + x5) + 4;
  // Products carry 11 fraction bits while x0 and x1 carry 8, so each product is shifted down by 3
  // to match, with the 4 in x8 for rounding. This also keeps the intermediate values smaller.
  x4 = (x8 + (kW1 - kW7) * x4) >> 3;
  x5 = (x8 - (kW1 + kW7) * x5) >> 3;
  x8 = kW3 * (x6 + x7) + 4;
  x6 = (x8 - (kW3 - kW5) * x6) >> 3;
  x7 = (x8 - (kW3 + kW5) * x7) >> 3;
  // Second stage.
  x8 = x0 + x1;
  x0 -= x1;
  x1 = kW6 * (x3 + x2) + 4;
  x2 = (x1 - (kW2 + kW6) * x2) >> 3;
  x3 = (x1 + (kW2 - kW6) * x3) >> 3;
  x1 = x4 + x6;
  x4 -= x6;
  x6 = x5 + x7;
  x5 -= x7;
  // Third stage.
  x7 = x8 + x3;
  x8 -= x3;
  x3 = x0 + x2;
  x0 -= x2;
  x2 = Rotate181(x4 + x5);
  x4 = Rotate181(x4 - x5);
  // Fourth stage.
  b[8 * 0] = static_cast<int16_t>((x7 + x1) >> 14);
  b[8 * 1] = static_cast<int16_t>((x3 + x2) >> 14);
  b[8 * 2] = static_cast<int16_t>((x0 + x4) >> 14);
  b[8 * 3] = static_cast<int16_t>((x8 + x6) >> 14);
  b[8 * 4] = static_cast<int16_t>((x8 - x6) >> 14);
  b[8 * 5] = static_cast<int16_t>((x0 - x4) >> 14);
  b[8 * 6] = static_cast<int16_t>((x3 - x2) >> 14);
  b[8 * 7] = static_cast<int16_t>((x7 - x1) >> 14);
}

}  // namespace

// Rows must come first, because the column pass expects their extra precision. In the other order
// a lone 80 would become (80 + 32) >> 6 = 1 and then 8 instead of 10.
void InverseDct8x8(int16_t* block) {
  for (int i = 0; i < 8; ++i) RowPass(block + 8 * i);
  for (int i = 0; i < 8; ++i) ColumnPass(block + i);
}

// Fixed when the code is built, by the same macro that selects the SSE2 bodies; the processor is
// not probed.
int HasMmx() {
#if defined(__SSE2__)
  return 1;
#else
  return 0;
#endif
}

// The stride applies to the destination only; the block is always eight packed rows of eight.
void PutBlockPlain(const int16_t* block, uint8_t* dst, int stride) {
  for (int y = 0; y < 8; ++y, dst += stride, block += 8)
    for (int x = 0; x < 8; ++x) dst[x] = ClampPixel(block[x] + 128);
}

void AddBlockPlain(const int16_t* block, uint8_t* dst, int stride) {
  for (int y = 0; y < 8; ++y, dst += stride, block += 8)
    for (int x = 0; x < 8; ++x) dst[x] = ClampPixel(block[x] + dst[x]);
}

#if defined(__SSE2__)
void PutBlockSimd(const int16_t* block, uint8_t* dst, int stride) {
  const __m128i bias = _mm_set1_epi16(128);
  for (int y = 0; y < 8; ++y, dst += stride, block += 8) {
    // The saturating add matters for extreme values: 32767 + 128 stays at 32767 and packs to 255,
    // as in the plain routine. A wrapping add would turn negative and pack to 0.
    __m128i v = _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), bias);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(v, v));
  }
}

void AddBlockSimd(const int16_t* block, uint8_t* dst, int stride) {
  const __m128i zero = _mm_setzero_si128();
  for (int y = 0; y < 8; ++y, dst += stride, block += 8) {
    // Widens the eight predicted pixels to 16 bits so that signed residuals can be added before
    // packing clamps the sums to 0..255.
    __m128i p = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(dst)), zero);
    __m128i v = _mm_adds_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(block)), p);
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dst), _mm_packus_epi16(v, v));
  }
}
#else
// Without SSE2 these names forward to the plain routines, so callers can link against them in any
// build.
void PutBlockSimd(const int16_t* block, uint8_t* dst, int stride) { PutBlockPlain(block, dst, stride); }
void AddBlockSimd(const int16_t* block, uint8_t* dst, int stride) { AddBlockPlain(block, dst, stride); }
#endif

}  // namespace mpegvideo

}  // namespace media
