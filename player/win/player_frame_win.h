// The frame the player program and the screen saver share around the engine: the crash filter, the
// display-depth check and the two window styles of the presentation window (the window class and
// the background window, which the control shares too, are engine/win/window_frame_win.h).
#pragma once
#include <windows.h>

#include <cstdint>

#include "base/status.h"
#include "engine/win/window_frame_win.h"
#include "player/player_shell.h"

namespace player {

inline constexpr DWORD kFramedStyle = 0x02CF0000;  // overlapped window, clipping children
inline constexpr DWORD kPopupStyle = 0x82080000;   // popup with system menu, clipping children
inline constexpr UINT kMsgTitleError = 20001;
inline constexpr UINT kMsgColourDepth = 20004;
inline constexpr UINT kMsgCrash = 20009;

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception);
base::StatusCode CheckColorDepth();

}  // namespace player
