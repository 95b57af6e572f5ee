// MPEG audio Layers I and II (ISO/IEC 11172-3, with the half sampling frequencies of ISO/IEC 13818-3)
// for the movie player; see audio_decoder.h.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

#include "media/audio_decoder.h"
#include "media/mpeg_synthesis.h"

namespace media {

namespace {

constexpr uint32_t kSyncSteps = 200;  // byte steps of the header search

// Bit rates in kbit/s by [lsf][layer - 1][index] (ISO/IEC 11172-3 2.4.2.3, ISO/IEC 13818-3 2.4.2.3).
constexpr uint16_t kBitRates[2][3][15] = {
    {{0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448},
     {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384},
     {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320}},
    {{0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},
     {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160}},
};
constexpr uint32_t kSampleRates[3] = {44100, 48000, 32000};

// Quantisation classes of Layer II (ISO/IEC 11172-3 Table 3-B.4): levels, bits per code, grouped.
struct QuantClass {
  uint16_t levels;
  uint8_t bits;
  uint8_t grouped;
};
constexpr QuantClass kClasses[17] = {
    {3, 5, 1},     {5, 7, 1},     {7, 3, 0},      {9, 10, 1},     {15, 4, 0},     {31, 5, 0},
    {63, 6, 0},    {127, 7, 0},   {255, 8, 0},    {511, 9, 0},    {1023, 10, 0},  {2047, 11, 0},
    {4095, 12, 0}, {8191, 13, 0}, {16383, 14, 0}, {32767, 15, 0}, {65535, 16, 0},
};

// One row kind of an allocation table: bits of the allocation field and the class of each
// allocation value 1..2^nbal-1 (index into kClasses).
struct AllocRow {
  uint8_t nbal;
  int8_t cls[15];
};
constexpr AllocRow kRowA0 = {4, {0, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}};  // 3,7,15,...,65535
constexpr AllocRow kRowA1 = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 16}};    // 3,5,7,9,15..8191,65535
constexpr AllocRow kRowA2 = {3, {0, 1, 2, 3, 4, 5, 16}};                                // 3,5,7,9,15,31,65535
constexpr AllocRow kRowA3 = {2, {0, 1, 16}};                                            // 3,5,65535
constexpr AllocRow kRowC0 = {4, {0, 1, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15}};   // 3,5,9,15..32767
constexpr AllocRow kRowC1 = {3, {0, 1, 3, 4, 5, 6, 7}};                                 // 3,5,9,15..127
constexpr AllocRow kRowL0 = {4, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14}};    // 3,5,7,9,15..16383
constexpr AllocRow kRowL1 = {3, {0, 1, 3, 4, 5, 6, 7}};                                 // 3,5,9,15..127
constexpr AllocRow kRowL2 = {2, {0, 1, 3}};                                             // 3,5,9

// Allocation tables: the row of each subband, and the subband limit.
struct AllocTable {
  uint32_t sblimit;
  const AllocRow* rows[32];
};
constexpr AllocTable MakeTableAB(uint32_t sblimit) {
  AllocTable t{sblimit, {}};
  for (uint32_t sb = 0; sb < sblimit; ++sb)
    t.rows[sb] = sb < 3 ? &kRowA0 : sb < 11 ? &kRowA1 : sb < 23 ? &kRowA2 : &kRowA3;
  return t;
}
constexpr AllocTable MakeTableCD(uint32_t sblimit) {
  AllocTable t{sblimit, {}};
  for (uint32_t sb = 0; sb < sblimit; ++sb) t.rows[sb] = sb < 2 ? &kRowC0 : &kRowC1;
  return t;
}
constexpr AllocTable MakeTableLsf() {
  AllocTable t{30, {}};
  for (uint32_t sb = 0; sb < 30; ++sb) t.rows[sb] = sb < 4 ? &kRowL0 : sb < 11 ? &kRowL1 : &kRowL2;
  return t;
}
constexpr AllocTable kTableA = MakeTableAB(27);   // Table 3-B.2a
constexpr AllocTable kTableB = MakeTableAB(30);   // Table 3-B.2b
constexpr AllocTable kTableC = MakeTableCD(8);    // Table 3-B.2c
constexpr AllocTable kTableD = MakeTableCD(12);   // Table 3-B.2d
constexpr AllocTable kTableLsf = MakeTableLsf();  // ISO/IEC 13818-3 Table B.1

struct FrameHeader {
  uint32_t layer = 0;       // 1..3
  uint32_t lsf = 0;         // 1 for the half sampling frequencies
  uint32_t protection = 0;  // protection_bit (0: a CRC follows)
  uint32_t bitRateIndex = 0;
  uint32_t sampleRateIndex = 0;
  uint32_t padding = 0;
  uint32_t mode = 0;
  uint32_t modeExtension = 0;
  uint32_t sampleRate = 0;
  uint32_t channels = 0;
  uint32_t frameBytes = 0;  // 0 for free format
};

class MpegAudioDecoder final : public AudioDecoder {
 public:
  explicit MpegAudioDecoder(BitReader* r) : reader(r), tables(SharedAudioTables()) {}

  int32_t Init() {
    sampleRate = 44100;
    channels = 2;
    bitsPerSample = 16;
    samplesPerBlock = 1152;
    // The creator has just filled the ring from the start of the stream; decoding starts there again.
    const uint32_t filled = (reader->bitOffset + reader->bitsAvailable) / 8;
    if (SyncMpegAudioHeader() != kMediaOk) return kMediaFail;
    sampleRate = header.sampleRate;
    channels = header.channels;
    if (header.layer == 1)
      samplesPerBlock = 384;
    else if (header.layer == 2 || header.layer == 3)
      samplesPerBlock = 1152;
    else
      return kMediaFail;
    reader->Reset(filled);
    return kMediaOk;
  }

  int32_t Decode(void* out) override {
    auto* pcm = static_cast<int16_t*>(out);
    if (reader->AtEnd()) return kMediaNoData;
    if (const int32_t sync = SyncMpegAudioHeader(); sync != kMediaOk) return sync;
    uint32_t headerBits = 32;
    if (header.protection == 0) {
      reader->SkipBits(16);
      headerBits += 16;
    }
    // A frame cut short by the end of the stream is not decoded.
    if (header.frameBytes && uint64_t(header.frameBytes) * 8 - headerBits > reader->bitsAvailable) {
      reader->SkipBits(reader->bitsAvailable);
      return kMediaNoData;
    }
    uint32_t startBits = reader->bitsAvailable + headerBits;
    int32_t result;
    if (header.layer == 1)
      result = DecodeLayer1Frame(pcm);
    else if (header.layer == 2)
      result = DecodeLayer2Frame(pcm);
    else
      result = kMediaNoSync;  // Layer III is not played by the movie player
    // Step to the end of the frame (ancillary data), so the next header follows at once.
    if (header.frameBytes) {
      uint32_t used = startBits - reader->bitsAvailable;
      uint32_t frameBits = header.frameBytes * 8;
      if (used < frameBits) reader->SkipBits(frameBits - used);
    }
    reader->Refill(reader->BytesFree());
    return result;
  }

 private:
  // Searches the next header within kSyncSteps byte steps and reads it: kMediaOk; kMediaNoData when the
  // stream ends first (trailing bytes such as an ID3v1 tag or the rest of a free-format frame);
  // kMediaFail when no header lies within reach.
  int32_t SyncMpegAudioHeader() {
    reader->ByteAlign();
    for (uint32_t n = 0; n < kSyncSteps; ++n) {
      if (reader->bitsAvailable < 32) {
        reader->SkipBits(reader->bitsAvailable);
        return kMediaNoData;
      }
      uint32_t w = reader->ShowBits(32);
      if ((w >> 20) == 0xFFF && ParseHeader(w)) {
        reader->SkipBits(32);
        return kMediaOk;
      }
      reader->SkipBits(8);
    }
    return kMediaFail;
  }

  bool ParseHeader(uint32_t w) {
    FrameHeader h;
    uint32_t id = (w >> 19) & 1;
    uint32_t layerBits = (w >> 17) & 3;
    if (layerBits == 0) return false;
    h.layer = 4 - layerBits;
    h.lsf = id ^ 1;
    h.protection = (w >> 16) & 1;
    h.bitRateIndex = (w >> 12) & 15;
    h.sampleRateIndex = (w >> 10) & 3;
    h.padding = (w >> 9) & 1;
    h.mode = (w >> 6) & 3;
    h.modeExtension = (w >> 4) & 3;
    if (h.sampleRateIndex == 3 || h.bitRateIndex == 15) return false;
    h.sampleRate = kSampleRates[h.sampleRateIndex] >> h.lsf;
    h.channels = h.mode == 3 ? 1 : 2;
    uint32_t kbps = kBitRates[h.lsf][h.layer - 1][h.bitRateIndex];
    if (kbps == 0)
      h.frameBytes = 0;
    else if (h.layer == 1)
      h.frameBytes = (12 * kbps * 1000 / h.sampleRate + h.padding) * 4;
    else if (h.layer == 3 && h.lsf)
      h.frameBytes = 72 * kbps * 1000 / h.sampleRate + h.padding;
    else
      h.frameBytes = 144 * kbps * 1000 / h.sampleRate + h.padding;
    header = h;
    return true;
  }

  uint32_t Bound(uint32_t limit) const {
    uint32_t bound = header.mode == 1 ? 4 * header.modeExtension + 4 : limit;
    return bound < limit ? bound : limit;
  }

  // Layer I: 12 blocks of 32 samples per channel.
  int32_t DecodeLayer1Frame(int16_t* pcm) {
    const uint32_t nch = header.channels;
    const uint32_t bound = Bound(32);
    uint8_t alloc[2][32] = {};
    uint8_t scf[2][32] = {};
    bool corrupt = false;
    for (uint32_t sb = 0; sb < 32; ++sb) {
      for (uint32_t ch = 0; ch < (sb < bound ? nch : 1); ++ch) alloc[ch][sb] = uint8_t(reader->GetBits(4));
      if (sb >= bound) alloc[1][sb] = alloc[0][sb];
      for (uint32_t ch = 0; ch < nch; ++ch)
        if (alloc[ch][sb] == 15) corrupt = true;  // forbidden allocation
    }
    if (corrupt) return SilentFrame(pcm, 384);
    for (uint32_t sb = 0; sb < 32; ++sb)
      for (uint32_t ch = 0; ch < nch; ++ch) scf[ch][sb] = alloc[ch][sb] ? uint8_t(reader->GetBits(6)) : 63;
    for (uint32_t blk = 0; blk < 12; ++blk) {
      float samples[2][32] = {};
      for (uint32_t sb = 0; sb < 32; ++sb) {
        for (uint32_t ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
          uint32_t a = alloc[ch][sb];
          if (!a) continue;
          uint32_t nb = a + 1;
          uint32_t levels = (1u << nb) - 1;
          uint32_t v = reader->GetBits(nb);
          float q = float(int32_t(2 * v) - int32_t(levels - 1)) / float(levels);
          if (sb < bound) {
            samples[ch][sb] = q * tables.scaleFactors[scf[ch][sb]];
          } else {
            for (uint32_t c = 0; c < nch; ++c) samples[c][sb] = q * tables.scaleFactors[scf[c][sb]];
          }
        }
      }
      Emit(pcm, blk * 32, samples);
    }
    return kMediaOk;
  }

  const AllocTable& ChooseTable() const {
    if (header.lsf) return kTableLsf;
    uint32_t kbps = kBitRates[0][1][header.bitRateIndex];
    uint32_t perChannel = header.channels == 2 ? kbps / 2 : kbps;
    bool free = header.bitRateIndex == 0;
    switch (header.sampleRateIndex) {
      case 1:  // 48000
        if (!free && perChannel < 56) return kTableC;
        return kTableA;
      case 0:  // 44100
        if (free) return kTableB;
        if (perChannel < 56) return kTableC;
        if (perChannel < 96) return kTableA;
        return kTableB;
      default:  // 32000
        if (free) return kTableB;
        if (perChannel < 56) return kTableD;
        if (perChannel < 96) return kTableA;
        return kTableB;
    }
  }

  // Layer II: 12 groups of 3 samples per subband and channel.
  int32_t DecodeLayer2Frame(int16_t* pcm) {
    const AllocTable& table = ChooseTable();
    const uint32_t nch = header.channels;
    const uint32_t sblimit = table.sblimit;
    const uint32_t bound = Bound(sblimit);
    int8_t cls[2][32];
    uint8_t scfsi[2][32] = {};
    uint8_t scf[2][3][32];
    std::memset(cls, -1, sizeof cls);
    for (uint32_t sb = 0; sb < sblimit; ++sb) {
      const AllocRow& row = *table.rows[sb];
      for (uint32_t ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
        uint32_t a = reader->GetBits(row.nbal);
        cls[ch][sb] = a ? row.cls[a - 1] : -1;
      }
      if (sb >= bound) cls[1][sb] = cls[0][sb];
    }
    for (uint32_t sb = 0; sb < sblimit; ++sb)
      for (uint32_t ch = 0; ch < nch; ++ch)
        if (cls[ch][sb] >= 0) scfsi[ch][sb] = uint8_t(reader->GetBits(2));
    for (uint32_t sb = 0; sb < sblimit; ++sb) {
      for (uint32_t ch = 0; ch < nch; ++ch) {
        uint8_t* s0 = &scf[ch][0][sb];
        uint8_t* s1 = &scf[ch][1][sb];
        uint8_t* s2 = &scf[ch][2][sb];
        if (cls[ch][sb] < 0) {
          *s0 = *s1 = *s2 = 63;
          continue;
        }
        switch (scfsi[ch][sb]) {
          case 0:
            *s0 = uint8_t(reader->GetBits(6));
            *s1 = uint8_t(reader->GetBits(6));
            *s2 = uint8_t(reader->GetBits(6));
            break;
          case 1:
            *s0 = *s1 = uint8_t(reader->GetBits(6));
            *s2 = uint8_t(reader->GetBits(6));
            break;
          case 2: *s0 = *s1 = *s2 = uint8_t(reader->GetBits(6)); break;
          default:
            *s0 = uint8_t(reader->GetBits(6));
            *s1 = *s2 = uint8_t(reader->GetBits(6));
            break;
        }
      }
    }
    for (uint32_t gr = 0; gr < 12; ++gr) {
      float samples[3][2][32] = {};
      const uint32_t part = gr >> 2;
      for (uint32_t sb = 0; sb < sblimit; ++sb) {
        for (uint32_t ch = 0; ch < (sb < bound ? nch : 1); ++ch) {
          int c = cls[ch][sb];
          if (c < 0) continue;
          const QuantClass& q = kClasses[c];
          uint32_t v[3];
          if (q.grouped) {
            uint32_t code = reader->GetBits(q.bits);
            for (uint32_t k = 0; k < 3; ++k) {
              v[k] = code % q.levels;
              code /= q.levels;
            }
            if (code != 0) return SilentFrame(pcm, 1152);  // group code out of range: corrupt frame
          } else {
            for (uint32_t k = 0; k < 3; ++k) v[k] = reader->GetBits(q.bits);
          }
          for (uint32_t k = 0; k < 3; ++k) {
            float r = float(int32_t(2 * v[k]) - int32_t(q.levels - 1)) / float(q.levels);
            if (sb < bound) {
              samples[k][ch][sb] = r * tables.scaleFactors[scf[ch][part][sb]];
            } else {
              for (uint32_t cc = 0; cc < nch; ++cc) samples[k][cc][sb] = r * tables.scaleFactors[scf[cc][part][sb]];
            }
          }
        }
      }
      for (uint32_t k = 0; k < 3; ++k) Emit(pcm, (gr * 3 + k) * 32, samples[k]);
    }
    return kMediaOk;
  }

  // Zeroes the frame's slots of the block (a corrupt frame plays as silence).
  int32_t SilentFrame(int16_t* pcm, uint32_t frames) {
    uint32_t n = std::min(frames, samplesPerBlock) * channels;
    std::memset(pcm, 0, n * sizeof(int16_t));
    return kMediaOk;
  }

  // Synthesises 32 frames at frame index `first` of the block into the fixed output layout: a frame
  // with fewer channels than the stream is copied to both, one with more is mixed down; frames past
  // the block are dropped.
  void Emit(int16_t* pcm, uint32_t first, const float (*samples)[32]) {
    int16_t tmp[2][32] = {};
    for (uint32_t ch = 0; ch < header.channels; ++ch) SynthesizeSubbands(&synthesis[ch], samples[ch], tmp[ch], 1);
    if (first + 32 > samplesPerBlock) return;
    int16_t* o = pcm + first * channels;
    for (uint32_t j = 0; j < 32; ++j) {
      if (channels == header.channels) {
        for (uint32_t ch = 0; ch < channels; ++ch) o[j * channels + ch] = tmp[ch][j];
      } else if (channels == 2) {
        o[2 * j] = o[2 * j + 1] = tmp[0][j];
      } else {
        o[j] = int16_t((int32_t(tmp[0][j]) + tmp[1][j]) >> 1);
      }
    }
  }

  BitReader* reader;
  const AudioTables& tables;
  FrameHeader header;
  SynthesisState synthesis[2] = {};
};

}  // namespace

int32_t CreateMpegAudioDecoder(BitReader* reader, AudioDecoder** out) {
  return CreateStartedDecoder<MpegAudioDecoder>(reader, out);
}

}  // namespace media
