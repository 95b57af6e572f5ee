// The animation clock and keyframe motion: an element whose chunk carries keys (property 32, a
// QdkDescList of descriptor 0x109) moves and resizes by linear interpolation between them on every
// tick of its presentation's clock.
//
// The clock is a one-shot tick timer (engine/tick_timer.h) posting PM_ANIMATION_TICK to the
// presentation window, aimed at 40 ms and re-armed after each tick has moved the elements, so ticks
// never pile up; the system timer resolution is held at 10 ms while the clock runs. It starts with
// the presentation and is armed once the presentation has a window view; a tick whose identifier is
// not the armed timer's (stale, or after a stop) is ignored. Times are milliseconds in 32-bit
// arithmetic that survives the counter wrapping; an element's timeline starts when it is created.
//
// Keys: 0 time in ms after the element's start, 1 the key's values (a chunk of the element's tag
// with any of left 0, top 1, width 9, height 10 as 16.16 fractions), 4 placement flags that fill
// the values from the element's own chunk when the element is created (not in hosted, script-less
// and off-screen presentations). Every key's values chunk is checked against its data length before
// it is read; a damaged key list moves nothing.
//
// Memory: nothing is owned here beyond the calls; chunks passed as `void**` may move (the variable
// is updated).
#pragma once
#include <cstdint>

#include "base/status.h"
#include "engine/element.h"
#include "engine/platform.h"
#include "qdk/property_ids.h"
#include "qdk/qdk.h"

namespace engine {

struct PresentationContext;

inline constexpr uint32_t kAnimationIntervalMs = 40;  // the aim of every tick
inline constexpr uint32_t kAnimationMinDelayMs = 10;  // the shortest re-arm
inline constexpr uint32_t kAnimationResolutionMs = 10;

// Properties of a keyframe (descriptor 0x109).
using qdk::ids::kKeyFlags;
using qdk::ids::kKeyTime;
using qdk::ids::kKeyValues;

// Placement flags of a key, in the order they are applied (a later one wins for the same value).
inline constexpr uint32_t kKeyLeftMinusWidth = 0x1;
inline constexpr uint32_t kKeyLeftElement = 0x2;
inline constexpr uint32_t kKeyTopMinusHeight = 0x4;
inline constexpr uint32_t kKeyLeftOne = 0x8;
inline constexpr uint32_t kKeyTopOne = 0x10;
inline constexpr uint32_t kKeyTopElement = 0x20;
inline constexpr uint32_t kKeyLeftCentre = 0x40;
inline constexpr uint32_t kKeyTopCentre = 0x80;
inline constexpr uint32_t kKeyWidthZero = 0x100;
inline constexpr uint32_t kKeyHeightZero = 0x200;
inline constexpr uint32_t kKeyWidthElement = 0x400;
inline constexpr uint32_t kKeyHeightElement = 0x800;
inline constexpr uint32_t kKeyLeftRight = 0x1000;
inline constexpr uint32_t kKeyTopBottom = 0x2000;
inline constexpr uint32_t kKeyLeftHalf = 0x4000;
inline constexpr uint32_t kKeyTopHalf = 0x8000;

// Results of FindSurroundingKeys.
inline constexpr int32_t kKeysBefore = 1;   // no key lies before the time
inline constexpr int32_t kKeysBetween = 2;  // between a lower and an upper key
inline constexpr int32_t kKeysAfter = 3;    // every key lies before it (lower = the last key)

// --- The clock ---
// Starts the clock (start time, resolution) and arms it when the presentation has a window view;
// called again once the view exists, it only arms. 0.
base::StatusCode StartAnimationClock(PresentationContext* context);
// Stops an armed timer and gives the resolution back. 0.
base::StatusCode StopAnimationClock(PresentationContext* context);
// PM_ANIMATION_TICK: wParam the timer's identifier, lParam the tick service's milliseconds when it
// fired. Moves every keyframed element of all layers and re-arms the timer at max(10, 40 - spent).
void AnimationTick(PresentationContext* context, uintptr_t wParam, intptr_t lParam);
// Milliseconds since the clock's start (0 without a context). 0.
base::StatusCode ElapsedSinceStart(PresentationContext* context, uint32_t* milliseconds);

// --- Keys ---
// The key entries around `time` (ms after the element's start; may be negative): kKeysBefore,
// kKeysBetween with *lower the last key before the time and *upper the first one not before it,
// or kKeysAfter with *lower the last key. A damaged list counts as kKeysBefore.
int32_t FindSurroundingKeys(const qdk::QdkDescList* keys, int64_t time, const uint8_t** lower, const uint8_t** upper);
// value = a + (time - time1) * (b - a) / (time2 - time1), 64-bit product, integer division. 0, or
// E_FAIL when a key lacks the property (or time2 <= time1).
base::StatusCode InterpolateKeys(int64_t time1, int64_t time2, const qdk::QdkObject* values1,
                                 const qdk::QdkObject* values2, uint32_t property, int64_t time, int32_t* value);
// The values chunk of a key (inside the key), or null when it has none or it is damaged.
const qdk::QdkObject* KeyValues(const qdk::QdkDesc* key);
// Copies properties 0, 1, 9 and 10 present in the key's values into the chunk. 0 or the insert's error.
base::StatusCode SetFinalKey(void** chunk, const qdk::QdkDesc* key);
// A new values chunk of `tag` computed from the placement flags and the element's chunk; E_FAIL
// when a flag needs a property the element lacks.
base::StatusCode ComputeKeyFromFlags(uint32_t flags, uint32_t tag, const qdk::QdkObject* element, void** values);
// At creation (not for kinds 4, 6, 7): keys with placement flags and no values get them computed
// (a key that cannot be computed is dropped), the list replaces property 32, and the element takes
// the values of its first key. 0, or an insert's error.
base::StatusCode ApplyAlignment(PresentationContext* context, void** chunk);

// What one tick hands to AnimateElement.
struct AnimationStep {
  PresentationContext* context;
  uint32_t elapsed;   // this tick, ms since the clock's start
  uint32_t previous;  // the previous tick
};
// Moves one keyframed element (an ElementCallback); always 1 (the walk goes on).
int32_t AnimateElement(ElementInstance* instance, int32_t index, void* step);

// At the creation of an element with keyframes: aligns its keys (the chunk may move: the variable is
// updated) and returns the element's start time, ms since the clock's start (0 while it stands).
uint32_t PrepareKeyframes(PresentationContext* context, void** chunk);

}  // namespace engine
