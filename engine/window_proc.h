// The presentation window's message handler that every front end forwards to (PresentationWndProc),
// the engine's private messages, the walks over all element instances in layer order, hit testing
// from the top layer down, the routing of mouse, key, timer and cursor messages to the elements'
// input interfaces and event scripts, link following and the page history.
//
// Layers, bottom to top: the presentation element; background (mask 2: the presentation's background
// pages, then the current page's own); the current page (mask 4); foreground (mask 1: the current
// page's own foreground pages, then the presentation's). A page is visited with its children.
//
// Walks never keep an instance's address across a callback: pages and children are found again by
// their chunk after every call, so a callback may remove the instance it is given, and a page switch
// inside a walk (a click on a link) takes the old page out of the tree at once but destroys it only
// when the outermost walk has ended.
//
// Portable: the window system is reached through WindowPlatform (engine/win/window_platform_win.cpp
// over Win32; tests fake it). Message numbers are the system's.
//
// Memory: the page history is a DataMem of zero-ended names in the context; SetCurrentPageName hands
// back the context's own name block.
#pragma once
#include <cstdint>

#include "engine/element.h"
#include "engine/platform.h"
#include "base/status.h"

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

// Layer masks of the walks.
inline constexpr uint32_t kLayerForeground = 1;
inline constexpr uint32_t kLayerBackground = 2;
inline constexpr uint32_t kLayerPage = 4;
inline constexpr uint32_t kLayerAll = 7;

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
  intptr_t (*defaultProc)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) =
      [](void*, uint32_t, uintptr_t, intptr_t) -> intptr_t { return 0; };
  void (*postMessage)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) =
      [](void*, uint32_t, uintptr_t, intptr_t) {};
  bool (*getUpdateRect)(void* window, PixelRect* rect) = [](void*, PixelRect*) { return false; };  // false: nothing to paint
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

// --- Walks ---
using ElementCallback = int32_t (*)(ElementInstance* instance, int32_t index, void* user);
int32_t ForEachElement(PresentationContext* context, ElementCallback callback, void* user, uint32_t layerMask);
int32_t ForEachElementReverse(PresentationContext* context, ElementCallback callback, void* user, uint32_t layerMask);
// The walk over one array of pages (each with its children): the count visited; *stopped when a
// callback returned 0.
int32_t ForEachElementInPage(PresentationContext* context, void** array, ElementCallback callback, void* user,
                             bool reverse, bool* stopped);
// The children of the page of `pageChunk` in `array`, forward or from the last one.
int32_t ForEachChildInstance(void** array, const void* pageChunk, ElementCallback callback, void* user,
                             bool* stopped);
int32_t ForEachChildInstanceReverse(void** array, const void* pageChunk, ElementCallback callback, void* user,
                                    bool* stopped);
// Walk depth: a page taken out during a walk is destroyed when the outermost walk ends.
void BeginElementWalk(PresentationContext* context);
void EndElementWalk(PresentationContext* context);
bool InElementWalk(PresentationContext* context);
// Takes the page's record out of `array` (and, for the current page, the page layers with it) and
// destroys them when the outermost walk ends.
void DeferPageDestruction(PresentationContext* context, void** array, ElementInstance* page);
// Set on a page taken out of the tree whose destruction waits: its layer pages are already gone.
inline constexpr uint32_t kElemLeftPage = 0x40000000u;
// Frees the per-context state of this module (walk depth, deferred pages); for ClosePresentation's
// callers, after LeavePresentation.
void ForgetWindowState(PresentationContext* context);

// --- Finders ---
ElementInstance* FindElementBySequence(PresentationContext* context, uint32_t sequence);
ElementInstance* FindElementByChunk(PresentationContext* context, const void* chunk);
ElementInstance* FindElementInArray(PresentationContext* context, void* array, const void* chunk);
base::StatusCode FindPageIndex(PresentationContext* context, const char* name, int32_t* index);

// --- Page history ---
char* SetCurrentPageName(PresentationContext* context, const char* name);
base::StatusCode PopPageHistory(PresentationContext* context);
int32_t PageHistoryLength(PresentationContext* context);
int32_t FollowElementLink(PresentationContext* context, const void* chunk);

// --- Input ---
void ScreenToWindowPoint(void* window, const LoopMessage* message, int32_t* x, int32_t* y);
// The shape test of an element against a point of the view (rectangle, ellipse, polygon).
bool ElementContainsPoint(PresentationContext* context, const ElementInstance* instance, int32_t x, int32_t y);
// The program-wide pointer positions (window coordinates).
void SetPointerPositions(int32_t x, int32_t y, int32_t previousX, int32_t previousY);
void GetPointerPositions(int32_t* x, int32_t* y, int32_t* previousX, int32_t* previousY);

}  // namespace engine
