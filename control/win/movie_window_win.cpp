/*
 * Runs the video window of a page on the system's MCIWndClass: it loads the library that registers
 * the class, creates the window and subclasses it. RegisterVideoClass has to succeed before
 * CreateVideoWindow can find the class. Subclass stores the movie's state in the window and puts
 * MciVideoWndProc in front of the class's procedure. From then on the page window decides the
 * cursor and gets a copy of the mouse messages, while the class still does its own work.
 */
#include "control/win/movie_window_win.h"

#include <string>
#include <vfw.h>
#include <windowsx.h>

namespace control {

// The portable code uses its own copies of these SDK numbers. The checks here and below stop the
// build if one differs, since a wrong number would send the window a different message or command.
static_assert(kMciWndmNotifyMode == MCIWNDM_NOTIFYMODE && kMciWndmOpenA == MCIWNDM_OPENA &&
              kMciWndmSetTimers == MCIWNDM_SETTIMERS && kMciWndmSetTimeFormatA == MCIWNDM_SETTIMEFORMATA);
static_assert(kMciPlay == MCI_PLAY && kMciStop == MCI_STOP && kMciPause == MCI_PAUSE && kMciResume == MCI_RESUME &&
              kMciSeek == MCI_SEEK && kMciClose == MCI_CLOSE && kMciTo == MCI_TO);
static_assert(kMciModeStop == MCI_MODE_STOP && kMciModePlay == MCI_MODE_PLAY && kMciModePause == MCI_MODE_PAUSE &&
              kMciModeNotReady == MCI_MODE_NOT_READY);
static_assert(kMovieWindowStyle == (WS_CHILD | WS_DISABLED | MCIWNDF_NOOPEN | MCIWNDF_NOERRORDLG | MCIWNDF_NOTIFYMODE |
                                    MCIWNDF_NOMENU | MCIWNDF_NOPLAYBAR));
static_assert(kSwpShowWindow == SWP_SHOWWINDOW && kSwpHideWindow == SWP_HIDEWINDOW && kSwpNoRedraw == SWP_NOREDRAW &&
              kSwpNoActivate == SWP_NOACTIVATE && kSwpNoZOrder == SWP_NOZORDER);
static_assert(kWmSetRedraw == WM_SETREDRAW && kWmCloseWindow == WM_CLOSE);

namespace {

// The class's name, and the library and function that register it.
constexpr char kVideoClass[] = "MCIWndClass";
// The class comes from this library, and its window procedure lives there, so the library must
// stay loaded while such windows exist.
constexpr char kVideoLibrary[] = "MSVFW32.DLL";
constexpr char kRegisterFunction[] = "MCIWndRegisterClass";
// Older systems pass the module instance; later ones take nothing. The caller cleans the stack, so
// both accept the call.
using RegisterClassFunction = BOOL(__cdecl*)(HINSTANCE);

// The library from the system folder, never from the current or the program's folder.
HMODULE LoadSystemLibrary(const char* name) {
  char folder[MAX_PATH];
  const UINT length = GetSystemDirectoryA(folder, MAX_PATH);
  // Zero is a failure; a value of MAX_PATH or more means that the folder did not fit and the
  // buffer holds no usable path.
  if (length == 0 || length >= MAX_PATH) return nullptr;
  const std::string path = std::string(folder, length) + "\\" + name;
  return LoadLibraryA(path.c_str());
}

// Window handles pass through as void*, so the portable side needs no Windows types. Apart from
// the module and the loaded library it keeps nothing; each movie's state stays with its window.
class Win32MovieWindows : public MovieWindowSystem {
 public:
  explicit Win32MovieWindows(HINSTANCE module) : module_(module) {}

  int32_t RegisterVideoClass() override {
    // Loaded once and kept for later calls; after a failure the next call tries again. Zero is
    // returned when the library or its function is missing or the registration fails.
    if (library_ == nullptr) library_ = LoadSystemLibrary(kVideoLibrary);
    if (library_ == nullptr) return 0;
    auto registerClass =
        reinterpret_cast<RegisterClassFunction>(reinterpret_cast<void*>(GetProcAddress(library_, kRegisterFunction)));
    return registerClass != nullptr ? registerClass(module_) : 0;
  }
  void* CreateVideoWindow(void* parent, uint32_t style) override {
    // Created at the parent's origin with no size; Place gives it its rectangle later.
    return CreateWindowExA(0, kVideoClass, nullptr, style, 0, 0, 0, 0, static_cast<HWND>(parent), nullptr, module_,
                           nullptr);
  }
  intptr_t Send(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    return SendMessageA(static_cast<HWND>(window), message, wParam, lParam);
  }
  void Place(void* window, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags) override {
    // The null insert-after handle means the top of the z-order, unless `flags` holds
    // kSwpNoZOrder.
    SetWindowPos(static_cast<HWND>(window), nullptr, x, y, width, height, flags);
  }
  void Enable(void* window, bool enable) override { EnableWindow(static_cast<HWND>(window), enable ? TRUE : FALSE); }
  void Size(void* window, int32_t* width, int32_t* height) override {
    // Stays zero if the window is gone, so the size is then 0 by 0. The rectangle is that of the
    // whole window, not just its client area.
    RECT r{};
    GetWindowRect(static_cast<HWND>(window), &r);
    *width = r.right - r.left;
    *height = r.bottom - r.top;
  }
  void Subclass(void* window, MciMovieState* state) override {
    // The state goes in before the procedure that reads it. Only the pointer is stored, so `state`
    // must stay alive until Unsubclass or the window's end.
    SetWindowLongPtrW(static_cast<HWND>(window), GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
    SetWindowLongPtrW(static_cast<HWND>(window), GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(MciVideoWndProc));
  }
  void Unsubclass(void* window) override {
    HWND hwnd = static_cast<HWND>(window);
    // Restores the class's own procedure instead of a saved one, so any subclassing added on top
    // of this one goes too. The state pointer stays in the window but MciVideoWndProc no longer
    // reads it.
    SetWindowLongPtrW(hwnd, GWLP_WNDPROC, static_cast<LONG_PTR>(GetClassLongPtrW(hwnd, GCLP_WNDPROC)));
  }
  void BringToForeground(void* window) override { SetForegroundWindow(static_cast<HWND>(window)); }

 private:
  HINSTANCE module_;
  HMODULE library_ = nullptr;
};

}  // namespace

LRESULT CALLBACK MciVideoWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const auto* state = reinterpret_cast<const MciMovieState*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (state != nullptr && state->pageWindow != nullptr) {
    HWND page = static_cast<HWND>(state->pageWindow);
    // Sent, not posted, because the answer is needed at once; the class's procedure does not see
    // this message.
    if (message == WM_SETCURSOR) return SendMessageW(page, WM_SETCURSOR, wParam, lParam);
    if (message >= WM_MOUSEFIRST && message <= WM_MOUSEWHEEL) {
      // The message's own position is relative to the video window, so the screen position is
      // converted for the page: screen (500, 300) with the page's client area at (100, 50) gives
      // (400, 250). The signed macros keep negative positions on monitors left of or above the
      // primary one.
      const DWORD position = GetMessagePos();
      POINT point{GET_X_LPARAM(position), GET_Y_LPARAM(position)};
      ScreenToClient(page, &point);
      // Posted, so the page handles it later; the same message still goes on to the class's
      // procedure below.
      PostMessageW(page, message, wParam, MAKELPARAM(point.x, point.y));
    }
  }
  auto classProc = reinterpret_cast<WNDPROC>(GetClassLongPtrW(window, GCLP_WNDPROC));
  // Called through CallWindowProcW because the value may be a handle standing for a procedure of
  // the other character set, which cannot be called directly.
  return classProc != nullptr ? CallWindowProcW(classProc, window, message, wParam, lParam) : 0;
}

MovieWindowSystem& Win32MovieWindowSystem(HINSTANCE module) {
  // Built on the first call; the `module` of later calls is ignored.
  static Win32MovieWindows system(module);
  return system;
}

}  // namespace control
