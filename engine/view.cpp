/*
 * Keeps a view's back buffer and runs pages through one cycle: hide the old elements, replace them
 * if the page changes, show the new ones into the buffer, then copy it to the window or hand it to
 * a transition. ShowCurrentPage, RedrawRect and PaintWindow are variants of this cycle; the hosted
 * functions split it, creating elements in one call and painting in another. Elements are
 * remembered by sequence number and looked up again after steps that can destroy them. For a
 * window view, the presentation lock surrounds DIB changes and copies, and transitions are stopped
 * before the DIB is replaced or freed.
 */
#include "engine/view.h"

#include <algorithm>
#include <cstring>

#include "base/memblock.h"
#include "engine/animation.h"
#include "engine/element_tree.h"
#include "engine/page_history.h"
#include "engine/presentation.h"
#include "engine/transition.h"
#include "engine/view_palette.h"
#include "engine/window_proc.h"
#include "render/raster.h"

namespace engine {

namespace {

// The table used until SetViewPlatform installs another, so the slots can be called without null
// checks.
const ViewPlatform kNoViewPlatform{};
const ViewPlatform* g_viewPlatform = &kNoViewPlatform;

constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBitmapHeaderSize = 40;

const ViewPlatform& VP() { return *g_viewPlatform; }

bool NoAfterPresentKind(const PresentationContext* context) {
  return context->source == kSourceHosted || context->source == kSourceNoFile || context->source == kSourceOffscreen;
}

// Relies on the numeric order of the source kinds: anything numbered between the two ends is
// covered too, while NoAfterPresentKind names its three kinds one by one.
bool NoTooltipKind(const PresentationContext* context) {
  return context->source >= kSourceHosted && context->source <= kSourceOffscreen;
}

// Works in 64 bits so that position plus size cannot overflow. Rectangles that merely touch give
// the empty rectangle. For example x -10, width 30 against a view of x 0, width 640 gives x0 = 0
// and x1 = 20, so x 0, width 20.
PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
  int64_t x0 = std::max<int64_t>(a.x, b.x);
  int64_t y0 = std::max<int64_t>(a.y, b.y);
  int64_t x1 = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  int64_t y1 = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  if (x1 <= x0 || y1 <= y0) return PixelRect{};
  return PixelRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                   static_cast<int32_t>(y1 - y0)};
}

struct SettingNotice {
  PresentationContext* context;
  uint32_t number;
  uintptr_t value;
};

int32_t NotifySetting(ElementInstance* instance, int32_t, void* user) {
  auto* n = static_cast<SettingNotice*>(user);
  instance->methods->settingChanged(instance, n->context, n->number, n->value);
  return 1;
}

struct ResizeNotice {
  PresentationContext* context;
  int32_t width;
  int32_t height;
};

int32_t NotifyResized(ElementInstance* instance, int32_t, void* user) {
  auto* n = static_cast<ResizeNotice*>(user);
  instance->methods->resized(instance, n->context, n->width, n->height);
  return 1;
}

// Elements opt out through kElemNoAfterPresent in their own flags; the exclusion by presentation
// kind happens earlier, in NotifyAfterPresent.
int32_t NotifyPresented(ElementInstance* instance, int32_t, void* user) {
  if ((instance->flags & kElemNoAfterPresent) == 0) {
    instance->methods->afterPresent(instance, static_cast<PresentationContext*>(user));
  }
  return 1;
}

PixelRect WholeView(const ViewSurface* view) { return view != nullptr ? view->rect : PixelRect{}; }

void ShowPresentationElement(PresentationContext* context, const PixelRect* clip) {
  ElementInstance* appl = PresentationElement(context);
  if (appl != nullptr) ShowElement(context, appl, clip);
}

void HidePresentationElement(PresentationContext* context, const PixelRect* clip) {
  ElementInstance* appl = PresentationElement(context);
  if (appl != nullptr) HideElement(context, appl, clip);
}

}  // namespace

const ViewPlatform& GetViewPlatform() { return *g_viewPlatform; }
void SetViewPlatform(const ViewPlatform* platform) {
  g_viewPlatform = platform != nullptr ? platform : &kNoViewPlatform;
}

// Describes the DIB without copying it: bits and colorTable point into the view, so the result
// must not be used after FreeViewDib or a resize. Without a DIB it is the empty surface, even
// though the view's rectangle may still hold an earlier size.
render::PixelSurface ViewPixels(const ViewSurface* view) {
  render::PixelSurface s{};
  if (view == nullptr || view->bits == nullptr) return s;
  s.bits = view->bits;
  s.width = view->rect.width;
  s.height = view->rect.height;
  s.pitch = view->pitch;
  s.bitsPerPixel = view->bitsPerPixel;
  s.imageSize = view->info.imageSize;
  s.colorTable = view->info.colors;
  return s;
}

// --- Creation ---

base::StatusCode CreateViewDib(ViewSurface* view, int32_t width, int32_t height) {
  if (view == nullptr) return base::kInvalidArg;
  if (width <= 0 || height <= 0) return base::kFail;
  uint32_t bpp = view->bitsPerPixel;
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) return base::kInvalidArg;
  // 8, 16, 24 and 32 bits give 1, 2, 3 and 4 bytes.
  uint32_t bytesPerPixel = (bpp >> 3) % 8;
  // DIB rows are padded to four bytes: width 101 at 24 bits needs 303 bytes, and (303 + 3) with
  // the low two bits cleared is 304.
  int64_t pitch = (static_cast<int64_t>(width) * bytesPerPixel + 3) & ~int64_t{3};
  uint64_t imageSize = static_cast<uint64_t>(pitch) * static_cast<uint64_t>(height);
  // Tested on the 64-bit product, which cannot wrap for two positive 32-bit sizes at four bytes
  // per pixel. Passing it also guarantees that the later narrowing of imageSize to 32 bits and of
  // the pitch to int32_t loses nothing.
  if (imageSize > kMaxViewBytes) return base::kFail;
  // A working copy: it carries the colour table over from the previous DIB, and a failure leaves
  // view->info untouched.
  ViewBitmapInfo info = view->info;
  info.size = kBitmapHeaderSize;
  info.width = width;
  info.height = -height;  // top-down
  info.planes = 1;
  info.bitCount = static_cast<uint16_t>(bpp);
  info.compression = kBiRgb;
  info.imageSize = static_cast<uint32_t>(imageSize);
  uint8_t* bits = nullptr;
  void* previous = nullptr;
  void* dib = VP().createDib(view->memoryDc, &info, &bits, &previous);
  if (dib == nullptr || bits == nullptr) return base::kFail;
  // Only a DIB that exists changes the rectangle and the pitch.
  view->info = info;
  view->dib = dib;
  view->bits = bits;
  // Kept because FreeViewDib hands it back to the platform, which needs it to undo the selection
  // into the memory DC.
  view->previousBitmap = previous;
  view->rect = PixelRect{0, 0, width, height};
  view->pitch = static_cast<int32_t>(pitch);
  view->bytesPerPixel = bytesPerPixel;
  return base::kSuccess;
}

// The rectangle and pitch keep their last values, so code that draws or copies must test bits or
// dib, not the size. Clearing the handles makes a second call harmless.
base::StatusCode FreeViewDib(ViewSurface* view) {
  if (view == nullptr) return base::kInvalidArg;
  if (view->dib != nullptr) VP().freeDib(view->memoryDc, view->dib, view->previousBitmap);
  view->dib = nullptr;
  view->bits = nullptr;
  view->previousBitmap = nullptr;
  return base::kSuccess;
}

namespace {

// Makes the view without a back buffer; the caller follows with CreateViewDib. The depth is not
// checked here but there.
ViewSurface* NewView(void* window, uint32_t bitsPerPixel) {
  auto* view = new ViewSurface;
  view->window = window;
  view->bitsPerPixel = bitsPerPixel;
  view->bytesPerPixel = (bitsPerPixel >> 3) % 8;
  view->info.size = kBitmapHeaderSize;
  view->memoryDc = VP().createMemoryDc(window);
  return view;
}

// Does not free the DIB. FreeViewDib must have run before, while the memory DC that the DIB is
// selected into still exists.
void DeleteView(ViewSurface* view) {
  if (view->palette != nullptr) VP().deletePalette(view->palette);
  if (view->memoryDc != nullptr) VP().deleteMemoryDc(view->memoryDc);
  base::OwnFreeMem(view->grid);
  base::OwnFreeMem(view->transitions);
  delete view;
}

}  // namespace

// Stores the view in context->view, which is the owner; the pointer handed out is the same object
// and ends with DestroyView. An earlier context->view is replaced without being freed, so it must
// be destroyed first.
base::StatusCode CreateWindowView(PresentationContext* context, void* window, ViewSurface** view) {
  if (view != nullptr) *view = nullptr;
  if (context == nullptr || view == nullptr) return base::kInvalidArg;
  if (!NoTooltipKind(context)) CreateTooltipWindow(context, window);
  uint32_t bpp = VP().screenBitsPerPixel(window);
  // An unusual screen depth, for example 4 or 15 bits, falls back to a 32-bit back buffer, since
  // CreateViewDib accepts just these four depths.
  if (bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) bpp = 32;
  ViewSurface* made = NewView(window, bpp);
  int32_t width = 0, height = 0;
  VP().clientSize(window, &width, &height);
  LockPresentation(context);
  CreateViewDib(made, width, height);  // a window of size 0 gets no DIB; painting then does nothing
  UnlockPresentation(context);
  context->view = made;
  if (context->window == nullptr) context->window = window;
  *view = made;
  // The animation clock started with the presentation is armed now that it has a window to tick.
  StartAnimationClock(context);
  return base::kSuccess;
}

// Unlike a window view, an off-screen view without a DIB counts as a failure. Each CreateViewDib
// error, an unsupported depth included, comes back as kFail with the out pointer null.
base::StatusCode CreateOffscreenView(int32_t width, int32_t height, uint32_t bitsPerPixel, ViewSurface** view) {
  if (view == nullptr) return base::kInvalidArg;
  *view = nullptr;
  ViewSurface* made = NewView(nullptr, bitsPerPixel);
  if (CreateViewDib(made, width, height) != base::kSuccess) {
    DeleteView(made);
    return base::kFail;
  }
  *view = made;
  return base::kSuccess;
}

void DestroyView(PresentationContext* context, void* window) {
  if (context == nullptr || context->view == nullptr) return;
  // Has to come first: the running records are in this view's list and their steps copy from its
  // back buffer.
  StopTransitions(context);
  ViewSurface* view = context->view;
  LockPresentation(context);
  FreeViewDib(view);
  UnlockPresentation(context);
  // Detached before it is deleted, so that nothing reached from here on finds the freed view
  // through the context.
  context->view = nullptr;
  DeleteView(view);
  if (!NoTooltipKind(context)) DestroyTooltipWindow(context);
  (void)window;
}

base::StatusCode FreeOffscreenView(ViewSurface* view) {
  if (view == nullptr) return base::kInvalidArg;
  FreeViewDib(view);
  DeleteView(view);
  return base::kSuccess;
}

// Swaps the back buffer, repaints into it, and only then tells the elements the new size. If the
// new DIB cannot be made, the view keeps its old rectangle but has no bits, and presenting does
// nothing until a later resize succeeds. The result is that of the element walk; 0 also stands for
// a missing view or an empty size, which leaves the buffer alone.
int32_t ResizeView(PresentationContext* context, int32_t width, int32_t height) {
  if (context == nullptr || context->view == nullptr || width <= 0 || height <= 0) return 0;
  StopTransitions(context);
  LockPresentation(context);
  FreeViewDib(context->view);
  CreateViewDib(context->view, width, height);
  UnlockPresentation(context);
  PixelRect whole = WholeView(context->view);
  // Effect 0, so the speed has no influence. Before a presentation is attached this returns
  // without painting.
  RedrawRect(context, 0, kViewDefaultSpeed, &whole);
  ResizeNotice notice{context, width, height};
  return ForEachElement(context, NotifyResized, &notice, kLayerAll);
}

// --- Settings ---

uint32_t CurrentLanguage(PresentationContext* context) {
  return static_cast<uint32_t>(GetViewSetting(context, kViewLanguage));
}

// The grid is not readable here and gives 0, like an unknown number. The font name comes back as a
// pointer into the view, so it changes with the next SetViewSetting and is lost with the view.
uintptr_t GetViewSetting(PresentationContext* context, uint32_t number) {
  if (context == nullptr || context->view == nullptr) return 0;
  const ViewSurface* view = context->view;
  switch (number) {
    case kViewLanguage: return view->language;
    case kViewHostNumber: return view->hostNumber;
    case kViewFontSize: return view->fontSize;
    case kViewFontName: return reinterpret_cast<uintptr_t>(view->fontName);
    default: return 0;
  }
}

// Stores the value, tells the elements, then repaints if repaint is exactly 1. A refused value
// returns 0 before anything is changed or announced.
int32_t SetViewSetting(PresentationContext* context, uint32_t number, uintptr_t value, int32_t repaint) {
  if (context == nullptr || context->view == nullptr) return 0;
  ViewSurface* view = context->view;
  switch (number) {
    case kViewLanguage:
      if (value > kViewMaxLanguage) return 0;
      view->language = static_cast<uint32_t>(value);
      break;
    case kViewHostNumber: view->hostNumber = value; break;
    case kViewGrid: {
      void* copy = nullptr;
      // The value is a pointer to at least kViewGridBytes readable bytes; 0 removes the grid. The
      // copy is made before the old block is freed, so a failed allocation keeps the old grid.
      if (value != 0) {
        copy = base::CopyDataMem(reinterpret_cast<const void*>(value), 0, kViewGridBytes);
        if (copy == nullptr) return 0;
      }
      base::OwnFreeMem(view->grid);
      view->grid = copy;
      break;
    }
    case kViewFontSize: view->fontSize = static_cast<uint32_t>(value); break;
    case kViewFontName: {
      const char* name = reinterpret_cast<const char*>(value);
      if (name == nullptr) name = "";
      // Cuts the name to 63 bytes to leave room for the terminator: a 70-byte name stores bytes 0
      // to 62 and puts the zero at index 63. A null pointer stores an empty name.
      size_t n = strnlen(name, kViewFontNameSize - 1);
      std::memcpy(view->fontName, name, n);
      view->fontName[n] = 0;
      break;
    }
    default: return 0;
  }
  // Elements receive the caller's raw value. For the grid and the font name that is the caller's
  // pointer, not the view's copy, and a null font name arrives as 0.
  SettingNotice notice{context, number, value};
  ForEachElement(context, NotifySetting, &notice, kLayerAll);
  if (repaint == 1) {
    PixelRect whole = WholeView(context->view);
    RedrawRect(context, 0, kViewDefaultSpeed, &whole);
  }
  return 1;
}

// --- The presentation and its pages ---

ElementInstance* PresentationElement(PresentationContext* context) {
  if (context == nullptr) return nullptr;
  return FindElementBySequence(context->presentationElementArray, context->presentationElementSequence);
}

// The page lives in the array held by the presentation element's typeState; sequence 0 means that
// no page is current.
ElementInstance* CurrentPageElement(PresentationContext* context) {
  ElementInstance* appl = PresentationElement(context);
  if (appl == nullptr || context->currentPageSequence == 0) return nullptr;
  return FindElementBySequence(appl->typeState, context->currentPageSequence);
}

void RemoveCurrentPage(PresentationContext* context) {
  ElementInstance* appl = PresentationElement(context);
  if (appl == nullptr) return;
  ElementInstance* page = CurrentPageElement(context);
  // Cleared after the lookup but before the destruction, so code running while the page is torn
  // down no longer finds it as the current page.
  context->currentPageSequence = 0;
  if (page == nullptr) return;
  if (InElementWalk(context)) {
    DeferPageDestruction(context, &appl->typeState, page);  // out of the presentation element's array
  } else {
    DestroyElementInstance(context, page, &appl->typeState);
  }
}

base::StatusCode AttachPresentation(PresentationContext* context, qdk::QdkObject* presentationChunk,
                                    const char* startPage) {
  if (context == nullptr || presentationChunk == nullptr || qdk::QdkTagOf(presentationChunk) != qdk::kTagAPPL) {
    return base::kInvalidArg;
  }
  context->presentationChunk = presentationChunk;
  ElementInstance* appl = nullptr;
  bool adopted = false;
  CreateElementInstance(context, presentationChunk, &context->presentationElementArray, 0, &appl, &adopted);
  if (appl == nullptr) return base::kFail;
  context->presentationElementSequence = appl->sequence;
  // An unknown start page is ignored and leaves the page name and index already in the context.
  if (startPage != nullptr && FindPageIndex(context, startPage) >= 0) {
    SetCurrentPageName(context, startPage);
    context->currentPageIndex = FindPageIndex(context, startPage);
  }
  // Hosted, file-less and off-screen presentations show nothing yet; their pages are brought in
  // later, by ShowCurrentPageFromMemory or SetHostedCurrentPage.
  if (context->source != kSourceHosted && context->source != kSourceNoFile && context->source != kSourceOffscreen) {
    ShowCurrentPage(context, 0, 0);
  }
  return base::kSuccess;
}

void LeavePresentation(PresentationContext* context) {
  if (context == nullptr) return;
  ElementInstance* appl = PresentationElement(context);
  if (appl == nullptr) return;
  HideElement(context, appl, nullptr);
  // Looked up again because hiding may have removed the element; the earlier pointer is not used
  // after HideElement.
  appl = PresentationElement(context);
  if (appl != nullptr) DestroyElementInstance(context, appl, &context->presentationElementArray);
  context->presentationElementSequence = 0;
  context->currentPageSequence = 0;
  // The presentation element owned the APPL chunk and freed it with itself (except for host-owned
  // chunks of kinds 4 and 7).
  if (context->source != kSourceHosted && context->source != kSourceOffscreen) {
    context->presentationChunk = nullptr;
    context->pageDirectory = nullptr;
    context->soundList = nullptr;
  }
}

// Switches to the page named in the context. An unknown name keeps the current page, presents the
// back buffer again and returns 0. A result of 1 means the name was found: if the chunk cannot be
// loaded, the old page is already gone and the presentation element is shown without one.
int32_t ShowCurrentPage(PresentationContext* context, int32_t effect, int32_t speed) {
  if (context == nullptr) return 0;
  int32_t result = 0;
  TransitionRecord* record = nullptr;
  int32_t index = context->currentPageName != nullptr ? FindPageIndex(context, context->currentPageName) : -1;
  if (index >= 0) {
    if (context->forcedCursor == kCursorFree) VP().showWaitCursor();
    // A transition still running would go on copying pieces while the page beneath it is being
    // replaced.
    StopTransitions(context);
    HidePresentationElement(context, nullptr);
    RemoveCurrentPage(context);
    uint64_t objectsOffset = 0;
    void* chunk = nullptr;
    if (LoadPageChunk(context, context->currentPageName, &objectsOffset, &chunk) == base::kSuccess) {
      ElementInstance* appl = PresentationElement(context);
      bool adopted = false;
      ElementInstance* page = nullptr;
      if (appl != nullptr) {
        CreateElementInstance(context, chunk, &appl->typeState, objectsOffset, &page, &adopted);
      }
      // Ownership passes to the element only if it reports the chunk as adopted; otherwise the
      // chunk is still held here and must be freed.
      if (!adopted) base::OwnFreeMem(chunk);
      if (page != nullptr) {
        context->currentPageSequence = page->sequence;
        context->currentPageIndex = index;
      }
      // Built after the new page exists and before anything is painted with its colours.
      BuildViewPalette(context);
    }
    // Views of 8 bits or fewer switch pages without a transition.
    if (context->view == nullptr || context->view->bitsPerPixel <= 8) effect = 0;
    if (effect != 0) {
      // Must come before ShowPresentationElement: the fade copies the old picture from the back
      // buffer, and painting would overwrite it. A null record turns the switch into a plain copy.
      record = PrepareTransition(context, effect, speed, WholeView(context->view));
      if (record == nullptr) effect = 0;
    }
    ShowPresentationElement(context, nullptr);
    result = 1;
  }
  PresentRect(context, WholeView(context->view), effect, record);
  // With an effect, the transition's last step sends AfterPresent instead; calling it here as well
  // would announce the page before it is fully visible.
  if (effect == 0) NotifyAfterPresent(context);
  if (context->view != nullptr && context->view->window != nullptr) {
    VP().sendSetCursor(context->view->window);
  }
  return result;
}

// Repaints one rectangle with the current page kept. Running transitions are not stopped, so
// several rectangles can be in transition at once. As in a page switch, the record is prepared
// between hiding and showing, and PresentRect passes it on to the view's list.
int32_t RedrawRect(PresentationContext* context, int32_t effect, int32_t speed, const PixelRect* rect) {
  if (context == nullptr || context->presentationChunk == nullptr || rect == nullptr) return 0;
  HidePresentationElement(context, rect);
  TransitionRecord* record = nullptr;
  if (effect != 0) {
    record = PrepareTransition(context, effect, speed, *rect);
    if (record == nullptr) effect = 0;
  }
  ShowPresentationElement(context, rect);
  PresentRect(context, *rect, effect, record);
  if (effect == 0) NotifyAfterPresent(context);
  return 1;
}

int32_t PaintWindow(PresentationContext* context) {
  if (context == nullptr) return 1;
  HidePresentationElement(context, nullptr);
  ShowPresentationElement(context, nullptr);
  // Copies the whole view without selecting the palette, whereas PresentRect asks for it.
  PresentRectDirect(context);
  NotifyAfterPresent(context);
  return 1;
}

// Paints into the back buffer and hides the elements again; nothing is copied to the window and
// AfterPresent is not sent.
void PaintPageOnce(PresentationContext* context) {
  ShowPresentationElement(context, nullptr);
  HidePresentationElement(context, nullptr);
}

void NotifyAfterPresent(PresentationContext* context) {
  if (context == nullptr || NoAfterPresentKind(context)) return;
  ForEachElement(context, NotifyPresented, context, kLayerAll);
}

namespace {

// The system asks for the cursor when the mouse moves, so after new content appears under a
// resting pointer the request is sent by hand. Right and bottom edges are exclusive: x 10 with
// width 20 covers 10 to 29.
void RefreshCursor(PresentationContext* context, const PixelRect& rect) {
  const ViewSurface* view = context->view;
  int32_t x = 0, y = 0;
  if (!VP().pointerInWindow(view->window, &x, &y)) return;
  if (int64_t{x} < rect.x || int64_t{x} >= int64_t{rect.x} + rect.width || int64_t{y} < rect.y ||
      int64_t{y} >= int64_t{rect.y} + rect.height) {
    return;
  }
  VP().sendSetCursor(view->window);
}

}  // namespace

base::StatusCode PresentRect(PresentationContext* context, const PixelRect& rect, int32_t effect,
                             TransitionRecord* transition) {
  if (context == nullptr || effect == -1) return base::kSuccess;
  // Both are needed: an effect without a record falls through to the plain copy, and with effect 0
  // a record is left untouched. An armed record belongs to the view's list, so the caller must not
  // use it afterwards.
  if (effect != 0 && transition != nullptr) {
    ArmTransition(context, transition);
    return base::kSuccess;
  }
  ViewSurface* view = context->view;
  if (view == nullptr || view->window == nullptr || view->dib == nullptr) return base::kSuccess;
  PixelRect cut = Intersect(rect, view->rect);
  if (cut.width <= 0 || cut.height <= 0) return base::kSuccess;
  // Held for the copy alone. The cursor message is sent after the release, so that its handler
  // does not run under the lock.
  LockPresentation(context);
  VP().copyToWindow(view, cut, true);
  UnlockPresentation(context);
  RefreshCursor(context, cut);
  return base::kSuccess;
}

void PresentRectDirect(PresentationContext* context) {
  if (context == nullptr) return;
  ViewSurface* view = context->view;
  if (view == nullptr || view->window == nullptr || view->dib == nullptr) return;
  LockPresentation(context);
  VP().copyToWindow(view, view->rect, false);
  UnlockPresentation(context);
  RefreshCursor(context, view->rect);
}

// --- Hosted rendering ---

base::StatusCode ShowCurrentPageFromMemory(PresentationContext* context) {
  if (context == nullptr || context->presentationChunk == nullptr) return base::kInvalidArg;
  ElementInstance* appl = PresentationElement(context);
  if (appl == nullptr) return base::kFail;
  const uint8_t* pages = qdk::QueryTagParamExists(context->presentationChunk, qdk::kApplPages);
  if (pages == nullptr) return base::kFail;
  // A negative index, meaning no page chosen yet, selects the first page.
  uint32_t offset = qdk::QueryTagListOffset(pages, static_cast<uint32_t>(std::max(context->currentPageIndex, 0)));
  uint32_t listLength = base::LoadLe32(pages);
  // The length at the start of the list does not count its own four bytes. With length 100 the
  // list ends at byte 104, so a page at offset 60 has 44 bytes left, which must hold at least a
  // header. Testing offset > listLength first keeps the unsigned subtraction from wrapping.
  if (offset == 0 || offset > listLength || listLength - offset + 4 < qdk::kQdkHeaderSize) return base::kFail;
  const uint8_t* page = pages + offset;
  uint32_t size = base::LoadLe32(page + 4);
  // The page's own size must cover its header and end within the list: in the example above, at
  // most 44.
  if (size < qdk::kQdkHeaderSize || size > listLength + 4 - offset) return base::kFail;
  // Elements of hosted and off-screen presentations never free their chunks: the page is used in
  // place in the caller's presentation chunk, which outlives it. Other kinds get a copy they own.
  bool hostOwned = context->source == kSourceHosted || context->source == kSourceOffscreen;
  void* chunk = hostOwned ? const_cast<uint8_t*>(page) : base::CopyDataMem(page, 0, static_cast<int32_t>(size));
  if (chunk == nullptr) return base::kFail;
  RemoveCurrentPage(context);
  appl = PresentationElement(context);
  ElementInstance* created = nullptr;
  bool adopted = false;
  CreateElementInstance(context, chunk, &appl->typeState, 0, &created, &adopted);
  // A chunk used in place belongs to the host and is never freed here; a private copy is, unless
  // the element adopted it.
  if (!adopted && !hostOwned) base::OwnFreeMem(chunk);
  if (created != nullptr) context->currentPageSequence = created->sequence;
  BuildViewPalette(context);
  ShowPresentationElement(context, nullptr);
  return base::kSuccess;
}

// Finds or creates the page for a host's record, then adds its children. The record is read as
// pointer-sized words: word 1 is the SIDE chunk, word 3 the block of children, which may be null.
// The array must already exist. Children that cannot be created are skipped without an error.
ElementInstance* LoadPageElements(PresentationContext* context, const void* pageRecord, void** array) {
  if (context == nullptr || pageRecord == nullptr || array == nullptr || *array == nullptr) return nullptr;
  const auto* words = static_cast<void* const*>(pageRecord);
  qdk::QdkObject* pageChunk = words[1];
  if (qdk::QdkTagOf(pageChunk) != qdk::kTagSIDE) return nullptr;
  ElementInstance* page = engine::FindElementByChunk(*array, pageChunk);
  if (page == nullptr) {
    CreateElementInstance(context, pageChunk, array, 0, &page);
    if (page == nullptr) return nullptr;
  }
  // The children: an array of 12-byte records (three words) with the child chunk in the second.
  const void* children = words[3];
  // The count comes from the block's allocated size: with 8-byte pointers a record takes 24 bytes,
  // so 72 bytes hold three children, and child 2 has its chunk in word 3 * 2 + 1 = 7.
  int32_t count = children != nullptr ? base::OwnMemSize(children) / static_cast<int32_t>(3 * sizeof(void*)) : 0;
  for (int32_t i = 0; i < count; ++i) {
    // Found again by its chunk in each round, because creating a child may change the array and
    // make the earlier pointer stale.
    page = engine::FindElementByChunk(*array, pageChunk);
    if (page == nullptr) break;
    qdk::QdkObject* child = static_cast<void* const*>(children)[3 * i + 1];
    CreateElementInstance(context, child, &page->typeState, 0, nullptr);
  }
  return engine::FindElementByChunk(*array, pageChunk);
}

void ClearCurrentPage(PresentationContext* context) {
  ElementInstance* page = CurrentPageElement(context);
  // Hidden first, while the instance still exists to take itself off the surface.
  if (page != nullptr) HideElement(context, page, nullptr);
  RemoveCurrentPage(context);
}

// Replaces the page's elements without painting; RepaintHosted makes the result visible. If the
// new page cannot be made, the old one is already gone and no page is current.
base::StatusCode SetHostedCurrentPage(PresentationContext* context, const void* pageRecord) {
  ElementInstance* appl = PresentationElement(context);
  if (appl == nullptr || pageRecord == nullptr) return base::kInvalidArg;
  ClearCurrentPage(context);
  appl = PresentationElement(context);
  ElementInstance* page = LoadPageElements(context, pageRecord, &appl->typeState);
  if (page != nullptr) context->currentPageSequence = page->sequence;
  return page != nullptr ? base::kSuccess : base::kFail;
}

// The palette is rebuilt between hiding and showing so that the new painting uses it. AfterPresent
// is not sent.
base::StatusCode RepaintHosted(PresentationContext* context) {
  if (context == nullptr) return base::kInvalidArg;
  if (context->view == nullptr) return base::kFail;
  HidePresentationElement(context, nullptr);
  BuildViewPalette(context);
  ShowPresentationElement(context, nullptr);
  PresentRectDirect(context);
  return base::kSuccess;
}

base::StatusCode RenderPresentationOffscreen(qdk::QdkObject* presentationChunk, int32_t width, int32_t height,
                                             uint32_t bitsPerPixel, OffscreenPresent present, void* user) {
  if (qdk::QdkTagOf(presentationChunk) != qdk::kTagAPPL) return base::kInvalidArg;
  PresentationContext* context = OpenPresentation(kSourceOffscreen, nullptr);
  if (context == nullptr) return base::kFail;
  ViewSurface* view = nullptr;
  // Rounds the width up to a multiple of four, so the view handed to present can be wider than
  // requested: 101 becomes 104, while 104 stays.
  int32_t rounded = static_cast<int32_t>((static_cast<int64_t>(width) + 3) & ~int64_t{3});
  if (CreateOffscreenView(rounded, height, bitsPerPixel, &view) != base::kSuccess) {
    ClosePresentation(context);
    return base::kFail;
  }
  context->view = view;
  context->pageDirectory = qdk::QueryTagParamExists(presentationChunk, qdk::kApplPageDirectory);
  base::StatusCode result = AttachPresentation(context, presentationChunk, nullptr);
  if (result == base::kSuccess) {
    ShowCurrentPageFromMemory(context);
    // Called whenever attaching succeeded, even if no page could be shown. The view is freed
    // before this function returns, so the callback must copy what it wants to keep.
    if (present != nullptr) present(view, user);
  }
  // The elements go first, while the context still has its view, because hiding them may draw. The
  // view is then detached and freed, and the borrowed chunk is taken out of the context before the
  // context is closed.
  LeavePresentation(context);
  ForgetElementWalks(context);
  context->view = nullptr;
  FreeOffscreenView(view);
  context->presentationChunk = nullptr;  // the caller's
  ClosePresentation(context);
  return result;
}

}  // namespace engine
