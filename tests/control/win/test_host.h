// The container's side of the control tests, a small OLE container of our own (Wine has no browser
// engine here): a client site with an in-place site whose moniker names the page (a real URL moniker
// or file moniker of the address), a property bag, the container window, the control loaded by its
// module path or through the registry, and a helper thread that answers the control's modal dialogs.
// Every request of the control to the site is recorded.
//
// Memory: the site and the bag are counted COM objects (created with a count of 1, released by their
// owner); the answerer joins its thread in its destructor.
#pragma once
#include <windows.h>

#include <atomic>
#include <map>
#include <mutex>
#include <ocidl.h>
#include <oleidl.h>
#include <string>
#include <thread>
#include <vector>

namespace control_test {

// {6B2D47E1-93A5-4F08-B71C-5E0D92A6F3B4}
extern const CLSID kControlClassId;

class TestSite final : public IOleClientSite, public IOleInPlaceSite {
 public:
  // pageAddress: the document's address that the moniker names (empty: no moniker).
  TestSite(const std::wstring& pageAddress, HWND window);

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override;

  HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD assign, DWORD which, IMoniker** moniker) override;
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override;
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }

  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override;
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override;
  HRESULT STDMETHODCALLTYPE OnUIActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetWindowContext(IOleInPlaceFrame**, IOleInPlaceUIWindow**, LPRECT, LPRECT,
                                             LPOLEINPLACEFRAMEINFO) override {
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnUIDeactivate(BOOL) override;
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnPosRectChange(LPCRECT) override { return S_OK; }

  // The control's requests in order ("GetMoniker", "QueryInterface IOleInPlaceSite", ...).
  std::vector<std::string> Calls();
  long Count() const { return count_; }

 private:
  void Record(const std::string& call);
  std::atomic<long> count_{1};
  std::wstring page_;
  HWND window_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// A property bag over a map; Read gives a copy converted to the asked type; writes are kept.
class TestPropertyBag final : public IPropertyBag {
 public:
  TestPropertyBag() = default;
  void SetText(const std::wstring& name, const std::wstring& text);
  void SetNumber(const std::wstring& name, int32_t value);
  bool Has(const std::wstring& name) const { return values_.count(name) != 0; }
  std::wstring Text(const std::wstring& name) const;
  int32_t Number(const std::wstring& name) const;

  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** out) override;
  ULONG STDMETHODCALLTYPE AddRef() override { return ++count_; }
  ULONG STDMETHODCALLTYPE Release() override;
  HRESULT STDMETHODCALLTYPE Read(LPCOLESTR name, VARIANT* value, IErrorLog*) override;
  HRESULT STDMETHODCALLTYPE Write(LPCOLESTR name, VARIANT* value) override;

 private:
  ~TestPropertyBag();
  std::atomic<long> count_{1};
  std::map<std::wstring, VARIANT> values_;
};

// Answers one modal dialog from a helper thread: waits (up to `timeoutMs`) for a visible top-level
// window of this process titled `caption`, puts `text` into item `item` (when item != 0) and presses
// `button`.
class DialogAnswerer {
 public:
  DialogAnswerer(const std::string& caption, int item, const std::string& text, int button, DWORD timeoutMs = 20000);
  ~DialogAnswerer();
  bool Answered() const { return answered_; }

 private:
  std::thread thread_;
  std::atomic<bool> answered_{false};
  std::atomic<bool> stop_{false};
};

// A visible top-level window of the given client size for the control to sit in.
HWND CreateContainerWindow(int width, int height);

// The control's class factory from its module file (LoadLibrary and DllGetClassObject); the module
// stays loaded in *module until FreeLibrary.
HRESULT LoadControlFactory(const std::string& modulePath, HMODULE* module, IClassFactory** factory);

// The first child window of `parent` with the given control identifier, null when none.
HWND FindChildById(HWND parent, int id);

}  // namespace control_test
