// Tag words of four letters, as the qdk chunks, the fingerprint streams and the script tables name
// their records: the letters in reading order are the bytes in memory, so MakeTag("APPL") is the
// 32-bit word whose little-endian bytes are A, P, P, L (0x4C505041).
#pragma once
#include <cstdint>

namespace base {

constexpr uint32_t MakeTag(const char (&letters)[5]) {
  return static_cast<uint32_t>(static_cast<uint8_t>(letters[0])) |
         static_cast<uint32_t>(static_cast<uint8_t>(letters[1])) << 8 |
         static_cast<uint32_t>(static_cast<uint8_t>(letters[2])) << 16 |
         static_cast<uint32_t>(static_cast<uint8_t>(letters[3])) << 24;
}

}  // namespace base
