// The list readers of the list and combo helpers over any bytes: the string lists and the records of
// the extended combo form (a string, then a 16-bit value), read both as given and as QdkData.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "authorlib/string_lists.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  size_t touched = 0;
  authorlib::ForEachListString(data, size, [&](const char* text) { touched += std::strlen(text); });
  authorlib::ForEachComboRecord(data, size, [&](const char* text, int16_t value) {
    touched += std::strlen(text) + static_cast<uint16_t>(value);
    return value != 0x7FFE;  // a value that stops the walk early
  });
  // The same bytes behind a count that covers them exactly.
  std::vector<uint8_t> qdk(size + 4);
  uint32_t count = static_cast<uint32_t>(size);
  std::memcpy(qdk.data(), &count, 4);
  if (size > 0) std::memcpy(qdk.data() + 4, data, size);
  authorlib::ForEachQdkListString(qdk.data(), [&](const char* text) { touched += std::strlen(text); });
  return touched == SIZE_MAX ? 1 : 0;
}
