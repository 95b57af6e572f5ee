// Bounded reader over bytes held in memory: a cursor, a length and a sticky failure flag. The readers
// of outside bytes (font tables, bitmaps, program files, fingerprint streams) read through it.
//
// Reads unsigned and signed integers of 8, 16, 32 and 64 bits in little- or big-endian order, and runs
// of bytes (Take gives a pointer to them). A read that does not fit in the bytes left gives 0 (Take
// gives null), sets the failure flag and moves the cursor to the end; a Seek or Skip past the end does
// the same. Once failed the reader gives nothing more: every later read gives 0, Has is false and the
// cursor stays at the end, so a caller reads a whole header or record and checks Failed() once.
// Offsets and counts are 64-bit and compared in the form that cannot overflow (count > remaining,
// never position + count > length).
//
// Memory: the reader points into the caller's bytes, which must outlive it; it owns nothing and
// allocates nothing.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "base/byte_order.h"

namespace base {

class ByteReader {
 public:
  // `length` bytes at `data`; a null `data` gives an empty reader.
  ByteReader(const uint8_t* data, size_t length) : data_(data), length_(data != nullptr ? length : 0) {}

  bool Failed() const { return failed_; }
  // Marks the bytes as bad (for checks of the caller's own): the reader gives nothing more.
  void Fail() {
    failed_ = true;
    position_ = length_;
  }

  size_t Position() const { return position_; }
  size_t Length() const { return length_; }
  size_t Remaining() const { return length_ - position_; }
  // true when `count` more bytes can be read (moves nothing, sets no flag); false once failed.
  bool Has(uint64_t count) const { return !failed_ && count <= Remaining(); }
  // The bytes from the cursor on (Remaining() of them).
  const uint8_t* Current() const { return data_ != nullptr ? data_ + position_ : nullptr; }
  // true when the next `count` bytes equal `bytes` (moves nothing, sets no flag).
  bool NextEquals(const void* bytes, size_t count) const {
    return Has(count) && (count == 0 || std::memcmp(data_ + position_, bytes, count) == 0);
  }

  // Moves the cursor to `position` (at most the length).
  void Seek(uint64_t position) {
    if (failed_ || position > length_) {
      Fail();
    } else {
      position_ = static_cast<size_t>(position);
    }
  }
  void Skip(uint64_t count) { Take(count); }
  // The next `count` bytes, the cursor moved past them; null when fewer are left.
  const uint8_t* Take(uint64_t count) {
    if (!Has(count)) {
      Fail();
      return nullptr;
    }
    const uint8_t* p = Current();
    position_ += static_cast<size_t>(count);
    return p;
  }

  uint8_t U8() {
    const uint8_t* p = Take(1);
    return p != nullptr ? p[0] : 0;
  }
  uint16_t U16Le() { return Load<uint16_t, 2>(LoadLe16); }
  uint16_t U16Be() { return Load<uint16_t, 2>(LoadBe16); }
  uint32_t U32Le() { return Load<uint32_t, 4>(LoadLe32); }
  uint32_t U32Be() { return Load<uint32_t, 4>(LoadBe32); }
  uint64_t U64Le() { return Load<uint64_t, 8>(LoadLe64); }
  uint64_t U64Be() { return Load<uint64_t, 8>(LoadBe64); }

  int8_t I8() { return static_cast<int8_t>(U8()); }
  int16_t I16Le() { return static_cast<int16_t>(U16Le()); }
  int16_t I16Be() { return static_cast<int16_t>(U16Be()); }
  int32_t I32Le() { return static_cast<int32_t>(U32Le()); }
  int32_t I32Be() { return static_cast<int32_t>(U32Be()); }
  int64_t I64Le() { return static_cast<int64_t>(U64Le()); }
  int64_t I64Be() { return static_cast<int64_t>(U64Be()); }

 private:
  template <class T, size_t kSize>
  T Load(T (*load)(const void*)) {
    const uint8_t* p = Take(kSize);
    return p != nullptr ? load(p) : 0;
  }

  const uint8_t* data_;
  size_t length_;
  size_t position_ = 0;
  bool failed_ = false;
};

}  // namespace base
