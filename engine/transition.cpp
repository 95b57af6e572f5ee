/*
 * Reveals new window content step by step, each step presenting part of a rectangle from the back
 * buffer. PrepareTransition makes a record and runs the effect's init from a table; ArmTransition
 * then starts a timer and lists the record in the view. Each tick reaches StepTransition, which
 * finds the record by its timer identifier and runs one step, until the effect reports its end or
 * StopTransitions cuts all of them short. The running count in the context decides when the system
 * timer resolution is raised and released, and when a waiting script goes on.
 */
#include "engine/transition.h"

#include <algorithm>
#include <cstring>

#include "base/memblock.h"
#include "base/random.h"
#include "engine/engine.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "engine/tick_timer.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "render/raster.h"

namespace engine {

namespace {

// Fade and cubes put their own tick interval in the record during init; the other effects keep the
// default that StartTransition sets.
constexpr uint32_t kFadeInterval = 40;
constexpr uint32_t kCubesInterval = 30;
constexpr int32_t kFadeFullLevel = 255;
constexpr int32_t kShadeBands = 20;
// In shade units, five to a slot, so the forward front starts ten slots before the edge.
constexpr int32_t kShadeFront = -50;

// --- Presenting ---

void Present(PresentationContext* context, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return;
  PresentRect(context, PixelRect{x, y, width, height}, 0, nullptr);
}

// Rounds up for a not negative and b positive: 65 over 32 gives 3.
int32_t CeilDiv(int32_t a, int32_t b) { return (a + b - 1) / b; }
int32_t Bottom(const PixelRect& r) { return r.y + r.height; }
int32_t Right(const PixelRect& r) { return r.x + r.width; }

render::RasterRect ToRaster(const PixelRect& r) { return render::RasterRect{r.x, r.y, r.width, r.height}; }

// --- Stripes: state 0 first line, 1 second line, 2 end, 3 pairs per step ---

bool InitStripes(TransitionRecord* r, int32_t speed, int32_t start, int32_t length) {
  // One front walks the even lines upwards in number, the other the odd lines downwards, so
  // together they reach every line once. For start 10 and length 4 the states are 10, 15 and end
  // 15: the pairs are 10 and 15, 12 and 13, 14 and 11, then 16 passes the end. The parity forced
  // here is what keeps the two fronts from drawing the same lines.
  int32_t second = start + length;
  if (second % 2 == 0) ++second;
  r->state[0] = start & ~1;
  r->state[1] = second;
  r->state[2] = second + (start % 2 != 0 ? 1 : 0);
  // The added 1 keeps at least one pair in a step for small speeds; speed 10 gives 5 pairs.
  r->state[3] = speed * 2 / 5 + 1;
  return true;
}

bool InitStripesHorz(ViewSurface*, TransitionRecord* r, int32_t speed) {
  return InitStripes(r, speed, r->rect.y, r->rect.height);
}
bool InitStripesVert(ViewSurface*, TransitionRecord* r, int32_t speed) {
  return InitStripes(r, speed, r->rect.x, r->rect.width);
}

int32_t StepStripes(PresentationContext* c, TransitionRecord* r, bool rows) {
  const PixelRect& rect = r->rect;
  for (int32_t pair = 0; pair < r->state[3]; ++pair) {
    if (rows) {
      Present(c, rect.x, r->state[0], rect.width, 1);
      Present(c, rect.x, r->state[1], rect.width, 1);
    } else {
      Present(c, r->state[0], rect.y, 1, rect.height);
      Present(c, r->state[1], rect.y, 1, rect.height);
    }
    r->state[0] += 2;
    r->state[1] -= 2;
    // Tested after each pair, so the last step may draw fewer pairs than state 3 allows.
    if (r->state[0] >= r->state[2]) return 1;
  }
  return 0;
}
int32_t StepStripesHorz(PresentationContext* c, TransitionRecord* r) { return StepStripes(c, r, true); }
int32_t StepStripesVert(PresentationContext* c, TransitionRecord* r) { return StepStripes(c, r, false); }

// --- Fade: state 0 level, 1 decrement, 2 new picture taken, 3 blended at least once ---

render::PixelSurface ViewOf(ViewSurface* view) { return ViewPixels(view); }

// Copies the picture that is in the view now, the old one, so init has to run before the new
// content is drawn into the back buffer. The new picture is copied later, by the first step.
bool InitFade(ViewSurface* view, TransitionRecord* r, int32_t speed) {
  render::PixelSurface surface = ViewOf(view);
  render::RasterRect rect = ToRaster(r->rect);
  if (render::CopySurfaceRect(&surface, &rect, &r->rows) != base::kSuccess) return false;
  r->interval = kFadeInterval;
  r->state[0] = kFadeFullLevel;
  // Speed 10 lowers the level by 16 a tick: 255, 239 and so on to 15, then 0, which makes 17
  // blends after the tick that only takes the copy.
  r->state[1] = speed * 8 / 5;
  return true;
}

int32_t StepFade(PresentationContext* c, TransitionRecord* r) {
  if (c->view == nullptr) return 1;
  render::PixelSurface surface = ViewOf(c->view);
  render::RasterRect rect = ToRaster(r->rect);
  // The first tick takes the new picture and shows nothing. The copy is needed because each blend
  // overwrites the same rectangle of the back buffer, which would otherwise be the only place
  // holding that picture.
  if (r->state[2] == 0) {
    r->state[2] = 1;
    // Without the new picture there is nothing to blend: the back buffer already holds it.
    if (render::CopySurfaceRect(&surface, &rect, &r->newRows) != base::kSuccess) {
      Present(c, r->rect.x, r->rect.y, r->rect.width, r->rect.height);
      return 1;
    }
    return 0;
  }
  render::CrossFadeRows(&surface, static_cast<const uint8_t*>(r->rows), static_cast<const uint8_t*>(r->newRows), &rect,
                        static_cast<uint32_t>(r->state[0]));
  r->state[3] = 1;
  Present(c, r->rect.x, r->rect.y, r->rect.width, r->rect.height);
  // The level is tested before it is lowered, so the blend at 0, the new picture alone, has been
  // presented when the fade reports its end.
  if (r->state[0] == 0) return 1;
  // Held at 0 because the level rarely divides evenly: 15 less 16 would give -1, and the end test
  // above looks for exactly 0.
  r->state[0] = std::max(r->state[0] - r->state[1], 0);
  return 0;
}

// Also runs after a failed init, with a null context, and then only has the row copies to release.
// State 3 keeps it from blending when no step has touched the back buffer yet.
void DoneFade(PresentationContext* c, TransitionRecord* r) {
  // Stopped midway: the back buffer gets the new picture back (weight 0 is the second picture alone).
  if (r->state[3] != 0 && r->state[0] != 0 && r->newRows != nullptr && c != nullptr && c->view != nullptr) {
    render::PixelSurface surface = ViewOf(c->view);
    render::RasterRect rect = ToRaster(r->rect);
    render::CrossFadeRows(&surface, static_cast<const uint8_t*>(r->rows), static_cast<const uint8_t*>(r->newRows),
                          &rect, 0);
  }
  base::OwnFreeMem(r->rows);
  base::OwnFreeMem(r->newRows);
  r->rows = nullptr;
  r->newRows = nullptr;
}

// --- Cubes: state 0 columns, 1 cells left, 2 cells per step; rows = the cell list ---

bool InitCubes(ViewSurface*, TransitionRecord* r, int32_t speed) {
  // The counts are 64-bit so that neither the product nor the size in bytes overflows before it is
  // checked against the largest block. An empty rectangle or too large a list makes init fail.
  int64_t columns = CeilDiv(r->rect.width, kTransitionCubeSize);
  int64_t rowCount = CeilDiv(r->rect.height, kTransitionCubeSize);
  int64_t cells = columns * rowCount;
  if (cells <= 0 || cells * 4 > base::kMemBlockMaxSize) return false;
  auto* list = static_cast<uint32_t*>(base::OwnAllocMem(static_cast<uint32_t>(cells * 4)));
  if (list == nullptr) return false;
  // Cells are numbered row by row, so one number gives both column and row.
  for (int64_t i = 0; i < cells; ++i) list[i] = static_cast<uint32_t>(i);
  r->rows = list;
  r->interval = kCubesInterval;
  r->state[0] = static_cast<int32_t>(columns);
  r->state[1] = static_cast<int32_t>(cells);
  r->state[2] = speed;
  return true;
}

// Draws cells at random without repeats: the picked entry is replaced by the last one still left
// and the count drops by one. With 0, 1, 2, 3 and pick 1, cell 1 is shown and 0, 3, 2 remain. The
// pick must stay below the count left, or a used entry would come up again.
int32_t StepCubes(PresentationContext* c, TransitionRecord* r) {
  auto* list = static_cast<uint32_t*>(r->rows);
  for (int32_t n = 0; n < r->state[2]; ++n) {
    if (r->state[1] <= 0) return 1;
    uint32_t pick = base::RandomNumber(static_cast<uint32_t>(r->state[1]));
    uint32_t cell = list[pick];
    list[pick] = list[r->state[1] - 1];
    --r->state[1];
    // With 5 columns, cell 13 is column 3 of row 2.
    int32_t column = static_cast<int32_t>(cell % static_cast<uint32_t>(r->state[0]));
    int32_t row = static_cast<int32_t>(cell / static_cast<uint32_t>(r->state[0]));
    Present(c, r->rect.x + column * kTransitionCubeSize, r->rect.y + row * kTransitionCubeSize, kTransitionCubeSize,
            kTransitionCubeSize);
  }
  // Ends on the same tick that shows the last cell; the test inside the loop covers a step that
  // runs out of cells early.
  return r->state[1] <= 0 ? 1 : 0;
}

void DoneCubes(PresentationContext*, TransitionRecord* r) {
  base::OwnFreeMem(r->rows);
  r->rows = nullptr;
}

// --- Shades (blinds): state 0 front, 1 end, 2 speed ---
// Bands `slot` pixels apart (32 across, 40 upright) whose front moves forwards (down, or to the
// right for the blinds numbered "left") or backwards. The forward upright blinds end only when the
// front passes the end, the forward ones across when it reaches it.
template <int32_t kSlot, bool kAcross, bool kForward>
bool InitShades(ViewSurface*, TransitionRecord* r, int32_t speed) {
  const int32_t size = kAcross ? r->rect.height : r->rect.width;
  // Five units are one slot. Backwards, a height of 480 with slots of 32 starts at 480 / 32 * 5 +
  // 50 = 125, ten slots past the end.
  r->state[0] = kForward ? kShadeFront : size / kSlot * 5 + 50;
  r->state[1] = size;
  r->state[2] = speed;
  return true;
}

template <int32_t kSlot, bool kAcross, bool kForward>
int32_t StepShades(PresentationContext* c, TransitionRecord* r) {
  const PixelRect& rect = r->rect;
  const int32_t limit = kAcross ? rect.height : rect.width;
  // Offset of the band with n = 20, the rearmost and widest; the loop goes on towards the front
  // with narrower ones. Forwards from -50 with slots of 32 this is -320 - 160 = -480, so the band
  // with n = 5 is the first inside, at 0, and the one with n = 1 lies at 128.
  int32_t o = r->state[0] / 5 * kSlot + (kForward ? -5 * kSlot : 5 * kSlot);
  for (int32_t n = kShadeBands; n >= 1; --n) {
    if (o >= 0 && o <= limit) {
      // A band grows by a tenth of its slot for each place behind the front, and from n = 10 on it
      // fills the slot, which leaves the content there complete.
      int32_t d = std::min(n * kSlot / 10, kSlot);
      // Centres the band in its slot: at offset 128 with slot 32 and n = 1, d is 3 and the band
      // covers 142 to 144.
      int32_t at = o + kSlot / 2 - CeilDiv(d, 2);
      if (kAcross) {
        Present(c, rect.x, rect.y + at, rect.width, d);
      } else {
        Present(c, rect.x + at, rect.y, d, rect.height);
      }
    }
    o += kForward ? kSlot : -kSlot;
  }
  if (!kForward) {
    // The backward front is done once it is below 0; at 0 its bands still reach the near edge.
    r->state[0] -= r->state[2];
    return r->state[0] < 0 ? 1 : 0;
  }
  r->state[0] += r->state[2];
  return (kAcross ? r->state[0] >= r->state[1] : r->state[0] > r->state[1]) ? 1 : 0;
}

// --- Wipes: state 0 position, 1 band; kAcross: the band spans the width and moves down or up ---

template <bool kAcross>
int32_t WipeStart(const PixelRect& rect) {
  return kAcross ? rect.y : rect.x;
}
template <bool kAcross>
int32_t WipeEnd(const PixelRect& rect) {
  return kAcross ? Bottom(rect) : Right(rect);
}
// The band from position p, length k along the wipe, the whole rectangle across it.
template <bool kAcross>
void PresentBand(PresentationContext* c, const PixelRect& rect, int32_t p, int32_t k) {
  if (kAcross) {
    Present(c, rect.x, p, rect.width, k);
  } else {
    Present(c, p, rect.y, k, rect.height);
  }
}

// Down (kAcross) or right.
template <bool kAcross>
bool InitWipeForward(ViewSurface*, TransitionRecord* r, int32_t speed) {
  r->state[0] = WipeStart<kAcross>(r->rect);
  r->state[1] = speed;
  return true;
}
template <bool kAcross>
int32_t StepWipeForward(PresentationContext* c, TransitionRecord* r) {
  int32_t p = r->state[0], k = r->state[1];
  int32_t end = WipeEnd<kAcross>(r->rect);
  bool last = p + k >= end;
  // The last band is cut at the edge. For a length of 100 and speed 30 the bands start at 0, 30,
  // 60 and 90, and the last is 10 long.
  PresentBand<kAcross>(c, r->rect, p, last ? end - p : k);
  r->state[0] = p + k;
  return last ? 1 : 0;
}

// Up (kAcross) or left.
template <bool kAcross>
bool InitWipeBack(ViewSurface*, TransitionRecord* r, int32_t speed) {
  r->state[0] = WipeEnd<kAcross>(r->rect) - speed;
  r->state[1] = speed;
  return true;
}
template <bool kAcross>
int32_t StepWipeBack(PresentationContext* c, TransitionRecord* r) {
  int32_t p = r->state[0], k = r->state[1];
  int32_t start = WipeStart<kAcross>(r->rect);
  PresentBand<kAcross>(c, r->rect, std::max(p, start), k);
  r->state[0] = p - k;
  return p <= start ? 1 : 0;
}

// --- Shown without effect ---

bool InitNothing(ViewSurface*, TransitionRecord*, int32_t) { return true; }
int32_t StepAtOnce(PresentationContext*, TransitionRecord*) { return 1; }
void DoneNothing(PresentationContext*, TransitionRecord*) {}

struct EffectEntry {
  bool (*init)(ViewSurface* view, TransitionRecord* record, int32_t speed);
  int32_t (*step)(PresentationContext* context, TransitionRecord* record);
  void (*done)(PresentationContext* context, TransitionRecord* record);
};

// Indexed directly by effect number, so the order of the rows must not change. No function pointer
// is null, since callers invoke them unchecked. The rows that use StepAtOnce finish on their first
// step and present nothing themselves.
constexpr EffectEntry kEffects[kTransitionEffectCount] = {
    {InitNothing, StepAtOnce, DoneNothing},                                     // 0 none
    {InitStripesHorz, StepStripesHorz, DoneNothing},                            // 1
    {InitStripesVert, StepStripesVert, DoneNothing},                            // 2
    {InitFade, StepFade, DoneFade},                                             // 3
    {InitCubes, StepCubes, DoneCubes},                                          // 4
    {InitShades<32, true, true>, StepShades<32, true, true>, DoneNothing},      // 5 down
    {InitShades<32, true, false>, StepShades<32, true, false>, DoneNothing},    // 6 up
    {InitShades<40, false, true>, StepShades<40, false, true>, DoneNothing},    // 7 "left"
    {InitShades<40, false, false>, StepShades<40, false, false>, DoneNothing},  // 8 "right"
    {InitWipeForward<true>, StepWipeForward<true>, DoneNothing},                // 9
    {InitWipeBack<true>, StepWipeBack<true>, DoneNothing},                      // 10
    {InitWipeForward<false>, StepWipeForward<false>, DoneNothing},              // 11
    {InitWipeBack<false>, StepWipeBack<false>, DoneNothing},                    // 12
    {InitNothing, StepAtOnce, DoneNothing},                                     // 13 open horizontally
    {InitNothing, StepAtOnce, DoneNothing},                                     // 14 open vertically
    {InitNothing, StepAtOnce, DoneNothing},                                     // 15 close horizontally
    {InitNothing, StepAtOnce, DoneNothing},                                     // 16 close vertically
    {InitNothing, StepAtOnce, DoneNothing},                                     // 17 pixel
};

const EffectEntry* EffectOf(int32_t effect) {
  return effect >= 0 && effect < kTransitionEffectCount ? &kEffects[effect] : nullptr;
}

// --- The view's list ---

TransitionRecord** ListBegin(ViewSurface* view) { return static_cast<TransitionRecord**>(view->transitions); }

// The list is one memory block of record pointers with no separate counter: its size divided by
// the pointer size is the count, so 24 bytes are 3 records with 8-byte pointers. A missing view or
// block counts as empty.
int32_t ListCount(const ViewSurface* view) {
  if (view == nullptr || view->transitions == nullptr) return 0;
  return base::OwnMemSize(view->transitions) / static_cast<int32_t>(sizeof(TransitionRecord*));
}

// Stores the pointer, not a copy of the record. The address of view->transitions is passed because
// the block may be replaced as it grows, so a pointer from ListBegin must not be kept across this
// call.
bool ListAppend(ViewSurface* view, TransitionRecord* record) {
  if (view->transitions == nullptr) view->transitions = base::OwnAllocMem(0);
  if (view->transitions == nullptr) return false;
  return base::IDMIndirect(&view->transitions, -1, &record, sizeof record) == 0;
}

void ListRemoveAt(ViewSurface* view, int32_t index) {
  base::DDMIndirect(&view->transitions, index * static_cast<int32_t>(sizeof(TransitionRecord*)),
                    sizeof(TransitionRecord*), nullptr);
}

int32_t ListFind(ViewSurface* view, uint32_t timer) {
  int32_t count = ListCount(view);
  for (int32_t i = 0; i < count; ++i) {
    if (ListBegin(view)[i]->timer == timer) return i;
  }
  return -1;
}

// A record that leaves: its timer killed, its state freed, the record deleted.
void KillTransition(PresentationContext* context, TransitionRecord* record) {
  // The timer goes first, so no further tick is posted for a record about to vanish. Ticks already
  // queued carry only the identifier, which StepTransition no longer finds in the list. The
  // effect's done needs the record, so delete comes last and callers must not use it afterwards.
  if (record->timer != 0) TickTimers().Stop(record->timer);
  record->timer = 0;
  EndTransitionEffect(context, record);
  delete record;
}

void ResumeWaitingScript(PresentationContext* context) {
  // The script host resumes its waiting script (event -2) on the element that script belongs to.
  ResumeScriptAfterTransitions(context);
}

// The record has ended (its last step ran, or its timer could not start).
void FinishTransition(PresentationContext* context, TransitionRecord* record, bool listed) {
  // A record whose timer never started was neither listed nor counted, so the list, the count and
  // the resolution are left alone for it.
  if (listed) {
    // The lookup needs the timer identifier, which KillTransition clears, so it must come before
    // that call.
    int32_t at = ListFind(context->view, record->timer);
    if (at >= 0) ListRemoveAt(context->view, at);
    // Only the last running record releases the resolution, matching the single BeginResolution
    // made for the first.
    if (--context->runningTransitions <= 0) {
      context->runningTransitions = 0;
      TickTimers().EndResolution(kTransitionSystemResolution);
    }
  }
  KillTransition(context, record);
  NotifyAfterPresent(context);
  // The count is read again here, after NotifyAfterPresent, and the script waits as long as any
  // transition is still running.
  if (context->runningTransitions == 0) ResumeWaitingScript(context);
}

// --- Extension entries ---

}  // namespace

int32_t ClampTransitionSpeed(int32_t speed) { return std::clamp(speed, kTransitionMinSpeed, kTransitionMaxSpeed); }

bool TransitionEndsAtOnce(int32_t effect) {
  return effect == kAnimNone || (effect >= kAnimOpenHorz && effect <= kAnimPixel);
}

base::StatusCode StartTransition(ViewSurface* view, TransitionRecord* record, int32_t effect, int32_t speed,
                                 const PixelRect& rect) {
  if (record == nullptr || view == nullptr) return base::kInvalidArg;
  // Succeeds without touching the record, so after this effect its fields are still the caller's.
  if (effect == kAnimNone) return base::kSuccess;
  if (effect < 1 || effect >= kTransitionEffectCount) return base::kFail;
  render::RasterRect wanted = ToRaster(rect);
  render::RasterRect whole = ToRaster(view->rect);
  render::RasterRect cut{};
  // Only the part inside the view is animated: in a view 100 wide, a rectangle at 80 with width 50
  // becomes 80 with width 20. Nothing left over is a failure.
  if (render::IntersectRects(&cut, &wanted, &whole) == 0 || cut.width <= 0 || cut.height <= 0) return base::kFail;
  *record = TransitionRecord{};
  record->effect = effect;
  // Set before init, which may replace it; the rectangle too has to be in place because init
  // derives its states from it.
  record->interval = kTransitionInterval;
  record->rect = PixelRect{cut.x, cut.y, cut.width, cut.height};
  if (!kEffects[effect].init(view, record, ClampTransitionSpeed(speed))) {
    // Frees whatever init had already allocated. The record itself stays with the caller.
    EndTransitionEffect(nullptr, record);
    return base::kFail;
  }
  return base::kSuccess;
}

int32_t RunTransitionStep(PresentationContext* context, TransitionRecord* record) {
  const EffectEntry* entry = EffectOf(record->effect);
  // An unknown effect or missing context counts as finished, so the caller drops the record
  // instead of ticking for ever.
  if (entry == nullptr || context == nullptr) return 1;
  return entry->step(context, record);
}

void EndTransitionEffect(PresentationContext* context, TransitionRecord* record) {
  const EffectEntry* entry = EffectOf(record->effect);
  if (entry != nullptr) entry->done(context, record);
}

// Takes over the record: it either goes into the view's list or is finished and deleted before
// this returns, so the caller must not use it without looking it up again.
void ArmTransition(PresentationContext* context, TransitionRecord* record) {
  if (context == nullptr || record == nullptr) return;
  ViewSurface* view = context->view;
  TickTimerRequest request;
  request.window = view != nullptr ? view->window : nullptr;
  request.message = PM_TRANSITION_TICK;
  request.intervalMs = record->interval;
  request.resolutionMs = kTransitionTimerResolution;
  request.periodic = true;
  request.payload = TickPayload::kIdInLParam;
  // Read before the count changes, since both the begin below and its matching end on failure
  // depend on it.
  bool first = context->runningTransitions == 0;
  if (request.window != nullptr) {
    if (first) TickTimers().BeginResolution(kTransitionSystemResolution);
    record->timer = TickTimers().Start(request);
    // The timer is started before listing because ticks find the record by its identifier. If the
    // list cannot grow, the running timer is stopped again below.
    if (record->timer != 0 && ListAppend(view, record)) {
      ++context->runningTransitions;
      return;
    }
    if (record->timer != 0) TickTimers().Stop(record->timer);
    record->timer = 0;
    if (first) TickTimers().EndResolution(kTransitionSystemResolution);
  }
  // No timer: the content appears at once (the fade's back buffer still holds the new picture).
  PresentRect(context, record->rect, 0, nullptr);
  FinishTransition(context, record, false);
}

void StepTransition(PresentationContext* context, uintptr_t, intptr_t lParam) {
  if (context == nullptr) return;
  // The request asked for kIdInLParam, so the identifier arrives here; 0 is never a timer's and
  // marks the message from StopTransitions.
  uint32_t timer = static_cast<uint32_t>(lParam);
  if (timer == 0) {
    // Posted when transitions were stopped: a script waiting for them goes on once none runs.
    if (context->runningTransitions == 0) ResumeWaitingScript(context);
    return;
  }
  int32_t at = ListFind(context->view, timer);
  if (at < 0) return;  // a tick of a stopped timer
  TransitionRecord* record = ListBegin(context->view)[at];
  // Marks the context for the length of the step only; it is cleared before the record can be
  // finished.
  context->stepping = 1;
  int32_t finished = RunTransitionStep(context, record);
  context->stepping = 0;
  if (finished != 0) {
    FinishTransition(context, record, true);
  } else {
    // Without this the timer would post no further tick. A finished record does not need it, as
    // its timer is stopped.
    TickTimers().TickHandled(timer);
  }
}

void StopTransitions(PresentationContext* context) {
  if (context == nullptr || context->view == nullptr) return;
  ViewSurface* view = context->view;
  int32_t count = ListCount(view);
  // With nothing running there is no resolution to release and no script to wake, so a second stop
  // does nothing.
  if (count == 0 && context->runningTransitions == 0) return;
  // Taken out of the list first: a done never sees a half-emptied list.
  while (ListCount(view) > 0) {
    TransitionRecord* record = ListBegin(view)[ListCount(view) - 1];
    ListRemoveAt(view, ListCount(view) - 1);
    KillTransition(context, record);
  }
  context->runningTransitions = 0;
  // One call is enough however many records were killed, as only the first of them raised the
  // resolution.
  TickTimers().EndResolution(kTransitionSystemResolution);
  if (view->window != nullptr) {
    // The waiting script is resumed from the message loop and not from inside this call.
    // StepTransition looks at the count when the message arrives, so a transition started in
    // between keeps the script waiting.
    GetWindowPlatform().postMessage(view->window, PM_TRANSITION_TICK, 0, 0);
  }
}

int32_t RunningTransitionCount(const PresentationContext* context) {
  return context != nullptr ? ListCount(context->view) : 0;
}

// Returns a record ready for ArmTransition, or null when the content should simply be shown: no
// effect, one that ends at once, or a refused start. The caller owns the record until it is armed.
// For a fade, the new content must be drawn between the two calls.
TransitionRecord* PrepareTransition(PresentationContext* context, int32_t effect, int32_t speed,
                                    const PixelRect& rect) {
  if (context == nullptr || TransitionEndsAtOnce(effect)) return nullptr;
  auto* made = new TransitionRecord;
  if (StartTransition(context->view, made, effect, speed, rect) != base::kSuccess) {
    // A plain delete is enough, because a failed StartTransition has already released the effect's
    // memory.
    delete made;
    return nullptr;
  }
  return made;
}

}  // namespace engine
