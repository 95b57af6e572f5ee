#include "player/win/player_parts_win.h"

#include "engine/win/player_platform_win.h"
#include "engine/win/script_engine_win.h"

namespace player {

void InstallPlayerParts(HINSTANCE module) {
  engine::InstallPlayerEngine();
  engine::InstallPlayerScripts(module);
}

}  // namespace player
