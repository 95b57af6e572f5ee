// The movie element's video windows over Win32: Video for Windows' window class ("MCIWndClass",
// registered from the system folder's msvfw32.dll), the windows' messages and placement, and the
// element's subclass procedure, which hands the cursor question to the page window and reposts the
// mouse messages to it in the page's client coordinates (see control/movie_element.h).
//
// Memory: the system is a process-wide object; the library stays loaded for the process's life once
// its class is registered (windows of the class may exist until then).
#pragma once
#include <windows.h>

#include "control/movie_element.h"

namespace control {

MovieWindowSystem& Win32MovieWindowSystem(HINSTANCE module);

// The subclass procedure of the video windows (exposed for tests).
LRESULT CALLBACK MciVideoWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace control
