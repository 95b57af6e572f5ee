// The player's scripts under Win32: the script OS of script/win/script_os_win.h with the error
// dialog 5000 (read from the program's own file; "Ja" goes on, "Nein" stops, closing the window does
// nothing, the keyboard focus is given back afterwards), and InstallPlayerScripts, which adds the
// interpreter's hooks (engine/script_hooks.h) to the tables InstallPlayerEngine installed, with the
// loader of the script-extension libraries (script/win/extensions.h; trusted presentations only).
//
// Memory: the script OS and the tables are the module's own and live until the program ends.
#pragma once
#include <windows.h>

namespace engine {

// Call after InstallPlayerEngine and before StartEngine. module: the program (dialog and icon).
void InstallPlayerScripts(HINSTANCE module);

}  // namespace engine
