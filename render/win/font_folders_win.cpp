// The font folders on Windows: the folder of the module that holds the engine (the player program,
// the screen saver or the control file) and the system fonts folder (special folder 0x14); the font
// substitutes of the machine's FontSubstitutes key.
#include <windows.h>

#include <cstring>
#include <shlobj.h>

#include "render/font_manager.h"

namespace render {

namespace {

// The module that holds this code: the address of a function of it names the module.
HMODULE EngineModule() {
  HMODULE module = nullptr;
  GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                     reinterpret_cast<LPCSTR>(&EngineModule), &module);
  return module;
}

}  // namespace

bool GetEngineModuleFolder(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return false;
  char path[MAX_PATH];
  const DWORD length = GetModuleFileNameA(EngineModule(), path, MAX_PATH);
  if (length == 0 || length >= MAX_PATH) return false;
  char* slash = std::strrchr(path, '\\');
  if (slash == nullptr) return false;
  slash[1] = 0;  // cut after the last backslash
  if (std::strlen(path) + 1 > size) return false;
  std::strcpy(buffer, path);
  return true;
}

bool GetSystemFontsFolder(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return false;
  char path[MAX_PATH];
  if (!SHGetSpecialFolderPathA(nullptr, path, CSIDL_FONTS, FALSE)) return false;
  size_t length = std::strlen(path);
  if (length > 0 && path[length - 1] != '\\') {
    if (length + 1 >= MAX_PATH) return false;
    path[length++] = '\\';
    path[length] = 0;
  }
  if (length + 1 > size) return false;
  std::strcpy(buffer, path);
  return true;
}

void ForEachFontSubstitute(FontSubstituteCallback callback, void* user) {
  if (callback == nullptr) return;
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, "Software\\Microsoft\\Windows NT\\CurrentVersion\\FontSubstitutes", 0, KEY_READ,
                    &key) != ERROR_SUCCESS) {
    return;
  }
  for (DWORD index = 0;; ++index) {
    char face[kFontSlotNameSize];
    char substitute[kFontSlotNameSize];
    DWORD faceSize = sizeof face, substituteSize = sizeof substitute - 1, type = 0;
    const LONG read = RegEnumValueA(key, index, face, &faceSize, nullptr, &type, reinterpret_cast<BYTE*>(substitute),
                                    &substituteSize);
    if (read == ERROR_NO_MORE_ITEMS) break;
    // Names too long for a face, values of other types and entries for one character set ("Arial
    // CE,238") are passed over.
    if (read != ERROR_SUCCESS || type != REG_SZ) continue;
    substitute[substituteSize] = 0;
    if (face[0] == 0 || substitute[0] == 0 || std::strchr(face, ',') != nullptr ||
        std::strchr(substitute, ',') != nullptr) {
      continue;
    }
    if (callback(face, substitute, user) == 0) break;
  }
  RegCloseKey(key);
}

}  // namespace render
