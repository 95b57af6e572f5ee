// The seams between the view and window code and the components that come later: page transitions,
// the 8-bit palette, the animation clock and the running of script statements from a link. An empty
// slot means "not there": a transition cannot start (the page is shown without effect), the palette
// stays as it is, animation ticks, link statements and the resuming of waiting scripts do nothing.
//
// Memory: the table is owned by whoever installs it and must outlive its use.
#pragma once
#include <cstdint>

#include "engine/engine_hooks.h"

namespace engine {

struct PresentationContext;
struct ElementInstance;

struct EngineExtensions {
  // Prepares a transition record over the rectangle; false when it cannot (the effect is dropped).
  bool (*startTransition)(PresentationContext* context, int32_t effect, int32_t speed, const PixelRect& rect,
                          void** record) = nullptr;
  // Arms a prepared record (starts its timer and appends it to the view's list).
  void (*armTransition)(PresentationContext* context, void* record) = nullptr;
  void (*stopTransitions)(PresentationContext* context) = nullptr;
  void (*stepTransition)(PresentationContext* context, uintptr_t wParam, intptr_t lParam) = nullptr;
  // 8-bit palette: build it from the current page; adopt the system palette.
  void (*buildPalette)(PresentationContext* context) = nullptr;
  void (*useSystemPalette)(PresentationContext* context) = nullptr;
  void (*animationTick)(PresentationContext* context, uintptr_t wParam, intptr_t lParam) = nullptr;
  // Runs a text as script statements for an element; its result (0 when nothing ran).
  int32_t (*runStatements)(PresentationContext* context, void* window, ElementInstance* instance,
                           const char* text) = nullptr;
  // Called by the transitions when one has ended: resumes the presentation's script that waits for
  // the running transitions (once none runs any more). 1 when a script ran, else 0.
  int32_t (*resumeWaitingScript)(PresentationContext* context) = nullptr;
};

const EngineExtensions& Extensions();
void SetEngineExtensions(const EngineExtensions* extensions);  // null: the empty table

}  // namespace engine
