// The inverse MDCTs of Layer III (ISO/IEC 11172-3 2.4.3.4.10.2): 18 spectral lines to 36 samples
// (long blocks) and 6 to 12 (each short window), by fast factorisations through the DCT-IV. The
// window is not applied here.
//
//   Imdct36: y[i] = sum_k x[k] cos(pi / 72 (2i + 1 + 18)(2k + 1)), i = 0..35, k = 0..17
//   Imdct12: y[i] = sum_k x[k] cos(pi / 24 (2i + 1 + 6)(2k + 1)),  i = 0..11, k = 0..5
//
// Memory: process-wide tables, built once on first use; the caller owns the arrays.
#pragma once

namespace media {

void Imdct36(const float* x, float* y);
void Imdct12(const float* x, float* y);

}  // namespace media
