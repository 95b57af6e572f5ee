// The export of tessaly.dll and its entry for tests that link the library's code directly.
//
// Memory: see tessaly.cpp.
#pragma once
#include <windows.h>

#include <cstdint>

namespace progress {

// Update's work (the export is a thin stdcall wrapper over it).
intptr_t RunUpdate(int32_t command, int32_t placement, const void* ownerRecord, const char* text, int32_t perMille);
// At unload: the dialog is destroyed when it belongs to the unloading thread.
void CloseOnUnload();

}  // namespace progress

// The export: stdcall, six arguments (the sixth is not used); the dialog window or 0 (see tessaly.cpp).
extern "C" intptr_t WINAPI Update(int32_t command, int32_t placement, const void* ownerRecord, const char* text,
                                  int32_t perMille, int32_t reserved);
