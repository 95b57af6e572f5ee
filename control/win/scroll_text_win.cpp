/*
 * Supplies two function tables, one that paces the scroll thread and one that converts, plays and
 * deletes metafiles. StartDirectDraw and EndDirectDraw bracket the object that WaitVerticalBlank
 * needs; without it the wait returns false at once. Both converters yield enhanced metafiles, so
 * Play and Destroy treat their handles alike.
 */
#include "control/win/scroll_text_win.h"

#include <windows.h>

#include <ddraw.h>
#include <string>

#include "control/metafile_element.h"
#include "control/scroll_text.h"
#include "engine/view.h"

namespace control {

namespace {

using DirectDrawCreateFn = HRESULT(WINAPI*)(GUID*, LPDIRECTDRAW*, IUnknown*);

// The module's DirectDraw object: made at the scrolling text's class start, freed at its end.
HMODULE g_ddrawModule = nullptr;
IDirectDraw* g_directDraw = nullptr;

void StartDirectDraw() {
  char folder[MAX_PATH];
  const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  // A result of MAX_PATH or more is the size the buffer would have needed, and the folder was not
  // filled in.
  if (n == 0 || n >= MAX_PATH) return;
  const std::string path = std::string(folder, n) + "\\ddraw.dll";
  g_ddrawModule = LoadLibraryA(path.c_str());
  if (g_ddrawModule == nullptr) return;
  auto create =
      reinterpret_cast<DirectDrawCreateFn>(reinterpret_cast<void*>(GetProcAddress(g_ddrawModule, "DirectDrawCreate")));
  if (create == nullptr || FAILED(create(nullptr, &g_directDraw, nullptr))) g_directDraw = nullptr;
}

void EndDirectDraw() {
  // The object goes before its library: Release runs code inside ddraw.dll.
  if (g_directDraw != nullptr) g_directDraw->Release();
  g_directDraw = nullptr;
  if (g_ddrawModule != nullptr) FreeLibrary(g_ddrawModule);
  g_ddrawModule = nullptr;
}

bool WaitVerticalBlank() {
  return g_directDraw != nullptr && SUCCEEDED(g_directDraw->WaitForVerticalBlank(DDWAITVB_BLOCKBEGIN, nullptr));
}

// Milliseconds of the performance counter (finer than the tick count's 10-16 ms).
uint64_t NowMs() {
  static const LONGLONG frequency = [] {
    LARGE_INTEGER f;
    return QueryPerformanceFrequency(&f) && f.QuadPart > 0 ? f.QuadPart : 1000;
  }();
  LARGE_INTEGER now;
  QueryPerformanceCounter(&now);
  // At 10,000,000 counts a second the divisor is 10,000, so 25,000,000 counts give 2,500 ms. A
  // frequency below 1000 would make the divisor 0, hence the fallback to 1.
  return static_cast<uint64_t>(now.QuadPart / (frequency / 1000 > 0 ? frequency / 1000 : 1));
}

void SleepMs(uint32_t ms) { Sleep(ms); }

const ScrollPacing kPacing = {NowMs, SleepMs, WaitVerticalBlank, StartDirectDraw, EndDirectDraw};

// --- Metafiles ---

void* FromEnhancedBits(const uint8_t* bits, uint32_t size) { return SetEnhMetaFileBits(size, bits); }

void* FromWindowsBits(const uint8_t* bits, uint32_t size, int32_t extentX, int32_t extentY) {
  HMETAFILE metafile = SetMetaFileBitsEx(size, bits);
  // This handle only shows that the bytes form a Windows metafile; the enhanced one is built from
  // the same bytes below.
  if (metafile == nullptr) return nullptr;
  const METAFILEPICT picture{MM_ANISOTROPIC, extentX, extentY, nullptr};
  HDC screen = GetDC(nullptr);
  HENHMETAFILE enhanced = SetWinMetaFileBits(size, bits, screen, &picture);
  ReleaseDC(nullptr, screen);
  DeleteMetaFile(metafile);
  return enhanced;
}

void Play(engine::ViewSurface* view, void* handle, const engine::PixelRect& rect, const engine::PixelRect& clip) {
  HDC dc = static_cast<HDC>(view->memoryDc);
  if (dc == nullptr) return;
  HRGN region = CreateRectRgn(clip.x, clip.y, clip.x + clip.width, clip.y + clip.height);
  // Saved before the clip is set, so that RestoreDC gives the view's DC back as it was.
  // SelectClipRgn works on a copy, which leaves the region to be deleted here.
  const int saved = SaveDC(dc);
  SelectClipRgn(dc, region);
  const RECT target{rect.x, rect.y, rect.x + rect.width, rect.y + rect.height};
  PlayEnhMetaFile(dc, static_cast<HENHMETAFILE>(handle), &target);
  SelectClipRgn(dc, nullptr);
  RestoreDC(dc, saved);
  DeleteObject(region);
  GdiFlush();  // the renderer reads and writes the DIB's bits directly next
}

void Destroy(void* handle) { DeleteEnhMetaFile(static_cast<HENHMETAFILE>(handle)); }

const MetafilePlatform kMetafiles = [] {
  MetafilePlatform p;
  p.fromEnhancedBits = FromEnhancedBits;
  p.fromWindowsBits = FromWindowsBits;
  p.play = Play;
  p.destroy = Destroy;
  return p;
}();

}  // namespace

void InstallScrollClipPlatform() {
  // Both tables are constants at file level, so their addresses stay valid while the module is
  // loaded.
  SetScrollPacing(&kPacing);
  SetMetafilePlatform(&kMetafiles);
}

}  // namespace control
