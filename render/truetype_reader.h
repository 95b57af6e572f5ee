// Bounded big-endian reader over bytes held in memory, shared by the font table parsers: a cursor, a
// length and a sticky failure flag; reads past the end give 0 and set the flag, which callers check
// once per table or record.
#pragma once
#include <cstdint>

namespace render {

class BigEndianReader {
 public:
  BigEndianReader(const uint8_t* data, uint32_t length) : data_(data), length_(data != nullptr ? length : 0) {}

  bool Failed() const { return failed_; }
  uint32_t Position() const { return position_; }
  uint32_t Length() const { return length_; }
  // Bytes left from the cursor.
  uint32_t Remaining() const { return position_ <= length_ ? length_ - position_ : 0; }

  void Seek(uint64_t position) {
    if (position > length_) {
      failed_ = true;
      position_ = length_;
    } else {
      position_ = static_cast<uint32_t>(position);
    }
  }
  void Skip(uint64_t count) { Seek(uint64_t{position_} + count); }
  // true when `count` more bytes are there (does not move the cursor or set the flag).
  bool Has(uint64_t count) const { return count <= Remaining(); }

  uint8_t U8() {
    if (!Has(1)) return Fail();
    return data_[position_++];
  }
  int8_t I8() { return static_cast<int8_t>(U8()); }
  uint16_t U16() {
    if (!Has(2)) return Fail();
    uint16_t v = static_cast<uint16_t>((data_[position_] << 8) | data_[position_ + 1]);
    position_ += 2;
    return v;
  }
  int16_t I16() { return static_cast<int16_t>(U16()); }
  uint32_t U32() {
    if (!Has(4)) return Fail();
    const uint8_t* p = data_ + position_;
    position_ += 4;
    return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  const uint8_t* Current() const { return data_ + position_; }

 private:
  uint8_t Fail() {
    failed_ = true;
    position_ = length_;
    return 0;
  }

  const uint8_t* data_;
  uint32_t length_;
  uint32_t position_ = 0;
  bool failed_ = false;
};

}  // namespace render
