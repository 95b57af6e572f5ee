// Variable-length code tables of MPEG-1 and MPEG-2 video (ISO/IEC 11172-2 Annex B, ISO/IEC 13818-2
// Annex B tables B.1-B.4, B.9-B.15) and their decoding by table lookup.
//
// Each table is written as text (one row per code, the bits as the standard prints them) and turned
// into a two-level lookup table on first use: a root table indexed by the leading bits and, for the
// longer codes, sub-tables indexed by the remaining bits. Decoding peeks at most 16 bits.
//
// Memory: the lookup tables are built once (thread-safe static) and live until the program ends.
#pragma once
#include <cstdint>

#include "media/bitreader.h"

namespace media {

namespace mpegvideo {

// One code of a table as written in the standards: the bits (blanks ignored) and the decoded value.
struct VlcCode {
  const char* bits;
  int16_t value;
};

// One lookup entry: a leaf (sub == 0; length 0 means "no such code") or a link to a sub-table
// (value = first entry of the sub-table, sub = number of further bits).
struct VlcEntry {
  int16_t value;
  uint8_t length;
  uint8_t sub;
};

struct VlcTable {
  const VlcEntry* entries;
  uint8_t maxLength;  // longest code (<= 16)
  uint8_t rootBits;
  uint32_t size;  // entries used
};

inline constexpr int16_t kVlcInvalid = -32768;

// The next n bits (n <= 32), zero-padded past the end of the data.
inline uint32_t PeekBits(const BitReader* r, uint32_t n) {
  if (n <= r->bitsAvailable) return r->ShowBits(n);
  uint32_t a = r->bitsAvailable;
  return a ? r->ShowBits(a) << (n - a) : 0;
}

// Decodes one code and consumes it; kVlcInvalid (nothing consumed) when the bits form no code.
inline int32_t DecodeVlc(BitReader* r, const VlcTable& t) {
  uint32_t bits = PeekBits(r, t.maxLength);
  VlcEntry e = t.entries[bits >> (t.maxLength - t.rootBits)];
  if (e.sub) {
    uint32_t rest = t.maxLength - t.rootBits;
    e = t.entries[e.value + ((bits >> (rest - e.sub)) & ((1u << e.sub) - 1))];
  }
  if (e.length == 0) return kVlcInvalid;
  r->SkipBits(e.length);
  return e.value;
}

// Values of the macroblock address increment table besides 1..33.
inline constexpr int16_t kMbaEscape = 34;    // 0000 0001 000: adds 33
inline constexpr int16_t kMbaStuffing = 35;  // 0000 0001 111: skipped

// Values of the DCT coefficient tables: run in bits 0-5, level in bits 8-14; or these:
inline constexpr int16_t kDctEndOfBlock = -1;
inline constexpr int16_t kDctEscape = -2;

const VlcTable& MacroblockAddressTable();
const VlcTable& MacroblockTypeTable(int pictureType);  // 1 I, 2 P, 3 B, 4 D
const VlcTable& CodedBlockPatternTable();
const VlcTable& MotionCodeTable();  // value = |motion_code|; the sign bit follows
const VlcTable& DcSizeLumaTable();
const VlcTable& DcSizeChromaTable();
const VlcTable& DctTableZero();  // B.14 without the special first code
const VlcTable& DctTableOne();   // B.15

// Builds a lookup table from codes (used by the tables above and by tests).
// Returns false when the codes are not prefix-free or longer than 16 bits.
bool BuildVlcTable(const VlcCode* codes, int count, int rootBits, VlcEntry* out, int outCapacity, VlcTable* table);

}  // namespace mpegvideo

}  // namespace media
