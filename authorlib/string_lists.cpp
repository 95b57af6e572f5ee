// String lists and combo records (see string_lists.h).
#include "authorlib/string_lists.h"

#include <cstring>
#include <string>

#include "base/byte_order.h"

namespace authorlib {

namespace {

// The string at `pos` and the offset behind its zero; 0 (and `size` as the offset) when the string
// runs to the end of the bytes without a zero.
size_t NextString(const uint8_t* bytes, size_t size, size_t pos, const char** text) {
  *text = reinterpret_cast<const char*>(bytes + pos);
  const void* zero = std::memchr(*text, 0, size - pos);
  if (zero == nullptr) return 0;
  return pos + static_cast<size_t>(static_cast<const char*>(zero) - *text) + 1;
}

}  // namespace

size_t ForEachListString(const uint8_t* bytes, size_t size, const std::function<void(const char* text)>& callback) {
  if (bytes == nullptr) return 0;
  if (size > kMaxListBytes) size = kMaxListBytes;
  size_t count = 0;
  for (size_t pos = 0; pos < size; ++count) {
    const char* text = nullptr;
    size_t next = NextString(bytes, size, pos, &text);
    if (next == 0) {  // the last string without its zero
      std::string last(text, size - pos);
      callback(last.c_str());
      return count + 1;
    }
    callback(text);
    pos = next;
  }
  return count;
}

size_t ForEachQdkListString(const void* qdkData, const std::function<void(const char* text)>& callback) {
  if (qdkData == nullptr) return 0;
  const auto* bytes = static_cast<const uint8_t*>(qdkData);
  return ForEachListString(bytes + 4, base::LoadLe32(bytes), callback);
}

size_t ForEachComboRecord(const uint8_t* bytes, size_t size,
                          const std::function<bool(const char* text, int16_t value)>& callback) {
  if (bytes == nullptr) return 0;
  if (size > kMaxListBytes) size = kMaxListBytes;
  size_t count = 0;
  for (size_t pos = 0; pos < size; ++count) {
    const char* text = nullptr;
    size_t valueAt = NextString(bytes, size, pos, &text);
    if (valueAt == 0 || 2 > size - valueAt) break;
    auto value = static_cast<int16_t>(base::LoadLe16(bytes + valueAt));
    if (!callback(text, value)) break;
    pos = valueAt + 2;
  }
  return count;
}

}  // namespace authorlib
