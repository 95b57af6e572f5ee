// The engine's build variant: the player (program and screen saver) or the control. The control build
// runs every presentation under one process-wide drawing lock (LockPresentation takes it), made by
// the engine's start and freed by its stop.
#pragma once

#include "base/os.h"

namespace engine {

enum class EngineBuild { kPlayer, kControl };
void SetEngineBuild(EngineBuild build);  // before StartEngine
EngineBuild GetEngineBuild();
bool IsControlBuild();
base::OsLock* GetDrawingLock();  // the control build's process-wide lock, null otherwise
void CreateDrawingLock();        // by the engine's start and stop
void FreeDrawingLock();

}  // namespace engine
