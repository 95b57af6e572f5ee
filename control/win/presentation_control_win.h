// The control object of sandrel.ocx: one PresentationControl per control an OLE container creates.
// It holds the presentation, its windows and its interfaces, activates in place (DoVerb), fetches the
// presentation and its linked files into the browser cache, and routes its window's messages to the
// engine.
//
// Interfaces: the control's own IUnknown, and tear-offs inside the object for IOleObject,
// IOleInPlaceObject, IViewObject, IPersistPropertyBag, IObjectSafety and IBindStatusCallback. Every
// tear-off's AddRef and Release count the control's one reference count, and QueryInterface for
// IUnknown answers the control's own IUnknown from every tear-off, so the object has one identity and
// is torn down and freed when its last reference goes, whichever pointer that was.
//
// Threading: apartment. All calls arrive on the container's thread; the only other thread that
// reaches the control is a mail thread reading an attachment through DownloadLinkedFile (without
// progress dialog, with buffers of its own).
//
// Memory: created by the class factory with new; deleted by its last Release. The client site and
// the in-place site are counted references, released at teardown.
#pragma once
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <objsafe.h>
#include <ocidl.h>
#include <oleidl.h>
#include <string>
#include <urlmon.h>

#include "control/address.h"
#include "control/download_hold.h"
#include "engine/presentation.h"

namespace control {

// {6B2D47E1-93A5-4F08-B71C-5E0D92A6F3B4}
extern const CLSID kControlClassId;
inline constexpr int32_t kDefaultWidth = 640;
inline constexpr int32_t kDefaultHeight = 480;
inline constexpr int kControlWindowId = 100;
inline constexpr DWORD kControlWindowStyle = WS_CHILD | WS_CLIPCHILDREN | WS_BORDER;
inline constexpr UINT kProgressDialog = 6000;
inline constexpr int kProgressText = 6001;
inline constexpr int kProgressBar = 6002;

class PresentationControl;

// A null interface id passed by a caller (COM callers written in C may pass one).
inline bool IsNullIid(REFIID iid) {
  const IID* volatile address = &iid;
  return address == nullptr;
}

// A tear-off: the interface's table, and the control it belongs to.
template <typename Interface>
class TearOff : public Interface {
 public:
  TearOff(PresentationControl* control, const IID& id) : control_(control), id_(&id) {}
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

 protected:
  PresentationControl* control_;
  const IID* id_;  // the interface's own id
};

class OleObjectPart : public TearOff<IOleObject> {
 public:
  using TearOff::TearOff;
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override;
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override;
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Close(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite*, LONG, HWND parent, LPCRECT) override;
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB**) override { return OLEOBJ_E_NOVERBS; }
  HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* id) override;
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR*) override { return OLE_S_USEREG; }
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD, SIZEL*) override { return E_FAIL; }
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD aspect, SIZEL* size) override;
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink*, DWORD* connection) override;
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD aspect, DWORD* status) override;
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }
};

class InPlaceObjectPart : public TearOff<IOleInPlaceObject> {
 public:
  using TearOff::TearOff;
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override;
  HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT clip) override;
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }
};

class ViewObjectPart : public TearOff<IViewObject> {
 public:
  using TearOff::TearOff;
  HRESULT STDMETHODCALLTYPE Draw(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, HDC, LPCRECTL, LPCRECTL,
                                 BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override {
    return S_OK;  // the control's window paints itself
  }
  HRESULT STDMETHODCALLTYPE GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE**) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Freeze(DWORD, LONG, void*, DWORD*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Unfreeze(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetAdvise(DWORD, DWORD, IAdviseSink*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetAdvise(DWORD*, DWORD*, IAdviseSink**) override { return E_NOTIMPL; }
};

class PropertyBagPart : public TearOff<IPersistPropertyBag> {
 public:
  using TearOff::TearOff;
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override;
  HRESULT STDMETHODCALLTYPE InitNew() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Load(IPropertyBag* bag, IErrorLog* log) override;
  HRESULT STDMETHODCALLTYPE Save(IPropertyBag* bag, BOOL clearDirty, BOOL saveAll) override;
};

class ObjectSafetyPart : public TearOff<IObjectSafety> {
 public:
  using TearOff::TearOff;
  HRESULT STDMETHODCALLTYPE GetInterfaceSafetyOptions(REFIID, DWORD* supported, DWORD* enabled) override;
  HRESULT STDMETHODCALLTYPE SetInterfaceSafetyOptions(REFIID, DWORD, DWORD) override { return S_OK; }
};

class BindStatusPart : public TearOff<IBindStatusCallback> {
 public:
  using TearOff::TearOff;
  HRESULT STDMETHODCALLTYPE OnStartBinding(DWORD, IBinding*) override;
  HRESULT STDMETHODCALLTYPE GetPriority(LONG*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnLowResource(DWORD) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnProgress(ULONG progress, ULONG maximum, ULONG status, LPCWSTR text) override;
  HRESULT STDMETHODCALLTYPE OnStopBinding(HRESULT, LPCWSTR) override;
  HRESULT STDMETHODCALLTYPE GetBindInfo(DWORD*, BINDINFO*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnDataAvailable(DWORD, DWORD, FORMATETC*, STGMEDIUM*) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnObjectAvailable(REFIID, IUnknown*) override { return S_OK; }
};

class PresentationControl final : public IUnknown, public engine::HostFileProvider {
 public:
  // Counts the new control as alive (DllCanUnloadNow) and starts the engine for it; Created() is false
  // when the engine could not start.
  PresentationControl();
  bool Created() const { return engineStarted_; }

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override;
  ULONG STDMETHODCALLTYPE Release() override;

  // HostFileProvider: a linked file of the presentation, downloaded relative to its address; the
  // trust decided when the address was resolved, and the address's origin.
  base::StatusCode DownloadLinkedFile(const char* name, char* localPath, uint32_t size) override;
  bool Trusted() const override { return trusted_; }
  std::string Origin() const override { return AddressOrigin(address_.c_str()); }

  // The window procedure of "Sandrel window class" in the control.
  static LRESULT CALLBACK ControlMessageHook(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  // The number of controls alive in the process (DllCanUnloadNow).
  static long LiveControls();

 private:
  friend class OleObjectPart;
  friend class InPlaceObjectPart;
  friend class PropertyBagPart;
  friend class BindStatusPart;

  ~PresentationControl();
  void TearDown();

  // DoVerb with OLEIVERB_INPLACEACTIVATE.
  HRESULT Activate(HWND parent);
  HRESULT ResolveAddress();
  bool DocumentAddress(std::wstring* address);
  HRESULT OpenDownloaded();
  HRESULT ShowPresentation();
  HRESULT TellSiteActive();

  std::atomic<long> references_{1};
  bool engineStarted_ = false;
  DWORD thread_ = 0;  // the container's thread
  engine::PresentationContext* presentation_ = nullptr;
  HBRUSH backgroundBrush_ = nullptr;
  HICON icon_ = nullptr;
  HWND containerWindow_ = nullptr;
  HWND controlWindow_ = nullptr;
  HWND backgroundWindow_ = nullptr;
  HWND progressDialog_ = nullptr;
  IOleClientSite* clientSite_ = nullptr;
  int32_t width_ = kDefaultWidth;
  int32_t height_ = kDefaultHeight;
  // Trusted only when both the presentation's address and the page's were read and are of this
  // machine (decided by ResolveAddress, before anything is fetched).
  bool trusted_ = false;
  DownloadHold hold_;  // the window's messages while a linked file downloads on its thread
  OleObjectPart oleObject_{this, IID_IOleObject};
  InPlaceObjectPart inPlaceObject_{this, IID_IOleInPlaceObject};
  BindStatusPart bindStatus_{this, IID_IBindStatusCallback};
  PropertyBagPart propertyBag_{this, IID_IPersistPropertyBag};
  ViewObjectPart viewObject_{this, IID_IViewObject};
  ObjectSafetyPart objectSafety_{this, IID_IObjectSafety};
  std::string fileName_;                       // the FileName property as loaded
  std::string address_;                        // the presentation's resolved address (after DoVerb)
  char cachePath_[base::kMaxPathLength] = {};  // the presentation's local file, or its download in the cache
};

}  // namespace control

namespace control {

template <typename Interface>
HRESULT STDMETHODCALLTYPE TearOff<Interface>::QueryInterface(REFIID iid, void** out) {
  if (out == nullptr) return E_POINTER;
  *out = nullptr;
  if (IsNullIid(iid)) return E_INVALIDARG;
  if (IsEqualIID(iid, *id_)) {
    *out = static_cast<Interface*>(this);
    AddRef();
    return S_OK;
  }
  return control_->QueryInterface(iid, out);
}

template <typename Interface>
ULONG STDMETHODCALLTYPE TearOff<Interface>::AddRef() {
  return control_->AddRef();
}

template <typename Interface>
ULONG STDMETHODCALLTYPE TearOff<Interface>::Release() {
  return control_->Release();
}

}  // namespace control
