// File request rules (see file_request.h).
#include "authorlib/file_request.h"

#include <cstring>

namespace authorlib {

// After false, `out` may hold the first texts without the final zero, so it must not be used as a
// list.
bool BuildFilterList(const FileRequestDescriptor& descriptor, const StringLoader& load, char* out, size_t size) {
  if (size == 0) return false;
  const FilterPair* pairs = DescriptorPairs(&descriptor);
  size_t used = 0;
  char text[kRequestTextSize];
  for (uint32_t i = 0; i < descriptor.filterCount; ++i) {
    for (uint32_t number : {pairs[i].description, pairs[i].pattern}) {
      // A loader that writes nothing then yields an empty text instead of the previous one.
      text[0] = '\0';
      load(number, text, sizeof(text));
      size_t length = strnlen(text, sizeof(text) - 1) + 1;
      // `used` stays at or below size - 1, so the subtraction cannot wrap.
      if (length > size - 1 - used) return false;  // room must stay for the final zero
      std::memcpy(out + used, text, length - 1);
      out[used + length - 1] = '\0';
      used += length;
    }
  }
  out[used] = '\0';
  return true;
}

// The result points into `firstPattern` and lives as long as it does; the two skipped characters
// are not compared with "*.".
const char* DefaultExtension(const char* firstPattern) {
  if (firstPattern == nullptr || firstPattern[0] == '\0' || firstPattern[1] == '\0') return nullptr;
  const char* extension = firstPattern + 2;
  return *extension == '*' || *extension == '\0' ? nullptr : extension;
}

const char* DialogExtension(const char* firstPattern, char* out, size_t size) {
  const char* extension = DefaultExtension(firstPattern);
  if (extension == nullptr || out == nullptr) return nullptr;
  size_t length = std::strcspn(extension, ";");
  if (length == 0 || length >= size) return nullptr;
  std::memcpy(out, extension, length);
  out[length] = '\0';
  return out;
}

// The extension is tested on the copy, after any cut to `size`. "page.html" keeps its name, and
// ".txt" becomes empty.
void PrepareDefaultName(const char* name, bool strip, char* path, size_t size) {
  if (size == 0) return;
  size_t length = name == nullptr ? 0 : strnlen(name, size - 1);
  if (length > 0) std::memcpy(path, name, length);
  path[length] = '\0';
  if (strip && length >= 4 && path[length - 4] == '.') path[length - 4] = '\0';
}

// "C:\a.txt" gives 2, the length of "C:".
size_t ChosenFolderLength(const char* path) {
  const char* slash = path == nullptr ? nullptr : std::strrchr(path, '\\');
  return slash == nullptr ? 0 : static_cast<size_t>(slash - path);
}

}  // namespace authorlib
