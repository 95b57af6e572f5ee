#include "control/win/presentation_control_win.h"

#include <commctrl.h>
#include <string>

#include "control/sound.h"
#include "control/win/control_module_win.h"
#include "control/win/password_dialog_win.h"
#include "engine/element_tree.h"
#include "engine/view.h"
#include "engine/win/module_resources.h"
#include "engine/win/window_frame_win.h"
#include "engine/window_proc.h"

namespace control {

const CLSID kControlClassId = {0x6B2D47E1, 0x93A5, 0x4F08, {0xB7, 0x1C, 0x5E, 0x0D, 0x92, 0xA6, 0xF3, 0xB4}};

namespace {

constexpr ULONG kDownloadingData = 5;  // BINDSTATUS_DOWNLOADINGDATA
constexpr DWORD kMiscStatus = OLEMISC_INSIDEOUT | OLEMISC_ACTIVATEWHENVISIBLE;
constexpr DWORD kSafeOptions = INTERFACESAFE_FOR_UNTRUSTED_CALLER | INTERFACESAFE_FOR_UNTRUSTED_DATA;
constexpr int32_t kHimetricPerInch = 2540;
constexpr int kProgressTextLength = 260;  // bytes of the progress dialog's status text (a longer one is not shown)

std::atomic<long> g_liveControls{0};

INT_PTR CALLBACK DownloadProgressDlgProc(HWND dialog, UINT message, WPARAM, LPARAM) {
  switch (message) {
    case WM_INITDIALOG: SendDlgItemMessageA(dialog, kProgressBar, PBM_SETSTEP, 1, 0); return TRUE;
    case WM_CLOSE: DestroyWindow(dialog); return TRUE;
    default: return FALSE;
  }
}

// A wide text as ANSI in a bounded buffer; false when it does not fit (the buffer is then empty).
bool ToAnsi(const wchar_t* text, char* buffer, int size) {
  buffer[0] = 0;
  if (text == nullptr) return false;
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, buffer, size, nullptr, nullptr) == 0) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

// A wide address as ANSI, whole; false for no text, one that does not convert or one longer than
// kMaxAddressLength.
bool ToAnsi(const wchar_t* text, std::string* out) {
  out->clear();
  if (text == nullptr || wcslen(text) > kMaxAddressLength) return false;
  int size = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  if (size <= 0) return false;
  std::string converted(static_cast<size_t>(size), '\0');
  if (WideCharToMultiByte(CP_ACP, 0, text, -1, converted.data(), size, nullptr, nullptr) != size) return false;
  converted.resize(static_cast<size_t>(size) - 1);
  *out = std::move(converted);
  return true;
}

std::wstring ToWide(const std::string& text) {
  int size = MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
  if (size <= 0) return {};
  std::wstring wide(static_cast<size_t>(size), L'\0');
  if (MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, wide.data(), size) != size) return {};
  wide.resize(static_cast<size_t>(size) - 1);
  return wide;
}

// Whether the system puts an address into the zone of this machine (URLZONE_LOCAL_MACHINE). Any
// failure says no.
bool InLocalMachineZone(const std::wstring& address) {
  if (address.empty()) return false;
  IInternetSecurityManager* manager = nullptr;
  if (FAILED(CoInternetCreateSecurityManager(nullptr, &manager, 0)) || manager == nullptr) return false;
  DWORD zone = URLZONE_INVALID;
  HRESULT hr = manager->MapUrlToZone(address.c_str(), &zone, 0);
  manager->Release();
  return SUCCEEDED(hr) && zone == URLZONE_LOCAL_MACHINE;
}

// An address of this machine: by its form (control/address.h) and by the system's zones.
bool OfThisMachine(const std::string& address) {
  return IsLocalAddress(address.c_str()) && InLocalMachineZone(ToWide(address));
}

// A local file of `address` where it lies (no copy into the browser's cache); any other address, or a
// local one whose file is not there, through the browser's download into its cache.
HRESULT FetchFile(const char* address, char* localPath, uint32_t size, IBindStatusCallback* progress) {
  if (LocalFilePath(address, localPath, size)) {
    DWORD attributes = GetFileAttributesA(localPath);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return S_OK;
  }
  HRESULT hr = URLDownloadToCacheFileA(nullptr, address, localPath, size, 0, progress);
  if (FAILED(hr)) localPath[0] = 0;
  return hr;
}

void PostAgain(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  PostMessageA(static_cast<HWND>(window), message, wParam, lParam);
}

HRESULT ReadNumber(IPropertyBag* bag, const wchar_t* name, IErrorLog* log, int32_t* value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  HRESULT hr = bag->Read(name, &v, log);
  if (SUCCEEDED(hr) && v.vt == VT_I4) *value = v.lVal;
  VariantClear(&v);
  return hr;
}

HRESULT WriteNumber(IPropertyBag* bag, const wchar_t* name, int32_t value) {
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_I4;
  v.lVal = value;
  return bag->Write(name, &v);
}

}  // namespace

// --- The control's own IUnknown and its life ---

PresentationControl::PresentationControl() : thread_(GetCurrentThreadId()) {
  ++g_liveControls;
  ObjectCreated();
  engineStarted_ = AcquireEngine();
}

PresentationControl::~PresentationControl() {
  TearDown();
  if (engineStarted_) ReleaseEngine();
  --g_liveControls;
  ObjectDestroyed();
}

long PresentationControl::LiveControls() { return g_liveControls; }

HRESULT STDMETHODCALLTYPE PresentationControl::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsNullIid(iid)) return E_INVALIDARG;
  if (IsEqualIID(iid, IID_IUnknown)) {
    *out = static_cast<IUnknown*>(this);
  } else if (IsEqualIID(iid, IID_IOleObject)) {
    *out = static_cast<IOleObject*>(&oleObject_);
  } else if (IsEqualIID(iid, IID_IViewObject)) {
    *out = static_cast<IViewObject*>(&viewObject_);
  } else if (IsEqualIID(iid, IID_IPersistPropertyBag)) {
    *out = static_cast<IPersistPropertyBag*>(&propertyBag_);
  } else if (IsEqualIID(iid, IID_IOleInPlaceObject)) {
    *out = static_cast<IOleInPlaceObject*>(&inPlaceObject_);
  } else if (IsEqualIID(iid, IID_IObjectSafety)) {
    *out = static_cast<IObjectSafety*>(&objectSafety_);
  } else {
    return E_NOINTERFACE;
  }
  AddRef();
  return S_OK;
}

ULONG STDMETHODCALLTYPE PresentationControl::AddRef() { return static_cast<ULONG>(++references_); }

ULONG STDMETHODCALLTYPE PresentationControl::Release() {
  long left = --references_;
  if (left == 0) delete this;
  return static_cast<ULONG>(left);
}

// Leaves the page, destroys the view and the windows, closes the presentation and lets go of the
// container's site.
void PresentationControl::TearDown() {
  if (progressDialog_ != nullptr) DestroyWindow(progressDialog_);
  progressDialog_ = nullptr;
  engine::ClosePresentationWindow(&presentation_, controlWindow_, backgroundWindow_, backgroundBrush_);
  controlWindow_ = nullptr;
  backgroundWindow_ = nullptr;
  backgroundBrush_ = nullptr;
  if (clientSite_ != nullptr) clientSite_->Release();
  clientSite_ = nullptr;
  if (icon_ != nullptr) DestroyIcon(icon_);
  icon_ = nullptr;
}

// --- Linked files ---

base::StatusCode PresentationControl::DownloadLinkedFile(const char* name, char* localPath, uint32_t size) {
  if (localPath == nullptr || size == 0) return base::kInvalidArg;
  localPath[0] = 0;
  std::string address;
  base::StatusCode made = LinkedFileAddress(address_.c_str(), name, &address);
  if (made != base::kSuccess) return made;
  // The progress dialog belongs to the container's thread; a mail thread downloads without it. On the
  // container's thread the download lets the window's messages through: scripts wait (hold_).
  const bool windowThread = GetCurrentThreadId() == thread_;
  if (windowThread) hold_.Begin();
  HRESULT hr = FetchFile(address.c_str(), localPath, size, windowThread ? &bindStatus_ : nullptr);
  if (windowThread) hold_.End(PostAgain);
  return FAILED(hr) ? static_cast<base::StatusCode>(hr) : base::kSuccess;
}

// --- Activation ---

// The container document's address through the client site's moniker; false when there is none.
bool PresentationControl::DocumentAddress(std::wstring* address) {
  address->clear();
  if (clientSite_ == nullptr) return false;
  IMoniker* moniker = nullptr;
  if (FAILED(clientSite_->GetMoniker(OLEGETMONIKER_ONLYIFTHERE, OLEWHICHMK_CONTAINER, &moniker)) ||
      moniker == nullptr) {
    return false;
  }
  LPOLESTR name = nullptr;
  HRESULT hr = moniker->GetDisplayName(nullptr, nullptr, &name);
  moniker->Release();
  if (FAILED(hr) || name == nullptr) return false;
  *address = name;
  CoTaskMemFree(name);
  return !address->empty();
}

// The presentation's address and its trust. Trusted only when the page's address was read and both
// it and the presentation's are of this machine; anything unread or unknown leaves it untrusted. A
// presentation on another machine's file share is refused unless the page lies on that machine.
HRESULT PresentationControl::ResolveAddress() {
  trusted_ = false;
  std::wstring wideDocument;
  std::string document;
  bool haveDocument = DocumentAddress(&wideDocument) && ToAnsi(wideDocument.c_str(), &document);
  if (ResolvePresentationAddress(fileName_.c_str(), haveDocument ? document.c_str() : nullptr, &address_) !=
      base::kSuccess) {
    return E_FAIL;
  }
  if (!MayFetchPresentation(address_.c_str(), haveDocument ? document.c_str() : nullptr)) return E_ACCESSDENIED;
  trusted_ = haveDocument && OfThisMachine(document) && OfThisMachine(address_);
  return S_OK;
}

HRESULT PresentationControl::Activate(HWND parent) {
  if (presentation_ != nullptr || fileName_.empty()) return S_OK;
  HRESULT resolved = ResolveAddress();
  if (resolved != S_OK) return resolved;
  containerWindow_ = parent;
  HRESULT hr = FetchFile(address_.c_str(), cachePath_, sizeof cachePath_, &bindStatus_);
  if (FAILED(hr)) return hr;
  HINSTANCE module = ControlModule();
  if (icon_ == nullptr) icon_ = engine::LoadIconFromFile(module, engine::kProgramIcon);
  engine::RegisterMainWindowClass(module, icon_, ControlMessageHook);
  hr = OpenDownloaded();
  if (hr != S_OK) return hr;
  int32_t password = kPasswordRefused;
  base::StatusCode asked = AskPasswordInDialog(module, presentation_, &password);
  if (asked != base::kSuccess) return static_cast<HRESULT>(asked);
  if (password == kPasswordRefused) return S_FALSE;
  hr = ShowPresentation();
  if (hr != S_OK) return hr;
  hr = TellSiteActive();
  if (hr != S_OK) return hr;
  BringWindowToTop(controlWindow_);
  return S_OK;
}

// Opens the downloaded file as the control's presentation. A file that cannot be opened is a
// failure for the container (the control stays empty and a later DoVerb tries again).
HRESULT PresentationControl::OpenDownloaded() {
  presentation_ = engine::OpenControlPresentation(cachePath_, this);
  return presentation_ != nullptr ? S_OK : E_FAIL;
}

HRESULT PresentationControl::ShowPresentation() {
  engine::PresentationInfo info;
  engine::GetPresentationInfo(presentation_, &info);
  info.style &= ~engine::kStyleFramed;  // the control's window never has a frame or caption
  std::string title;
  uint32_t titleSize = engine::GetPresentationTitle(presentation_, nullptr, 0);
  if (titleSize != 0) {
    title.resize(titleSize);
    engine::GetPresentationTitle(presentation_, title.data(), titleSize);
    title.resize(titleSize - 1);
  }
  HINSTANCE module = ControlModule();
  base::StatusCode made =
      engine::CreateBackgroundWindow(module, icon_, info, title.c_str(), &backgroundWindow_, &backgroundBrush_, 0);
  if (made != base::kSuccess) return static_cast<HRESULT>(made);
  engine::PixelRect place;
  engine::ComputeWindowPlacement(info, engine::CurrentDesktopMetrics(), &place);
  controlWindow_ = CreateWindowExA(0, engine::kMainWindowClass, title.c_str(), kControlWindowStyle, place.x, place.y,
                                   place.width, place.height, containerWindow_,
                                   reinterpret_cast<HMENU>(static_cast<INT_PTR>(kControlWindowId)), module, this);
  if (controlWindow_ == nullptr) return E_FAIL;
  presentation_->window = controlWindow_;
  engine::ViewSurface* view = nullptr;
  if (engine::CreateWindowView(presentation_, controlWindow_, &view) != base::kSuccess) return E_FAIL;
  engine::AttachPresentation(presentation_, presentation_->presentationChunk, nullptr);
  ShowWindow(controlWindow_, (info.style & engine::kStyleMaximised) != 0 ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  return S_OK;
}

HRESULT PresentationControl::TellSiteActive() {
  if (clientSite_ == nullptr) return S_OK;
  IOleInPlaceSite* site = nullptr;
  HRESULT hr = clientSite_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&site));
  if (FAILED(hr) || site == nullptr) return FAILED(hr) ? hr : E_NOINTERFACE;
  site->OnInPlaceActivate();
  site->Release();
  return S_OK;
}

// --- The window ---

LRESULT CALLBACK PresentationControl::ControlMessageHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<const CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  // The screen saver does not start while the control has the input.
  if (message == WM_SYSCOMMAND && (wParam & 0xFFF0) == SC_SCREENSAVE) return 0;
  auto* control = reinterpret_cast<PresentationControl*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (message == WM_NCDESTROY) SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  if (control == nullptr || control->presentation_ == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  switch (control->hold_.Hold(window, message, wParam, lParam)) {
    case HeldMessage::kKeep: return 0;
    case HeldMessage::kDrop: return DefWindowProcA(window, message, wParam, lParam);
    case HeldMessage::kPass: break;
  }
  engine::LoopMessage current;
  current.window = window;
  current.message = message;
  current.wParam = wParam;
  current.lParam = lParam;
  current.time = static_cast<uint32_t>(GetMessageTime());
  DWORD position = GetMessagePos();
  current.x = static_cast<int16_t>(LOWORD(position));
  current.y = static_cast<int16_t>(HIWORD(position));
  // The MP3 output's finished buffers are refilled here, on the window's thread.
  if (HandleSoundMessage(control->presentation_, window, message, wParam, lParam)) return 0;
  return engine::PresentationWndProc(control->presentation_, window, message, wParam, lParam, &current);
}

// --- IOleObject ---

HRESULT STDMETHODCALLTYPE OleObjectPart::SetClientSite(IOleClientSite* site) {
  if (site != nullptr) site->AddRef();
  if (control_->clientSite_ != nullptr) control_->clientSite_->Release();
  control_->clientSite_ = site;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE OleObjectPart::GetClientSite(IOleClientSite** site) {
  if (site == nullptr) return E_INVALIDARG;
  *site = control_->clientSite_;
  if (*site != nullptr) (*site)->AddRef();
  return S_OK;
}

HRESULT STDMETHODCALLTYPE OleObjectPart::DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND parent, LPCRECT) {
  if (verb != OLEIVERB_INPLACEACTIVATE) return S_OK;
  control_->AddRef();  // the container may release the control from inside the activation
  HRESULT hr = control_->Activate(parent);
  control_->Release();
  return hr;
}

HRESULT STDMETHODCALLTYPE OleObjectPart::GetUserClassID(CLSID* id) {
  if (id == nullptr) return E_INVALIDARG;
  *id = kControlClassId;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE OleObjectPart::GetExtent(DWORD, SIZEL* size) {
  if (size == nullptr) return E_INVALIDARG;
  HDC screen = GetDC(nullptr);
  if (screen == nullptr) return E_FAIL;
  int dpiX = GetDeviceCaps(screen, LOGPIXELSX);
  int dpiY = GetDeviceCaps(screen, LOGPIXELSY);
  ReleaseDC(nullptr, screen);
  if (dpiX <= 0 || dpiY <= 0) return E_FAIL;
  size->cx = static_cast<LONG>(int64_t{control_->width_} * kHimetricPerInch / dpiX);
  size->cy = static_cast<LONG>(int64_t{control_->height_} * kHimetricPerInch / dpiY);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE OleObjectPart::Advise(IAdviseSink*, DWORD* connection) {
  if (connection != nullptr) *connection = 0;
  return S_OK;  // the sink is not kept
}

HRESULT STDMETHODCALLTYPE OleObjectPart::GetMiscStatus(DWORD, DWORD* status) {
  if (status == nullptr) return E_INVALIDARG;
  *status = kMiscStatus;
  return S_OK;
}

// --- IOleInPlaceObject ---

HRESULT STDMETHODCALLTYPE InPlaceObjectPart::GetWindow(HWND* window) {
  if (window == nullptr) return E_INVALIDARG;
  *window = control_->controlWindow_;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InPlaceObjectPart::InPlaceDeactivate() {
  if (control_->clientSite_ == nullptr) return S_OK;
  IOleInPlaceSite* site = nullptr;
  HRESULT hr = control_->clientSite_->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&site));
  if (FAILED(hr) || site == nullptr) return FAILED(hr) ? hr : E_NOINTERFACE;
  site->OnUIDeactivate(TRUE);
  site->Release();
  return S_OK;
}

// The window was made at the page's place centred on the desktop, and the page (with a scrolling text's
// first frames, which its thread copies into the window) is drawn there before the container places it.
// The move is made under the drawing lock, so that no frame is copied into the window while it moves,
// and without keeping the old client bits: copied from a place partly outside the container and
// partly drawn by the other thread, they left the page shifted with the container's grey around it in
// some runs. The whole page is painted again at the new place instead.
HRESULT STDMETHODCALLTYPE InPlaceObjectPart::SetObjectRects(LPCRECT position, LPCRECT) {
  if (position == nullptr) return E_INVALIDARG;
  if (control_->controlWindow_ != nullptr) {
    engine::LockPresentation(control_->presentation_);
    SetWindowPos(control_->controlWindow_, nullptr, position->left, position->top, 0, 0,
                 SWP_NOSIZE | SWP_NOZORDER | SWP_NOCOPYBITS);
    engine::UnlockPresentation(control_->presentation_);
  }
  return S_OK;
}

// --- IPersistPropertyBag ---

HRESULT STDMETHODCALLTYPE PropertyBagPart::GetClassID(CLSID* id) {
  if (id == nullptr) return E_INVALIDARG;
  *id = kControlClassId;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PropertyBagPart::Load(IPropertyBag* bag, IErrorLog* log) {
  if (bag == nullptr) return E_POINTER;
  control_->fileName_.clear();
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  HRESULT hr = bag->Read(L"FileName", &v, log);
  if (FAILED(hr)) return hr;
  bool converted = v.vt == VT_BSTR && ToAnsi(v.bstrVal, &control_->fileName_);
  VariantClear(&v);
  if (!converted) return E_FAIL;  // not a text, or longer than an address may be
  control_->width_ = kDefaultWidth;
  control_->height_ = kDefaultHeight;
  ReadNumber(bag, L"Width", log, &control_->width_);
  ReadNumber(bag, L"Height", log, &control_->height_);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE PropertyBagPart::Save(IPropertyBag* bag, BOOL, BOOL) {
  if (bag == nullptr) return E_POINTER;
  std::wstring wide = ToWide(control_->fileName_);
  if (wide.empty() && !control_->fileName_.empty()) return E_FAIL;
  VARIANT v;
  VariantInit(&v);
  v.vt = VT_BSTR;
  v.bstrVal = SysAllocString(wide.c_str());
  if (v.bstrVal == nullptr) return E_OUTOFMEMORY;
  HRESULT hr = bag->Write(L"FileName", &v);
  VariantClear(&v);
  if (FAILED(hr)) return hr;
  hr = WriteNumber(bag, L"Width", control_->width_);
  if (FAILED(hr)) return hr;
  return WriteNumber(bag, L"Height", control_->height_);
}

// --- IObjectSafety ---

HRESULT STDMETHODCALLTYPE ObjectSafetyPart::GetInterfaceSafetyOptions(REFIID, DWORD* supported, DWORD* enabled) {
  if (supported == nullptr || enabled == nullptr) return E_POINTER;
  *supported = kSafeOptions;
  *enabled = kSafeOptions;
  return S_OK;
}

// --- IBindStatusCallback ---

HRESULT STDMETHODCALLTYPE BindStatusPart::OnStartBinding(DWORD, IBinding*) {
  if (control_->progressDialog_ == nullptr) {
    control_->progressDialog_ = CreateDialogParamA(ControlModule(), MAKEINTRESOURCEA(kProgressDialog),
                                                   control_->containerWindow_, DownloadProgressDlgProc, 0);
  }
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BindStatusPart::OnProgress(ULONG progress, ULONG maximum, ULONG status, LPCWSTR text) {
  char ansi[kProgressTextLength];
  if (!ToAnsi(text, ansi, sizeof ansi)) return S_OK;
  HWND dialog = control_->progressDialog_;
  if (dialog == nullptr) return S_OK;
  SetDlgItemTextA(dialog, kProgressText, ansi);
  if (status == kDownloadingData) {
    SendDlgItemMessageA(dialog, kProgressBar, PBM_SETRANGE32, 0, static_cast<LPARAM>(maximum));
    SendDlgItemMessageA(dialog, kProgressBar, PBM_SETPOS, progress, 0);
  }
  UpdateWindow(dialog);
  return S_OK;
}

HRESULT STDMETHODCALLTYPE BindStatusPart::OnStopBinding(HRESULT, LPCWSTR) {
  if (control_->progressDialog_ != nullptr) DestroyWindow(control_->progressDialog_);
  control_->progressDialog_ = nullptr;
  return S_OK;
}

}  // namespace control
