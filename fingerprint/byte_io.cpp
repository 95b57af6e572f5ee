#include "fingerprint/byte_io.h"

#include <algorithm>
#include <cstring>

namespace fingerprint {

uint8_t ByteCursor::readU8() {
  const uint8_t* p = take(1);
  return p ? p[0] : 0;
}

uint16_t ByteCursor::readU16BE() {
  const uint8_t* p = take(2);
  return p ? uint16_t((p[0] << 8) | p[1]) : 0;
}

uint32_t ByteCursor::readU32BE() {
  const uint8_t* p = take(4);
  return p ? fromBigEndian32(p) : 0;
}

uint64_t ByteCursor::readU64BE() {
  uint64_t high = readU32BE();
  uint64_t low = readU32BE();
  return (high << 32) | low;
}

float ByteCursor::readFloatBE() { return FloatFromBits(readU32BE()); }

uint32_t ByteCursor::readVLQ() {
  uint64_t value = 0;
  for (int i = 0; i < kMaxVlqBytes; ++i) {
    const uint8_t* p = take(1);
    if (!p) return 0;
    value = (value << 7) | (p[0] & 0x7Fu);
    if ((p[0] & 0x80u) == 0) {
      if (value > 0xFFFFFFFFu) break;
      return uint32_t(value);
    }
  }
  fail();
  return 0;
}

const uint8_t* ByteCursor::take(size_t n) {
  if (failure || n > remaining()) {
    failure = true;
    return nullptr;
  }
  const uint8_t* p = pos;
  pos += n;
  return p;
}

bool ByteCursor::peekEquals(const char* text, size_t n) const {
  return !failure && n <= remaining() && std::memcmp(pos, text, n) == 0;
}

size_t writeVLQ(uint8_t*& cursor, uint32_t value) {
  uint32_t size = getVLQSize(value);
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

uint32_t readVLQ(ByteCursor& cursor) { return cursor.readVLQ(); }

uint32_t readVLQ(std::istream& in) {
  uint64_t value = 0;
  for (int i = 0; i < kMaxVlqBytes; ++i) {
    int c = in.get();
    if (c == std::char_traits<char>::eof()) {
      in.setstate(std::ios::failbit);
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

uint32_t readUInt32BE(ByteCursor& cursor) { return cursor.readU32BE(); }

uint32_t readUInt32BE(std::istream& in) {
  uint8_t bytes[4] = {0, 0, 0, 0};
  if (!ReadStreamExact(in, bytes, 4)) return 0;
  return fromBigEndian32(bytes);
}

uint32_t fromBigEndian32(const uint8_t stored[4]) {
  return (uint32_t(stored[0]) << 24) | (uint32_t(stored[1]) << 16) | (uint32_t(stored[2]) << 8) |
         uint32_t(stored[3]);
}

float readFloatBE(std::istream& in) { return FloatFromBits(readUInt32BE(in)); }

void writeUInt64BE(uint8_t*& cursor, uint64_t value) {
  PutU32BE(cursor, uint32_t(value >> 32));
  PutU32BE(cursor, uint32_t(value));
}

uint64_t readUInt64BE(std::istream& in) {
  uint64_t high = readUInt32BE(in);
  uint64_t low = readUInt32BE(in);
  return (high << 32) | low;
}

void PutU16BE(uint8_t*& cursor, uint16_t value) {
  *cursor++ = uint8_t(value >> 8);
  *cursor++ = uint8_t(value);
}

void PutU32BE(uint8_t*& cursor, uint32_t value) {
  *cursor++ = uint8_t(value >> 24);
  *cursor++ = uint8_t(value >> 16);
  *cursor++ = uint8_t(value >> 8);
  *cursor++ = uint8_t(value);
}

void PutFloatBE(uint8_t*& cursor, float value) { PutU32BE(cursor, FloatBits(value)); }

void PutBytes(uint8_t*& cursor, const void* data, size_t n) {
  if (n) std::memcpy(cursor, data, n);
  cursor += n;
}

void WriteU32BE(std::ostream& out, uint32_t value) {
  uint8_t bytes[4];
  uint8_t* cursor = bytes;
  PutU32BE(cursor, value);
  out.write(reinterpret_cast<const char*>(bytes), 4);
}

uint32_t FloatBits(float value) {
  static_assert(sizeof(float) == 4, "IEEE-754 single expected");
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  return bits;
}

float FloatFromBits(uint32_t bits) {
  float value;
  std::memcpy(&value, &bits, 4);
  return value;
}

bool ReadStreamBytes(std::istream& in, uint64_t n, std::vector<uint8_t>& out) {
  out.clear();
  while (out.size() < n) {
    size_t step = size_t(std::min<uint64_t>(n - out.size(), kStreamReadStep));
    size_t old = out.size();
    out.resize(old + step);
    if (!ReadStreamExact(in, out.data() + old, step)) {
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
