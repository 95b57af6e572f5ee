#include "player/win/player_parts_win.h"

#include "engine/win/animation_win.h"
#include "engine/win/palette_win.h"
#include "engine/win/player_platform_win.h"
#include "engine/win/script_engine_win.h"
#include "engine/win/transition_win.h"

namespace player {

void InstallPlayerParts(HINSTANCE module) {
  engine::InstallPlayerEngine();
  engine::InstallViewPalette();
  engine::InstallPlayerTransitions();
  engine::InstallPlayerAnimation();
  engine::InstallPlayerScripts(module);
}

}  // namespace player
