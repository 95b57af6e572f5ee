/*
 * Registers the window classes, creates the background window behind a presentation and takes both
 * windows down again. CreateBackgroundWindow records the pointer's position, which
 * BackgroundWndProc later compares to tell real mouse movement from none. ClosePresentationWindow
 * works in a fixed order, because the view, the window and the presentation depend on each other.
 * CurrentDesktopMetrics collects the numbers that ComputeWindowPlacement needs.
 */
#include "engine/win/window_frame_win.h"

#include "engine/element_tree.h"
#include "engine/view.h"

namespace engine {

namespace {

POINT g_cursorAtCreation{};
constexpr uint32_t kNoColour = 0xFFFFFFFFu;

}  // namespace

base::StatusCode RegisterMainWindowClass(HINSTANCE instance, HICON icon, WNDPROC procedure) {
  // Cursor and background brush stay null, so the system neither sets a class cursor nor erases
  // the window; PresentationWndProc deals with both messages.
  WNDCLASSA wc{};
  wc.style = kMainClassStyle;
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.lpszClassName = kMainWindowClass;
  return RegisterClassA(&wc) != 0 ? base::kSuccess : base::kFail;
}

base::StatusCode CreateBackgroundWindow(HINSTANCE instance, HICON icon, const PresentationInfo& info, const char* title,
                                        HWND* window, HBRUSH* brush, int mode) {
  if (window == nullptr || brush == nullptr) return base::kInvalidArg;
  *window = nullptr;
  *brush = nullptr;
  // Having no background is a success, so callers must test the window for null and not just the
  // status.
  if (info.background == kNoColour) return base::kSuccess;
  char className[128] = "Sandrel screensaver background class";
  LoadStringA(instance, kMsgBackgroundClass, className, sizeof className);
  HBRUSH made = CreateSolidBrush(ColourToColorRef(info.background & 0xFFFFFF));
  WNDCLASSA wc{};
  wc.lpfnWndProc = mode == 1 ? BackgroundWndProc : DefWindowProcA;
  wc.hInstance = instance;
  wc.hIcon = icon;
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.hbrBackground = made;
  wc.lpszClassName = className;
  // Removes a class left by an earlier call, since registering the same name twice fails. The
  // result is ignored, as there is usually nothing to remove.
  UnregisterClassA(className, instance);
  if (RegisterClassA(&wc) == 0) {
    DeleteObject(made);
    return base::kFail;
  }
  // Taken before creation, because the window is visible at once and can get mouse messages
  // immediately.
  GetCursorPos(&g_cursorAtCreation);
  HWND created =
      CreateWindowExA(0, className, title, kBackgroundStyle, 0, 0, 0, 0, nullptr, nullptr, instance, nullptr);
  if (created == nullptr) {
    UnregisterClassA(className, instance);
    DeleteObject(made);
    return base::kFail;
  }
  *window = created;
  *brush = made;
  return base::kSuccess;
}

LRESULT CALLBACK BackgroundWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    // A null cursor hides the pointer over the window, and TRUE ends the processing of the
    // message.
    case WM_SETCURSOR: SetCursor(nullptr); return TRUE;
    case WM_MOUSEMOVE: {
      POINT p{};
      GetCursorPos(&p);
      // Windows also sends WM_MOUSEMOVE when a window appears under a resting pointer, so only a
      // changed position quits.
      if (p.x != g_cursorAtCreation.x || p.y != g_cursorAtCreation.y) PostQuitMessage(0);
      return 0;
    }
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
    case WM_LBUTTONDOWN:
    case WM_RBUTTONDOWN:
    case WM_MBUTTONDOWN: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

void ClosePresentationWindow(PresentationContext** context, HWND presentationWindow, HWND backgroundWindow,
                             HBRUSH brush) {
  // Keeps the presentation reachable after the caller's pointer is cleared, for the two calls that
  // follow the window's destruction.
  PresentationContext* open = context != nullptr ? *context : nullptr;
  if (open != nullptr) {
    LeavePresentation(open);
    DestroyView(open, presentationWindow);
    *context = nullptr;
  }
  // DestroyWindow sends messages to the window procedure, so the view is gone and the context
  // cleared before it runs.
  if (presentationWindow != nullptr && IsWindow(presentationWindow)) DestroyWindow(presentationWindow);
  if (open != nullptr) {
    ForgetElementWalks(open);
    ClosePresentation(open);
  }
  if (backgroundWindow != nullptr) DestroyWindow(backgroundWindow);
  // The brush paints the background window, so it goes after that window.
  if (brush != nullptr) DeleteObject(brush);
}

DesktopMetrics CurrentDesktopMetrics() {
  RECT desktop{};
  GetWindowRect(GetDesktopWindow(), &desktop);
  DesktopMetrics m{};
  m.width = desktop.right - desktop.left;
  m.height = desktop.bottom - desktop.top;
  // Thickness of a resizable window's border, which the placement adds on both sides.
  m.frameWidth = GetSystemMetrics(SM_CXFRAME);
  m.frameHeight = GetSystemMetrics(SM_CYFRAME);
  m.captionHeight = GetSystemMetrics(SM_CYCAPTION);
  return m;
}

}  // namespace engine
