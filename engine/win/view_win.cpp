/*
 * Gives the view its GDI device operations through one ViewPlatform table. Drawing goes into a DIB
 * section selected into a memory DC, and CopyToWindow moves finished rectangles from there to the
 * window. CreateMemoryDc therefore comes before CreateDib, and FreeDib before DeleteMemoryDc.
 * Window DCs are borrowed for a single call and released before it returns.
 */
#include "engine/win/engine_platform_win.h"
#include "engine/win/player_platform_win.h"

namespace engine {

namespace {

HWND Wnd(void* w) { return static_cast<HWND>(w); }
HDC Dc(void* d) { return static_cast<HDC>(d); }

void* CreateMemoryDc(void* window) {
  HDC dc = GetDC(Wnd(window));
  // The window's DC only serves as the model for the new one and can be released at once.
  HDC memory = CreateCompatibleDC(dc);
  ReleaseDC(Wnd(window), dc);
  return memory;
}

void DeleteMemoryDc(void* dc) { DeleteDC(Dc(dc)); }

uint32_t ScreenBits(void* window) {
  HDC dc = GetDC(Wnd(window));
  // Colour depth is bits per plane times planes, so 8 bits on 1 plane gives 8.
  int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
  ReleaseDC(Wnd(window), dc);
  return bits > 0 ? static_cast<uint32_t>(bits) : 0;
}

bool ClientSize(void* window, int32_t* width, int32_t* height) {
  RECT r{};
  // The outputs stay untouched on failure.
  if (window == nullptr || !GetClientRect(Wnd(window), &r)) return false;
  *width = r.right - r.left;
  *height = r.bottom - r.top;
  return true;
}

void* CreateDib(void* memoryDc, const ViewBitmapInfo* info, uint8_t** bits, void** previous) {
  void* pixels = nullptr;
  HBITMAP dib =
      CreateDIBSection(Dc(memoryDc), reinterpret_cast<const BITMAPINFO*>(info), DIB_RGB_COLORS, &pixels, nullptr, 0);
  if (dib == nullptr) return nullptr;
  *bits = static_cast<uint8_t*>(pixels);
  *previous = SelectObject(Dc(memoryDc), dib);
  return dib;
}

void FreeDib(void* memoryDc, void* dib, void* previous) {
  // GDI does not delete a bitmap while it is selected into a DC, so the earlier one goes back in
  // first.
  if (previous != nullptr) SelectObject(Dc(memoryDc), static_cast<HGDIOBJ>(previous));
  DeleteObject(static_cast<HGDIOBJ>(dib));
}

void CopyToWindow(const ViewSurface* view, const PixelRect& rect, bool withPalette) {
  HDC dc = GetDC(Wnd(view->window));
  if (dc == nullptr) return;
  HPALETTE old = nullptr;
  if (withPalette && view->palette != nullptr) {
    // The palette must be selected and realized before the copy, because an 8-bit display maps the
    // pixels through it.
    old = SelectPalette(dc, static_cast<HPALETTE>(view->palette), FALSE);
    RealizePalette(dc);
  }
  // Completes batched drawing into the DIB, so the copy shows finished pixels.
  GdiFlush();
  // Source and target use the same coordinates: the DIB mirrors the client area without an offset.
  BitBlt(dc, rect.x, rect.y, rect.width, rect.height, Dc(view->memoryDc), rect.x, rect.y, SRCCOPY);
  // The window's DC gets its former palette back before it is released.
  if (old != nullptr) SelectPalette(dc, old, FALSE);
  ReleaseDC(Wnd(view->window), dc);
}

bool PointerInWindow(void* window, int32_t* x, int32_t* y) {
  POINT p{};
  if (!GetCursorPos(&p) || !ScreenToClient(Wnd(window), &p)) return false;
  *x = p.x;
  *y = p.y;
  return true;
}

// The 1 in lParam is HTCLIENT, so the window picks its cursor as if the pointer were over its
// client area.
void SendSetCursor(void* window) { SendMessageA(Wnd(window), WM_SETCURSOR, 0, 1); }
void ShowWait() { SetCursor(GetWaitCursor() != nullptr ? GetWaitCursor() : LoadCursor(nullptr, IDC_WAIT)); }
void DeletePalette(void* palette) { DeleteObject(static_cast<HGDIOBJ>(palette)); }
void ShowWin(void* window, bool show) { ShowWindow(Wnd(window), show ? SW_SHOW : SW_HIDE); }
void EnableWin(void* window, bool enable) { EnableWindow(Wnd(window), enable ? TRUE : FALSE); }

const ViewPlatform kView = [] {
  ViewPlatform p;
  p.createMemoryDc = CreateMemoryDc;
  p.deleteMemoryDc = DeleteMemoryDc;
  p.screenBitsPerPixel = ScreenBits;
  p.clientSize = ClientSize;
  p.createDib = CreateDib;
  p.freeDib = FreeDib;
  p.copyToWindow = CopyToWindow;
  p.pointerInWindow = PointerInWindow;
  p.sendSetCursor = SendSetCursor;
  p.showWaitCursor = ShowWait;
  p.deletePalette = DeletePalette;
  p.showWindow = ShowWin;
  p.enableWindow = EnableWin;
  return p;
}();

}  // namespace

const ViewPlatform& Win32ViewPlatform() { return kView; }

}  // namespace engine
