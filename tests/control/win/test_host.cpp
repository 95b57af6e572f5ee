/*
 * Plays the OLE container around the control: the control asks the site for interfaces, a moniker
 * and a window, and exchanges its properties through the bag, while the test inspects the recorded
 * calls and stored values. LoadControlFactory delivers the factory from which the control is
 * created. Because a modal dialog blocks the thread that opens it, a DialogAnswerer has to exist
 * before the call that opens the dialog.
 */
#include "tests/control/win/test_host.h"

#include <urlmon.h>

namespace control_test {

const CLSID kControlClassId = {0x6B2D47E1, 0x93A5, 0x4F08, {0xB7, 0x1C, 0x5E, 0x0D, 0x92, 0xA6, 0xF3, 0xB4}};

namespace {

// An interface without a name here is recorded as its GUID in braces, as happens for IOleWindow.
std::string IidName(REFIID iid) {
  if (IsEqualIID(iid, IID_IOleInPlaceSite)) return "IOleInPlaceSite";
  if (IsEqualIID(iid, IID_IOleClientSite)) return "IOleClientSite";
  if (IsEqualIID(iid, IID_IUnknown)) return "IUnknown";
  wchar_t text[64];
  StringFromGUID2(iid, text, 64);
  char ansi[64];
  WideCharToMultiByte(CP_ACP, 0, text, -1, ansi, sizeof ansi, nullptr, nullptr);
  return ansi;
}

bool StartsWithNoCase(const std::wstring& text, const wchar_t* prefix) {
  size_t n = wcslen(prefix);
  return text.size() >= n && _wcsnicmp(text.c_str(), prefix, n) == 0;
}

LRESULT CALLBACK ContainerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// --- The site ---

TestSite::TestSite(const std::wstring& pageAddress, HWND window) : page_(pageAddress), window_(window) {}

HRESULT STDMETHODCALLTYPE TestSite::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  Record("QueryInterface " + IidName(iid));
  // Both bases derive from IUnknown, so the same one must answer for it on every query: COM
  // compares IUnknown pointers to tell whether two interfaces belong to one object.
  if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
    *out = static_cast<IOleClientSite*>(this);
  } else if (IsEqualIID(iid, IID_IOleInPlaceSite) || IsEqualIID(iid, IID_IOleWindow)) {
    *out = static_cast<IOleInPlaceSite*>(this);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE TestSite::Release() {
  // The new count is kept in a local because the object may be gone by the time it is returned.
  long left = --count_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE TestSite::GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) {
  // Recorded before the checks: assign 1 and which 2 give "GetMoniker 1 2" even when no moniker is
  // handed out.
  Record("GetMoniker " + std::to_string(assign) + " " + std::to_string(which));
  if (moniker == nullptr) return E_POINTER;
  *moniker = nullptr;
  if (page_.empty()) return E_FAIL;
  // A web or file: address as a URL moniker, a plain path as a file moniker (as containers name them).
  if (StartsWithNoCase(page_, L"http:") || StartsWithNoCase(page_, L"https:") || StartsWithNoCase(page_, L"file:")) {
    return CreateURLMonikerEx(nullptr, page_.c_str(), moniker, URL_MK_UNIFORM);
  }
  return CreateFileMoniker(page_.c_str(), moniker);
}

HRESULT STDMETHODCALLTYPE TestSite::GetContainer(IOleContainer** container) {
  if (container != nullptr) *container = nullptr;
  return E_NOINTERFACE;
}

HRESULT STDMETHODCALLTYPE TestSite::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = window_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSite::OnInPlaceActivate() {
  Record("OnInPlaceActivate");
  return S_OK;
}

HRESULT STDMETHODCALLTYPE TestSite::OnUIDeactivate(BOOL undoable) {
  Record(std::string("OnUIDeactivate ") + (undoable ? "1" : "0"));
  return S_OK;
}

std::vector<std::string> TestSite::Calls() {
  std::lock_guard<std::mutex> hold(mutex_);
  // Copied under the lock, so the caller can walk the list while the control goes on recording.
  return calls_;
}

void TestSite::Record(const std::string& call) {
  std::lock_guard<std::mutex> hold(mutex_);
  calls_.push_back(call);
}

// --- The property bag ---

TestPropertyBag::~TestPropertyBag() {
  for (auto& [name, value] : values_) VariantClear(&value);
}

void TestPropertyBag::SetText(const std::wstring& name, const std::wstring& text) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocStringLen(text.data(), static_cast<UINT>(text.size()));
  Write(name.c_str(), &v);
  VariantClear(&v);
}

void TestPropertyBag::SetNumber(const std::wstring& name, int32_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  Write(name.c_str(), &v);
}

std::wstring TestPropertyBag::Text(const std::wstring& name) const {
  auto at = values_.find(name);
  if (at == values_.end() || at->second.vt != VT_BSTR || at->second.bstrVal == nullptr) return L"";
  return at->second.bstrVal;
}

// Gives -1 for a missing name and for a value of another type, without converting; Has tells a
// stored -1 from a missing name.
int32_t TestPropertyBag::Number(const std::wstring& name) const {
  auto at = values_.find(name);
  return at != values_.end() && at->second.vt == VT_I4 ? at->second.lVal : -1;
}

HRESULT STDMETHODCALLTYPE TestPropertyBag::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (!IsEqualIID(iid, IID_IUnknown) && !IsEqualIID(iid, IID_IPropertyBag)) return E_NOINTERFACE;
  *out = static_cast<IPropertyBag*>(this);
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE TestPropertyBag::Release() {
  long left = --count_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

HRESULT STDMETHODCALLTYPE TestPropertyBag::Read(LPCOLESTR name, VARIANT* value, IErrorLog*) {
  if (name == nullptr || value == nullptr) return E_POINTER;
  auto at = values_.find(name);
  if (at == values_.end()) return E_INVALIDARG;
  // The caller's vt states the wanted type and must be saved before VariantInit resets it to
  // VT_EMPTY. A stored text "12" asked for as VT_I4 comes out as the number 12; VT_EMPTY takes the
  // value as stored.
  VARTYPE wanted = value->vt;
  VariantInit(value);
  if (wanted == VT_EMPTY) return VariantCopy(value, &at->second);
  return VariantChangeType(value, &at->second, 0, wanted);
}

HRESULT STDMETHODCALLTYPE TestPropertyBag::Write(LPCOLESTR name, VARIANT* value) {
  if (name == nullptr || value == nullptr) return E_POINTER;
  // A new map entry is zeroed, which means VT_EMPTY, so VariantClear may run on it; for an
  // existing name it frees the old value before the copy.
  VARIANT& slot = values_[name];
  VariantClear(&slot);
  return VariantCopy(&slot, value);
}

// --- Dialogs ---

DialogAnswerer::DialogAnswerer(const std::string& caption, int item, const std::string& text, int button,
                               DWORD timeoutMs) {
  DWORD process = GetCurrentProcessId();
  // Caption and text are captured by value, since the references may end with the constructor
  // call. The thread starts in the body, when both flags are already initialized.
  thread_ = std::thread([=, this] {
    DWORD start = GetTickCount();
    // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 it
    // gives 32 ms.
    while (!stop_ && GetTickCount() - start < timeoutMs) {
      HWND dialog = FindWindowA(nullptr, caption.c_str());
      DWORD owner = 0;
      if (dialog != nullptr) GetWindowThreadProcessId(dialog, &owner);
      // FindWindowA searches the whole desktop, so a window with the same title in another process
      // is passed over by its process id.
      if (dialog != nullptr && owner == process && IsWindowVisible(dialog)) {
        if (item != 0) SetDlgItemTextA(dialog, item, text.c_str());
        // The text is set synchronously and is in place before the button message arrives; posting
        // that message keeps the helper from waiting on the dialog's handler.
        PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
        answered_ = true;
        return;
      }
      Sleep(50);
    }
  });
}

DialogAnswerer::~DialogAnswerer() {
  stop_ = true;
  // The helper sees the flag after at most one 50 ms sleep; destroying a thread that is still
  // joinable would end the program.
  if (thread_.joinable()) thread_.join();
}

// --- Windows, messages, the module ---

HWND CreateContainerWindow(int width, int height) {
  static const char kClass[] = "SandrelTestContainer";
  WNDCLASSA wc{};
  wc.lpfnWndProc = ContainerProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(GRAY_BRUSH));
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kClass;
  // A second call fails because the class is already registered, which does no harm: the first
  // registration still serves CreateWindowExA.
  RegisterClassA(&wc);
  RECT r{0, 0, width, height};
  DWORD style = WS_POPUP | WS_VISIBLE | WS_CLIPCHILDREN;
  AdjustWindowRect(&r, style, FALSE);
  return CreateWindowExA(0, kClass, "Sandrel test container", style, 0, 0, r.right - r.left, r.bottom - r.top, nullptr,
                         nullptr, wc.hInstance, nullptr);
}

HRESULT LoadControlFactory(const std::string& modulePath, HMODULE* module, IClassFactory** factory) {
  *factory = nullptr;
  *module = LoadLibraryA(modulePath.c_str());
  if (*module == nullptr) return HRESULT_FROM_WIN32(GetLastError());
  using GetClassObject = HRESULT(STDAPICALLTYPE*)(REFCLSID, REFIID, void**);
  auto get = reinterpret_cast<GetClassObject>(reinterpret_cast<void*>(GetProcAddress(*module, "DllGetClassObject")));
  // The module stays loaded on this failure too, so the caller still owes a FreeLibrary for
  // *module.
  if (get == nullptr) return E_FAIL;
  return get(kControlClassId, IID_IClassFactory, reinterpret_cast<void**>(factory));
}

HWND FindChildById(HWND parent, int id) {
  struct Search {
    int id;
    HWND found;
  } search{id, nullptr};
  // EnumChildWindows also visits nested children, which GetDlgItem does not. The lambda captures
  // nothing so that it converts to a plain callback, and the search state travels through the
  // LPARAM.
  EnumChildWindows(
      parent,
      [](HWND child, LPARAM user) -> BOOL {
        auto* s = reinterpret_cast<Search*>(user);
        if (GetDlgCtrlID(child) == s->id) {
          s->found = child;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

}  // namespace control_test
