/*
 * Puts an object into the running object table that tells the shell to cancel AutoPlay, and takes
 * it out again. Registration checks the system version, lists the class id in the registry, then
 * registers the object under a moniker for that id. The returned cookie is the only link between
 * the two calls: the caller keeps it and passes it to RevokeAutoplayBlocker.
 */
#include "progress/win/autoplay_blocker.h"

#include <new>

namespace progress {
namespace {

constexpr DWORD kFirstBlockingVersion = 0x50001;  // Windows 5.1: (major << 16) | minor

bool SystemKnowsBlockers() {
  OSVERSIONINFOA version{};
  version.dwOSVersionInfoSize = sizeof version;
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  if (!GetVersionExA(&version)) return false;
#pragma GCC diagnostic pop
  // Major and minor share one number so that a single comparison orders them: 6.0 is 0x60000 and
  // passes, 5.0 is 0x50000 and fails.
  return ((version.dwMajorVersion << 16) | version.dwMinorVersion) >= kFirstBlockingVersion;
}

bool ListBlockerClass() {
  HKEY key = nullptr;
  // Opening a machine-wide key for writing needs sufficient rights; without them registration
  // stops and the caller gets 0.
  if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kCancelAutoplayKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS) {
    return false;
  }
  const BYTE empty[1] = {0};
  LONG result = RegSetValueExA(key, kCancelAutoplayValue, 0, REG_SZ, empty, 1);
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

}  // namespace

namespace tamrix::vto {

HRESULT STDMETHODCALLTYPE CQueryCancelAutoplay::QueryInterface(REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IQueryCancelAutoPlay)) {
    *object = static_cast<IQueryCancelAutoPlay*>(this);
    AddRef();
    return S_OK;
  }
  *object = nullptr;
  return E_NOINTERFACE;
}

ULONG STDMETHODCALLTYPE CQueryCancelAutoplay::AddRef() {
  return static_cast<ULONG>(InterlockedIncrement(&references_));
}

ULONG STDMETHODCALLTYPE CQueryCancelAutoplay::Release() {
  // The count is kept in a local because the member no longer exists after the delete.
  LONG left = InterlockedDecrement(&references_);
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE CQueryCancelAutoplay::AllowAutoPlay(LPCWSTR, DWORD, LPCWSTR, DWORD) { return S_FALSE; }

}  // namespace tamrix::vto

DWORD RegisterAutoplayBlocker() {
  if (!SystemKnowsBlockers() || !ListBlockerClass()) return 0;
  IMoniker* moniker = nullptr;
  if (FAILED(CreateClassMoniker(kClsidCancelAutoplay, &moniker))) return 0;
  IRunningObjectTable* table = nullptr;
  DWORD cookie = 0;
  if (SUCCEEDED(GetRunningObjectTable(0, &table))) {
    auto* blocker = new (std::nothrow) tamrix::vto::CQueryCancelAutoplay();
    if (blocker != nullptr) {
      // This flag makes the table hold a strong reference, so the object outlives the Release
      // below.
      if (FAILED(table->Register(ROTFLAGS_REGISTRATIONKEEPSALIVE, blocker, moniker, &cookie))) cookie = 0;
      // Gives up the reference the object was created with. If the registration failed, this was
      // the last one and the object is deleted.
      blocker->Release();
    }
    table->Release();
  }
  moniker->Release();
  return cookie;
}

void RevokeAutoplayBlocker(DWORD cookie) {
  // 0 marks a failed registration, so callers may pass the result on unchecked.
  if (cookie == 0) return;
  IRunningObjectTable* table = nullptr;
  if (SUCCEEDED(GetRunningObjectTable(0, &table))) {
    table->Revoke(cookie);
    table->Release();
  }
}

}  // namespace progress
