#include "control/win/control_parts_win.h"

#include "control/control_commands.h"
#include "control/control_types.h"
#include "engine/build.h"
#include "engine/engine.h"
#include "engine/script_host.h"
#include "engine/win/player_platform_win.h"
#include "engine/win/script_engine_win.h"

namespace control {

void InstallControlParts(HINSTANCE module) {
  engine::SetEngineBuild(engine::EngineBuild::kControl);
  engine::InstallPlayerEngine();
  engine::SetElementTables(&ControlElementTables());
  engine::InstallPlayerScripts(module);
  engine::SetScriptCommandTable(ControlCommandTable());
}

}  // namespace control
