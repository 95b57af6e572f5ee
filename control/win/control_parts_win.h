// The control build of the engine over Win32: the engine's build variant, the platform tables, the
// control's element types and command table, the scripts' system services with the error dialog of
// the control's module, and the services the control plugs into the engine's start and stop.
#pragma once
#include <windows.h>

namespace control {

// Before the engine's start.
void InstallControlParts(HINSTANCE module);

}  // namespace control
