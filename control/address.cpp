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

bool EqualNoCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (Lower(a[i]) != Lower(b[i])) return false;
  }
  return true;
}

bool IsSeparator(char c) { return c == '/' || c == '\\'; }
bool IsDriveLetter(const char* p) {
  return ((p[0] >= 'A' && p[0] <= 'Z') || (p[0] >= 'a' && p[0] <= 'z')) && (p[1] == ':' || p[1] == '|');
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The escape "%XX" at `p`: its byte, or -1 when `p` holds no well-formed escape.
int EscapedByte(const char* p) {
  if (p[0] != '%') return -1;
  int high = HexValue(p[1]);
  int low = high < 0 ? -1 : HexValue(p[2]);
  return low < 0 ? -1 : high * 16 + low;
}

// The length of the address's base: up to and including its last separator; 0 when it has none.
size_t BaseLength(const char* address) {
  size_t cut = 0;
  for (size_t i = 0; address[i] != 0; ++i) {
    if (IsSeparator(address[i])) cut = i + 1;
  }
  return cut;
}

// A name with its "%XX" escapes decoded; false for a '%' that starts no escape, an escaped zero,
// and a name that still holds an escape once decoded (escaped twice).
bool DecodeName(const char* name, std::string* decoded) {
  decoded->clear();
  for (const char* p = name; *p != 0; ++p) {
    if (*p != '%') {
      decoded->push_back(*p);
      continue;
    }
    int byte = EscapedByte(p);
    if (byte <= 0) return false;
    decoded->push_back(static_cast<char>(byte));
    p += 2;
  }
  for (size_t i = 0; i < decoded->size(); ++i) {
    if (EscapedByte(decoded->c_str() + i) >= 0) return false;
  }
  return true;
}

// Whether a component is made of dots and spaces only ("...", ".. "): the system drops a name's
// trailing dots and spaces, so such a component may come to mean "." or "..".
bool OnlyDotsAndSpaces(const char* p, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    if (p[i] != '.' && p[i] != ' ') return false;
  }
  return length != 0;
}

// Whether a relative name stays inside its folder: no scheme or drive, no leading separator, no ".."
// that climbs above the folder ("a/../b" stays inside; "a/../../b" does not), and no component of
// dots and spaces other than "." and "..".
bool StaysInsideFolder(const char* name) {
  if (IsSeparator(name[0]) || std::strchr(name, ':') != nullptr) return false;
  int depth = 0;
  const char* p = name;
  while (*p != 0) {
    const char* end = p;
    while (*end != 0 && !IsSeparator(*end)) ++end;
    size_t length = static_cast<size_t>(end - p);
    const bool dot = length == 1 && p[0] == '.';
    const bool dotDot = length == 2 && p[0] == '.' && p[1] == '.';
    if (!dot && !dotDot && OnlyDotsAndSpaces(p, length)) return false;
    if (dotDot) {
      if (--depth < 0) return false;
    } else if (length != 0 && !dot) {
      ++depth;
    }
    p = *end != 0 ? end + 1 : end;
  }
  return true;
}

// The authority of an address that has one ("scheme://authority/..."), without its user part, in
// small letters; false for an address without one.
bool Authority(const char* address, std::string* authority) {
  const char* colon = std::strchr(address, ':');
  if (colon == nullptr || colon == address || !IsSeparator(colon[1]) || !IsSeparator(colon[2])) return false;
  for (const char* s = address; s < colon; ++s) {
    char c = Lower(*s);
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '-' || c == '.')) return false;
  }
  const char* start = colon + 3;
  const char* end = start;
  while (*end != 0 && !IsSeparator(*end) && *end != '?' && *end != '#') ++end;
  for (const char* at = start; at < end; ++at) {
    if (*at == '@') start = at + 1;
  }
  authority->clear();
  for (const char* p = start; p < end; ++p) authority->push_back(Lower(*p));
  return true;
}

// The machine named by the path at `p` (after "file:", or a path that starts with two separators):
// its first component in small letters, passing over the separators and the components that name no
// machine ("localhost", and the "?", "." and "UNC" of the system's long forms: "\\?\UNC\server"
// names "server"). "unknown" when no component is left.
std::string MachineOfPath(const char* p) {
  for (;;) {
    while (IsSeparator(*p)) ++p;
    if (*p == 0) return "unknown";
    std::string component;
    while (*p != 0 && !IsSeparator(*p)) component.push_back(Lower(*p++));
    if (component != "localhost" && component != "?" && component != "." && component != "unc") return component;
  }
}

// For an address of the file system (a "file:" address, a UNC path, a drive path): true, and the
// machine it names in `host` (empty for a file of this machine, IsLocalAddress; never empty for any
// other). False for any other address.
bool FileSystemHost(const char* address, std::string* host) {
  host->clear();
  if (IsLocalAddress(address)) return true;
  if (IsSeparator(address[0]) && IsSeparator(address[1])) {
    *host = MachineOfPath(address);
    return true;
  }
  if (!StartsWithNoCase(address, "file:")) return false;
  *host = MachineOfPath(address + 5);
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
      int byte = EscapedByte(p);
      if (byte <= 0) break;
      c = static_cast<char>(byte);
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

base::StatusCode ResolvePresentationAddress(const char* fileName, const char* documentAddress, std::string* result) {
  if (fileName == nullptr || fileName[0] == 0 || result == nullptr) return base::kInvalidArg;
  std::string address = fileName;
  if (!IsAbsoluteAddress(fileName) && documentAddress != nullptr) {
    size_t base = BaseLength(documentAddress);
    if (base != 0) address = std::string(documentAddress, base) + fileName;
  }
  if (address.size() > kMaxAddressLength) return base::kFail;
  *result = std::move(address);
  return base::kSuccess;
}

bool MayFetchPresentation(const char* address, const char* documentAddress) {
  std::string host;
  if (address == nullptr || !FileSystemHost(address, &host) || host.empty()) return true;
  std::string documentHost;
  return documentAddress != nullptr && FileSystemHost(documentAddress, &documentHost) &&
         EqualNoCase(host, documentHost);
}

base::StatusCode LinkedFileAddress(const char* presentationAddress, const char* name, std::string* result) {
  if (presentationAddress == nullptr || name == nullptr || name[0] == 0 || result == nullptr) {
    return base::kInvalidArg;
  }
  std::string decoded;
  if (!DecodeName(name, &decoded) || !StaysInsideFolder(decoded.c_str())) return base::kAccessDenied;
  size_t base = BaseLength(presentationAddress);
  if (base == 0) return base::kFail;
  std::string relative = name;
  if (!StartsWithNoCase(presentationAddress, "file:")) {
    for (char& c : relative) {
      if (c == '\\') c = '/';
    }
  }
  std::string address = std::string(presentationAddress, base) + relative;
  if (address.size() > kMaxAddressLength) return base::kFail;
  *result = std::move(address);
  return base::kSuccess;
}

std::string AddressOrigin(const char* address) {
  if (address == nullptr) return "unknown";
  std::string host;
  if (FileSystemHost(address, &host)) return host.empty() ? "localhost" : host;
  if (Authority(address, &host) && !host.empty()) return host;
  return "unknown";
}

}  // namespace control
