// The engine parts the player program and the screen saver run with, installed in one place so that
// both programs get every part: the engine's element tables and its Win32 platform (the view, the
// window, the palette, the multimedia tick timers of transitions and the animation clock), then the
// scripts' system services.
//
// Memory: every part keeps its tables in its own module; nothing is handed out.
#pragma once
#include <windows.h>

namespace player {

// Call once at start-up, before AttachModule and StartEngine. module: the program (dialog and icon).
void InstallPlayerParts(HINSTANCE module);

// Sizes a background window to the whole screen. Its maximised state does that where a window manager
// places windows; without one (an X display under Wine) the window would stay at its created size of
// 0 x 0 and neither hide the desktop nor take the input around the page. Nothing for no window.
void CoverScreen(HWND backgroundWindow);

}  // namespace player
