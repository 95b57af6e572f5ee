// The portable rules of the player program's frame: the presentation named on the command line and
// which keys and messages end the show, the reason shown for a presentation that cannot be opened (the window's
// placement is engine/window_frame.h). The Win32 programs around them are in player/win/.
//
// Safety: the command-line name is bounded by the 260-character buffer; a longer one means no file.
//
// Memory: nothing is allocated.
#pragma once
#include <cstdint>

#include "engine/presentation.h"

namespace player {

inline constexpr uint32_t kCommandLineFileSize = 260;  // the program's name buffer, zero included

// The rest of the command line behind the program's name (quoted: up to its closing quote and on to
// the next blank; otherwise up to the first blank): the blank or the line's end. Null for a null
// line or a quoted name without its closing quote.
const char* SkipProgramName(const char* commandLine);
// 1 and the first argument (quotes removed) in `buffer` (kCommandLineFileSize bytes); 0 when there
// is none, when a quoted argument lacks its closing quote, or when it does not fit the buffer.
int32_t GetCommandLineFile(const char* commandLine, char* buffer);

// The error box of a presentation that cannot be opened: its text (the file's name and the reason,
// in that order) and the string of each reason.
inline constexpr uint32_t kMsgCannotOpen = 20265;
inline constexpr uint32_t kMsgErrorTitle = 20001;
// The string number of the reason for `why` (a general reason for kNone and kOther).
uint32_t OpenFailureMessage(engine::OpenFailure why);

// Whether Escape (WM_KEYDOWN) or PM_EXIT (with its lParam) ends the show under the style flags.
bool EscapeEndsShow(uint32_t styleFlags);
bool ExitMessageEndsShow(intptr_t lParam, uint32_t styleFlags);

}  // namespace player
