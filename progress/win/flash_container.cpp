/*
 * Puts the Flash control to work inside a child window, and takes it down again. Activate builds
 * in dependency order: module, control, site with its host window, client site, then the in-place
 * activation, during which the control can call back into FlashSite for its window and rectangle.
 * Close undoes this with the module last, since the control's code lives in it. The site is
 * reference-counted and can outlive the container's own reference if the control still holds one.
 */
#include "progress/win/flash_container.h"

namespace progress {
namespace {

constexpr char kHostClass[] = "tessaly.FlashHost";

void RegisterHostClass() {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = ModuleInstance();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kHostClass;
  RegisterClassA(&wc);  // an existing class is fine
}

// Nulls the caller's pointer as well, so a second Close finds nothing left to release.
template <class T>
void ReleaseInterface(T*& pointer) {
  if (pointer != nullptr) pointer->Release();
  pointer = nullptr;
}

}  // namespace

// The host window and the COM site of the control in one object: IOleClientSite, IOleInPlaceSite and
// IOleInPlaceFrame (both IOleWindow answers are the host window).
class FlashSite : public Window,
                  public base::FlashClientSiteAnswers<IOleClientSite>,
                  public base::FlashInPlaceSiteAnswers<IOleInPlaceSite>,
                  public IOleInPlaceFrame {
 public:
  // Null until Activate has created the window and again once Close begins tearing down the site;
  // HandleMessage tests it before any use.
  IUnknown* control = nullptr;  // not counted: the container holds the reference

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    // IUnknown is inherited along several bases, so each answer names the base it casts to.
    // IID_IUnknown must give the same pointer on every query, because COM compares objects by it.
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IOleClientSite)) {
      *object = static_cast<IOleClientSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleInPlaceSite) || IsEqualIID(iid, IID_IOleWindow)) {
      *object = static_cast<IOleInPlaceSite*>(this);
    } else if (IsEqualIID(iid, IID_IOleInPlaceFrame) || IsEqualIID(iid, IID_IOleInPlaceUIWindow)) {
      *object = static_cast<IOleInPlaceFrame*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&references_);
    // The count is kept in a local because the member is gone after the delete.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IOleWindow (of the in-place site and of the frame)
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (window == nullptr) return E_POINTER;
    *window = Handle();
    return *window != nullptr ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

  // IOleInPlaceSite
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  // The frame pointer is handed out with a reference that the caller must release. Position and
  // clip are both the whole client area, so the control fills the host window.
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                             RECT* clip, OLEINPLACEFRAMEINFO* info) override {
    if (frame != nullptr) {
      *frame = static_cast<IOleInPlaceFrame*>(this);
      AddRef();
    }
    if (document != nullptr) *document = nullptr;
    RECT client{};
    GetClientRect(Handle(), &client);
    if (position != nullptr) *position = client;
    if (clip != nullptr) *clip = client;
    if (info != nullptr) {
      info->fMDIApp = FALSE;
      // The frame window is the top-level ancestor of the host, not the host itself.
      info->hwndFrame = GetAncestor(Handle(), GA_ROOT);
      info->haccel = nullptr;
      info->cAccelEntries = 0;
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

  // IOleInPlaceUIWindow and IOleInPlaceFrame: no tools, menus or status line.
  HRESULT STDMETHODCALLTYPE GetBorder(LPRECT) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE RequestBorderSpace(LPCBORDERWIDTHS) override { return INPLACE_E_NOTOOLSPACE; }
  HRESULT STDMETHODCALLTYPE SetBorderSpace(LPCBORDERWIDTHS) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetActiveObject(IOleInPlaceActiveObject*, LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE InsertMenus(HMENU, LPOLEMENUGROUPWIDTHS) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetMenu(HMENU, HOLEMENU, HWND) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RemoveMenus(HMENU) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetStatusText(LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnableModeless(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE TranslateAccelerator(LPMSG, WORD) override { return S_FALSE; }

 protected:
  // A control without a window of its own is drawn into the host window.
  bool HandleMessage(UINT message, WPARAM, LPARAM, LRESULT* result) override {
    // Returning false leaves the message to the default handling. Both early exits come before
    // BeginPaint, so the update region is still intact for that handling.
    if (message != WM_PAINT || control == nullptr || ControlHasWindow()) return false;
    IViewObject* view = nullptr;
    if (FAILED(control->QueryInterface(IID_IViewObject, reinterpret_cast<void**>(&view)))) return false;
    PAINTSTRUCT paint;
    // BeginPaint also validates the update region; without it Windows would keep sending WM_PAINT.
    HDC dc = BeginPaint(Handle(), &paint);
    RECT client{};
    GetClientRect(Handle(), &client);
    RECTL bounds = {client.left, client.top, client.right, client.bottom};
    view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, dc, &bounds, nullptr, nullptr, 0);
    EndPaint(Handle(), &paint);
    view->Release();
    *result = 0;
    return true;
  }

 private:
  // Needs a non-null control. A control that lacks IOleInPlaceObject, fails GetWindow or returns a
  // null window counts as windowless, and the host then paints for it.
  bool ControlHasWindow() const {
    IOleInPlaceObject* inPlace = nullptr;
    if (FAILED(control->QueryInterface(IID_IOleInPlaceObject, reinterpret_cast<void**>(&inPlace)))) return false;
    HWND window = nullptr;
    bool has = SUCCEEDED(inPlace->GetWindow(&window)) && window != nullptr;
    inPlace->Release();
    return has;
  }

  // Starts at 1 for the container that creates the site; Close gives that reference back.
  LONG references_ = 1;
};

// When Activate fails halfway, leaving this function destroys the container, and its destructor
// closes whatever had been set up so far.
std::unique_ptr<FlashContainer> FlashContainer::Create(HWND parent, const RECT& rect, UINT id, const char* windowName) {
  std::unique_ptr<FlashContainer> container(new FlashContainer());
  if (!container->Activate(parent, rect, id, windowName)) return nullptr;
  return container;
}

bool FlashContainer::Activate(HWND parent, const RECT& rect, UINT id, const char* windowName) {
  module_ = base::LoadFlashModule();
  if (module_ == nullptr) return false;
  if (FAILED(base::CreateFlashControl(module_, &control_))) return false;
  RegisterHostClass();
  site_ = new FlashSite();
  if (!site_->Create(0, kHostClass, windowName, WS_CHILD | WS_VISIBLE | WS_CLIPCHILDREN, rect, parent, id)) {
    return false;
  }
  // Set only once the host window exists, so a paint during its creation finds no control to draw.
  site_->control = control_;
  IOleObject* object = nullptr;
  if (FAILED(control_->QueryInterface(IID_IOleObject, reinterpret_cast<void**>(&object)))) return false;
  // The site is set before InitNew and the activation, so the control can already query its host
  // in both.
  HRESULT result = object->SetClientSite(static_cast<IOleClientSite*>(site_));
  IPersistStreamInit* persist = nullptr;
  // Initialisation is optional: a control without IPersistStreamInit is still activated, and the
  // result of InitNew is not checked.
  if (SUCCEEDED(result) &&
      SUCCEEDED(control_->QueryInterface(IID_IPersistStreamInit, reinterpret_cast<void**>(&persist)))) {
    persist->InitNew();
    persist->Release();
  }
  // The rectangle moves from the parent's coordinates to the host's own: left 100, top 50, right
  // 420, bottom 290 becomes 0, 0, 320, 240.
  RECT client = {0, 0, rect.right - rect.left, rect.bottom - rect.top};
  if (SUCCEEDED(result)) {
    result = object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, static_cast<IOleClientSite*>(site_), 0, site_->Handle(),
                            &client);
  }
  object->Release();
  return SUCCEEDED(result);
}

FlashContainer::~FlashContainer() { Close(); }

// The reference passes to the caller, who must release it before the container closes the control
// and frees its module.
base::IShockwaveFlash* FlashContainer::QueryFlash() const {
  base::IShockwaveFlash* flash = nullptr;
  if (control_ == nullptr ||
      FAILED(control_->QueryInterface(base::kIidShockwaveFlash, reinterpret_cast<void**>(&flash)))) {
    return nullptr;
  }
  return flash;
}

HWND FlashContainer::HostWindow() const { return site_ != nullptr ? site_->Handle() : nullptr; }

// Runs after a partial Activate too, and again from the destructor after an explicit call, so each
// member is null once handled.
void FlashContainer::Close() {
  base::DisconnectFlashControl(control_, 0);
  ReleaseInterface(control_);
  if (site_ != nullptr) {
    // Cleared before the window is destroyed, so no late paint reaches the released control.
    // Release then drops only the container's reference; the object goes when the last holder lets
    // go.
    site_->control = nullptr;
    site_->Destroy();
    site_->Release();
    site_ = nullptr;
  }
  base::FreeFlashModule(module_);
  module_ = nullptr;
}

}  // namespace progress
