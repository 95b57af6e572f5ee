// The inverse MDCTs of Layer III; see mp3_imdct.h.
//
// Both transforms are an N-point DCT-IV, C[m] = sum_k x[k] cos(pi / 4N (2m + 1)(2k + 1)), read at
// shifted indices (N = 18 and 6): the IMDCT's output i is C at m = i + N/2, and the DCT-IV's
// symmetries C[-1 - m] = C[m] and C[2N - 1 - m] = -C[m] fold every such m back onto 0..N-1.
#include "media/mp3_imdct.h"

#include <cmath>

namespace media {

namespace {

constexpr double kPi = 3.14159265358979323846;

struct ImdctTables {
  float twiddle18[18];  // 2 cos((2n + 1) pi / 72): the DCT-IV of 18 from a DCT-II of 18
  float lee18[9];       // 1 / (2 cos((2n + 1) pi / 36)): the DCT-II of 18 from two of 9
  float cos9[9][4];     // cos((2n + 1) k pi / 18): the DCT-II of 9
  float dct4of6[6][6];  // cos(pi / 24 (2m + 1)(2k + 1)): the DCT-IV of 6 by its definition
  ImdctTables() {
    for (int n = 0; n < 18; ++n) twiddle18[n] = float(2.0 * std::cos((2 * n + 1) * kPi / 72.0));
    for (int n = 0; n < 9; ++n) lee18[n] = float(0.5 / std::cos((2 * n + 1) * kPi / 36.0));
    for (int k = 0; k < 9; ++k)
      for (int n = 0; n < 4; ++n) cos9[k][n] = float(std::cos((2 * n + 1) * k * kPi / 18.0));
    for (int m = 0; m < 6; ++m)
      for (int k = 0; k < 6; ++k) dct4of6[m][k] = float(std::cos(kPi / 24.0 * (2 * m + 1) * (2 * k + 1)));
  }
};

const ImdctTables& Tables() {
  static const ImdctTables tables;
  return tables;
}

// DCT-II of 9, X[k] = sum_n x[n] cos((2n + 1) k pi / 18): lines n and 8 - n share their cosines
// up to the sign (-1)^k, and line 4 counts only in the even outputs, with the sign of cos(k pi / 2).
void Dct9(const float* x, float* out, const ImdctTables& t) {
  float sum[4], diff[4];
  for (int n = 0; n < 4; ++n) {
    sum[n] = x[n] + x[8 - n];
    diff[n] = x[n] - x[8 - n];
  }
  for (int k = 0; k < 9; k += 2) {
    float acc = (k & 2) ? -x[4] : x[4];
    for (int n = 0; n < 4; ++n) acc += sum[n] * t.cos9[k][n];
    out[k] = acc;
  }
  for (int k = 1; k < 9; k += 2) {
    float acc = 0.0f;
    for (int n = 0; n < 4; ++n) acc += diff[n] * t.cos9[k][n];
    out[k] = acc;
  }
}

// DCT-IV of 18. With u[n] = 2 cos((2n + 1) pi / 72) x[n], the DCT-II U of u is U[m] = C[m] + C[m - 1]
// (C[-1] = C[0]), so C follows from U by a running difference. U itself comes by Lee's split: the
// even outputs are the DCT-II of 9 of u[n] + u[17 - n], the odd ones U[2k + 1] = H[k] + H[k + 1] with
// H the DCT-II of 9 of (u[n] - u[17 - n]) / (2 cos((2n + 1) pi / 36)).
void Dct4Of18(const float* x, float* c, const ImdctTables& t) {
  float g[9], h[9], even[9], odd[9];
  for (int n = 0; n < 9; ++n) {
    float a = x[n] * t.twiddle18[n], b = x[17 - n] * t.twiddle18[17 - n];
    g[n] = a + b;
    h[n] = (a - b) * t.lee18[n];
  }
  Dct9(g, even, t);
  Dct9(h, odd, t);
  float prev = even[0] * 0.5f;
  c[0] = prev;
  for (int k = 0; k < 9; ++k) {
    float u = odd[k] + (k < 8 ? odd[k + 1] : 0.0f);
    prev = u - prev;
    c[2 * k + 1] = prev;
    if (k < 8) {
      prev = even[k + 1] - prev;
      c[2 * k + 2] = prev;
    }
  }
}

}  // namespace

void Imdct36(const float* x, float* y) {
  float c[18];
  Dct4Of18(x, c, Tables());
  for (int i = 0; i < 9; ++i) y[i] = c[i + 9];
  for (int i = 9; i < 27; ++i) y[i] = -c[26 - i];
  for (int i = 27; i < 36; ++i) y[i] = -c[i - 27];
}

void Imdct12(const float* x, float* y) {
  const ImdctTables& t = Tables();
  float c[6];
  for (int m = 0; m < 6; ++m) {
    float acc = 0.0f;
    for (int k = 0; k < 6; ++k) acc += x[k] * t.dct4of6[m][k];
    c[m] = acc;
  }
  for (int i = 0; i < 3; ++i) y[i] = c[i + 3];
  for (int i = 3; i < 9; ++i) y[i] = -c[8 - i];
  for (int i = 9; i < 12; ++i) y[i] = -c[i - 9];
}

}  // namespace media
