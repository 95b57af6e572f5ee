#include "player/win/player_parts_win.h"

#include "engine/win/player_platform_win.h"
#include "engine/win/script_engine_win.h"

namespace player {

void InstallPlayerParts(HINSTANCE module) {
  engine::InstallPlayerEngine();
  engine::InstallPlayerScripts(module);
}

void CoverScreen(HWND backgroundWindow) {
  if (backgroundWindow == nullptr) return;
  // Restored first: a window that counts as maximised already keeps its size, whatever the display shows.
  ShowWindow(backgroundWindow, SW_RESTORE);
  SetWindowPos(backgroundWindow, nullptr, 0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN),
               SWP_NOZORDER | SWP_NOACTIVATE);
}

}  // namespace player
