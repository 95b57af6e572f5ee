// MPEG audio Layer III decoder of the sound commands; see mp3.h.
#include "media/mp3.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "media/audio_decoder.h"
#include "media/mp3_imdct.h"
#include "media/mpeg_synthesis.h"

namespace media {

namespace {

struct HuffPair {
  uint16_t code;
  uint8_t length;
};
#include "media/mp3_huffman.inc"

constexpr uint32_t kMaxQuantised = 8191 + 15;       // largest magnitude: 15 + 13 linbits
constexpr uint32_t kPow43Size = kMaxQuantised + 1;  // x^(4/3) table entries: every magnitude
// Quarter-step exponents e of the requantisation's gains 2^(e / 4), from the smallest (global_gain 0,
// subblock_gain 7, a scale factor of 31 at 4 steps per unit) to the largest (global_gain 255).
constexpr int32_t kGainLow = -210 - 8 * 7 - 4 * 31;
constexpr int32_t kGainHigh = 255 - 210;
constexpr uint32_t kReservoirKeep = 511;   // largest main_data_begin (9 bits)
constexpr uint32_t kMaxFrameBytes = 2881;  // MPEG-1 Layer II/III at 320 kbit/s, 32 kHz, padded... with margin
constexpr uint32_t kReservoirSize = 4096;

constexpr uint16_t kBitRates[2][15] = {
    {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160},      // MPEG-2 Layers II/III
    {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320},  // MPEG-1 Layer III
};
constexpr uint16_t kBitRatesL2[15] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384};
constexpr uint32_t kSampleRates[2][3] = {{22050, 24000, 16000}, {44100, 48000, 32000}};

// Scale factor bands (ISO/IEC 11172-3 Table B.8, ISO/IEC 13818-3 Table B.2), by [version][rate index].
struct BandTable {
  uint16_t l[23];
  uint16_t s[14];
};
constexpr BandTable kBands[2][3] = {
    {{{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
      {0, 4, 8, 12, 18, 24, 32, 42, 56, 74, 100, 132, 174, 192}},
     {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 114, 136, 162, 194, 232, 278, 332, 394, 464, 540, 576},
      {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 136, 180, 192}},
     {{0, 6, 12, 18, 24, 30, 36, 44, 54, 66, 80, 96, 116, 140, 168, 200, 238, 284, 336, 396, 464, 522, 576},
      {0, 4, 8, 12, 18, 26, 36, 48, 62, 80, 104, 134, 174, 192}}},
    {{{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 52, 62, 74, 90, 110, 134, 162, 196, 238, 288, 342, 418, 576},
      {0, 4, 8, 12, 16, 22, 30, 40, 52, 66, 84, 106, 136, 192}},
     {{0, 4, 8, 12, 16, 20, 24, 30, 36, 42, 50, 60, 72, 88, 106, 128, 156, 190, 230, 276, 330, 384, 576},
      {0, 4, 8, 12, 16, 22, 28, 38, 50, 64, 80, 100, 126, 192}},
     {{0, 4, 8, 12, 16, 20, 24, 30, 36, 44, 54, 66, 82, 102, 126, 156, 194, 240, 296, 364, 448, 550, 576},
      {0, 4, 8, 12, 16, 22, 30, 42, 58, 78, 104, 138, 180, 192}}},
};

constexpr uint8_t kSlen[2][16] = {{0, 0, 0, 0, 3, 1, 1, 1, 2, 2, 2, 3, 3, 3, 4, 4},
                                  {0, 1, 2, 3, 0, 1, 2, 3, 1, 2, 3, 1, 2, 3, 2, 3}};
constexpr uint8_t kPretab[22] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2, 0};
// Scale factor partitions of ISO/IEC 13818-3 (2.4.3.2): [table][long, short, mixed][partition].
constexpr uint8_t kLsfPartitions[6][3][4] = {
    {{6, 5, 5, 5}, {9, 9, 9, 9}, {6, 9, 9, 9}},       {{6, 5, 7, 3}, {9, 9, 12, 6}, {6, 9, 12, 6}},
    {{11, 10, 0, 0}, {18, 18, 0, 0}, {15, 18, 0, 0}}, {{7, 7, 7, 0}, {12, 12, 12, 0}, {6, 15, 12, 0}},
    {{6, 6, 6, 3}, {12, 9, 9, 6}, {6, 12, 9, 6}},     {{8, 8, 5, 0}, {15, 12, 9, 0}, {6, 18, 9, 0}},
};
// Big-value tables: the code table used by each table_select (0 none; 4 and 14 are not allowed) and
// its linbits.
// The code tables, each with its dimension (values per coordinate); kQuadA is the count1 table A.
struct CodeTable {
  const HuffPair* pairs;
  uint8_t dim;
};
constexpr CodeTable kCodeTables[] = {
    {kHuff1, 2},  {kHuff2, 3},  {kHuff3, 3},  {kHuff5, 4},   {kHuff6, 4},   {kHuff7, 6},   {kHuff8, 6},   {kHuff9, 6},
    {kHuff10, 8}, {kHuff11, 8}, {kHuff12, 8}, {kHuff13, 16}, {kHuff15, 16}, {kHuff16, 16}, {kHuff24, 16}, {kQuadA, 4},
};
constexpr uint32_t kCodeTableCount = sizeof kCodeTables / sizeof kCodeTables[0];
constexpr uint8_t kQuadACode = kCodeTableCount - 1;
// Big-value tables: the code table used by each table_select (index into kCodeTables; none for 0,
// and 4 and 14 are not allowed) and its linbits.
constexpr uint8_t kNoCode = 0xFF;
struct TableRef {
  uint8_t code;
  uint8_t linbits;
};
constexpr TableRef kTables[32] = {
    {kNoCode, 0}, {0, 0},   {1, 0},  {2, 0},       {kNoCode, 0}, {3, 0},  {4, 0},  {5, 0},  {6, 0},   {7, 0},   {8, 0},
    {9, 0},       {10, 0},  {11, 0}, {kNoCode, 0}, {12, 0},      {13, 1}, {13, 2}, {13, 3}, {13, 4},  {13, 6},  {13, 8},
    {13, 10},     {13, 13}, {14, 4}, {14, 5},      {14, 6},      {14, 7}, {14, 8}, {14, 9}, {14, 11}, {14, 13},
};

// Code lookup, built at start for every code table: the first bits of the stream (kHuffPrimaryBits, or
// the table's longest code when shorter) index the table's primary part; a longer code goes on in a
// subtable as wide as the longest code under that prefix, indexed by the bits that follow.
constexpr uint32_t kHuffPrimaryBits = 8;
constexpr uint32_t kHuffEntries = 8192;  // all tables need 6826 entries with 8 primary bits
struct HuffEntry {
  uint16_t value;   // a code: x * dim + y (or the quadruple); a link: the subtable's offset in the table
  uint8_t length;   // a code: its full length; 0: a link, or no code of the table (subBits 0)
  uint8_t subBits;  // a link: the subtable's width
};
struct HuffLookup {
  uint32_t start;  // in Mp3Tables::huff
  uint32_t primaryBits;
};

struct Granule {
  uint32_t part23, bigValues, globalGain, sfCompress, windowSwitching, blockType, mixed;
  uint32_t tableSelect[3], subblockGain[3], region0, region1, preflag, sfScale, count1Table;
};

struct Mp3Tables {
  float pow43[kPow43Size];
  float gain[kGainHigh - kGainLow + 1];
  float window[4][36];
  float cs[8], ca[8];
  HuffEntry huff[kHuffEntries];
  HuffLookup lookup[kCodeTableCount];  // by code table
};

struct Mp3DecoderState {
  const uint8_t* base;
  const uint8_t* end;
  uint64_t offset;
  uint8_t reservoir[kReservoirSize + kMaxFrameBytes + 8];
  uint32_t reservoirFill;
  bool firstFrames;
  // Current frame.
  uint32_t lsf, layer, protection, bitRateIndex, rateIndex, padding, mode, modeExt;
  uint32_t channels, sampleRate;
  Granule gr[2][2];
  uint32_t scfsi[2];
  uint8_t scalefac[2][40];  // long: 22 bands; short: 13 x 3 at index 3*sfb+w (mixed: long 0..7 first)
  uint8_t prevScalefac[2][40];
  float xr[2][576];
  float overlap[2][32][18];
  SynthesisState synthesis[2];
  uint32_t outputBytes;
  int32_t lastHeader;
};

Mp3Tables* g_tables = nullptr;
Mp3DecoderState* g_state = nullptr;

// Builds the lookup of one code table at huff + *used; false when the entries do not fit.
bool BuildLookup(HuffEntry* huff, uint32_t* used, const CodeTable& table, HuffLookup* lookup) {
  const uint32_t n = uint32_t(table.dim) * table.dim;
  uint32_t longest = 0;
  for (uint32_t v = 0; v < n; ++v) longest = table.pairs[v].length > longest ? table.pairs[v].length : longest;
  const uint32_t p = longest < kHuffPrimaryBits ? longest : kHuffPrimaryBits;
  lookup->start = *used;
  lookup->primaryBits = p;
  HuffEntry* t = huff + *used;
  uint32_t size = 1u << p;
  if (size > kHuffEntries - *used) return false;
  std::memset(t, 0, size * sizeof *t);
  // Subtable widths first: the longest code under each prefix.
  for (uint32_t v = 0; v < n; ++v) {
    const HuffPair& c = table.pairs[v];
    if (c.length <= p) continue;
    HuffEntry& link = t[c.code >> (c.length - p)];
    link.subBits = uint8_t(c.length - p > link.subBits ? c.length - p : link.subBits);
  }
  for (uint32_t prefix = 0; prefix < (1u << p); ++prefix) {
    if (!t[prefix].subBits) continue;
    uint32_t width = 1u << t[prefix].subBits;
    if (width > kHuffEntries - *used - size) return false;
    t[prefix].value = uint16_t(size);
    std::memset(t + size, 0, width * sizeof *t);
    size += width;
  }
  // Each code fills every entry whose leading bits it is.
  for (uint32_t v = 0; v < n; ++v) {
    const HuffPair& c = table.pairs[v];
    HuffEntry* part = t;
    uint32_t bits = p, code = c.code, length = c.length;
    if (length > p) {
      const HuffEntry& link = t[c.code >> (length - p)];
      part = t + link.value;
      bits = link.subBits;
      length -= p;
      code &= (1u << length) - 1;
    }
    for (uint32_t r = 0; r < (1u << (bits - length)); ++r)
      part[(code << (bits - length)) | r] = HuffEntry{uint16_t(v), c.length, 0};
  }
  *used += size;
  return true;
}

// Bit reader over the main data of one frame (a linear copy of the reservoir); reads past the end give 0.
struct MainBits {
  const uint8_t* data;
  uint32_t bits;  // total bits
  uint32_t pos = 0;
  // The next 32 bits, most significant first, without consuming them.
  uint32_t Peek32() const {
    if (bits >= 40 && pos <= bits - 40) {  // five whole bytes from pos's byte lie within the data
      const uint8_t* p = data + (pos >> 3);
      uint64_t w =
          (uint64_t(p[0]) << 32) | (uint64_t(p[1]) << 24) | (uint64_t(p[2]) << 16) | (uint64_t(p[3]) << 8) | p[4];
      return uint32_t(w >> (8 - (pos & 7)));
    }
    uint32_t v = 0;
    for (uint32_t i = 0; i < 32; ++i) {
      uint32_t at = pos + i;
      v = (v << 1) | (at < bits && at >= pos ? (data[at >> 3] >> (7 - (at & 7))) & 1 : 0);
    }
    return v;
  }
  uint32_t Get(uint32_t n) {  // n = 0..32
    if (n == 0) return 0;
    uint32_t v = Peek32() >> (32 - n);
    pos += n;
    return v;
  }
  uint32_t Bit() { return Get(1); }
};

// One code of a table: its value, or -1 for bits that are no code of the table.
int DecodeCode(uint32_t table, MainBits& b) {
  const HuffLookup& l = g_tables->lookup[table];
  const HuffEntry* t = g_tables->huff + l.start;
  uint32_t w = b.Peek32();
  HuffEntry e = t[w >> (32 - l.primaryBits)];
  if (e.subBits) e = t[e.value + ((w << l.primaryBits) >> (32 - e.subBits))];
  if (e.length == 0) return -1;
  b.pos += e.length;
  return e.value;
}

float Pow43(uint32_t v) { return g_tables->pow43[v < kPow43Size ? v : kMaxQuantised]; }

// --- Header -------------------------------------------------------------------------------------------

int32_t ReadMp3Header(Mp3DecoderState& s, uint32_t* frameBytes) {
  uint32_t moves = 0;
  for (;;) {
    if (s.offset + 4 > uint64_t(s.end - s.base)) return -1;  // end of the data
    const uint8_t* p = s.base + s.offset;
    uint32_t w = (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
    uint32_t sync = w >> 20;
    if (sync == 0xFFF || sync == 0xFFE) {
      uint32_t id = (w >> 19) & 1, layerBits = (w >> 17) & 3, br = (w >> 12) & 15, sr = (w >> 10) & 3;
      uint32_t prot = (w >> 16) & 1;
      bool valid = layerBits != 0 && br != 15 && sr != 3 && !(sync == 0xFFF && id == 1 && layerBits == 3 && prot);
      if (valid) {
        if (sync == 0xFFE) return kMp3Mpeg25;
        if (layerBits == 3) return kMp3LayerI;
        if (br == 0) return kMp3FreeFormat;
        s.lsf = id ^ 1;
        s.layer = 4 - layerBits;
        s.protection = prot;
        s.bitRateIndex = br;
        s.rateIndex = sr;
        s.padding = (w >> 9) & 1;
        s.mode = (w >> 6) & 3;
        s.modeExt = s.mode == 1 ? (w >> 4) & 3 : 0;
        s.channels = s.mode == 3 ? 1 : 2;
        s.sampleRate = kSampleRates[id][sr];
        uint32_t kbps = s.layer == 2 && !s.lsf ? kBitRatesL2[br] : kBitRates[id][br];
        uint32_t scale = (s.layer == 3 && s.lsf) ? 72 : 144;
        *frameBytes = scale * kbps * 1000 / s.sampleRate + s.padding;
        return 0;
      }
      ++s.offset;
      continue;
    }
    if (++moves > 3) return kMp3NoSync;
    ++s.offset;
  }
}

// --- Side information ---------------------------------------------------------------------------------

bool ReadSideInfo(Mp3DecoderState& s, MainBits& b, uint32_t* mainDataBegin) {
  const uint32_t nch = s.channels;
  const uint32_t ngr = s.lsf ? 1 : 2;
  *mainDataBegin = b.Get(s.lsf ? 8 : 9);
  b.Get(s.lsf ? (nch == 1 ? 1 : 2) : (nch == 1 ? 5 : 3));
  if (!s.lsf)
    for (uint32_t ch = 0; ch < nch; ++ch) s.scfsi[ch] = b.Get(4);
  for (uint32_t g = 0; g < ngr; ++g) {
    for (uint32_t ch = 0; ch < nch; ++ch) {
      Granule& gi = s.gr[g][ch];
      gi = Granule{};
      gi.part23 = b.Get(12);
      gi.bigValues = b.Get(9);
      gi.globalGain = b.Get(8);
      gi.sfCompress = b.Get(s.lsf ? 9 : 4);
      gi.windowSwitching = b.Get(1);
      if (gi.windowSwitching) {
        gi.blockType = b.Get(2);
        gi.mixed = b.Get(1);
        for (int r = 0; r < 2; ++r) gi.tableSelect[r] = b.Get(5);
        for (int w = 0; w < 3; ++w) gi.subblockGain[w] = b.Get(3);
        gi.region0 = gi.blockType == 2 && !gi.mixed ? 8 : 7;
        gi.region1 = 20 - gi.region0;
        if (gi.blockType == 0) return false;  // forbidden with window switching
      } else {
        for (int r = 0; r < 3; ++r) gi.tableSelect[r] = b.Get(5);
        gi.region0 = b.Get(4);
        gi.region1 = b.Get(3);
      }
      gi.preflag = s.lsf ? 0 : b.Get(1);
      gi.sfScale = b.Get(1);
      gi.count1Table = b.Get(1);
      if (gi.bigValues > 288) return false;
      for (int r = 0; r < 3; ++r)
        if (gi.tableSelect[r] == 4 || gi.tableSelect[r] == 14) return false;
    }
  }
  return true;
}

// --- Scale factors ------------------------------------------------------------------------------------

void ReadScalefactorsMpeg1(Mp3DecoderState& s, MainBits& b, uint32_t g, uint32_t ch) {
  Granule& gi = s.gr[g][ch];
  uint8_t* sf = s.scalefac[ch];
  uint32_t slen1 = kSlen[0][gi.sfCompress], slen2 = kSlen[1][gi.sfCompress];
  if (gi.windowSwitching && gi.blockType == 2) {
    std::memset(sf, 0, 40);
    uint32_t sfb = 0;
    if (gi.mixed) {
      for (; sfb < 8; ++sfb) sf[sfb] = uint8_t(b.Get(slen1));
      for (uint32_t k = 3; k < 12; ++k)
        for (uint32_t w = 0; w < 3; ++w) sf[8 + 3 * (k - 3) + w] = uint8_t(b.Get(k < 6 ? slen1 : slen2));
    } else {
      for (uint32_t k = 0; k < 12; ++k)
        for (uint32_t w = 0; w < 3; ++w) sf[3 * k + w] = uint8_t(b.Get(k < 6 ? slen1 : slen2));
    }
    return;
  }
  static const uint32_t groups[5] = {0, 6, 11, 16, 21};
  for (uint32_t i = 0; i < 4; ++i) {
    bool reuse = g == 1 && (s.scfsi[ch] >> (3 - i)) & 1;
    for (uint32_t sfb = groups[i]; sfb < groups[i + 1]; ++sfb)
      sf[sfb] = reuse ? s.prevScalefac[ch][sfb] : uint8_t(b.Get(i < 2 ? slen1 : slen2));
  }
  sf[21] = 0;
  std::memcpy(s.prevScalefac[ch], sf, 40);
}

// MPEG-2: returns the illegal intensity position marker per band (for the intensity-stereo channel).
void ReadScalefactorsLsf(Mp3DecoderState& s, MainBits& b, uint32_t ch, uint8_t* isMax) {
  Granule& gi = s.gr[0][ch];
  uint32_t slen[4] = {0, 0, 0, 0};
  uint32_t table = 0;
  uint32_t sfc = gi.sfCompress;
  bool intensityChannel = (s.modeExt & 1) && ch == 1;
  if (!intensityChannel) {
    if (sfc < 400) {
      slen[0] = (sfc >> 4) / 5, slen[1] = (sfc >> 4) % 5, slen[2] = (sfc & 15) >> 2, slen[3] = sfc & 3;
      table = 0;
    } else if (sfc < 500) {
      sfc -= 400;
      slen[0] = (sfc >> 2) / 5, slen[1] = (sfc >> 2) % 5, slen[2] = sfc & 3;
      table = 1;
    } else {
      sfc -= 500;
      slen[0] = sfc / 3, slen[1] = sfc % 3;
      gi.preflag = 1;
      table = 2;
    }
  } else {
    uint32_t isc = sfc >> 1;
    if (isc < 180) {
      slen[0] = isc / 36, slen[1] = (isc % 36) / 6, slen[2] = (isc % 36) % 6;
      table = 3;
    } else if (isc < 244) {
      isc -= 180;
      slen[0] = (isc & 63) >> 4, slen[1] = (isc & 15) >> 2, slen[2] = isc & 3;
      table = 4;
    } else {
      isc -= 244;
      slen[0] = isc / 3, slen[1] = isc % 3;
      table = 5;
    }
  }
  uint32_t row = gi.windowSwitching && gi.blockType == 2 ? (gi.mixed ? 2 : 1) : 0;
  uint8_t values[40] = {};
  uint8_t maxv[40] = {};
  uint32_t n = 0;
  for (uint32_t part = 0; part < 4; ++part)
    for (uint32_t k = 0; k < kLsfPartitions[table][row][part] && n < 40; ++k, ++n) {
      values[n] = uint8_t(b.Get(slen[part]));
      maxv[n] = uint8_t((1u << slen[part]) - 1);
    }
  std::memcpy(s.scalefac[ch], values, 40);
  if (isMax) std::memcpy(isMax, maxv, 40);
}

// --- Huffman ------------------------------------------------------------------------------------------

// Decodes the spectrum of one granule and channel into ints; returns the count of decoded lines
// (the rest is zero), or -1 for a corrupt granule.
int DecodeSpectrum(Mp3DecoderState& s, MainBits& b, const Granule& gi, uint32_t endBit, int32_t* q) {
  std::memset(q, 0, 576 * sizeof(int32_t));
  const BandTable& bands = kBands[s.lsf ? 0 : 1][s.rateIndex];
  uint32_t bigEnd = gi.bigValues * 2;
  uint32_t r1, r2;
  if (gi.windowSwitching && gi.blockType == 2) {
    r1 = 36;
    r2 = 576;
  } else if (gi.windowSwitching) {
    r1 = bands.l[8];
    r2 = 576;
  } else {
    uint32_t a = gi.region0 + 1, c = gi.region0 + gi.region1 + 2;
    if (c > 22) c = 22;  // region ends past the last band end at 576
    r1 = bands.l[a > 22 ? 22 : a];
    r2 = bands.l[c];
  }
  if (r1 > bigEnd) r1 = bigEnd;
  if (r2 > bigEnd) r2 = bigEnd;
  uint32_t i = 0;
  for (int region = 0; region < 3; ++region) {
    uint32_t limit = region == 0 ? r1 : region == 1 ? r2 : bigEnd;
    const TableRef& t = kTables[gi.tableSelect[region]];
    if (t.code == kNoCode) {  // table 0: all zero (4 and 14 were refused with the side information)
      i = limit > i ? limit : i;
      continue;
    }
    const uint32_t dim = kCodeTables[t.code].dim;
    for (; i + 1 < limit + 1 && i < limit; i += 2) {
      if (b.pos > endBit) return -1;
      int v = DecodeCode(t.code, b);
      if (v < 0) return -1;
      int32_t x = int32_t(uint32_t(v) / dim), y = int32_t(uint32_t(v) % dim);
      if (t.linbits && x == 15) x += int32_t(b.Get(t.linbits));
      if (x && b.Bit()) x = -x;
      if (t.linbits && y == 15) y += int32_t(b.Get(t.linbits));
      if (y && b.Bit()) y = -y;
      q[i] = x;
      q[i + 1] = y;
    }
  }
  // Count1 region.
  while (i + 4 <= 576 && b.pos < endBit) {
    uint32_t start = b.pos;
    int v;
    if (gi.count1Table) {
      v = int(b.Get(4)) ^ 15;
    } else {
      v = DecodeCode(kQuadACode, b);
      if (v < 0) return -1;
    }
    int32_t vals[4] = {(v >> 3) & 1, (v >> 2) & 1, (v >> 1) & 1, v & 1};
    for (int k = 0; k < 4; ++k)
      if (vals[k] && b.Bit()) vals[k] = -vals[k];
    if (b.pos > endBit) {  // the last quadruple ran past the granule's bits: dropped
      b.pos = start;
      break;
    }
    for (int k = 0; k < 4; ++k) q[i + k] = vals[k];
    i += 4;
  }
  return int(i);
}

// --- Requantisation -----------------------------------------------------------------------------------

// 2^(e / 4) of a quarter-step exponent from the table (bounds at kGainLow and kGainHigh).
float Gain(int32_t quarterSteps) {
  if (quarterSteps < kGainLow) quarterSteps = kGainLow;
  if (quarterSteps > kGainHigh) quarterSteps = kGainHigh;
  return g_tables->gain[quarterSteps - kGainLow];
}

// sign(v) |v|^(4/3) * scale.
float Scaled(int32_t v, float scale) {
  float m = Pow43(uint32_t(v < 0 ? -v : v)) * scale;
  return v < 0 ? -m : m;
}

// Requantises the `count` decoded lines of q (the rest are zero and xr is zero there).
void Requantise(Mp3DecoderState& s, const Granule& gi, uint32_t ch, const int32_t* q, uint32_t count, float* xr) {
  const BandTable& bands = kBands[s.lsf ? 0 : 1][s.rateIndex];
  const uint8_t* sf = s.scalefac[ch];
  const int32_t sfStep = gi.sfScale ? 4 : 2;  // quarter steps per scale factor unit (1 or 1/2 in exponent)
  const int32_t gain = int32_t(gi.globalGain) - 210;
  bool shortBlocks = gi.windowSwitching && gi.blockType == 2;
  uint32_t longEnd = shortBlocks ? (gi.mixed ? bands.l[s.lsf ? 6 : 8] : 0) : 576;
  uint32_t longBands = shortBlocks ? (gi.mixed ? (s.lsf ? 6 : 8) : 0) : 22;
  if (longEnd > count) longEnd = count;
  for (uint32_t sfb = 0; sfb < longBands && bands.l[sfb] < longEnd; ++sfb) {
    int32_t units = sf[sfb] + (gi.preflag ? kPretab[sfb] : 0);
    float scale = Gain(gain - sfStep * units);
    uint32_t end = bands.l[sfb + 1] < longEnd ? bands.l[sfb + 1] : longEnd;
    for (uint32_t k = bands.l[sfb]; k < end; ++k) xr[k] = Scaled(q[k], scale);
  }
  if (!shortBlocks) return;
  // Short bands: from band 3 (mixed) or 0; scale factors stored after the long ones.
  uint32_t firstShort = gi.mixed ? 3 : 0;
  uint32_t sfBase = gi.mixed ? longBands : 0;
  float tmp[576];
  std::memcpy(tmp, xr, sizeof tmp);
  for (uint32_t sfb = firstShort; sfb < 13; ++sfb) {
    uint32_t width = bands.s[sfb + 1] - bands.s[sfb];
    uint32_t start = bands.s[sfb] * 3;
    for (uint32_t w = 0; w < 3; ++w) {
      uint32_t sfv = sfb < 12 ? sf[sfBase + 3 * (sfb - firstShort) + w] : 0;
      float scale = Gain(gain - 8 * int32_t(gi.subblockGain[w]) - sfStep * int32_t(sfv));
      for (uint32_t j = 0; j < width; ++j) {
        uint32_t src = start + w * width + j;
        int32_t v = q[src];
        tmp[start + 3 * j + w] = Scaled(v, scale);  // reordered: frequency order within the band, windows interleaved
      }
    }
  }
  std::memcpy(xr, tmp, sizeof tmp);
}

// --- Stereo -------------------------------------------------------------------------------------------

constexpr float kMidSideScale = 0.70710678f;  // 1 / sqrt(2)

// Mid and side lines from..to-1 (every stride-th) back to left and right.
inline void MidSideToLeftRight(float* l, float* r, uint32_t from, uint32_t to, uint32_t stride) {
  for (uint32_t k = from; k < to; k += stride) {
    float m = l[k], d = r[k];
    l[k] = (m + d) * kMidSideScale;
    r[k] = (m - d) * kMidSideScale;
  }
}

// The left and right factors of an intensity position: MPEG-1 by tan(pos pi / 12) (6: all left);
// MPEG-2 by powers of the ratio that intensity_scale (the low bit of scalefac_compress) chooses.
inline void IntensityFactors(const Mp3DecoderState& s, const Granule& gi, uint32_t pos, float* kl, float* kr) {
  if (!s.lsf) {
    if (pos == 6) {
      *kl = 1.0f, *kr = 0.0f;
    } else {
      double t = std::tan(pos * 3.14159265358979 / 12.0);
      *kl = float(t / (1.0 + t));
      *kr = float(1.0 / (1.0 + t));
    }
    return;
  }
  double io = (gi.sfCompress & 1) ? 0.70710678118654752 : 0.84089641525371454;
  if (pos == 0)
    *kl = *kr = 1.0f;
  else if (pos & 1)
    *kl = float(std::pow(io, (pos + 1) / 2)), *kr = 1.0f;
  else
    *kl = 1.0f, *kr = float(std::pow(io, pos / 2));
}

// Intensity stereo over lines from..to-1 (every stride-th) at the band's position: the left lines,
// which carry both channels, are shared out by the position's factors. At the illegal position the
// lines stay as coded (M/S when on).
inline void IntensityBand(Mp3DecoderState& s, const Granule& gi, bool ms, uint32_t from, uint32_t to, uint32_t pos,
                          uint32_t illegal, uint32_t stride) {
  float* l = s.xr[0];
  float* r = s.xr[1];
  if (pos == illegal) {
    if (ms) MidSideToLeftRight(l, r, from, to, stride);
    return;
  }
  float kl, kr;
  IntensityFactors(s, gi, pos, &kl, &kr);
  for (uint32_t k = from; k < to; k += stride) {
    float v = l[k];
    l[k] = v * kl;
    r[k] = v * kr;
  }
}

// Long blocks: intensity stereo from the first band above the right channel's last non-zero line. The
// first line of intensity stereo (576 for none): the lines below it are M/S only.
inline uint32_t LongBlockIntensity(Mp3DecoderState& s, const Granule& gi, bool ms, int nonzeroRight,
                                   const uint8_t* isMax) {
  const BandTable& bands = kBands[s.lsf ? 0 : 1][s.rateIndex];
  const uint8_t* sf = s.scalefac[1];
  uint32_t sfb = 0;
  while (sfb < 22 && bands.l[sfb + 1] <= uint32_t(nonzeroRight)) ++sfb;
  if (nonzeroRight > 0 && sfb < 22 && bands.l[sfb] < uint32_t(nonzeroRight)) ++sfb;
  if (nonzeroRight == 0) sfb = 0;
  const uint32_t isStart = sfb < 22 ? bands.l[sfb] : 576;
  for (; sfb < 22; ++sfb) {
    uint32_t pos = sfb < 21 ? sf[sfb] : sf[20];
    uint32_t illegal = s.lsf ? (isMax ? isMax[sfb < 21 ? sfb : 20] : 7) : 7;
    IntensityBand(s, gi, ms, bands.l[sfb], bands.l[sfb + 1], pos, illegal, 1);
  }
  return isStart;
}

// Short blocks, window by window: intensity stereo from the band after the last one with a non-zero
// line of that window in the right channel; the bands up to it are M/S only. The first line of the
// short bands (the long part of a mixed block is M/S only).
inline uint32_t ShortBlockIntensity(Mp3DecoderState& s, const Granule& gi, bool ms, const uint8_t* isMax) {
  const BandTable& bands = kBands[s.lsf ? 0 : 1][s.rateIndex];
  float* l = s.xr[0];
  float* r = s.xr[1];
  uint32_t firstShort = gi.mixed ? 3 : 0;
  uint32_t sfBase = gi.mixed ? (s.lsf ? 6 : 8) : 0;
  for (uint32_t w = 0; w < 3; ++w) {
    int last = -1;
    for (uint32_t sfb = firstShort; sfb < 13; ++sfb) {
      uint32_t width = bands.s[sfb + 1] - bands.s[sfb];
      for (uint32_t j = 0; j < width; ++j)
        if (r[bands.s[sfb] * 3 + 3 * j + w] != 0.0f) last = int(sfb);
    }
    for (uint32_t sfb = firstShort; sfb < 13; ++sfb) {
      uint32_t from = bands.s[sfb] * 3 + w, to = bands.s[sfb + 1] * 3;
      if (int(sfb) <= last) {
        if (ms) MidSideToLeftRight(l, r, from, to, 3);
        continue;
      }
      uint32_t idx = sfBase + 3 * ((sfb < 12 ? sfb : 11) - firstShort) + w;
      uint32_t pos = s.scalefac[1][idx];
      uint32_t illegal = s.lsf ? (isMax ? isMax[idx] : 7) : 7;
      IntensityBand(s, gi, ms, from, to, pos, illegal, 3);
    }
  }
  return gi.mixed ? bands.s[3] * 3 : 0;
}

// Joint stereo of a granule: intensity stereo above its bound (mode extension bit 0), M/S below it or
// throughout (bit 1).
void Stereo(Mp3DecoderState& s, const Granule& gi, int nonzeroRight, const uint8_t* isMax) {
  const bool ms = s.modeExt & 2;
  uint32_t isStart = 576;
  if (s.modeExt & 1) {
    isStart = gi.windowSwitching && gi.blockType == 2 ? ShortBlockIntensity(s, gi, ms, isMax)
                                                      : LongBlockIntensity(s, gi, ms, nonzeroRight, isMax);
  }
  if (ms) MidSideToLeftRight(s.xr[0], s.xr[1], 0, isStart, 1);
}

// --- Hybrid synthesis ---------------------------------------------------------------------------------

// The subbands that can hold a non-zero line: up to the last non-zero line, and the one after it, which
// the alias reduction reaches.
uint32_t SubbandsInUse(const float* xr) {
  uint32_t last = 576;
  while (last > 0 && xr[last - 1] == 0.0f) --last;
  if (last == 0) return 0;
  uint32_t n = (last - 1) / 18 + 2;
  return n < 32 ? n : 32;
}

// Alias reduction between the subbands below `subbands` (pairs above it are zero).
void Antialias(const Granule& gi, float* xr, uint32_t subbands) {
  uint32_t limit = subbands ? subbands - 1 : 0;
  if (gi.windowSwitching && gi.blockType == 2) {
    if (!gi.mixed) return;
    limit = limit < 1 ? limit : 1;
  }
  for (uint32_t sb = 0; sb < limit; ++sb) {
    float* a = xr + 18 * sb + 17;
    float* b = xr + 18 * (sb + 1);
    for (int i = 0; i < 8; ++i) {
      float u = a[-i], d = b[i];
      a[-i] = u * g_tables->cs[i] - d * g_tables->ca[i];
      b[i] = d * g_tables->cs[i] + u * g_tables->ca[i];
    }
  }
}

// Inverse MDCT, windowing and overlap-add of each subband; out[i][sb] is subband sb's sample i. The
// subbands from `subbands` on are zero: they give only what overlaps from the last granule.
void Imdct(Mp3DecoderState& s, const Granule& gi, uint32_t ch, uint32_t subbands, float out[18][32]) {
  const float* xr = s.xr[ch];
  for (uint32_t sb = 0; sb < 32; ++sb) {
    const float* X = xr + 18 * sb;
    float* prev = s.overlap[ch][sb];
    if (sb >= subbands) {
      for (int i = 0; i < 18; ++i) out[i][sb] = (sb & i & 1) ? -prev[i] : prev[i];
      std::memset(prev, 0, 18 * sizeof(float));
      continue;
    }
    bool zero = true;
    for (int k = 0; k < 18; ++k)
      if (X[k] != 0.0f) {
        zero = false;
        break;
      }
    uint32_t bt = gi.windowSwitching ? gi.blockType : 0;
    if (gi.windowSwitching && gi.mixed && sb < 2) bt = 0;
    float y[36];
    if (zero) {
      std::memset(y, 0, sizeof y);
    } else if (bt == 2) {
      // Three short windows, each 12 samples long, at 6, 12 and 18.
      std::memset(y, 0, sizeof y);
      const float* win = g_tables->window[2];
      for (int w = 0; w < 3; ++w) {
        float in[6], part[12];
        for (int k = 0; k < 6; ++k) in[k] = X[3 * k + w];
        Imdct12(in, part);
        for (int i = 0; i < 12; ++i) y[6 + 6 * w + i] += part[i] * win[i];
      }
    } else {
      Imdct36(X, y);
      const float* win = g_tables->window[bt];
      for (int i = 0; i < 36; ++i) y[i] *= win[i];
    }
    for (int i = 0; i < 18; ++i) {
      out[i][sb] = y[i] + prev[i];
      prev[i] = y[18 + i];
    }
    if (sb & 1)  // frequency inversion of the odd subbands
      for (int i = 1; i < 18; i += 2) out[i][sb] = -out[i][sb];
  }
}

// --- Frame --------------------------------------------------------------------------------------------

// Decodes one Layer III frame whose header has been read; the frame's bytes are at data (frameBytes).
// Writes the frame's samples (granules x 576 x channels) to out, which has room for them.
void DecodeMp3Frame(Mp3DecoderState& s, const uint8_t* data, uint32_t frameBytes, int16_t* out) {
  const uint32_t nch = s.channels;
  const uint32_t ngr = s.lsf ? 1 : 2;
  const uint32_t frameSamples = ngr * 576 * nch;
  uint32_t headerBytes = 4 + (s.protection ? 0 : 2);
  uint32_t sideBytes = s.lsf ? (nch == 1 ? 9 : 17) : (nch == 1 ? 17 : 32);
  if (frameBytes < headerBytes + sideBytes) {
    std::memset(out, 0, frameSamples * 2);
    return;
  }
  MainBits side{data + headerBytes, sideBytes * 8};
  uint32_t mainDataBegin = 0;
  bool sideOk = ReadSideInfo(s, side, &mainDataBegin);
  // Append this frame's main data to the reservoir.
  uint32_t mainBytes = frameBytes - headerBytes - sideBytes;
  uint32_t before = s.reservoirFill;
  std::memcpy(s.reservoir + s.reservoirFill, data + headerBytes + sideBytes, mainBytes);
  s.reservoirFill += mainBytes;
  bool complete = mainDataBegin <= before;
  if (!complete || !sideOk) {
    // The first frames of a file may point before the reservoir's start: they only feed it.
    std::memset(out, 0, frameSamples * 2);
  } else {
    s.firstFrames = false;
    MainBits b{s.reservoir + (before - mainDataBegin), (s.reservoirFill - (before - mainDataBegin)) * 8};
    int32_t q[576];
    for (uint32_t g = 0; g < ngr; ++g) {
      uint8_t isMax[40];
      int nonzero[2] = {0, 0};
      bool bad = false;
      for (uint32_t ch = 0; ch < nch; ++ch) {
        Granule& gi = s.gr[g][ch];
        uint32_t start = b.pos;
        uint32_t endBit = start + gi.part23;
        if (s.lsf)
          ReadScalefactorsLsf(s, b, ch, ch == 1 ? isMax : nullptr);
        else
          ReadScalefactorsMpeg1(s, b, g, ch);
        int n = b.pos <= endBit ? DecodeSpectrum(s, b, gi, endBit, q) : -1;
        if (n < 0) {
          bad = true;
          std::memset(s.xr[ch], 0, sizeof s.xr[ch]);
        } else {
          nonzero[ch] = n;
          while (nonzero[ch] > 0 && q[nonzero[ch] - 1] == 0) --nonzero[ch];
          std::memset(s.xr[ch], 0, sizeof s.xr[ch]);
          Requantise(s, gi, ch, q, uint32_t(n), s.xr[ch]);
        }
        b.pos = endBit;
      }
      if (bad)
        for (uint32_t ch = 0; ch < nch; ++ch) std::memset(s.xr[ch], 0, sizeof s.xr[ch]);
      if (nch == 2 && s.mode == 1) Stereo(s, s.gr[g][0], nonzero[1], s.lsf ? isMax : nullptr);
      for (uint32_t ch = 0; ch < nch; ++ch) {
        const Granule& gi = s.gr[g][ch];
        uint32_t subbands = SubbandsInUse(s.xr[ch]);
        Antialias(gi, s.xr[ch], subbands);
        float sub[18][32];
        Imdct(s, gi, ch, subbands, sub);
        int16_t* o = out + g * 576 * nch + ch;
        for (uint32_t slot = 0; slot < 18; ++slot)
          SynthesizeSubbands(&s.synthesis[ch], sub[slot], o + slot * 32 * nch, nch);
      }
    }
  }
  // Keep the last bytes that a later frame's main_data_begin can reach.
  if (s.reservoirFill > kReservoirKeep) {
    std::memmove(s.reservoir, s.reservoir + s.reservoirFill - kReservoirKeep, kReservoirKeep);
    s.reservoirFill = kReservoirKeep;
  }
}

}  // namespace

int32_t InitMp3Tables() {
  if (g_tables) {
    ResetMp3Decoder();
    return 0;
  }
  auto* t = static_cast<Mp3Tables*>(std::calloc(1, sizeof(Mp3Tables)));
  auto* s = static_cast<Mp3DecoderState*>(std::calloc(1, sizeof(Mp3DecoderState)));
  if (!t || !s) {
    std::free(t);
    std::free(s);
    return kMediaFail;
  }
  const double pi = 3.14159265358979323846;
  for (uint32_t i = 0; i < kPow43Size; ++i) t->pow43[i] = float(std::pow(double(i), 4.0 / 3.0));
  for (int32_t e = kGainLow; e <= kGainHigh; ++e) t->gain[e - kGainLow] = float(std::exp2(e / 4.0));
  for (int i = 0; i < 36; ++i) {
    t->window[0][i] = float(std::sin(pi / 36 * (i + 0.5)));
    t->window[1][i] = i < 18   ? t->window[0][i]
                      : i < 24 ? 1.0f
                      : i < 30 ? float(std::sin(pi / 12 * (i - 18 + 0.5)))
                               : 0.0f;
    t->window[3][i] = i < 6    ? 0.0f
                      : i < 12 ? float(std::sin(pi / 12 * (i - 6 + 0.5)))
                      : i < 18 ? 1.0f
                               : t->window[0][i];
    t->window[2][i] = i < 12 ? float(std::sin(pi / 12 * (i + 0.5))) : 0.0f;
  }
  const double ci[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
  for (int i = 0; i < 8; ++i) {
    double sq = std::sqrt(1.0 + ci[i] * ci[i]);
    t->cs[i] = float(1.0 / sq);
    t->ca[i] = float(ci[i] / sq);
  }
  uint32_t used = 0;
  for (uint32_t i = 0; i < kCodeTableCount; ++i)
    if (!BuildLookup(t->huff, &used, kCodeTables[i], &t->lookup[i])) {
      std::free(t);
      std::free(s);
      return kMediaFail;
    }
  g_tables = t;
  g_state = s;
  ResetMp3Decoder();
  return 0;
}

void FreeMp3Tables() {
  std::free(g_tables);
  std::free(g_state);
  g_tables = nullptr;
  g_state = nullptr;
}

void ResetMp3Decoder() {
  if (!g_state) return;
  std::memset(static_cast<void*>(g_state), 0, sizeof(Mp3DecoderState));
  g_state->firstFrames = true;
}

uint32_t DecodeMp3Frames(void* output, uint32_t capacity, const uint8_t* data, uint32_t frameCount,
                         const uint8_t* dataEnd) {
  if (!g_state || !g_tables || !data || !dataEnd || dataEnd < data) return 0;
  Mp3DecoderState& s = *g_state;
  s.outputBytes = 0;
  s.base = data;
  s.end = dataEnd;
  auto* out = static_cast<uint8_t*>(output);
  uint32_t handled = 0;
  for (; handled < frameCount; ++handled) {
    uint32_t frameBytes = 0;
    s.lastHeader = ReadMp3Header(s, &frameBytes);
    if (s.lastHeader != 0) break;
    uint64_t left = uint64_t(s.end - s.base) - s.offset;
    if (frameBytes > left || frameBytes > kMaxFrameBytes) {
      s.lastHeader = -1;  // the data ends inside the frame
      break;
    }
    if (s.layer != 3) {  // other layers: counted without output
      s.offset += frameBytes;
      continue;
    }
    uint32_t bytes = (s.lsf ? 1 : 2) * 576 * s.channels * 2;
    if (!out || uint64_t(s.outputBytes) + bytes > capacity) break;
    DecodeMp3Frame(s, s.base + s.offset, frameBytes, reinterpret_cast<int16_t*>(out + s.outputBytes));
    s.outputBytes += bytes;
    s.offset += frameBytes;
  }
  return handled;
}

Mp3Status GetMp3Status() {
  if (!g_state) return {0, 0, 0, -1};
  return {g_state->outputBytes, g_state->sampleRate, g_state->channels, g_state->lastHeader};
}

}  // namespace media
