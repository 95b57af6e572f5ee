// Substring search (see text_search.h).
#include "authorlib/text_search.h"

#include <array>
#include <cstring>

namespace authorlib {

namespace {

using ByteTable = std::array<uint8_t, 256>;

// The folding of the authoring program: ASCII lower-case letters and the umlauts ä ö ü (Windows-1252
// 0xE4, 0xF6, 0xFC) to their capitals; every other byte stays.
constexpr ByteTable MakeFoldTable() {
  ByteTable table{};
  for (int b = 0; b < 256; ++b) {
    bool folds = (b >= 'a' && b <= 'z') || b == 0xE4 || b == 0xF6 || b == 0xFC;
    table[b] = static_cast<uint8_t>(folds ? b & ~0x20 : b);
  }
  return table;
}

constexpr ByteTable MakeIdentityTable() {
  ByteTable table{};
  for (int b = 0; b < 256; ++b) table[b] = static_cast<uint8_t>(b);
  return table;
}

constexpr ByteTable kFold = MakeFoldTable();
constexpr ByteTable kIdentity = MakeIdentityTable();

// Horspool over the bytes mapped by `map`: the shift of a text byte is how far its mapped value stands
// from the pattern's end (the pattern's last byte not counted), the pattern's length when absent.
int64_t Horspool(const uint8_t* text, size_t n, const uint8_t* pattern, size_t m, const ByteTable& map) {
  std::array<size_t, 256> mappedShift;
  mappedShift.fill(m);
  for (size_t i = 0; i + 1 < m; ++i) mappedShift[map[pattern[i]]] = m - 1 - i;
  std::array<size_t, 256> shift;
  for (int b = 0; b < 256; ++b) shift[b] = mappedShift[map[b]];
  const size_t last = m - 1;
  const uint8_t lastByte = map[pattern[last]];
  for (size_t pos = 0; pos <= n - m; pos += shift[text[pos + last]]) {
    if (map[text[pos + last]] != lastByte) continue;
    size_t i = 0;
    while (i < last && map[text[pos + i]] == map[pattern[i]]) ++i;
    if (i == last) return static_cast<int64_t>(pos);
  }
  return -1;
}

}  // namespace

int64_t FindString(const char* text, size_t textLength, const char* pattern, size_t patternLength, uint32_t flags) {
  if (patternLength > textLength) return -1;
  if (patternLength == 0) return 0;
  const auto* t = reinterpret_cast<const uint8_t*>(text);
  const auto* p = reinterpret_cast<const uint8_t*>(pattern);
  if ((flags & kSearchExact) != 0) {
    if (patternLength == 1) {
      const void* hit = std::memchr(t, p[0], textLength);
      return hit == nullptr ? -1 : static_cast<const uint8_t*>(hit) - t;
    }
    return Horspool(t, textLength, p, patternLength, kIdentity);
  }
  return Horspool(t, textLength, p, patternLength, kFold);
}

int32_t FERROW_CALL SearchForString(const char* text, const char* pattern, uint32_t flags, int32_t* position) {
  if (text == nullptr || pattern == nullptr) return 0;
  int64_t at = FindString(text, std::strlen(text), pattern, std::strlen(pattern), flags);
  if (at < 0 || at > INT32_MAX) return 0;
  if (position != nullptr) *position = static_cast<int32_t>(at);
  return 1;
}

}  // namespace authorlib
