/*
 * Locates the Flash control's module on disk, loads it, makes controls straight from its class
 * factory and takes them down again. The path search feeds the loader, the module handle feeds the
 * class object, and that makes the control. No state is kept between calls, so the caller carries
 * the handle and the interfaces. Teardown goes in reverse: disconnect the control, release it,
 * then free the module, whose code live objects still run.
 */
#include "base/win/flash_host.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace base {
namespace {

constexpr char kClassKey[] = "CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}\\InprocServer32";

// Or-ing 0x20 folds the drive letter to lower case ('C' 0x43 becomes 'c' 0x63). "C:a.ocx" is
// refused because it depends on the drive's current folder, and so is the empty string both
// lookups return on failure.
bool IsFullPath(const std::string& path) {
  bool drive = path.size() >= 3 && ((path[0] | 0x20) >= 'a' && (path[0] | 0x20) <= 'z') && path[1] == ':' &&
               (path[2] == '\\' || path[2] == '/');
  bool share = path.size() >= 3 && path[0] == '\\' && path[1] == '\\';
  return drive || share;
}

bool IsExistingFile(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

// The default value of the class's InprocServer32 key, its environment references expanded and its
// quotes removed; empty when there is none.
std::string RegisteredModule() {
  HKEY key = nullptr;
  if (RegOpenKeyExA(HKEY_CLASSES_ROOT, kClassKey, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return {};
  char value[MAX_PATH * 2] = {};
  DWORD type = 0;
  // One byte of the 520 is held back for the zero written below, since registry strings may be
  // stored without one.
  DWORD bytes = sizeof value - 1;
  LONG result = RegQueryValueExA(key, nullptr, nullptr, &type, reinterpret_cast<BYTE*>(value), &bytes);
  RegCloseKey(key);
  if (result != ERROR_SUCCESS || (type != REG_SZ && type != REG_EXPAND_SZ)) return {};
  value[std::min<DWORD>(bytes, sizeof value - 1)] = 0;
  std::string path = value;
  if (type == REG_EXPAND_SZ) {
    char expanded[MAX_PATH * 2] = {};
    DWORD n = ExpandEnvironmentStringsA(value, expanded, sizeof expanded);
    // A result above the buffer size is the size needed, meaning the text did not fit.
    if (n == 0 || n > sizeof expanded) return {};
    path = expanded;
  }
  // The length test keeps a lone quote, both front and back at once, from counting as a pair.
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  return path;
}

// <system folder>\macromed\flash\swflash.ocx
std::string SystemFolderModule() {
  char folder[MAX_PATH] = {};
  UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return {};
  return std::string(folder) + kFlashSystemSubfolder + kFlashModuleName;
}

}  // namespace

bool FindFlashModule(char* path, uint32_t size) {
  if (path == nullptr || size == 0) return false;
  // The registered path is tried first. One too long for the caller's buffer is passed over like a
  // missing file, so the system folder still gets its turn.
  for (const std::string& candidate : {RegisteredModule(), SystemFolderModule()}) {
    if (!IsFullPath(candidate) || !IsExistingFile(candidate) || candidate.size() >= size) continue;
    std::memcpy(path, candidate.c_str(), candidate.size() + 1);
    return true;
  }
  path[0] = 0;
  return false;
}

HMODULE LoadFlashModule() {
  char path[MAX_PATH * 2];
  if (!FindFlashModule(path, sizeof path)) return nullptr;
  // The module's own folder is searched for the libraries it needs, not the program's.
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

HRESULT GetFlashClassObject(HMODULE module, IClassFactory** factory) {
  if (factory == nullptr) return E_POINTER;
  *factory = nullptr;
  if (module == nullptr) return E_FAIL;
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(module, "DllGetClassObject")));
  if (get == nullptr) return E_FAIL;
  return get(kClsidShockwaveFlash, IID_IClassFactory, reinterpret_cast<void**>(factory));
}

HRESULT CreateFlashControl(HMODULE module, IUnknown** control) {
  if (control == nullptr) return E_POINTER;
  *control = nullptr;
  IClassFactory* factory = nullptr;
  HRESULT result = GetFlashClassObject(module, &factory);
  if (FAILED(result)) return result;
  result = factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(control));
  // The factory is released whether or not CreateInstance succeeded; a new control holds its own
  // reference.
  factory->Release();
  return result;
}

// Close precedes Unadvise so that the sink can still receive the close notice, and the client site
// is detached last. The caller's own reference on the control is not released here.
void DisconnectFlashControl(IUnknown* control, DWORD adviseCookie) {
  if (control == nullptr) return;
  IOleInPlaceObject* inPlace = nullptr;
  if (SUCCEEDED(control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) {
    inPlace->InPlaceDeactivate();
    inPlace->Release();
  }
  IOleObject* object = nullptr;
  if (SUCCEEDED(control->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) {
    object->Close(OLECLOSE_NOSAVE);
    if (adviseCookie != 0) object->Unadvise(adviseCookie);
  }
  IViewObject* view = nullptr;
  if (SUCCEEDED(control->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)))) {
    view->SetAdvise(DVASPECT_CONTENT, 0, nullptr);
    view->Release();
  }
  if (object != nullptr) {
    object->SetClientSite(nullptr);
    object->Release();
  }
}

void FreeFlashModule(HMODULE module) {
  if (module == nullptr) return;
  using CanUnload = HRESULT(STDAPICALLTYPE*)();
  auto canUnload = reinterpret_cast<CanUnload>(reinterpret_cast<void*>(GetProcAddress(module, "DllCanUnloadNow")));
  // The test is for S_OK exactly, because S_FALSE, the answer while objects live, also counts as a
  // success code. A module without the export stays loaded.
  if (canUnload != nullptr && canUnload() == S_OK) FreeLibrary(module);
}

BSTR AnsiToBstr(const char* text) {
  if (text == nullptr) return nullptr;
  int units = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
  if (units <= 0) return nullptr;
  // The count of units includes the zero: "abc" gives 4, so 3 are requested and SysAllocStringLen
  // adds room for the terminator. An empty text gives a zero-length BSTR, not null.
  BSTR out = SysAllocStringLen(nullptr, static_cast<UINT>(units - 1));
  if (out == nullptr) return nullptr;
  MultiByteToWideChar(CP_ACP, 0, text, -1, out, units);
  return out;
}

}  // namespace base
