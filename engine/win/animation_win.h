// The player's animation clock: installs the multimedia tick timers (engine/win/tick_timer_win.h) as
// the engine's tick service, the clock and keyframe hooks of the engine's hook table and the tick
// slot of its extension table (the tables' other slots are kept). Call after InstallPlayerEngine and
// before InstallPlayerScripts.
//
// Memory: the tables are statics of the module.
#pragma once

namespace engine {

void InstallPlayerAnimation();

}  // namespace engine
