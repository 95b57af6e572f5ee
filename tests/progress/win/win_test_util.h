// Helpers of the progress library's Wine tests: Windows paths of build files, windows' pixels read
// back from the screen, the frame inside a progress dialog, and the Flash control stand-in (loaded,
// registered, its record read). Message pumps and waits: tests/support/wait.h.
#pragma once
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/standins/flash/flash_standin_client.h"

namespace progress_test {

// A path of the build (a Unix path under Wine) as a Windows path on drive Z:.
std::string WindowsPath(const char* path);
// The text of a window.
std::string WindowText(HWND window);
// The 0x00RRGGBB pixels of `rect` (client coordinates of `window`) as the screen shows them, row by row.
std::vector<uint32_t> ScreenPixels(HWND window, const RECT& rect);
// The frame (the child dialog) of a progress dialog.
HWND FrameOf(HWND dialog);
// Writes `text` as the file `path` (Windows path).
bool WriteText(const std::string& path, const std::string& text);
bool FileExists(const std::string& path);
// A new file name in the temporary folder.
std::string TempFile(const char* prefix);

// The Flash control stand-in and its movies.
using standins::FlashStandin;
using standins::SwfMovie;

}  // namespace progress_test
