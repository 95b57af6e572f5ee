// The native build's stand-in for the font folders: the folder of the running executable (read from
// /proc/self/exe where the system offers it) and no system fonts folder, so that a native program
// registers only the fonts its tests or its own "Fonts/" folder give it; no font substitutes.
#include <climits>
#include <cstring>
#include <unistd.h>

#include "render/font_manager.h"

namespace render {

bool GetEngineModuleFolder(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return false;
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return false;
  path[length] = 0;
  char* slash = std::strrchr(path, '/');
  if (slash == nullptr) return false;
  slash[1] = 0;
  if (std::strlen(path) + 1 > size) return false;
  std::strcpy(buffer, path);
  return true;
}

bool GetSystemFontsFolder(char* /*buffer*/, uint32_t /*size*/) { return false; }

void ForEachFontSubstitute(FontSubstituteCallback /*callback*/, void* /*user*/) {}

}  // namespace render
