// Inside ferrow.dll: the library's instance (kept by the entry point; every resource call loads from
// it), the string loader the other parts use, the class registrations of the five controls, and the
// per-window state slot the controls share.
//
// Memory: nothing here allocates; the controls' state records are OwnMemBlocks kept in the window's
// user-data slot from WM_CREATE to WM_DESTROY.
#pragma once
#include <windows.h>

#include <cstddef>
#include <cstdint>

namespace authorlib {

// The settings key's string number (its text is "Software\KRN\Brimwald.pro\Version 2.0").
inline constexpr uint32_t kSettingsKeyString = 20240;
// Length of one string of the table that the library loads: the 256-byte blocks of GetStringAlloc.
inline constexpr uint32_t kStringBlockSize = 256;

HINSTANCE LibraryInstance();
void SetLibraryInstance(HINSTANCE instance);

// String `number` of the table into `buffer` (an empty text for a missing number); its length.
uint32_t LoadText(uint32_t number, char* buffer, size_t size);

// Class registration of the controls (reason 1 registers, 0 unregisters), called by the entry point in
// this order. Results as each control describes.
BOOL WINAPI InitColorControl(HINSTANCE instance, DWORD reason, LPVOID reserved);
BOOL WINAPI InitRangeControl(HINSTANCE instance, DWORD reason, LPVOID reserved);
HRESULT WINAPI InitListControl(HINSTANCE instance, DWORD reason, LPVOID reserved);
BOOL WINAPI InitRulerControl(HINSTANCE instance, DWORD reason, LPVOID reserved);
DWORD WINAPI InitSizeControl(HINSTANCE instance, DWORD reason, LPVOID reserved);

// The colour dialog's custom colours: the user colours of InitUserColors, else the library's own 16.
COLORREF* CustomColours();
const uint32_t* UserColours();  // null until InitUserColors

// A control's state record in its user-data slot.
template <typename T>
T* WindowState(HWND window) {
  return reinterpret_cast<T*>(GetWindowLongPtrA(window, GWLP_USERDATA));
}
inline void SetWindowState(HWND window, void* state) {
  SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(state));
}
// Sends the parent WM_COMMAND with the control's id and `code`, on behalf of `control`.
void NotifyParent(HWND control, uint32_t code);
// Registers a control class (CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS, the given background brush).
bool RegisterControlClass(HINSTANCE instance, const char* name, WNDPROC procedure, HBRUSH background);
// Removes a class again on unload, when this copy of the library registered it; false otherwise.
bool UnregisterControlClass(HINSTANCE instance, const char* name);

}  // namespace authorlib
