/*
 * Provides the player's small decisions that need no window: which message explains a failed open,
 * which file the command line names and which input ends a show. The command line is read in two
 * steps, past the program name and then the rest as one file name.
 */
#include "player/player_shell.h"

#include <cstring>

#include "engine/presentation.h"

namespace player {

namespace {

struct FailureText {
  engine::OpenFailure why;
  uint32_t message;
};
// The reasons' strings follow the message that names the file.
constexpr FailureText kFailureTexts[] = {
    {engine::OpenFailure::kNotFound, 20271},   {engine::OpenFailure::kCannotRead, 20272},
    {engine::OpenFailure::kEmpty, 20273},      {engine::OpenFailure::kNotPresentation, 20274},
    {engine::OpenFailure::kTruncated, 20275},  {engine::OpenFailure::kDamaged, 20276},
    {engine::OpenFailure::kNoResource, 20277},
};
constexpr uint32_t kMsgOtherFailure = 20278;

}  // namespace

uint32_t OpenFailureMessage(engine::OpenFailure why) {
  for (const FailureText& entry : kFailureTexts) {
    if (entry.why == why) return entry.message;
  }
  return kMsgOtherFailure;
}

// Returns the position of the first space or the end after the program name, or null when an
// opening quote is not closed.
const char* SkipProgramName(const char* commandLine) {
  if (commandLine == nullptr) return nullptr;
  const char* p = commandLine;
  if (*p == '"') {
    const char* close = std::strchr(p + 1, '"');
    if (close == nullptr) return nullptr;
    p = close + 1;
  }
  while (*p != 0 && *p != ' ') ++p;
  return p;
}

int32_t GetCommandLineFile(const char* commandLine, char* buffer) {
  if (commandLine == nullptr || buffer == nullptr) return 0;
  buffer[0] = 0;
  const char* p = SkipProgramName(commandLine);
  if (p == nullptr || *p != ' ') return 0;
  ++p;
  if (*p == 0) return 0;
  const char* begin = p;
  const char* end = nullptr;
  if (*p == '"') {
    begin = p + 1;
    end = std::strchr(begin, '"');
    if (end == nullptr) return 0;
  } else {
    // Without quotes the whole rest is one name, spaces included: play.exe my show.r4v gives my
    // show.r4v.
    end = p + std::strlen(p);
  }
  size_t length = static_cast<size_t>(end - begin);
  // A name that would not fit with its terminator is refused, leaving the buffer empty instead of
  // holding a cut name.
  if (length == 0 || length >= kCommandLineFileSize) return 0;
  std::memcpy(buffer, begin, length);
  buffer[length] = 0;
  return 1;
}

bool EscapeEndsShow(uint32_t styleFlags) { return (styleFlags & engine::kStyleEscKeeps) == 0; }
// An lParam of 1 ends the show whatever the style says; other values follow the Escape rule.
bool ExitMessageEndsShow(intptr_t lParam, uint32_t styleFlags) { return lParam == 1 || EscapeEndsShow(styleFlags); }

}  // namespace player
