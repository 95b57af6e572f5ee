// The values a device reports for an item's thumbnail and time, as the acquisition library turns them
// into the host's bitmap and SYSTEMTIME: the input is the width and height (little-endian 32-bit,
// signed) followed by the thumbnail bytes, which also serve as the time's 16-bit words. A bitmap
// comes out only when the bytes fit the sides exactly, and then holds them unchanged.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>
#include <vector>

#include "acquire/item_values.h"
#include "base/byte_order.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const int32_t width = static_cast<int32_t>(base::LoadLe32(data));
  const int32_t height = static_cast<int32_t>(base::LoadLe32(data + 4));
  const std::span<const uint8_t> bytes(data + 8, size - 8);
  const std::vector<uint8_t> dib = acquire::BuildThumbnailDib(width, height, bytes);
  if (!dib.empty()) {
    if (dib.size() != acquire::kDibHeaderSize + bytes.size() ||
        bytes.size() != acquire::ThumbnailByteCount(width, height) ||
        std::memcmp(dib.data() + acquire::kDibHeaderSize, bytes.data(), bytes.size()) != 0) {
      std::abort();
    }
  }
  std::vector<uint16_t> words(bytes.size() / 2);
  for (size_t i = 0; i < words.size(); ++i) words[i] = base::LoadLe16(bytes.data() + 2 * i);
  acquire::SystemTime time{};
  if (acquire::ItemTimeFromWords(words, &time) != (words.size() == 8)) std::abort();
  return 0;
}
