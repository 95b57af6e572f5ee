/*
 * Paints pages and single elements into temporary off-screen views and copies the pixels to device
 * contexts or a bitmap. Both page functions go through RenderPageOffscreen, which switches the
 * caller's context to the temporary view, paints, lets a callback take the pixels and then
 * switches back. The callback is the only moment at which the painted view is available. The
 * element function leaves the caller's context alone: it opens a presentation of its own around a
 * copy of the chunk and closes it again before returning.
 */
#include "engine/win/hosted_render_win.h"

#include <algorithm>
#include <cstring>

#include "base/memblock.h"
#include "engine/element.h"
#include "engine/view.h"
#include "engine/view_palette.h"
#include "engine/window_proc.h"
#include "qdk/property_ids.h"
#include "qdk/qdk.h"

namespace engine {

namespace {

constexpr int32_t kHostedResolution = 0x4000;  // pixels per metre of the scaled copy's header
constexpr uint32_t kFullFraction = 0x10000;    // 1.0 in 16.16
using qdk::ids::kImagFlags;                    // a picture's image flags
constexpr uint32_t kImageScaled = 0x200;       // mode IMAGE_SCALE: the picture fills the element

// Renders the page of `pageRecord` into a new off-screen view as the context's current page and hands
// the view to `use`; then restores the context as it was.
template <typename Use>
base::StatusCode RenderPageOffscreen(PresentationContext* context, const void* pageRecord, int32_t width,
                                     int32_t height, uint32_t bitsPerPixel, bool keepLanguage, Use use) {
  if (context == nullptr || pageRecord == nullptr) return base::kInvalidArg;
  const auto* words = static_cast<void* const*>(pageRecord);
  qdk::QdkObject* pageChunk = words[1];
  // Every check on the arguments comes before the context is changed, so these returns have
  // nothing to undo.
  if (qdk::QdkTagOf(pageChunk) != qdk::kTagSIDE) return base::kInvalidArg;
  ElementInstance* appl = PresentationElement(context);
  if (appl == nullptr) return base::kInvalidArg;

  ViewSurface* view = nullptr;
  if (CreateOffscreenView(width, height, bitsPerPixel, &view) != base::kSuccess) return base::kFail;
  ViewSurface* oldView = context->view;
  uint32_t oldSource = context->source;
  uint32_t oldPage = context->currentPageSequence;
  if (keepLanguage && oldView != nullptr) view->language = oldView->language;
  context->view = view;
  context->source = kSourceOffscreen;

  // The page instance: the one already built for this chunk, else one built from the record. While
  // the context is of kind 7 its elements do not own their chunks: the caller's chunks stay its own.
  ElementInstance* page = FindElementByChunk(appl->typeState, pageChunk);
  // Remembers who made the page: one found in the presentation stays there, while one built here
  // is removed again after painting.
  bool built = page == nullptr;
  if (built) page = LoadPageElements(context, pageRecord, &appl->typeState);
  if (page != nullptr) {
    // The palette code and the painter receive only the context, so the page has to be the current
    // one first. The palette comes before painting because it determines the colours of an 8-bit
    // view. Its sampling may swap the context's view as well, but puts this one back.
    context->currentPageSequence = page->sequence;
    BuildViewPalette(context);
    PaintPageOnce(context);
    use(view);
    // Acts on whichever page is current, so it must run before the old page number is restored.
    if (built) RemoveCurrentPage(context);
  }
  // Reached also when no page could be built. The context gets its own view back before the
  // temporary one is freed, so it never points at freed memory.
  context->currentPageSequence = oldPage;
  context->view = oldView;
  context->source = oldSource;
  FreeOffscreenView(view);
  return page != nullptr ? base::kSuccess : base::kFail;
}

}  // namespace

base::StatusCode RenderPageToDC(PresentationContext* context, const void* pageRecord, HDC dc, int32_t x, int32_t y,
                                int32_t width, int32_t height) {
  if (dc == nullptr) return base::kInvalidArg;
  // Depth is bits per plane times planes: 32 bits in 1 plane give 32, and 1 bit in 4 planes gives
  // 4.
  int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
  if (bits <= 0) return base::kFail;
  return RenderPageOffscreen(
      context, pageRecord, width, height, static_cast<uint32_t>(bits), false, [&](ViewSurface* view) {
        // GDI may still hold drawing calls in its batch; flushing completes them before the pixels
        // are taken.
        GdiFlush();
        BitBlt(dc, x, y, view->rect.width, view->rect.height, static_cast<HDC>(view->memoryDc), 0, 0, SRCCOPY);
      });
}

base::StatusCode RenderPageScaled(PresentationContext* context, const void* pageRecord, HDC dc, int32_t x, int32_t y,
                                  int32_t width, int32_t height) {
  // The context is tested here too, because its view is read before RenderPageOffscreen can make
  // its own check.
  if (dc == nullptr || context == nullptr) return base::kInvalidArg;
  if (context->view == nullptr) return base::kFail;
  // The page is painted at the view's size; `width` and `height` only set the target rectangle. A
  // 640 x 480 view with a 320 x 240 target is painted in full and then halved. The size is read
  // now because the context's view is replaced during the rendering.
  int32_t viewWidth = context->view->rect.width;
  int32_t viewHeight = context->view->rect.height;
  return RenderPageOffscreen(context, pageRecord, viewWidth, viewHeight, 24, true, [&](ViewSurface* view) {
    GdiFlush();
    // Bottom-up rows for StretchDIBits: the rows reversed, the header's height positive.
    int32_t pitch = view->pitch;
    int32_t rows = view->rect.height;
    // Swaps rows from the outside in: with 5 rows, 0 and 4, then 1 and 3, while row 2 stays. Doing
    // it in place is fine because the view is discarded after this callback.
    for (int32_t top = 0, bottom = rows - 1; top < bottom; ++top, --bottom) {
      uint8_t* a = view->bits + static_cast<int64_t>(top) * pitch;
      uint8_t* b = view->bits + static_cast<int64_t>(bottom) * pitch;
      std::swap_ranges(a, a + pitch, b);
    }
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = view->rect.width;
    info.bmiHeader.biHeight = rows;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 24;
    info.bmiHeader.biCompression = BI_RGB;
    info.bmiHeader.biSizeImage = static_cast<DWORD>(static_cast<int64_t>(pitch) * rows);
    info.bmiHeader.biXPelsPerMeter = kHostedResolution;
    info.bmiHeader.biYPelsPerMeter = kHostedResolution;
    // Halftone averages source pixels when shrinking, and Windows requires the brush origin to be
    // set after choosing it. The DC belongs to the caller, so the old mode and origin are saved
    // and put back after the stretch.
    int oldMode = SetStretchBltMode(dc, HALFTONE);
    POINT origin{};
    SetBrushOrgEx(dc, 0, 0, &origin);
    StretchDIBits(dc, x, y, width, height, 0, 0, view->rect.width, rows, view->bits, &info, DIB_RGB_COLORS, SRCCOPY);
    SetBrushOrgEx(dc, origin.x, origin.y, nullptr);
    SetStretchBltMode(dc, oldMode);
  });
}

base::StatusCode RenderElementToBitmap(PresentationContext* context, const qdk::QdkObject* chunk, int32_t width,
                                       int32_t height, HBITMAP* bitmap) {
  if (bitmap == nullptr) return base::kInvalidArg;
  *bitmap = nullptr;
  uint32_t tag = qdk::QdkTagOf(chunk);
  // Only elements are accepted: the presentation is created below, and the element itself takes
  // the place of the page.
  if (tag == 0 || tag == qdk::kTagAPPL || tag == qdk::kTagSIDE) return base::kInvalidArg;
  uint32_t size = qdk::QdkSizeOf(chunk);
  // The size must cover at least the header and fit the signed length that CopyDataMem takes.
  if (size < qdk::kQdkHeaderSize || size > static_cast<uint32_t>(INT32_MAX)) return base::kInvalidArg;
  // Properties may be added below, so the work is done on a copy and the caller's chunk stays
  // unchanged. InsertTagParam takes the pointer's address, so use `element` afresh after each
  // call.
  void* element = base::CopyDataMem(chunk, 0, static_cast<int32_t>(size));
  if (element == nullptr) return base::kFail;
  // Without geometry the element covers the whole bitmap.
  if (qdk::QueryTagParamExists(element, qdk::kPropLeft) == nullptr &&
      qdk::QueryTagParamExists(element, qdk::kPropOutline) == nullptr) {
    // Position 0, 0 and size 1.0 in 16.16 fractions of the parent: at a width of 200 pixels,
    // 0x10000 stands for all 200. A chunk that has a left edge or an outline keeps its own
    // geometry.
    qdk::InsertTagParam(&element, qdk::kPropLeft, 0u);
    qdk::InsertTagParam(&element, qdk::kPropTop, 0u);
    qdk::InsertTagParam(&element, qdk::kPropWidth, kFullFraction);
    qdk::InsertTagParam(&element, qdk::kPropHeight, kFullFraction);
  }
  // A picture without image flags is scaled to the element (not clipped at its own size).
  if (tag == qdk::kTagIMAG && qdk::QueryTagParamExists(element, kImagFlags) == nullptr) {
    qdk::InsertTagParam(&element, kImagFlags, kImageScaled);
  }
  void* applChunk = nullptr;
  if (qdk::CreateQdkObject(qdk::kTagAPPL, &applChunk) != base::kSuccess) {
    // From this point there are two blocks to free; later failures fall through to the end of the
    // function, where both are released.
    base::OwnFreeMem(element);
    return base::kFail;
  }
  int32_t language = 0;
  uint32_t bits = 32;
  if (context != nullptr && context->view != nullptr) {
    language = static_cast<int32_t>(context->view->language);
    // Depths of 8 bits or less are replaced by 32, since no palette is built for this view. A
    // 24-bit view gives 24, and a missing context or view also gives 32.
    if (context->view->bitsPerPixel > 8) bits = context->view->bitsPerPixel;
  }
  base::StatusCode result = base::kFail;
  PresentationContext* offscreen = OpenPresentation(kSourceOffscreen, nullptr);
  ViewSurface* view = nullptr;
  if (offscreen != nullptr && CreateOffscreenView(width, height, bits, &view) == base::kSuccess) {
    view->language = static_cast<uint32_t>(language);
    // The view is attached before the presentation and its element are created, so they find it in
    // place.
    offscreen->view = view;
    if (AttachPresentation(offscreen, applChunk, nullptr) == base::kSuccess &&
        PresentationElement(offscreen) != nullptr) {
      ElementInstance* created = nullptr;
      // Success is judged by `created`, not by the returned status; it stays null when no element
      // was made.
      CreateElementInstance(offscreen, element, &PresentationElement(offscreen)->typeState, 0, &created);
      if (created != nullptr) {
        // Painted as the presentation's only page.
        offscreen->currentPageSequence = created->sequence;
        PaintPageOnce(offscreen);
        GdiFlush();
        HDC screen = GetDC(nullptr);
        // Made from the screen DC, so it has the screen's colour format. A bitmap compatible with
        // a fresh memory DC would be monochrome.
        HBITMAP ddb = CreateCompatibleBitmap(screen, width, height);
        ReleaseDC(nullptr, screen);
        if (ddb != nullptr) {
          HDC memory = CreateCompatibleDC(nullptr);
          HGDIOBJ old = SelectObject(memory, ddb);
          BitBlt(memory, 0, 0, width, height, static_cast<HDC>(view->memoryDc), 0, 0, SRCCOPY);
          // The bitmap has to leave the DC before the DC is deleted, and a bitmap still selected
          // in one DC could not be selected into another by the caller.
          SelectObject(memory, old);
          DeleteDC(memory);
          *bitmap = ddb;
          result = base::kSuccess;
        }
      }
    }
    // The presentation is left while its view is still attached; then the pointer is cleared and
    // the view freed, so ClosePresentation below does not meet a dangling view. If no view could
    // be made, this part is skipped and the presentation is just closed.
    LeavePresentation(offscreen);
    ForgetElementWalks(offscreen);
    offscreen->view = nullptr;
    FreeOffscreenView(view);
  }
  if (offscreen != nullptr) {
    offscreen->presentationChunk = nullptr;  // ours, freed below
    ClosePresentation(offscreen);
  }
  // Both blocks are freed last because the presentation and its element were built over them and
  // may use them until ClosePresentation is done.
  base::OwnFreeMem(applChunk);
  base::OwnFreeMem(element);  // a kind-7 element never owns its chunk
  return result;
}

}  // namespace engine
