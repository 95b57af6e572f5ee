// String lists and combo records (see string_lists.h).
#include "authorlib/string_lists.h"

#include <cstring>
#include <string>

#include "base/byte_order.h"

namespace authorlib {

size_t ForEachListString(const uint8_t* bytes, size_t size, const std::function<void(const char* text)>& callback) {
  if (bytes == nullptr) return 0;
  if (size > kMaxListBytes) size = kMaxListBytes;
  size_t count = 0;
  size_t pos = 0;
  while (pos < size) {
    const auto* text = reinterpret_cast<const char*>(bytes + pos);
    const void* zero = std::memchr(text, 0, size - pos);
    if (zero == nullptr) {
      std::string last(text, size - pos);
      callback(last.c_str());
      return count + 1;
    }
    callback(text);
    ++count;
    pos += static_cast<size_t>(static_cast<const char*>(zero) - text) + 1;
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
  size_t pos = 0;
  while (pos < size) {
    const auto* text = reinterpret_cast<const char*>(bytes + pos);
    const void* zero = std::memchr(text, 0, size - pos);
    if (zero == nullptr) break;
    size_t valueAt = pos + static_cast<size_t>(static_cast<const char*>(zero) - text) + 1;
    if (2 > size - valueAt) break;
    auto value = static_cast<int16_t>(base::LoadLe16(bytes + valueAt));
    if (!callback(text, value)) break;
    ++count;
    pos = valueAt + 2;
  }
  return count;
}

}  // namespace authorlib
