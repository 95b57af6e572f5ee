// The library's entry point and instance, its string loader and the helpers its controls share.
#include "authorlib/win/module.h"

#include <cstring>

#include "authorlib/win/ferrow.h"

namespace authorlib {

namespace {

HINSTANCE g_instance = nullptr;
// The colour dialog's own custom colours until the program hands over its user colours.
COLORREF g_customColours[16] = {};
COLORREF* g_userColours = nullptr;

}  // namespace

HINSTANCE LibraryInstance() { return g_instance; }
void SetLibraryInstance(HINSTANCE instance) { g_instance = instance; }

uint32_t LoadText(uint32_t number, char* buffer, size_t size) {
  if (buffer == nullptr || size == 0) return 0;
  buffer[0] = '\0';
  int length = LoadStringA(g_instance, number, buffer, static_cast<int>(size > INT32_MAX ? INT32_MAX : size));
  if (length <= 0) {
    buffer[0] = '\0';
    return 0;
  }
  return static_cast<uint32_t>(length);
}

COLORREF* CustomColours() { return g_userColours != nullptr ? g_userColours : g_customColours; }
const uint32_t* UserColours() { return reinterpret_cast<const uint32_t*>(g_userColours); }

extern "C" void WINAPI InitUserColors(COLORREF* colours) { g_userColours = colours; }

void NotifyParent(HWND control, uint32_t code) {
  auto id = static_cast<WORD>(GetWindowLongPtrA(control, GWLP_ID));
  SendMessageA(GetParent(control), WM_COMMAND, MAKEWPARAM(id, code), reinterpret_cast<LPARAM>(control));
}

namespace {

// The classes this copy of the library registered itself (five controls). A second copy loaded in the
// same process finds the global classes taken and registers none; its unload must not remove the
// first copy's classes, which the system looks up by name alone.
constexpr size_t kMaxControlClasses = 5;
const char* g_registered[kMaxControlClasses] = {};

}  // namespace

bool RegisterControlClass(HINSTANCE instance, const char* name, WNDPROC procedure, HBRUSH background) {
  WNDCLASSA wc = {};
  wc.style = CS_HREDRAW | CS_VREDRAW | CS_GLOBALCLASS;
  wc.lpfnWndProc = procedure;
  wc.hInstance = instance;
  wc.hbrBackground = background;
  wc.lpszClassName = name;
  WNDCLASSA existing = {};
  if (GetClassInfoA(instance, name, &existing)) {  // a global class of this name exists already
    SetLastError(ERROR_CLASS_ALREADY_EXISTS);
    return false;
  }
  if (RegisterClassA(&wc) == 0) return false;
  for (const char*& slot : g_registered) {
    if (slot == nullptr) {
      slot = name;
      break;
    }
  }
  return true;
}

bool UnregisterControlClass(HINSTANCE instance, const char* name) {
  for (const char*& slot : g_registered) {
    if (slot != nullptr && std::strcmp(slot, name) == 0) {
      slot = nullptr;
      return UnregisterClassA(name, instance) != 0;
    }
  }
  return false;
}

// The entry point: keeps the instance and registers the five control classes in their order. COM is
// not initialised here (no COM under the loader lock): the folder request initialises it around its
// dialog. On FreeLibrary the classes are unregistered again, so that no window can reach the unloaded
// window procedures; at process end nothing needs to be done.
extern "C" BOOL WINAPI DllEntryPoint(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  if (reason == DLL_PROCESS_ATTACH) {
    SetLibraryInstance(instance);
    DisableThreadLibraryCalls(instance);
    InitColorControl(instance, reason, reserved);
    InitRangeControl(instance, reason, reserved);
    InitListControl(instance, reason, reserved);
    InitRulerControl(instance, reason, reserved);
    InitSizeControl(instance, reason, reserved);
  } else if (reason == DLL_PROCESS_DETACH && reserved == nullptr) {
    InitSizeControl(instance, reason, reserved);
    InitRulerControl(instance, reason, reserved);
    InitListControl(instance, reason, reserved);
    InitRangeControl(instance, reason, reserved);
    InitColorControl(instance, reason, reserved);
  }
  return TRUE;
}

}  // namespace authorlib

// The C runtime's start-up code of the library calls DllMain after initialising itself.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
  return authorlib::DllEntryPoint(instance, reason, reserved);
}
