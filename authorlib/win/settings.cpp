// The settings key of the authoring program (string 20240 under the root the caller names; every call
// inside the library passes HKEY_CURRENT_USER): make sure it exists, read, write and delete its values.
#include <windows.h>

#include "authorlib/win/ferrow.h"
#include "authorlib/win/module.h"

namespace authorlib {

namespace {

// Opens the settings key with `access`; null when the key text cannot be loaded or the key opened.
HKEY OpenSettings(HKEY root, REGSAM access) {
  char subKey[kStringBlockSize];
  if (LoadText(kSettingsKeyString, subKey, sizeof(subKey)) == 0) return nullptr;
  HKEY key = nullptr;
  return RegOpenKeyExA(root, subKey, 0, access, &key) == ERROR_SUCCESS ? key : nullptr;
}

}  // namespace

extern "C" {

void WINAPI CheckRegPath(HKEY root) {
  if (HKEY key = OpenSettings(root, KEY_READ)) {
    RegCloseKey(key);
    return;
  }
  char subKey[kStringBlockSize];
  if (LoadText(kSettingsKeyString, subKey, sizeof(subKey)) == 0) return;
  HKEY key = nullptr;
  if (RegCreateKeyExA(root, subKey, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &key, nullptr) ==
      ERROR_SUCCESS) {
    RegCloseKey(key);
  }
}

int32_t WINAPI QueryRegEntry(HKEY root, const char* name, void* buffer, uint32_t size) {
  HKEY key = OpenSettings(root, KEY_READ);
  if (key == nullptr) return 0;
  DWORD bytes = size;
  LONG result = RegQueryValueExA(key, name, nullptr, nullptr, static_cast<BYTE*>(buffer), &bytes);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? 1 : 0;
}

int32_t WINAPI SetRegEntry(HKEY root, const char* name, uint32_t type, const void* data, uint32_t size) {
  HKEY key = OpenSettings(root, KEY_WRITE);
  if (key == nullptr) return 0;
  LONG result = RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? 1 : 0;
}

int32_t WINAPI DeleteRegEntry(HKEY root, const char* name) {
  HKEY key = OpenSettings(root, KEY_WRITE);
  if (key == nullptr) return 0;
  LONG result = RegDeleteValueA(key, name);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? 1 : 0;
}

}  // extern "C"

}  // namespace authorlib
