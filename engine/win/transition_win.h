// The player's page transitions: installs the multimedia tick timers (engine/win/tick_timer_win.h)
// as the engine's tick service and the transition slots of the engine's extension table (the
// table's other slots are kept). Call after InstallPlayerEngine and before InstallPlayerScripts.
//
// Memory: the extension table is a static of the module.
#pragma once

namespace engine {

void InstallPlayerTransitions();

}  // namespace engine
