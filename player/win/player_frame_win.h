// The frame the player program and the screen saver share around the engine: the crash filter, the
// display-depth check, the presentation window class "Sandrel window class", the full-screen
// background window with its quit-on-input procedure, and the desktop measures of the placement.
//
// Memory: CreateBackgroundWindow hands out the window and its brush; the caller destroys both.
#pragma once
#include <windows.h>

#include <cstdint>

#include "base/status.h"
#include "engine/presentation.h"
#include "player/player_shell.h"

namespace player {

inline constexpr char kMainWindowClass[] = "Sandrel window class";
inline constexpr UINT kMainClassStyle = 0x200B;        // CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS | CS_BYTEALIGNWINDOW
inline constexpr DWORD kBackgroundStyle = 0x91000000;  // popup, visible, maximised
inline constexpr DWORD kFramedStyle = 0x02CF0000;      // overlapped window, clipping children
inline constexpr DWORD kPopupStyle = 0x82080000;       // popup with system menu, clipping children
inline constexpr UINT kProgramIcon = 102;
inline constexpr UINT kMsgTitleError = 20001;
inline constexpr UINT kMsgColourDepth = 20004;
inline constexpr UINT kMsgCrash = 20009;
inline constexpr UINT kMsgBackgroundClass = 20091;

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception);
base::StatusCode CheckColorDepth();
base::StatusCode RegisterMainWindowClass(HINSTANCE instance, HICON icon, WNDPROC procedure);
// mode 0: the system's default procedure; mode 1: the quit-on-input procedure. A background colour
// of -1 makes no window (both outputs null, result 0).
base::StatusCode CreateBackgroundWindow(HINSTANCE instance, HICON icon, const engine::PresentationInfo& info,
                                        const char* title, HWND* window, HBRUSH* brush, int mode);
LRESULT CALLBACK BackgroundWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Leaves the current page and destroys the view of *context, sets *context to null (so the window
// procedure hands everything to the default one from then on), destroys the presentation window
// when it still exists (a preview's owner may have taken it), closes the presentation, and destroys
// the background window and its brush. Any of them may be null.
void ClosePresentationWindow(engine::PresentationContext** context, HWND presentationWindow, HWND backgroundWindow,
                             HBRUSH brush);
DesktopMetrics CurrentDesktopMetrics();

}  // namespace player
