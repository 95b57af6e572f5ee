// AC-3 parametric bit allocation (see ac3_bit_allocation.h), in the steps of A/52 7.2.2: exponents to
// power spectral density, its integration over the bands, the excitation, the masking curve, the delta
// bit allocation and the bap of each bin.
#include "media/ac3_bit_allocation.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "media/audio_decoder.h"

namespace media {

namespace {

constexpr int kBands = 50;         // bit-allocation bands
constexpr int kLastBin = 253;      // the end of band 49: no channel reaches beyond it
constexpr int kLowCompBands = 22;  // bands with low-frequency compensation

// A/52 Table 7.6-7.11.
constexpr int kSlowDecay[4] = {0x0f, 0x11, 0x13, 0x15};
constexpr int kFastDecay[4] = {0x3f, 0x53, 0x67, 0x7b};
constexpr int kSlowGain[4] = {0x540, 0x4d8, 0x478, 0x410};
constexpr int kDbPerBit[4] = {0x000, 0x700, 0x900, 0xb00};
constexpr int kFloor[8] = {0x2f0, 0x2b0, 0x270, 0x230, 0x1f0, 0x170, 0x0f0, -0x800};
constexpr int kFastGain[8] = {0x080, 0x100, 0x180, 0x200, 0x280, 0x300, 0x380, 0x400};
// A/52 Table 7.12: first bin of each of the 50 bit-allocation bands (and the end, 253).
constexpr uint8_t kBandStart[51] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,   10,  11,  12,  13,  14,  15,  16,
                                    17, 18, 19, 20, 21, 22, 23, 24, 25, 26,  27,  28,  31,  34,  37,  40,  43,
                                    46, 49, 55, 61, 67, 73, 79, 85, 97, 109, 121, 133, 157, 181, 205, 229, 253};
// A/52 Table 7.14 (log-addition), as runs of equal values from index 0: {value, count}.
constexpr uint8_t kLogAddRuns[][2] = {
    {64, 1}, {63, 1}, {62, 1}, {61, 1}, {60, 1}, {59, 1}, {58, 1}, {57, 1}, {56, 1}, {55, 1}, {54, 1}, {53, 1}, {52, 2},
    {51, 1}, {50, 1}, {49, 1}, {48, 1}, {47, 2}, {46, 1}, {45, 1}, {44, 2}, {43, 1}, {42, 1}, {41, 2}, {40, 1}, {39, 1},
    {38, 2}, {37, 1}, {36, 2}, {35, 2}, {34, 1}, {33, 2}, {32, 2}, {31, 1}, {30, 2}, {29, 2}, {28, 2}, {27, 2}, {26, 2},
    {25, 2}, {24, 2}, {23, 2}, {22, 2}, {21, 3}, {20, 2}, {19, 3}, {18, 3}, {17, 3}, {16, 3}, {15, 3}, {14, 3}, {13, 4},
    {12, 4}, {11, 4}, {10, 5}, {9, 5},  {8, 6},  {7, 6},  {6, 8},  {5, 8},  {4, 11}, {3, 14}, {2, 19}, {1, 32},
};
// A/52 Table 7.15: hearing threshold by fscod and band.
constexpr uint16_t kHearing[3][50] = {
    {0x04d0, 0x04d0, 0x0440, 0x0400, 0x03e0, 0x03c0, 0x03b0, 0x03b0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0,
     0x0390, 0x0390, 0x0390, 0x0380, 0x0380, 0x0370, 0x0370, 0x0360, 0x0360, 0x0350, 0x0350, 0x0340, 0x0340,
     0x0330, 0x0320, 0x0310, 0x0300, 0x02f0, 0x02f0, 0x02f0, 0x02f0, 0x0300, 0x0310, 0x0340, 0x0390, 0x03e0,
     0x0420, 0x0460, 0x0490, 0x04a0, 0x0460, 0x0440, 0x0440, 0x0520, 0x0800, 0x0840, 0x0840},
    {0x04f0, 0x04f0, 0x0460, 0x0410, 0x03e0, 0x03d0, 0x03c0, 0x03b0, 0x03b0, 0x03a0, 0x03a0, 0x03a0, 0x03a0,
     0x03a0, 0x0390, 0x0390, 0x0390, 0x0380, 0x0380, 0x0380, 0x0370, 0x0370, 0x0360, 0x0360, 0x0350, 0x0350,
     0x0340, 0x0340, 0x0320, 0x0310, 0x0300, 0x02f0, 0x02f0, 0x02f0, 0x02f0, 0x0300, 0x0320, 0x0350, 0x0390,
     0x03e0, 0x0420, 0x0450, 0x04a0, 0x0490, 0x0460, 0x0440, 0x0480, 0x0630, 0x0840, 0x0840},
    {0x0580, 0x0580, 0x04b0, 0x0450, 0x0420, 0x03f0, 0x03e0, 0x03d0, 0x03c0, 0x03b0, 0x03b0, 0x03b0, 0x03a0,
     0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x03a0, 0x0390, 0x0390, 0x0390, 0x0390, 0x0380, 0x0380,
     0x0380, 0x0370, 0x0360, 0x0350, 0x0340, 0x0330, 0x0320, 0x0310, 0x0300, 0x02f0, 0x02f0, 0x02f0, 0x0300,
     0x0310, 0x0330, 0x0350, 0x03c0, 0x0410, 0x0470, 0x04a0, 0x0460, 0x0440, 0x0450, 0x04e0},
};
// A/52 Table 7.16: bit allocation pointer by address.
constexpr uint8_t kBapTab[64] = {0,  1,  1,  1,  1,  1,  2,  2,  3,  3,  3,  4,  4,  5,  5,  6,  6,  6,  6,  7,  7,  7,
                                 7,  8,  8,  8,  8,  9,  9,  9,  9,  10, 10, 10, 10, 11, 11, 11, 11, 12, 12, 12, 12, 13,
                                 13, 13, 13, 14, 14, 14, 14, 14, 14, 14, 14, 15, 15, 15, 15, 15, 15, 15, 15, 15};

// The band of each bin and the log-addition table (Table 7.14) unpacked from its runs.
struct AllocationTables {
  uint8_t binToBand[kAc3Bins];
  int16_t logAdd[256];
};

constexpr AllocationTables MakeAllocationTables() {
  AllocationTables t{};
  for (int b = 0; b < kBands; ++b)
    for (int k = kBandStart[b]; k < kBandStart[b + 1]; ++k) t.binToBand[k] = uint8_t(b);
  for (int k = kLastBin; k < kAc3Bins; ++k) t.binToBand[k] = kBands - 1;
  int i = 0;
  for (const auto& run : kLogAddRuns)
    for (int n = 0; n < run[1]; ++n) t.logAdd[i++] = run[0];
  for (; i < 256; ++i) t.logAdd[i] = 0;
  return t;
}

constexpr AllocationTables kTables = MakeAllocationTables();

// The curves of one channel's allocation over its bins start..end-1 and bands bndstrt..bndend-1.
struct Curves {
  int start, end, bndstrt, bndend;
  int psd[kAc3Bins];
  int bndpsd[kBands] = {}, excite[kBands] = {}, mask[kBands] = {};
};

int LogAdd(int a, int b) {
  int c = a - b;
  int address = std::min(std::abs(c) >> 1, 255);
  return c >= 0 ? a + kTables.logAdd[address] : b + kTables.logAdd[address];
}

int LowComp(int a, int b0, int b1, int bin) {
  if (bin < 7) {
    if (b0 + 256 == b1)
      a = 384;
    else if (b0 > b1)
      a = std::max(0, a - 64);
  } else if (bin < 20) {
    if (b0 + 256 == b1)
      a = 320;
    else if (b0 > b1)
      a = std::max(0, a - 64);
  } else {
    a = std::max(0, a - 128);
  }
  return a;
}

// The power spectral density of each band: the log-addition of its bins.
void IntegratePsd(Curves& c) {
  int j = c.start, k = c.bndstrt, lastbin;
  do {
    lastbin = std::min<int>(kBandStart[k + 1], c.end);
    c.bndpsd[k] = c.psd[j++];
    for (; j < lastbin; ++j) c.bndpsd[k] = LogAdd(c.bndpsd[k], c.psd[j]);
    ++k;
  } while (c.end > lastbin);
}

// The excitation of bands 0..21 with the low-frequency compensation; sets the leaks for the bands
// after them and gives the first of those (22).
int LowFrequencyExcitation(const Ac3BlockAllocation& b, int fgain, bool lfe, int& fastleak, int& slowleak, Curves& c) {
  const int sdecay = kSlowDecay[b.sdcycod], fdecay = kFastDecay[b.fdcycod], sgain = kSlowGain[b.sgaincod];
  const int* bndpsd = c.bndpsd;
  int lowcomp = LowComp(0, bndpsd[0], bndpsd[1], 0);
  c.excite[0] = bndpsd[0] - fgain - lowcomp;
  lowcomp = LowComp(lowcomp, bndpsd[1], bndpsd[2], 1);
  c.excite[1] = bndpsd[1] - fgain - lowcomp;
  int begin = 7;
  for (int bin = 2; bin < 7; ++bin) {
    if (!(lfe && bin == 6)) lowcomp = LowComp(lowcomp, bndpsd[bin], bndpsd[bin + 1], bin);
    fastleak = bndpsd[bin] - fgain;
    slowleak = bndpsd[bin] - sgain;
    c.excite[bin] = fastleak - lowcomp;
    if (!(lfe && bin == 6) && bndpsd[bin] <= bndpsd[bin + 1]) {
      begin = bin + 1;
      break;
    }
  }
  for (int bin = begin; bin < std::min(c.bndend, kLowCompBands); ++bin) {
    if (!(lfe && bin == 6)) lowcomp = LowComp(lowcomp, bndpsd[bin], bndpsd[bin + 1], bin);
    fastleak = std::max(fastleak - fdecay, bndpsd[bin] - fgain);
    slowleak = std::max(slowleak - sdecay, bndpsd[bin] - sgain);
    c.excite[bin] = std::max(fastleak - lowcomp, slowleak);
  }
  return kLowCompBands;
}

// The excitation: fast and slow leaky integration of the band PSD, from band 0 with the low-frequency
// compensation of the first 22 bands.
void Excitation(const Ac3BlockAllocation& b, int fgain, int fastleak, int slowleak, bool lfe, Curves& c) {
  const int sdecay = kSlowDecay[b.sdcycod], fdecay = kFastDecay[b.fdcycod], sgain = kSlowGain[b.sgaincod];
  int begin = c.bndstrt;
  if (c.bndstrt == 0) begin = LowFrequencyExcitation(b, fgain, lfe, fastleak, slowleak, c);
  for (int bin = begin; bin < c.bndend; ++bin) {
    fastleak = std::max(fastleak - fdecay, c.bndpsd[bin] - fgain);
    slowleak = std::max(slowleak - sdecay, c.bndpsd[bin] - sgain);
    c.excite[bin] = std::max(fastleak, slowleak);
  }
}

// The masking curve: the excitation raised below the dB-per-bit knee, at least the hearing threshold.
void MaskingCurve(const Ac3BlockAllocation& b, Curves& c) {
  const int dbknee = kDbPerBit[b.dbpbcod];
  for (int bin = c.bndstrt; bin < c.bndend; ++bin) {
    if (c.bndpsd[bin] < dbknee) c.excite[bin] += (dbknee - c.bndpsd[bin]) >> 2;
    c.mask[bin] = std::max<int>(c.excite[bin], kHearing[b.fscod][bin]);
  }
}

// The delta bit allocation segments (modes 0 and 1) raise or lower the mask of runs of bands; false
// for a segment beyond the last band.
bool ApplyDeltaBitAllocation(const Ac3DeltaBa& d, int* mask) {
  if (d.mode != 0 && d.mode != 1) return true;
  int band = 0;
  for (uint32_t s = 0; s < d.segments; ++s) {
    band += d.offset[s];
    int dv = d.ba[s] >= 4 ? (d.ba[s] - 3) << 7 : (d.ba[s] - 4) * 128;
    if (band + d.length[s] > kBands) return false;
    for (int n = 0; n < d.length[s]; ++n) mask[band++] += dv;
  }
  return true;
}

// The bap of each bin: its PSD above the band's mask, less the SNR offset and the floor.
void ComputeBap(const Ac3BlockAllocation& b, const Curves& c, uint32_t fsnr, uint8_t* out) {
  const int floor = kFloor[b.floorcod];
  const int snroffset = ((int(b.csnroffst) - 15) * 16 + int(fsnr)) * 4;
  int i = c.start, j = c.bndstrt, lastbin;
  do {
    lastbin = std::min<int>(kBandStart[j + 1], c.end);
    int m = c.mask[j] - snroffset - floor;
    if (m < 0) m = 0;
    m = (m & 0x1fe0) + floor;
    for (; i < lastbin; ++i) {
      int address = std::clamp((c.psd[i] - m) >> 5, 0, 63);
      out[i] = kBapTab[address];
    }
    ++j;
  } while (c.end > lastbin);
}

}  // namespace

int32_t AllocateAc3Bits(const Ac3BlockAllocation& block, const Ac3ChannelAllocation& channel, const uint8_t* exp,
                        uint8_t* bap) {
  std::memset(bap, 0, kAc3Bins);
  const int start = channel.start, end = channel.end;
  if (end <= start) return kMediaOk;
  if (end > kLastBin) return kAc3BadExponent;
  if (block.csnroffst == 0 && channel.fsnroffst == 0) return kMediaOk;  // all offsets zero: no mantissas
  Curves c;
  c.start = start, c.end = end;
  c.bndstrt = kTables.binToBand[start], c.bndend = kTables.binToBand[end - 1] + 1;
  for (int bin = start; bin < end; ++bin) c.psd[bin] = 3072 - (int(exp[bin]) << 7);  // exponents to PSD
  IntegratePsd(c);
  Excitation(block, kFastGain[channel.fgaincod], channel.fastleak, channel.slowleak, channel.lfe, c);
  MaskingCurve(block, c);
  if (!ApplyDeltaBitAllocation(*channel.delta, c.mask)) return kAc3BadExponent;
  ComputeBap(block, c, channel.fsnroffst, bap);
  return kMediaOk;
}

}  // namespace media
