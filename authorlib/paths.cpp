// Path and name rules (see paths.h).
#include "authorlib/paths.h"

#include <cstring>
#include <string>

#include "base/strutil.h"

namespace authorlib {

namespace {

// Characters that SetFileValidChars replaces: the ones a file name of the system cannot hold, and the
// blank.
constexpr char kInvalidNameChars[] = "\\/:<>?*| ";

bool IsAsciiLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Index of the last backslash at an index of 1 or more; -1 when there is none.
int64_t LastBackslash(const char* text) {
  const char* slash = std::strrchr(text, '\\');
  // A last backslash at index 0 is also the only one, so no other needs to be looked for.
  if (slash == nullptr || slash == text) return -1;
  return slash - text;
}

}  // namespace

uint32_t FERROW_CALL GetFileFromPath(const char* path) {
  if (path == nullptr || path[0] == '\0') return 0;
  int64_t slash = LastBackslash(path);
  // For "C:\a\b.jpg" the last backslash is at 4 and the name starts at 5.
  return slash < 0 ? 0 : static_cast<uint32_t>(slash + 1);
}

// With the base "C:\a\show.x", the path "C:\a\img\b.jpg" becomes "img\b.jpg". The file name of the
// base plays no part.
int32_t FERROW_CALL MakePathRelative(const char* base, char* path) {
  if (base == nullptr || base[0] == '\0' || path == nullptr) return 0;
  int64_t slash = LastBackslash(base);
  if (slash < 0) return 0;
  size_t folderLength = static_cast<size_t>(slash) + 1;
  size_t pathLength = std::strlen(path);
  // The length check keeps the subtraction below from wrapping. A path equal to the folder passes
  // and becomes empty.
  if (pathLength <= static_cast<size_t>(slash) || std::strncmp(path, base, folderLength) != 0) return 0;
  // Source and target overlap, hence memmove; the extra byte is the zero.
  std::memmove(path, path + folderLength, pathLength - folderLength + 1);
  return 1;
}

int32_t FERROW_CALL IsPathAbsolute(const char* path) {
  // The length rule makes "C:\" alone give 0, while "C:\a" gives 1.
  if (path == nullptr || std::strlen(path) <= 3) return 0;
  return (path[0] == '\\' && path[1] == '\\') || (IsAsciiLetter(path[0]) && path[1] == ':') ? 1 : 0;
}

void FERROW_CALL SetFileValidChars(char* name) {
  if (name == nullptr) return;
  for (char* p = name; *p != '\0'; ++p) {
    // strchr would also find the terminating zero, but the loop stops before it gets there.
    // Backslash and colon are replaced too, so pass a bare name, not a path.
    if (std::strchr(kInvalidNameChars, *p) != nullptr) *p = '_';
  }
}

bool NextUniqueName(char* name, size_t capacity) {
  if (name == nullptr) return false;
  size_t length = std::strlen(name);
  if (length >= capacity) return false;
  const char* lastSlash = std::strrchr(name, '\\');
  // Dots and underscores in folder names must not count, so both searches start behind the last
  // backslash.
  size_t start = lastSlash == nullptr ? 0 : static_cast<size_t>(lastSlash - name) + 1;
  const char* lastDot = std::strrchr(name + start, '.');
  size_t dot = lastDot == nullptr ? length : static_cast<size_t>(lastDot - name);
  // The first underscore decides, not the last: in "a_1_2.jpg" the run "1_2" is not all digits, so
  // the name becomes "a_1_2_1.jpg".
  const char* firstUnderscore = static_cast<const char*>(std::memchr(name + start, '_', dot - start));
  size_t underscore = firstUnderscore == nullptr ? 0 : static_cast<size_t>(firstUnderscore - name);
  std::string extension(name + dot, length - dot);
  if (extension.size() > kMaxUniqueExtension) return false;

  std::string stem(name, dot);
  size_t digits = underscore == 0 ? 0 : dot - underscore - 1;
  // Nine digits at most keep the count within 32 bits: 999999999 + 1 still fits.
  bool counted = digits >= 1 && digits <= 9;
  for (size_t i = underscore + 1; counted && i < dot; ++i) counted = IsDigit(name[i]);
  if (counted) {
    uint32_t number = 0;
    for (size_t i = underscore + 1; i < dot; ++i) number = number * 10 + static_cast<uint32_t>(name[i] - '0');
    char text[base::kBinaryToStringMax];
    base::BinaryToString(number + 1, base::kNumSigned, text);
    stem.resize(underscore + 1);
    stem += text;
  } else {
    // Both "pic" and "pic_" become "pic_1".
    stem += stem.empty() || stem.back() != '_' ? "_1" : "1";
  }
  std::string result = stem + extension;
  // The name is written only after this check. Counting can lengthen it too, as from photo_9 to
  // photo_10.
  if (result.size() >= capacity) return false;
  std::memcpy(name, result.c_str(), result.size() + 1);
  return true;
}

int32_t FERROW_CALL EnsureUniqueFile(char* name) { return NextUniqueName(name, kMaxPathLength) ? 1 : 0; }

void WalkPath(const char* path, const char* prefix, const PathComponentCallback& callback) {
  if (path == nullptr) return;
  size_t length = std::strlen(path);
  if (length == 0 || length > kMaxPathLength) return;
  size_t pos = 0;
  // Compares characters, not whole components, so the walk can start inside one. It cannot pass
  // the end of the path, as the prefix character compared is never zero.
  if (prefix != nullptr) {
    while (prefix[pos] != '\0' && path[pos] == prefix[pos]) ++pos;
  }
  while (true) {
    // The tests run in this order so that none reads behind the terminating zero.
    int32_t kind = path[pos] != '\0' && path[pos + 1] == ':' && path[pos + 2] == '\\' ? kPathDrive : kPathFolder;
    // Skips one backslash only, so a path that begins with two reports an empty folder first.
    if (path[pos] == '\\') ++pos;
    size_t end = pos;
    while (path[end] != '\0' && path[end] != '\\') ++end;
    // Overrides the kind found above. "C:\a\" reports "C:" as drive, "a" as folder and an empty
    // last component.
    if (path[end] == '\0') kind = kPathLast;
    std::string component(path + pos, end - pos);
    // The text lives only during the call; a callback that needs it later has to copy it.
    callback(component.c_str(), kind);
    if (path[end] == '\0') return;
    pos = end;
  }
}

int32_t FERROW_CALL ProcessPathString(const char* path, const char* prefix, ProcessPathCallback callback,
                                      intptr_t user) {
  if (callback == nullptr) return 0;
  // The callback's result is ignored, so it cannot stop the walk.
  WalkPath(path, prefix, [&](const char* component, int32_t kind) { callback(component, kind, user); });
  return 0;
}

int32_t FERROW_CALL CheckTitleChar(uint32_t character) {
  // Unsigned, so that the comparison with 0xA0 holds for the upper half of the characters.
  auto c = static_cast<uint8_t>(character);
  return c == 8 || c == '#' || c == '_' || c == '@' || IsDigit(static_cast<char>(c)) ||
                 IsAsciiLetter(static_cast<char>(c)) || c >= 0xA0
             ? 1
             : 0;
}

void FERROW_CALL CheckTitleValidity(char* title) {
  if (title == nullptr) return;
  for (char* p = title; *p != '\0'; ++p) {
    if (CheckTitleChar(static_cast<uint8_t>(*p)) == 0) *p = '_';
  }
}

bool JoinPath(const char* folder, const char* name, char* out, size_t size) {
  if (size == 0) return false;
  // Set first so that a failure leaves an empty text. `out` must therefore not share memory with
  // `folder` or `name`.
  out[0] = '\0';
  size_t folderLength = std::strlen(folder);
  bool slash = folderLength == 0 || folder[folderLength - 1] != '\\';
  size_t nameLength = std::strlen(name);
  size_t total = folderLength + (slash ? 1 : 0) + nameLength;
  // The total leaves out the zero: "C:\a" and "b.jpg" make 4 + 1 + 5 = 10 and need 11 bytes.
  if (total >= size) return false;
  std::memcpy(out, folder, folderLength);
  if (slash) out[folderLength] = '\\';
  std::memcpy(out + folderLength + (slash ? 1 : 0), name, nameLength + 1);
  return true;
}

}  // namespace authorlib
