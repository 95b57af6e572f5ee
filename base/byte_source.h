// A source of stored bytes that the container reader reads from: a presentation file, the
// "PRESENTATION" resource inside an executable, or bytes already in memory. The presentation-file code
// implements it over OS files; `MemoryByteSource` serves tests, fuzz targets and in-memory data.
//
// Reads are positioned (offset, buffer, count) and all-or-nothing; a short read is a failure.
// Offsets are 64-bit. The source never owns the caller's buffers; `MemoryByteSource` does not own
// the bytes it is given either (they must outlive it).
#pragma once
#include <cstdint>
#include <cstring>

namespace base {

class ByteSource {
 public:
  virtual ~ByteSource() = default;
  // Copies exactly `count` bytes from `offset` into `buffer`; false (the buffer may then hold anything)
  // when fewer bytes are there or the read fails.
  virtual bool Read(uint64_t offset, void* buffer, uint32_t count) = 0;
  // Number of bytes the source holds; readers check offsets and lengths against it before they
  // allocate.
  virtual uint64_t Size() const = 0;
};

class MemoryByteSource final : public ByteSource {
 public:
  MemoryByteSource(const void* data, uint64_t size) : data_(static_cast<const uint8_t*>(data)), size_(size) {}
  bool Read(uint64_t offset, void* buffer, uint32_t count) override {
    if (offset > size_ || count > size_ - offset) return false;
    if (count != 0) std::memcpy(buffer, data_ + offset, count);
    return true;
  }
  uint64_t Size() const override { return size_; }

 private:
  const uint8_t* data_;
  uint64_t size_;
};

}  // namespace base
