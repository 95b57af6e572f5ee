// The presentation window's message handler that every front end forwards to (PresentationWndProc):
// the engine's private messages, hit testing from the top layer down (engine/element_tree.h walks the
// layers), and the routing of mouse, key, timer and cursor messages to the elements' input interfaces
// and event scripts. The handler decodes a message once and calls one handler per message.
//
// Portable: the window system is reached through WindowPlatform (engine/win/window_platform_win.cpp
// over Win32; tests fake it). Message numbers are the system's. The pointer's position and the one of
// the previous mouse move are kept in the presentation context.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "engine/element.h"
#include "engine/element_tree.h"
#include "engine/page_history.h"
#include "engine/platform.h"

namespace engine {

struct PresentationContext;

// --- The system's message numbers the handler reads ---
inline constexpr uint32_t kWmSize = 0x0005;
inline constexpr uint32_t kWmPaint = 0x000F;
inline constexpr uint32_t kWmClose = 0x0010;
inline constexpr uint32_t kWmEraseBkgnd = 0x0014;
inline constexpr uint32_t kWmSetCursor = 0x0020;
inline constexpr uint32_t kWmKeyDown = 0x0100;
inline constexpr uint32_t kWmKeyUp = 0x0101;
inline constexpr uint32_t kWmChar = 0x0102;
inline constexpr uint32_t kWmSysKeyDown = 0x0104;
inline constexpr uint32_t kWmSysKeyUp = 0x0105;
inline constexpr uint32_t kWmTimer = 0x0113;
inline constexpr uint32_t kWmMouseMove = 0x0200;
inline constexpr uint32_t kWmLButtonDown = 0x0201;
inline constexpr uint32_t kWmLButtonUp = 0x0202;
inline constexpr uint32_t kWmLButtonDblClk = 0x0203;
inline constexpr uint32_t kWmRButtonDown = 0x0204;
inline constexpr uint32_t kWmRButtonUp = 0x0205;
inline constexpr uint32_t kWmMButtonDown = 0x0207;
inline constexpr uint32_t kWmMButtonUp = 0x0208;
inline constexpr uint32_t kWmCaptureChanged = 0x0215;
inline constexpr uint32_t kWmQueryNewPalette = 0x030F;
inline constexpr uint32_t kWmPaletteChanged = 0x0311;
inline constexpr uint32_t kWmUser = 0x0400;
inline constexpr uint32_t kSizeMinimized = 1;
inline constexpr uint32_t kSizeMaxShow = 3;
inline constexpr uint32_t kSizeMaxHide = 4;
inline constexpr uint32_t kHitClient = 1;

// --- The engine's private messages ---
inline constexpr uint32_t PM_GET_DISPLAY_INFO = kWmUser + 0x08;
inline constexpr uint32_t PM_GET_PAGE_RECORD = kWmUser + 0x0D;
inline constexpr uint32_t PM_TEXT_INPUT = kWmUser + 0x0E;
inline constexpr uint32_t PM_GET_BASE_DIR = kWmUser + 0x63;
inline constexpr uint32_t PM_EXIT = kWmUser + 0x64;
inline constexpr uint32_t PM_LOAD_DIALOG = kWmUser + 0x65;
inline constexpr uint32_t PM_TRANSITION_TICK = kWmUser + 0x66;
inline constexpr uint32_t PM_LOAD_PRESENTATION = kWmUser + 0x67;
inline constexpr uint32_t PM_CLOSE_PRESENTATION = kWmUser + 0x68;
inline constexpr uint32_t PM_SET_FILE_NAME = kWmUser + 0x6A;
inline constexpr uint32_t PM_SET_EXIT_FLAGS = kWmUser + 0x6B;
inline constexpr uint32_t PM_PLAY_END = kWmUser + 0x6C;
inline constexpr uint32_t PM_SCROLL_END = 0x9DF;
inline constexpr uint32_t PM_AUDIO_BUFFER_DONE = 0x9E0;
inline constexpr uint32_t PM_AUDIO_END = 0x9E1;
inline constexpr uint32_t PM_ANIMATION_TICK = 0x9E2;

// Forced cursors of the context.
enum ForcedCursor : uint32_t { kCursorFree = 0, kCursorNone = 1, kCursorArrow = 2, kCursorHand = 3, kCursorWait = 4 };

// The message as the loop read it (MSG): the pointer in screen coordinates.
struct LoopMessage {
  void* window = nullptr;
  uint32_t message = 0;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  uint32_t time = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// The window system's side of the handler. Every slot of the table that is not installed does nothing
// (the default procedure answers 0).
struct WindowPlatform {
  intptr_t (*defaultProc)(void* window, uint32_t message, uintptr_t wParam,
                          intptr_t lParam) = [](void*, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
  void (*postMessage)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) = [](void*, uint32_t,
                                                                                              uintptr_t, intptr_t) {};
  intptr_t (*sendMessage)(void* window, uint32_t message, uintptr_t wParam,
                          intptr_t lParam) = [](void*, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
  bool (*getUpdateRect)(void* window, PixelRect* rect) = [](void*, PixelRect*) {
    return false;
  };  // false: nothing to paint
  void (*validate)(void* window) = [](void*) {};
  void (*setFocus)(void* window) = [](void*) {};
  void (*setCursor)(uint32_t cursor) = [](uint32_t) {};  // a ForcedCursor value (kCursorNone hides it)
  void (*screenToClient)(void* window, int32_t* x, int32_t* y) = [](void*, int32_t*, int32_t*) {};
  // True when the message being handled was sent by the window's own thread (not by another thread).
  bool (*fromOwnThread)(void* window) = [](void*) { return false; };
};
const WindowPlatform& GetWindowPlatform();
void SetWindowPlatform(const WindowPlatform* platform);  // null: the do-nothing table

intptr_t PresentationWndProc(PresentationContext* context, void* window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam, const LoopMessage* lastMessage);

// --- Input ---
void ScreenToWindowPoint(void* window, const LoopMessage* message, int32_t* x, int32_t* y);
// The shape test of an element against a point of the view (rectangle, ellipse, polygon).
bool ElementContainsPoint(PresentationContext* context, const ElementInstance* instance, int32_t x, int32_t y);

}  // namespace engine
