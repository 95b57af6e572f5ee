// The in-house localised ini reader: values of a private ini file, trying key_<language> and
// key_<fallback> before the plain key. A bare file name is looked up by the system in the Windows
// folder (GetPrivateProfileString's rule). Values of any length up to about a megabyte are read whole
// (progress/loc_ini.h). The reader never fails: a missing file, section or key gives the default.
//
// Memory: texts are returned as std::string.
#pragma once
#include <string>

namespace progress::tamrix {

// The ini file of the progress texts.
inline constexpr char kProgressIniFile[] = "vtooschk.ini";

class CLocIniFile {
 public:
  CLocIniFile(std::string fileName, std::string language, std::string fallback);

  // The value of `key` in `section` of `file` (the default when it is missing) in *value; whether it
  // is not empty.
  static bool ReadProfileString(std::string* value, const char* file, const char* section, const char* key,
                                const char* defaultValue);
  // localized: key_<language>, then key_<fallback>, whichever gives a non-empty value first; then (or
  // without localized) the plain key with the default.
  std::string ReadString(const char* section, const char* key, const char* defaultValue, bool localized) const;

  const std::string& FileName() const { return fileName_; }

 private:
  std::string fileName_;
  std::string language_;
  std::string fallback_;
};

}  // namespace progress::tamrix
