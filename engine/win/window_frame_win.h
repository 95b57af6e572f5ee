// The Win32 frame around a presentation window that the player, the screen saver and the control
// share: the presentation window class "Sandrel window class", the full-screen background window in
// the presentation's background colour (with a quit-on-input procedure for the screen saver), the
// desktop measures of the window's placement, and the orderly close of a presentation window.
//
// Memory: CreateBackgroundWindow hands out the window and its brush; the caller destroys both.
#pragma once
#include <windows.h>

#include <cstdint>

#include "base/status.h"
#include "engine/presentation.h"
#include "engine/window_frame.h"

namespace engine {

inline constexpr char kMainWindowClass[] = "Sandrel window class";
inline constexpr UINT kMainClassStyle = 0x200B;        // CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_BYTEALIGNWINDOW
inline constexpr DWORD kBackgroundStyle = 0x91000000;  // popup, visible, maximised
inline constexpr UINT kProgramIcon = 102;              // the icon group of every program module
inline constexpr UINT kMsgBackgroundClass = 20091;     // the background window's class name

base::StatusCode RegisterMainWindowClass(HINSTANCE instance, HICON icon, WNDPROC procedure);
// mode 0: the system's default procedure; mode 1: the quit-on-input procedure. A background colour
// of -1 makes no window (both outputs null, result 0).
base::StatusCode CreateBackgroundWindow(HINSTANCE instance, HICON icon, const PresentationInfo& info, const char* title,
                                        HWND* window, HBRUSH* brush, int mode);
LRESULT CALLBACK BackgroundWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Leaves the current page and destroys the view of *context, sets *context to null (so the window
// procedure hands everything to the default one from then on), destroys the presentation window
// when it still exists (a preview's owner may have taken it), closes the presentation, and destroys
// the background window and its brush. Any of them may be null.
void ClosePresentationWindow(PresentationContext** context, HWND presentationWindow, HWND backgroundWindow,
                             HBRUSH brush);
DesktopMetrics CurrentDesktopMetrics();

}  // namespace engine
