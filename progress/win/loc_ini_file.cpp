/*
 * Looks texts up in a private ini file, preferring localised keys. ReadString goes through the
 * candidate keys and ReadProfileString does each lookup.
 */
#include "progress/win/loc_ini_file.h"

#include <windows.h>

#include "progress/loc_ini.h"

namespace progress::tamrix {

CLocIniFile::CLocIniFile(std::string fileName, std::string language, std::string fallback)
    : fileName_(std::move(fileName)), language_(std::move(language)), fallback_(std::move(fallback)) {}

// The result tells only whether the text is non-empty: a non-empty default for a missing key also
// gives true.
bool CLocIniFile::ReadProfileString(std::string* value, const char* file, const char* section, const char* key,
                                    const char* defaultValue) {
  *value = ReadGrowingProfileValue([&](char* buffer, uint32_t size) -> uint32_t {
    return GetPrivateProfileStringA(section, key, defaultValue != nullptr ? defaultValue : "", buffer, size, file);
  });
  return !value->empty();
}

std::string CLocIniFile::ReadString(const char* section, const char* key, const char* defaultValue,
                                    bool localized) const {
  std::string value;
  if (localized) {
    for (const std::string& localizedKey : LocalizedKeys(key, language_, fallback_)) {
      // The default here is empty so that a missing key falls through; the real default would hide
      // the later keys. For Title with de and en: Title_de, Title_en, then Title.
      if (ReadProfileString(&value, fileName_.c_str(), section, localizedKey.c_str(), "")) return value;
    }
  }
  ReadProfileString(&value, fileName_.c_str(), section, key, defaultValue);
  return value;
}

}  // namespace progress::tamrix
