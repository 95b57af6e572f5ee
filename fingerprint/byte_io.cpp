/*
 * Converts integers, floats and variable-length quantities to and from big-endian bytes, over
 * memory cursors and standard streams. Memory writers advance the caller's cursor past what they
 * wrote and do no bounds check, so room must be reserved beforehand. Fixed-size stream reads go
 * through ReadStreamExact, and failures surface through its result or the stream's state.
 */
#include "fingerprint/byte_io.h"

#include <algorithm>
#include <cstring>

#include "base/byte_order.h"

namespace fingerprint {

size_t writeVLQ(uint8_t*& cursor, uint32_t value) {
  uint32_t size = getVLQSize(value);
  // Groups go out from the top down: 300 needs two, giving 0x82 (2 with the continuation bit) and
  // then 0x2C (44).
  for (uint32_t i = size; i-- > 0;) {
    uint8_t group = uint8_t((value >> (7 * i)) & 0x7Fu);
    *cursor++ = i ? uint8_t(group | 0x80u) : group;
  }
  return size;
}

size_t writeVLQ(std::ostream& out, uint32_t value) {
  uint8_t bytes[kMaxVlqBytes];
  uint8_t* cursor = bytes;
  size_t size = writeVLQ(cursor, value);
  out.write(reinterpret_cast<const char*>(bytes), std::streamsize(size));
  return size;
}

uint32_t getVLQSize(uint64_t value) {
  uint32_t size = 1;
  while (value >= 0x80u) {
    value >>= 7;
    ++size;
  }
  return size;
}

uint32_t readVLQ(base::ByteReader& reader) {
  uint64_t value = 0;
  for (int i = 0; i < kMaxVlqBytes; ++i) {
    const uint8_t byte = reader.U8();
    if (reader.Failed()) return 0;
    value = (value << 7) | (byte & 0x7Fu);
    if ((byte & 0x80u) == 0) {
      // Five groups carry 35 bits, so the sum is kept in 64 bits and checked here: 8F FF FF FF 7F
      // gives 0xFFFFFFFF, while 90 80 80 80 00 gives 2^32 and fails.
      if (value > 0xFFFFFFFFu) break;
      return uint32_t(value);
    }
  }
  reader.Fail();
  return 0;
}

uint32_t readVLQ(std::istream& in) {
  uint64_t value = 0;
  for (int i = 0; i < kMaxVlqBytes; ++i) {
    int c = in.get();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::failbit);
      // This is only the groups read so far; the failbit tells it from a complete value.
      return uint32_t(value);
    }
    value = (value << 7) | (uint32_t(c) & 0x7Fu);
    if ((c & 0x80) == 0) {
      if (value > 0xFFFFFFFFu) break;
      return uint32_t(value);
    }
  }
  in.setstate(std::ios::failbit);
  return 0;
}

uint32_t readUInt32BE(std::istream& in) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  // A failed read gives 0, just like a stored zero, so callers must look at the stream's state.
  if (!ReadStreamExact(in, bytes, 4)) return 0;
  return base::LoadBe32(bytes);
}

float readFloatBE(base::ByteReader& reader) { return base::FloatFromBits(reader.U32Be()); }

float readFloatBE(std::istream& in) { return base::FloatFromBits(readUInt32BE(in)); }

void writeUInt64BE(uint8_t*& cursor, uint64_t value) {
  PutU32BE(cursor, uint32_t(value >> 32));
  PutU32BE(cursor, uint32_t(value));
}

uint64_t readUInt64BE(std::istream& in) {
  // Separate statements fix the read order; within one expression the two reads could run in
  // either order.
  uint64_t high = readUInt32BE(in);
  uint64_t low = readUInt32BE(in);
  return (high << 32) | low;
}

void PutU16BE(uint8_t*& cursor, uint16_t value) {
  base::StoreBe16(cursor, value);
  cursor += 2;
}

void PutU32BE(uint8_t*& cursor, uint32_t value) {
  base::StoreBe32(cursor, value);
  cursor += 4;
}

void PutFloatBE(uint8_t*& cursor, float value) { PutU32BE(cursor, base::FloatBits(value)); }

void PutBytes(uint8_t*& cursor, const void* data, size_t n) {
  // An empty block may come with a null pointer, which memcpy must not be given.
  if (n) std::memcpy(cursor, data, n);
  cursor += n;
}

void WriteU32BE(std::ostream& out, uint32_t value) {
  uint8_t bytes[4];
  uint8_t* cursor = bytes;
  PutU32BE(cursor, value);
  out.write(reinterpret_cast<const char*>(bytes), 4);
}

bool ReadStreamBytes(std::istream& in, uint64_t n, std::vector<uint8_t>& out) {
  out.clear();
  while (out.size() < n) {
    size_t step = size_t(std::min<uint64_t>(n - out.size(), kStreamReadStep));
    size_t old = out.size();
    out.resize(old + step);
    if (!ReadStreamExact(in, out.data() + old, step)) {
      // Drops the whole unfinished step, so out keeps only the complete steps before it.
      out.resize(old);
      return false;
    }
  }
  return true;
}

bool ReadStreamExact(std::istream& in, void* out, size_t n) {
  if (n == 0) return true;
  if (!in.good()) return false;
  in.read(static_cast<char*>(out), std::streamsize(n));
  return size_t(in.gcount()) == n;
}

bool SkipStreamBytes(std::istream& in, uint64_t n) {
  char scratch[4096];
  while (n > 0) {
    size_t step = size_t(std::min<uint64_t>(n, sizeof scratch));
    if (!ReadStreamExact(in, scratch, step)) return false;
    n -= step;
  }
  return true;
}

}  // namespace fingerprint
