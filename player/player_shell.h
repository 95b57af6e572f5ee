// The portable rules of the player program's frame: the presentation named on the command line, the
// placement of the presentation window on the desktop, and which keys and messages end the show.
// The Win32 programs around them are in player/win/.
//
// Safety: the command-line name is bounded by the 260-character buffer; a longer one means no file.
//
// Memory: nothing is allocated.
#pragma once
#include <cstdint>

#include "engine/platform.h"

namespace engine {
struct PresentationInfo;
}

namespace player {

inline constexpr uint32_t kCommandLineFileSize = 260;  // the program's name buffer, zero included

// The rest of the command line behind the program's name (quoted: up to its closing quote and on to
// the next blank; otherwise up to the first blank): the blank or the line's end. Null for a null
// line or a quoted name without its closing quote.
const char* SkipProgramName(const char* commandLine);
// 1 and the first argument (quotes removed) in `buffer` (kCommandLineFileSize bytes); 0 when there
// is none, when a quoted argument lacks its closing quote, or when it does not fit the buffer.
int32_t GetCommandLineFile(const char* commandLine, char* buffer);

// The desktop rectangle and the system's frame and caption sizes that the placement uses.
struct DesktopMetrics {
  int32_t width;
  int32_t height;
  int32_t frameWidth;
  int32_t frameHeight;
  int32_t captionHeight;
};
// x, y, width, height of the presentation window for the page size and style of `info`.
void ComputeWindowPlacement(const engine::PresentationInfo& info, const DesktopMetrics& desktop,
                            engine::PixelRect* rect);

// Whether Escape (WM_KEYDOWN) or PM_EXIT (with its lParam) ends the show under the style flags.
bool EscapeEndsShow(uint32_t styleFlags);
bool ExitMessageEndsShow(intptr_t lParam, uint32_t styleFlags);
// The system's 0x00RRGGBB colour as a COLORREF (0x00BBGGRR).
uint32_t ColourToColorRef(uint32_t rgb);

}  // namespace player
