/*
 * Hosts a Flash control in the page window. A heap-allocated site answers the control's requests
 * for container interfaces through small member objects, and a table of plain functions drives the
 * control through an opaque handle. CreateSite makes that handle, ConnectFlashControl attaches the
 * site to the control, LoadMovie lets the control pull its data through the site's stream, and
 * ReleaseSite detaches everything and ends the handle's use. The site's rectangle is shared state:
 * the placing functions store it and the control reads it back through GetWindowContext. One
 * reference total decides when the site and its member objects go.
 */
#include "control/win/flash_site_win.h"

#include <new>
#include <ocidl.h>

#include "base/win/flash_host.h"

namespace control {

namespace {

// Declared ahead because the tear-offs point to the site while the site holds them by value; the
// members that dereference it are defined after the full class.
class FlashSite;

// Takes the pointer by reference so that the caller's variable becomes null and a second call does
// nothing.
template <class T>
void ReleaseInterface(T*& pointer) {
  if (pointer != nullptr) pointer->Release();
  pointer = nullptr;
}

// Right and bottom are exclusive edges: x 10 with width 30 gives left 10 and right 40.
RECT ToRect(const engine::PixelRect& r) { return RECT{r.x, r.y, r.x + r.width, r.y + r.height}; }

// The IUnknown part of a tear-off: QueryInterface answers for the site; AddRef and Release count the
// tear-off's own count and the site's total.
template <class Interface>
class TearOff : public Interface {
 public:
  explicit TearOff(FlashSite* site) : site_(site) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

 protected:
  FlashSite* site_;
  // Feeds the return values of AddRef and Release and decides no lifetime; deletion hangs on the
  // site's total.
  LONG count_ = 0;
};

// Its address is the site's COM identity: a query for IID_IUnknown gives this object whichever
// tear-off was asked, as COM's identity rule demands.
class SiteUnknown : public TearOff<IUnknown> {
 public:
  using TearOff::TearOff;
};

// Every notification of the control is ignored.
class AdviseSink : public TearOff<IAdviseSink> {
 public:
  using TearOff::TearOff;
  void STDMETHODCALLTYPE OnDataChange(FORMATETC*, STGMEDIUM*) override {}
  void STDMETHODCALLTYPE OnViewChange(DWORD, LONG) override {}
  void STDMETHODCALLTYPE OnRename(IMoniker*) override {}
  void STDMETHODCALLTYPE OnSave() override {}
  void STDMETHODCALLTYPE OnClose() override {}
};

using ClientSite = base::FlashClientSiteAnswers<TearOff<IOleClientSite>>;

// The movie stream: only Read, and only while the control loads the movie.
class MovieStream : public TearOff<IStream> {
 public:
  using TearOff::TearOff;
  HRESULT STDMETHODCALLTYPE Read(void* buffer, ULONG size, ULONG* count) override;
  HRESULT STDMETHODCALLTYPE Write(const void*, ULONG, ULONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Clone(IStream** stream) override {
    // COM callers may rely on an out pointer being null after a failure.
    if (stream != nullptr) *stream = nullptr;
    return E_NOTIMPL;
  }
};

// The page window, the element's rectangle; no UI activation and no new position taken.
class InPlaceSite : public base::FlashInPlaceSiteAnswers<TearOff<IOleInPlaceSite>> {
 public:
  using FlashInPlaceSiteAnswers::FlashInPlaceSiteAnswers;
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document, RECT* position,
                                             RECT* clip, OLEINPLACEFRAMEINFO* info) override;
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override { return E_UNEXPECTED; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return E_NOTIMPL; }
};

// One hosted control: the page window, the control's class object and IUnknown, the advise
// connection, the element's rectangle, the stream being loaded, and the five tear-offs.
class FlashSite {
 public:
  explicit FlashSite(HWND window) : window(window) {}

  HRESULT QueryInterface(REFIID iid, void** object) {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    IUnknown* answer = nullptr;
    if (IsEqualIID(iid, IID_IUnknown)) {
      answer = &unknown;
    } else if (IsEqualIID(iid, IID_IAdviseSink)) {
      answer = &adviseSink;
    } else if (IsEqualIID(iid, IID_IOleClientSite)) {
      answer = &clientSite;
    } else if (IsEqualIID(iid, IID_IOleInPlaceSite)) {
      answer = &inPlaceSite;
    } else if (IsEqualIID(iid, IID_IStream)) {
      answer = &stream;
    } else {
      return E_NOINTERFACE;
    }
    // Counted on the tear-off rather than directly on the site, so that its own count and the
    // total rise together and the caller's later Release balances both.
    answer->AddRef();
    *object = answer;
    return S_OK;
  }
  ULONG AddRef() { return static_cast<ULONG>(InterlockedIncrement(&references)); }
  ULONG Release() {
    LONG left = InterlockedDecrement(&references);
    // Deleting the site destroys the tear-offs too, since they are its members; the result is
    // returned from a local because the count is gone by then.
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // The control's interface `iid`, or null.
  template <class T>
  T* Query(REFIID iid) {
    // A non-null result carries a reference that the caller must release.
    T* object = nullptr;
    if (control == nullptr || FAILED(control->QueryInterface(iid, reinterpret_cast<void**>(&object)))) return nullptr;
    return object;
  }

  HWND window;
  IClassFactory* factory = nullptr;
  IUnknown* control = nullptr;
  // Filled by IOleObject::Advise and handed back in ReleaseSite to end that connection.
  DWORD adviseCookie = 0;
  RECT rect{};
  FlashStream* movie = nullptr;  // set only while the control loads
  // Starts at 1. If the control takes the client site, the total becomes 2; ReleaseSite's final
  // Release leaves 1, and the site survives until the control lets go of its reference.
  LONG references = 1;           // the element's
  // The tear-offs merely store this pointer during construction, so it does not matter that the
  // site is still being built.
  SiteUnknown unknown{this};
  AdviseSink adviseSink{this};
  ClientSite clientSite{this};
  MovieStream stream{this};
  InPlaceSite inPlaceSite{this};
};

template <class Interface>
HRESULT STDMETHODCALLTYPE TearOff<Interface>::QueryInterface(REFIID iid, void** object) {
  return site_->QueryInterface(iid, object);
}

template <class Interface>
ULONG STDMETHODCALLTYPE TearOff<Interface>::AddRef() {
  LONG own = InterlockedIncrement(&count_);
  site_->AddRef();
  return static_cast<ULONG>(own);
}

template <class Interface>
ULONG STDMETHODCALLTYPE TearOff<Interface>::Release() {
  // The own count is lowered and copied before the site is released, because the member may no
  // longer exist afterwards.
  LONG own = InterlockedDecrement(&count_);
  site_->Release();  // may delete the site and this tear-off with it
  return static_cast<ULONG>(own);
}

HRESULT STDMETHODCALLTYPE MovieStream::Read(void* buffer, ULONG size, ULONG* count) {
  if (buffer == nullptr) return static_cast<HRESULT>(kFlashReadBadPointer);
  if (site_->movie == nullptr) return S_FALSE;  // no load under way: nothing to read
  uint32_t n = 0;
  const base::StatusCode result = ReadFlashStream(site_->movie, buffer, size, &n);
  // The count is optional for the caller and is written just for a completed read; with other
  // results it keeps its previous value.
  if (result == kFlashReadDone && count != nullptr) *count = n;
  return static_cast<HRESULT>(result);
}

HRESULT STDMETHODCALLTYPE InPlaceSite::GetWindow(HWND* window) {
  if (window == nullptr) return E_POINTER;
  *window = site_->window;
  return S_OK;
}

HRESULT STDMETHODCALLTYPE InPlaceSite::GetWindowContext(IOleInPlaceFrame** frame, IOleInPlaceUIWindow** document,
                                                        RECT* position, RECT* clip, OLEINPLACEFRAMEINFO* info) {
  // Each out pointer may be null. No frame or document object is offered, so the page window
  // itself serves as the frame, without accelerators.
  if (frame != nullptr) *frame = nullptr;
  if (document != nullptr) *document = nullptr;
  if (position != nullptr) *position = site_->rect;
  if (clip != nullptr) *clip = site_->rect;
  if (info != nullptr) {
    info->fMDIApp = FALSE;
    info->hwndFrame = site_->window;
    info->haccel = nullptr;
    info->cAccelEntries = 0;
  }
  return S_OK;
}

// The cast is unchecked: the handle must come from CreateSite and must not have gone through
// ReleaseSite.
FlashSite* SiteOf(void* site) { return static_cast<FlashSite*>(site); }

// --- The platform's slots ---

void* LoadControlModule() { return base::LoadFlashModule(); }
// Belongs after ReleaseSite for the sites made from this module, since releasing the control and
// its class object runs code inside it.
void FreeControlModule(void* module) { base::FreeFlashModule(static_cast<HMODULE>(module)); }

// A new site for the page window with its five tear-offs set up; null when memory runs out.
FlashSite* CreateFlashSite(HWND window) { return new (std::nothrow) FlashSite(window); }

// The site, and the control made from the module's class object for it.
void* CreateSite(void* module, void* window) {
  FlashSite* site = CreateFlashSite(static_cast<HWND>(window));
  if (site == nullptr) return nullptr;
  // The class object comes first; if it cannot be had, the short circuit skips CreateInstance.
  // Both failures share the cleanup below.
  if (FAILED(base::GetFlashClassObject(static_cast<HMODULE>(module), &site->factory)) ||
      FAILED(site->factory->CreateInstance(nullptr, IID_IUnknown, reinterpret_cast<void**>(&site->control)))) {
    site->control = nullptr;
    // The factory may be null or set here, depending on which step failed, and ReleaseInterface
    // handles both. The Release after it takes the count from 1 to 0 and deletes the site.
    ReleaseInterface(site->factory);
    site->Release();
    return nullptr;
  }
  return site;
}

// The control placed at `rect` (position and clip).
void SetFlashObjectRects(void* handle, const engine::PixelRect& rect) {
  FlashSite* site = SiteOf(handle);
  // Kept even when the control has no in-place object, so that GetWindowContext still answers with
  // the current place.
  site->rect = ToRect(rect);
  if (IOleInPlaceObject* inPlace = site->Query<IOleInPlaceObject>(IID_IOleInPlaceObject)) {
    inPlace->SetObjectRects(&site->rect, &site->rect);
    inPlace->Release();
  }
}

// Client site, advise sink, place, view advise; the view advise's result is the connection's.
base::StatusCode ConnectFlashControl(void* handle, const engine::PixelRect& rect) {
  FlashSite* site = SiteOf(handle);
  // Stored before the control learns of the site: a call back into GetWindowContext during
  // SetClientSite would otherwise find an empty rectangle.
  site->rect = ToRect(rect);
  IOleObject* object = site->Query<IOleObject>(IID_IOleObject);
  if (object == nullptr) return base::kFail;
  object->SetClientSite(&site->clientSite);
  object->Advise(&site->adviseSink, &site->adviseCookie);
  object->Release();
  SetFlashObjectRects(site, rect);
  IViewObject* view = site->Query<IViewObject>(IID_IViewObject);
  if (view == nullptr) return base::kFail;
  HRESULT result = view->SetAdvise(DVASPECT_CONTENT, 0, &site->adviseSink);
  view->Release();
  // Any succeeding HRESULT, S_FALSE included, becomes kSuccess; a failing one is passed on
  // unchanged as the status code. LoadMovie, Draw and Call do the same.
  return SUCCEEDED(result) ? base::kSuccess : static_cast<base::StatusCode>(result);
}

base::StatusCode LoadMovie(void* handle, FlashStream* movie) {
  FlashSite* site = SiteOf(handle);
  IPersistStreamInit* persist = site->Query<IPersistStreamInit>(IID_IPersistStreamInit);
  if (persist == nullptr) return base::kFail;
  // MovieStream::Read takes its data from this pointer, so it must be set before Load. The movie
  // stays the caller's; nothing here frees it.
  site->movie = movie;
  HRESULT result = persist->Load(&site->stream);
  // Cleared after failure as well as success. A control that keeps the stream and reads later gets
  // S_FALSE instead of touching a movie its owner may have freed.
  site->movie = nullptr;
  persist->Release();
  return SUCCEEDED(result) ? base::kSuccess : static_cast<base::StatusCode>(result);
}

bool ApplySwitches(void* handle, const FlashSwitches& switches) {
  base::IShockwaveFlash* flash = SiteOf(handle)->Query<base::IShockwaveFlash>(base::kIidShockwaveFlash);
  // False means the control lacks the interface. True means the three switches were sent, not that
  // the control accepted them.
  if (flash == nullptr) return false;
  flash->put_Playing(switches.playing);
  flash->put_Loop(switches.loop);
  flash->put_Menu(switches.menu);
  flash->Release();
  return true;
}

// The whole picture over `bounds`, the device context cut to `area` for the call.
base::StatusCode Draw(void* handle, void* dc, const engine::PixelRect& bounds, const engine::PixelRect& area) {
  IViewObject* view = SiteOf(handle)->Query<IViewObject>(IID_IViewObject);
  // A control that cannot draw leaves the target untouched, and that counts as success, unlike in
  // ConnectFlashControl.
  if (view == nullptr) return base::kSuccess;
  HDC target = static_cast<HDC>(dc);
  const int saved = SaveDC(target);
  // Intersecting can only shrink the clip region, so a limit set by the caller stays in force.
  IntersectClipRect(target, area.x, area.y, area.x + area.width, area.y + area.height);
  // The scale follows the bounds, not the area: with bounds 200 wide from 0 and an area of 20 from
  // 50, the picture is laid out over 200 columns and just columns 50 to 69 are painted.
  const RECTL whole = {bounds.x, bounds.y, bounds.x + bounds.width, bounds.y + bounds.height};
  HRESULT result = view->Draw(DVASPECT_CONTENT, -1, nullptr, nullptr, nullptr, target, &whole, nullptr, nullptr, 0);
  // SaveDC returns 0 on failure, and then there is no saved state to go back to.
  if (saved != 0) RestoreDC(target, saved);
  view->Release();
  return SUCCEEDED(result) ? base::kSuccess : static_cast<base::StatusCode>(result);
}

void Activate(void* handle, void* window, const engine::PixelRect& rect) {
  FlashSite* site = SiteOf(handle);
  // Updated before the verb, since in-place activation is when a control asks its site for the
  // window context.
  site->rect = ToRect(rect);
  if (IOleObject* object = site->Query<IOleObject>(IID_IOleObject)) {
    for (int i = 0; i < 2; ++i) {
      object->DoVerb(OLEIVERB_INPLACEACTIVATE, nullptr, &site->clientSite, 0, static_cast<HWND>(window), &site->rect);
    }
    object->Release();
  }
  // Comes after the verbs so that the focus ends on the given window even if activation moved it;
  // it also runs when the control has no IOleObject.
  SetFocus(static_cast<HWND>(window));
}

// The argument matters to kGotoFrame alone and the out pointer to kTotalFrames alone, which writes
// it on success and accepts null.
HRESULT CallFlash(base::IShockwaveFlash* flash, FlashCall operation, int32_t argument, int32_t* out) {
  switch (operation) {
    case FlashCall::kPlay: return flash->Play();
    case FlashCall::kStop: return flash->Stop();
    case FlashCall::kRewind: return flash->Rewind();
    case FlashCall::kGotoFrame: return flash->GotoFrame(argument);
    case FlashCall::kTotalFrames: {
      LONG frames = 0;
      HRESULT result = flash->get_TotalFrames(&frames);
      if (SUCCEEDED(result) && out != nullptr) *out = frames;
      return result;
    }
  }
  // Reached by a value outside the enumeration.
  return E_INVALIDARG;
}

base::StatusCode Call(void* handle, FlashCall operation, int32_t argument, int32_t* out) {
  base::IShockwaveFlash* flash = SiteOf(handle)->Query<base::IShockwaveFlash>(base::kIidShockwaveFlash);
  // A distinct code lets the caller tell a missing interface from a call that the control refused.
  if (flash == nullptr) return base::kNoInterface;
  HRESULT result = CallFlash(flash, operation, argument, out);
  flash->Release();
  return SUCCEEDED(result) ? base::kSuccess : static_cast<base::StatusCode>(result);
}

void ReleaseSite(void* handle) {
  FlashSite* site = SiteOf(handle);
  // Must precede the releases below, because disconnecting needs both the live control and the
  // cookie.
  base::DisconnectFlashControl(site->control, site->adviseCookie);
  site->adviseCookie = 0;
  ReleaseInterface(site->control);
  ReleaseInterface(site->factory);
  // Gives up the element's own reference. The site is deleted here unless the control still holds
  // a tear-off, so the handle is finished either way.
  site->Release();
}

// The entries are positional and must follow the field order of FlashPlatform. Static storage
// keeps the installed pointer valid while the module is loaded.
const FlashPlatform kWin32FlashPlatform = {
    LoadControlModule,
    FreeControlModule,
    CreateSite,
    ConnectFlashControl,
    LoadMovie,
    ApplySwitches,
    SetFlashObjectRects,
    Draw,
    Activate,
    Call,
    ReleaseSite,
};

}  // namespace

const FlashPlatform& Win32FlashPlatform() { return kWin32FlashPlatform; }
void InstallFlashPlatform() { SetFlashPlatform(&kWin32FlashPlatform); }

// Returned without an added reference: a caller that keeps it beyond the site's life must call
// AddRef itself.
IUnknown* FlashSiteUnknown(void* site) { return site != nullptr ? &SiteOf(site)->unknown : nullptr; }
// The total over the element and all tear-offs; a site that nobody else refers to reads 1.
LONG FlashSiteReferences(void* site) { return site != nullptr ? SiteOf(site)->references : 0; }

}  // namespace control
