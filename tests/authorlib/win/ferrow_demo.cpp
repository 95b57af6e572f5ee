// The demo of ferrow.dll: a window that shows the library at work with its own resources. The main
// menu (1400) and its accelerators (1301); the paragraph ruler with a column and its three markers; the
// icon list filled with the element-class icons and the transition names of RCDATA 20270 as word-broken
// labels, one item selected; the colour, font-size and range controls; and the password dialog 4000
// beside it. Ends by itself after the seconds given as its argument (default 8), or when closed.
#include <windows.h>

#include <commctrl.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "authorlib/win/ferrow.h"
#include "base/byte_order.h"
#include "base/memblock.h"

using namespace authorlib;

namespace {

constexpr int kListId = 300;
constexpr UINT kListInsert = 0x0FFC;  // the icon list's insert message
constexpr UINT_PTR kEndTimer = 1;

// An element-class icon drawn into a 64 x 64 picture on white, as the icon list takes it.
HBITMAP IconPicture(HDC screen, int number) {
  HDC dc = CreateCompatibleDC(screen);
  HBITMAP picture = CreateCompatibleBitmap(screen, 64, 64);
  HGDIOBJ old = SelectObject(dc, picture);
  RECT all = {0, 0, 64, 64};
  FillRect(dc, &all, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
  DrawIconEx(dc, 8, 8, GetIconRes(static_cast<uint32_t>(number)), 48, 48, 0, nullptr, DI_NORMAL);
  SelectObject(dc, old);
  DeleteDC(dc);
  return picture;
}

// The transition names of RCDATA 20270 (zero-ended strings) as labels of the icon list.
void FillIconList(HWND list) {
  void* names = GetQdkBinaryRes(MAKEINTRESOURCEA(20270));
  if (names == nullptr) return;
  const auto* bytes = static_cast<const uint8_t*>(names);
  uint32_t count = base::LoadLe32(bytes);
  HDC screen = GetDC(nullptr);
  int item = 0;
  for (uint32_t at = 0; at < count && item < 14;) {
    const char* label = reinterpret_cast<const char*>(bytes + 4 + at);
    size_t length = strnlen(label, count - at);
    LVITEMA record = {};
    record.mask = LVIF_IMAGE | LVIF_PARAM | LVIF_TEXT;
    record.iItem = item;
    record.iImage = static_cast<int>(reinterpret_cast<intptr_t>(IconPicture(screen, 1250 + 2 * item)));
    record.lParam = item;
    record.pszText = const_cast<char*>(label);
    SendMessageA(list, kListInsert, 0, reinterpret_cast<LPARAM>(&record));
    at += static_cast<uint32_t>(length) + 1;
    ++item;
  }
  ReleaseDC(nullptr, screen);
  base::OwnFreeMem(names);
}

HWND Child(HWND parent, const char* className, int id, DWORD style, int x, int y, int width, int height,
           const char* text = "") {
  HWND child = CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
  SendMessageA(child, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(DEFAULT_GUI_FONT)), FALSE);
  return child;
}

// A text of the library's string table under a heading.
void Label(HWND parent, int x, int y, const char* heading, uint32_t number) {
  char text[300];
  char shown[360];
  GetString(text, number, sizeof(text));
  std::snprintf(shown, sizeof(shown), "%s\n%s", heading, text);
  Child(parent, "STATIC", -1, 0, x, y, 260, 40, shown);
}

void Build(HWND window) {
  HWND ruler = Child(window, "Brimwa32 Ruler", 200, 0, 0, 0, 720, 0);
  auto height = static_cast<int>(SendMessageA(ruler, WM_USER + 10, 0, 0));
  SetWindowPos(ruler, nullptr, 0, 0, 720, height, SWP_NOMOVE | SWP_NOZORDER);
  SendMessageA(ruler, WM_USER + 11, 0x10000, 0);  // one pixel a unit
  SendMessageA(ruler, WM_USER + 1, 10, 700);
  SendMessageA(ruler, WM_USER + 2, 40, 620);
  SendMessageA(ruler, WM_USER + 4, 30, 0);
  SendMessageA(ruler, WM_USER + 6, 60, 0);
  SendMessageA(ruler, WM_USER + 8, 40, 0);

  int top = height + 8;
  HWND list = Child(window, "xListControl", kListId, WS_BORDER, 8, top, 420, 400);
  FillIconList(list);
  SendMessageA(list, WM_SETCURSOR, reinterpret_cast<WPARAM>(list), MAKELPARAM(HTCLIENT, WM_MOUSEMOVE));
  SendMessageA(list, WM_KEYDOWN, VK_HOME, 0);  // the first item selected

  int x = 444;
  Child(window, "STATIC", -1, 0, x, top, 260, 18, "Farbe (xColorControl):");
  HWND colour = Child(window, "xColorControl", 210, WS_TABSTOP, x, top + 20, 200, 300);
  SendMessageA(colour, WM_USER + 1, 0x00FF0000, 0);  // "rot"
  Child(window, "STATIC", -1, 0, x, top + 60, 260, 18,
        "Schriftgr\xF6\xDF"
        "e (xFontSize):");
  HWND size = Child(window, "xFontSize", 220, WS_TABSTOP, x, top + 80, 90, 300);
  SendMessageA(size, WM_USER + 1, 0, 14);
  Child(window, "STATIC", -1, 0, x, top + 120, 260, 18, "Wert 0 bis 100 (xRangeField):");
  HWND range = Child(window, "xRangeField", 230, WS_TABSTOP | WS_BORDER, x, top + 140, 90, 24);
  SendMessageA(range, WM_USER + 1, 0, 100);
  SendMessageA(range, WM_USER + 2, 42, 0);
  Label(window, x, top + 180, "Einstellungen (Text 20240):", 20240);
}

INT_PTR CALLBACK PasswordProc(HWND dialog, UINT message, WPARAM wParam, LPARAM) {
  if (message == WM_INITDIALOG) {
    SetDlgItemTextA(dialog, 4001, "geheim");
    return TRUE;
  }
  if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
    DestroyWindow(dialog);
    return TRUE;
  }
  return FALSE;
}

LRESULT CALLBACK MainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_CREATE: Build(window); return 0;
    case WM_TIMER:
      if (wParam == kEndTimer) DestroyWindow(window);
      return 0;
    case WM_DESTROY: PostQuitMessage(0); return 0;
    default: return DefWindowProcA(window, message, wParam, lParam);
  }
}

}  // namespace

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
  int seconds = commandLine != nullptr && commandLine[0] != '\0' ? std::atoi(commandLine) : 8;
  WNDCLASSA wc = {};
  wc.lpfnWndProc = MainProc;
  wc.hInstance = instance;
  wc.hIcon = GetIconRes(1201);
  wc.hCursor = LoadCursorA(nullptr, IDC_ARROW);
  wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
  wc.lpszClassName = "FerrowDemo";
  if (RegisterClassA(&wc) == 0) return 1;
  HWND window = CreateWindowExA(0, "FerrowDemo", "ferrow.dll: Steuerelemente und Ressourcen", WS_OVERLAPPEDWINDOW, 0, 0,
                                740, 520, nullptr, GetMenuRes(1400), instance, nullptr);
  if (window == nullptr) {
    std::fprintf(stderr, "ferrow_demo: the window could not be made (error %lu)\n", GetLastError());
    return 1;
  }
  ShowWindow(window, SW_SHOW);
  HWND password = GetDialogRes(window, MAKEINTRESOURCEA(4000), PasswordProc, 0);
  if (password != nullptr) {
    SetWindowPos(password, nullptr, 10, 530, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
    ShowWindow(password, SW_SHOW);
  }
  SetTimer(window, kEndTimer, static_cast<UINT>(seconds) * 1000, nullptr);
  HACCEL accelerators = GetAccelRes(1301);
  MSG message;
  while (GetMessageA(&message, nullptr, 0, 0) > 0) {
    if (password != nullptr && IsWindow(password) && IsDialogMessageA(password, &message)) continue;
    if (TranslateAcceleratorA(window, accelerators, &message) != 0) continue;
    TranslateMessage(&message);
    DispatchMessageA(&message);
  }
  return 0;
}
