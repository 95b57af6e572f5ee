// JPEG decoder (see jpeg.h): the inverse DCT of a block: the plain form in extended precision and the
// fast passes in double precision (plain C++ and SSE2) that give the same floats.
#include <bit>
#include <cmath>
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

// The column pass in double precision, for the outputs where that provably gives the float that the
// extended-precision sum gives. Each product of a 32-bit float row value and a 32-bit float basis entry
// is exact in double precision. The sums use the even-odd split of the basis (basis[7 - y][k] =
// (-1)^k basis[y][k], which Tables checks): for y < 4, E is the sum over even k and O the sum over odd
// k (at most four products each), out[y] = E + O and out[7 - y] = E - O; half the products of the
// direct sums. That double sum (at most seven roundings) and the extended sum (up to 8 terms in order
// of k) both lie within 7 * 2^-53 * sum|products| <= 2^-51 * sum|row values| of the exact sum. When
// rounding the double sum minus and plus a wider margin (2^-48 * sum|row values|) to 32-bit floats
// gives one float, every value in that interval, the extended sum among them, rounds to that same
// float. Rows are the bits of rowMask (the rows with a non-zero value). Returns false (nothing
// written) when some output lies too near a rounding boundary; the caller then forms the extended
// sums.
bool ColumnsInDoubleScalar(const float* pass, uint32_t rowMask, float* out, int stride) {
  const SharedTables& t = Tables();
  double half[2][4][8] = {};  // [parity of k][y < 4][x]
  double magnitude[8] = {};
  for (uint32_t bits = rowMask; bits; bits &= bits - 1) {
    const int k = std::countr_zero(bits);
    const float* p = pass + k * 8;
    double(*h)[8] = half[k & 1];
    for (int x = 0; x < 8; ++x) magnitude[x] += std::fabs(static_cast<double>(p[x]));
    for (int y = 0; y < 4; ++y) {
      const double b = t.basisByK[k][y];
      for (int x = 0; x < 8; ++x) h[y][x] += static_cast<double>(p[x]) * b;
    }
  }
  float result[8][8];
  bool ambiguous = false;
  for (int x = 0; x < 8; ++x) {
    const double margin = magnitude[x] * 0x1p-48;
    for (int y = 0; y < 4; ++y) {
      for (int side = 0; side < 2; ++side) {  // y, then 7 - y
        const double sum = side ? half[0][y][x] - half[1][y][x] : half[0][y][x] + half[1][y][x];
        const float lo = static_cast<float>(sum - margin);
        ambiguous |= lo != static_cast<float>(sum + margin);
        result[side ? 7 - y : y][x] = lo;
      }
    }
  }
  if (ambiguous) return false;
  for (int y = 0; y < 8; ++y) std::memcpy(out + y * stride, result[y], sizeof result[y]);
  return true;
}

#if defined(__SSE2__)
// ColumnsInDoubleScalar with two columns per register, four columns at a time: the 16 even and odd
// sums of four columns stay in registers while the even rows, then the odd rows, are added in.
bool ColumnsInDoubleSse2(const float* pass, uint32_t rowMask, float* out, int stride) {
  const SharedTables& t = Tables();
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  alignas(16) float result[8][8];
  __m128 ambiguous = _mm_setzero_ps();
  for (int x0 = 0; x0 < 8; x0 += 4) {
    __m128d half[2][4][2];  // [parity of k][y < 4][column pair]
    __m128d magnitude[2] = {_mm_setzero_pd(), _mm_setzero_pd()};
    for (int parity = 0; parity < 2; ++parity) {
      __m128d s[4][2];
      for (int y = 0; y < 4; ++y) s[y][0] = s[y][1] = _mm_setzero_pd();
      for (uint32_t bits = rowMask & (parity ? 0xAAu : 0x55u); bits; bits &= bits - 1) {
        const int k = std::countr_zero(bits);
        const __m128 p = _mm_load_ps(pass + k * 8 + x0);
        const __m128d v0 = _mm_cvtps_pd(p), v1 = _mm_cvtps_pd(_mm_movehl_ps(p, p));
        magnitude[0] = _mm_add_pd(magnitude[0], _mm_and_pd(v0, absMask));
        magnitude[1] = _mm_add_pd(magnitude[1], _mm_and_pd(v1, absMask));
        for (int y = 0; y < 4; ++y) {
          const __m128d b = _mm_load_pd(t.basisPairs[k][y]);
          s[y][0] = _mm_add_pd(s[y][0], _mm_mul_pd(v0, b));
          s[y][1] = _mm_add_pd(s[y][1], _mm_mul_pd(v1, b));
        }
      }
      for (int y = 0; y < 4; ++y) half[parity][y][0] = s[y][0], half[parity][y][1] = s[y][1];
    }
    const __m128d scale = _mm_set1_pd(0x1p-48);
    const __m128d m0 = _mm_mul_pd(magnitude[0], scale), m1 = _mm_mul_pd(magnitude[1], scale);
    // Rounds the pairs below and above each sum to floats; notes where the two differ.
    auto ends = [&](__m128d a, __m128d b, float* dest) {
      const __m128 lo = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(a, m0)), _mm_cvtpd_ps(_mm_sub_pd(b, m1)));
      const __m128 hi = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(a, m0)), _mm_cvtpd_ps(_mm_add_pd(b, m1)));
      ambiguous = _mm_or_ps(ambiguous, _mm_cmpneq_ps(lo, hi));
      _mm_store_ps(dest, lo);
    };
    for (int y = 0; y < 4; ++y) {
      ends(_mm_add_pd(half[0][y][0], half[1][y][0]), _mm_add_pd(half[0][y][1], half[1][y][1]), result[y] + x0);
      ends(_mm_sub_pd(half[0][y][0], half[1][y][0]), _mm_sub_pd(half[0][y][1], half[1][y][1]), result[7 - y] + x0);
    }
  }
  if (_mm_movemask_ps(ambiguous)) return false;
  for (int y = 0; y < 8; ++y) std::memcpy(out + y * stride, result[y], sizeof result[y]);
  return true;
}
#endif

#if defined(RENDER_JPEG_AVX2)
// Rounds the four values below and above the sums (a -/+ m) to floats into dest; notes where the two
// differ.
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void RoundEnds(__m256d a, __m256d m, float* dest,
                                                                      __m128& ambiguous) {
  const __m128 lo = _mm256_cvtpd_ps(_mm256_sub_pd(a, m));
  const __m128 hi = _mm256_cvtpd_ps(_mm256_add_pd(a, m));
  ambiguous = _mm_or_ps(ambiguous, _mm_cmpneq_ps(lo, hi));
  _mm_storeu_ps(dest, lo);
}

// ColumnsInDoubleSse2 with four columns per register, both halves of the block in one walk over its
// rows: the same products and sums, in the same order. Each product is exact in double precision, so
// a fused multiply-add rounds the sum as the addition of the product does, and the results are those
// of the SSE2 form. The outputs go straight to out; when it returns false (some output too near a
// rounding boundary) the caller overwrites them all.
[[gnu::target("avx2,fma")]] bool ColumnsInDoubleAvx2(const float* pass, uint32_t rowMask, float* out, int stride) {
  const SharedTables& t = Tables();
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  __m256d half[2][4][2];  // [parity of k][y < 4][columns 0-3, 4-7]
  __m256d magnitude[2] = {_mm256_setzero_pd(), _mm256_setzero_pd()};
  for (int parity = 0; parity < 2; ++parity) {
    __m256d s[4][2];
    for (int y = 0; y < 4; ++y) s[y][0] = s[y][1] = _mm256_setzero_pd();
    for (uint32_t bits = rowMask & (parity ? 0xAAu : 0x55u); bits; bits &= bits - 1) {
      const int k = std::countr_zero(bits);
      const __m256d v0 = _mm256_cvtps_pd(_mm_load_ps(pass + k * 8));
      const __m256d v1 = _mm256_cvtps_pd(_mm_load_ps(pass + k * 8 + 4));
      magnitude[0] = _mm256_add_pd(magnitude[0], _mm256_and_pd(v0, absMask));
      magnitude[1] = _mm256_add_pd(magnitude[1], _mm256_and_pd(v1, absMask));
      for (int y = 0; y < 4; ++y) {
        const __m256d b = _mm256_broadcast_sd(&t.basisByK[k][y]);
        s[y][0] = _mm256_fmadd_pd(v0, b, s[y][0]);
        s[y][1] = _mm256_fmadd_pd(v1, b, s[y][1]);
      }
    }
    for (int y = 0; y < 4; ++y) half[parity][y][0] = s[y][0], half[parity][y][1] = s[y][1];
  }
  __m128 ambiguous = _mm_setzero_ps();
  for (int x = 0; x < 2; ++x) {
    const __m256d m = _mm256_mul_pd(magnitude[x], _mm256_set1_pd(0x1p-48));
    for (int y = 0; y < 4; ++y) {
      RoundEnds(_mm256_add_pd(half[0][y][x], half[1][y][x]), m, out + y * stride + 4 * x, ambiguous);
      RoundEnds(_mm256_sub_pd(half[0][y][x], half[1][y][x]), m, out + (7 - y) * stride + 4 * x, ambiguous);
    }
  }
  return !_mm_movemask_ps(ambiguous);
}

// RowsInDoubleSse2 with the four even and the four odd sums of a row in one register each: the
// products of four coefficients at once, each added in order of k as there (by fused multiply-adds:
// the products and sums are exact).
[[gnu::target("avx2,fma")]] bool RowsInDoubleAvx2(const int32_t* block, const double* quant, uint32_t rowMask,
                                                  float* pass) {
  const SharedTables& t = Tables();
  const __m256d absMask = _mm256_castsi256_pd(_mm256_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  __m256d largest = _mm256_setzero_pd();
  for (uint32_t bits = rowMask; bits; bits &= bits - 1) {
    const int r = std::countr_zero(bits);
    __m256d even = _mm256_setzero_pd(), odd = _mm256_setzero_pd();  // x = 0 to 3
    for (int j = 0; j < 2; ++j) {                                   // k = 4j to 4j + 3
      const __m128i coefficients = _mm_loadu_si128(reinterpret_cast<const __m128i*>(block + r * 8 + 4 * j));
      const __m256d product = _mm256_mul_pd(_mm256_cvtepi32_pd(coefficients), _mm256_loadu_pd(quant + r * 8 + 4 * j));
      largest = _mm256_max_pd(largest, _mm256_and_pd(product, absMask));
      even = _mm256_fmadd_pd(_mm256_permute4x64_pd(product, 0x00), _mm256_loadu_pd(t.basisByK[4 * j]), even);
      odd = _mm256_fmadd_pd(_mm256_permute4x64_pd(product, 0x55), _mm256_loadu_pd(t.basisByK[4 * j + 1]), odd);
      even = _mm256_fmadd_pd(_mm256_permute4x64_pd(product, 0xAA), _mm256_loadu_pd(t.basisByK[4 * j + 2]), even);
      odd = _mm256_fmadd_pd(_mm256_permute4x64_pd(product, 0xFF), _mm256_loadu_pd(t.basisByK[4 * j + 3]), odd);
    }
    // Outputs 0-3 are E + O; outputs 7, 6, 5, 4 are E - O of x = 0, 1, 2, 3.
    const __m128 mirrored = _mm256_cvtpd_ps(_mm256_sub_pd(even, odd));
    _mm_store_ps(pass + r * 8, _mm256_cvtpd_ps(_mm256_add_pd(even, odd)));
    _mm_store_ps(pass + r * 8 + 4, _mm_shuffle_ps(mirrored, mirrored, _MM_SHUFFLE(0, 1, 2, 3)));
  }
  const __m128d most = _mm_max_pd(_mm256_castpd256_pd128(largest), _mm256_extractf128_pd(largest, 1));
  return !_mm_movemask_pd(_mm_cmpge_pd(most, _mm_set1_pd(0x1p24)));
}
#endif

// The row pass of TransformBlock (see there) for the rows of rowMask into pass, one non-zero
// coefficient (a bit of nonZero) at a time. Returns false, with pass unfinished, when an input
// (coefficient times quantiser) is 2^24 or more.
bool RowsInDoubleScalar(const int32_t* block, const uint32_t* quant, uint64_t nonZero, uint32_t rowMask, float* pass) {
  const SharedTables& t = Tables();
  double halves[8][2][4];  // [row][parity of k][x < 4]; only the rows of rowMask are used
  for (uint32_t bits = rowMask; bits; bits &= bits - 1) {
    double* h = halves[std::countr_zero(bits)][0];
    for (int x = 0; x < 8; ++x) h[x] = 0.0;
  }
  uint64_t large = 0;
  for (uint64_t bits = nonZero; bits; bits &= bits - 1) {
    const int i = std::countr_zero(bits);
    const int64_t product = static_cast<int64_t>(block[i]) * quant[i];
    large |= static_cast<uint64_t>(product + ((int64_t{1} << 24) - 1)) >= (uint64_t{1} << 25) - 1;
    const double v = static_cast<double>(product);
    const double* b = t.basisByK[i & 7];
    double* h = halves[i >> 3][i & 1];
    for (int x = 0; x < 4; ++x) h[x] += v * b[x];
  }
  if (large) return false;
  for (uint32_t bits = rowMask; bits; bits &= bits - 1) {
    const int r = std::countr_zero(bits);
    for (int x = 0; x < 4; ++x) {
      pass[r * 8 + x] = static_cast<float>(halves[r][0][x] + halves[r][1][x]);
      pass[r * 8 + 7 - x] = static_cast<float>(halves[r][0][x] - halves[r][1][x]);
    }
  }
  return true;
}

#if defined(__SSE2__)
// RowsInDoubleScalar over whole rows, two outputs per register: each row's 8 products (exact in double
// precision: below 2^47) go into the even and odd sums by k, four registers that no store and load
// delays; a zero coefficient adds an exact zero.
bool RowsInDoubleSse2(const int32_t* block, const double* quant, uint32_t rowMask, float* pass) {
  const SharedTables& t = Tables();
  const __m128d absMask = _mm_castsi128_pd(_mm_set1_epi64x(0x7FFFFFFFFFFFFFFFll));
  __m128d largest = _mm_setzero_pd();  // the largest |input|
  for (uint32_t bits = rowMask; bits; bits &= bits - 1) {
    const int r = std::countr_zero(bits);
    __m128d even0 = _mm_setzero_pd(), even1 = _mm_setzero_pd();  // x = 0, 1 and x = 2, 3
    __m128d odd0 = _mm_setzero_pd(), odd1 = _mm_setzero_pd();
    for (int j = 0; j < 4; ++j) {  // k = 2j and 2j + 1
      const __m128i coefficients = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(block + r * 8 + 2 * j));
      const __m128d product = _mm_mul_pd(_mm_cvtepi32_pd(coefficients), _mm_load_pd(quant + r * 8 + 2 * j));
      largest = _mm_max_pd(largest, _mm_and_pd(product, absMask));
      const __m128d e = _mm_unpacklo_pd(product, product), o = _mm_unpackhi_pd(product, product);
      even0 = _mm_add_pd(even0, _mm_mul_pd(e, _mm_load_pd(t.basisByK[2 * j])));
      even1 = _mm_add_pd(even1, _mm_mul_pd(e, _mm_load_pd(t.basisByK[2 * j] + 2)));
      odd0 = _mm_add_pd(odd0, _mm_mul_pd(o, _mm_load_pd(t.basisByK[2 * j + 1])));
      odd1 = _mm_add_pd(odd1, _mm_mul_pd(o, _mm_load_pd(t.basisByK[2 * j + 1] + 2)));
    }
    // Outputs 0-3 are E + O; outputs 7, 6, 5, 4 are E - O of x = 0, 1, 2, 3.
    const __m128 left = _mm_movelh_ps(_mm_cvtpd_ps(_mm_add_pd(even0, odd0)), _mm_cvtpd_ps(_mm_add_pd(even1, odd1)));
    const __m128 mirrored = _mm_movelh_ps(_mm_cvtpd_ps(_mm_sub_pd(even1, odd1)), _mm_cvtpd_ps(_mm_sub_pd(even0, odd0)));
    _mm_store_ps(pass + r * 8, left);
    _mm_store_ps(pass + r * 8 + 4, _mm_shuffle_ps(mirrored, mirrored, _MM_SHUFFLE(2, 3, 0, 1)));
  }
  return !_mm_movemask_pd(_mm_cmpge_pd(largest, _mm_set1_pd(0x1p24)));
}
#endif

// The non-zero inputs (coefficient times quantiser) of a block, row by row in order of k.
struct BlockInputs {
  long double value[64];  // those of row r from r * 8 on
  uint8_t column[64];     // the k of each
  uint8_t count[8];       // how many each row has
  uint8_t rows[8];        // the rows that have any, ascending
  int rowCount = 0;
  int total = 0;
  bool smallInputs = true;  // every |input| < 2^24
};

inline void GatherInputs(const int32_t* block, const uint32_t* quant, BlockInputs& in) {
  for (int r = 0; r < 8; ++r) {
    int n = 0;
    for (int k = 0; k < 8; ++k) {
      int32_t v = block[r * 8 + k];
      if (v) {
        const int64_t product = static_cast<int64_t>(v) * quant[r * 8 + k];
        if (product >= (int64_t{1} << 24) || product <= -(int64_t{1} << 24)) in.smallInputs = false;
        in.value[r * 8 + n] = static_cast<long double>(product);
        in.column[r * 8 + n] = static_cast<uint8_t>(k);
        ++n;
      }
    }
    in.count[r] = static_cast<uint8_t>(n);
    if (n) in.rows[in.rowCount++] = static_cast<uint8_t>(r);
    in.total += n;
  }
}

// An empty or DC-only block: every output is the same.
inline void FillDcOnly(const SharedTables& t, const BlockInputs& in, float* out, int stride) {
  float v = 0.0f;
  if (in.total) {
    float rowValue = static_cast<float>(in.value[0] * t.basis[0][0]);
    v = static_cast<float>(static_cast<long double>(rowValue) * t.basis[0][0]);
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) out[y * stride + x] = v;
  }
}

// FillDcOnly for the input (DC coefficient times quantiser) of an empty or DC-only block, in double
// precision: with |input| < 2^24 the input times basis[0][0] and that float times basis[0][0] are
// exact products there as in extended precision, each rounded once to a float. Returns false (nothing
// written) for a larger input.
inline bool FillDcOnlyInDouble(const SharedTables& t, int64_t input, float* out, int stride) {
  if (input <= -(int64_t{1} << 24) || input >= (int64_t{1} << 24)) return false;
  float v = 0.0f;
  if (input != 0) {
    const double b = t.basisByK[0][0];
    v = static_cast<float>(static_cast<double>(static_cast<float>(static_cast<double>(input) * b)) * b);
  }
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) out[y * stride + x] = v;
  }
  return true;
}

// The rows when every |input| < 2^24: each product is a multiple of 2^-27 (the finest step of the
// basis) and every partial sum stays below 2^53 such steps, so the row sums are exact in double
// precision, in any order, and equal the extended-precision sums.
inline void RowsExact(const SharedTables& t, const BlockInputs& in, float* pass) {
  for (int i = 0; i < in.rowCount; ++i) {
    const int r = in.rows[i];
    double s[8] = {};
    for (int j = 0; j < in.count[r]; ++j) {
      const double v = static_cast<double>(in.value[r * 8 + j]);
      const double* b = t.basisByK[in.column[r * 8 + j]];
      for (int x = 0; x < 8; ++x) s[x] += v * b[x];
    }
    for (int x = 0; x < 8; ++x) pass[r * 8 + x] = static_cast<float>(s[x]);
  }
}

// The rows otherwise: four outputs at a time, each summing its products in order of k.
inline void RowsExtended(const SharedTables& t, const BlockInputs& in, float* pass) {
  for (int i = 0; i < in.rowCount; ++i) {
    const int r = in.rows[i];
    const long double* values = in.value + r * 8;
    const uint8_t* ks = in.column + r * 8;
    const int n = in.count[r];
    for (int x = 0; x < 8; x += 4) {
      long double s0 = 0.0L, s1 = 0.0L, s2 = 0.0L, s3 = 0.0L;
      for (int j = 0; j < n; ++j) {
        const long double v = values[j];
        const int k = ks[j];
        s0 += v * t.basis[x][k];
        s1 += v * t.basis[x + 1][k];
        s2 += v * t.basis[x + 2][k];
        s3 += v * t.basis[x + 3][k];
      }
      pass[r * 8 + x] = static_cast<float>(s0);
      pass[r * 8 + x + 1] = static_cast<float>(s1);
      pass[r * 8 + x + 2] = static_cast<float>(s2);
      pass[r * 8 + x + 3] = static_cast<float>(s3);
    }
  }
}

// The columns: over the rows with inputs only, in order of k.
inline void ColumnsExtended(const SharedTables& t, const BlockInputs& in, const float* pass, float* out, int stride) {
  for (int x = 0; x < 8; ++x) {
    for (int y = 0; y < 8; y += 4) {
      long double s0 = 0.0L, s1 = 0.0L, s2 = 0.0L, s3 = 0.0L;
      for (int i = 0; i < in.rowCount; ++i) {
        const int k = in.rows[i];
        const long double v = pass[k * 8 + x];
        s0 += v * t.basis[y][k];
        s1 += v * t.basis[y + 1][k];
        s2 += v * t.basis[y + 2][k];
        s3 += v * t.basis[y + 3][k];
      }
      out[y * stride + x] = static_cast<float>(s0);
      out[(y + 1) * stride + x] = static_cast<float>(s1);
      out[(y + 2) * stride + x] = static_cast<float>(s2);
      out[(y + 3) * stride + x] = static_cast<float>(s3);
    }
  }
}

}  // namespace

// The transform of TransformBlockPlain with the same results, faster: the non-zero coefficients and
// rows are found without a branch per coefficient, the row pass sums in double precision by the
// even-odd split (exact for inputs below 2^24, as there: the even and odd sums and their sum and
// difference are all sums of exact products on the grid of 2^-27 below 2^26, in any order) and the
// column pass goes through ColumnsInDoubleScalar (or its vector form). Blocks with a larger input,
// and blocks where the column pass cannot vouch for every output, take the plain transform. The
// vector forms (RowsInDoubleSse2, ColumnsInDoubleSse2) and the scalar ones give the same floats.
void Decoder::TransformBlock(const Component& c, const int32_t* block, float* out, int stride) const {
  const SharedTables& t = Tables();
  if (arithmetic == Arithmetic::kPlain || !t.mirrored) {
    TransformBlockPlain(c, block, out, stride);
    return;
  }
#if defined(__SSE2__)
  const bool vector = VectorPaths();
#else
  const bool vector = false;
#endif
  uint32_t rowMask = 0;  // the rows with a non-zero coefficient
  uint64_t nonZero = 0;  // the non-zero coefficients (scalar form only)
  bool dcOnly = false;   // nothing but the DC coefficient is non-zero (or nothing at all)
#if defined(__SSE2__)
  if (vector) {
    const __m128i zero = _mm_setzero_si128();
    auto isZero = [&](__m128i v) { return _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpeq_epi32(v, zero))) == 15; };
    for (int r = 0; r < 8; ++r) {
      const __m128i* row = reinterpret_cast<const __m128i*>(block + 8 * r);
      rowMask |= static_cast<uint32_t>(!isZero(_mm_or_si128(_mm_loadu_si128(row), _mm_loadu_si128(row + 1)))) << r;
    }
    const __m128i* first = reinterpret_cast<const __m128i*>(block);
    dcOnly =
        rowMask <= 1 && isZero(_mm_or_si128(_mm_srli_si128(_mm_loadu_si128(first), 4), _mm_loadu_si128(first + 1)));
  }
#endif
  if (!vector) {
    for (int i = 0; i < 64; ++i) nonZero |= static_cast<uint64_t>(block[i] != 0) << i;
    for (int r = 0; r < 8; ++r) rowMask |= static_cast<uint32_t>((nonZero >> (8 * r) & 0xFF) != 0) << r;
    dcOnly = nonZero <= 1;
  }
  if (dcOnly) {
    if (!FillDcOnlyInDouble(t, static_cast<int64_t>(block[0]) * c.quant[0], out, stride)) {
      TransformBlockPlain(c, block, out, stride);  // empty or DC-only: one value
    }
    return;
  }
  alignas(16) float pass[64];
#if defined(RENDER_JPEG_AVX2)
  if (avx2) {
    if (!RowsInDoubleAvx2(block, c.quantValues, rowMask, pass) || !ColumnsInDoubleAvx2(pass, rowMask, out, stride)) {
      TransformBlockPlain(c, block, out, stride);
    }
    return;
  }
#endif
#if defined(__SSE2__)
  const bool small = vector ? RowsInDoubleSse2(block, c.quantValues, rowMask, pass)
                            : RowsInDoubleScalar(block, c.quant, nonZero, rowMask, pass);
#else
  const bool small = RowsInDoubleScalar(block, c.quant, nonZero, rowMask, pass);
#endif
  if (!small) {
    TransformBlockPlain(c, block, out, stride);
    return;
  }
#if defined(__SSE2__)
  const bool vouched =
      vector ? ColumnsInDoubleSse2(pass, rowMask, out, stride) : ColumnsInDoubleScalar(pass, rowMask, out, stride);
#else
  const bool vouched = ColumnsInDoubleScalar(pass, rowMask, out, stride);
#endif
  if (!vouched) TransformBlockPlain(c, block, out, stride);
}

// Multiplies the block by the quantisation table and transforms it: every row against the basis, then
// every column; each output is the sum of its 8 products in order of k, formed in extended precision,
// and each pass is stored as 32-bit floats. Zero coefficients and all-zero rows are left out of the
// sums, which changes none of them (adding a zero product is exact).
void Decoder::TransformBlockPlain(const Component& c, const int32_t* block, float* out, int stride) const {
  const SharedTables& t = Tables();
  BlockInputs in;
  GatherInputs(block, c.quant, in);
  if (in.total == 0 || (in.total == 1 && block[0] != 0)) {
    FillDcOnly(t, in, out, stride);
    return;
  }
  float pass[64];
  if (in.smallInputs) {
    RowsExact(t, in, pass);
  } else {
    RowsExtended(t, in, pass);
  }
  ColumnsExtended(t, in, pass, out, stride);
}

}  // namespace render::jpeg_detail
