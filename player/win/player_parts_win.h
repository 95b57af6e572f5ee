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

}  // namespace player
