// The parametric bit allocation of AC-3 (ATSC A/52 7.2.2): from one channel's exponents, the audio
// block's allocation parameters and the channel's own offsets, leaks and delta bit allocation to the
// bit allocation pointer (bap) of each bin, which says how its mantissa is coded. Used by the AC-3
// decoder (ac3.cpp), which reads every input from the stream.
//
// Supported: full-bandwidth, coupling and LFE channels. Delta bit allocation segments that run past
// the last band refuse the frame (kAc3BadExponent); nothing is read outside a table.
// Memory: constant tables only; the caller owns the exponent and bap arrays.
#pragma once
#include <cstdint>

namespace media {

inline constexpr int kAc3Bins = 256;  // transform coefficients (bins) of an audio block

// deltbae and the segments of one channel's delta bit allocation.
struct Ac3DeltaBa {
  uint32_t mode = 0;  // deltbae: 0 reuse, 1 new, 2 none
  uint32_t segments = 0;
  uint8_t offset[8] = {}, length[8] = {}, ba[8] = {};
};

// The allocation parameters of an audio block, shared by its channels.
struct Ac3BlockAllocation {
  uint32_t fscod = 0;
  uint32_t sdcycod = 0, fdcycod = 0, sgaincod = 0, dbpbcod = 0, floorcod = 0;
  uint32_t csnroffst = 0;
};

// One channel's part: its bins start..end-1, fine SNR offset, fast gain code, initial leaks and delta
// bit allocation (lfe: the LFE channel, whose last band has no low-frequency compensation).
struct Ac3ChannelAllocation {
  int start, end;
  uint32_t fsnroffst, fgaincod;
  int fastleak, slowleak;
  const Ac3DeltaBa* delta;
  bool lfe;
};

// The bap of each of the kAc3Bins bins into bap (zero outside start..end-1, and everywhere when both
// SNR offsets are zero): kMediaOk, or kAc3BadExponent for a channel ending past bin 253 or a delta
// segment past the last band.
int32_t AllocateAc3Bits(const Ac3BlockAllocation& block, const Ac3ChannelAllocation& channel, const uint8_t* exp,
                        uint8_t* bap);

}  // namespace media
