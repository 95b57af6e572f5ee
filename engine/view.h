// The view: the off-screen surface every page is painted into (a top-down DIB section whose pixels the
// renderer sees as a PixelSurface), its creation for a window or for off-screen rendering, resizing,
// the view settings (language, default font, the hosting editor's number and grid), attaching a
// presentation, switching the current page, redrawing a rectangle and presenting the back buffer to
// the window, and the rendering functions a hosting editor calls.
//
// The device objects (memory DC, DIB section, window DC, cursor) are reached through ViewPlatform,
// which engine/win/view_win.cpp implements over GDI and tests fake with plain memory. A page switch or
// redraw with an effect starts a transition (engine/transition.h); on 8-bit views the page's palette
// is built (engine/view_palette.h).
//
// Safety: the rectangle and pitch change only when a DIB was really made; the back buffer's size is
// capped (kMaxViewBytes); every rectangle presented is cut to the view; a view without a window never
// presents.
//
// Memory: CreateWindowView / CreateOffscreenView hand out the view (context->view for a window view);
// DestroyView / FreeOffscreenView free it with its DIB, palette, memory DC and grid block.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "engine/element.h"
#include "engine/platform.h"
#include "render/surface.h"

namespace engine {

struct PresentationContext;
struct TransitionRecord;

inline constexpr uint32_t kViewColorEntries = 256;
inline constexpr uint32_t kViewFontNameSize = 64;
inline constexpr uint32_t kViewDefaultFontSize = 11;
inline constexpr uint32_t kViewMaxLanguage = 30;  // language slots 0-30
inline constexpr uint32_t kViewGridBytes = 20;
inline constexpr int32_t kViewDefaultSpeed = 5;
// The largest back buffer made: 16384 x 16384 pixels at 32 bits would be 1 GB; the largest screens
// the player meets are far below 256 MB.
inline constexpr uint64_t kMaxViewBytes = 256ull << 20;

// The view settings by number.
enum ViewSetting : uint32_t {
  kViewLanguage = 1,
  kViewHostNumber = 2,
  kViewGrid = 3,
  kViewFontSize = 4,
  kViewFontName = 5,
};

// BITMAPINFO with its 256 colour entries, as the system's DIB calls take it.
struct ViewBitmapInfo {
  uint32_t size;
  int32_t width;
  int32_t height;
  uint16_t planes;
  uint16_t bitCount;
  uint32_t compression;
  uint32_t imageSize;
  int32_t xPelsPerMeter;
  int32_t yPelsPerMeter;
  uint32_t clrUsed;
  uint32_t clrImportant;
  uint32_t colors[kViewColorEntries];  // RGBQUAD: 0x00RRGGBB
};
static_assert(sizeof(ViewBitmapInfo) == 40 + 4 * kViewColorEntries, "BITMAPINFOHEADER and 256 colours");

struct ViewSurface {
  void* window = nullptr;  // the presentation window; null for an off-screen view
  void* memoryDc = nullptr;
  void* dib = nullptr;             // the back buffer
  void* previousBitmap = nullptr;  // selected into the memory DC before the DIB
  void* palette = nullptr;         // the 8-bit palette, or null
  uint32_t bitsPerPixel = 0;
  uint8_t* bits = nullptr;      // the top row of the DIB
  void* transitions = nullptr;  // running transition records (later component)
  PixelRect rect;               // 0, 0, width, height
  int32_t pitch = 0;
  uint32_t bytesPerPixel = 0;
  void* grid = nullptr;                        // setting 3: a copy of the host's 20-byte grid block
  uintptr_t hostNumber = 0;                    // setting 2
  uint32_t language = 0;                       // setting 1
  uint32_t fontSize = kViewDefaultFontSize;    // setting 4
  char fontName[kViewFontNameSize] = "Arial";  // setting 5
  ViewBitmapInfo info{};
};

// The device side of the view. Every slot of the table that is not installed does nothing (and
// creates nothing); the screen then counts as 32 bits per pixel.
struct ViewPlatform {
  // Compatible with the window's DC, or the screen's.
  void* (*createMemoryDc)(void* window) = [](void*) -> void* { return nullptr; };
  void (*deleteMemoryDc)(void* dc) = [](void*) {};
  uint32_t (*screenBitsPerPixel)(void* window) = [](void*) -> uint32_t { return 32; };
  bool (*clientSize)(void* window, int32_t* width, int32_t* height) = [](void*, int32_t*, int32_t*) { return false; };
  // A DIB section from the header (DIB_RGB_COLORS) selected into the memory DC: its handle, bits and
  // the bitmap it replaced; null on failure.
  void* (*createDib)(void* memoryDc, const ViewBitmapInfo* info, uint8_t** bits, void** previous) =
      [](void*, const ViewBitmapInfo*, uint8_t**, void**) -> void* { return nullptr; };
  void (*freeDib)(void* memoryDc, void* dib, void* previous) = [](void*, void*, void*) {};
  // Copies the rectangle (already cut to the view) from the memory DC to the same place of the
  // window; with the palette selected and realised when `withPalette` and the view has one.
  void (*copyToWindow)(const ViewSurface* view, const PixelRect& rect,
                       bool withPalette) = [](const ViewSurface*, const PixelRect&, bool) {};
  // The pointer in the window's client coordinates; false when unknown.
  bool (*pointerInWindow)(void* window, int32_t* x, int32_t* y) = [](void*, int32_t*, int32_t*) { return false; };
  void (*sendSetCursor)(void* window) = [](void*) {};  // WM_SETCURSOR, wParam 0, lParam 1
  void (*showWaitCursor)() = [] {};
  void (*deletePalette)(void* palette) = [](void*) {};
  void (*showWindow)(void* window, bool show) = [](void*, bool) {};
  void (*enableWindow)(void* window, bool enable) = [](void*, bool) {};
};
const ViewPlatform& GetViewPlatform();
void SetViewPlatform(const ViewPlatform* platform);  // null: the do-nothing table

// The view's pixels as the renderer draws them (bits null when there is no DIB).
render::PixelSurface ViewPixels(const ViewSurface* view);

base::StatusCode CreateWindowView(PresentationContext* context, void* window, ViewSurface** view);
base::StatusCode CreateOffscreenView(int32_t width, int32_t height, uint32_t bitsPerPixel, ViewSurface** view);
void DestroyView(PresentationContext* context, void* window);
base::StatusCode FreeOffscreenView(ViewSurface* view);
base::StatusCode CreateViewDib(ViewSurface* view, int32_t width, int32_t height);
base::StatusCode FreeViewDib(ViewSurface* view);
int32_t ResizeView(PresentationContext* context, int32_t width, int32_t height);
uintptr_t GetViewSetting(PresentationContext* context, uint32_t number);
int32_t SetViewSetting(PresentationContext* context, uint32_t number, uintptr_t value, int32_t repaint);

base::StatusCode AttachPresentation(PresentationContext* context, qdk::QdkObject* presentationChunk,
                                    const char* startPage);
void LeavePresentation(PresentationContext* context);
int32_t ShowCurrentPage(PresentationContext* context, int32_t effect, int32_t speed);
int32_t RedrawRect(PresentationContext* context, int32_t effect, int32_t speed, const PixelRect* rect);
int32_t PaintWindow(PresentationContext* context);
// effect -1: nothing; an effect with a transition record arms the transition; else a plain copy.
base::StatusCode PresentRect(PresentationContext* context, const PixelRect& rect, int32_t effect,
                             TransitionRecord* transition);
void PresentRectDirect(PresentationContext* context);
void PaintPageOnce(PresentationContext* context);
// Tells every element AfterPresent (not for kinds 4, 6 and 7).
void NotifyAfterPresent(PresentationContext* context);

// The presentation element (the APPL instance) and the current page's instance; null when absent.
ElementInstance* PresentationElement(PresentationContext* context);
ElementInstance* CurrentPageElement(PresentationContext* context);
// Destroys the current page's instance, or, while a walk over the elements runs, takes it out of the
// presentation element's array and destroys it when the outermost walk ends.
void RemoveCurrentPage(PresentationContext* context);

// Hosted rendering (an editing program; the player does not call these).
base::StatusCode ShowCurrentPageFromMemory(PresentationContext* context);
ElementInstance* LoadPageElements(PresentationContext* context, const void* pageRecord, void** array);
void ClearCurrentPage(PresentationContext* context);
base::StatusCode SetHostedCurrentPage(PresentationContext* context, const void* pageRecord);
base::StatusCode RepaintHosted(PresentationContext* context);
// Opens a kind-7 context over the chunk (borrowed), renders its current page into an off-screen view
// and hands it to `present` (may be null), then closes everything. E_INVALIDARG without an APPL chunk.
using OffscreenPresent = void (*)(const ViewSurface* view, void* user);
base::StatusCode RenderPresentationOffscreen(qdk::QdkObject* presentationChunk, int32_t width, int32_t height,
                                             uint32_t bitsPerPixel, OffscreenPresent present, void* user);

// The view's current language slot (view setting 1); 0 without a view.
uint32_t CurrentLanguage(PresentationContext* context);

}  // namespace engine
