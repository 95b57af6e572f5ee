// LZW decoding shared by the GIF and TIFF decoders: variable-width codes from a clear code and an end
// code up to 12 bits, each new code the previous string plus the first byte of the current one.
//
// The variants differ in LzwRules: the bit order (GIF packs codes from the least significant bit of
// each byte, TIFF 6.0 section 13 from the most significant), the literal width (GIF's minimum code
// size; TIFF's 8), when the width grows (GIF once the next code reaches 2^width; TIFF one code earlier,
// the "early change") and a code that is not yet defined (GIF skips it; TIFF ends the strip there).
// Decoding ends at the end code, at the end of the data (a code whose bits are not all there is not
// read) or when the output is full.
//
// Every code's string already lies in the output (a literal's in a table of the 256 bytes): the table
// holds where it starts and its length, and a code is expanded by one copy. Speed: the bit buffer is refilled 8 bytes
// at a time while the data has them, and a string with 16 bytes of room after it is copied in 16-byte steps (the steps
// read only bytes of the string itself, which lie before the copy; they may write up to 15 bytes past it, which later
// strings overwrite). Room is checked once per code.
//
// Memory: the table (48 KB) lives on the caller's stack; nothing is allocated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_order.h"

namespace control {

inline constexpr uint32_t kLzwMaxCodes = 4096;  // 12-bit codes
inline constexpr uint32_t kLzwMaxCodeBits = 12;

// How a variant of LZW differs.
struct LzwRules {
  uint32_t minCodeSize;  // bits of a literal: the clear code is 2^minCodeSize, the end code one more
  uint32_t earlyChange;  // 1: the width grows when the next code reaches 2^width - 1 (TIFF), else 0
  bool stopAtUndefined;  // a code not yet defined ends the data (TIFF) or is skipped (GIF)
};

namespace lzw_detail {

// The bit buffer: kMsbFirst keeps the unread bits at the top of `bits` (TIFF), else at the bottom (GIF).
template <bool kMsbFirst>
struct LzwBits {
  const uint8_t* data;
  size_t size;
  size_t pos = 0;
  uint64_t bits = 0;
  uint32_t count = 0;  // valid bits in `bits`

  // Makes at least `need` bits valid; false when the data ends first.
  inline bool Fill(uint32_t need) {
    if (size - pos >= 8) {
      // Whole bytes up to 56-63 valid bits; the bits loaded past them are the data's next bits, which
      // the next fill puts in the same places.
      if constexpr (kMsbFirst) {
        bits |= base::LoadBe64(data + pos) >> count;
      } else {
        bits |= base::LoadLe64(data + pos) << count;
      }
      pos += (63 - count) >> 3;
      count |= 56;
      return true;
    }
    while (count < need) {
      if (pos == size) return false;
      if constexpr (kMsbFirst) {
        bits |= static_cast<uint64_t>(data[pos++]) << (56 - count);
      } else {
        bits |= static_cast<uint64_t>(data[pos++]) << count;
      }
      count += 8;
    }
    return true;
  }
  inline uint32_t Take(uint32_t n) {
    uint32_t v;
    if constexpr (kMsbFirst) {
      v = static_cast<uint32_t>(bits >> (64 - n));
      bits <<= n;
    } else {
      v = static_cast<uint32_t>(bits) & ((1u << n) - 1);
      bits >>= n;
    }
    count -= n;
    return v;
  }
};

// Copies `n` bytes from `from` to `to` in 16-byte steps, where `from` lies before `to` (earlier output)
// or in kLiteralBytes.
inline void CopyStringWide(uint8_t* to, const uint8_t* from, uint32_t n) {
  // A step may read past the string into bytes it then writes: each step's load is done before its
  // store.
  for (uint32_t i = 0; i < n; i += 16) {
    uint8_t step[16];
    std::memcpy(step, from + i, 16);
    std::memcpy(to + i, step, 16);
  }
}

// The strings of the literal codes: byte c at index c, and the slack a 16-byte step reads after the last.
struct LiteralBytes {
  uint8_t bytes[256 + 16];
  constexpr LiteralBytes() : bytes() {
    for (uint32_t i = 0; i < 256; ++i) bytes[i] = static_cast<uint8_t>(i);
  }
};
inline constexpr LiteralBytes kLiteralBytes;

}  // namespace lzw_detail

// Expands `size` bytes at `data` into at most `capacity` bytes at `out` by `rules`; returns the bytes
// written. Bytes of `out` after those may have been written over (within the capacity).
template <bool kMsbFirst>
size_t DecodeLzw(const uint8_t* data, size_t size, const LzwRules& rules, uint8_t* out, size_t capacity) {
  constexpr size_t kSlack = 16;  // room a wide copy may need past its string
  if (capacity == 0 || rules.minCodeSize == 0 || rules.minCodeSize >= kLzwMaxCodeBits) return 0;
  const uint32_t clear = 1u << rules.minCodeSize;
  const uint32_t end = clear + 1;
  const uint32_t firstWidth = rules.minCodeSize + 1;
  uint32_t codeSize = firstWidth;
  uint32_t next = clear + 2;
  uint32_t growAt = (1u << codeSize) - rules.earlyChange;  // the next code at which the width grows
  // Every code's string: where it starts (a literal's in kLiteralBytes, the others' in the output) and
  // its length; the clear and end codes have length 0, so one test below tells them from strings.
  const uint8_t* source[kLzwMaxCodes];
  uint16_t length[kLzwMaxCodes];
  for (uint32_t c = 0; c < clear; ++c) {
    source[c] = lzw_detail::kLiteralBytes.bytes + c;
    length[c] = 1;
  }
  length[clear] = length[end] = 0;
  size_t previousStart = 0;
  uint32_t previousLength = 0;  // 0: no previous string (at the start and after a clear)
  lzw_detail::LzwBits<kMsbFirst> in{data, size};
  size_t written = 0;
  for (;;) {
    if (in.count < codeSize && !in.Fill(codeSize)) return written;
    const uint32_t code = in.Take(codeSize);
    // The code's string after what is written: n bytes.
    uint32_t n = 0;
    const size_t room = capacity - written;
    if (code < next) {
      n = length[code];
      if (n == 0) {
        if (code == end) return written;
        codeSize = firstWidth;  // clear
        next = clear + 2;
        growAt = (1u << codeSize) - rules.earlyChange;
        previousLength = 0;
        continue;
      }
      if (room >= n + kSlack) {
        lzw_detail::CopyStringWide(out + written, source[code], n);
      } else {
        std::memcpy(out + written, source[code], n < room ? n : room);
      }
    } else if (code == next && previousLength != 0) {
      // The previous string and its own first byte.
      n = previousLength + 1;
      if (room >= n + kSlack) {
        lzw_detail::CopyStringWide(out + written, out + previousStart, previousLength);
        out[written + previousLength] = out[previousStart];
      } else {
        const size_t copy = n < room ? n : room;
        for (size_t i = 0; i < copy; ++i) out[written + i] = out[previousStart + i];
      }
    } else if (rules.stopAtUndefined) {
      return written;
    } else {
      continue;  // not yet defined: skipped
    }
    if (n >= room) return capacity;
    if (previousLength != 0 && next < kLzwMaxCodes) {
      source[next] = out + previousStart;
      length[next] = static_cast<uint16_t>(previousLength + 1);
      if (++next == growAt && codeSize < kLzwMaxCodeBits) {
        ++codeSize;
        growAt = (1u << codeSize) - rules.earlyChange;
      }
    }
    previousStart = written;
    previousLength = n;
    written += n;
  }
}

}  // namespace control
