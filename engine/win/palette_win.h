// The Win32 side of the 8-bit palette: the system palette through a device context
// (GetSystemPaletteEntries), logical palettes (CreatePalette) and the DIB's colour table
// (SetDIBColorTable on the view's memory DC), and InstallViewPalette, which puts the palette's
// table and its slots of the engine's extension table in place for the player.
//
// Memory: the tables are constants of the module; the view owns the palettes it is given.
#pragma once
#include "engine/view_palette.h"

namespace engine {

const PalettePlatform& Win32PalettePlatform();
// The palette platform and the extension slots buildPalette and useSystemPalette (the table's other
// slots are kept). Call after InstallPlayerEngine.
void InstallViewPalette();

}  // namespace engine
