// The screen saver's helper in the end-to-end run (tests/e2e/screensaver_e2e.py):
//   saver_test_host host LIFETIME_MS   a white 152 x 112 window at (40, 40), standing in for the
//                                      preview of the display settings; prints its handle in decimal,
//                                      then runs its messages and destroys the window after LIFETIME_MS
//   saver_test_host texts TITLE WAIT_MS  waits for a top-level window titled TITLE, prints the text of
//                                      each of its child windows on a line and closes it (IDOK);
//                                      exit code 1 when none came
//   saver_test_host nudge TITLE        posts a WM_MOUSEMOVE (the cursor unmoved) to every top-level
//                                      window titled TITLE
//   saver_test_host children TITLE     prints "CLASS|TEXT|LEFT TOP RIGHT BOTTOM|VISIBLE|STYLE" (screen
//                                      coordinates, style in hexadecimal) for every child window of
//                                      the top-level window titled TITLE
//   saver_test_host list TITLE         prints "CLASS|LEFT TOP RIGHT BOTTOM|VISIBLE" for every top-level
//                                      window titled TITLE
//   saver_test_host close TITLE        posts WM_CLOSE to the top-level window titled TITLE (the host
//                                      window closed when the script is done, not at the end of a
//                                      lifetime that a slow machine might outrun)
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

constexpr int kPreviewWidth = 152;
constexpr int kPreviewHeight = 112;
constexpr int kPreviewPos = 40;
constexpr UINT_PTR kLifetimeTimer = 1;

LRESULT CALLBACK HostProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER: DestroyWindow(window); return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

int Host(UINT lifetime) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = HostProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  wc.lpszClassName = "Saver preview host";
  if (RegisterClassA(&wc) == 0) return 1;
  HWND window =
      CreateWindowExA(0, wc.lpszClassName, "Saver preview host", WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN, kPreviewPos,
                      kPreviewPos, kPreviewWidth, kPreviewHeight, nullptr, nullptr, wc.hInstance, nullptr);
  if (window == nullptr) return 1;
  std::printf("%lu\n", static_cast<unsigned long>(reinterpret_cast<uintptr_t>(window)));
  std::fflush(stdout);
  SetTimer(window, kLifetimeTimer, lifetime, nullptr);
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  return 0;
}

BOOL CALLBACK CollectChildText(HWND child, LPARAM texts) {
  char text[1024] = "";
  GetWindowTextA(child, text, sizeof text);
  if (text[0] != 0) reinterpret_cast<std::string*>(texts)->append(text).append("\n");
  return TRUE;
}

std::string ChildTexts(HWND window) {
  std::string texts;
  EnumChildWindows(window, CollectChildText, reinterpret_cast<LPARAM>(&texts));
  return texts;
}

int Texts(const char* title, DWORD wait) {
  const ULONGLONG end = GetTickCount64() + wait;
  HWND window = nullptr;
  while ((window = FindWindowA(nullptr, title)) == nullptr || !IsWindowVisible(window)) {
    if (GetTickCount64() > end) return 1;
    Sleep(20);
  }
  // The box may still be filling its controls: its texts once they have held still for 200 ms (or
  // whatever it shows when the wait is over).
  std::string texts = ChildTexts(window), last;
  for (ULONGLONG still = GetTickCount64(); GetTickCount64() < end; Sleep(20)) {
    last = ChildTexts(window);
    if (last != texts || texts.empty()) {
      texts = last;
      still = GetTickCount64();
    } else if (GetTickCount64() - still >= 200) {
      break;
    }
  }
  std::fputs(texts.c_str(), stdout);
  std::fflush(stdout);
  PostMessageA(window, WM_COMMAND, IDOK, 0);
  return 0;
}

struct Nudge {
  const char* title;
  int count;
};

BOOL CALLBACK NudgeWindow(HWND window, LPARAM data) {
  auto* nudge = reinterpret_cast<Nudge*>(data);
  wchar_t wideText[256] = L"";
  char text[256] = "";
  InternalGetWindowText(window, wideText, 256);
  WideCharToMultiByte(CP_ACP, 0, wideText, -1, text, sizeof text, nullptr, nullptr);
  if (std::strcmp(text, nudge->title) != 0) return TRUE;
  POINT p{};
  GetCursorPos(&p);
  ScreenToClient(window, &p);
  PostMessageA(window, WM_MOUSEMOVE, 0, MAKELPARAM(p.x, p.y));
  ++nudge->count;
  return TRUE;
}

BOOL CALLBACK ListWindow(HWND window, LPARAM data) {
  wchar_t wideText[256] = L"";
  char text[256] = "";
  InternalGetWindowText(window, wideText, 256);
  WideCharToMultiByte(CP_ACP, 0, wideText, -1, text, sizeof text, nullptr, nullptr);
  if (std::strcmp(text, reinterpret_cast<const char*>(data)) != 0) return TRUE;
  char className[256] = "";
  GetClassNameA(window, className, sizeof className);
  RECT r{};
  GetWindowRect(window, &r);
  std::printf("%s|%ld %ld %ld %ld|%d\n", className, static_cast<long>(r.left), static_cast<long>(r.top),
              static_cast<long>(r.right), static_cast<long>(r.bottom), IsWindowVisible(window) ? 1 : 0);
  return TRUE;
}

BOOL CALLBACK ListChild(HWND child, LPARAM) {
  wchar_t wideText[256] = L"";
  char text[256] = "";
  InternalGetWindowText(child, wideText, 256);
  WideCharToMultiByte(CP_ACP, 0, wideText, -1, text, sizeof text, nullptr, nullptr);
  char className[256] = "";
  GetClassNameA(child, className, sizeof className);
  RECT r{};
  GetWindowRect(child, &r);
  std::printf("%s|%s|%ld %ld %ld %ld|%d|%08lX\n", className, text, static_cast<long>(r.left), static_cast<long>(r.top),
              static_cast<long>(r.right), static_cast<long>(r.bottom), IsWindowVisible(child) ? 1 : 0,
              static_cast<unsigned long>(GetWindowLongA(child, GWL_STYLE)));
  return TRUE;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::strcmp(argv[1], "host") == 0)
    return Host(static_cast<UINT>(std::strtoul(argv[2], nullptr, 10)));
  if (argc == 4 && std::strcmp(argv[1], "texts") == 0) {
    return Texts(argv[2], static_cast<DWORD>(std::strtoul(argv[3], nullptr, 10)));
  }
  if (argc == 3 && std::strcmp(argv[1], "nudge") == 0) {
    Nudge nudge{argv[2], 0};
    EnumWindows(NudgeWindow, reinterpret_cast<LPARAM>(&nudge));
    std::printf("%d\n", nudge.count);
    return nudge.count > 0 ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "children") == 0) {
    HWND window = FindWindowA(nullptr, argv[2]);
    if (window == nullptr) return 1;
    EnumChildWindows(window, ListChild, 0);
    return 0;
  }
  if (argc == 3 && std::strcmp(argv[1], "close") == 0) {
    HWND window = FindWindowA(nullptr, argv[2]);
    return window != nullptr && PostMessageA(window, WM_CLOSE, 0, 0) ? 0 : 1;
  }
  if (argc == 3 && std::strcmp(argv[1], "list") == 0) {
    EnumWindows(ListWindow, reinterpret_cast<LPARAM>(argv[2]));
    return 0;
  }
  std::fputs(
      "usage: saver_test_host host MS | texts TITLE WAIT_MS | nudge TITLE | children TITLE | list TITLE |"
      " close TITLE\n",
      stderr);
  return 2;
}
