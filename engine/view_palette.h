// The view's side of the 8-bit palette: the palette host over a presentation's view. It samples the
// current page into a 256 x 256 off-screen view at 24 bits (the context switched to off-screen
// rendering meanwhile), walks the elements for QueryPalette, reads the system palette, and installs a
// palette into the view: a new logical palette (the old one deleted), the view's colour table (the
// RGBQUAD table of its BITMAPINFO, which the raster reads as the 8-bit surface's colour table) and the
// DIB's colour table, all under the presentation lock. The colour cache is cleared by the palette code
// (render/palette.h) after every install.
//
// The device objects (logical palettes, the DIB's colour table, the system palette) are reached through
// PalettePlatform, which engine/win/palette_win.cpp implements over GDI; while none is installed, the
// view's colour table alone changes (off-screen views over plain memory) and the system palette cannot
// be read (UseViewSystemPalette then leaves the palette as it is).
//
// Memory: the host owns nothing; the sample view lives only while the page is painted into it. Runs on
// the window thread.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "render/palette.h"

namespace engine {

struct PresentationContext;
struct ElementInstance;
struct ViewSurface;

// The device side of the palette. Every slot of the table that is not installed does nothing: the
// system palette cannot be read and no palette object is made (the colour table is still installed).
struct PalettePlatform {
  // The 256 entries of the system palette through the window's device context (the screen's for a
  // null window); false when they cannot be read.
  bool (*readSystemPalette)(void* window, render::PaletteEntry entries[render::kPaletteEntries]) =
      [](void*, render::PaletteEntry*) { return false; };
  // A logical palette from the block in *made (null on a system without palette objects); false when
  // it cannot be made.
  bool (*createPalette)(const render::LogicalPalette* palette, void** made) = [](const render::LogicalPalette*,
                                                                                 void** made) {
    *made = nullptr;
    return true;
  };
  // Entries 0 to 255 of the DIB selected into the memory DC (0x00RRGGBB).
  void (*setDibColorTable)(void* memoryDc, const uint32_t colorTable[render::kPaletteEntries]) = [](void*,
                                                                                                    const uint32_t*) {};
};
const PalettePlatform& GetPalettePlatform();
void SetPalettePlatform(const PalettePlatform* platform);  // null: the do-nothing table

class ViewPaletteHost : public render::PaletteViewHost {
 public:
  explicit ViewPaletteHost(PresentationContext* context) : context_(context) {}
  uint32_t ViewBitsPerPixel() override;
  bool QueryElementPalettes() override;
  base::StatusCode PaintPageSample(const render::PixelSurface& sample) override;
  base::StatusCode ReadSystemPalette(render::PaletteEntry entries[render::kPaletteEntries]) override;
  base::StatusCode InstallPalette(const render::LogicalPalette& palette,
                                  const uint32_t colorTable[render::kPaletteEntries]) override;

 private:
  PresentationContext* context_;
};

// The per-element step of the QueryElementPalette walk: true when the element's QueryPalette method
// answers success with a non-zero value.
bool ElementSuppliesPalette(ElementInstance* instance, PresentationContext* context);

// BuildPalette and UseSystemPalette over the context's view.
void BuildViewPalette(PresentationContext* context);
void UseViewSystemPalette(PresentationContext* context);

}  // namespace engine
