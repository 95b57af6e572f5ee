// The media engine's Windows host (see media_host_win.h).
#include "media/win/media_host_win.h"

#include <windows.h>

#include <cstring>
#include <ddraw.h>
#include <mmsystem.h>
#include <string>
#include <vector>

#include "media/stream_source.h"
#include "media/win/wave_out_sink.h"

namespace media {

namespace {

constexpr DWORD kYuy2 = MAKEFOURCC('Y', 'U', 'Y', '2');
constexpr uint32_t kPaletteEntries = 256;
constexpr uint32_t kEnginePaletteFirst = 16;  // the conversion uses indexes 16..239
constexpr uint32_t kEnginePaletteEnd = 240;

using DirectDrawCreateFn = HRESULT(WINAPI*)(GUID*, LPDIRECTDRAW*, IUnknown*);

// Takes the pointer by reference and clears it, so a second call on the same pointer does nothing;
// StopDirectDraw relies on this when it runs twice.
template <class T>
void ReleaseCom(T*& p) {
  if (p) p->Release();
  p = nullptr;
}

// ---- GDI: a DIB section stretched into the window -------------------------------------------------

class GdiDisplay : public VideoDisplay {
 public:
  // The DC is borrowed from the WinWindow that made the display. Release still selects the old
  // palette into it, so the display has to be destroyed before that window object.
  GdiDisplay(HDC windowDc) : windowDc_(windowDc) {}
  ~GdiDisplay() override { Release(); }

  // The caller sets width and height first. A failure part way frees nothing here: the caller
  // drops the object and the destructor releases whatever was already made.
  int32_t Create(uint32_t depth, const uint8_t* enginePalette) {
    type = kDisplayGdi;
    if (SetDisplayFormat(depth, enginePalette) != kMediaOk) return kMediaFail;
    memDc_ = CreateCompatibleDC(windowDc_);
    if (!memDc_) return kMediaFail;
    // Header and colour table share one zeroed block of 40 + 256 * 4 = 1064 bytes, so colours that
    // are not filled in below stay black.
    std::vector<uint8_t> info(sizeof(BITMAPINFOHEADER) + kPaletteEntries * sizeof(RGBQUAD), 0);
    auto* h = reinterpret_cast<BITMAPINFOHEADER*>(info.data());
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = static_cast<LONG>(width);
    h->biHeight = -static_cast<LONG>(height);  // top-down: the conversion writes the top line first
    h->biPlanes = 1;
    h->biBitCount = static_cast<WORD>(depth);
    h->biCompression = BI_RGB;
    // DIB lines start on 4-byte boundaries. A width of 5 needs 10 bytes at 16 bits, rounded up to
    // 12, and 15 bytes at 24 bits, rounded up to 16.
    if (depth == 16) pitch = static_cast<ptrdiff_t>((width * 2 + 3) & ~3u);
    if (depth == 24) pitch = static_cast<ptrdiff_t>((width * 3 + 3) & ~3u);
    if (depth == 8) {
      if (!palette) return kMediaFail;
      pitch = static_cast<ptrdiff_t>((width + 3) & ~3u);
      // The table counts from index 0, so 240 entries are needed to reach index 239, although the
      // first 16 are left black.
      h->biClrUsed = h->biClrImportant = kEnginePaletteEnd;
      auto* quads = reinterpret_cast<RGBQUAD*>(info.data() + sizeof(BITMAPINFOHEADER));
      // Copies 224 colours (896 bytes) to the same indexes they have in the engine's table, so
      // pixel values need no translation.
      std::memcpy(quads + kEnginePaletteFirst, palette + kVideoPaletteQuadsOffset + 4 * kEnginePaletteFirst,
                  4 * (kEnginePaletteEnd - kEnginePaletteFirst));
      logicalPalette_ = CreatePalette(reinterpret_cast<const LOGPALETTE*>(palette));
      if (!logicalPalette_) return kMediaFail;
      // The previous palette is kept because Release must put it back: a palette cannot be deleted
      // properly while a DC still has it selected.
      oldPalette_ = SelectPalette(windowDc_, logicalPalette_, FALSE);
      RealizePalette(windowDc_);
    }
    // The pixel memory behind bits_ belongs to the bitmap and goes away with it; it is not freed
    // separately.
    dib_ = CreateDIBSection(windowDc_, reinterpret_cast<BITMAPINFO*>(info.data()), DIB_RGB_COLORS, &bits_, nullptr, 0);
    if (!dib_ || !bits_) return kMediaFail;
    oldBitmap_ = static_cast<HBITMAP>(SelectObject(memDc_, dib_));
    return kMediaOk;
  }

  int32_t Lock(uint8_t** pixels, ptrdiff_t* p, uint32_t* f) override {
    if (!bits_) return kMediaFail;
    // GDI may batch its calls, so an earlier StretchBlt could still be waiting to read these
    // pixels. The flush completes it before the caller overwrites them.
    GdiFlush();
    *pixels = static_cast<uint8_t*>(bits_);
    *p = pitch;
    *f = format;
    return kMediaOk;
  }
  void Unlock() override {}
  // A caller inside a paint can pass its own DC; null draws to the window's DC.
  int32_t Present(void* dc) override {
    HDC target = dc ? static_cast<HDC>(dc) : windowDc_;
    // When shrinking, this mode drops the surplus lines. The default mode combines them with a
    // bitwise AND, which would distort the colours of a picture.
    SetStretchBltMode(target, COLORONCOLOR);
    return StretchBlt(target, dest.left, dest.top, dest.width, dest.height, memDc_, source.left, source.top,
                      source.width, source.height, SRCCOPY)
               ? kMediaOk
               : kMediaFail;
  }

 private:
  void Release() {
    // The bitmap and the palette have to be out of their DCs before they are deleted, so the old
    // objects are selected back first and the memory DC goes last.
    if (memDc_ && oldBitmap_) SelectObject(memDc_, oldBitmap_);
    if (dib_) DeleteObject(dib_);
    if (oldPalette_) SelectPalette(windowDc_, oldPalette_, FALSE);
    if (logicalPalette_) DeleteObject(logicalPalette_);
    if (memDc_) DeleteDC(memDc_);
    dib_ = nullptr;
    memDc_ = nullptr;
  }

  HDC windowDc_;
  HDC memDc_ = nullptr;
  HBITMAP dib_ = nullptr;
  HBITMAP oldBitmap_ = nullptr;
  void* bits_ = nullptr;
  HPALETTE logicalPalette_ = nullptr;
  HPALETTE oldPalette_ = nullptr;
};

// ---- DirectDraw: a YUY2 overlay or an off-screen surface blitted onto the primary --------------------

class DirectDrawDisplay : public VideoDisplay {
 public:
  ~DirectDrawDisplay() override {
    ReleaseCom(palette_);
    ReleaseCom(clipper_);
    ReleaseCom(surface_);
    ReleaseCom(primary_);
  }

  explicit DirectDrawDisplay(HWND window) : window_(window) {}

  // Makes the picture surface, its palette if it is an 8-bit one, then the primary surface with a
  // clipper for the window. As with GdiDisplay, width and height must be set before, and the
  // destructor cleans up after a failure.
  int32_t Create(IDirectDraw* dd, uint32_t kind, uint32_t formatOrDepth, const uint8_t* enginePalette) {
    type = kind;
    if (SetDisplayFormat(formatOrDepth, enginePalette) != kMediaOk) return kMediaFail;
    DDSURFACEDESC sd = {};
    sd.dwSize = sizeof sd;
    sd.dwFlags = DDSD_CAPS | DDSD_WIDTH | DDSD_HEIGHT | DDSD_PIXELFORMAT;
    sd.dwWidth = width;
    sd.dwHeight = height;
    sd.ddsCaps.dwCaps = kind == kDisplayOverlay ? DDSCAPS_OVERLAY | DDSCAPS_VIDEOMEMORY : DDSCAPS_OFFSCREENPLAIN;
    sd.ddpfPixelFormat.dwSize = sizeof(DDPIXELFORMAT);
    // A FOURCC code describes the pixel layout completely; the RGB kinds need a bit count and,
    // above 8 bits, colour masks.
    if (format == kVideoFormatYuy2) {
      sd.ddpfPixelFormat.dwFlags = DDPF_FOURCC;
      sd.ddpfPixelFormat.dwFourCC = kYuy2;
    } else {
      sd.ddpfPixelFormat.dwFlags = DDPF_RGB | (depth == 8 ? DDPF_PALETTEINDEXED8 : 0);
      sd.ddpfPixelFormat.dwRGBBitCount = depth;
      if (depth >= 24) {
        sd.ddpfPixelFormat.dwRBitMask = 0xFF0000;
        sd.ddpfPixelFormat.dwGBitMask = 0xFF00;
        sd.ddpfPixelFormat.dwBBitMask = 0xFF;
      } else if (depth == 16) {
        // Five bits for each colour: red in bits 10 to 14, green in 5 to 9, blue in 0 to 4.
        sd.ddpfPixelFormat.dwRBitMask = 0x7C00;
        sd.ddpfPixelFormat.dwGBitMask = 0x3E0;
        sd.ddpfPixelFormat.dwBBitMask = 0x1F;
      }
    }
    if (FAILED(dd->CreateSurface(&sd, &surface_, nullptr))) return kMediaFail;
    if (depth == 8 && format == kVideoFormat8) {
      if (!palette) return kMediaFail;
      PALETTEENTRY entries[kPaletteEntries] = {};
      // Entries 0 to 15 stay black. The first one read, index 16, lies at byte 4 + 4 * 16 = 68,
      // behind the 4-byte palette header.
      for (uint32_t i = kEnginePaletteFirst; i < kPaletteEntries; ++i) {
        const uint8_t* e = palette + 4 + 4 * i;  // red, green, blue, flags
        entries[i] = {e[0], e[1], e[2], 0};
      }
      if (FAILED(dd->CreatePalette(DDPCAPS_8BIT | DDPCAPS_ALLOW256, entries, &palette_, nullptr)) ||
          FAILED(surface_->SetPalette(palette_)))
        return kMediaFail;
    }
    // The driver chooses the distance between lines, which can exceed the visible width, so it is
    // asked for instead of computed.
    DDSURFACEDESC got = {};
    got.dwSize = sizeof got;
    if (FAILED(surface_->GetSurfaceDesc(&got))) return kMediaFail;
    pitch = got.lPitch;
    // The primary surface is the screen itself, so it is requested by its capability alone,
    // without a size or format.
    DDSURFACEDESC pd = {};
    pd.dwSize = sizeof pd;
    pd.dwFlags = DDSD_CAPS;
    pd.ddsCaps.dwCaps = DDSCAPS_PRIMARYSURFACE;
    if (FAILED(dd->CreateSurface(&pd, &primary_, nullptr))) return kMediaFail;
    // The clipper follows the window's visible region, so that a blit to the screen does not paint
    // over other windows covering it.
    if (FAILED(dd->CreateClipper(0, &clipper_, nullptr)) || FAILED(clipper_->SetHWnd(0, window_)) ||
        FAILED(primary_->SetClipper(clipper_)))
      return kMediaFail;
    return kMediaOk;
  }

  int32_t Lock(uint8_t** pixels, ptrdiff_t* p, uint32_t* f) override {
    DDSURFACEDESC sd = {};
    sd.dwSize = sizeof sd;
    // A lost surface is restored and locked once more. Restoring does not bring the pixels back,
    // which matters little here because the lock is for writing only.
    HRESULT hr = surface_->Lock(nullptr, &sd, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
    if (hr == DDERR_SURFACELOST && SUCCEEDED(surface_->Restore()))
      hr = surface_->Lock(nullptr, &sd, DDLOCK_WAIT | DDLOCK_WRITEONLY, nullptr);
    if (FAILED(hr)) return kMediaFail;
    *pixels = static_cast<uint8_t*>(sd.lpSurface);
    *p = sd.lPitch;
    *f = format;
    return kMediaOk;
  }
  void Unlock() override { surface_->Unlock(nullptr); }

  // The destination is in screen coordinates as they were when it was set. The window, or a window
  // that holds it (a container placing its control, a page scrolled in a browser), may move while the
  // movie plays, and no message tells the window itself when an ancestor moves; so the rectangle is
  // kept relative to the window's client origin and follows it at each blit.
  int32_t SetDestRect(const VideoRect& r) override {
    dest = r;
    origin_ = ClientOrigin();
    return kMediaOk;
  }

  int32_t Present(void*) override {
    // Moves the rectangle by as much as the client origin moved since the last call. With the
    // origin going from (100, 50) to (130, 40), a destination at (200, 80) becomes (230, 70).
    const POINT now = ClientOrigin();
    dest.left += now.x - origin_.x;
    dest.top += now.y - origin_.y;
    origin_ = now;
    HRESULT hr = PresentOnce();
    // Either surface may be the lost one, so both are restored before the single second attempt.
    if (hr == DDERR_SURFACELOST && SUCCEEDED(primary_->Restore()) && SUCCEEDED(surface_->Restore())) hr = PresentOnce();
    return SUCCEEDED(hr) ? kMediaOk : kMediaFail;
  }

 private:
  HRESULT PresentOnce() {
    RECT src = {source.left, source.top, source.left + source.width, source.top + source.height};
    RECT dst = {dest.left, dest.top, dest.left + dest.width, dest.top + dest.height};
    // An overlay is not copied: this call places it over the destination rectangle and makes it
    // visible.
    if (type == kDisplayOverlay) return surface_->UpdateOverlay(&src, primary_, &dst, DDOVER_SHOW, nullptr);
    const bool whole = source.left == 0 && source.top == 0 && static_cast<uint32_t>(source.width) == width &&
                       static_cast<uint32_t>(source.height) == height;
    // BltFast cannot stretch, so it is tried only for the whole picture at its own size.
    if (whole && source.width == dest.width && source.height == dest.height) {
      // A lost surface is returned at once, since the ordinary blit would fail the same way and
      // Present has to restore first.
      HRESULT hr = primary_->BltFast(dest.left, dest.top, surface_, &src, DDBLTFAST_NOCOLORKEY | DDBLTFAST_WAIT);
      // The fast copy cannot clip: with the window's clipper on the primary it is refused, and the
      // ordinary blit (which clips) does the same copy.
      if (SUCCEEDED(hr) || hr == DDERR_SURFACELOST) return hr;
    }
    return primary_->Blt(&dst, surface_, &src, DDBLT_WAIT, nullptr);
  }

  // Without a window the origin stays (0, 0), so the destination does not move.
  POINT ClientOrigin() const {
    POINT p = {0, 0};
    if (window_) ClientToScreen(window_, &p);
    return p;
  }

  HWND window_;
  POINT origin_ = {0, 0};
  IDirectDrawSurface* surface_ = nullptr;
  IDirectDrawSurface* primary_ = nullptr;
  IDirectDrawClipper* clipper_ = nullptr;
  IDirectDrawPalette* palette_ = nullptr;
};

// ---- A player's window ---------------------------------------------------------------------------

class WinWindow : public DisplayFactory {
 public:
  // The DirectDraw object is borrowed from the host without a reference of its own, and null
  // leaves only the GDI kind. A null window yields the DC of the whole screen.
  WinWindow(HWND window, IDirectDraw* dd) : window_(window), dd_(dd) { dc_ = GetDC(window); }
  ~WinWindow() override {
    if (dc_) ReleaseDC(window_, dc_);
  }
  bool Valid() const { return dc_ != nullptr; }

  bool HasDirectDraw() override { return dd_ != nullptr; }
  bool HasYuy2Surface() override {
    if (!dd_) return false;
    DWORD count = 0;
    // The first call only asks for the number of codes; the second fills the array. The loop is
    // bounded by both counts in case the driver reports a different number the second time.
    if (FAILED(dd_->GetFourCCCodes(&count, nullptr)) || count == 0) return false;
    std::vector<DWORD> codes(count);
    if (FAILED(dd_->GetFourCCCodes(&count, codes.data()))) return false;
    for (DWORD k = 0; k < count && k < codes.size(); ++k)
      if (codes[k] == kYuy2) return true;
    return false;
  }
  // Each display made is named in the debugger output (its information text), so that a run can tell
  // which kind shows its movies.
  int32_t CreateDisplaySurface(uint32_t type, uint32_t formatOrDepth, uint32_t w, uint32_t h, const VideoRect& dest,
                               VideoDisplay** out) override {
    const int32_t rc = MakeDisplay(type, formatOrDepth, w, h, dest, out);
    if (rc == kMediaOk && *out) {
      char info[256];
      (*out)->FormatInfo(info, sizeof info);
      OutputDebugStringA(("media: " + std::string(info)).c_str());
    }
    return rc;
  }
  // Only the corner is converted; width and height are the same in both coordinate systems.
  void ScreenToClient(VideoRect* r) override {
    if (!window_) return;
    POINT p = {r->left, r->top};
    ::ScreenToClient(window_, &p);
    r->left = p.x;
    r->top = p.y;
  }
  uint32_t ScreenDepth() override {
    // Colour bits may be spread over planes: 32 bits in 1 plane give 32, 1 bit in 4 planes gives
    // 4.
    return static_cast<uint32_t>(GetDeviceCaps(dc_, BITSPIXEL) * GetDeviceCaps(dc_, PLANES));
  }
  void* WindowDc() override { return dc_; }

 private:
  // Every type other than kDisplayGdi goes to DirectDraw. The result stays null until the display
  // is complete; then the caller owns it, while a half-made one is destroyed by its unique_ptr.
  int32_t MakeDisplay(uint32_t type, uint32_t formatOrDepth, uint32_t w, uint32_t h, const VideoRect& dest,
                      VideoDisplay** out) {
    *out = nullptr;
    // Without the engine's colour tables the palette is null, and the 8-bit kinds then fail in
    // Create.
    const uint8_t* palette = EngineColourTables() ? EngineColourTables()->palette : nullptr;
    if (type == kDisplayGdi) {
      auto d = std::make_unique<GdiDisplay>(dc_);
      d->width = w;
      d->height = h;
      if (d->Create(formatOrDepth, palette) != kMediaOk) return kMediaFail;
      d->SetDestRect(dest);
      *out = d.release();
      return kMediaOk;
    }
    if (!dd_) return kMediaFail;
    auto d = std::make_unique<DirectDrawDisplay>(window_);
    d->width = w;
    d->height = h;
    if (d->Create(dd_, type, formatOrDepth, palette) != kMediaOk) return kMediaFail;
    // For DirectDraw this also records where the window stands now, the base for the shifts in
    // Present.
    d->SetDestRect(dest);
    *out = d.release();
    return kMediaOk;
  }

  HWND window_;
  HDC dc_ = nullptr;
  IDirectDraw* dd_;
};

// The multimedia clock, at 1 ms resolution while a playback thread runs.
class MultimediaWaiter : public SystemWaiter {
 public:
  // The count wraps to 0 after 2^32 ms, about 49.7 days, so times should be compared by unsigned
  // difference.
  uint32_t NowMs() override { return timeGetTime(); }
  // Each timeBeginPeriod needs a timeEndPeriod with the same value, so the two calls must stay
  // paired.
  void BeginResolution() override { timeBeginPeriod(1); }
  void EndResolution() override { timeEndPeriod(1); }
};

}  // namespace

// Holds the Windows and DirectDraw types here so that the header does not need them.
struct WinMediaHost::State {
  MultimediaWaiter waiter;
  HMODULE ddrawModule = nullptr;
  IDirectDraw* dd = nullptr;
};

WinMediaHost::WinMediaHost() : state_(std::make_unique<State>()) {}
WinMediaHost::~WinMediaHost() { StopDirectDraw(); }

std::unique_ptr<AudioSink> WinMediaHost::CreateAudioSink() { return CreateWaveOutSink(); }

// The window takes the DirectDraw pointer as it is now: one opened before StartDirectDraw stays
// with GDI, and one still in use when StopDirectDraw runs would hold a dead pointer.
std::unique_ptr<DisplayFactory> WinMediaHost::OpenWindow(void* window) {
  auto w = std::make_unique<WinWindow>(static_cast<HWND>(window), state_->dd);
  if (!w->Valid()) return nullptr;
  return w;
}

PlaybackWaiter& WinMediaHost::Waiter() { return state_->waiter; }

bool WinMediaHost::HasDirectDraw() const { return state_->dd != nullptr; }

void WinMediaHost::StartDirectDraw() {
  if (noDirectDraw_ || state_->dd) return;
  char folder[MAX_PATH];
  UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  // On success the length excludes the closing zero; a value of MAX_PATH or more means that the
  // folder did not fit.
  if (n == 0 || n >= MAX_PATH) return;
  // The full path keeps the loader from searching other folders for a library of the same name.
  std::string path = std::string(folder, n) + "\\ddraw.dll";
  state_->ddrawModule = LoadLibraryA(path.c_str());
  if (!state_->ddrawModule) return;
  auto create = reinterpret_cast<DirectDrawCreateFn>(
      reinterpret_cast<void*>(GetProcAddress(state_->ddrawModule, "DirectDrawCreate")));
  // The checks run in order, so each step relies on the one before. StopDirectDraw undoes any
  // partial result, whether or not the object was created.
  if (!create || FAILED(create(nullptr, &state_->dd, nullptr)) || !state_->dd ||
      FAILED(state_->dd->SetCooperativeLevel(nullptr, DDSCL_NORMAL))) {
    StopDirectDraw();
  }
}

void WinMediaHost::StopDirectDraw() {
  // The object's code lives in the library, so it is released before the library is unloaded.
  // Displays must be gone by then for the same reason.
  ReleaseCom(state_->dd);
  if (state_->ddrawModule) FreeLibrary(state_->ddrawModule);
  state_->ddrawModule = nullptr;
}

}  // namespace media
