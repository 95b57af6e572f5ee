// The packager's command line: the program name (in double quotes when it holds blanks), then the
// album file name in double quotes and one mode switch with its output name, each after one blank:
//   corvatt.exe "C:\Album\show.r4v" /e "Show"
// Switches: /e program, /s screen saver, /d desktop page, /k desktop page from a template, each
// followed by one blank and a name in double quotes; /m mail the result. Letters in any case; a
// later mode replaces an earlier one. Errors are the numbers of the messages to show.
//
// A line typed by hand may leave out the quotes of a name without blanks: the album name and a
// switch's name then run up to the next blank (corvatt.exe /e Show C:\Album\show.r4v). Such a name
// does not start with a slash or a quote.
//
// Names that land in the system folder (/s, /d, /k) are plain file names: no \ / : and no "..".
// Names of 260 characters or more are refused like a missing name (20202).
//
// Memory: the caller's buffers of kMaxPath characters.
#pragma once
#include <cstdint>

#include "base/status.h"

namespace packager {

// Message numbers of the packager's string table.
inline constexpr uint32_t kMsgImportant = 20002;
inline constexpr uint32_t kMsgDesktopInstalled = 20100;
inline constexpr uint32_t kMsgFailed = 20103;
inline constexpr uint32_t kMsgUsage = 20200;
inline constexpr uint32_t kMsgSyntax = 20201;
inline constexpr uint32_t kMsgBadFileName = 20202;
inline constexpr uint32_t kMsgNoMode = 20203;

// 0, or the message number. album and output receive kMaxPath characters each.
uint32_t ParseCommandLine(const char* line, char* album, uint32_t* mode, char* output);

// The text behind a switch letter: exactly one blank, a double quote, a non-empty name and the
// closing quote. 0 with the name and *next behind the closing quote; E_FAIL otherwise (also for
// a name of kMaxPath characters or more).
base::StatusCode ParseQuotedArgument(const char* text, char* name, const char** next);

// The text behind a switch letter: ParseQuotedArgument's form, or exactly one blank and a name
// without quotes up to the next blank or the end (not starting with a slash). The same results.
base::StatusCode ParseSwitchArgument(const char* text, char* name, const char** next);

// True when a name may stand for a file of the system folder.
bool IsPlainFileName(const char* name);

}  // namespace packager
