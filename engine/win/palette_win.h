// The Win32 side of the 8-bit palette: the system palette through a device context
// (GetSystemPaletteEntries), logical palettes (CreatePalette) and the DIB's colour table
// (SetDIBColorTable on the view's memory DC).
//
// Memory: the table is a constant of the module; the view owns the palettes it is given.
#pragma once
#include "engine/view_palette.h"

namespace engine {

const PalettePlatform& Win32PalettePlatform();

}  // namespace engine
