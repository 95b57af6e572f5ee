// AC-3 decoder of the movie player (ATSC A/52); see audio_decoder.h. One Decode call decodes one sync
// frame (six audio blocks of 256 samples) into 1536 frames of 16-bit stereo.
//
// Supported output modes: 1/0, 2/0 and 3/2 (with or without LFE, which is decoded and not output);
// other channel modes give 4102. Streams with bsid above 8 (E-AC-3 and later) give 4100.
// Out-of-range exponents, bandwidth codes, coupling ranges and delta bit-allocation segments give
// 4101 / 4103 (the frame is refused; nothing is read outside a table).
//
// Each audio block's side information is read in stream order by one function per part (block switch
// and dither flags, dynamic range, coupling, rematrixing, exponents, bit allocation parameters, delta
// bit allocation, skip field); then come its bit allocation (the parametric allocation of A/52 7.2.2
// is in ac3_bit_allocation.cpp), mantissas, rematrixing, transform and mix.
// The inverse transforms are those of A/52 7.9.4: pre-twiddle, a quarter-length complex inverse FFT
// (128 points for a long block, 2 x 64 for a switched one) and post-twiddle, then the window.
// Memory: the tables are built once per process and kept; the decoder object holds all other state.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "media/ac3_bit_allocation.h"
#include "media/audio_decoder.h"

namespace media {

namespace {

constexpr uint32_t kSyncSteps = 500;      // bytes tried for a sync word before giving up
constexpr uint32_t kSyncInfoBits = 40;    // syncword, crc1, fscod, frmsizecod
constexpr uint32_t kFrameSizeCodes = 38;  // frmsizecod 0..37 (19 bit rates, two codes each); above: reserved
constexpr int kBlocks = 6;
constexpr int kBins = kAc3Bins;
constexpr int kMaxFbw = 5;
constexpr int kLfe = kMaxFbw;       // the LFE channel's slot, after the full-bandwidth channels
constexpr int kLfeBins = 7;         // LFE mantissas: bins 0..6
constexpr int kLfeGroups = 2;       // LFE exponent groups (D15): bins 1..6
constexpr int kCplSlot = kLfe + 1;  // the coupling channel's bit in the allocation's stale mask
constexpr uint32_t kAllSlots = (1u << (kCplSlot + 1)) - 1;
constexpr double kPi = 3.14159265358979323846;
constexpr int kLongFft = 128;  // complex points of the 512-point transform's FFT (a quarter)
constexpr int kShortFft = 64;  // complex points of each 256-point transform's FFT

struct Complex {
  float re, im;
};

// The bits of an ungrouped mantissa by bap (bap 6 to 15 are read as plain two's complement).
constexpr uint8_t kMantBits[16] = {0, 0, 0, 3, 0, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 16};
constexpr int kFbwChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};
constexpr uint32_t kRates[3] = {48000, 44100, 32000};
constexpr uint16_t kKbps[19] = {32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 448, 512, 576, 640};
constexpr float kCentreMix[4] = {0.2928f, 0.2468f, 0.2071f, 0.2468f};
constexpr float kSurroundMix[4] = {0.2928f, 0.2071f, 0.0f, 0.2071f};

struct Tables {
  int16_t levels3[3], levels5[5], levels7[7], levels11[11], levels15[15];
  float window[256];
  float scale[25];
  // Pre- and post-twiddles of the inverse transforms: -cos and -sin of 2 pi (8k + 1) / 4096 for the
  // 512-point transform (k = 0..127), of 2 pi (8k + 1) / 2048 for the 256-point ones (k = 0..63).
  float cos1[kLongFft], sin1[kLongFft], cos2[kShortFft], sin2[kShortFft];
  Complex roots[kLongFft / 2];  // e^(+j 2 pi m / 128): the inverse FFT's twiddles
  uint8_t reverse[kLongFft];    // bit-reversed order of 0..127 (of 0..63 as reverse[2i])
  Tables() {
    auto fill = [](int16_t* t, int levels) {
      for (int k = 0; k < levels; ++k) t[k] = int16_t((2 * k - (levels - 1)) * 32768 / levels);  // cut toward zero
    };
    fill(levels3, 3), fill(levels5, 5), fill(levels7, 7), fill(levels11, 11), fill(levels15, 15);
    FillWindow();
    for (int e = 0; e < 25; ++e) scale[e] = float(std::ldexp(1.0, -(15 + e)));
    FillTransformTables();
  }

  // The A/52 window: Kaiser-Bessel derived, alpha 5.
  void FillWindow() {
    auto bessel = [](double x) {
      double sum = 1, term = 1;
      for (int k = 1; k < 50; ++k) {
        term *= (x / (2 * k)) * (x / (2 * k));
        sum += term;
      }
      return sum;
    };
    double kernel[257], total = 0;
    for (int n = 0; n <= 256; ++n) {
      double r = (n - 128.0) / 128.0;
      kernel[n] = bessel(kPi * 5.0 * std::sqrt(std::max(0.0, 1 - r * r)));
    }
    for (int n = 0; n <= 256; ++n) total += kernel[n];
    double acc = 0;
    for (int n = 0; n < 256; ++n) {
      acc += kernel[n];
      window[n] = float(std::sqrt(acc / total));
    }
  }

  // The twiddles of both transform lengths and the tables of the quarter-length FFT.
  void FillTransformTables() {
    for (int k = 0; k < kLongFft; ++k) {
      cos1[k] = float(-std::cos(2 * kPi * (8 * k + 1) / 4096.0));
      sin1[k] = float(-std::sin(2 * kPi * (8 * k + 1) / 4096.0));
    }
    for (int k = 0; k < kShortFft; ++k) {
      cos2[k] = float(-std::cos(2 * kPi * (8 * k + 1) / 2048.0));
      sin2[k] = float(-std::sin(2 * kPi * (8 * k + 1) / 2048.0));
    }
    for (int m = 0; m < kLongFft / 2; ++m)
      roots[m] = {float(std::cos(2 * kPi * m / kLongFft)), float(std::sin(2 * kPi * m / kLongFft))};
    for (int i = 0; i < kLongFft; ++i) {
      int r = 0;
      for (int b = 0; b < 7; ++b) r |= ((i >> b) & 1) << (6 - b);
      reverse[i] = uint8_t(r);
    }
  }
};

const Tables& Ac3Tables() {
  static const Tables* t = new Tables();
  return *t;
}

uint16_t g_ditherState = 1;

class Ac3Decoder final : public AudioDecoder {
 public:
  explicit Ac3Decoder(BitReader* r) : reader(r), t(Ac3Tables()) {}

  int32_t Init() {
    sampleRate = 48000;
    channels = 2;
    bitsPerSample = 16;
    samplesPerBlock = 1536;
    const uint32_t filled = (reader->bitOffset + reader->bitsAvailable) / 8;
    if (SyncAc3Frame() != kMediaOk) return kMediaFail;
    reader->Reset(filled);
    return kMediaOk;
  }

  int32_t Decode(void* out) override {
    auto* pcm = static_cast<int16_t*>(out);
    if (reader->AtEnd()) return kMediaNoData;
    int32_t r = SyncAc3Frame();
    if (r != kMediaOk) {
      reader->Refill(reader->BytesFree());
      return r;
    }
    const uint32_t startBits = reader->bitsAvailable + kSyncInfoBits;  // the syncinfo is read
    if (frameBytes && uint64_t(frameBytes) * 8 - kSyncInfoBits > reader->bitsAvailable) {
      reader->SkipBits(reader->bitsAvailable);
      return kMediaNoData;
    }
    r = DecodeFrame(pcm);
    if (frameBytes) {
      uint32_t used = startBits - reader->bitsAvailable;
      if (used < frameBytes * 8) reader->SkipBits(frameBytes * 8 - used);
    }
    reader->Refill(reader->BytesFree());
    return r;
  }

 private:
  uint32_t Get(uint32_t n) { return reader->GetBits(n); }

  // Finds the next sync word (from a byte boundary, within kSyncSteps bytes) and reads the syncinfo;
  // kMediaNoData when the stream ends first.
  int32_t SyncAc3Frame() {
    reader->ByteAlign();
    for (uint32_t n = 0; n < kSyncSteps; ++n) {
      if (reader->bitsAvailable < kSyncInfoBits) {
        reader->SkipBits(reader->bitsAvailable);
        return kMediaNoData;
      }
      if (reader->ShowBits(16) == 0x0B77) return ReadSyncInfo();
      reader->SkipBits(8);
    }
    return kMediaNoSync;
  }

  // syncinfo: syncword, crc1, fscod, frmsizecod. The reserved fscod 3 is no sync; a reserved frmsizecod
  // leaves the frame size unknown (0).
  int32_t ReadSyncInfo() {
    reader->SkipBits(32);  // sync word and crc1
    uint32_t code = Get(2);
    uint32_t frmsizecod = Get(6);
    if (code == 3) return kMediaNoSync;
    fscod = code;
    sampleRate = kRates[fscod];
    frameBytes = frmsizecod < kFrameSizeCodes ? FrameBytes(fscod, frmsizecod) : 0;
    return kMediaOk;
  }

  // The frame size: 16-bit words by bit rate and sample rate; at 44.1 kHz odd codes add one word.
  static uint32_t FrameBytes(uint32_t fscod, uint32_t frmsizecod) {
    uint32_t kbps = kKbps[frmsizecod >> 1];
    uint32_t words = fscod == 0 ? kbps * 2 : fscod == 2 ? kbps * 3 : kbps * 96000 / 44100 + (frmsizecod & 1);
    return words * 2;
  }

  // bsi: bsid and bsmod, the channel mode, the program information (twice for 1+1), then fields the
  // decoder skips.
  int32_t ParseAc3Bsi() {
    uint32_t bsid = Get(5);
    if (bsid > 8) return kAc3UnsupportedVersion;
    Get(3);  // bsmod
    ReadChannelMode();
    for (int pass = 0; pass < (acmod == 0 ? 2 : 1); ++pass) SkipProgramInfo();
    Get(2);  // copyrightb, origbs
    SkipTimecodesAndAdditionalBsi();
    return kMediaOk;
  }

  // acmod, the mix levels and surround mode it implies, lfeon.
  void ReadChannelMode() {
    acmod = Get(3);
    cmixlev = surmixlev = 0;
    if ((acmod & 1) && acmod != 1) cmixlev = Get(2);
    if (acmod & 4) surmixlev = Get(2);
    if (acmod == 2) Get(2);  // dsurmod
    lfeon = Get(1);
    nfchans = kFbwChannels[acmod];
  }

  // dialnorm, compre/compr, langcode/langcod, audprodie/mixlevel and roomtyp.
  void SkipProgramInfo() {
    Get(5);              // dialnorm
    if (Get(1)) Get(8);  // compr
    if (Get(1)) Get(8);  // langcod
    if (Get(1)) Get(7);  // mixlevel, roomtyp
  }

  // timecod1e/timecod1 (or the first extended fields of bsid 6), timecod2e/timecod2, addbsie/addbsil/addbsi.
  void SkipTimecodesAndAdditionalBsi() {
    if (Get(1)) Get(14);
    if (Get(1)) Get(14);
    if (Get(1)) {
      uint32_t addbsil = Get(6);
      reader->SkipBits((addbsil + 1) * 8);
    }
  }

  // The bsi and the six audio blocks of one frame, each block into 256 stereo frames of pcm.
  int32_t DecodeFrame(int16_t* pcm) {
    int32_t r = ParseAc3Bsi();
    if (r != kMediaOk) return r;
    if (acmod != 1 && acmod != 2 && acmod != 7) return kAc3ChannelModeNotOutput;
    for (int blk = 0; blk < kBlocks; ++blk) {
      std::memset(coef, 0, sizeof coef);
      r = ParseAc3AudioBlock(blk);
      if (r != kMediaOk) return r;
      r = ComputeAc3BitAllocation();
      if (r != kMediaOk) return r;
      r = UnpackAc3Mantissas();
      if (r != kMediaOk) return r;
      if (acmod == 2) RematrixAc3();
      for (int ch = 0; ch < nfchans; ++ch) TransformAc3Block(ch);
      OutputAc3Block(pcm + blk * 256 * 2);
    }
    return kMediaOk;
  }

  // --- Audio block side information (audblk, in stream order) -------------------------------------

  // The side information of one audio block, up to its mantissas. Block 0 of a frame must give every
  // strategy and parameter that later blocks may reuse.
  int32_t ParseAc3AudioBlock(int blk) {
    stale = blk == 0 ? kAllSlots : 0;
    ReadBlockSwitchAndDither();
    SkipDynamicRange();
    int32_t r;
    if ((r = ReadCouplingStrategy(blk)) != kMediaOk) return r;
    if (cplinu && (r = ReadCouplingCoordinates(blk)) != kMediaOk) return r;
    if (acmod == 2) ReadRematrixing();
    ReadExponentStrategies();
    if ((r = ReadChannelBandwidths()) != kMediaOk) return r;
    if (blk == 0 && ReusesExponents()) return kAc3BadExponent;
    if ((r = DecodeAc3Exponents()) != kMediaOk) return r;
    if ((r = ReadBitAllocationParameters(blk)) != kMediaOk) return r;
    if ((r = ReadSnrOffsets(blk)) != kMediaOk) return r;
    if (cplinu) ReadCouplingLeak();
    ReadDeltaBitAllocation(blk);
    SkipSkipField();
    return kMediaOk;
  }

  // blksw and dithflag of each full-bandwidth channel.
  void ReadBlockSwitchAndDither() {
    for (int ch = 0; ch < nfchans; ++ch) blksw[ch] = Get(1);
    for (int ch = 0; ch < nfchans; ++ch) dithflag[ch] = Get(1);
  }

  // dynrnge, dynrng (twice for 1+1): read, not applied.
  void SkipDynamicRange() {
    for (int pass = 0; pass < (acmod == 0 ? 2 : 1); ++pass)
      if (Get(1)) Get(8);
  }

  // cplstre, cplinu and, with coupling in use, the coupled channels, phsflginu and the coupling range.
  int32_t ReadCouplingStrategy(int blk) {
    if (!Get(1)) return blk == 0 ? kAc3BadExponent : kMediaOk;  // block 0 must give the strategy
    stale = kAllSlots;
    cplinu = Get(1);
    if (!cplinu) {
      for (int ch = 0; ch < nfchans; ++ch) chincpl[ch] = 0;
      return kMediaOk;
    }
    for (int ch = 0; ch < nfchans; ++ch) chincpl[ch] = Get(1);
    phsflginu = acmod == 2 ? Get(1) : 0;
    return ReadCouplingRange();
  }

  // cplbegf, cplendf and cplbndstrc: the coupling sub-bands of 12 bins from bin 37, merged into bands.
  int32_t ReadCouplingRange() {
    uint32_t cplbegf = Get(4), cplendf = Get(4);
    if (cplendf + 3 <= cplbegf) return kAc3BadExponent;  // empty or reversed coupling range
    ncplsubnd = int(3 + cplendf - cplbegf);
    cplstrtmant = int(cplbegf * 12 + 37);
    cplendmant = int((cplendf + 3) * 12 + 37);
    ncplbnd = ncplsubnd;
    cplbndstrc[0] = 0;
    for (int b = 1; b < ncplsubnd; ++b) {
      cplbndstrc[b] = Get(1);
      ncplbnd -= int(cplbndstrc[b]);
    }
    return kMediaOk;
  }

  // cplcoe and the coordinates of each coupled channel (block 0 must give them), then the phase flags
  // of 2/0.
  int32_t ReadCouplingCoordinates(int blk) {
    bool any = false;
    for (int ch = 0; ch < nfchans; ++ch) {
      if (!chincpl[ch]) continue;
      if (Get(1)) {
        any = true;
        ReadChannelCouplingCoordinates(ch);
      } else if (blk == 0) {
        return kAc3BadExponent;
      }
    }
    // The flags are kept apart from the coordinates (which channel 2 may reuse) and applied when
    // uncoupling; a block without new coordinates keeps the last ones.
    if (acmod == 2 && any)
      for (int b = 0; b < ncplbnd; ++b) phsflg[b] = phsflginu ? Get(1) : 0;
    return kMediaOk;
  }

  // mstrcplco, then cplcoexp and cplcomant of each coupling band.
  void ReadChannelCouplingCoordinates(int ch) {
    uint32_t mstr = Get(2);
    for (int b = 0; b < ncplbnd; ++b) {
      uint32_t e = Get(4), m = Get(4);
      int32_t mant = e == 15 ? int32_t(m << 11) : int32_t((m | 16) << 10);
      cplco[ch][b] = float(mant) * std::ldexp(1.0f, -int(15 + e + 3 * mstr)) * 8.0f;
    }
  }

  // rematstr and rematflg (2/0 only); the number of rematrixing bands follows from the coupling start.
  void ReadRematrixing() {
    if (!Get(1)) return;
    nrematbnd = !cplinu ? 4 : cplstrtmant > 61 ? 4 : cplstrtmant > 37 ? 3 : 2;
    for (int b = 0; b < nrematbnd; ++b) rematflg[b] = Get(1);
  }

  // cplexpstr, chexpstr, lfeexpstr (0: reuse the previous block's exponents).
  void ReadExponentStrategies() {
    cplexpstr = cplinu ? Get(2) : 0;
    for (int ch = 0; ch < nfchans; ++ch) chexpstr[ch] = Get(2);
    lfeexpstr = lfeon ? Get(1) : 0;
  }

  // chbwcod of each uncoupled channel with new exponents; a coupled channel ends where coupling starts.
  int32_t ReadChannelBandwidths() {
    for (int ch = 0; ch < nfchans; ++ch) {
      if (chexpstr[ch] == 0) continue;
      if (chincpl[ch] && cplinu) {
        endmant[ch] = cplstrtmant;
      } else {
        uint32_t chbwcod = Get(6);
        if (chbwcod > 60) return kAc3BadExponent;
        endmant[ch] = int((chbwcod + 12) * 3 + 37);
      }
    }
    return kMediaOk;
  }

  // True when a channel in use keeps the previous block's exponents (refused in block 0).
  bool ReusesExponents() const {
    for (int ch = 0; ch < nfchans; ++ch)
      if (chexpstr[ch] == 0) return true;
    return (cplinu && cplexpstr == 0) || (lfeon && lfeexpstr == 0);
  }

  // The exponents of the coupling channel, the full-bandwidth channels (each with gainrng) and the LFE
  // channel, for those with a new strategy.
  int32_t DecodeAc3Exponents() {
    int32_t r;
    if (cplinu && cplexpstr) stale |= 1u << kCplSlot;
    if (lfeon && lfeexpstr) stale |= 1u << kLfe;
    if (cplinu && cplexpstr && (r = ReadCouplingExponents()) != kMediaOk) return r;
    for (int ch = 0; ch < nfchans; ++ch) {
      if (chexpstr[ch] == 0) continue;
      stale |= 1u << ch;
      int grp = 3 << (chexpstr[ch] - 1);
      if ((r = ReadChannelExponents(ch, (endmant[ch] - 1 + grp - 3) / grp, chexpstr[ch])) != kMediaOk) return r;
      Get(2);  // gainrng
    }
    if (lfeon && lfeexpstr) return ReadChannelExponents(kLfe, kLfeGroups, 1);
    return kMediaOk;
  }

  // cplabsexp (a reference, not an exponent), then the groups from the coupling start to its end.
  int32_t ReadCouplingExponents() {
    int grp = 3 << (cplexpstr - 1);
    uint32_t absexp = Get(4) << 1;
    return UnpackAc3ExponentGroups(cplExp, cplstrtmant, (cplendmant - cplstrtmant) / grp, cplexpstr, absexp);
  }

  // The absolute exponent (bin 0) and ngrps groups of a full-bandwidth or the LFE channel.
  int32_t ReadChannelExponents(int ch, int ngrps, uint32_t strategy) {
    uint32_t absexp = Get(4);
    exps[ch][0] = uint8_t(absexp);
    return UnpackAc3ExponentGroups(exps[ch], 1, ngrps, strategy, absexp);
  }

  // Exponent groups: three 5-level deltas per 7-bit value, each exponent repeated by the strategy.
  int32_t UnpackAc3ExponentGroups(uint8_t* out, int start, int ngrps, uint32_t strategy, uint32_t absexp) {
    int grpsize = 1 << (strategy - 1);
    int prev = int(absexp);
    int bin = start;
    for (int g = 0; g < ngrps; ++g) {
      uint32_t code = Get(7);
      if (code > 124) return kAc3BadExponent;
      int d[3] = {int(code / 25) - 2, int((code % 25) / 5) - 2, int(code % 5) - 2};
      for (int k = 0; k < 3; ++k) {
        prev += d[k];
        if (prev < 0 || prev > 24) return kAc3BadExponent;  // exponents outside 0..24 refuse the frame
        for (int j = 0; j < grpsize && bin < kBins; ++j) out[bin++] = uint8_t(prev);
      }
    }
    return kMediaOk;
  }

  // baie: sdcycod, fdcycod, sgaincod, dbpbcod, floorcod (block 0 must give them).
  int32_t ReadBitAllocationParameters(int blk) {
    if (!Get(1)) return blk == 0 ? kAc3BadExponent : kMediaOk;
    stale = kAllSlots;
    sdcycod = Get(2), fdcycod = Get(2), sgaincod = Get(2), dbpbcod = Get(2), floorcod = Get(3);
    return kMediaOk;
  }

  // snroffste: csnroffst, then the fine offset and fast gain of the coupling, full-bandwidth and LFE
  // channels (block 0 must give them).
  int32_t ReadSnrOffsets(int blk) {
    if (!Get(1)) return blk == 0 ? kAc3BadExponent : kMediaOk;
    stale = kAllSlots;
    csnroffst = Get(6);
    if (cplinu) cplfsnroffst = Get(4), cplfgaincod = Get(3);
    for (int ch = 0; ch < nfchans; ++ch) fsnroffst[ch] = Get(4), fgaincod[ch] = Get(3);
    if (lfeon) lfefsnroffst = Get(4), lfefgaincod = Get(3);
    return kMediaOk;
  }

  // cplleake: cplfleak, cplsleak.
  void ReadCouplingLeak() {
    if (Get(1)) cplfleak = Get(3), cplsleak = Get(3), stale |= 1u << kCplSlot;
  }

  // deltbaie: the delta bit allocation modes, then the segments of each channel in mode 1 (new). Without
  // it, block 0 starts every channel with none.
  void ReadDeltaBitAllocation(int blk) {
    if (Get(1)) {
      stale = kAllSlots;
      if (cplinu) cplDelta.mode = Get(2);
      for (int ch = 0; ch < nfchans; ++ch) delta[ch].mode = Get(2);
      if (cplinu && cplDelta.mode == 1) ReadDelta(cplDelta);
      for (int ch = 0; ch < nfchans; ++ch)
        if (delta[ch].mode == 1) ReadDelta(delta[ch]);
    } else if (blk == 0) {
      cplDelta.mode = 2;
      for (int ch = 0; ch < nfchans; ++ch) delta[ch].mode = 2;
    }
  }

  // deltnseg, then deltoffst, deltlen and deltba of each segment.
  void ReadDelta(Ac3DeltaBa& d) {
    d.segments = Get(3) + 1;
    for (uint32_t s = 0; s < d.segments; ++s) {
      d.offset[s] = uint8_t(Get(5));
      d.length[s] = uint8_t(Get(4));
      d.ba[s] = uint8_t(Get(3));
    }
  }

  // skiple, skipl: skipl bytes of skip field.
  void SkipSkipField() {
    if (Get(1)) reader->SkipBits(Get(9) * 8);
  }

  // --- Parametric bit allocation (ac3_bit_allocation.cpp) ----------------------------------------------

  // The bit allocation of every channel in use whose inputs changed in this block (the others keep
  // their pointers).
  int32_t ComputeAc3BitAllocation() {
    const Ac3BlockAllocation block{fscod, sdcycod, fdcycod, sgaincod, dbpbcod, floorcod, csnroffst};
    int32_t r;
    for (int ch = 0; ch < nfchans; ++ch) {
      if (!(stale & (1u << ch))) continue;
      const Ac3ChannelAllocation channel{0, endmant[ch], fsnroffst[ch], fgaincod[ch], 0, 0, &delta[ch], false};
      if ((r = AllocateAc3Bits(block, channel, exps[ch], bap[ch])) != kMediaOk) return r;
    }
    if (cplinu && (stale & (1u << kCplSlot))) {
      const int fastleak = (cplfleak << 8) + 768, slowleak = (cplsleak << 8) + 768;
      const Ac3ChannelAllocation channel{cplstrtmant, cplendmant, cplfsnroffst, cplfgaincod,
                                         fastleak,    slowleak,   &cplDelta,    false};
      if ((r = AllocateAc3Bits(block, channel, cplExp, cplBap)) != kMediaOk) return r;
    }
    if (lfeon && (stale & (1u << kLfe))) {
      Ac3DeltaBa none;
      none.mode = 2;
      const Ac3ChannelAllocation channel{0, kLfeBins, lfefsnroffst, lfefgaincod, 0, 0, &none, true};
      if ((r = AllocateAc3Bits(block, channel, exps[kLfe], bap[kLfe])) != kMediaOk) return r;
    }
    return kMediaOk;
  }

  // --- Mantissas --------------------------------------------------------------------------------------

  struct Groups {
    int16_t v1[3], v2[3], v4[2];
    int n1 = 3, n2 = 3, n4 = 2;
  };

  // One mantissa by its bap; false for an out-of-range code.
  bool Mantissa(uint8_t b, Groups& g, bool dither, int16_t* value) {
    switch (b) {
      case 0: *value = dither ? int16_t(NextAc3Dither()) : 0; return true;
      case 1:
        if (g.n1 == 3) {
          uint32_t code = Get(5);
          if (code > 26) return false;
          g.v1[0] = t.levels3[code / 9], g.v1[1] = t.levels3[(code % 9) / 3], g.v1[2] = t.levels3[code % 3];
          g.n1 = 0;
        }
        *value = g.v1[g.n1++];
        return true;
      case 2:
        if (g.n2 == 3) {
          uint32_t code = Get(7);
          if (code > 124) return false;
          g.v2[0] = t.levels5[code / 25], g.v2[1] = t.levels5[(code % 25) / 5], g.v2[2] = t.levels5[code % 5];
          g.n2 = 0;
        }
        *value = g.v2[g.n2++];
        return true;
      case 3: {
        uint32_t code = Get(3);
        if (code > 6) return false;
        *value = t.levels7[code];
        return true;
      }
      case 4:
        if (g.n4 == 2) {
          uint32_t code = Get(7);
          if (code > 120) return false;
          g.v4[0] = t.levels11[code / 11], g.v4[1] = t.levels11[code % 11];
          g.n4 = 0;
        }
        *value = g.v4[g.n4++];
        return true;
      case 5: {
        uint32_t code = Get(4);
        if (code > 14) return false;
        *value = t.levels15[code];
        return true;
      }
      default: {
        uint32_t n = kMantBits[b];
        uint32_t code = Get(n);
        *value = int16_t(uint16_t(code << (16 - n)));
        return true;
      }
    }
  }

  int32_t UnpackAc3Mantissas() {
    Groups g;
    bool cplDone = false;
    for (int ch = 0; ch < nfchans; ++ch) {
      for (int bin = 0; bin < endmant[ch]; ++bin) {
        int16_t v;
        if (!Mantissa(bap[ch][bin], g, dithflag[ch], &v)) return kAc3BadMantissa;
        coef[ch][bin] = float(v) * t.scale[exps[ch][bin]];
      }
      if (cplinu && chincpl[ch] && !cplDone) {
        for (int bin = cplstrtmant; bin < cplendmant; ++bin) {
          int16_t v;
          if (!Mantissa(cplBap[bin], g, false, &v)) return kAc3BadMantissa;
          cplMant[bin] = v;
        }
        cplDone = true;
      }
    }
    if (cplinu) Uncouple();
    if (lfeon)
      for (int bin = 0; bin < kLfeBins; ++bin) {
        int16_t v;
        if (!Mantissa(bap[kLfe][bin], g, false, &v)) return kAc3BadMantissa;
        coef[kLfe][bin] = float(v) * t.scale[exps[kLfe][bin]];
      }
    return kMediaOk;
  }

  void Uncouple() {
    for (int ch = 0; ch < nfchans; ++ch) {
      if (!chincpl[ch]) continue;
      int bin = cplstrtmant, band = -1;
      for (int sb = 0; sb < ncplsubnd; ++sb) {
        if (!cplbndstrc[sb]) ++band;
        const float co = (ch == 1 && acmod == 2 && phsflg[band]) ? -cplco[ch][band] : cplco[ch][band];
        for (int k = 0; k < 12; ++k, ++bin) {
          int16_t m = cplMant[bin];
          if (cplBap[bin] == 0) m = dithflag[ch] ? int16_t(NextAc3Dither()) : 0;
          coef[ch][bin] = float(m) * t.scale[cplExp[bin]] * co;
        }
      }
    }
  }

  void RematrixAc3() {
    static const int bounds[5] = {13, 25, 37, 61, 253};
    int end = std::min(endmant[0], endmant[1]);
    if (cplinu) end = std::min(end, cplstrtmant);
    for (int b = 0; b < nrematbnd; ++b) {
      if (!rematflg[b]) continue;
      for (int bin = bounds[b]; bin < std::min(bounds[b + 1], end); ++bin) {
        float l = coef[0][bin], r = coef[1][bin];
        coef[0][bin] = l + r;
        coef[1][bin] = l - r;
      }
    }
  }

  // --- Transforms and output --------------------------------------------------------------------------

  // The inverse transform of one channel (A/52: pre-twiddle, quarter-length complex inverse FFT,
  // post-twiddle, windowing and de-interleaving), then the overlap-add with the previous block's half.
  void TransformAc3Block(int ch) {
    float x[512];
    if (!blksw[ch])
      InverseLong(coef[ch], x);
    else
      InverseShortPair(coef[ch], x);
    for (int n = 0; n < 256; ++n) {
      out[ch][n] = x[n] + delay[ch][n];
      delay[ch][n] = x[256 + n];
    }
  }

  // In-place inverse FFT of n = 128 or 64 points (radix 2, bit-reversed input order).
  void InverseFft(Complex* z, int n) const {
    const int shift = n == kLongFft ? 0 : 1;
    for (int i = 0; i < n; ++i) {
      int r = t.reverse[i << shift];
      if (i < r) std::swap(z[i], z[r]);
    }
    for (int len = 2; len <= n; len <<= 1) {
      const int half = len / 2, step = kLongFft / len;
      for (int i = 0; i < n; i += len)
        for (int j = 0; j < half; ++j) {
          const Complex w = t.roots[j * step], a = z[i + j], b = z[i + j + half];
          const Complex p{b.re * w.re - b.im * w.im, b.re * w.im + b.im * w.re};
          z[i + j] = {a.re + p.re, a.im + p.im};
          z[i + j + half] = {a.re - p.re, a.im - p.im};
        }
    }
  }

  // The pre-twiddle, FFT and post-twiddle of one transform of 2n coefficients X (taken with stride
  // `stride`) into n complex values.
  void TwiddledFft(const float* X, int stride, int n, const float* xcos, const float* xsin, Complex* y) const {
    const int last = 2 * n - 1;
    for (int k = 0; k < n; ++k) {
      const float a = X[stride * (last - 2 * k)], b = X[stride * 2 * k];
      y[k] = {a * xcos[k] - b * xsin[k], b * xcos[k] + a * xsin[k]};
    }
    InverseFft(y, n);
    for (int k = 0; k < n; ++k) {
      const Complex z = y[k];
      y[k] = {z.re * xcos[k] - z.im * xsin[k], z.im * xcos[k] + z.re * xsin[k]};
    }
  }

  // The 512-point transform of a long block into 512 windowed samples.
  void InverseLong(const float* X, float* x) const {
    Complex y[kLongFft];
    TwiddledFft(X, 1, kLongFft, t.cos1, t.sin1, y);
    const float* w = t.window;
    constexpr int q = kLongFft / 2;  // N / 8
    for (int n = 0; n < q; ++n) {
      x[2 * n] = -y[q + n].im * w[2 * n];
      x[2 * n + 1] = y[q - n - 1].re * w[2 * n + 1];
      x[128 + 2 * n] = -y[n].re * w[128 + 2 * n];
      x[128 + 2 * n + 1] = y[2 * q - n - 1].im * w[128 + 2 * n + 1];
      x[256 + 2 * n] = -y[q + n].re * w[255 - 2 * n];
      x[256 + 2 * n + 1] = y[q - n - 1].im * w[254 - 2 * n];
      x[384 + 2 * n] = y[n].im * w[127 - 2 * n];
      x[384 + 2 * n + 1] = -y[2 * q - n - 1].re * w[126 - 2 * n];
    }
  }

  // The two 256-point transforms of a switched block (even and odd coefficients) into 512 windowed
  // samples: the first fills the first half, the second the half that overlaps the next block.
  void InverseShortPair(const float* X, float* x) const {
    Complex y1[kShortFft], y2[kShortFft];
    TwiddledFft(X, 2, kShortFft, t.cos2, t.sin2, y1);
    TwiddledFft(X + 1, 2, kShortFft, t.cos2, t.sin2, y2);
    const float* w = t.window;
    constexpr int q = kShortFft;  // N / 8
    for (int n = 0; n < q; ++n) {
      x[2 * n] = -y1[n].im * w[2 * n];
      x[2 * n + 1] = y1[q - n - 1].re * w[2 * n + 1];
      x[128 + 2 * n] = -y1[n].re * w[128 + 2 * n];
      x[128 + 2 * n + 1] = y1[q - n - 1].im * w[128 + 2 * n + 1];
      x[256 + 2 * n] = -y2[n].re * w[255 - 2 * n];
      x[256 + 2 * n + 1] = y2[q - n - 1].im * w[254 - 2 * n];
      x[384 + 2 * n] = y2[n].im * w[127 - 2 * n];
      x[384 + 2 * n + 1] = -y2[q - n - 1].re * w[126 - 2 * n];
    }
  }

  static int16_t Saturate(float v) {
    float r = std::nearbyint(v);
    return int16_t(r > 32767.0f ? 32767 : r < -32768.0f ? -32768 : int32_t(r));
  }

  void OutputAc3Block(int16_t* pcm) {
    constexpr float kGain = 2.0f * 32767.0f;  // A/52: pcm = 2 (x + delay), scaled to 16 bits
    for (int n = 0; n < 256; ++n) {
      float l, r;
      if (acmod == 1) {
        l = r = out[0][n] * kGain * 0.7071f;
      } else if (acmod == 2) {
        l = out[0][n] * kGain;
        r = out[1][n] * kGain;
      } else {
        float c = kCentreMix[cmixlev] * out[1][n], s1 = kSurroundMix[surmixlev];
        l = kGain * (0.4142f * out[0][n] + c + s1 * out[3][n]);
        r = kGain * (0.4142f * out[2][n] + c + s1 * out[4][n]);
      }
      pcm[2 * n] = Saturate(l);
      pcm[2 * n + 1] = Saturate(r);
    }
  }

  BitReader* reader;
  const Tables& t;
  uint32_t fscod = 0, frameBytes = 0;
  uint32_t acmod = 0, cmixlev = 0, surmixlev = 0, lfeon = 0;
  int nfchans = 0;
  uint32_t blksw[kMaxFbw] = {}, dithflag[kMaxFbw] = {}, chincpl[kMaxFbw] = {};
  uint32_t cplinu = 0, phsflginu = 0;
  int ncplsubnd = 0, ncplbnd = 0, cplstrtmant = 0, cplendmant = 0;
  uint32_t cplbndstrc[18] = {};
  float cplco[kMaxFbw][18] = {};
  uint32_t phsflg[18] = {};  // phase flags of the coupling bands (2/0): channel 2 inverted there
  int nrematbnd = 0;
  uint32_t rematflg[4] = {};
  uint32_t cplexpstr = 0, chexpstr[kMaxFbw] = {}, lfeexpstr = 0;
  int endmant[kMaxFbw + 1] = {0, 0, 0, 0, 0, kLfeBins};
  uint8_t exps[6][kBins] = {}, cplExp[kBins] = {};
  uint8_t bap[6][kBins] = {}, cplBap[kBins] = {};
  int16_t cplMant[kBins] = {};
  uint32_t sdcycod = 0, fdcycod = 0, sgaincod = 0, dbpbcod = 0, floorcod = 0;
  uint32_t csnroffst = 0, cplfsnroffst = 0, cplfgaincod = 0, fsnroffst[kMaxFbw] = {}, fgaincod[kMaxFbw] = {};
  uint32_t lfefsnroffst = 0, lfefgaincod = 0;
  int cplfleak = 0, cplsleak = 0;
  Ac3DeltaBa cplDelta, delta[kMaxFbw];
  // The allocations to compute in this block: bit ch for a full-bandwidth channel, kLfe, kCplSlot.
  uint32_t stale = kAllSlots;
  float coef[6][kBins] = {};
  float out[6][256] = {};
  float delay[6][256] = {};
};

}  // namespace

int32_t NextAc3Dither() {
  static const auto table = [] {
    struct T {
      uint16_t v[256];
    } t{};
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t s = n << 8;
      for (int k = 0; k < 8; ++k) {
        bool out = s & 0x8000;
        s = (s << 1) & 0xFFFF;
        if (out) s ^= 0xA011;
      }
      t.v[n] = uint16_t(s);
    }
    return t;
  }();
  g_ditherState = uint16_t(table.v[g_ditherState >> 8] ^ uint16_t(g_ditherState << 8));
  return (int32_t(int16_t(g_ditherState)) * 181) >> 8;
}

void ResetAc3Dither() { g_ditherState = 1; }

void BuildAc3ImdctTables() { Ac3Tables(); }

const float* Ac3Window() { return Ac3Tables().window; }

int32_t CreateAc3Decoder(BitReader* reader, AudioDecoder** out) {
  return CreateStartedDecoder<Ac3Decoder>(reader, out);
}

}  // namespace media
