#include "player/saver_options.h"

#include <cstring>

#include "base/memblock.h"
#include "base/strutil.h"
#include "engine/engine.h"
#include "engine/error_box.h"
#include "player/player_shell.h"

namespace player {

namespace {

// The window number behind "/p": the character after the letter is the separator; the number runs
// from the one after it up to a blank or the end. 0 when there is none or it is too long.
uint32_t ReadWindowNumber(const char* afterLetter) {
  if (*afterLetter == 0) return 0;
  const char* begin = afterLetter + 1;
  size_t length = std::strcspn(begin, " ");
  if (length == 0 || length > kMaxWindowNumberText) return 0;
  char text[kMaxWindowNumberText + 1];
  std::memcpy(text, begin, length);
  text[length] = 0;
  uint32_t value = 0;
  if (base::StringToBinary(text, &value, nullptr) != base::kSuccess) return 0;
  return value;
}

char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

int32_t ParseSaverCommandLine(uint32_t* parentWindow, const char* commandLine) {
  if (parentWindow != nullptr) *parentWindow = 0;
  const char* rest = SkipProgramName(commandLine);
  if (rest == nullptr) return kSaverNothing;
  const char* slash = std::strchr(rest, '/');
  if (slash == nullptr) return kSaverNothing;
  switch (Lower(slash[1])) {
    case 's': return kSaverRun;
    case 'c': return kSaverConfigure;
    case 'p':
      if (parentWindow != nullptr) *parentWindow = ReadWindowNumber(slash + 2);
      return kSaverPreview;
    case 'a': engine::ShowErrorBox(nullptr, kMsgSaverTitle, kMsgSaverPassword); return kSaverNothing;
    default: return kSaverUnknownOption;
  }
}

}  // namespace player
