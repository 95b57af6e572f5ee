// The player's scripts under Win32: the script OS of script/win/script_os_win.h with the error
// dialog 5000 (read from the program's own file; "Ja" goes on, "Nein" stops, closing the window does
// nothing, the keyboard focus is given back afterwards), and InstallPlayerScripts, which installs it
// as the scripts' system services (engine/script_host.h) with the loader of the script-extension
// libraries (script/win/extensions.h; trusted presentations only).
//
// Memory: the script OS is the module's own and lives until the program ends.
#pragma once
#include <windows.h>

namespace engine {

// Call after InstallPlayerEngine and before StartEngine. module: the program (dialog and icon).
void InstallPlayerScripts(HINSTANCE module);

}  // namespace engine
