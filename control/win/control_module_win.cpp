// The module of sandrel.ocx: the entry point, the four exports, the class factory and the class's
// registration.
//
// Registration (all under HKEY_CLASSES_ROOT, REG_SZ default values unless named):
//   CLSID\{6B2D47E1-93A5-4F08-B71C-5E0D92A6F3B4}             "Sandrel activeX control"
//     InprocServer32                                          this module's own path, ThreadingModel "Apartment"
//     ProgID                                                  "Sandrel.FULL.2"
//     Version                                                 "2.0"
//     VersionIndependentProgID                                "Sandrel.FULL"
//   Sandrel.FULL.2                                            "Sandrel activeX control"
//     CLSID                                                   "{6B2D47E1-93A5-4F08-B71C-5E0D92A6F3B4}"
// DllRegisterServer stops at the first key it cannot write and reports SELFREG_E_CLASS;
// DllUnregisterServer removes exactly these keys.
#include "control/win/control_module_win.h"

#include <windows.h>

#include <atomic>
#include <iterator>
#include <mutex>
#include <new>
#include <olectl.h>

#include "control/win/control_parts_win.h"
#include "control/win/presentation_control_win.h"
#include "engine/engine.h"
#include "engine/win/window_frame_win.h"

namespace control {

namespace {

constexpr char kClassKey[] = "CLSID\\{6B2D47E1-93A5-4F08-B71C-5E0D92A6F3B4}";
constexpr char kClassIdText[] = "{6B2D47E1-93A5-4F08-B71C-5E0D92A6F3B4}";
constexpr char kClassName[] = "Sandrel activeX control";
constexpr char kProgId[] = "Sandrel.FULL.2";
constexpr char kVersionIndependentProgId[] = "Sandrel.FULL";
constexpr char kVersion[] = "2.0";

HINSTANCE g_module = nullptr;
std::atomic<long> g_liveObjects{0};
std::mutex g_engineMutex;
int g_engineUsers = 0;

// One key of the registration: its path below HKEY_CLASSES_ROOT, the default value and one optional
// named value. The value null stands for the module's own path.
struct RegistryRow {
  const char* key;
  const char* value;
  const char* valueName;
  const char* namedValue;
};
constexpr RegistryRow kRegistration[] = {
    {kClassKey, kClassName, nullptr, nullptr},
    {"CLSID\\{6B2D47E1-93A5-4F08-B71C-5E0D92A6F3B4}\\InprocServer32", nullptr, "ThreadingModel", "Apartment"},
    {"CLSID\\{6B2D47E1-93A5-4F08-B71C-5E0D92A6F3B4}\\ProgID", kProgId, nullptr, nullptr},
    {"CLSID\\{6B2D47E1-93A5-4F08-B71C-5E0D92A6F3B4}\\Version", kVersion, nullptr, nullptr},
    {"CLSID\\{6B2D47E1-93A5-4F08-B71C-5E0D92A6F3B4}\\VersionIndependentProgID", kVersionIndependentProgId, nullptr,
     nullptr},
    {kProgId, kClassName, nullptr, nullptr},
    {"Sandrel.FULL.2\\CLSID", kClassIdText, nullptr, nullptr},
};

bool SetText(HKEY key, const char* name, const char* text) {
  DWORD size = static_cast<DWORD>(lstrlenA(text) + 1);  // the terminating zero counted
  return RegSetValueExA(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text), size) == ERROR_SUCCESS;
}

bool WriteRow(const RegistryRow& row, const char* modulePath) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, row.key, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  bool ok = SetText(key, nullptr, row.value != nullptr ? row.value : modulePath);
  if (ok && row.valueName != nullptr) ok = SetText(key, row.valueName, row.namedValue);
  RegCloseKey(key);
  return ok;
}

class ClassFactory final : public IClassFactory {
 public:
  ClassFactory() { ObjectCreated(); }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    if (IsNullIid(iid)) return E_INVALIDARG;
    if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IClassFactory)) return E_NOINTERFACE;
    *out = static_cast<IClassFactory*>(this);
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(++count_); }
  ULONG STDMETHODCALLTYPE Release() override {
    long left = --count_;
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // The new control's only reference goes to the caller; a control that cannot be made, or that
  // lacks the interface asked for, is destroyed at once.
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown*, REFIID iid, void** out) override {
    if (out == nullptr) return E_POINTER;
    *out = nullptr;
    auto* made = new (std::nothrow) PresentationControl;
    if (made == nullptr) return E_OUTOFMEMORY;
    HRESULT hr = made->Created() ? made->QueryInterface(iid, out) : E_FAIL;
    made->Release();
    return hr;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL) override { return S_OK; }

 private:
  ~ClassFactory() { ObjectDestroyed(); }
  std::atomic<long> count_{1};
};

}  // namespace

HINSTANCE ControlModule() { return g_module; }
void ObjectCreated() { ++g_liveObjects; }
void ObjectDestroyed() { --g_liveObjects; }

bool AcquireEngine() {
  std::lock_guard<std::mutex> hold(g_engineMutex);
  if (g_engineUsers == 0) {
    InstallControlParts(g_module);
    if (engine::StartEngine() != base::kSuccess) return false;
  }
  ++g_engineUsers;
  return true;
}

void ReleaseEngine() {
  std::lock_guard<std::mutex> hold(g_engineMutex);
  if (g_engineUsers == 0 || --g_engineUsers != 0) return;
  engine::StopEngine();
  UnregisterClassA(engine::kMainWindowClass, g_module);
}

BOOL ControlDllMain(HINSTANCE module, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = module;
    DisableThreadLibraryCalls(module);
    engine::AttachModule(module, reason);
  } else if (reason == DLL_PROCESS_DETACH) {
    engine::AttachModule(module, reason);
  }
  return TRUE;
}

}  // namespace control

extern "C" {

BOOL WINAPI DllMain(HINSTANCE module, DWORD reason, LPVOID reserved) {
  return control::ControlDllMain(module, reason, reserved);
}

STDAPI DllGetClassObject(REFCLSID classId, REFIID iid, LPVOID* out) {
  if (out == nullptr || control::IsNullIid(classId)) return E_INVALIDARG;
  *out = nullptr;
  if (!IsEqualCLSID(classId, control::kControlClassId)) return E_FAIL;
  if (control::IsNullIid(iid)) return E_INVALIDARG;
  if (!IsEqualIID(iid, IID_IClassFactory)) return E_FAIL;
  auto* factory = new (std::nothrow) control::ClassFactory;
  if (factory == nullptr) return E_OUTOFMEMORY;
  *out = static_cast<IClassFactory*>(factory);
  return S_OK;
}

STDAPI DllCanUnloadNow() { return control::g_liveObjects == 0 ? S_OK : S_FALSE; }

STDAPI DllRegisterServer() {
  char modulePath[MAX_PATH];
  DWORD length = GetModuleFileNameA(control::g_module, modulePath, sizeof modulePath);
  if (length == 0 || length >= sizeof modulePath) return SELFREG_E_CLASS;
  for (const control::RegistryRow& row : control::kRegistration) {
    if (!control::WriteRow(row, modulePath)) return SELFREG_E_CLASS;
  }
  return S_OK;
}

// Removes the keys of the registration, deepest first; keys that are already gone are no failure.
STDAPI DllUnregisterServer() {
  HRESULT result = S_OK;
  for (size_t i = std::size(control::kRegistration); i-- > 0;) {
    LONG removed = RegDeleteKeyA(HKEY_CLASSES_ROOT, control::kRegistration[i].key);
    if (removed != ERROR_SUCCESS && removed != ERROR_FILE_NOT_FOUND) result = SELFREG_E_CLASS;
  }
  return result;
}

}  // extern "C"
