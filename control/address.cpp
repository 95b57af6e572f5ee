#include "control/address.h"

#include <cstring>
#include <string>

namespace control {

namespace {

char Lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(const char* text, const char* prefix) {
  for (; *prefix != 0; ++text, ++prefix) {
    if (Lower(*text) != *prefix) return false;
  }
  return true;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
bool IsDriveLetter(const char* p) {
  return ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && (p[1] == ':' || p[1] == '|');
}

// The length of the address's base: up to and including its last separator; 0 when it has none.
size_t BaseLength(const char* address) {
  size_t cut = 0;
  for (size_t i = 0; address[i] != 0; ++i) {
    if (IsSeparator(address[i])) cut = i + 1;
  }
  return cut;
}

bool CopyBounded(const std::string& text, char* result, size_t size) {
  if (text.size() >= size) return false;
  std::memcpy(result, text.c_str(), text.size() + 1);
  return true;
}

// Whether a relative name stays inside its folder: no scheme or drive, no leading separator, and no
// ".." that climbs above the folder ("a/../b" stays inside; "a/../../b" does not).
bool StaysInsideFolder(const char* name) {
  if (IsSeparator(name[0]) || std::strchr(name, ':') != nullptr) return false;
  int depth = 0;
  const char* p = name;
  while (*p != 0) {
    const char* end = p;
    while (*end != 0 && !IsSeparator(*end)) ++end;
    size_t length = static_cast<size_t>(end - p);
    if (length == 2 && p[0] == '.' && p[1] == '.') {
      if (--depth < 0) return false;
    } else if (length != 0 && !(length == 1 && p[0] == '.')) {
      ++depth;
    }
    p = *end != 0 ? end + 1 : end;
  }
  return true;
}

}  // namespace

bool IsAbsoluteAddress(const char* address) {
  if (address == nullptr) return false;
  return StartsWithNoCase(address, "http:") || StartsWithNoCase(address, "https:") ||
         StartsWithNoCase(address, "file:");
}

bool IsLocalAddress(const char* address) {
  if (address == nullptr) return false;
  if (IsDriveLetter(address) && address[1] == ':') return true;  // a plain drive path
  if (!StartsWithNoCase(address, "file:")) return false;
  const char* p = address + 5;
  if (IsSeparator(p[0]) && IsSeparator(p[1])) {
    // An authority follows: it must be empty ("file:///C:/") or name this machine.
    p += 2;
    if (StartsWithNoCase(p, "localhost") && IsSeparator(p[9])) {
      p += 9;
    } else if (!IsSeparator(p[0])) {
      return false;
    }
  }
  while (IsSeparator(*p)) ++p;
  return IsDriveLetter(p);
}

namespace {

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

bool LocalFilePath(const char* address, char* path, size_t size) {
  if (path == nullptr || size == 0) return false;
  path[0] = 0;
  if (!IsLocalAddress(address)) return false;
  const char* p = address;
  bool url = StartsWithNoCase(p, "file:");  // a plain drive path has no escapes
  if (url) {
    p += 5;
    if (IsSeparator(p[0]) && IsSeparator(p[1])) {
      p += 2;
      if (StartsWithNoCase(p, "localhost")) p += 9;
    }
    while (IsSeparator(*p)) ++p;
  }
  size_t n = 0;
  for (; *p != 0; ++p) {
    char c = *p;
    if (url && c == '%') {
      int high = HexValue(p[1]);
      int low = high < 0 ? -1 : HexValue(p[2]);
      if (low < 0 || (high | low) == 0) break;
      c = static_cast<char>(high * 16 + low);
      p += 2;
    }
    if (n + 1 >= size) break;
    if (n == 1 && c == '|') c = ':';  // "C|/", the old form of a drive in a file URL
    path[n++] = c == '/' ? '\\' : c;
  }
  if (*p != 0) {
    path[0] = 0;
    return false;
  }
  path[n] = 0;
  return true;
}

base::StatusCode ResolvePresentationAddress(const char* fileName, const char* documentAddress, char* result,
                                            size_t size) {
  if (fileName == nullptr || fileName[0] == 0 || result == nullptr || size == 0) return base::kInvalidArg;
  std::string address = fileName;
  if (!IsAbsoluteAddress(fileName) && documentAddress != nullptr) {
    size_t base = BaseLength(documentAddress);
    if (base != 0) address = std::string(documentAddress, base) + fileName;
  }
  return CopyBounded(address, result, size) ? base::kSuccess : base::kFail;
}

base::StatusCode LinkedFileAddress(const char* presentationAddress, const char* name, char* result, size_t size) {
  if (presentationAddress == nullptr || name == nullptr || name[0] == 0 || result == nullptr || size == 0) {
    return base::kInvalidArg;
  }
  if (!StaysInsideFolder(name)) return base::kAccessDenied;
  size_t base = BaseLength(presentationAddress);
  if (base == 0) return base::kFail;
  std::string relative = name;
  if (!StartsWithNoCase(presentationAddress, "file:")) {
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
  }
  return CopyBounded(std::string(presentationAddress, base) + relative, result, size) ? base::kSuccess : base::kFail;
}

}  // namespace control
