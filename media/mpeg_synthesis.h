// Polyphase synthesis filterbank of MPEG audio (ISO/IEC 11172-3 2.4.3.2.2 and Figure A.2, the same
// for all three layers): each call turns 32 subband samples of one channel into 32 PCM samples.
//
// The matrixing V[i] = sum_k cos((16 + i)(2k + 1) pi / 64) S[k] is computed from one 32-point DCT-II
// of S by a fast recursive (Lee) factorisation; the windowing with the 512 coefficients D[] of
// Table 3-B.3 keeps the standard's order of summation. Output is 16-bit, rounded to nearest (ties
// to even) and clipped; subband samples are in units of full scale (1.0).
//
// Memory: the state is a plain value owned by the caller (one per channel); the tables are
// process-wide and built once on first use.
#pragma once
#include <cstdint>

namespace media {

struct SynthesisState {
  // The last 16 blocks of 64 matrixed values, newest at `offset`, kept twice (the ring and its copy
  // behind it) so the 512-tap window reads one run of memory.
  float v[2048];
  uint32_t offset;
};

void ResetSynthesis(SynthesisState* state);

// One step: 32 subband samples in, 32 PCM samples out at out[0], out[stride], ...
void SynthesizeSubbands(SynthesisState* state, const float* subbands, int16_t* out, uint32_t stride);

// Builds with SSE2 window four samples at a time; the plain path gives the same samples. Tests set
// plain to compare the two (process-wide, not for use while a decoder runs on another thread).
void SetPlainSynthesis(bool plain);

// The 32-point DCT-II X[k] = sum_n x[n] cos((2n + 1) k pi / 64) by the fast factorisation (the
// matrixing's core, open for tests).
void Dct32(const float* x, float* out);

}  // namespace media
