// The module of sandrel.ocx: its instance handle, the count of its live objects (controls and class
// factories) that DllCanUnloadNow answers by, and the engine's start and stop shared by the controls
// of the process (started for the first control, stopped after the last).
#pragma once
#include <windows.h>

namespace control {

HINSTANCE ControlModule();
void ObjectCreated();
void ObjectDestroyed();
// Starts the engine in its control build for a new control (the first one installs the control's
// parts and starts it); false when it could not start. ReleaseEngine stops it after the last.
bool AcquireEngine();
void ReleaseEngine();

}  // namespace control
