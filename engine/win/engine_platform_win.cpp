/*
 * Implements the engine's platform table with Win32 calls. The engine passes windows as untyped
 * pointers, and the functions here cast them to HWND, convert rectangles and colours to the
 * system's layout and turn results into the engine's types. The functions are gathered in one
 * constant table that Win32Platform hands out. The state kept here is the three cursors, which the
 * table's loadCursors slot fills and the getters return.
 */
#include "engine/win/engine_platform_win.h"

#include <commctrl.h>

#include "engine/engine.h"
#include "engine/win/module_resources.h"

namespace engine {

namespace {

HCURSOR g_arrow = nullptr;
HCURSOR g_wait = nullptr;
HCURSOR g_hand = nullptr;

HINSTANCE Module() {
  void* module = GetModuleInstance();
  // When no instance was set, resources come from the program's own executable.
  return module != nullptr ? static_cast<HINSTANCE>(module) : GetModuleHandleA(nullptr);
}

uintptr_t WinSetTimer(void* window, uint32_t identifier, uint32_t interval) {
  // With no callback given, each tick arrives as a WM_TIMER message at the window, carrying the
  // identifier.
  return SetTimer(static_cast<HWND>(window), identifier, interval, nullptr);
}

void WinKillTimer(void* window, uint32_t identifier) { KillTimer(static_cast<HWND>(window), identifier); }

uint32_t WinLoadString(uint32_t number, char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return 0;
  // The text is cut to fit and terminated: 300 single-byte characters in a 256-byte buffer give
  // 255. A missing string gives 0.
  int length = LoadStringA(Module(), number, buffer, static_cast<int>(size));
  return length > 0 ? static_cast<uint32_t>(length) : 0;
}

int32_t WinMessageBox(void* owner, const char* text, const char* title, uint32_t flags) {
  return MessageBoxA(static_cast<HWND>(owner), text, title, flags);
}

void* WinCreateTooltip(void* owner) {
  HWND tip = CreateWindowExA(WS_EX_TOOLWINDOW, TOOLTIPS_CLASSA, nullptr, WS_POPUP | TTS_ALWAYSTIP, CW_USEDEFAULT,
                             CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, static_cast<HWND>(owner), nullptr, Module(),
                             nullptr);
  if (tip != nullptr) SetWindowPos(tip, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  return tip;
}

void WinDestroyTooltip(void* tooltip) { DestroyWindow(static_cast<HWND>(tooltip)); }

bool WinAddTool(void* tooltip, void* window, uint32_t toolId, const PixelRect& rect, const char* text) {
  if (tooltip == nullptr) return false;
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  // The tooltip subclasses the window and sees its mouse messages itself, so nobody has to relay
  // them.
  info.uFlags = TTF_SUBCLASS;
  info.hwnd = static_cast<HWND>(window);
  info.uId = toolId;
  // RECT holds edges, not sizes: x = 10 with width 20 gives right = 30.
  info.rect = RECT{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  info.hinst = Module();
  info.lpszText = const_cast<char*>(text);
  return SendMessageA(static_cast<HWND>(tooltip), TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)) != 0;
}

void WinRemoveTool(void* tooltip, void* window, uint32_t toolId) {
  if (tooltip == nullptr) return;
  TOOLINFOA info{};
  info.cbSize = sizeof info;
  // Window and id together identify a tool, so they must be the pair given to WinAddTool.
  info.hwnd = static_cast<HWND>(window);
  info.uId = toolId;
  SendMessageA(static_cast<HWND>(tooltip), TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&info));
}

void LoadCursors() {
  // Registers the common control classes, among them the tooltip class that WinCreateTooltip asks
  // for.
  InitCommonControls();
  g_arrow = LoadCursor(nullptr, IDC_ARROW);
  g_wait = LoadCursor(nullptr, IDC_WAIT);
  g_hand = LoadCursorFromFile(Module(), kHandCursorGroup);
}

void FreeCursors() {
  // Only the hand is destroyed; arrow and wait are shared system cursors that must not be.
  // Clearing the handle makes a second call do nothing.
  if (g_hand != nullptr) DestroyCursor(g_hand);
  g_hand = nullptr;
}

uint32_t WinTickCount() { return GetTickCount(); }

void* WinLoadProgramData(uint32_t number) {
  return LoadResourceFromFile(Module(), base::kRtRcData, number, base::kLanguageNeutral);
}

uint32_t WinWindowTextColor() {
  const COLORREF c = GetSysColor(COLOR_WINDOWTEXT);  // 0x00BBGGRR
  // COLORREF keeps red in the low byte and the engine wants it in the high one, so the outer bytes
  // change places: 0x000000FF becomes 0x00FF0000.
  return (GetRValue(c) << 16) | (GetGValue(c) << 8) | GetBValue(c);
}

void WinShowCaret(void* window, int32_t x, int32_t y, int32_t height) {
  HWND hwnd = static_cast<HWND>(window);
  // A height of 0 would make the system choose its own, hence at least 1. CreateCaret replaces an
  // existing caret and leaves the new one hidden, so ShowCaret has to follow. Calling this again
  // therefore moves the caret.
  if (hwnd == nullptr || !CreateCaret(hwnd, nullptr, 1, height > 0 ? height : 1)) return;
  SetCaretPos(x, y);
  ShowCaret(hwnd);
}

void WinHideCaret(void* window) {
  HWND hwnd = static_cast<HWND>(window);
  if (hwnd == nullptr) return;
  HideCaret(hwnd);
  DestroyCaret();
}

void WinCaptureMouse(void* window) {
  if (window != nullptr) SetCapture(static_cast<HWND>(window));
}

void WinReleaseMouse(void* window) {
  // Capture is released only while this window holds it, so a window that has taken it since keeps
  // it.
  if (window != nullptr && GetCapture() == static_cast<HWND>(window)) ReleaseCapture();
}

// Filled slot by slot in a lambda so that the table can be const; a slot not named here keeps the
// value EnginePlatform gives it.
const EnginePlatform kPlatform = [] {
  EnginePlatform p;
  p.setTimer = WinSetTimer;
  p.killTimer = WinKillTimer;
  p.loadString = WinLoadString;
  p.messageBox = WinMessageBox;
  p.createTooltipWindow = WinCreateTooltip;
  p.destroyTooltipWindow = WinDestroyTooltip;
  p.addTool = WinAddTool;
  p.removeTool = WinRemoveTool;
  p.loadCursors = LoadCursors;
  p.freeCursors = FreeCursors;
  p.tickCount = WinTickCount;
  p.loadProgramData = WinLoadProgramData;
  p.windowTextColor = WinWindowTextColor;
  p.showCaret = WinShowCaret;
  p.hideCaret = WinHideCaret;
  p.captureMouse = WinCaptureMouse;
  p.releaseMouse = WinReleaseMouse;
  return p;
}();

}  // namespace

const EnginePlatform& Win32Platform() { return kPlatform; }
HCURSOR GetArrowCursor() { return g_arrow; }
HCURSOR GetWaitCursor() { return g_wait; }
HCURSOR GetHandCursor() { return g_hand; }

}  // namespace engine
