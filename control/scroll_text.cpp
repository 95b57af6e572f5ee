/*
 * Runs a line of text sideways through an element from a worker thread, while the element slots
 * and script methods on the window thread set it up, start it and stop it. ScrollConstruct reads
 * font, text, margins and speed from the chunk into a ScrollTextState. ScrollStart then launches
 * ScrollThread, which measures the text once and repeats step, draw, wait and copy. The two
 * threads share that state: the element copy `shadow` is exchanged under the drawing lock, and
 * stopRequest and threadEnded are atomic. StopThread has to come before anything the thread reads
 * is released. A run that ends by itself posts PM_SCROLL_END, and ScrollHandleMessage fires the
 * script event and starts a looping ticker again.
 */
#include "control/scroll_text.h"

#include <algorithm>
#include <chrono>
#include <cstring>
#include <new>
#include <string>

#include "base/byte_order.h"
#include "base/memblock.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "qdk/qdk.h"
#include "render/font_manager.h"
#include "render/text_draw.h"

namespace control {

namespace {

namespace ids = qdk::ids;
constexpr uint32_t kPropColour = ids::kScroProp11;
constexpr uint32_t kPropFont = ids::kScroFont;
constexpr uint32_t kPropSpeed = ids::kScroProp13;
constexpr uint32_t kPropFlags = ids::kScroProp14;
constexpr uint32_t kPropMarginLeft = ids::kScroProp15;
constexpr uint32_t kPropTexts = ids::kScroTexts;
constexpr uint32_t kPropTextSources = ids::kScroTextTypes;
constexpr uint32_t Mask(uint32_t id) { return 1u << id; }
// Advances are measured in 1/256 pixel and stepped in 1/8 pixel.
constexpr int32_t kAdvanceShift = 5;

// --- Pacing ---

uint64_t SteadyNowMs() {
  using namespace std::chrono;
  // A steady clock never runs backwards, so the unsigned difference of two readings in
  // ScrollThread cannot wrap.
  return static_cast<uint64_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}
void SteadySleepMs(uint32_t ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
bool NoVerticalBlank() { return false; }

// The captureless lambdas convert to plain function pointers; starting and ending the class needs
// no work with this pacing.
const ScrollPacing kDefaultPacing = {SteadyNowMs, SteadySleepMs, NoVerticalBlank, [] {}, [] {}};
// Only the pointer is kept, so a record given to SetScrollPacing must outlive every thread using
// it. ScrollThread reads it once per run, and a change therefore takes effect with the next run.
std::atomic<const ScrollPacing*> g_pacing{&kDefaultPacing};

// Null until ScrollConstruct has allocated the state, and again after FreeState; slots that can be
// called in between test for it.
ScrollTextState* StateOf(engine::ElementInstance* instance) {
  return static_cast<ScrollTextState*>(instance->typeState);
}

// Presentations of an editing host (and the uses without a screen) draw the whole text themselves.
bool DrawsWholeText(const engine::PresentationContext* context) {
  return context->source == engine::kSourceHosted || context->source == engine::kSourceNoFile ||
         context->source == engine::kSourceOffscreen;
}

// --- Construction ---

// The font descriptor's fields into the attribute record, over the view's default face and size.
void ReadFont(engine::PresentationContext* context, const qdk::QdkObject* chunk, ScrollTextState* state,
              std::string* face) {
  const char* viewFace = reinterpret_cast<const char*>(engine::GetViewSetting(context, engine::kViewFontName));
  *face = viewFace != nullptr && *viewFace != 0 ? viewFace : "Arial";
  // The view's settings go in first and the descriptor's fields overwrite them one by one, so a
  // missing descriptor or field keeps the view's value. A size of 0 counts as not set.
  uint32_t size = static_cast<uint32_t>(engine::GetViewSetting(context, engine::kViewFontSize));
  if (size == 0) size = engine::kViewDefaultFontSize;
  render::CharFormat& f = state->format;
  f.height = f.width = static_cast<int32_t>(std::min<uint32_t>(size, render::kMaxTextPoints));
  const uint8_t* desc = qdk::QueryTagParamExists(chunk, kPropFont);
  if (desc == nullptr) return;
  auto dword = [&](uint32_t id) -> const uint8_t* { return qdk::QueryDescParamExists(desc, id, qdk::kDescFont); };
  if (const uint8_t* v = dword(ids::kFontProp3)) f.effects = base::LoadLe32(v);
  if (const uint8_t* v = dword(ids::kFontProp2)) f.charset = static_cast<int32_t>(base::LoadLe32(v));
  if (const uint8_t* v = dword(ids::kFontSize)) {
    f.height = f.width = static_cast<int32_t>(std::min<uint32_t>(base::LoadLe32(v), render::kMaxTextPoints));
  }
  // Must follow the size, which sets height and width together: a size of 20 with a glyph height
  // of 30 ends as height 30 and width 20. In the other order the size would wipe out the separate
  // height.
  if (const uint8_t* v = dword(ids::kFontProp4)) {
    f.height = static_cast<int32_t>(std::min<uint32_t>(base::LoadLe32(v), render::kMaxTextPoints));
  }
  if (const uint8_t* v = dword(ids::kFontProp5)) f.extraSpacing = static_cast<int32_t>(base::LoadLe32(v));
  if (const uint8_t* name = dword(ids::kFontName)) {
    const uint32_t length = base::LoadLe32(name);
    const char* text = reinterpret_cast<const char*>(name + 4);
    // The stored length is an upper bound; the name ends earlier at a zero byte. An empty name
    // keeps the view's face.
    std::string given(text, strnlen(text, length));
    if (!given.empty()) *face = given;
  }
}

void OpenFont(engine::PresentationContext* context, const qdk::QdkObject* chunk, ScrollTextState* state) {
  std::string face;
  ReadFont(context, chunk, state, &face);
  // Copying one byte less than the field leaves its last byte zero, because ScrollConstruct has
  // just cleared the format. A longer name is cut in the format, but the font is opened by the
  // full name.
  std::strncpy(state->format.faceName, face.c_str(), sizeof state->format.faceName - 1);
  // A missing font is no error: MeasureRun then gives each character a width of 0 and the drawing
  // routines leave the text out.
  if (render::OpenFontByName(face.c_str(), &state->font) != base::kSuccess) state->font = nullptr;
}

// The text of the current language: 0 (also without a text), or a message number.
int32_t LoadScrollText(engine::PresentationContext* context, const qdk::QdkObject* chunk, ScrollTextState* state) {
  // Cleared first, so each early return leaves the element without text rather than with a pointer
  // into an earlier chunk or file.
  state->text = nullptr;
  state->length = 0;
  state->textSource = kScrollSourceText;
  const uint32_t slot = engine::CurrentLanguage(context);
  const uint8_t* texts = qdk::QueryTagParamExists(chunk, kPropTexts);
  const uint8_t* entry = texts != nullptr ? qdk::QueryDescParamExists(texts, slot, qdk::kDescTexts) : nullptr;
  if (entry == nullptr) return 0;
  const char* text = reinterpret_cast<const char*>(entry + 4);
  const uint32_t length = static_cast<uint32_t>(strnlen(text, base::LoadLe32(entry)));
  const uint8_t* sources = qdk::QueryTagParamExists(chunk, kPropTextSources);
  const uint8_t* source = sources != nullptr ? qdk::QueryDescParamExists(sources, slot, qdk::kDescTextTypes) : nullptr;
  state->textSource = source != nullptr ? base::LoadLe32(source) : kScrollSourceText;
  if (state->textSource == kScrollSourceText) {
    // Borrowed from the chunk and not necessarily ended by a zero byte; use it with `length`. It
    // stays valid only as long as the chunk's data, which is why ScrollPropertyChanging drops the
    // state before a change.
    state->text = text;
    state->length = length;
    return 0;
  }
  if (state->textSource != kScrollSourceFile) return kMsgUnknownTextSource;
  const std::string name(text, length);
  void* block = nullptr;
  uint32_t size = 0;
  const base::StatusCode rc = engine::LoadLinkedFile(context, name.c_str(), &block, &size);
  if (rc != base::kSuccess) return rc;
  // One byte more than the file for a terminator, which also makes an empty file a valid empty
  // string. The loaded block is only an intermediate copy and is freed on both paths.
  state->ownedText = static_cast<char*>(base::OwnAllocMem(size + 1));
  if (state->ownedText == nullptr) {
    base::OwnFreeMem(block);
    return base::kErrorOutOfMemory;
  }
  if (size != 0) std::memcpy(state->ownedText, block, size);
  state->ownedText[size] = 0;
  base::OwnFreeMem(block);
  state->text = state->ownedText;
  // The text ends at the first zero byte in the file: 10 bytes with a zero at index 4 give a
  // length of 4.
  state->length = static_cast<uint32_t>(std::strlen(state->ownedText));
  return 0;
}

// Sides count left, top, right, bottom as 0 to 3, matching four consecutive property ids. Even
// sides are fractions of the view's width, odd ones of its height; without a view the size taken
// is 0.
int32_t MarginPixels(engine::PresentationContext* context, const qdk::QdkObject* chunk, uint32_t side) {
  const engine::ViewSurface* view = context != nullptr ? context->view : nullptr;
  const int32_t size = view == nullptr ? 0 : (side % 2 == 0 ? view->rect.width : view->rect.height);
  return engine::FractionToPixels(size, qdk::QueryTagParamDefault(chunk, kPropMarginLeft + side, 0));
}

base::StatusCode ScrollConstruct(engine::ElementInstance* instance, engine::PresentationContext* context,
                                 qdk::QdkObject* chunk, uint64_t) {
  // An existing state is reused at the same address, as ScrollReload needs. Its font and owned
  // text are overwritten here without being released, so ScrollDestruct must have run on it
  // before.
  if (instance->typeState == nullptr) {
    void* block = base::OwnAllocMem(sizeof(ScrollTextState));
    // Reported as success with typeState still null; the other slots then treat the element as
    // having nothing to do.
    if (block == nullptr) return base::kSuccess;
    // The block is raw memory, so the record with its atomics is constructed in place. FreeState
    // calls the destructor by hand to match.
    instance->typeState = new (block) ScrollTextState();
  }
  ScrollTextState* state = StateOf(instance);
  state->context = context;
  for (uint32_t side = 0; side < 4; ++side) state->margins[side] = MarginPixels(context, chunk, side);
  // Must come before OpenFont, which fills in size, effects and face name. The matrix starts as
  // the identity, and ScaleFormat later replaces its horizontal and vertical scale.
  state->format = render::CharFormat{};
  state->format.mask = 0xFFFF;
  state->format.matrix[0] = state->format.matrix[5] = state->format.matrix[10] = state->format.matrix[15] = 1.0f;
  state->format.color = qdk::QueryTagParamDefault(chunk, kPropColour, 0) & 0xFFFFFF;
  state->speed = static_cast<int32_t>(qdk::QueryTagParamDefault(chunk, kPropSpeed, kScrollDefaultSpeed));
  // Other bits in the stored property are dropped. ScrollStart can add kScrollAutoStart later, so
  // this field may differ from the chunk.
  state->flags = qdk::QueryTagParamDefault(chunk, kPropFlags, 0) & (kScrollAutoStart | kScrollLoop);
  state->shadow = *instance;
  if (context == nullptr) return base::kSuccess;
  OpenFont(context, chunk, state);
  // A text that cannot be loaded does not fail the element: it stays without text, and ScrollStart
  // returns early on the null pointer.
  if (LoadScrollText(context, chunk, state) != 0) {
    state->text = nullptr;
    state->length = 0;
    state->runState = kScrollIdle;
  }
  return base::kSuccess;
}

// --- The thread ---

void StopThread(ScrollTextState* state) {
  // Without a thread, stopRequest keeps its value. With one, it stays 1 after the join until
  // ScrollStart clears it, and ScrollAfterPresent relies on that. The join also covers a thread
  // that has already finished, since a joinable std::thread may not be deleted.
  if (state->thread == nullptr) return;
  state->stopRequest = 1;
  state->thread->join();  // never under the drawing lock: the thread takes it every frame
  delete state->thread;
  state->thread = nullptr;
}

// Works on the shadow copy, so while the thread runs the caller must hold the drawing lock.
// Margins wider than the element give an empty rectangle: width 100 with margins 60 and 50 yields
// 0, not -10.
engine::PixelRect TextRectOf(const ScrollTextState* state) {
  const engine::PixelRect& r = state->shadow.rect;
  return engine::PixelRect{r.x + state->margins[0], r.y + state->margins[1],
                           std::max(0, r.width - state->margins[0] - state->margins[2]),
                           std::max(0, r.height - state->margins[1] - state->margins[3])};
}

// The attribute transform of the view's scale (view size / page size).
void ScaleFormat(ScrollTextState* state) {
  // A page 400 wide shown in a view 800 wide gives a horizontal scale of 2.0. With no view or an
  // empty page the matrix stays as it was, which also avoids a division by zero.
  engine::PresentationContext* context = state->context;
  engine::PresentationInfo info;
  engine::GetPresentationInfo(context, &info);
  const engine::ViewSurface* view = context->view;
  if (view == nullptr || info.width == 0 || info.height == 0) return;
  state->format.matrix[0] = static_cast<float>(view->rect.width) / static_cast<float>(info.width);
  state->format.matrix[5] = static_cast<float>(view->rect.height) / static_cast<float>(info.height);
}

// The advances of the whole text (1/8 pixel) and the run's width; false when they cannot be made.
bool MeasureRun(ScrollTextState* state) {
  // Frees the block of an earlier run before measuring again. At least one entry is allocated, so
  // that a null pointer can only mean failure, even for an empty text.
  base::OwnFreeMem(state->advances);
  state->advances = nullptr;
  const uint32_t length = state->length;
  state->advances = static_cast<int32_t*>(base::OwnAllocMem(std::max<uint32_t>(1, length) * 4u));
  if (state->advances == nullptr) return false;
  render::TextExtent extent{};
  if (length != 0 && state->font != nullptr) {
    const render::PixelSurface surface = engine::ViewPixels(state->context->view);
    render::MeasureTextAnsi(&surface, state->font, state->text, static_cast<int32_t>(length), state->advances,
                            &state->format, &extent);
    // From 1/256 to 1/8 pixel is a division by 32, and adding 16 first rounds to nearest: 1300
    // becomes 1316 >> 5 = 41, or 5.125 pixels. StepScrollRun then works in whole numbers, so no
    // fractions drift from frame to frame.
    for (uint32_t i = 0; i < length; ++i) {
      state->advances[i] = (state->advances[i] + (1 << (kAdvanceShift - 1))) >> kAdvanceShift;
    }
  } else {
    // With widths of 0 the run still ends: a leftward ticker is over as soon as its offset falls
    // below 0.
    std::fill(state->advances, state->advances + length, 0);
  }
  state->textWidth = (extent.width + 128) >> 8;
  // A run resumed after a stop keeps first and count, but its width is summed again because the
  // view's scale, and so the advances, may have changed. For a fresh run count is 0 and so is the
  // width.
  ScrollRun& run = state->run;
  run.runWidth = 0;
  for (uint32_t i = 0; i < run.count && run.first + i < length; ++i) run.runWidth += state->advances[run.first + i];
  return true;
}

void ScrollThread(ScrollTextState* state) {
  engine::PresentationContext* context = state->context;
  // If the advances cannot be allocated the run counts as over at once: no frame is drawn, and the
  // end message is still posted.
  bool over = !PrepareScrollRun(state);
  const ScrollPacing& pacing = GetScrollPacing();
  uint64_t previous = pacing.nowMs();
  while (!over && state->stopRequest == 0) {
    over = DrawScrollFrame(state);
    if (over) break;
    if (!pacing.waitVerticalBlank()) pacing.sleepMs(kScrollSleepMs);
    const uint64_t now = pacing.nowMs();
    // Tops up a wait that returned too early: if only 2 ms have passed, it sleeps 8 more. The
    // default 15 ms sleep is already long enough to skip this.
    if (now - previous < kScrollMinFrameMs) pacing.sleepMs(static_cast<uint32_t>(kScrollMinFrameMs - (now - previous)));
    // Read after the waits, so the next interval also includes the time spent copying, stepping
    // and drawing.
    previous = pacing.nowMs();
    PresentScrollFrame(state);
  }
  base::OwnFreeMem(state->advances);
  state->advances = nullptr;
  // A stop from the window thread posts nothing, so onPlayEnd belongs to texts that ran out. The
  // message is queued rather than sent because the window thread may at that moment be waiting in
  // StopThread for this thread.
  if (over && state->stopRequest == 0) {
    engine::GetWindowPlatform().postMessage(context->window, engine::PM_SCROLL_END, 0,
                                            static_cast<intptr_t>(state->shadow.sequence));
  }
  state->threadEnded = 1;
}

// --- Script methods and the slots ---

int32_t ScrollStart(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*) {
  ScrollTextState* state = StateOf(instance);
  if (context == nullptr || state == nullptr) return 0;
  // A hidden element is only marked; ScrollAfterPresent makes the actual start once it has been
  // presented.
  if ((instance->flags & engine::kElemShown) == 0) {
    state->flags |= kScrollAutoStart;
    return 0;
  }
  if (DrawsWholeText(context) || state->text == nullptr) return 0;
  if (state->runState == kScrollRunning && state->thread != nullptr) return 0;
  // The thread draws from this copy, so it needs the current rectangle and flags before the first
  // frame. The lock is released before StopThread below, which must not wait while holding it.
  engine::LockPresentation(context);
  state->shadow = *instance;
  engine::UnlockPresentation(context);
  // Only an idle ticker begins again at the edge. After "stop" the state is kScrollStopped and
  // `run` is kept, so "start" goes on from the same place.
  if (state->runState == kScrollIdle) state->run = FirstScrollRun(state->length, instance->rect.width, state->speed);
  if (state->thread != nullptr) StopThread(state);  // a run that ended by itself
  // Has to follow StopThread, which sets the request to 1; otherwise the new thread would leave
  // its loop before the first frame.
  state->stopRequest = 0;
  state->threadEnded = 0;
  state->context = context;
  // Creating the thread can throw, and the exception must not reach the script host. runState is
  // then unchanged and stopRequest is 0, so an auto-start element tries again after the next
  // present.
  try {
    state->thread = new std::thread(ScrollThread, state);
  } catch (...) {
    state->thread = nullptr;
    state->threadEnded = 1;
    return 0;
  }
  // The scroll thread never reads runState, so it needs no atomic and can be set after the launch.
  state->runState = kScrollRunning;
  return 0;
}

int32_t ScrollStop(engine::PresentationContext*, void*, engine::ElementInstance* instance, void* const*) {
  ScrollTextState* state = StateOf(instance);
  if (state == nullptr || state->runState != kScrollRunning) return 0;
  // Stopped rather than idle, which preserves the position in `run` for the next start.
  state->runState = kScrollStopped;
  StopThread(state);
  return 0;
}

base::StatusCode ScrollDestruct(engine::ElementInstance* instance, engine::PresentationContext* context,
                                qdk::QdkObject*) {
  ScrollTextState* state = StateOf(instance);
  if (state == nullptr) return base::kSuccess;
  (void)context;
  // First, because the running thread uses the font, the text and the advances released below. The
  // record itself remains, so ScrollConstruct can fill it again.
  StopThread(state);
  render::ReleaseFont(&state->font);
  base::OwnFreeMem(state->ownedText);
  state->ownedText = nullptr;
  state->text = nullptr;
  state->length = 0;
  base::OwnFreeMem(state->advances);
  state->advances = nullptr;
  return base::kSuccess;
}

void FreeState(engine::ElementInstance* instance, engine::PresentationContext* context) {
  ScrollTextState* state = StateOf(instance);
  if (state == nullptr) return;
  // Releases what the record owns before the record goes. typeState ends as null, so a later
  // ScrollConstruct allocates a fresh state with an idle run and no pending stop request.
  ScrollDestruct(instance, context, instance->chunk);
  state->~ScrollTextState();
  base::OwnFreeMem(instance->typeState);
  instance->typeState = nullptr;
}

int32_t ScrollReload(engine::PresentationContext* context, void*, engine::ElementInstance* instance, void* const*) {
  ScrollTextState* state = StateOf(instance);
  if (state == nullptr || context == nullptr) return 0;
  // Keeps the record and its address but rereads everything from the chunk, with the run back at
  // the beginning. Reloading does not start the ticker itself, and the stop request left by an
  // interrupted thread also holds back auto-start.
  ScrollDestruct(instance, context, instance->chunk);
  state->runState = kScrollIdle;
  state->run = ScrollRun{};
  state->format = render::CharFormat{};
  ScrollConstruct(instance, context, instance->chunk, 0);
  return 0;
}

// Draws the whole text at the text rectangle's left edge (editing hosts).
void DrawWholeText(ScrollTextState* state, engine::ViewSurface* view, const engine::PixelRect& clip) {
  if (state->font == nullptr || state->text == nullptr || view == nullptr) return;
  ScaleFormat(state);
  const engine::PixelRect t = TextRectOf(state);
  const render::PixelSurface surface = engine::ViewPixels(view);
  const render::TextRect rect{static_cast<float>(t.x), static_cast<float>(t.y), static_cast<float>(t.x + t.width),
                              static_cast<float>(t.y + t.height)};
  // The part of the text rectangle inside the clip: text from x 10 to 110 with a clip from 50 to
  // 200 leaves 50 to 110. Only the pixels are limited, while the text keeps its position from
  // `rect`.
  const render::RasterBox box{std::max(t.x, clip.x), std::max(t.y, clip.y),
                              std::min(t.x + t.width, clip.x + clip.width),
                              std::min(t.y + t.height, clip.y + clip.height)};
  if (box.right <= box.left || box.bottom <= box.top) return;
  render::DrawTextAnsi(&surface, state->text, static_cast<int32_t>(state->length), state->font, &state->format, &rect,
                       &box);
}

base::StatusCode ScrollPaint(engine::ElementInstance* instance, engine::PresentationContext* context, qdk::QdkObject*,
                             engine::ViewSurface* view, const engine::PixelRect& clip) {
  ScrollTextState* state = StateOf(instance);
  if (state == nullptr || context == nullptr) return base::kSuccess;
  // On a live presentation painting only refreshes the thread's copy of the element; the next
  // scroll frame does the drawing. An editing host gets the whole text here, since no thread runs
  // for it.
  engine::LockPresentation(context);
  state->shadow = *instance;
  state->textRect = TextRectOf(state);
  if (DrawsWholeText(context)) DrawWholeText(state, view, clip);
  engine::UnlockPresentation(context);
  return base::kSuccess;
}

base::StatusCode ScrollHide(engine::ElementInstance* instance, engine::PresentationContext* context,
                            const engine::PixelRect&) {
  ScrollTextState* state = StateOf(instance);
  if (state == nullptr || context == nullptr) return base::kSuccess;
  engine::LockPresentation(context);
  state->shadow = *instance;
  // Cleared in the copy only. The thread keeps running and moving the text, but DrawScrollFrame
  // and PresentScrollFrame leave the pixels alone while the flag is off.
  state->shadow.flags &= ~engine::kElemShown;
  engine::UnlockPresentation(context);
  return base::kSuccess;
}

base::StatusCode ScrollAfterPresent(engine::ElementInstance* instance, engine::PresentationContext* context) {
  ScrollTextState* state = StateOf(instance);
  if (state == nullptr || context == nullptr) return base::kSuccess;
  engine::LockPresentation(context);
  state->shadow = *instance;
  engine::UnlockPresentation(context);
  // The flag stays ("start when shown"): a stop or the end of the text leaves a stop request pending
  // until the next start, so later presents do not start the ticker again by themselves.
  if ((state->flags & kScrollAutoStart) != 0 && state->stopRequest == 0 && state->runState != kScrollRunning) {
    ScrollStart(context, context->window, instance, nullptr);
  }
  return base::kSuccess;
}

// PM_SCROLL_END of this element (lParam its sequence number) fires onPlayEnd and loops.
base::StatusCode ScrollHandleMessage(engine::PresentationContext* context, engine::ElementInstance* instance,
                                     void* window, uint32_t message, uintptr_t, intptr_t lParam, intptr_t* result) {
  ScrollTextState* state = StateOf(instance);
  // Returning 1 leaves the message to others: several tickers can share one window, and the
  // sequence number picks the one whose text ended.
  if (message != engine::PM_SCROLL_END || state == nullptr || context == nullptr ||
      static_cast<uint32_t>(lParam) != instance->sequence) {
    return 1;
  }
  if (result != nullptr) *result = 0;
  // A message of a run that was stopped and started again since: the new run goes on.
  if (state->thread != nullptr && state->threadEnded == 0) return 0;
  // The thread has ended, so this only joins and deletes it. It also leaves the stop request set,
  // so without a loop the text does not restart at the next present.
  StopThread(state);
  // Idle makes the next start build a new run from the edge instead of resuming the finished one.
  state->runState = kScrollIdle;
  // Saved because the script may remove or rebuild the element. From here `instance` may be
  // dangling, so the element is looked up again by number and its state and loop flag are read
  // afresh.
  const uint32_t sequence = instance->sequence;
  engine::RunEventScript(context, window, instance, kScrollPlayEndEvent);
  engine::ElementInstance* again = engine::LocateElementBySequence(context, sequence);
  if (again != nullptr && again->typeState != nullptr && (StateOf(again)->flags & kScrollLoop) != 0) {
    ScrollStart(context, window, again, nullptr);
  }
  return 0;
}

base::StatusCode ScrollSettingChanged(engine::ElementInstance* instance, engine::PresentationContext* context,
                                      uint32_t setting, uintptr_t) {
  if (setting != engine::kViewLanguage) return base::kSuccess;
  // Text and source are chosen by language slot, so the whole state is rebuilt. The new record has
  // no stop request, and an auto-start ticker begins again from the edge after the next present.
  FreeState(instance, context);
  return ScrollConstruct(instance, context, instance->chunk, 0);
}

base::StatusCode ScrollPropertyChanging(engine::ElementInstance* instance, engine::PresentationContext* context,
                                        uint32_t, uint32_t) {
  // Runs before the chunk is altered, because the thread may be reading text inside it. Until
  // ScrollPropertyChanged rebuilds the state, typeState is null and the other slots do nothing.
  FreeState(instance, context);
  return base::kSuccess;
}

base::StatusCode ScrollPropertyChanged(engine::ElementInstance* instance, engine::PresentationContext* context,
                                       uint32_t, uint32_t) {
  return ScrollConstruct(instance, context, instance->chunk, 0);
}

base::StatusCode ScrollQueryPalette(engine::ElementInstance*, engine::PresentationContext*, int32_t*) {
  return base::kNotImpl;
}

// Names are separated by zero bytes and stand in the same order as the entries of kMethods, which
// carry no names; a new method needs its place in both. The literal's own terminator adds an empty
// name at the end.
const char kMethodNames[] = "start\0stop\0reload\0";
const engine::ScriptMethodEntry kMethods[] = {
    {0, ScrollStart, 0, {}},
    {0, ScrollStop, 0, {}},
    {0, ScrollReload, 0, {}},
};

// Paired by position with kProperties in the same way. Speed is a stored number, while text lies
// one level deeper, in the descriptor that holds a text per language.
const char kPropertyNames[] = "speed\0text\0";
const engine::ScriptPropertyEntry kProperties[] = {
    {engine::kPropStored | engine::kValNumber, qdk::kTagSCRO, kPropSpeed, 0, nullptr, nullptr, nullptr, nullptr},
    {engine::kPropSubRecord | engine::kValText, qdk::kTagSCRO, kPropTexts, qdk::kDescTexts, nullptr, nullptr, nullptr,
     nullptr},
};

base::StatusCode ScrollGetMethods(engine::ElementInstance*, const char** names,
                                  const engine::ScriptMethodEntry** entries) {
  if (names != nullptr) *names = kMethodNames;
  if (entries != nullptr) *entries = kMethods;
  return base::kSuccess;
}

base::StatusCode ScrollGetProperties(engine::ElementInstance*, const char** names,
                                     const engine::ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kPropertyNames;
  if (entries != nullptr) *entries = kProperties;
  return base::kSuccess;
}

base::StatusCode ScrollClassInit() {
  // Start and end each ask for the pacing installed at that moment, so it has to be set before the
  // class starts and kept until it ends for the two hooks to match.
  GetScrollPacing().classStart();
  return base::kSuccess;
}
void ScrollClassTerm() { GetScrollPacing().classEnd(); }

const engine::ElementType kScrollType = {
    {0, 0, 0},
    ScrollClassInit,
    ScrollClassTerm,
    {nullptr, 0, 0, ScrollConstruct, ScrollDestruct, ScrollPaint, ScrollHide, ScrollSettingChanged, ScrollHandleMessage,
     ScrollAfterPresent, engine::DefaultResized, ScrollPropertyChanging, ScrollPropertyChanged, ScrollQueryPalette,
     ScrollGetMethods, ScrollGetProperties},
};

}  // namespace

// --- Stepping ---

ScrollRun FirstScrollRun(uint32_t length, int32_t width, int32_t speed) {
  ScrollRun run;
  // Running right, the text enters with its last character first: the run starts empty behind the
  // end and StepScrollRun takes characters from the back. Otherwise it starts one element width to
  // the right, 200 pixels being an offset of 1600; the cap keeps the offset well inside 32 bits.
  if (speed < 0) {
    run.offset = 0;
    run.first = length;
  } else {
    run.offset = static_cast<int32_t>(std::min<int64_t>(int64_t{width} * 8, INT32_MAX / 2));
  }
  return run;
}

bool StepScrollRun(ScrollRun* run, const int32_t* advances, uint32_t length, int32_t width, int32_t speed) {
  const int64_t span = int64_t{std::max(0, width)} * 8;
  // Brings a run from outside into range. `first` has to be limited before `count`, or the
  // unsigned subtraction would wrap.
  if (run->first > length) run->first = length;
  if (run->count > length - run->first) run->count = length - run->first;
  if (speed > 0) {
    // Characters that have left at the left edge go; the text is over when none is left.
    for (;;) {
      if (run->first >= length) return true;
      // With advances of 40 and an offset of -45 the first character ends at -5 and is dropped;
      // the offset becomes -5 and the next one stays. Adding the dropped width to the offset keeps
      // the rest of the text from jumping.
      if (int64_t{run->offset} + advances[run->first] >= 0) break;
      run->offset += advances[run->first];
      run->runWidth -= advances[run->first];
      ++run->first;
      if (run->count > 0) --run->count;
    }
    // Takes characters in until they reach the right edge: at 100 pixels (800 units) and an offset
    // of 700, 100 units are open, so three characters of 40 are needed. The last one may stick out
    // and is clipped when drawn.
    while (run->first + run->count < length && run->runWidth < span - run->offset) {
      run->runWidth += advances[run->first + run->count];
      ++run->count;
    }
  } else if (speed < 0) {
    // Characters enter at the left edge; the text is over when the first has left at the right.
    while (run->offset > 0) {
      if (run->first == 0) {
        if (run->offset >= span) return true;
        break;
      }
      --run->first;
      ++run->count;
      run->runWidth += advances[run->first];
      run->offset -= advances[run->first];
    }
    // Drops the last character once its left edge lies beyond the right edge. One that begins
    // exactly on the edge is kept.
    while (run->count > 0 && span - run->offset < run->runWidth - advances[run->first + run->count - 1]) {
      --run->count;
      run->runWidth -= advances[run->first + run->count];
    }
  }
  return false;
}

bool PrepareScrollRun(ScrollTextState* state) {
  engine::LockPresentation(state->context);
  // Scaling goes first because the measuring uses the format's matrix; advances made with an old
  // scale would not fit the drawn glyphs.
  ScaleFormat(state);
  const bool measured = MeasureRun(state);
  engine::UnlockPresentation(state->context);
  return measured;
}

bool DrawScrollFrame(ScrollTextState* state) {
  ScrollRun& run = state->run;
  engine::PresentationContext* context = state->context;
  engine::LockPresentation(context);
  const engine::PixelRect element = state->shadow.rect;
  // Steps by the element's full width, not the narrower text rectangle, so characters are taken in
  // slightly before they show; the clip box hides them inside the margins. This happens for hidden
  // elements too, so their text goes on and can end unseen.
  const bool over = StepScrollRun(&run, state->advances, state->length, element.width, state->speed);
  engine::ViewSurface* view = context->view;
  if (!over && (state->shadow.flags & engine::kElemShown) != 0 && view != nullptr && view->bits != nullptr) {
    // The background wipes out the previous frame, and the border comes last so that it lies over
    // the text.
    engine::FillElementBackground(&state->shadow, context, element);
    const engine::PixelRect t = TextRectOf(state);
    if (run.count > 0 && state->font != nullptr && t.width > 0 && t.height > 0) {
      const render::PixelSurface surface = engine::ViewPixels(view);
      // The offset counts eighths of a pixel and is passed on as a fraction: an offset of 12 puts
      // the text 1.5 pixels to the right of the rectangle's edge.
      const float left = static_cast<float>(t.x) + static_cast<float>(run.offset) / 8.0f;
      const render::TextRect rect{left, static_cast<float>(t.y), static_cast<float>(t.x + t.width),
                                  static_cast<float>(t.y + t.height)};
      const render::RasterBox box{t.x, t.y, t.x + t.width, t.y + t.height};
      render::DrawTextAnsi(&surface, state->text + run.first, static_cast<int32_t>(run.count), state->font,
                           &state->format, &rect, &box);
    }
    engine::DrawElementBorder(&state->shadow, context, element);
    ++state->frames;
  }
  // Moved after drawing, so the first frame shows the starting position. Positive speeds lower the
  // offset and carry the text left; a speed of 8 is one pixel per frame.
  if (!over) run.offset -= state->speed;
  engine::UnlockPresentation(context);
  return over;
}

void PresentScrollFrame(ScrollTextState* state) {
  engine::PresentationContext* context = state->context;
  // Takes the lock anew, as it is free during the wait between drawing and copying. View,
  // rectangle and shown flag may have changed by then and are therefore read again.
  engine::LockPresentation(context);
  const engine::ViewSurface* view = context->view;
  if (view != nullptr && view->window != nullptr && view->dib != nullptr &&
      (state->shadow.flags & engine::kElemShown) != 0) {
    const engine::PixelRect& e = state->shadow.rect;
    // Limits the copy to the part of the element inside the view; an element wholly outside gives
    // an empty rectangle and nothing is copied.
    const int32_t left = std::max(e.x, view->rect.x), top = std::max(e.y, view->rect.y);
    const int32_t right = std::min(e.x + e.width, view->rect.x + view->rect.width);
    const int32_t bottom = std::min(e.y + e.height, view->rect.y + view->rect.height);
    if (right > left && bottom > top) {
      engine::GetViewPlatform().copyToWindow(view, engine::PixelRect{left, top, right - left, bottom - top}, true);
    }
  }
  engine::UnlockPresentation(context);
}

const ScrollPacing& GetScrollPacing() { return *g_pacing.load(); }
void SetScrollPacing(const ScrollPacing* pacing) { g_pacing = pacing != nullptr ? pacing : &kDefaultPacing; }

const engine::ElementType& ScrollTextElementType() { return kScrollType; }

}  // namespace control
