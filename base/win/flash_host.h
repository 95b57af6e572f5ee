// The host side of the outside Flash ActiveX control (ShockwaveFlash): the class and interface ids
// and the IShockwaveFlash interface, which the toolchain's headers do not declare, and the loading
// of the control's module.
//
// IShockwaveFlash is the control's dual interface (IDispatch first). Declared here from the control's
// published type library, in its slot order, from get_ReadyState up to put_Menu: the operations that
// this system calls. The interface goes on after put_Menu (Base, Scale, DeviceFont, ...); a caller
// that needs more declares further slots after the last one, never between.
//
// The module is loaded from a full path only, never by bare name (which would let the current folder
// or the search path choose the library): the path registered for the control's class (the default
// value of HKCR\CLSID\{D27CDB6E-...}\InprocServer32, used when it is a full path to an existing file), else
// <system folder>\macromed\flash\swflash.ocx. The class object is taken from the module's own
// DllGetClassObject, without the registry's activation machinery.
//
// Memory: LoadFlashModule hands out a module the caller frees with FreeFlashModule after releasing
// every object made from it; interfaces are returned AddRef'd; AnsiToBstr hands out a BSTR the caller frees
// with SysFreeString.
#pragma once
#include <windows.h>

#include <cstdint>
#include <ocidl.h>
#include <ole2.h>

namespace base {

// {D27CDB6E-AE6D-11CF-96B8-444553540000}: the ShockwaveFlash control class.
inline constexpr CLSID kClsidShockwaveFlash = {
    0xD27CDB6E, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};
// {D27CDB6C-AE6D-11CF-96B8-444553540000}: IShockwaveFlash.
inline constexpr IID kIidShockwaveFlash = {
    0xD27CDB6C, 0xAE6D, 0x11CF, {0x96, 0xB8, 0x44, 0x45, 0x53, 0x54, 0x00, 0x00}};

// The module's file name and the folder below the system folder where the control installs it.
inline constexpr char kFlashModuleName[] = "swflash.ocx";
inline constexpr char kFlashSystemSubfolder[] = "\\macromed\\flash\\";
// VARIANT_BOOL values of the control's flags.
inline constexpr VARIANT_BOOL kFlashTrue = -1;
inline constexpr VARIANT_BOOL kFlashFalse = 0;

struct IShockwaveFlash : public IDispatch {
  virtual HRESULT STDMETHODCALLTYPE get_ReadyState(LONG* state) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_TotalFrames(LONG* frames) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Playing(VARIANT_BOOL* playing) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Playing(VARIANT_BOOL playing) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Quality(INT* quality) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Quality(INT quality) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_ScaleMode(INT* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_ScaleMode(INT mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_AlignMode(INT* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_AlignMode(INT mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_BackgroundColor(LONG* colour) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_BackgroundColor(LONG colour) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Loop(VARIANT_BOOL* loop) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Loop(VARIANT_BOOL loop) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Movie(BSTR* movie) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Movie(BSTR movie) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_FrameNum(LONG* frame) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_FrameNum(LONG frame) = 0;
  virtual HRESULT STDMETHODCALLTYPE SetZoomRect(LONG left, LONG top, LONG right, LONG bottom) = 0;
  virtual HRESULT STDMETHODCALLTYPE Zoom(INT factor) = 0;
  virtual HRESULT STDMETHODCALLTYPE Pan(LONG x, LONG y, INT mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE Play() = 0;
  virtual HRESULT STDMETHODCALLTYPE Stop() = 0;
  virtual HRESULT STDMETHODCALLTYPE Back() = 0;
  virtual HRESULT STDMETHODCALLTYPE Forward() = 0;
  virtual HRESULT STDMETHODCALLTYPE Rewind() = 0;
  virtual HRESULT STDMETHODCALLTYPE StopPlay() = 0;
  virtual HRESULT STDMETHODCALLTYPE GotoFrame(LONG frame) = 0;
  virtual HRESULT STDMETHODCALLTYPE CurrentFrame(LONG* frame) = 0;
  virtual HRESULT STDMETHODCALLTYPE IsPlaying(VARIANT_BOOL* playing) = 0;
  virtual HRESULT STDMETHODCALLTYPE PercentLoaded(LONG* percent) = 0;
  virtual HRESULT STDMETHODCALLTYPE FrameLoaded(LONG frame, VARIANT_BOOL* loaded) = 0;
  virtual HRESULT STDMETHODCALLTYPE FlashVersion(LONG* version) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_WMode(BSTR* mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_WMode(BSTR mode) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_SAlign(BSTR* align) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_SAlign(BSTR align) = 0;
  virtual HRESULT STDMETHODCALLTYPE get_Menu(VARIANT_BOOL* menu) = 0;
  virtual HRESULT STDMETHODCALLTYPE put_Menu(VARIANT_BOOL menu) = 0;
};

// The client-site answers of a host of the control that keeps no document: SaveObject, ShowObject and
// OnShowWindow S_OK; no moniker, no container and no new layout (null out pointers, E_NOTIMPL).
// `Base` is IOleClientSite or a class deriving from it that supplies IUnknown.
template <class Base>
class FlashClientSiteAnswers : public Base {
 public:
  using Base::Base;
  HRESULT STDMETHODCALLTYPE SaveObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    if (moniker != nullptr) *moniker = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetContainer(IOleContainer** container) override {
    if (container != nullptr) *container = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE ShowObject() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnShowWindow(BOOL) override { return S_OK; }
  HRESULT STDMETHODCALLTYPE RequestNewObjectLayout() override { return E_NOTIMPL; }
};

// The in-place-site answers that every host of the control gives the same: it can activate in place,
// takes note of in-place activation and deactivation (S_OK), and has no help mode, scrolling or undo
// (E_NOTIMPL). The window, the window context and the answers on UI activation and on a new position
// are the host's own.
template <class Base>
class FlashInPlaceSiteAnswers : public Base {
 public:
  using Base::Base;
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE CanInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE OnInPlaceActivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE Scroll(SIZE) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE OnInPlaceDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE DiscardUndoState() override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE DeactivateAndUndo() override { return E_NOTIMPL; }
};

// The control's module file as a full path in `path` (at most `size` bytes with the terminator): the
// registered one, else the one in the system folder. false when neither names an existing file.
bool FindFlashModule(char* path, uint32_t size);
// The module loaded from FindFlashModule's path; null when there is none or it does not load.
HMODULE LoadFlashModule();
// The control's class object from the module's DllGetClassObject. E_FAIL without the export.
HRESULT GetFlashClassObject(HMODULE module, IClassFactory** factory);
// A new control: the class object's CreateInstance with no outer object, asked for IUnknown.
HRESULT CreateFlashControl(HMODULE module, IUnknown** control);
// Ends the control's ties to its container before its last release: in-place deactivation,
// IOleObject::Close without saving, Unadvise of `adviseCookie` (when not 0), the view advise cleared,
// SetClientSite(null). Interfaces the control lacks are skipped.
void DisconnectFlashControl(IUnknown* control, DWORD adviseCookie);
// Frees the module when it says it can be unloaded (DllCanUnloadNow gives S_OK); a module with live
// objects stays loaded. Null does nothing.
void FreeFlashModule(HMODULE module);
// An ANSI text (the system's code page) as a new BSTR; null for a null text or when memory runs out.
BSTR AnsiToBstr(const char* text);

}  // namespace base
