/*
 * Supplies the three palette operations that the 8-bit view calls through a PalettePlatform table.
 * The engine passes windows, device contexts and palettes as plain pointers, and the functions
 * here cast them back to GDI types.
 */
#include "engine/win/palette_win.h"

#include <windows.h>

namespace engine {

namespace {

// The casts below reinterpret whole arrays, so a different entry size would make GDI read or write
// past them.
static_assert(sizeof(render::PaletteEntry) == sizeof(PALETTEENTRY), "palette entries are PALETTEENTRY");
static_assert(sizeof(RGBQUAD) == sizeof(uint32_t), "colour table entries are RGBQUAD");

bool ReadSystemPalette(void* window, render::PaletteEntry entries[render::kPaletteEntries]) {
  HWND wnd = static_cast<HWND>(window);
  HDC dc = GetDC(wnd);
  if (dc == nullptr) return false;
  const UINT read = GetSystemPaletteEntries(dc, 0, render::kPaletteEntries, reinterpret_cast<PALETTEENTRY*>(entries));
  ReleaseDC(wnd, dc);
  // A short read counts as failure even when some entries were filled in.
  return read == render::kPaletteEntries;  // a display without a system palette gives none
}

bool MakePalette(const render::LogicalPalette* palette, void** made) {
  *made = CreatePalette(reinterpret_cast<const LOGPALETTE*>(palette));
  // On failure the caller's pointer is null, not left at its old value.
  return *made != nullptr;
}

void SetDibColors(void* memoryDc, const uint32_t colorTable[render::kPaletteEntries]) {
  if (memoryDc == nullptr) return;
  // Finishes the thread's batched GDI drawing first, so that it is done before the colours change.
  GdiFlush();
  SetDIBColorTable(static_cast<HDC>(memoryDc), 0, render::kPaletteEntries,
                   reinterpret_cast<const RGBQUAD*>(colorTable));
}

const PalettePlatform kPalette = [] {
  PalettePlatform p;
  p.readSystemPalette = ReadSystemPalette;
  p.createPalette = MakePalette;
  p.setDibColorTable = SetDibColors;
  return p;
}();

}  // namespace

const PalettePlatform& Win32PalettePlatform() { return kPalette; }

}  // namespace engine
