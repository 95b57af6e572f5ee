// The screen saver's command line as the system's display settings give it: /s runs the saver full
// screen, /c (often /c:<window>) asks for its settings, /p <window> (or /p:<window>) runs it inside
// the preview window, /a asks to change the password; no option means nothing to do.
//
// The program's own name is skipped first (its path may hold slashes); then the first "/" of the rest
// counts, with its letter in either case. The preview window's number is the text from the second
// character behind "/p" up to the next blank (at most kMaxWindowNumberText characters), read with
// StringToBinary; the caller checks that it names a window. /a shows message 20007 under the title
// 20006 through the engine's message-box sink.
//
// Memory: nothing is allocated.
#pragma once
#include <cstdint>

#include "base/strutil.h"

namespace player {

enum SaverMode : int32_t {
  kSaverUnknownOption = 0,
  kSaverRun = 1,        // /s
  kSaverConfigure = 2,  // /c
  kSaverPreview = 3,    // /p <window>
  kSaverNothing = 4,    // no option, or /a
};

inline constexpr uint32_t kMsgSaverTitle = 20006;        // "Sandrel Information:"
inline constexpr uint32_t kMsgSaverPassword = 20007;     // the answer to /a
inline constexpr uint32_t kMsgSaverInformation = 20008;  // the answer to /c and unknown options
// A window number is a 32-bit value: ten decimal digits, or eight hexadecimal ones and the h.
inline constexpr uint32_t kMaxWindowNumberText = 10;

// The mode; *parentWindow (optional) gets the preview window's number in mode 3, else 0. A null
// line gives 4.
int32_t ParseSaverCommandLine(uint32_t* parentWindow, const char* commandLine);

}  // namespace player
