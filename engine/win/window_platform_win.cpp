/*
 * Carries the window operations that the portable message handler calls through a WindowPlatform
 * table, mostly as thin casts around Win32 calls. InstallPlayerEngine registers this table
 * together with the element, system, view, palette and timer services, so it has to run before
 * messages reach the handler. ToLoopMessage converts what the message loop read into the engine's
 * own form.
 */
#include "engine/appl_side.h"
#include "engine/element.h"
#include "engine/engine.h"
#include "engine/text_element.h"
#include "engine/tick_timer.h"
#include "engine/view_palette.h"
#include "engine/win/engine_platform_win.h"
#include "engine/win/palette_win.h"
#include "engine/win/player_platform_win.h"
#include "engine/win/tick_timer_win.h"

namespace engine {

namespace {

HWND Wnd(void* w) { return static_cast<HWND>(w); }

intptr_t DefaultProc(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return DefWindowProcA(Wnd(window), message, wParam, lParam);
}

// Returns before the message is handled, whereas Send waits for the window procedure's result.
void Post(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  PostMessageA(Wnd(window), message, wParam, lParam);
}

intptr_t Send(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return SendMessageA(Wnd(window), message, wParam, lParam);
}

bool UpdateRect(void* window, PixelRect* rect) {
  RECT r{};
  // FALSE asks for no background erase. The region stays invalid, so the paint handler still has
  // to call Validate.
  if (!GetUpdateRect(Wnd(window), &r, FALSE)) return false;
  *rect = PixelRect{r.left, r.top, r.right - r.left, r.bottom - r.top};
  return rect->width > 0 && rect->height > 0;
}

// A null rectangle validates the whole client area, without which Windows keeps sending WM_PAINT.
void Validate(void* window) { ValidateRect(Wnd(window), nullptr); }
void Focus(void* window) { SetFocus(Wnd(window)); }

void Cursor(uint32_t cursor) {
  switch (cursor) {
    case kCursorNone: SetCursor(nullptr); break;
    // The engine's own hand is preferred; the system's serves when there is none.
    case kCursorHand: SetCursor(GetHandCursor() != nullptr ? GetHandCursor() : LoadCursor(nullptr, IDC_HAND)); break;
    case kCursorWait: SetCursor(GetWaitCursor() != nullptr ? GetWaitCursor() : LoadCursor(nullptr, IDC_WAIT)); break;
    // Any number without a case above shows the arrow.
    default: SetCursor(GetArrowCursor() != nullptr ? GetArrowCursor() : LoadCursor(nullptr, IDC_ARROW)); break;
  }
}

void ToClient(void* window, int32_t* x, int32_t* y) {
  POINT p{*x, *y};
  ScreenToClient(Wnd(window), &p);
  *x = p.x;
  *y = p.y;
}

bool OwnThread(void* window) {
  // Both tests are needed: the window must belong to the running thread, and the message in
  // progress must not have been sent by another thread.
  return GetWindowThreadProcessId(Wnd(window), nullptr) == GetCurrentThreadId() && !InSendMessage();
}

const WindowPlatform kWindow = [] {
  WindowPlatform p;
  p.defaultProc = DefaultProc;
  p.postMessage = Post;
  p.sendMessage = Send;
  p.getUpdateRect = UpdateRect;
  p.validate = Validate;
  p.setFocus = Focus;
  p.setCursor = Cursor;
  p.screenToClient = ToClient;
  p.fromOwnThread = OwnThread;
  return p;
}();

}  // namespace

const WindowPlatform& Win32WindowPlatform() { return kWindow; }

void InstallPlayerEngine() {
  SetElementTables(&PlayerElementTables());
  SetEnginePlatform(&Win32Platform());
  SetViewPlatform(&Win32ViewPlatform());
  SetWindowPlatform(&Win32WindowPlatform());
  SetPalettePlatform(&Win32PalettePlatform());
  SetTickTimers(&Win32TickTimers());
}

LoopMessage ToLoopMessage(const MSG& msg) {
  LoopMessage m;
  m.window = msg.hwnd;
  m.message = msg.message;
  m.wParam = msg.wParam;
  m.lParam = msg.lParam;
  m.time = msg.time;
  // The point is in screen coordinates; ScreenToWindowPoint converts it later.
  m.x = msg.pt.x;
  m.y = msg.pt.y;
  return m;
}

}  // namespace engine
