// The Win32 side of the player's engine: the view's device operations over GDI (memory DC, top-down
// DIB section, BitBlt to the window, cursor), the window operations of the presentation window's
// handler (default procedure, posting, update rectangle, focus, cursors, coordinates, the sender's
// thread), and InstallPlayerEngine, which installs every table the player's engine runs with.
//
// Memory: the tables are constants of the module.
#pragma once
#include <windows.h>

#include "engine/view.h"
#include "engine/window_proc.h"

namespace engine {

const ViewPlatform& Win32ViewPlatform();
const WindowPlatform& Win32WindowPlatform();
// The element tables, the OS platform, the view, window and palette platforms and the multimedia
// tick timers.
void InstallPlayerEngine();
// The message as the handler takes it.
LoopMessage ToLoopMessage(const MSG& msg);

}  // namespace engine
