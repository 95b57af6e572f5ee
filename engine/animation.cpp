/*
 * Moves elements along their keyframes. A clock armed with one-shot timers posts a message to the
 * view's window; AnimationTick then measures the time since the clock's start, walks all elements
 * with AnimateElement and arms the next timer. AnimateElement finds the keys around the element's
 * own time, writes interpolated left, top, width and height into its chunk, and redraws the old
 * and new area. Before that, PrepareKeyframes turns keys that hold only alignment flags into keys
 * with values and gives the element its start time. Times are 32-bit millisecond counts that may
 * wrap, so they are compared by their differences.
 */
#include "engine/animation.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/memblock.h"
#include "engine/element_tree.h"
#include "engine/presentation.h"
#include "engine/tick_timer.h"
#include "engine/view.h"
#include "engine/window_proc.h"

namespace engine {

namespace {

// The four values a key moves, in the order they are interpolated.
constexpr uint32_t kMovedProperties[] = {qdk::kPropLeft, qdk::kPropTop, qdk::kPropWidth, qdk::kPropHeight};
constexpr uint32_t kOne = 0x10000;  // 1.0 as a 16.16 fraction
constexpr uint32_t kHalf = 0x8000;  // 0.5
constexpr int32_t kRedrawSpeed = 5;

// Frees its block on every way out. To hand a block to a caller, copy p and set it to null, as
// ComputeKeyFromFlags does.
struct OwnedBlock {
  void* p = nullptr;
  explicit OwnedBlock(void* q = nullptr) : p(q) {}
  ~OwnedBlock() { base::OwnFreeMem(p); }
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;
};

// A difference of two millisecond counts that may have wrapped: later - earlier as a signed value.
int64_t MsSince(uint32_t later, uint32_t earlier) { return static_cast<int32_t>(later - earlier); }

// Cut to 32 bits to match the time that a tick message carries in lParam, so that the two can be
// subtracted.
uint32_t NowMs32() { return static_cast<uint32_t>(TickTimers().NowMs()); }

bool WithoutAlignment(const PresentationContext* context) {
  return context == nullptr || context->source == kSourceHosted || context->source == kSourceNoFile ||
         context->source == kSourceOffscreen;
}

void* ClockWindow(const PresentationContext* context) {
  return context->view != nullptr ? context->view->window : nullptr;
}

// Arms the one-shot timer when the clock runs, none is armed and the presentation has a window view.
void Arm(PresentationContext* context, uint32_t delay) {
  AnimationClockState& clock = context->animationClock;
  void* window = ClockWindow(context);
  // With no window the clock still counts as running, but nothing ticks; a later
  // StartAnimationClock arms it once there is one. The timer test keeps two chains of ticks from
  // running side by side.
  if (!clock.running || clock.timer != 0 || window == nullptr) return;
  TickTimerRequest request;
  request.window = window;
  request.message = PM_ANIMATION_TICK;
  request.intervalMs = delay;
  request.resolutionMs = kAnimationResolutionMs;
  request.periodic = false;
  request.payload = TickPayload::kTimeInLParam;
  clock.timer = TickTimers().Start(request);
}

// The key's time as a signed count (key times are dwords).
int64_t KeyTime(const uint8_t* key) {
  // A key without a time counts as one at 0.
  const uint8_t* at = qdk::QueryDescParamExists(key, kKeyTime, qdk::kDescKeyframe);
  return at != nullptr ? int64_t{base::LoadLe32(at)} : 0;
}

std::optional<int32_t> Property(const qdk::QdkObject* chunk, uint32_t id) {
  // The result is empty when the chunk or the property is missing, which keeps "not given" apart
  // from a stored 0.
  const uint8_t* at = chunk != nullptr ? qdk::QueryTagParamExists(chunk, id) : nullptr;
  if (at == nullptr) return std::nullopt;
  return static_cast<int32_t>(base::LoadLe32(at));
}

PixelRect Union(const PixelRect& a, const PixelRect& b) {
  // An empty rectangle adds nothing. Otherwise its position alone, often 0,0, would stretch the
  // result to the corner.
  if (a.width <= 0 || a.height <= 0) return b;
  if (b.width <= 0 || b.height <= 0) return a;
  int64_t x0 = std::min(a.x, b.x), y0 = std::min(a.y, b.y);
  int64_t x1 = std::max(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  int64_t y1 = std::max(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return PixelRect{clamp(x0), clamp(y0), clamp(x1 - x0), clamp(y1 - y0)};
}

// The pixel rectangle of an element rounds its edges to the nearest pixel, while its fill covers the
// pixels its fractional edges cut partly: one pixel more on every side takes those in, so that a
// moving element leaves no trail of edge pixels behind.
PixelRect Inflate(const PixelRect& r) {
  if (r.width <= 0 || r.height <= 0) return r;
  auto clamp = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  // For example, 10,10 with size 20 x 20 becomes 9,9 with size 22 x 22: the size grows by 2
  // because the origin moves back by 1.
  return PixelRect{clamp(int64_t{r.x} - 1), clamp(int64_t{r.y} - 1), clamp(int64_t{r.width} + 2),
                   clamp(int64_t{r.height} + 2)};
}

PixelRect Intersect(const PixelRect& a, const PixelRect& b) {
  int64_t x0 = std::max(a.x, b.x), y0 = std::max(a.y, b.y);
  int64_t x1 = std::min(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  int64_t y1 = std::min(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  // Rectangles that merely touch share no pixel: 0 to 10 and 10 to 20 give x0 = x1 = 10 and so an
  // empty result.
  if (x1 <= x0 || y1 <= y0) return PixelRect{};
  return PixelRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                   static_cast<int32_t>(y1 - y0)};
}

// A copy of a key descriptor (length word and bytes), so that it outlives changes of the chunk.
std::vector<uint8_t> CopyKey(const uint8_t* key) { return std::vector<uint8_t>(key, key + base::LoadLe32(key) + 4); }

}  // namespace

// --- The clock ---

base::StatusCode StartAnimationClock(PresentationContext* context) {
  if (context == nullptr) return base::kSuccess;
  AnimationClockState& clock = context->animationClock;
  // A running clock keeps its start time, because the elements' start times are measured from it;
  // the call then only arms a missing timer.
  if (!clock.running) {
    clock.startCounter = TickTimers().NowMs();
    clock.lastTickCounter = clock.startCounter;
    clock.previousTickMs = 0;
    clock.timer = 0;
    TickTimers().BeginResolution(kAnimationResolutionMs);
    clock.running = true;
  }
  Arm(context, kAnimationIntervalMs);
  return base::kSuccess;
}

base::StatusCode StopAnimationClock(PresentationContext* context) {
  if (context == nullptr) return base::kSuccess;
  AnimationClockState& clock = context->animationClock;
  if (clock.timer != 0) TickTimers().Stop(static_cast<uint32_t>(clock.timer));
  clock.timer = 0;
  // Tied to the running flag, so that each BeginResolution gets exactly one EndResolution even
  // when the clock is stopped twice.
  if (clock.running) TickTimers().EndResolution(kAnimationResolutionMs);
  clock.running = false;
  return base::kSuccess;
}

// Gives 0 while the clock is stopped. The unsigned subtraction survives a wrap: a start at
// 0xFFFFFFF0 and a present time of 0x10 give 0x20, or 32 ms.
base::StatusCode ElapsedSinceStart(PresentationContext* context, uint32_t* milliseconds) {
  if (milliseconds == nullptr) return base::kInvalidArg;
  *milliseconds = 0;
  if (context == nullptr || !context->animationClock.running) return base::kSuccess;
  *milliseconds = NowMs32() - static_cast<uint32_t>(context->animationClock.startCounter);
  return base::kSuccess;
}

void AnimationTick(PresentationContext* context, uintptr_t wParam, intptr_t lParam) {
  if (context == nullptr) return;
  AnimationClockState& clock = context->animationClock;
  // The message carries its timer's id. One still queued from a timer that was stopped or replaced
  // does not match and is dropped.
  if (!clock.running || wParam == 0 || wParam != clock.timer) return;  // stale or stopped
  TickTimers().Stop(static_cast<uint32_t>(wParam));                    // a one-shot timer: nothing is left to run
  clock.timer = 0;
  auto fired = static_cast<uint32_t>(lParam);
  clock.lastTickCounter = fired;
  // The step uses the time the timer fired, not the present one, so all elements in the pass move
  // to the same moment however late the message is handled.
  AnimationStep step{context, fired - static_cast<uint32_t>(clock.startCounter), clock.previousTickMs};
  ForEachElement(context, AnimateElement, &step, kLayerAll);
  // The time since firing covers both the wait in the message queue and the pass itself; a
  // negative difference counts as 0.
  int64_t spent = std::max<int64_t>(0, MsSince(NowMs32(), fired));
  clock.previousTickMs = step.elapsed;
  // Time already spent comes off the next wait, which keeps the ticks near the interval. The
  // minimum leaves the thread room for other messages when a pass takes longer than the interval.
  int64_t delay = std::max<int64_t>(kAnimationMinDelayMs, int64_t{kAnimationIntervalMs} - spent);
  // Arm tests the state anew, so a clock stopped during the pass stays stopped.
  Arm(context, static_cast<uint32_t>(delay));
}

// --- Keys ---

const qdk::QdkObject* KeyValues(const qdk::QdkDesc* key) {
  const uint8_t* data = key != nullptr ? qdk::QueryDescParamExists(key, kKeyValues, qdk::kDescKeyframe) : nullptr;
  if (data == nullptr) return nullptr;
  // The data starts with its length word and the object follows. The object is validated before
  // use, and the result points into the key, so it lasts only as long as the key's memory does.
  const uint8_t* chunk = data + 4;
  if (qdk::ValidateQdkObject(chunk, base::LoadLe32(data)) != base::kSuccess) return nullptr;
  return chunk;
}

// Walks the list in stored order and stops at the first key that is not before the time, so the
// keys must be stored by ascending time. With keys at 0, 1000 and 2000, time 1500 lies between the
// last two and time 1000 between the first two; time 0 counts as before, and 2500 as after with
// the last key in *lower. *upper is set only for a time in between.
int32_t FindSurroundingKeys(const qdk::QdkDescList* keys, int64_t time, const uint8_t** lower, const uint8_t** upper) {
  if (lower != nullptr) *lower = nullptr;
  if (upper != nullptr) *upper = nullptr;
  if (keys == nullptr || qdk::CountDescList(keys) <= 0) return kKeysBefore;
  struct Search {
    int64_t time;
    const uint8_t* lower = nullptr;  // the last key before the time, ahead of the upper one
    const uint8_t* upper = nullptr;  // the first key not before the time
  } s{time};
  qdk::ProcessDescList(
      keys,
      [](uint8_t* key, int32_t, void* user) -> int32_t {
        auto* s = static_cast<Search*>(user);
        if (KeyTime(key) >= s->time) {
          s->upper = key;
          return 0;
        }
        s->lower = key;
        return 1;
      },
      &s);
  if (lower != nullptr) *lower = s.lower;
  // An empty upper is tested first: past the last key a lower one exists as well, and it is the
  // key the element comes to rest on.
  if (s.upper == nullptr) return kKeysAfter;
  if (s.lower == nullptr) return kKeysBefore;
  if (upper != nullptr) *upper = s.upper;
  return kKeysBetween;
}

base::StatusCode InterpolateKeys(int64_t time1, int64_t time2, const qdk::QdkObject* values1,
                                 const qdk::QdkObject* values2, uint32_t property, int64_t time, int32_t* value) {
  std::optional<int32_t> a = Property(values1, property);
  std::optional<int32_t> b = Property(values2, property);
  // Two keys at the same time give no span to divide by, so they fail here. A property missing
  // from either key fails too, and AnimateElement then leaves that one unchanged.
  if (!a || !b || value == nullptr || time2 <= time1) return base::kFail;
  int64_t span = time2 - time1;
  // Limits the result to the two keys' values. Going from 100 at 1000 ms to 300 at 2000 ms, time
  // 1250 gives an offset of 250 and 100 + 250 * 200 / 1000 = 150.
  int64_t offset = std::clamp<int64_t>(time - time1, 0, span);
  *value = static_cast<int32_t>(*a + offset * (int64_t{*b} - *a) / span);
  return base::kSuccess;
}

// Writes the values the key has into the chunk and leaves the others alone. Storing may move the
// chunk, so the key must not lie inside it; AnimateElement passes a copy for this reason. A
// failure part of the way keeps the values already stored.
base::StatusCode SetFinalKey(void** chunk, const qdk::QdkDesc* key) {
  if (chunk == nullptr || *chunk == nullptr) return base::kInvalidArg;
  const qdk::QdkObject* values = KeyValues(key);
  if (values == nullptr) return base::kSuccess;
  for (uint32_t id : kMovedProperties) {
    std::optional<int32_t> v = Property(values, id);
    if (!v) continue;
    base::StatusCode stored = qdk::InsertTagParam(chunk, id, qdk::QdkValue(*v));
    if (stored != base::kSuccess) return stored;
  }
  return base::kSuccess;
}

// Builds a new object, owned by the caller, that holds only the values some flag asks for. *values
// stays null on failure.
base::StatusCode ComputeKeyFromFlags(uint32_t flags, uint32_t tag, const qdk::QdkObject* element, void** values) {
  if (values == nullptr) return base::kInvalidArg;
  *values = nullptr;
  std::optional<int32_t> left = Property(element, qdk::kPropLeft), top = Property(element, qdk::kPropTop);
  std::optional<int32_t> width = Property(element, qdk::kPropWidth), height = Property(element, qdk::kPropHeight);
  std::optional<int64_t> out[4];  // left, top, width, height
  // One row per flag in the order they are applied: the value set and what it is made of.
  enum Source { kConstant, kNegSize, kEdge, kEdgeHalf, kEdgeFull, kSize };
  struct Rule {
    uint32_t flag;
    int slot;  // 0 left, 1 top, 2 width, 3 height
    Source source;
    uint32_t constant;
  };
  static constexpr Rule kRules[] = {
      {kKeyLeftMinusWidth, 0, kNegSize, 0},  // left = -width
      {kKeyLeftElement, 0, kEdge, 0},        // left = the element's left
      {kKeyTopMinusHeight, 1, kNegSize, 0},  // top = -height
      {kKeyLeftOne, 0, kConstant, kOne},     // left = 1.0
      {kKeyTopOne, 1, kConstant, kOne},      // top = 1.0
      {kKeyTopElement, 1, kEdge, 0},         // top = the element's top
      {kKeyLeftCentre, 0, kEdgeHalf, 0},     // left = left + width / 2
      {kKeyTopCentre, 1, kEdgeHalf, 0},      // top = top + height / 2
      {kKeyWidthZero, 2, kConstant, 0},      // width = 0
      {kKeyHeightZero, 3, kConstant, 0},     // height = 0
      {kKeyWidthElement, 2, kSize, 0},       // width = the element's width
      {kKeyHeightElement, 3, kSize, 0},      // height = the element's height
      {kKeyLeftRight, 0, kEdgeFull, 0},      // left = left + width
      {kKeyTopBottom, 1, kEdgeFull, 0},      // top = top + height
      {kKeyLeftHalf, 0, kConstant, kHalf},   // left = 0.5
      {kKeyTopHalf, 1, kConstant, kHalf},    // top = 0.5
  };
  // Rules run in table order and a later one overwrites the same slot, so the order matters. With
  // left 0x4000 and width 0x8000, the flags for the element's left and for its centre together
  // give 0x4000 first and then 0x4000 + 0x4000 = 0x8000.
  for (const Rule& rule : kRules) {
    if ((flags & rule.flag) == 0) continue;
    bool horizontal = rule.slot == 0 || rule.slot == 2;
    const std::optional<int32_t>& edge = horizontal ? left : top;
    const std::optional<int32_t>& size = horizontal ? width : height;
    bool needsEdge = rule.source == kEdge || rule.source == kEdgeHalf || rule.source == kEdgeFull;
    bool needsSize =
        rule.source == kNegSize || rule.source == kEdgeHalf || rule.source == kEdgeFull || rule.source == kSize;
    // One missing source value fails the whole key, even if a later rule would have overwritten
    // the slot.
    if ((needsEdge && !edge) || (needsSize && !size)) return base::kFail;
    switch (rule.source) {
      case kConstant: out[rule.slot] = rule.constant; break;
      case kNegSize: out[rule.slot] = -int64_t{*size}; break;
      case kEdge: out[rule.slot] = *edge; break;
      case kEdgeHalf: out[rule.slot] = int64_t{*edge} + *size / 2; break;
      case kEdgeFull: out[rule.slot] = int64_t{*edge} + *size; break;
      case kSize: out[rule.slot] = *size; break;
    }
  }
  OwnedBlock made;
  if (qdk::CreateQdkObject(tag, &made.p) != base::kSuccess) return base::kFail;
  for (int slot = 0; slot < 4; ++slot) {
    if (!out[slot]) continue;
    // Negative values are stored as their 32-bit pattern: -0x8000 becomes 0xFFFF8000, which
    // Property reads back as signed.
    if (qdk::InsertTagParam(&made.p, kMovedProperties[slot], qdk::QdkValue(static_cast<uint32_t>(*out[slot]))) !=
        base::kSuccess) {
      return base::kFail;
    }
  }
  *values = made.p;
  made.p = nullptr;
  return base::kSuccess;
}

// Rebuilds the key list beside the chunk and swaps it in at the end, so the flags are worked out
// from the element's position as stored, and a failure while building leaves the chunk unchanged.
base::StatusCode ApplyAlignment(PresentationContext* context, void** chunk) {
  if (chunk == nullptr || *chunk == nullptr || WithoutAlignment(context)) return base::kSuccess;
  const uint8_t* keys = qdk::QueryTagParamExists(*chunk, qdk::kPropKeyframes);
  if (keys == nullptr || qdk::CountDescList(keys) < 0) return base::kSuccess;  // a damaged list stays as stored
  struct Build {
    const qdk::QdkObject* element;
    std::vector<uint8_t> list = std::vector<uint8_t>(4, 0);  // the length word, then the keys
    bool failed = false;
  } b{*chunk};
  qdk::ProcessDescList(
      keys,
      [](uint8_t* key, int32_t, void* user) -> int32_t {
        auto* b = static_cast<Build*>(user);
        const uint8_t* flagsAt = qdk::QueryDescParamExists(key, kKeyFlags, qdk::kDescKeyframe);
        uint32_t flags = flagsAt != nullptr ? base::LoadLe32(flagsAt) : 0;
        // Keys without flags, or with values already, are copied as they are. A computed key keeps
        // its flags but has values from then on, so a second run does not compute it again from a
        // moved element.
        if (flags == 0 || qdk::QueryDescParamExists(key, kKeyValues, qdk::kDescKeyframe) != nullptr) {
          b->list.insert(b->list.end(), key, key + base::LoadLe32(key) + 4);
          return 1;
        }
        OwnedBlock values;
        if (ComputeKeyFromFlags(flags, qdk::QdkTagOf(b->element), b->element, &values.p) != base::kSuccess)
          return 1;  // dropped
        // The object goes in as a data block, the form in which KeyValues later finds it: a
        // length, then the object.
        OwnedBlock data(qdk::MakeQdkData(values.p, qdk::QdkSizeOf(values.p)));
        // The key grows by its new values, which it cannot do inside the list being walked, so a
        // separate copy is extended.
        OwnedBlock copy(base::CopyDataMem(key, 0, static_cast<int32_t>(base::LoadLe32(key) + 4)));
        if (data.p == nullptr || copy.p == nullptr ||
            qdk::InsertDescParam(&copy.p, kKeyValues, qdk::QdkValue(static_cast<const void*>(data.p)),
                                 qdk::kDescKeyframe) != base::kSuccess) {
          b->failed = true;
          return 0;
        }
        const auto* bytes = static_cast<const uint8_t*>(copy.p);
        b->list.insert(b->list.end(), bytes, bytes + base::LoadLe32(bytes) + 4);
        return 1;
      },
      &b);
  if (b.failed) return base::kFail;
  if (b.list.size() - 4 > base::kMemBlockMaxSize) return base::kFail;
  // The length word does not count itself: two keys of 20 and 32 bytes, their own length words
  // included, make a vector of 56 bytes and a stored length of 52.
  base::StoreLe32(b.list.data(), static_cast<uint32_t>(b.list.size() - 4));
  base::StatusCode replaced =
      qdk::InsertTagParam(chunk, qdk::kPropKeyframes, qdk::QdkValue(static_cast<const void*>(b.list.data())));
  if (replaced != base::kSuccess) return replaced;
  if (b.list.size() == 4) return base::kSuccess;  // no key left
  std::vector<uint8_t> first = CopyKey(b.list.data() + 4);
  // Puts the element at its first key's values, so that it already stands there before a tick
  // moves it.
  return SetFinalKey(chunk, first.data());
}

// Returns 1 on every path, a failed store included.
int32_t AnimateElement(ElementInstance* instance, int32_t, void* user) {
  auto* step = static_cast<AnimationStep*>(user);
  if (instance == nullptr || step == nullptr || (instance->flags & kElemKeyframes) == 0) return 1;
  const uint8_t* keys = qdk::QueryTagParamExists(instance->chunk, qdk::kPropKeyframes);
  if (keys == nullptr) return 1;
  // Both times are relative to this element's start. With a start of 3000, a previous tick at 2990
  // and this one at 3030, they are -10 and 30; a negative time lies before a key at 0.
  int64_t before = MsSince(step->previous, instance->keyframeStart);
  int64_t now = MsSince(step->elapsed, instance->keyframeStart);
  // Only the position matters for the previous tick: it tells whether the element had already
  // passed its last key.
  int32_t a = FindSurroundingKeys(keys, before, nullptr, nullptr);
  const uint8_t* lower = nullptr;
  const uint8_t* upper = nullptr;
  int32_t b = FindSurroundingKeys(keys, now, &lower, &upper);
  PresentationContext* context = step->context;
  if (b == kKeysBetween) {
    // Every value first: storing one may move the chunk that holds the keys.
    const qdk::QdkObject* v1 = KeyValues(lower);
    const qdk::QdkObject* v2 = KeyValues(upper);
    std::optional<int32_t> values[4];
    for (int i = 0; i < 4; ++i) {
      int32_t v = 0;
      if (InterpolateKeys(KeyTime(lower), KeyTime(upper), v1, v2, kMovedProperties[i], now, &v) == base::kSuccess) {
        values[i] = v;
      }
    }
    for (int i = 0; i < 4; ++i) {
      if (values[i] &&
          qdk::InsertTagParam(&instance->chunk, kMovedProperties[i], qdk::QdkValue(*values[i])) != base::kSuccess)
        break;
    }
  } else if (b == kKeysAfter && a != kKeysAfter && lower != nullptr) {
    // The first tick past the last key sets it once, even when no tick fell between the keys.
    std::vector<uint8_t> last = CopyKey(lower);
    SetFinalKey(&instance->chunk, last.data());
  } else {
    // Before the first key, or past the last one with its values already set, nothing changes and
    // nothing is redrawn.
    return 1;
  }
  // Kept before the geometry is computed anew, because the redraw must also clear the place the
  // element leaves.
  PixelRect old = instance->rect;
  PixelRect view = context != nullptr && context->view != nullptr ? context->view->rect : PixelRect{};
  ComputeElementGeometry(context, instance, view.width, view.height);
  // Both places are joined, widened by the edge pixels and cut to the view. Without a view the
  // rectangle is empty, so no redraw follows.
  PixelRect area = Intersect(Inflate(Union(old, instance->rect)), view);
  if (area.width > 0 && area.height > 0) RedrawRect(context, 0, kRedrawSpeed, &area);
  return 1;
}

uint32_t PrepareKeyframes(PresentationContext* context, void** chunk) {
  // The result is not passed on: an element whose keys could not be aligned still gets a start
  // time.
  ApplyAlignment(context, chunk);
  uint32_t start = 0;
  // Counted from the clock's start, like the elapsed time in AnimationStep, so the two can be
  // subtracted. A stopped clock gives 0.
  ElapsedSinceStart(context, &start);
  return start;
}

}  // namespace engine
