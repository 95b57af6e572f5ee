// Fixed-width integers stored in a byte order of their own: loads and stores of little- and
// big-endian 16-, 32- and 64-bit words at any address (no alignment needed), and the IEEE-754 bit
// patterns of float and double for storing them as integers. Every stored or sent number of the
// system goes through these or through the bounded reader (base/byte_reader.h).
#pragma once
#include <bit>
#include <cstdint>

namespace base {

inline uint16_t LoadLe16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] | b[1] << 8);
}
inline uint32_t LoadLe32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}
inline uint16_t LoadBe16(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint16_t>(b[0] << 8 | b[1]);
}
inline uint32_t LoadBe32(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint32_t>(b[0]) << 24 | static_cast<uint32_t>(b[1]) << 16 | static_cast<uint32_t>(b[2]) << 8 |
         static_cast<uint32_t>(b[3]);
}
inline uint64_t LoadLe64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint64_t>(LoadLe32(b + 4)) << 32 | LoadLe32(b);
}
inline uint64_t LoadBe64(const void* p) {
  const auto* b = static_cast<const uint8_t*>(p);
  return static_cast<uint64_t>(LoadBe32(b)) << 32 | LoadBe32(b + 4);
}
inline void StoreLe16(void* p, uint16_t value) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(value);
  b[1] = static_cast<uint8_t>(value >> 8);
}
inline void StoreLe32(void* p, uint32_t value) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(value);
  b[1] = static_cast<uint8_t>(value >> 8);
  b[2] = static_cast<uint8_t>(value >> 16);
  b[3] = static_cast<uint8_t>(value >> 24);
}
inline void StoreBe16(void* p, uint16_t value) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(value >> 8);
  b[1] = static_cast<uint8_t>(value);
}
inline void StoreBe32(void* p, uint32_t value) {
  auto* b = static_cast<uint8_t*>(p);
  b[0] = static_cast<uint8_t>(value >> 24);
  b[1] = static_cast<uint8_t>(value >> 16);
  b[2] = static_cast<uint8_t>(value >> 8);
  b[3] = static_cast<uint8_t>(value);
}

// The IEEE-754 single and double bit patterns (the stored form of floating-point numbers).
static_assert(sizeof(float) == 4 && sizeof(double) == 8, "IEEE-754 single and double expected");
inline uint32_t FloatBits(float value) { return std::bit_cast<uint32_t>(value); }
inline float FloatFromBits(uint32_t bits) { return std::bit_cast<float>(bits); }
inline uint64_t DoubleBits(double value) { return std::bit_cast<uint64_t>(value); }
inline double DoubleFromBits(uint64_t bits) { return std::bit_cast<double>(bits); }

}  // namespace base
