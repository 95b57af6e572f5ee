// Bytes as lowercase hexadecimal text, two digits a byte, for test descriptions and messages.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace tests {

inline std::string HexBytes(const uint8_t* bytes, size_t count) {
  static const char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(count * 2);
  for (size_t i = 0; i < count; ++i) {
    hex += kDigits[bytes[i] >> 4];
    hex += kDigits[bytes[i] & 15];
  }
  return hex;
}

}  // namespace tests
