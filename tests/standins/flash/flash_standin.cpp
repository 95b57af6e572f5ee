// A stand-in for the outside Flash ActiveX control (ShockwaveFlash) for tests and demos: an in-process
// COM server with the control's class id that records every call the system makes and draws a simple
// picture of the movie it was given. It plays nothing.
//
// What it offers:
//   - DllGetClassObject (IClassFactory for CLSID_ShockwaveFlash only), DllCanUnloadNow, DllRegisterServer
//     (HKCR\CLSID\{D27CDB6E-...}: InprocServer32 = this module's full path, ThreadingModel Apartment),
//     DllUnregisterServer (removes the registration only when it names this module).
//   - The control object: IShockwaveFlash (with IDispatch, which knows no names), IOleObject,
//     IOleInPlaceObject, IViewObject, IPersistStreamInit.
//   - Behaviour: put_Movie takes a file name (also "file:///..."), reads the file once and closes it
//     again; IPersistStreamInit::Load reads the persisted form (magic 0x55665566, length, movie). The
//     number of frames comes from an uncompressed SWF header ("FWS"); compressed or unknown movies have
//     1 frame. The movie plays (put_Playing, Play, Stop, Rewind, Back, Forward, GotoFrame, FrameNum)
//     one frame every 50 ms while the control is active in place with a window; at its last frame it
//     starts again when Loop is set, else stops. get_TotalFrames, CurrentFrame, IsPlaying, get_Loop,
//     get_Menu, get_Movie, get_ReadyState (4 once a movie is loaded), PercentLoaded (100) and
//     FlashVersion (0x00080000) answer.
//   - In-place activation (DoVerb OLEIVERB_INPLACEACTIVATE, OLEIVERB_SHOW or OLEIVERB_UIACTIVATE) makes
//     a child window of the site's window at the site's position rectangle; SetObjectRects moves it;
//     InPlaceDeactivate and Close destroy it. The window and IViewObject::Draw show the same picture:
//     a dark blue field with a frame, "Flash stand-in", the movie's file name, "frame k / n" and a bar
//     that moves with the frames.
//   - The record: one line per call ("put_Movie C:\x\movie.swf", "put_Loop 0", "put_Menu 0",
//     "DoVerb -5", "SetObjectRects 0 0 400 300", "Load 1008", "Draw 0 0 100 50", ..., "destroyed" when
//     the control's last reference goes), read with the
//     export FlashStandinCalls(buffer, size) (lines joined by "\n"; returns the length needed) and
//     cleared with FlashStandinReset(); each line is also appended to the file named by the environment
//     variable FLASH_STANDIN_LOG when it is set.
//
// Memory: objects are reference-counted COM objects; the record lives as long as the module.
#include <windows.h>

#include <algorithm>
#include <cstdarg>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <new>
#include <ocidl.h>
#include <ole2.h>
#include <string>
#include <vector>

#include "base/byte_reader.h"
#include "base/win/flash_host.h"
#include "control/flash_element.h"  // the persisted form's magic

namespace {

using base::IShockwaveFlash;

constexpr char kWindowClass[] = "FlashStandinWindow";
constexpr UINT kFrameTimer = 1;
constexpr UINT kFrameMs = 50;
constexpr uint32_t kMaxMovieBytes = 64u << 20;  // more is not read from a stream or file
constexpr DWORD kMiscStatus = OLEMISC_ACTIVATEWHENVISIBLE | OLEMISC_SETCLIENTSITEFIRST | OLEMISC_INSIDEOUT |
                              OLEMISC_CANTLINKINSIDE | OLEMISC_RECOMPOSEONRESIZE;

HINSTANCE g_module = nullptr;
LONG g_objects = 0;
LONG g_locks = 0;
CRITICAL_SECTION g_recordLock;
std::vector<std::string> g_calls;

void Record(const char* format, ...) {
  char line[1024];
  va_list args;
  va_start(args, format);
  std::vsnprintf(line, sizeof line, format, args);
  va_end(args);
  EnterCriticalSection(&g_recordLock);
  g_calls.emplace_back(line);
  LeaveCriticalSection(&g_recordLock);
  char path[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("FLASH_STANDIN_LOG", path, sizeof path);
  if (n > 0 && n < sizeof path) {
    if (FILE* f = std::fopen(path, "a")) {
      std::fprintf(f, "%s\n", line);
      std::fclose(f);
    }
  }
}

std::string Narrow(const wchar_t* text) {
  if (text == nullptr) return {};
  int n = WideCharToMultiByte(CP_ACP, 0, text, -1, nullptr, 0, nullptr, nullptr);
  std::string out(n > 0 ? n - 1 : 0, '\0');
  if (n > 1) WideCharToMultiByte(CP_ACP, 0, text, -1, out.data(), n, nullptr, nullptr);
  return out;
}

// Frames of an uncompressed SWF movie: "FWS", version, length, the frame rectangle (5 bits of field
// width, then four fields), the frame rate (16 bits) and the frame count (16 bits). 1 otherwise.
int32_t SwfFrames(const std::vector<uint8_t>& movie) {
  base::ByteReader in(movie.data(), movie.size());
  if (!in.NextEquals("FWS", 3)) return 1;
  in.Skip(8);
  uint32_t bits = in.Has(1) ? (movie[in.Position()] >> 3) : 0;
  in.Skip((5 + 4 * bits + 7) / 8);
  in.Skip(2);
  uint32_t frames = in.U16Le();
  return in.Failed() || frames == 0 ? 1 : static_cast<int32_t>(frames);
}

std::string MovieFileName(std::string movie) {
  const char prefix[] = "file:///";
  if (movie.compare(0, sizeof prefix - 1, prefix) == 0) movie = movie.substr(sizeof prefix - 1);
  return movie;
}

class StandinFlash : public IShockwaveFlash,
                     public IOleObject,
                     public IOleInPlaceObject,
                     public IViewObject,
                     public IPersistStreamInit {
 public:
  StandinFlash() { InterlockedIncrement(&g_objects); }
  virtual ~StandinFlash() {
    Record("destroyed");
    DestroyControlWindow();
    if (site_ != nullptr) site_->Release();
    if (adviseSink_ != nullptr) adviseSink_->Release();
    if (viewSink_ != nullptr) viewSink_->Release();
    InterlockedDecrement(&g_objects);
  }

  // IUnknown
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IDispatch) || IsEqualIID(iid, base::kIidShockwaveFlash)) {
      *object = static_cast<IShockwaveFlash*>(this);
    } else if (IsEqualIID(iid, IID_IOleObject)) {
      *object = static_cast<IOleObject*>(this);
    } else if (IsEqualIID(iid, IID_IOleInPlaceObject) || IsEqualIID(iid, IID_IOleWindow)) {
      *object = static_cast<IOleInPlaceObject*>(this);
    } else if (IsEqualIID(iid, IID_IViewObject)) {
      *object = static_cast<IViewObject*>(this);
    } else if (IsEqualIID(iid, IID_IPersistStreamInit) || IsEqualIID(iid, IID_IPersist)) {
      *object = static_cast<IPersistStreamInit*>(this);
    } else {
      return E_NOINTERFACE;
    }
    AddRef();
    return S_OK;
  }
  ULONG STDMETHODCALLTYPE AddRef() override { return static_cast<ULONG>(InterlockedIncrement(&references_)); }
  ULONG STDMETHODCALLTYPE Release() override {
    LONG left = InterlockedDecrement(&references_);
    if (left == 0) delete this;
    return static_cast<ULONG>(left);
  }

  // IDispatch: no type information, no names.
  HRESULT STDMETHODCALLTYPE GetTypeInfoCount(UINT* count) override {
    if (count != nullptr) *count = 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetTypeInfo(UINT, LCID, ITypeInfo**) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetIDsOfNames(REFIID, LPOLESTR*, UINT, LCID, DISPID*) override {
    return DISP_E_UNKNOWNNAME;
  }
  HRESULT STDMETHODCALLTYPE Invoke(DISPID, REFIID, LCID, WORD, DISPPARAMS*, VARIANT*, EXCEPINFO*, UINT*) override {
    return DISP_E_MEMBERNOTFOUND;
  }

  // IShockwaveFlash
  HRESULT STDMETHODCALLTYPE get_ReadyState(LONG* state) override {
    return Out(state, loaded_ ? 4 : 0, "get_ReadyState");
  }
  HRESULT STDMETHODCALLTYPE get_TotalFrames(LONG* frames) override { return Out(frames, frames_, "get_TotalFrames"); }
  HRESULT STDMETHODCALLTYPE get_Playing(VARIANT_BOOL* playing) override {
    return OutBool(playing, playing_, "get_Playing");
  }
  HRESULT STDMETHODCALLTYPE put_Playing(VARIANT_BOOL playing) override {
    Record("put_Playing %d", playing);
    SetPlaying(playing != 0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Quality(INT* quality) override { return Out(quality, quality_, "get_Quality"); }
  HRESULT STDMETHODCALLTYPE put_Quality(INT quality) override { return Set(&quality_, quality, "put_Quality"); }
  HRESULT STDMETHODCALLTYPE get_ScaleMode(INT* mode) override { return Out(mode, scaleMode_, "get_ScaleMode"); }
  HRESULT STDMETHODCALLTYPE put_ScaleMode(INT mode) override { return Set(&scaleMode_, mode, "put_ScaleMode"); }
  HRESULT STDMETHODCALLTYPE get_AlignMode(INT* mode) override { return Out(mode, alignMode_, "get_AlignMode"); }
  HRESULT STDMETHODCALLTYPE put_AlignMode(INT mode) override { return Set(&alignMode_, mode, "put_AlignMode"); }
  HRESULT STDMETHODCALLTYPE get_BackgroundColor(LONG* colour) override {
    return Out(colour, background_, "get_BackgroundColor");
  }
  HRESULT STDMETHODCALLTYPE put_BackgroundColor(LONG colour) override {
    Record("put_BackgroundColor %ld", static_cast<long>(colour));
    background_ = colour;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Loop(VARIANT_BOOL* loop) override { return OutBool(loop, loop_, "get_Loop"); }
  HRESULT STDMETHODCALLTYPE put_Loop(VARIANT_BOOL loop) override {
    Record("put_Loop %d", loop);
    loop_ = loop != 0;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_Movie(BSTR* movie) override {
    Record("get_Movie");
    if (movie == nullptr) return E_POINTER;
    *movie = base::AnsiToBstr(movie_.c_str());
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE put_Movie(BSTR movie) override {
    movie_ = Narrow(movie);
    Record("put_Movie %s", movie_.c_str());
    LoadMovieFile(MovieFileName(movie_));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE get_FrameNum(LONG* frame) override { return Out(frame, frame_, "get_FrameNum"); }
  HRESULT STDMETHODCALLTYPE put_FrameNum(LONG frame) override {
    Record("put_FrameNum %ld", static_cast<long>(frame));
    ShowFrame(frame);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetZoomRect(LONG left, LONG top, LONG right, LONG bottom) override {
    Record("SetZoomRect %ld %ld %ld %ld", static_cast<long>(left), static_cast<long>(top), static_cast<long>(right),
           static_cast<long>(bottom));
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Zoom(INT factor) override { return Note("Zoom %d", factor); }
  HRESULT STDMETHODCALLTYPE Pan(LONG x, LONG y, INT mode) override {
    Record("Pan %ld %ld %d", static_cast<long>(x), static_cast<long>(y), mode);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Play() override {
    Record("Play");
    SetPlaying(true);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Stop() override {
    Record("Stop");
    SetPlaying(false);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Back() override {
    Record("Back");
    ShowFrame(frame_ - 1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Forward() override {
    Record("Forward");
    ShowFrame(frame_ + 1);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Rewind() override {
    Record("Rewind");
    ShowFrame(0);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE StopPlay() override {
    Record("StopPlay");
    SetPlaying(false);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GotoFrame(LONG frame) override {
    Record("GotoFrame %ld", static_cast<long>(frame));
    ShowFrame(frame);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE CurrentFrame(LONG* frame) override { return Out(frame, frame_, "CurrentFrame"); }
  HRESULT STDMETHODCALLTYPE IsPlaying(VARIANT_BOOL* playing) override {
    return OutBool(playing, playing_, "IsPlaying");
  }
  HRESULT STDMETHODCALLTYPE PercentLoaded(LONG* percent) override {
    return Out(percent, loaded_ ? 100 : 0, "PercentLoaded");
  }
  HRESULT STDMETHODCALLTYPE FrameLoaded(LONG frame, VARIANT_BOOL* loaded) override {
    Record("FrameLoaded %ld", static_cast<long>(frame));
    if (loaded == nullptr) return E_POINTER;
    *loaded = loaded_ && frame >= 0 && frame < frames_ ? base::kFlashTrue : base::kFlashFalse;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE FlashVersion(LONG* version) override { return Out(version, 0x00080000, "FlashVersion"); }
  HRESULT STDMETHODCALLTYPE get_WMode(BSTR* mode) override { return OutText(mode, wmode_, "get_WMode"); }
  HRESULT STDMETHODCALLTYPE put_WMode(BSTR mode) override { return SetText(&wmode_, mode, "put_WMode"); }
  HRESULT STDMETHODCALLTYPE get_SAlign(BSTR* align) override { return OutText(align, salign_, "get_SAlign"); }
  HRESULT STDMETHODCALLTYPE put_SAlign(BSTR align) override { return SetText(&salign_, align, "put_SAlign"); }
  HRESULT STDMETHODCALLTYPE get_Menu(VARIANT_BOOL* menu) override { return OutBool(menu, menu_, "get_Menu"); }
  HRESULT STDMETHODCALLTYPE put_Menu(VARIANT_BOOL menu) override {
    Record("put_Menu %d", menu);
    menu_ = menu != 0;
    return S_OK;
  }

  // IOleObject
  HRESULT STDMETHODCALLTYPE SetClientSite(IOleClientSite* site) override {
    Record("SetClientSite %s", site != nullptr ? "site" : "null");
    if (site != nullptr) site->AddRef();
    if (site_ != nullptr) site_->Release();
    site_ = site;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetClientSite(IOleClientSite** site) override {
    if (site == nullptr) return E_POINTER;
    *site = site_;
    if (site_ != nullptr) site_->AddRef();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetHostNames(LPCOLESTR, LPCOLESTR) override { return Note("SetHostNames"); }
  HRESULT STDMETHODCALLTYPE Close(DWORD option) override {
    Record("Close %lu", static_cast<unsigned long>(option));
    DeactivateInPlace();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetMoniker(DWORD, IMoniker*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetMoniker(DWORD, DWORD, IMoniker** moniker) override {
    if (moniker != nullptr) *moniker = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE InitFromData(IDataObject*, BOOL, DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetClipboardData(DWORD, IDataObject** data) override {
    if (data != nullptr) *data = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE DoVerb(LONG verb, LPMSG, IOleClientSite* site, LONG, HWND parent, LPCRECT rect) override {
    Record("DoVerb %ld", static_cast<long>(verb));
    if (verb != OLEIVERB_INPLACEACTIVATE && verb != OLEIVERB_SHOW && verb != OLEIVERB_UIACTIVATE) return S_OK;
    return ActivateInPlace(site != nullptr ? site : site_, parent, rect);
  }
  HRESULT STDMETHODCALLTYPE EnumVerbs(IEnumOLEVERB** verbs) override {
    if (verbs != nullptr) *verbs = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE Update() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE IsUpToDate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE GetUserClassID(CLSID* id) override {
    if (id == nullptr) return E_POINTER;
    *id = base::kClsidShockwaveFlash;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetUserType(DWORD, LPOLESTR* type) override {
    if (type != nullptr) *type = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE SetExtent(DWORD, SIZEL* size) override {
    if (size != nullptr) extent_ = *size;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetExtent(DWORD, SIZEL* size) override {
    if (size == nullptr) return E_POINTER;
    *size = extent_;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Advise(IAdviseSink* sink, DWORD* cookie) override {
    Record("Advise");
    if (sink != nullptr) sink->AddRef();
    if (adviseSink_ != nullptr) adviseSink_->Release();
    adviseSink_ = sink;
    if (cookie != nullptr) *cookie = 1;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Unadvise(DWORD) override {
    Record("Unadvise");
    if (adviseSink_ != nullptr) adviseSink_->Release();
    adviseSink_ = nullptr;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE EnumAdvise(IEnumSTATDATA** advise) override {
    if (advise != nullptr) *advise = nullptr;
    return E_NOTIMPL;
  }
  HRESULT STDMETHODCALLTYPE GetMiscStatus(DWORD, DWORD* status) override {
    if (status == nullptr) return E_POINTER;
    *status = kMiscStatus;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE SetColorScheme(LOGPALETTE*) override { return E_NOTIMPL; }

  // IOleWindow and IOleInPlaceObject
  HRESULT STDMETHODCALLTYPE GetWindow(HWND* window) override {
    if (window == nullptr) return E_POINTER;
    *window = window_;
    return window_ != nullptr ? S_OK : E_FAIL;
  }
  HRESULT STDMETHODCALLTYPE ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InPlaceDeactivate() override {
    Record("InPlaceDeactivate");
    DeactivateInPlace();
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE UIDeactivate() override { return S_OK; }
  HRESULT STDMETHODCALLTYPE SetObjectRects(LPCRECT position, LPCRECT) override {
    if (position == nullptr) return E_POINTER;
    Record("SetObjectRects %ld %ld %ld %ld", static_cast<long>(position->left), static_cast<long>(position->top),
           static_cast<long>(position->right), static_cast<long>(position->bottom));
    position_ = *position;
    if (window_ != nullptr) {
      MoveWindow(window_, position->left, position->top, position->right - position->left,
                 position->bottom - position->top, TRUE);
    }
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE ReactivateAndUndo() override { return E_NOTIMPL; }

  // IViewObject
  HRESULT STDMETHODCALLTYPE Draw(DWORD aspect, LONG, void*, DVTARGETDEVICE*, HDC, HDC dc, LPCRECTL bounds, LPCRECTL,
                                 BOOL(STDMETHODCALLTYPE*)(ULONG_PTR), ULONG_PTR) override {
    if (dc == nullptr || bounds == nullptr) return E_INVALIDARG;
    Record("Draw %ld %ld %ld %ld", static_cast<long>(bounds->left), static_cast<long>(bounds->top),
           static_cast<long>(bounds->right), static_cast<long>(bounds->bottom));
    RECT rect = {bounds->left, bounds->top, bounds->right, bounds->bottom};
    Paint(dc, rect);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetColorSet(DWORD, LONG, void*, DVTARGETDEVICE*, HDC, LOGPALETTE** set) override {
    if (set != nullptr) *set = nullptr;
    return S_FALSE;
  }
  HRESULT STDMETHODCALLTYPE Freeze(DWORD, LONG, void*, DWORD*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE Unfreeze(DWORD) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE SetAdvise(DWORD aspects, DWORD flags, IAdviseSink* sink) override {
    Record("SetAdvise %lu %lu", static_cast<unsigned long>(aspects), static_cast<unsigned long>(flags));
    if (sink != nullptr) sink->AddRef();
    if (viewSink_ != nullptr) viewSink_->Release();
    viewSink_ = sink;
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE GetAdvise(DWORD*, DWORD*, IAdviseSink** sink) override {
    if (sink == nullptr) return E_POINTER;
    *sink = viewSink_;
    if (viewSink_ != nullptr) viewSink_->AddRef();
    return S_OK;
  }

  // IPersist and IPersistStreamInit
  HRESULT STDMETHODCALLTYPE GetClassID(CLSID* id) override { return GetUserClassID(id); }
  HRESULT STDMETHODCALLTYPE IsDirty() override { return S_FALSE; }
  HRESULT STDMETHODCALLTYPE Load(LPSTREAM stream) override {
    if (stream == nullptr) return E_POINTER;
    uint8_t head[8];
    ULONG got = 0;
    if (FAILED(stream->Read(head, sizeof head, &got)) || got != sizeof head) return Fail("Load: no header");
    uint32_t magic = base::LoadLe32(head);
    uint32_t length = base::LoadLe32(head + 4);
    if (magic != control::kFlashStreamMagic) return Fail("Load: bad magic");
    if (length > kMaxMovieBytes) return Fail("Load: movie too large");
    std::vector<uint8_t> movie(length);
    ULONG total = 0;
    while (total < length) {
      ULONG n = 0;
      HRESULT result = stream->Read(movie.data() + total, length - total, &n);
      if (FAILED(result) || n == 0) break;
      total += n;
    }
    Record("Load %lu", static_cast<unsigned long>(total + sizeof head));
    if (total != length) return Fail("Load: short movie");
    TakeMovie(movie);
    return S_OK;
  }
  HRESULT STDMETHODCALLTYPE Save(LPSTREAM, BOOL) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE GetSizeMax(ULARGE_INTEGER*) override { return E_NOTIMPL; }
  HRESULT STDMETHODCALLTYPE InitNew() override { return Note("InitNew"); }

  // The control window's messages.
  LRESULT WindowMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    switch (message) {
      case WM_PAINT: {
        PAINTSTRUCT paint;
        HDC dc = BeginPaint(window, &paint);
        RECT client{};
        GetClientRect(window, &client);
        Paint(dc, client);
        EndPaint(window, &paint);
        return 0;
      }
      case WM_TIMER:
        if (wParam == kFrameTimer) NextFrame();
        return 0;
      case WM_NCDESTROY: window_ = nullptr; break;
      default: break;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }

 private:
  template <class T, class V>
  HRESULT Out(T* out, V value, const char* name) {
    Record("%s", name);
    if (out == nullptr) return E_POINTER;
    *out = static_cast<T>(value);
    return S_OK;
  }
  HRESULT OutBool(VARIANT_BOOL* out, bool value, const char* name) {
    return Out(out, value ? base::kFlashTrue : base::kFlashFalse, name);
  }
  HRESULT OutText(BSTR* out, const std::string& value, const char* name) {
    Record("%s", name);
    if (out == nullptr) return E_POINTER;
    *out = base::AnsiToBstr(value.c_str());
    return S_OK;
  }
  HRESULT Set(INT* field, INT value, const char* name) {
    Record("%s %d", name, value);
    *field = value;
    return S_OK;
  }
  HRESULT SetText(std::string* field, BSTR value, const char* name) {
    *field = Narrow(value);
    Record("%s %s", name, field->c_str());
    return S_OK;
  }
  HRESULT Note(const char* format, ...) {
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    Record("%s", line);
    return S_OK;
  }
  HRESULT Fail(const char* what) {
    Record("%s", what);
    return E_FAIL;
  }

  void LoadMovieFile(const std::string& path) {
    HANDLE file = CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                              0, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
      Record("movie file missing");
      return;
    }
    LARGE_INTEGER size{};
    std::vector<uint8_t> movie;
    if (GetFileSizeEx(file, &size) && size.QuadPart <= kMaxMovieBytes) {
      movie.resize(static_cast<size_t>(size.QuadPart));
      DWORD read = 0;
      if (!ReadFile(file, movie.data(), static_cast<DWORD>(movie.size()), &read, nullptr)) read = 0;
      movie.resize(read);
    }
    CloseHandle(file);
    TakeMovie(movie);
  }

  // A loaded movie starts playing at its first frame.
  void TakeMovie(const std::vector<uint8_t>& movie) {
    frames_ = SwfFrames(movie);
    loaded_ = true;
    frame_ = 0;
    SetPlaying(true);
    Redraw();
  }

  void SetPlaying(bool playing) {
    playing_ = playing && loaded_;
    if (window_ == nullptr) return;
    if (playing_) {
      SetTimer(window_, kFrameTimer, kFrameMs, nullptr);
    } else {
      KillTimer(window_, kFrameTimer);
    }
  }

  void ShowFrame(LONG frame) {
    frame_ = std::clamp<LONG>(frame, 0, std::max<LONG>(frames_ - 1, 0));
    Redraw();
  }

  void NextFrame() {
    if (frame_ + 1 < frames_) {
      ShowFrame(frame_ + 1);
    } else if (loop_) {
      ShowFrame(0);
    } else {
      SetPlaying(false);
    }
  }

  void Redraw() {
    if (window_ != nullptr) InvalidateRect(window_, nullptr, FALSE);
    if (viewSink_ != nullptr) viewSink_->OnViewChange(DVASPECT_CONTENT, -1);
  }

  void Paint(HDC dc, const RECT& rect) {
    HBRUSH field = CreateSolidBrush(RGB(0x1B, 0x2A, 0x4A));
    FillRect(dc, &rect, field);
    DeleteObject(field);
    HBRUSH edge = CreateSolidBrush(RGB(0xF0, 0xB0, 0x30));
    FrameRect(dc, &rect, edge);
    int width = rect.right - rect.left;
    int height = rect.bottom - rect.top;
    int barWidth = frames_ > 1 ? static_cast<int>(static_cast<int64_t>(width - 20) * frame_ / (frames_ - 1)) : 0;
    RECT bar = {rect.left + 10, rect.bottom - 20, rect.left + 10 + std::max(barWidth, 4), rect.bottom - 12};
    if (height > 40 && width > 24) FillRect(dc, &bar, edge);
    DeleteObject(edge);
    SetBkMode(dc, TRANSPARENT);
    SetTextColor(dc, RGB(0xF0, 0xF0, 0xF0));
    std::string name =
        movie_.substr(movie_.find_last_of("\\/") == std::string::npos ? 0 : movie_.find_last_of("\\/") + 1);
    char frameText[64];
    std::snprintf(frameText, sizeof frameText, "frame %ld / %ld", static_cast<long>(frame_ + 1),
                  static_cast<long>(frames_));
    const std::string lines[3] = {"Flash stand-in",
                                  !name.empty() ? name
                                  : loaded_     ? "(movie from a stream)"
                                                : "(no movie)",
                                  frameText};
    for (int i = 0; i < 3; ++i) {
      TextOutA(dc, rect.left + 10, rect.top + 8 + 18 * i, lines[i].c_str(), static_cast<int>(lines[i].size()));
    }
  }

  HRESULT ActivateInPlace(IOleClientSite* clientSite, HWND parent, LPCRECT rect) {
    if (window_ != nullptr) return S_OK;
    IOleInPlaceSite* site = nullptr;
    if (clientSite == nullptr ||
        FAILED(clientSite->QueryInterface(IID_IOleInPlaceSite, reinterpret_cast<void**>(&site)))) {
      return E_FAIL;
    }
    if (site->CanInPlaceActivate() != S_OK) {
      site->Release();
      return E_FAIL;
    }
    site->OnInPlaceActivate();
    HWND siteWindow = nullptr;
    if (FAILED(site->GetWindow(&siteWindow)) || siteWindow == nullptr) siteWindow = parent;
    IOleInPlaceFrame* frame = nullptr;
    IOleInPlaceUIWindow* document = nullptr;
    RECT position = rect != nullptr ? *rect : RECT{0, 0, 100, 100};
    RECT clip = position;
    OLEINPLACEFRAMEINFO info{};
    info.cb = sizeof info;
    if (SUCCEEDED(site->GetWindowContext(&frame, &document, &position, &clip, &info))) {
      if (frame != nullptr) frame->Release();
      if (document != nullptr) document->Release();
    }
    position_ = position;
    window_ = CreateWindowExA(0, kWindowClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, position.left, position.top,
                              position.right - position.left, position.bottom - position.top, siteWindow, nullptr,
                              g_module, this);
    inPlaceSite_ = site;
    if (window_ == nullptr) return E_FAIL;
    SetPlaying(playing_);
    return S_OK;
  }

  void DeactivateInPlace() {
    DestroyControlWindow();
    if (inPlaceSite_ != nullptr) {
      inPlaceSite_->OnInPlaceDeactivate();
      inPlaceSite_->Release();
      inPlaceSite_ = nullptr;
    }
  }

  void DestroyControlWindow() {
    if (window_ != nullptr) DestroyWindow(window_);
    window_ = nullptr;
  }

  LONG references_ = 1;
  IOleClientSite* site_ = nullptr;
  IOleInPlaceSite* inPlaceSite_ = nullptr;
  IAdviseSink* adviseSink_ = nullptr;
  IAdviseSink* viewSink_ = nullptr;
  HWND window_ = nullptr;
  RECT position_{};
  SIZEL extent_{};
  std::string movie_;
  std::string wmode_ = "Window";
  std::string salign_;
  bool loaded_ = false;
  bool playing_ = false;
  bool loop_ = true;
  bool menu_ = true;
  LONG frames_ = 1;
  LONG frame_ = 0;
  LONG background_ = -1;
  INT quality_ = 1;
  INT scaleMode_ = 0;
  INT alignMode_ = 0;
};

LRESULT CALLBACK StandinWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* control = reinterpret_cast<StandinFlash*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (control == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  if (message == WM_NCDESTROY) SetWindowLongPtrA(window, GWLP_USERDATA, 0);
  return control->WindowMessage(window, message, wParam, lParam);
}

class StandinFactory : public IClassFactory {
 public:
  HRESULT STDMETHODCALLTYPE QueryInterface(REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    if (IsEqualIID(iid, IID_IUnknown) || IsEqualIID(iid, IID_IClassFactory)) {
      *object = static_cast<IClassFactory*>(this);
      AddRef();
      return S_OK;
    }
    *object = nullptr;
    return E_NOINTERFACE;
  }
  ULONG STDMETHODCALLTYPE AddRef() override {
    InterlockedIncrement(&g_locks);
    return 2;
  }
  ULONG STDMETHODCALLTYPE Release() override {
    InterlockedDecrement(&g_locks);
    return 1;
  }
  HRESULT STDMETHODCALLTYPE CreateInstance(IUnknown* outer, REFIID iid, void** object) override {
    if (object == nullptr) return E_POINTER;
    *object = nullptr;
    if (outer != nullptr) return CLASS_E_NOAGGREGATION;
    Record("CreateInstance");
    auto* control = new (std::nothrow) StandinFlash();
    if (control == nullptr) return E_OUTOFMEMORY;
    HRESULT result = control->QueryInterface(iid, object);
    control->Release();
    return result;
  }
  HRESULT STDMETHODCALLTYPE LockServer(BOOL lock) override {
    if (lock) {
      InterlockedIncrement(&g_locks);
    } else {
      InterlockedDecrement(&g_locks);
    }
    return S_OK;
  }
};

StandinFactory g_factory;

constexpr char kClassKey[] = "CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}";
constexpr char kServerKey[] = "CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}\\InprocServer32";

std::string ModulePath() {
  char path[MAX_PATH] = {};
  GetModuleFileNameA(g_module, path, MAX_PATH);
  return path;
}

bool SetValue(const char* keyName, const char* valueName, const std::string& value) {
  HKEY key = nullptr;
  if (RegCreateKeyExA(HKEY_CLASSES_ROOT, keyName, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS) {
    return false;
  }
  LONG result = RegSetValueExA(key, valueName, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                               static_cast<DWORD>(value.size() + 1));
  RegCloseKey(key);
  return result == ERROR_SUCCESS;
}

}  // namespace

extern "C" {

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    g_module = instance;
    InitializeCriticalSection(&g_recordLock);
    WNDCLASSA wc{};
    wc.lpfnWndProc = StandinWindowProc;
    wc.hInstance = instance;
    wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
    wc.lpszClassName = kWindowClass;
    RegisterClassA(&wc);
  } else if (reason == DLL_PROCESS_DETACH) {
    UnregisterClassA(kWindowClass, instance);
    DeleteCriticalSection(&g_recordLock);
  }
  return TRUE;
}

HRESULT STDAPICALLTYPE DllGetClassObject(REFCLSID id, REFIID iid, void** object) {
  if (object == nullptr) return E_POINTER;
  *object = nullptr;
  if (!IsEqualCLSID(id, base::kClsidShockwaveFlash)) return CLASS_E_CLASSNOTAVAILABLE;
  Record("DllGetClassObject");
  return g_factory.QueryInterface(iid, object);
}

HRESULT STDAPICALLTYPE DllCanUnloadNow() { return g_objects == 0 && g_locks == 0 ? S_OK : S_FALSE; }

HRESULT STDAPICALLTYPE DllRegisterServer() {
  bool ok = SetValue(kClassKey, nullptr, "Shockwave Flash Object (test stand-in)") &&
            SetValue(kServerKey, nullptr, ModulePath()) && SetValue(kServerKey, "ThreadingModel", "Apartment");
  return ok ? S_OK : E_FAIL;
}

HRESULT STDAPICALLTYPE DllUnregisterServer() {
  char registered[MAX_PATH * 2] = {};
  LONG size = sizeof registered;
  if (RegQueryValueA(HKEY_CLASSES_ROOT, kServerKey, registered, &size) != ERROR_SUCCESS) return S_OK;
  if (lstrcmpiA(registered, ModulePath().c_str()) != 0) return S_FALSE;  // another module's registration
  RegDeleteKeyA(HKEY_CLASSES_ROOT, kServerKey);
  RegDeleteKeyA(HKEY_CLASSES_ROOT, kClassKey);
  return S_OK;
}

// The recorded calls, one a line, into `buffer` (cut to `size` bytes with the terminator); the length
// of the whole record.
uint32_t WINAPI FlashStandinCalls(char* buffer, uint32_t size) {
  EnterCriticalSection(&g_recordLock);
  std::string all;
  for (const std::string& call : g_calls) all += call + "\n";
  LeaveCriticalSection(&g_recordLock);
  if (buffer != nullptr && size > 0) {
    size_t n = std::min<size_t>(all.size(), size - 1);
    std::memcpy(buffer, all.data(), n);
    buffer[n] = 0;
  }
  return static_cast<uint32_t>(all.size());
}

void WINAPI FlashStandinReset() {
  EnterCriticalSection(&g_recordLock);
  g_calls.clear();
  LeaveCriticalSection(&g_recordLock);
}

}  // extern "C"
