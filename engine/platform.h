// The operating-system user-interface services of the engine (`EnginePlatform`: window timers, the
// string table, message boxes, tooltips, cursors, the tick count, the program's own data, the
// window-text colour, the caret, mouse capture), and the pixel rectangle of the view. The program
// installs the Win32 table at start (engine/win/engine_platform_win.cpp); tests install recording
// fakes. Every slot of an uninstalled table does nothing and reports "nothing done" (0, false or
// null) as each slot says, so callers call without checks. Message boxes only ever go through the
// platform's sink, so no test blocks on a modal box.
//
// Memory: the table is owned by whoever installs it and must outlive its use.
#pragma once
#include <cstdint>

#include "base/os.h"
#include "base/status.h"

namespace engine {

struct PresentationInfo;

// A pixel rectangle of the view.
struct PixelRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct EnginePlatform {
  // Window timers: the system's identifier, 0 when refused.
  uintptr_t (*setTimer)(void* window, uint32_t identifier, uint32_t interval) = [](void*, uint32_t,
                                                                                   uint32_t) -> uintptr_t { return 0; };
  void (*killTimer)(void* window, uint32_t identifier) = [](void*, uint32_t) {};
  // String table of the program module: the text's length, 0 when missing.
  uint32_t (*loadString)(uint32_t number, char* buffer, uint32_t size) = [](uint32_t, char*, uint32_t) -> uint32_t {
    return 0;
  };
  // The message-box sink: (owner window, text, title, MB_ flags) -> the box's result (0: none shown).
  int32_t (*messageBox)(void* owner, const char* text, const char* title,
                        uint32_t flags) = [](void*, const char*, const char*, uint32_t) -> int32_t { return 0; };
  // Tooltips: the tooltip window of a presentation window (null: none), and its tools.
  void* (*createTooltipWindow)(void* owner) = [](void*) -> void* { return nullptr; };
  void (*destroyTooltipWindow)(void* tooltip) = [](void*) {};
  bool (*addTool)(void* tooltip, void* window, uint32_t toolId, const PixelRect& rect,
                  const char* text) = [](void*, void*, uint32_t, const PixelRect&, const char*) { return false; };
  void (*removeTool)(void* tooltip, void* window, uint32_t toolId) = [](void*, void*, uint32_t) {};
  // Common controls and the cursors of the program.
  void (*loadCursors)() = [] {};
  void (*freeCursors)() = [] {};
  // Milliseconds (GetTickCount).
  uint32_t (*tickCount)() = base::GetTickCountMs;
  // An RCDATA resource of the program file by number (the picture element's built-in pictures): a
  // new OwnMemBlock of its bytes, or null when the program has none.
  void* (*loadProgramData)(uint32_t number) = [](uint32_t) -> void* { return nullptr; };
  // The system's window-text colour as 0xRRGGBB.
  uint32_t (*windowTextColor)() = []() -> uint32_t { return 0; };
  // The window's caret, 1 pixel wide and `height` tall, placed at (x, y) and shown.
  void (*showCaret)(void* window, int32_t x, int32_t y, int32_t height) = [](void*, int32_t, int32_t, int32_t) {};
  // Hides and drops the window's caret.
  void (*hideCaret)(void* window) = [](void*) {};
  // Mouse capture: the window receives the mouse while a button is held outside it, until released
  // (a release when the window does not hold the capture does nothing).
  void (*captureMouse)(void* window) = [](void*) {};
  void (*releaseMouse)(void* window) = [](void*) {};
  // The presentation information of a presentation hosted by an editing program, from the host of
  // its window (PM_GET_DISPLAY_INFO): 1 when filled, 0 when the host gives none.
  int32_t (*hostDisplayInfo)(void* window, PresentationInfo* info) = [](void*, PresentationInfo*) -> int32_t {
    return 0;
  };
};

// The installed table (the do-nothing one until something is installed).
const EnginePlatform& Platform();
// Installs the table (null: the do-nothing one). The caller keeps it alive.
void SetEnginePlatform(const EnginePlatform* platform);

}  // namespace engine
