// Shared set-up of the engine tests that run whole presentations: a presentation written by mkqdk and
// opened from memory, its window view over a fake 32-bit screen (DIBs in plain memory, presented
// rectangles recorded), messages sent through the window procedure, and the pixels of the view; and
// a 32-bit view over plain memory for the element tests that paint one element.
// The caller owns the built file (an OwnedBlock that outlives the presentation) and the FakeScreen,
// which must outlive its view platform.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "engine/presentation.h"
#include "engine/view.h"
#include "tests/support/owned_block.h"

namespace engine {

// The fake screen's state: the DIBs made (handle -> bytes), the rectangles copied to the window and
// the window's client size.
struct FakeScreen {
  std::map<void*, std::vector<uint8_t>> dibs;
  int dibCounter = 0;
  std::vector<PixelRect> presented;
  int32_t clientW = 64, clientH = 48;
};

// The view platform of a 32-bit screen over `screen`: memory DCs, DIBs in `screen->dibs`, the client
// size, and every copy to the window recorded. Tests add or replace members of the result.
ViewPlatform FakeScreenPlatform(FakeScreen* screen);

// Puts the engine's own tables back: element tables, tick timers, script runs, control services and
// the engine, view, window and palette platforms (for a test's TearDown).
void RemoveEngineTables();

// Builds `description` with mkqdk into *file (freeing the file it held, whose presentation is closed)
// and opens it from memory as "t.qdk" with the given source; nullptr (the failure reported) when
// either step fails.
PresentationContext* BuildAndOpen(const std::string& description, tests::OwnedBlock* file,
                                  uint32_t source = kSourcePlainFile);
// Gives the presentation its view of `window` and, with `attach`, shows its start page; false (the
// failure reported) when either step fails.
bool ShowInWindow(PresentationContext* context, void* window, bool attach = true);
// Leaves and closes a presentation shown in `window` and clears *context; nothing when it is null.
void CloseInWindow(PresentationContext** context, void* window);

// Sends a message through the window procedure as the loop would, its point at (x, y).
intptr_t SendToWindow(PresentationContext* context, void* window, uint32_t message, uintptr_t wParam = 0,
                      intptr_t lParam = 0, int32_t x = 0, int32_t y = 0);
// Fills `pixels` with width x height of `fill` and makes `view` a 32-bit view over them, for painting
// elements directly.
void MakePixelsView(ViewSurface* view, std::vector<uint32_t>* pixels, int32_t width, int32_t height, uint32_t fill);

// The pixel of the presentation's view at (x, y).
uint32_t ViewPixel(const PresentationContext* context, int32_t x, int32_t y);

}  // namespace engine
