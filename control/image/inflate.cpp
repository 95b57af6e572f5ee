// Inflater (see inflate.h).
#include "control/image/inflate.h"

#include <cstring>

#include "base/byte_order.h"

namespace control {

namespace {

// --- Table entries --------------------------------------------------------------------------------
// A table entry is one 32-bit word:
//   bits 0-3   length of the code in bits (0: no symbol has this code)
//   bits 4-7   extra bits that follow the code (lengths, distances), or a link's index bits
//   bits 8-10  type: kTypeValue (a literal, or a code-length symbol), kTypeBase (a length or distance
//              base, extra bits follow), kTypeEnd (end of block), kTypeLink (second-level table),
//              kTypeNone (no symbol: the zero entry)
//   bits 16-31 the literal, symbol or base; for a link the second-level table's first entry
// A first-level entry is indexed by the next root bits of input (least significant first, so the
// table holds each code bit-reversed); a link's second-level table by the bits after those, and its
// entries carry the whole code's length.
constexpr uint32_t kTypeNone = 0;
constexpr uint32_t kTypeBase = 1;
constexpr uint32_t kTypeEnd = 2;
constexpr uint32_t kTypeLink = 3;
constexpr uint32_t kTypeValue = 4;

constexpr uint32_t MakeEntry(uint32_t bits, uint32_t extra, uint32_t type, uint32_t value) {
  return bits | extra << 4 | type << 8 | value << 16;
}
inline uint32_t EntryBits(uint32_t e) { return e & 15; }
inline uint32_t EntryExtra(uint32_t e) { return (e >> 4) & 15; }
inline uint32_t EntryType(uint32_t e) { return (e >> 8) & 7; }
inline uint32_t EntryValue(uint32_t e) { return e >> 16; }

// RFC 1951, 3.2.5: bases and extra bits of the length symbols 257-285 ...
constexpr uint16_t kLengthBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                      31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
constexpr uint8_t kLengthExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2,
                                      2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
// ... and of the distance codes 0-29.
constexpr uint16_t kDistBase[30] = {1,    2,    3,    4,    5,    7,    9,    13,    17,    25,
                                    33,   49,   65,   97,   129,  193,  257,  385,   513,   769,
                                    1025, 1537, 2049, 3073, 4097, 6145, 8193, 12289, 16385, 24577};
constexpr uint8_t kDistExtra[30] = {0, 0, 0, 0, 1, 1, 2, 2,  3,  3,  4,  4,  5,  5,  6,
                                    6, 7, 7, 8, 8, 9, 9, 10, 10, 11, 11, 12, 12, 13, 13};
// 3.2.7: the order in which the code-length code lengths are stored.
constexpr uint8_t kCodeLengthOrder[19] = {16, 17, 18, 0, 8, 7, 9, 6, 10, 5, 11, 4, 12, 3, 13, 2, 14, 1, 15};

constexpr uint32_t kLitLenUsed = 286;  // symbols 286 and 287 take part in the fixed code only
constexpr uint32_t kDistUsed = 30;     // distance codes 30 and 31 likewise
constexpr uint32_t kEndOfBlock = 256;
constexpr uint32_t kMaxMatch = 258;
// What the unchecked loop needs left: a refill's 8 bytes of input, and room for a literal and the
// longest match with the 15 bytes a 16-byte copy step may write past it.
constexpr ptrdiff_t kFastInput = 8;
constexpr ptrdiff_t kFastOutput = 1 + kMaxMatch + 15;

// Bits of the first-level lookup of an alphabet's table.
constexpr uint32_t RootBits(HuffmanAlphabet alphabet) {
  return alphabet == HuffmanAlphabet::kLitLen ? kInflateLitLenRootBits : kInflateRootBits;
}

// The entry of a symbol of an alphabet without its code length; false for a symbol that may not occur
// in a stream (its code then decodes as an error).
bool SymbolEntry(HuffmanAlphabet alphabet, uint32_t symbol, uint32_t* entry) {
  switch (alphabet) {
    case HuffmanAlphabet::kLitLen:
      if (symbol < kEndOfBlock) {
        *entry = MakeEntry(0, 0, kTypeValue, symbol);
      } else if (symbol == kEndOfBlock) {
        *entry = MakeEntry(0, 0, kTypeEnd, 0);
      } else if (symbol < kLitLenUsed) {
        *entry = MakeEntry(0, kLengthExtra[symbol - 257], kTypeBase, kLengthBase[symbol - 257]);
      } else {
        return false;
      }
      return true;
    case HuffmanAlphabet::kDist:
      if (symbol >= kDistUsed) return false;
      *entry = MakeEntry(0, kDistExtra[symbol], kTypeBase, kDistBase[symbol]);
      return true;
    case HuffmanAlphabet::kCodeLen: *entry = MakeEntry(0, 0, kTypeValue, symbol); return true;
  }
  return false;
}

uint32_t ReverseBits(uint32_t code, uint32_t length) {
  uint32_t r = 0;
  for (uint32_t i = 0; i < length; ++i, code >>= 1) r = r << 1 | (code & 1);
  return r;
}

// --- The shared fixed code ------------------------------------------------------------------------

struct FixedTables {
  uint32_t litlen[kInflateLitLenEntries];
  uint32_t dist[kInflateDistEntries];
};

const FixedTables& Fixed() {
  static const FixedTables* tables = [] {
    static FixedTables t;
    uint8_t lengths[kInflateLitLenSymbols];
    // RFC 1951, 3.2.6.
    for (uint32_t i = 0; i < 144; ++i) lengths[i] = 8;
    for (uint32_t i = 144; i < 256; ++i) lengths[i] = 9;
    for (uint32_t i = 256; i < 280; ++i) lengths[i] = 7;
    for (uint32_t i = 280; i < 288; ++i) lengths[i] = 8;
    HuffmanTable litlen{t.litlen, kInflateLitLenEntries};
    BuildHuffmanTable(lengths, kInflateLitLenSymbols, HuffmanAlphabet::kLitLen, &litlen);
    std::memset(lengths, 5, kInflateDistSymbols);
    HuffmanTable dist{t.dist, kInflateDistEntries};
    BuildHuffmanTable(lengths, kInflateDistSymbols, HuffmanAlphabet::kDist, &dist);
    return &t;
  }();
  return *tables;
}

// --- Bit input and the decoding loop ----------------------------------------------------------------

struct Inflater {
  const uint8_t* in;
  const uint8_t* inEnd;
  uint64_t bits = 0;     // unread bits, least significant first
  uint32_t count = 0;    // how many bits of `bits` are valid
  uint32_t overrun = 0;  // zero bytes supplied past the end of the input (the top of `bits`)
  uint8_t* out;
  uint8_t* outStart;
  uint8_t* outEnd;
  uint32_t litlen[kInflateLitLenEntries];
  uint32_t dist[kInflateDistEntries];
  uint32_t codelen[kInflateCodeLenEntries];
};

// Fills the bit buffer to at least 56 bits. Past the end of the input zero bytes are supplied and
// counted; Overran tells when a decode used them.
inline void Refill(Inflater& s) {
  if (s.inEnd - s.in >= 8) {
    s.bits |= base::LoadLe64(s.in) << s.count;
    s.in += (63 - s.count) >> 3;
    s.count |= 56;
    return;
  }
  while (s.count <= 56) {
    if (s.in < s.inEnd) {
      s.bits |= static_cast<uint64_t>(*s.in++) << s.count;
    } else {
      ++s.overrun;
    }
    s.count += 8;
  }
}

// True when bits past the end of the input were consumed.
inline bool Overran(const Inflater& s) { return s.count < s.overrun * 8; }

inline uint32_t Take(Inflater& s, uint32_t n) {
  uint32_t v = static_cast<uint32_t>(s.bits & ((uint64_t{1} << n) - 1));
  s.bits >>= n;
  s.count -= n;
  return v;
}

// The entry for the next code of `table` (not yet consumed), whose first level is kRoot bits wide; 0
// when no symbol has that code.
template <uint32_t kRoot>
inline uint32_t Lookup(const uint32_t* table, uint64_t bits) {
  uint32_t e = table[bits & ((1u << kRoot) - 1)];
  if (EntryType(e) == kTypeLink) {
    e = table[EntryValue(e) + ((bits >> kRoot) & ((1u << EntryExtra(e)) - 1))];
  }
  return e;
}
inline uint32_t LookupLitLen(const uint32_t* table, uint64_t bits) {
  return Lookup<kInflateLitLenRootBits>(table, bits);
}
inline uint32_t LookupDist(const uint32_t* table, uint64_t bits) { return Lookup<kInflateRootBits>(table, bits); }

// Copies `length` bytes from `distance` bytes back (overlapping copies repeat the pattern); the room
// has been checked. Wide copies are used when 8 bytes of slack follow the match.
inline void CopyMatch(uint8_t* out, const uint8_t* outEnd, uint32_t distance, uint32_t length) {
  const uint8_t* from = out - distance;
  if (distance >= 8 && outEnd - out >= static_cast<ptrdiff_t>(length) + 8) {
    for (uint32_t i = 0; i < length; i += 8) std::memcpy(out + i, from + i, 8);
  } else if (distance == 1) {
    std::memset(out, *from, length);
  } else {
    for (uint32_t i = 0; i < length; ++i) out[i] = from[i];
  }
}

// Copies a match in 16-byte steps for distances of 16 and more (each step reads only bytes already
// written), else as CopyMatch; up to 15 bytes past the match are written, which the caller has room for.
inline void CopyMatchFast(uint8_t* out, uint32_t distance, uint32_t length) {
  const uint8_t* from = out - distance;
  if (distance >= 16) {
    for (uint32_t i = 0; i < length; i += 16) std::memcpy(out + i, from + i, 16);
  } else if (distance >= 8) {
    for (uint32_t i = 0; i < length; i += 8) std::memcpy(out + i, from + i, 8);
  } else if (distance == 1) {
    std::memset(out, *from, 16);
    for (uint32_t i = 16; i < length; i += 16) std::memcpy(out + i, out, 16);
  } else {
    for (uint32_t i = 0; i < length; ++i) out[i] = from[i];
  }
}

// The bulk of a Huffman block: runs while a whole refill's bytes are in the input and a longest match
// with its copy slack fits in the room, so no end is checked here; returns kOk when it leaves for the
// checked loop (the block goes on), or the block's end or fault. A refill gives at least 56 bits: two
// literal codes (2 x 15), or a length with its extra bits and a distance with its (15 + 5 + 15 + 13).
InflateResult DecodeFast(Inflater& s, const uint32_t* litlen, const uint32_t* dist, bool* ended) {
  const uint8_t* in = s.in;
  uint8_t* out = s.out;
  uint64_t bits = s.bits;
  uint32_t count = s.count;
  InflateResult r = InflateResult::kOk;
  while (s.inEnd - in >= kFastInput && s.outEnd - out >= kFastOutput) {
    bits |= base::LoadLe64(in) << count;
    in += (63 - count) >> 3;
    count |= 56;
    uint32_t e = LookupLitLen(litlen, bits);
    uint32_t type = EntryType(e);
    if (type == kTypeValue) {
      // A literal, and the code after it while it is one too.
      bits >>= EntryBits(e);
      count -= EntryBits(e);
      *out++ = static_cast<uint8_t>(EntryValue(e));
      e = LookupLitLen(litlen, bits);
      type = EntryType(e);
      if (type == kTypeValue) {
        bits >>= EntryBits(e);
        count -= EntryBits(e);
        *out++ = static_cast<uint8_t>(EntryValue(e));
        continue;
      }
      if (count < 48) continue;  // a length and distance need a refill first
    }
    if (type == kTypeNone) {
      r = InflateResult::kBadCode;
      break;
    }
    const uint32_t n = EntryBits(e);
    bits >>= n;
    count -= n;
    if (type == kTypeEnd) {
      *ended = true;
      break;
    }
    const uint32_t extra = EntryExtra(e);
    const uint32_t length = EntryValue(e) + static_cast<uint32_t>(bits & ((uint64_t{1} << extra) - 1));
    bits >>= extra;
    count -= extra;
    e = LookupDist(dist, bits);
    const uint32_t dn = EntryBits(e);
    if (dn == 0) {
      r = InflateResult::kBadCode;
      break;
    }
    bits >>= dn;
    const uint32_t dExtra = EntryExtra(e);
    const uint32_t distance = EntryValue(e) + static_cast<uint32_t>(bits & ((uint64_t{1} << dExtra) - 1));
    bits >>= dExtra;
    count -= dn + dExtra;
    if (distance > static_cast<size_t>(out - s.outStart)) {
      r = InflateResult::kBadDistance;
      break;
    }
    CopyMatchFast(out, distance, length);
    out += length;
  }
  s.in = in;
  s.out = out;
  s.bits = bits;
  s.count = count;
  return r;
}

InflateResult DecodeBlock(Inflater& s, const uint32_t* litlen, const uint32_t* dist) {
  bool ended = false;
  const InflateResult fast = DecodeFast(s, litlen, dist, &ended);
  if (fast != InflateResult::kOk || ended) return fast;
  for (;;) {
    Refill(s);
    uint32_t e = LookupLitLen(litlen, s.bits);
    const uint32_t n = EntryBits(e);
    if (n == 0) return Overran(s) ? InflateResult::kTruncated : InflateResult::kBadCode;
    s.bits >>= n;
    s.count -= n;
    const uint32_t type = EntryType(e);
    if (type == kTypeValue) {
      if (Overran(s)) return InflateResult::kTruncated;
      if (s.out == s.outEnd) return InflateResult::kOutputFull;
      *s.out++ = static_cast<uint8_t>(EntryValue(e));
      continue;
    }
    if (type == kTypeEnd) return Overran(s) ? InflateResult::kTruncated : InflateResult::kOk;
    // A length, then its distance: at most 15 + 5 + 15 + 13 bits, all inside one refill.
    const uint32_t length = EntryValue(e) + Take(s, EntryExtra(e));
    e = LookupDist(dist, s.bits);
    const uint32_t dn = EntryBits(e);
    if (dn == 0) return Overran(s) ? InflateResult::kTruncated : InflateResult::kBadCode;
    s.bits >>= dn;
    s.count -= dn;
    const uint32_t distance = EntryValue(e) + Take(s, EntryExtra(e));
    if (Overran(s)) return InflateResult::kTruncated;
    if (distance > static_cast<size_t>(s.out - s.outStart)) return InflateResult::kBadDistance;
    const size_t room = static_cast<size_t>(s.outEnd - s.out);
    if (length > room) {
      CopyMatch(s.out, s.outEnd, distance, static_cast<uint32_t>(room));
      s.out = s.outEnd;
      return InflateResult::kOutputFull;
    }
    CopyMatch(s.out, s.outEnd, distance, length);
    s.out += length;
  }
}

// RFC 1951, 3.2.4: a stored block, from the next byte boundary.
InflateResult StoredBlock(Inflater& s) {
  Take(s, s.count & 7);
  const uint32_t buffered = s.count / 8;
  if (buffered < s.overrun) return InflateResult::kTruncated;
  s.in -= buffered - s.overrun;  // give back the whole bytes still in the buffer
  s.bits = 0;
  s.count = 0;
  s.overrun = 0;
  if (s.inEnd - s.in < 4) return InflateResult::kTruncated;
  const uint32_t length = base::LoadLe16(s.in);
  if ((length ^ base::LoadLe16(s.in + 2)) != 0xFFFF) return InflateResult::kBadStoredLength;
  s.in += 4;
  const size_t available = static_cast<size_t>(s.inEnd - s.in);
  const size_t room = static_cast<size_t>(s.outEnd - s.out);
  const size_t n = length < room ? length : room;
  if (n > available) {
    // The data ends inside the block: what it holds is still output (as zlib gives it).
    if (available != 0) std::memcpy(s.out, s.in, available);
    s.out += available;
    s.in += available;
    return InflateResult::kTruncated;
  }
  if (n != 0) std::memcpy(s.out, s.in, n);
  s.out += n;
  s.in += n;
  return n < length ? InflateResult::kOutputFull : InflateResult::kOk;
}

// RFC 1951, 3.2.7: the code lengths of a dynamic block, then its two tables.
InflateResult ReadDynamicTables(Inflater& s) {
  Refill(s);
  const uint32_t hlit = Take(s, 5) + 257;
  const uint32_t hdist = Take(s, 5) + 1;
  const uint32_t hclen = Take(s, 4) + 4;
  if (hlit > kLitLenUsed || hdist > kDistUsed) return InflateResult::kBadCodeLengths;
  uint8_t codeLengthLengths[kInflateCodeLenSymbols] = {};
  for (uint32_t i = 0; i < hclen; ++i) {
    Refill(s);
    codeLengthLengths[kCodeLengthOrder[i]] = static_cast<uint8_t>(Take(s, 3));
  }
  if (Overran(s)) return InflateResult::kTruncated;
  HuffmanTable codelen{s.codelen, kInflateCodeLenEntries};
  InflateResult r = BuildHuffmanTable(codeLengthLengths, kInflateCodeLenSymbols, HuffmanAlphabet::kCodeLen, &codelen);
  if (r != InflateResult::kOk) return r;
  // One sequence over both alphabets: a repeat may run on from the literal/length lengths into the
  // distance lengths (RFC 1951, 3.2.7).
  uint8_t lengths[kLitLenUsed + kDistUsed];
  const uint32_t total = hlit + hdist;
  for (uint32_t i = 0; i < total;) {
    Refill(s);
    const uint32_t e = LookupDist(s.codelen, s.bits);
    if (EntryBits(e) == 0) return Overran(s) ? InflateResult::kTruncated : InflateResult::kBadCode;
    Take(s, EntryBits(e));
    const uint32_t symbol = EntryValue(e);
    if (symbol < 16) {
      lengths[i++] = static_cast<uint8_t>(symbol);
      continue;
    }
    uint32_t repeat = 0;
    uint8_t value = 0;
    if (symbol == 16) {
      if (i == 0) return InflateResult::kBadCodeLengths;
      value = lengths[i - 1];
      repeat = 3 + Take(s, 2);
    } else if (symbol == 17) {
      repeat = 3 + Take(s, 3);
    } else {
      repeat = 11 + Take(s, 7);
    }
    if (repeat > total - i) return InflateResult::kBadCodeLengths;
    std::memset(lengths + i, value, repeat);
    i += repeat;
  }
  if (Overran(s)) return InflateResult::kTruncated;
  if (lengths[kEndOfBlock] == 0) return InflateResult::kBadCodeLengths;  // no end-of-block code
  HuffmanTable litlen{s.litlen, kInflateLitLenEntries};
  r = BuildHuffmanTable(lengths, hlit, HuffmanAlphabet::kLitLen, &litlen);
  if (r != InflateResult::kOk) return r;
  HuffmanTable dist{s.dist, kInflateDistEntries};
  return BuildHuffmanTable(lengths + hlit, hdist, HuffmanAlphabet::kDist, &dist);
}

InflateResult InflateBlocks(Inflater& s) {
  const FixedTables& fixed = Fixed();
  for (;;) {
    Refill(s);
    const uint32_t final = Take(s, 1);
    const uint32_t type = Take(s, 2);
    if (Overran(s)) return InflateResult::kTruncated;
    InflateResult r = InflateResult::kOk;
    switch (type) {
      case 0: r = StoredBlock(s); break;
      case 1: r = DecodeBlock(s, fixed.litlen, fixed.dist); break;
      case 2:
        r = ReadDynamicTables(s);
        if (r == InflateResult::kOk) r = DecodeBlock(s, s.litlen, s.dist);
        break;
      default: return InflateResult::kBadBlockType;
    }
    if (r != InflateResult::kOk) return r;
    if (final) return InflateResult::kOk;
  }
}

}  // namespace

uint32_t InitInflateTables() {
  Fixed();
  return 1;
}

void FreeInflateTables() {}

uint32_t SortSymbolsByLength(const uint8_t* lengths, uint16_t* symbols, uint32_t count, uint16_t counts[16]) {
  uint16_t offsets[16];
  for (uint32_t i = 0; i < 16; ++i) counts[i] = 0;
  for (uint32_t i = 0; i < count; ++i) ++counts[lengths[i] <= kInflateMaxCodeBits ? lengths[i] : 0];
  offsets[1] = 0;
  for (uint32_t len = 1; len < kInflateMaxCodeBits; ++len) offsets[len + 1] = offsets[len] + counts[len];
  uint32_t listed = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t len = lengths[i];
    if (len == 0 || len > kInflateMaxCodeBits) continue;
    symbols[offsets[len]++] = static_cast<uint16_t>(i);
    ++listed;
  }
  return listed;
}

namespace {

// The first pass over the listed symbols: each one's canonical code (RFC 1951, 3.2.2), bit-reversed
// for the table's index, into `codes`; the widest code under each first-level prefix, whose
// second-level table is then placed after the first level and linked from the prefix's entry. false
// when the second-level tables do not fit in the table.
bool CountHuffmanCodes(const uint8_t* lengths, const uint16_t* symbols, uint32_t listed, const uint16_t counts[16],
                       uint32_t root, HuffmanTable* table, uint32_t* codes) {
  const uint32_t rootSize = 1u << root;
  uint32_t next[16] = {};  // the first code of each length
  uint32_t code = 0;
  for (uint32_t len = 1; len <= kInflateMaxCodeBits; ++len) {
    code = (code + counts[len - 1] * (len > 1)) << 1;
    next[len] = code;
  }
  uint8_t subBits[1u << kInflateLitLenRootBits] = {};
  for (uint32_t i = 0; i < listed; ++i) {
    const uint32_t len = lengths[symbols[i]];
    codes[i] = ReverseBits(next[len]++, len);
    if (len > root) {
      uint8_t& b = subBits[codes[i] & (rootSize - 1)];
      if (len - root > b) b = static_cast<uint8_t>(len - root);
    }
  }
  uint32_t used = rootSize;
  for (uint32_t prefix = 0; prefix < rootSize; ++prefix) {
    if (subBits[prefix] == 0) continue;
    const uint32_t size = 1u << subBits[prefix];
    if (size > table->capacity - used) return false;
    table->entries[prefix] = MakeEntry(root, subBits[prefix], kTypeLink, used);
    std::memset(table->entries + used, 0, size * sizeof(uint32_t));
    used += size;
  }
  return true;
}

// The second pass: every listed symbol's entry at its code, replicated over the index bits the code
// does not use, in the first level or in the second-level table its prefix links to.
void FillHuffmanEntries(const uint8_t* lengths, const uint16_t* symbols, uint32_t listed, const uint32_t* codes,
                        uint32_t root, HuffmanAlphabet alphabet, HuffmanTable* table) {
  const uint32_t rootSize = 1u << root;
  for (uint32_t i = 0; i < listed; ++i) {
    const uint32_t len = lengths[symbols[i]];
    uint32_t entry = 0;
    if (SymbolEntry(alphabet, symbols[i], &entry)) entry |= len;
    if (len <= root) {
      for (uint32_t k = codes[i]; k < rootSize; k += 1u << len) table->entries[k] = entry;
    } else {
      const uint32_t link = table->entries[codes[i] & (rootSize - 1)];
      uint32_t* sub = table->entries + EntryValue(link);
      const uint32_t width = EntryExtra(link);
      const uint32_t rest = len - root;
      for (uint32_t k = codes[i] >> root; k < (1u << width); k += 1u << rest) sub[k] = entry;
    }
  }
}

}  // namespace

InflateResult BuildHuffmanTable(const uint8_t* lengths, uint32_t count, HuffmanAlphabet alphabet, HuffmanTable* table) {
  if (count > kInflateLitLenSymbols || table == nullptr || table->entries == nullptr) {
    return InflateResult::kBadCodeLengths;
  }
  uint16_t symbols[kInflateLitLenSymbols];
  uint16_t counts[16];
  const uint32_t listed = SortSymbolsByLength(lengths, symbols, count, counts);
  // Kraft: over-subscribed sets are refused, incomplete ones too unless they are a single one-bit code
  // of the literal/length or distance alphabet (a block that uses one distance, or none).
  int32_t left = 1;
  for (uint32_t len = 1; len <= kInflateMaxCodeBits; ++len) {
    left = left * 2 - counts[len];
    if (left < 0) return InflateResult::kBadCodeLengths;
  }
  const uint32_t root = RootBits(alphabet);
  const uint32_t rootSize = 1u << root;
  if (table->capacity < rootSize) return InflateResult::kBadCodeLengths;
  std::memset(table->entries, 0, rootSize * sizeof(uint32_t));
  if (left > 0 && listed != 0) {
    const bool singleOneBit = listed == 1 && counts[1] == 1;
    if (alphabet == HuffmanAlphabet::kCodeLen || !singleOneBit) return InflateResult::kBadCodeLengths;
  }
  if (listed == 0 && alphabet == HuffmanAlphabet::kCodeLen) return InflateResult::kBadCodeLengths;
  uint32_t codes[kInflateLitLenSymbols];
  if (!CountHuffmanCodes(lengths, symbols, listed, counts, root, table, codes)) return InflateResult::kBadCodeLengths;
  FillHuffmanEntries(lengths, symbols, listed, codes, root, alphabet, table);
  return InflateResult::kOk;
}

InflateResult InflateRaw(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize, size_t* written,
                         size_t* consumed) {
  Inflater s;
  s.in = input;
  s.inEnd = input != nullptr ? input + inputSize : input;
  s.out = output;
  s.outStart = output;
  s.outEnd = output != nullptr ? output + outputSize : output;
  const InflateResult r = InflateBlocks(s);
  if (written != nullptr) *written = static_cast<size_t>(s.out - s.outStart);
  if (consumed != nullptr) {
    // The bytes still in the bit buffer are not consumed (the final block ends inside the last one).
    const size_t buffered = s.count / 8 > s.overrun ? s.count / 8 - s.overrun : 0;
    *consumed = static_cast<size_t>(s.in - input) - buffered;
  }
  return r;
}

InflateResult InflateZlib(const uint8_t* input, size_t inputSize, uint8_t* output, size_t outputSize, size_t* written) {
  if (written != nullptr) *written = 0;
  if (input == nullptr || inputSize < 2) return InflateResult::kTruncated;
  // RFC 1950, 2.2: CMF (method 8, window up to 32 KB), FLG (check bits, no preset dictionary).
  const uint32_t cmf = input[0];
  const uint32_t flg = input[1];
  if ((cmf & 15) != 8 || (cmf >> 4) > 7 || (cmf * 256 + flg) % 31 != 0 || (flg & 0x20) != 0) {
    return InflateResult::kBadHeader;
  }
  size_t produced = 0;
  size_t used = 0;
  InflateResult r = InflateRaw(input + 2, inputSize - 2, output, outputSize, &produced, &used);
  if (written != nullptr) *written = produced;
  if (r != InflateResult::kOk) return r;
  const size_t trailer = 2 + used;
  if (trailer > inputSize || inputSize - trailer < 4) return InflateResult::kTruncated;
  if (base::LoadBe32(input + trailer) != Adler32(1, output, produced)) return InflateResult::kBadChecksum;
  return InflateResult::kOk;
}

size_t InflatePngData(const uint8_t* compressed, size_t compressedSize, uint8_t* image, size_t imageSize) {
  constexpr size_t kZlibHeader = 2;  // CMF and FLG, not examined
  if (compressed == nullptr || compressedSize <= kZlibHeader) return 0;
  size_t written = 0;
  InflateRaw(compressed + kZlibHeader, compressedSize - kZlibHeader, image, imageSize, &written, nullptr);
  return written;
}

uint32_t Adler32(uint32_t adler, const uint8_t* data, size_t size) {
  // RFC 1950, 8.2; the sums are reduced every 5552 bytes, the most that cannot overflow 32 bits.
  constexpr uint32_t kBase = 65521;
  constexpr size_t kBlock = 5552;
  uint32_t a = adler & 0xFFFF;
  uint32_t b = adler >> 16;
  while (size > 0) {
    size_t n = size < kBlock ? size : kBlock;
    size -= n;
    for (; n >= 8; n -= 8, data += 8) {
      a += data[0], b += a;
      a += data[1], b += a;
      a += data[2], b += a;
      a += data[3], b += a;
      a += data[4], b += a;
      a += data[5], b += a;
      a += data[6], b += a;
      a += data[7], b += a;
    }
    for (; n > 0; --n) a += *data++, b += a;
    a %= kBase;
    b %= kBase;
  }
  return b << 16 | a;
}

}  // namespace control
