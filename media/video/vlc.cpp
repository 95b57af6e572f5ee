/*
 * Turns lists of codes written as bit strings into flat arrays that DecodeVlc can index directly.
 * Each accessor at the end holds a function-local static; its first call runs Build, which has
 * BuildVlcTable fill a large scratch array and then trims that array to the entries used.
 * BuildVlcTable spreads a short code over every root slot that starts with its bits, and sends
 * longer codes through a link to a sub-table. The returned tables point into storage owned by
 * those statics, so callers may keep the references but must not expect a copy to own its entries.
 */
#include "media/video/vlc.h"

#include <vector>

namespace media {

namespace mpegvideo {
namespace {

// Packs a run and a level into one table value, so Rl(1, 8) is 1 | 0x800 = 2049. The largest level
// used here is 40 and the largest run 31, which keeps the result positive in 16 bits and so
// distinct from the negative kDctEndOfBlock and kDctEscape. The sign of the coefficient is not
// part of the value.
constexpr int16_t Rl(int run, int level) { return static_cast<int16_t>(run | (level << 8)); }

// Macroblock macroblock_type flags.
constexpr int16_t kQ = 0x10, kF = 0x08, kB = 0x04, kP = 0x02, kI = 0x01;

// B.1 macroblock_address_increment.
const VlcCode kMbaCodes[] = {
    {"1", 1},
    {"011", 2},
    {"010", 3},
    {"0011", 4},
    {"0010", 5},
    {"0001 1", 6},
    {"0001 0", 7},
    {"0000 111", 8},
    {"0000 110", 9},
    {"0000 1011", 10},
    {"0000 1010", 11},
    {"0000 1001", 12},
    {"0000 1000", 13},
    {"0000 0111", 14},
    {"0000 0110", 15},
    {"0000 0101 11", 16},
    {"0000 0101 10", 17},
    {"0000 0101 01", 18},
    {"0000 0101 00", 19},
    {"0000 0100 11", 20},
    {"0000 0100 10", 21},
    {"0000 0100 011", 22},
    {"0000 0100 010", 23},
    {"0000 0100 001", 24},
    {"0000 0100 000", 25},
    {"0000 0011 111", 26},
    {"0000 0011 110", 27},
    {"0000 0011 101", 28},
    {"0000 0011 100", 29},
    {"0000 0011 011", 30},
    {"0000 0011 010", 31},
    {"0000 0011 001", 32},
    {"0000 0011 000", 33},
    {"0000 0001 000", kMbaEscape},
    {"0000 0001 111", kMbaStuffing},
};

// B.2 macroblock_type in I pictures.
const VlcCode kMbTypeICodes[] = {
    {"1", kI},        // intra
    {"01", kQ | kI},  // intra, quant
};

// B.3 macroblock_type in P pictures.
const VlcCode kMbTypePCodes[] = {
    {"1", kF | kP},            // MC, coded
    {"01", kP},                // no MC, coded
    {"001", kF},               // MC, not coded
    {"0001 1", kI},            // intra
    {"0001 0", kQ | kF | kP},  // MC, coded, quant
    {"0000 1", kQ | kP},       // no MC, coded, quant
    {"0000 01", kQ | kI},      // intra, quant
};

// B.4 macroblock_type in B pictures.
const VlcCode kMbTypeBCodes[] = {
    {"10", kF | kB},                // interpolated, not coded
    {"11", kF | kB | kP},           // interpolated, coded
    {"010", kB},                    // backward, not coded
    {"011", kB | kP},               // backward, coded
    {"0010", kF},                   // forward, not coded
    {"0011", kF | kP},              // forward, coded
    {"0001 1", kI},                 // intra
    {"0001 0", kQ | kF | kB | kP},  // interpolated, coded, quant
    {"0000 11", kQ | kF | kP},      // forward, coded, quant
    {"0000 10", kQ | kB | kP},      // backward, coded, quant
    {"0000 01", kQ | kI},           // intra, quant
};

// ISO/IEC 11172-2 macroblock_type in D pictures.
const VlcCode kMbTypeDCodes[] = {
    {"1", kI},
};

// B.9 coded_block_pattern.
const VlcCode kCbpCodes[] = {
    {"111", 60},         {"1101", 4},         {"1100", 8},         {"1011", 16},        {"1010", 32},
    {"1001 1", 12},      {"1001 0", 48},      {"1000 1", 20},      {"1000 0", 40},      {"0111 1", 28},
    {"0111 0", 44},      {"0110 1", 52},      {"0110 0", 56},      {"0101 1", 1},       {"0101 0", 61},
    {"0100 1", 2},       {"0100 0", 62},      {"0011 11", 24},     {"0011 10", 36},     {"0011 01", 3},
    {"0011 00", 63},     {"0010 111", 5},     {"0010 110", 9},     {"0010 101", 17},    {"0010 100", 33},
    {"0010 011", 6},     {"0010 010", 10},    {"0010 001", 18},    {"0010 000", 34},    {"0001 1111", 7},
    {"0001 1110", 11},   {"0001 1101", 19},   {"0001 1100", 35},   {"0001 1011", 13},   {"0001 1010", 49},
    {"0001 1001", 21},   {"0001 1000", 41},   {"0001 0111", 14},   {"0001 0110", 50},   {"0001 0101", 22},
    {"0001 0100", 42},   {"0001 0011", 15},   {"0001 0010", 51},   {"0001 0001", 23},   {"0001 0000", 43},
    {"0000 1111", 25},   {"0000 1110", 37},   {"0000 1101", 26},   {"0000 1100", 38},   {"0000 1011", 29},
    {"0000 1010", 45},   {"0000 1001", 53},   {"0000 1000", 57},   {"0000 0111", 30},   {"0000 0110", 46},
    {"0000 0101", 54},   {"0000 0100", 58},   {"0000 0011 1", 31}, {"0000 0011 0", 47}, {"0000 0010 1", 55},
    {"0000 0010 0", 59}, {"0000 0001 1", 27}, {"0000 0001 0", 39}, {"0000 0000 1", 0},
};

// B.10 motion_code without its sign bit.
const VlcCode kMotionCodes[] = {
    {"1", 0},
    {"01", 1},
    {"001", 2},
    {"0001", 3},
    {"0000 11", 4},
    {"0000 101", 5},
    {"0000 100", 6},
    {"0000 011", 7},
    {"0000 0101 1", 8},
    {"0000 0101 0", 9},
    {"0000 0100 1", 10},
    {"0000 0100 01", 11},
    {"0000 0100 00", 12},
    {"0000 0011 11", 13},
    {"0000 0011 10", 14},
    {"0000 0011 01", 15},
    {"0000 0011 00", 16},
};

// B.12 dct_dc_size_luminance.
const VlcCode kDcLumaCodes[] = {
    {"100", 0},    {"00", 1},      {"01", 2},       {"101", 3},       {"110", 4},          {"1110", 5},
    {"1111 0", 6}, {"1111 10", 7}, {"1111 110", 8}, {"1111 1110", 9}, {"1111 1111 0", 10}, {"1111 1111 1", 11},
};

// B.13 dct_dc_size_chrominance.
const VlcCode kDcChromaCodes[] = {
    {"00", 0},      {"01", 1},       {"10", 2},        {"110", 3},         {"1110", 4},          {"1111 0", 5},
    {"1111 10", 6}, {"1111 110", 7}, {"1111 1110", 8}, {"1111 1111 0", 9}, {"1111 1111 10", 10}, {"1111 1111 11", 11},
};

// Codes of 14 to 16 bits, shared by B.14 and B.15 (without the sign bit).
#define MPEGVIDEO_DCT_LONG_CODES                                                                                  \
  {"0000 0000 0111 11", Rl(0, 16)}, {"0000 0000 0111 10", Rl(0, 17)}, {"0000 0000 0111 01", Rl(0, 18)},           \
      {"0000 0000 0111 00", Rl(0, 19)}, {"0000 0000 0110 11", Rl(0, 20)}, {"0000 0000 0110 10", Rl(0, 21)},       \
      {"0000 0000 0110 01", Rl(0, 22)}, {"0000 0000 0110 00", Rl(0, 23)}, {"0000 0000 0101 11", Rl(0, 24)},       \
      {"0000 0000 0101 10", Rl(0, 25)}, {"0000 0000 0101 01", Rl(0, 26)}, {"0000 0000 0101 00", Rl(0, 27)},       \
      {"0000 0000 0100 11", Rl(0, 28)}, {"0000 0000 0100 10", Rl(0, 29)}, {"0000 0000 0100 01", Rl(0, 30)},       \
      {"0000 0000 0100 00", Rl(0, 31)}, {"0000 0000 0011 000", Rl(0, 32)}, {"0000 0000 0010 111", Rl(0, 33)},     \
      {"0000 0000 0010 110", Rl(0, 34)}, {"0000 0000 0010 101", Rl(0, 35)}, {"0000 0000 0010 100", Rl(0, 36)},    \
      {"0000 0000 0010 011", Rl(0, 37)}, {"0000 0000 0010 010", Rl(0, 38)}, {"0000 0000 0010 001", Rl(0, 39)},    \
      {"0000 0000 0010 000", Rl(0, 40)}, {"0000 0000 0011 111", Rl(1, 8)}, {"0000 0000 0011 110", Rl(1, 9)},      \
      {"0000 0000 0011 101", Rl(1, 10)}, {"0000 0000 0011 100", Rl(1, 11)}, {"0000 0000 0011 011", Rl(1, 12)},    \
      {"0000 0000 0011 010", Rl(1, 13)}, {"0000 0000 0011 001", Rl(1, 14)}, {"0000 0000 0001 0011", Rl(1, 15)},   \
      {"0000 0000 0001 0010", Rl(1, 16)}, {"0000 0000 0001 0001", Rl(1, 17)}, {"0000 0000 0001 0000", Rl(1, 18)}, \
      {"0000 0000 0001 0100", Rl(6, 3)}, {"0000 0000 0001 1010", Rl(11, 2)}, {"0000 0000 0001 1001", Rl(12, 2)},  \
      {"0000 0000 0001 1000", Rl(13, 2)}, {"0000 0000 0001 0111", Rl(14, 2)}, {"0000 0000 0001 0110", Rl(15, 2)}, \
      {"0000 0000 0001 0101", Rl(16, 2)}, {"0000 0000 0001 1111", Rl(27, 1)}, {"0000 0000 0001 1110", Rl(28, 1)}, \
      {"0000 0000 0001 1101", Rl(29, 1)}, {"0000 0000 0001 1100", Rl(30, 1)}, {                                   \
    "0000 0000 0001 1011", Rl(31, 1)                                                                              \
  }

// Codes of 12 and 13 bits shared by B.14 and B.15.
#define MPEGVIDEO_DCT_MID_CODES                                                                            \
  {"0000 0001 1100", Rl(3, 3)}, {"0000 0001 0010", Rl(4, 3)}, {"0000 0001 1110", Rl(6, 2)},                \
      {"0000 0001 0101", Rl(7, 2)}, {"0000 0001 0001", Rl(8, 2)}, {"0000 0001 1111", Rl(17, 1)},           \
      {"0000 0001 1010", Rl(18, 1)}, {"0000 0001 1001", Rl(19, 1)}, {"0000 0001 0111", Rl(20, 1)},         \
      {"0000 0001 0110", Rl(21, 1)}, {"0000 0000 1011 0", Rl(1, 6)}, {"0000 0000 1010 1", Rl(1, 7)},       \
      {"0000 0000 1010 0", Rl(2, 5)}, {"0000 0000 1001 1", Rl(3, 4)}, {"0000 0000 1001 0", Rl(5, 3)},      \
      {"0000 0000 1000 1", Rl(9, 2)}, {"0000 0000 1000 0", Rl(10, 2)}, {"0000 0000 1111 1", Rl(22, 1)},    \
      {"0000 0000 1111 0", Rl(23, 1)}, {"0000 0000 1110 1", Rl(24, 1)}, {"0000 0000 1110 0", Rl(25, 1)}, { \
    "0000 0000 1101 1", Rl(26, 1)                                                                          \
  }

// B.14 DCT coefficients, table zero (without the sign bit; the first-coefficient code "1" of
// non-intra blocks is handled by the caller).
const VlcCode kDctZeroCodes[] = {
    {"10", kDctEndOfBlock},
    {"11", Rl(0, 1)},
    {"011", Rl(1, 1)},
    {"0100", Rl(0, 2)},
    {"0101", Rl(2, 1)},
    {"0010 1", Rl(0, 3)},
    {"0011 1", Rl(3, 1)},
    {"0011 0", Rl(4, 1)},
    {"0001 10", Rl(1, 2)},
    {"0001 11", Rl(5, 1)},
    {"0001 01", Rl(6, 1)},
    {"0001 00", Rl(7, 1)},
    {"0000 110", Rl(0, 4)},
    {"0000 100", Rl(2, 2)},
    {"0000 111", Rl(8, 1)},
    {"0000 101", Rl(9, 1)},
    {"0000 01", kDctEscape},
    {"0010 0110", Rl(0, 5)},
    {"0010 0001", Rl(0, 6)},
    {"0010 0101", Rl(1, 3)},
    {"0010 0100", Rl(3, 2)},
    {"0010 0111", Rl(10, 1)},
    {"0010 0011", Rl(11, 1)},
    {"0010 0010", Rl(12, 1)},
    {"0010 0000", Rl(13, 1)},
    {"0000 0010 10", Rl(0, 7)},
    {"0000 0011 00", Rl(1, 4)},
    {"0000 0010 11", Rl(2, 3)},
    {"0000 0011 11", Rl(4, 2)},
    {"0000 0010 01", Rl(5, 2)},
    {"0000 0011 10", Rl(14, 1)},
    {"0000 0011 01", Rl(15, 1)},
    {"0000 0010 00", Rl(16, 1)},
    {"0000 0001 1101", Rl(0, 8)},
    {"0000 0001 1000", Rl(0, 9)},
    {"0000 0001 0011", Rl(0, 10)},
    {"0000 0001 0000", Rl(0, 11)},
    {"0000 0001 1011", Rl(1, 5)},
    {"0000 0001 0100", Rl(2, 4)},
    {"0000 0000 1101 0", Rl(0, 12)},
    {"0000 0000 1100 1", Rl(0, 13)},
    {"0000 0000 1100 0", Rl(0, 14)},
    {"0000 0000 1011 1", Rl(0, 15)},
    MPEGVIDEO_DCT_MID_CODES,
    MPEGVIDEO_DCT_LONG_CODES,
};

// B.15 DCT coefficients, table one (intra blocks with intra_vlc_format 1), without the sign bit.
const VlcCode kDctOneCodes[] = {
    {"0110", kDctEndOfBlock},    {"10", Rl(0, 1)},          {"010", Rl(1, 1)},          {"110", Rl(0, 2)},
    {"0010 1", Rl(2, 1)},        {"0111", Rl(0, 3)},        {"0011 1", Rl(3, 1)},       {"0001 10", Rl(4, 1)},
    {"0011 0", Rl(1, 2)},        {"0001 11", Rl(5, 1)},     {"0000 110", Rl(6, 1)},     {"0000 100", Rl(7, 1)},
    {"1110 0", Rl(0, 4)},        {"0000 111", Rl(2, 2)},    {"0000 101", Rl(8, 1)},     {"1111 000", Rl(9, 1)},
    {"0000 01", kDctEscape},     {"1110 1", Rl(0, 5)},      {"0001 01", Rl(0, 6)},      {"1111 001", Rl(1, 3)},
    {"0010 0110", Rl(3, 2)},     {"1111 010", Rl(10, 1)},   {"0010 0001", Rl(11, 1)},   {"0010 0101", Rl(12, 1)},
    {"0010 0100", Rl(13, 1)},    {"0001 00", Rl(0, 7)},     {"0010 0111", Rl(1, 4)},    {"1111 1100", Rl(2, 3)},
    {"1111 1101", Rl(4, 2)},     {"0000 0010 0", Rl(5, 2)}, {"0000 0010 1", Rl(14, 1)}, {"0000 0011 1", Rl(15, 1)},
    {"0000 0011 01", Rl(16, 1)}, {"1111 011", Rl(0, 8)},    {"1111 100", Rl(0, 9)},     {"0010 0011", Rl(0, 10)},
    {"0010 0010", Rl(0, 11)},    {"0010 0000", Rl(1, 5)},   {"0000 0011 00", Rl(2, 4)}, {"1111 1010", Rl(0, 12)},
    {"1111 1011", Rl(0, 13)},    {"1111 1110", Rl(0, 14)},  {"1111 1111", Rl(0, 15)},   MPEGVIDEO_DCT_MID_CODES,
    MPEGVIDEO_DCT_LONG_CODES,
};

#undef MPEGVIDEO_DCT_LONG_CODES
#undef MPEGVIDEO_DCT_MID_CODES

// Keeps a table together with the storage it points into. Moving it is fine because a moved vector
// keeps its heap buffer, but a copy's table would still point at the entries of the source object.
struct BuiltTable {
  std::vector<VlcEntry> entries;
  VlcTable table{};
};

// N is deduced from the array, so adding or removing a row needs no separate count. rootBits is an
// upper limit, since BuildVlcTable lowers it for tables whose codes are all shorter.
template <int N>
BuiltTable Build(const VlcCode (&codes)[N], int rootBits) {
  BuiltTable b;
  // Scratch space of 65536 entries, because the final size is known only after the sub-tables have
  // been laid out. The DCT tables, for example, end up with 1280.
  b.entries.resize(1 << 16);
  BuildVlcTable(codes, N, rootBits, b.entries.data(), static_cast<int>(b.entries.size()), &b.table);
  b.entries.resize(b.table.size);
  b.entries.shrink_to_fit();
  // Must come after the shrink: shrink_to_fit may move the entries to a new buffer, which would
  // leave the pointer set by BuildVlcTable dangling.
  b.table.entries = b.entries.data();
  return b;
}

}  // namespace

// Works in two passes: the first parses the strings and finds the longest code, which fixes the
// size of the sub-tables, and the second places each code. It also returns false for an empty code
// or when outCapacity is too small. On failure out may be partly filled, but *table is left
// untouched. The order of the rows affects only where sub-tables land, not what is decoded.
bool BuildVlcTable(const VlcCode* codes, int count, int rootBits, VlcEntry* out, int outCapacity, VlcTable* table) {
  int maxLength = 0;
  struct Parsed {
    uint32_t code;
    int length;
  };
  std::vector<Parsed> parsed;
  for (int i = 0; i < count; ++i) {
    uint32_t code = 0;
    int length = 0;
    for (const char* p = codes[i].bits; *p; ++p) {
      if (*p == ' ') continue;
      // Appends one bit at the low end, so the first character ends up as the highest bit. Apart
      // from blanks, any character other than '1' counts as a 0 bit.
      code = (code << 1) | (*p == '1' ? 1u : 0u);
      ++length;
    }
    // The length is tested once the whole string is read. The limit of 16 matches the most bits
    // DecodeVlc is meant to peek.
    if (length == 0 || length > 16) return false;
    if (length > maxLength) maxLength = length;
    parsed.push_back({code, length});
  }
  // Without this clamp, rest would be negative for short tables and the shifts below undefined.
  // The I-picture types ask for 8 root bits, but their longest code has 2, so the root shrinks to
  // 4 entries and no sub-table is needed.
  if (rootBits > maxLength) rootBits = maxLength;
  // Every sub-table gets the same width, enough for the longest code in the whole table, even if
  // the codes below its own prefix are shorter.
  int rest = maxLength - rootBits;
  int used = 1 << rootBits;
  if (used > outCapacity) return false;
  // A zero length marks a slot without a code. The collision tests below and the invalid-code
  // result of DecodeVlc both depend on it, so old contents of out must be cleared first.
  for (int i = 0; i < used; ++i) out[i] = {0, 0, 0};
  for (int i = 0; i < count; ++i) {
    uint32_t code = parsed[i].code;
    int length = parsed[i].length;
    int16_t value = codes[i].value;
    if (length <= rootBits) {
      // The bits after a short code can be anything, so it fills each slot that begins with it.
      // With 8 root bits, "011" is code 3 of length 3: first is 3 << 5 = 96, and slots 96 to 127
      // all get its value.
      uint32_t first = code << (rootBits - length);
      for (uint32_t k = 0; k < (1u << (rootBits - length)); ++k) {
        VlcEntry& e = out[first + k];
        if (e.length || e.sub) return false;  // not prefix-free
        e = {value, static_cast<uint8_t>(length), 0};
      }
      continue;
    }
    // The leading rootBits of a long code choose the root slot, which becomes a link shared by all
    // long codes with that prefix.
    uint32_t prefix = code >> (length - rootBits);
    VlcEntry& link = out[prefix];
    // A length here means a shorter code already owns this slot and is therefore a prefix of the
    // current one.
    if (link.length) return false;
    if (!link.sub) {
      // The first code with this prefix appends a new sub-table at the end of the used area.
      // Capacity is checked before the link is written and the new entries are cleared, so nothing
      // is stored past outCapacity.
      if (used + (1 << rest) > outCapacity) return false;
      link = {static_cast<int16_t>(used), 0, static_cast<uint8_t>(rest)};
      for (int k = 0; k < (1 << rest); ++k) out[used + k] = {0, 0, 0};
      used += 1 << rest;
    }
    int below = length - rootBits;  // bits of the code inside the sub-table
    // Drops the prefix and aligns what is left to the sub-table's width. For "0000 0101 11" in the
    // address table, with 8 root bits and rest 3, below is 2, low is 3 and first is 6, so entries
    // 6 and 7 of the sub-table receive the value 16.
    uint32_t low = code & ((1u << below) - 1);
    uint32_t first = low << (rest - below);
    for (uint32_t k = 0; k < (1u << (rest - below)); ++k) {
      VlcEntry& e = out[link.value + first + k];
      if (e.length) return false;
      // Stores the full code length, not just the bits below the root, because DecodeVlc peeks
      // without consuming and then skips this many bits in one step.
      e = {value, static_cast<uint8_t>(length), 0};
    }
  }
  // The table only borrows out, so the caller must keep that array alive and in place for as long
  // as the table is used.
  table->entries = out;
  table->maxLength = static_cast<uint8_t>(maxLength);
  table->rootBits = static_cast<uint8_t>(rootBits);
  table->size = static_cast<uint32_t>(used);
  return true;
}

// The longest code has 11 bits, so 8 root bits leave sub-tables of 8 entries. Four prefixes need
// one, which gives 256 + 4 * 8 = 288 entries.
const VlcTable& MacroblockAddressTable() {
  static const BuiltTable t = Build(kMbaCodes, 8);
  return t.table;
}

// The first call builds all four tables, whichever type is asked for. A type other than 2, 3 or 4
// gets the I-picture table, so an unexpected number still yields a usable reference.
const VlcTable& MacroblockTypeTable(int pictureType) {
  static const BuiltTable i = Build(kMbTypeICodes, 8);
  static const BuiltTable p = Build(kMbTypePCodes, 8);
  static const BuiltTable b = Build(kMbTypeBCodes, 8);
  static const BuiltTable d = Build(kMbTypeDCodes, 8);
  switch (pictureType) {
    case 2: return p.table;
    case 3: return b.table;
    case 4: return d.table;
    default: return i.table;
  }
}

// The longest code has 9 bits, equal to the root, so each lookup takes one step in 512 entries.
// Pattern 0 is a real value here; its nonzero length tells it apart from an empty slot.
const VlcTable& CodedBlockPatternTable() {
  static const BuiltTable t = Build(kCbpCodes, 9);
  return t.table;
}

// The codes have at most 10 bits, so the requested 11 is clamped and the table is a single level
// of 1024 entries.
const VlcTable& MotionCodeTable() {
  static const BuiltTable t = Build(kMotionCodes, 11);
  return t.table;
}

// All codes fit in the 9 root bits, so there are no sub-tables. The value is a size from 0 to 11,
// not the coefficient difference itself.
const VlcTable& DcSizeLumaTable() {
  static const BuiltTable t = Build(kDcLumaCodes, 9);
  return t.table;
}

// Needs one more root bit than the luma table because its longest codes have 10 bits; this again
// avoids sub-tables.
const VlcTable& DcSizeChromaTable() {
  static const BuiltTable t = Build(kDcChromaCodes, 10);
  return t.table;
}

// With 16-bit codes and 8 root bits, each sub-table has 256 entries, and the four prefixes 0 to 3
// need one each: 256 + 4 * 256 = 1280. The code "0000 0000 0001 1011" follows root slot 0 to entry
// 27 of its sub-table and yields Rl(31, 1) = 287.
const VlcTable& DctTableZero() {
  static const BuiltTable t = Build(kDctZeroCodes, 8);
  return t.table;
}

// Has the same layout and size as table zero, but many short codes mean something else: end of
// block is "0110" here and "10" there. Choosing the wrong table therefore misreads the stream
// without necessarily producing an invalid code.
const VlcTable& DctTableOne() {
  static const BuiltTable t = Build(kDctOneCodes, 8);
  return t.table;
}

}  // namespace mpegvideo

}  // namespace media
