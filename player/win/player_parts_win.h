// The engine parts the player program and the screen saver run with, installed in one place so that
// both programs get every part: the engine's tables, the view's palette, the page transitions, the
// animation clock and the scripts, in the order each of them needs (see their own headers).
//
// Memory: every part keeps its tables in its own module; nothing is handed out.
#pragma once
#include <windows.h>

namespace player {

// Call once at start-up, before AttachModule and StartEngine. module: the program (dialog and icon).
void InstallPlayerParts(HINSTANCE module);

}  // namespace player
