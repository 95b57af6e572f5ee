/*
 * Walks the command line once from left to right, copies the names it meets into the caller's
 * buffers and answers with 0 or a message number. ParseCommandLine chooses by one character what
 * comes next, leaves a switch's name to ParseSwitchArgument, and continues behind the next blank.
 * Whether an album and a mode were given is judged only at the end, so they may come in either
 * order.
 */
#include "packager/command_line.h"

#include <cstddef>
#include <cstring>

#include "packager/album.h"

namespace packager {

namespace {

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Behind the program name: to its closing quote when it is quoted, then to the first blank.
const char* SkipProgramName(const char* p) {
  if (*p == '"') {
    ++p;
    while (*p != 0 && *p != '"') ++p;
  }
  while (*p != 0 && *p != ' ') ++p;
  return p;
}

const char* SkipToBlank(const char* p) {
  while (*p != 0 && *p != ' ') ++p;
  return p;
}

// Copies [begin, end) into a kMaxPath buffer; false when it does not fit.
bool CopyName(const char* begin, const char* end, char* out) {
  // 259 characters still fit with the closing zero; 260 do not.
  size_t length = static_cast<size_t>(end - begin);
  if (length >= kMaxPath) return false;
  std::memcpy(out, begin, length);
  out[length] = 0;
  return true;
}

// Whether the name behind a switch (" \"name\"" or " name") is too long for the system's paths: a
// bad file name then, not a bad switch.
bool NameTooLong(const char* text) {
  // Asked only after ParseSwitchArgument has failed, to choose the message. A missing closing
  // quote does not count as too long.
  if (text[0] != ' ') return false;
  const char* begin = text[1] == '"' ? text + 2 : text + 1;
  const char* end = text[1] == '"' ? std::strchr(begin, '"') : SkipToBlank(begin);
  return end != nullptr && end - begin >= static_cast<ptrdiff_t>(kMaxPath);
}

uint32_t ModeOfLetter(char letter) {
  switch (letter) {
    case 'e': return kModeProgram;
    case 's': return kModeScreenSaver;
    case 'd': return kModeDesktop;
    case 'k': return kModeDesktopKit;
    default: return 0;
  }
}

}  // namespace

base::StatusCode ParseQuotedArgument(const char* text, char* name, const char** next) {
  if (text == nullptr || name == nullptr || text[0] != ' ' || text[1] != '"') return base::kFail;
  const char* begin = text + 2;
  const char* end = std::strchr(begin, '"');
  // An empty name fails, and *next is left untouched on any failure.
  if (end == nullptr || end == begin || !CopyName(begin, end, name)) return base::kFail;
  if (next != nullptr) *next = end + 1;
  return base::kSuccess;
}

base::StatusCode ParseSwitchArgument(const char* text, char* name, const char** next) {
  if (text == nullptr || name == nullptr || text[0] != ' ') return base::kFail;
  if (text[1] == '"') return ParseQuotedArgument(text, name, next);
  const char* begin = text + 1;
  if (*begin == 0 || *begin == ' ' || *begin == '/') return base::kFail;
  const char* end = SkipToBlank(begin);
  if (!CopyName(begin, end, name)) return base::kFail;
  if (next != nullptr) *next = end;
  return base::kSuccess;
}

bool IsPlainFileName(const char* name) {
  // Two dots are refused anywhere, so "a..b" fails as well.
  return name != nullptr && name[0] != 0 && std::strpbrk(name, "\\/:") == nullptr && std::strstr(name, "..") == nullptr;
}

uint32_t ParseCommandLine(const char* line, char* album, uint32_t* mode, char* output) {
  album[0] = 0;
  output[0] = 0;
  *mode = 0;
  bool mail = false;
  // A null line is read as empty and ends with kMsgBadFileName.
  const char* p = line != nullptr ? SkipProgramName(line) : "";
  if (*p == ' ') ++p;
  for (;;) {
    char c = *p;
    if (c == 0) {
      if (album[0] == 0) return kMsgBadFileName;
      if (*mode == 0) return kMsgNoMode;
      // Only the final mode is checked; for /e the output may be a full path.
      if ((*mode == kModeScreenSaver || *mode == kModeDesktop || *mode == kModeDesktopKit) &&
          !IsPlainFileName(output)) {
        return kMsgBadFileName;
      }
      // Added last, because the comparisons above need the bare mode: 1 becomes 0x101.
      if (mail) *mode += kModeMail;
      return 0;
    }
    if (c == '"') {
      const char* end = std::strchr(p + 1, '"');
      if (end == nullptr) return kMsgSyntax;
      // A later album name replaces an earlier one.
      if (end == p + 1 || !CopyName(p + 1, end, album)) return kMsgBadFileName;
      p = end + 1;
    } else if (c == '/') {
      char letter = Lower(p[1]);
      if (letter == 'm') {
        mail = true;
        p += 2;
      } else if (uint32_t m = ModeOfLetter(letter); m != 0) {
        const char* next = nullptr;
        if (ParseSwitchArgument(p + 2, output, &next) != base::kSuccess) {
          return NameTooLong(p + 2) ? kMsgBadFileName : kMsgUsage;
        }
        *mode = m;
        p = next;
      } else {
        return kMsgUsage;
      }
    } else if (c != ' ') {
      // An album name typed without quotes, up to the next blank.
      const char* end = SkipToBlank(p);
      if (!CopyName(p, end, album)) return kMsgBadFileName;
      p = end;
    } else {
      return kMsgUsage;
    }
    // Skips characters stuck to the item just read, such as the rest of "/mail" behind "/m". Just
    // one blank is then consumed, so a second one in a row ends in kMsgUsage.
    p = SkipToBlank(p);
    if (*p == ' ') ++p;
  }
}

}  // namespace packager
