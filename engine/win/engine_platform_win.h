// The engine's platform table over Win32 (engine/platform.h): window timers, the module's string
// table, message boxes (MessageBoxA), tooltips ("tooltips_class32"), common controls and the
// program's cursors (arrow, wait, and the hand from group cursor 103 of the program file).
//
// Memory: the table is a constant of the module; the hand cursor lives from loadCursors to
// freeCursors.
#pragma once
#include <windows.h>

#include "engine/platform.h"

namespace engine {

const EnginePlatform& Win32Platform();
inline constexpr UINT kHandCursorGroup = 103;
HCURSOR GetArrowCursor();
HCURSOR GetWaitCursor();
HCURSOR GetHandCursor();  // null until loadCursors, or when the program file has no cursor 103

}  // namespace engine
