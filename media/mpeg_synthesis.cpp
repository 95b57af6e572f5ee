// Polyphase synthesis filterbank of MPEG audio; see mpeg_synthesis.h.
#include "media/mpeg_synthesis.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "media/audio_decoder.h"

namespace media {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr float kPcmScale = 32768.0f;  // full scale 1.0 -> 16-bit

bool g_plain = false;  // the plain path also where SSE2 is there (tests)

struct SynthesisTables {
  // Odd-part factors 1 / (2 cos((2n + 1) pi / 2N)) of the DCT-II of size N, at [N / 2 - 1 + n].
  float leeFactor[31];
  float window[512];  // D[] of Table 3-B.3 scaled to 16-bit output
  SynthesisTables() {
    for (int half = 1; half <= 16; half *= 2)
      for (int n = 0; n < half; ++n) leeFactor[half - 1 + n] = float(0.5 / std::cos((2 * n + 1) * kPi / (4.0 * half)));
    const float* d = SynthesisWindow();
    for (int i = 0; i < 512; ++i) window[i] = d[i] * kPcmScale;  // a power of two: exact
  }
};

const SynthesisTables& Tables() {
  static const SynthesisTables tables;
  return tables;
}

// DCT-II of size N, X[k] = sum_n x[n] cos((2n + 1) k pi / 2N), by Lee's factorisation: the even
// outputs are the DCT-II of size N/2 of g[n] = x[n] + x[N-1-n]; the odd outputs X[2k+1] = H[k] + H[k+1]
// where H is the DCT-II of size N/2 of h[n] = (x[n] - x[N-1-n]) / (2 cos((2n + 1) pi / 2N)).
template <int N>
inline void Dct(const float* x, float* out, const float* factors) {
  if constexpr (N == 1) {
    out[0] = x[0];
  } else {
    constexpr int kHalf = N / 2;
    float g[kHalf], h[kHalf], even[kHalf], odd[kHalf];
    const float* f = factors + kHalf - 1;
    for (int n = 0; n < kHalf; ++n) {
      g[n] = x[n] + x[N - 1 - n];
      h[n] = (x[n] - x[N - 1 - n]) * f[n];
    }
    Dct<kHalf>(g, even, factors);
    Dct<kHalf>(h, odd, factors);
    for (int k = 0; k < kHalf - 1; ++k) {
      out[2 * k] = even[k];
      out[2 * k + 1] = odd[k] + odd[k + 1];
    }
    out[N - 2] = even[kHalf - 1];
    out[N - 1] = odd[kHalf - 1];
  }
}

// Clips to 16 bits and rounds by the rounding mode (to nearest, ties to even).
inline int16_t ToPcm16(float x) {
  x = x < -32768.0f ? -32768.0f : x;
  x = x > 32767.0f ? 32767.0f : x;
  return int16_t(std::nearbyint(x));
}

// Windowing: sample j sums D[32n + j] V[32n + j + 64 ((n + 1) / 2)] over n = 0..15, the newest
// block first (v points at the newest block; the 16 blocks follow it in memory).
void WindowPlain(const float* v, const float* window, int16_t* out, uint32_t stride) {
  float sum[32] = {};
  for (uint32_t n = 0; n < 16; ++n) {
    const float* d = window + 32 * n;
    const float* src = v + 32 * n + 64 * ((n + 1) / 2);
    for (uint32_t j = 0; j < 32; ++j) sum[j] += d[j] * src[j];
  }
  for (uint32_t j = 0; j < 32; ++j) out[j * stride] = ToPcm16(sum[j]);
}

#if defined(__SSE2__)
// The same sums four samples at a time, in the same order of operations (so the same results);
// the conversion clips, then rounds by the rounding mode (to nearest, ties to even) as ToPcm16 does.
void WindowSse2(const float* v, const float* window, int16_t* out, uint32_t stride) {
  __m128 sum[8];
  for (int q = 0; q < 8; ++q) sum[q] = _mm_setzero_ps();
  for (uint32_t n = 0; n < 16; ++n) {
    const float* d = window + 32 * n;
    const float* src = v + 32 * n + 64 * ((n + 1) / 2);
    for (int q = 0; q < 8; ++q)
      sum[q] = _mm_add_ps(sum[q], _mm_mul_ps(_mm_loadu_ps(d + 4 * q), _mm_loadu_ps(src + 4 * q)));
  }
  const __m128 lo = _mm_set1_ps(-32768.0f), hi = _mm_set1_ps(32767.0f);
  for (int q = 0; q < 8; q += 2) {
    __m128i a = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(sum[q], lo), hi));
    __m128i b = _mm_cvtps_epi32(_mm_min_ps(_mm_max_ps(sum[q + 1], lo), hi));
    __m128i packed = _mm_packs_epi32(a, b);
    int16_t* o = out + 4 * q * stride;
    if (stride == 1) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(o), packed);
    } else {
      alignas(16) int16_t lanes[8];
      _mm_store_si128(reinterpret_cast<__m128i*>(lanes), packed);
      for (int j = 0; j < 8; ++j) o[j * stride] = lanes[j];
    }
  }
}
#endif

}  // namespace

void ResetSynthesis(SynthesisState* state) { std::memset(state, 0, sizeof *state); }

void Dct32(const float* x, float* out) { Dct<32>(x, out, Tables().leeFactor); }

void SetPlainSynthesis(bool plain) { g_plain = plain; }

void SynthesizeSubbands(SynthesisState* state, const float* subbands, int16_t* out, uint32_t stride) {
  const SynthesisTables& t = Tables();
  state->offset = (state->offset - 64) & 1023;
  float* v = state->v + state->offset;
  // Matrixing from the DCT: cos((16 + i)(2k + 1) pi / 64) folds onto the DCT's cos(m (2k + 1) pi / 64)
  // with m = i + 16 (i < 16), 0 (i = 16), -(48 - i) (17..48) and -(i - 48) (49..63).
  float x[32];
  Dct<32>(subbands, x, t.leeFactor);
  for (int i = 0; i < 16; ++i) v[i] = x[i + 16];
  v[16] = 0.0f;
  for (int i = 17; i < 49; ++i) v[i] = -x[48 - i];
  for (int i = 49; i < 64; ++i) v[i] = -x[i - 48];
  std::memcpy(v + 1024, v, 64 * sizeof(float));
#if defined(__SSE2__)
  if (!g_plain) return WindowSse2(v, t.window, out, stride);
#endif
  WindowPlain(v, t.window, out, stride);
}

}  // namespace media
