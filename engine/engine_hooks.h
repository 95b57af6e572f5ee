// The seams between the element framework and the presentation-file code and the rest of the
// engine. `EngineHooks` holds the calls into the components built on top of the framework (script
// interpreter, fonts, raster, view, animation clock, presentation window); `EnginePlatform` holds
// the operating-system user-interface services (window timers, string table, message boxes,
// tooltips, cursors). The program fills both at start (the player with the real components and
// engine/win/engine_platform_win.cpp, tests with recording fakes); an empty slot does nothing and
// reports success or "nothing done" as each slot says. Message boxes only ever go through the
// platform's sink, so no test blocks on a modal box.
//
// Memory: the tables are owned by whoever installs them and must outlive their use.
#pragma once
#include <cstdint>

#include "base/status.h"

namespace engine {

struct PresentationContext;
struct ElementInstance;
struct PresentationInfo;
struct ViewSurface;  // the view of the presentation window; opaque here

// A pixel rectangle of the view.
struct PixelRect {
  int32_t x = 0;
  int32_t y = 0;
  int32_t width = 0;
  int32_t height = 0;
};

struct EngineHooks {
  // Script interpreter: the program-wide dictionaries, the per-presentation script state, and the
  // running of an element's event script (event -1 resumes its paused script). runEventScript
  // returns 1 when a script ran, 0 when there was nothing to run.
  base::StatusCode (*initScriptEngine)() = nullptr;
  void (*termScriptEngine)() = nullptr;
  base::StatusCode (*createScriptState)(PresentationContext* context) = nullptr;
  void (*freeScriptState)(PresentationContext* context) = nullptr;
  int32_t (*runEventScript)(PresentationContext* context, void* window, ElementInstance* instance,
                            int32_t event) = nullptr;
  void (*freePausedScript)(void* record) = nullptr;

  // Fonts: the registry, and a file of the presentation's embedded-file directory (name, absolute
  // file offset and size of its bytes).
  base::StatusCode (*initFonts)() = nullptr;
  void (*termFonts)() = nullptr;
  void (*registerEmbeddedFile)(PresentationContext* context, const char* name, uint64_t fileOffset,
                               uint32_t size) = nullptr;

  // Raster tables and drawing into the view's back buffer.
  base::StatusCode (*createRasterTables)() = nullptr;
  void (*freeRasterTables)() = nullptr;
  // Anti-aliased rectangle fill; the rectangle in 24.8 fixed-point view coordinates.
  void (*fillRectAA)(ViewSurface* view, const PixelRect& rect24_8, uint32_t colour, const PixelRect& clip) = nullptr;
  // Direct fill of a pixel rectangle (the control build's background).
  void (*fillRect)(ViewSurface* view, const PixelRect& rect, uint32_t colour, const PixelRect& clip) = nullptr;
  // Fill or invert an element's ellipse or polygon (its chunk and pixel rectangle say which).
  void (*fillShape)(ViewSurface* view, const ElementInstance* instance, uint32_t colour, const PixelRect& clip) = nullptr;
  void (*invertShape)(ViewSurface* view, const ElementInstance* instance, const PixelRect& clip) = nullptr;
  // A horizontal or vertical line, both ends inclusive, already clipped.
  void (*drawLine)(ViewSurface* view, int32_t x0, int32_t y0, int32_t x1, int32_t y1, uint32_t colour) = nullptr;

  // View: its pixel rectangle (false without one), presenting a rectangle, redrawing with an effect.
  bool (*getViewRect)(ViewSurface* view, PixelRect* rect) = nullptr;
  void (*presentRect)(PresentationContext* context, const PixelRect& rect) = nullptr;
  int32_t (*redrawRect)(PresentationContext* context, int32_t effect, int32_t speed, const PixelRect& rect) = nullptr;

  // Animation clock and keyframes: start/stop with the presentation (start again once the window's
  // view exists: it then arms the clock); prepareKeyframes aligns the keys of a created element's
  // chunk (which may move: the variable is updated) and returns its start time in milliseconds.
  base::StatusCode (*startAnimationClock)(PresentationContext* context) = nullptr;
  void (*stopAnimationClock)(PresentationContext* context) = nullptr;
  uint32_t (*prepareKeyframes)(PresentationContext* context, void** chunk) = nullptr;

  // Presentation window: the presentation's file name for linked files (PM_GET_BASE_DIR; false when
  // there is none) and the information of a hosted presentation (PM_GET_DISPLAY_INFO).
  bool (*getBaseDir)(PresentationContext* context, char* buffer, uint32_t size) = nullptr;
  int32_t (*getHostDisplayInfo)(PresentationContext* context, PresentationInfo* info) = nullptr;
  // The element walks of the window code: the instance of a chunk or of a sequence number in any of
  // the presentation's arrays; null when absent. Without them only the presentation's own array is
  // searched.
  ElementInstance* (*findElementByChunk)(PresentationContext* context, const void* chunk) = nullptr;
  ElementInstance* (*findElementBySequence)(PresentationContext* context, uint32_t sequence) = nullptr;
  // The view's current language slot (view setting 1); null: slot 0.
  uint32_t (*currentLanguage)(PresentationContext* context) = nullptr;

  // Control build: printing, sound (with the Layer III tables) and the media engine, started and
  // stopped with the engine; all playing sounds stopped when a presentation closes.
  base::StatusCode (*initPrinting)() = nullptr;
  void (*termPrinting)() = nullptr;
  base::StatusCode (*initSound)() = nullptr;
  void (*termSound)() = nullptr;
  base::StatusCode (*startMediaEngine)() = nullptr;
  void (*stopMediaEngine)() = nullptr;
  void (*stopAllSounds)() = nullptr;
};

struct EnginePlatform {
  // Window timers: the system's identifier, 0 when refused.
  uintptr_t (*setTimer)(void* window, uint32_t identifier, uint32_t interval) = nullptr;
  void (*killTimer)(void* window, uint32_t identifier) = nullptr;
  // String table of the program module: the text's length, 0 when missing.
  uint32_t (*loadString)(uint32_t number, char* buffer, uint32_t size) = nullptr;
  // The message-box sink: (owner window, text, title, MB_ flags) -> the box's result.
  int32_t (*messageBox)(void* owner, const char* text, const char* title, uint32_t flags) = nullptr;
  // Tooltips: the tooltip window of a presentation window, and its tools.
  void* (*createTooltipWindow)(void* owner) = nullptr;
  void (*destroyTooltipWindow)(void* tooltip) = nullptr;
  bool (*addTool)(void* tooltip, void* window, uint32_t toolId, const PixelRect& rect, const char* text) = nullptr;
  void (*removeTool)(void* tooltip, void* window, uint32_t toolId) = nullptr;
  // Common controls and the cursors of the program.
  void (*loadCursors)() = nullptr;
  void (*freeCursors)() = nullptr;
  // Milliseconds (GetTickCount); null: the OS layer's tick count.
  uint32_t (*tickCount)() = nullptr;
  // An RCDATA resource of the program file by number (the picture element's built-in pictures): a
  // new OwnMemBlock of its bytes, or null when the program has none.
  void* (*loadProgramData)(uint32_t number) = nullptr;
  // The system's window-text colour as 0xRRGGBB; null: black.
  uint32_t (*windowTextColor)() = nullptr;
  // The window's caret, 1 pixel wide and `height` tall, placed at (x, y) and shown.
  void (*showCaret)(void* window, int32_t x, int32_t y, int32_t height) = nullptr;
};

// The installed tables (empty ones until something is installed); never null.
const EngineHooks& Hooks();
const EnginePlatform& Platform();
// Installs the tables (null: the empty table). The caller keeps them alive.
void SetEngineHooks(const EngineHooks* hooks);
void SetEnginePlatform(const EnginePlatform* platform);

}  // namespace engine
