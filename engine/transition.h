// Page transitions: the effects with which a new page or a redrawn rectangle appears. The new
// content is painted into the view's back buffer at once; a transition then copies it to the window
// piece by piece on the ticks of a periodic timer (stripes, blinds, wipes, random cubes), or
// cross-fades the old and the new content in the back buffer before each copy (the fade).
//
// Effects are numbered as the script constants ANIM_NONE (0) ... ANIM_PIXEL (17); 13-17 (open,
// close, pixel) are shown without effect. Speeds are clamped to 1-25 where a transition starts, so
// every effect advances and ends.
//
// Lifecycle: StartTransition prepares a record before the new content is painted (the fade keeps a
// copy of the old picture); ArmTransition starts its timer (TickTimers(), engine/tick_timer.h,
// posting PM_TRANSITION_TICK with the timer's identifier in lParam), holds the 10 ms timer
// resolution while any transition runs and appends the record to the view's list; every tick runs
// one step on the window thread (StepTransition); the last step kills the timer, tells every element
// AfterPresent and, when no transition is left, resumes a script waiting for transitions (event -2).
// StopTransitions ends all at once (page switch, resize, view destruction); the back buffer keeps
// the final picture, also for a fade stopped midway. Ticks of stopped timers are not recognised and
// ignored. A record whose timer cannot start finishes at once (the whole rectangle presented).
//
// Memory: records are made by StartTransition and owned by the view's list (view->transitions, a
// DataMem of record pointers) once armed; the fade's two copies and the cubes' cell list are freed
// by the effect's done.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "engine/platform.h"

namespace engine {

struct PresentationContext;
struct ViewSurface;

inline constexpr int32_t kTransitionEffectCount = 18;  // 0-17
inline constexpr int32_t kTransitionMinSpeed = 1;
inline constexpr int32_t kTransitionMaxSpeed = 25;
inline constexpr uint32_t kTransitionInterval = 20;          // ms, unless the effect sets another
inline constexpr uint32_t kTransitionTimerResolution = 4;    // ms asked of each timer
inline constexpr uint32_t kTransitionSystemResolution = 10;  // ms held while transitions run
inline constexpr int32_t kTransitionCubeSize = 24;

enum TransitionEffect : int32_t {
  kAnimNone = 0,
  kAnimStripesHorz = 1,
  kAnimStripesVert = 2,
  kAnimFade = 3,
  kAnimCubes = 4,
  kAnimShadesDown = 5,
  kAnimShadesUp = 6,
  kAnimShadesLeft = 7,
  kAnimShadesRight = 8,
  kAnimBlendDown = 9,
  kAnimBlendUp = 10,
  kAnimBlendRight = 11,
  kAnimBlendLeft = 12,
  kAnimOpenHorz = 13,
  kAnimPixel = 17,
};

struct TransitionRecord {
  uint32_t timer = 0;
  int32_t effect = 0;
  uint32_t interval = kTransitionInterval;
  PixelRect rect;           // the requested rectangle cut to the view
  int32_t state[5] = {};    // the effect's own numbers
  void* rows = nullptr;     // fade: the old picture; cubes: the cell list
  void* newRows = nullptr;  // fade: the new picture (taken by the first step)
};

// Speeds outside 1-25 are brought into it.
int32_t ClampTransitionSpeed(int32_t speed);
// True for effects that show their content without a transition (0 and 13-17).
bool TransitionEndsAtOnce(int32_t effect);

// 0 when prepared; E_INVALIDARG without a record or view; E_FAIL for an effect outside 1-17, a
// rectangle that does not overlap the view, or state that cannot be allocated. The record is filled
// (effect, interval, rectangle) and the effect's init run.
base::StatusCode StartTransition(ViewSurface* view, TransitionRecord* record, int32_t effect, int32_t speed,
                                 const PixelRect& rect);
// One step of the record's effect: presents its pieces (PresentRect without effect). 1 when finished.
int32_t RunTransitionStep(PresentationContext* context, TransitionRecord* record);
// Frees what the effect's init allocated; a fade stopped midway first puts the new picture back.
void EndTransitionEffect(PresentationContext* context, TransitionRecord* record);

// The view's side: arm a prepared record (it is owned by the list afterwards), step the transition of
// a tick (lParam = timer identifier; unknown identifiers are ignored; 0 only checks whether a waiting
// script can go on), stop all of them.
void ArmTransition(PresentationContext* context, TransitionRecord* record);
void StepTransition(PresentationContext* context, uintptr_t wParam, intptr_t lParam);
void StopTransitions(PresentationContext* context);
// The number of records in the view's list.
int32_t RunningTransitionCount(const PresentationContext* context);

// A new record prepared for the effect over the rectangle (before the new content is painted); null
// when the effect shows its content at once or cannot start (the content is then shown without one).
TransitionRecord* PrepareTransition(PresentationContext* context, int32_t effect, int32_t speed, const PixelRect& rect);

}  // namespace engine
