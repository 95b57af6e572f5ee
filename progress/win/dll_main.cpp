// The entry of tessaly.dll: the module's instance for resources and window classes, and the dialog
// closed when the library is freed while it still shows one (its windows run the library's code).
#include <windows.h>

#include "progress/win/tessaly.h"
#include "progress/win/window_layer.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    progress::SetModuleInstance(instance);
    DisableThreadLibraryCalls(instance);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    progress::CloseOnUnload();  // FreeLibrary, not the end of the process
  }
  return TRUE;
}
