/*
 * Builds the candidate keys for a localised lookup and reads a value through a caller's function,
 * retrying with a larger buffer while the text may be cut.
 */
#include "progress/loc_ini.h"

namespace progress {

std::string ReadGrowingProfileValue(const ProfileReader& read) {
  std::string buffer;
  for (uint32_t size = kProfileFirstBuffer;; size *= 2) {
    buffer.assign(size, '\0');
    uint32_t length = read(buffer.data(), size);
    if (length >= size) length = size - 1;  // a reader that claims more than it could write
    buffer.resize(length);
    // The last possible read has 1048576 characters; a value filling even that is returned cut.
    if (length != size - 1 || size >= kProfileBufferLimit) return buffer;
  }
}

std::vector<std::string> LocalizedKeys(std::string_view key, std::string_view language, std::string_view fallback) {
  std::vector<std::string> keys;
  if (!language.empty()) keys.push_back(std::string(key) + "_" + std::string(language));
  if (!fallback.empty()) keys.push_back(std::string(key) + "_" + std::string(fallback));
  return keys;
}

}  // namespace progress
