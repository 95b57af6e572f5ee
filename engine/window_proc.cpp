/*
 * Handles the messages of a presentation window and passes input on to the page's elements.
 * PresentationWndProc first deals with messages that concern the window itself, then builds an
 * InputStep from the pointer position and walks the elements with one of the step functions. A
 * step returns 0 to end the walk and 1 to let it go on. Elements react through optional input
 * slots and through event scripts. Either may remove the element, so code that needs it afterwards
 * finds it again by its chunk. Pointer position, capture and last key live in the context between
 * messages.
 */
#include "engine/window_proc.h"

#include <cstring>
#include <string>

#include "engine/animation.h"
#include "engine/element_shape.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "engine/transition.h"
#include "engine/view.h"
#include "engine/view_palette.h"

namespace engine {

namespace {

const WindowPlatform kNoWindowPlatform{};
// Not null at any time, as SetWindowPlatform replaces null with the empty table, so WP can
// dereference it unchecked.
const WindowPlatform* g_windowPlatform = &kNoWindowPlatform;
const WindowPlatform& WP() { return *g_windowPlatform; }

bool Flag(const ElementInstance* i, uint32_t f) { return (i->flags & f) != 0; }
// Pointer steps require this state. Key, character and timer slots are called without it.
bool Active(const ElementInstance* i) {
  return Flag(i, kElemShown) && !Flag(i, kElemHidden) && !Flag(i, kElemDisabled);
}

int32_t RunScript(PresentationContext* context, void* window, ElementInstance* instance, int32_t event) {
  return RunEventScript(context, window, instance, event);
}

intptr_t Default(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return WP().defaultProc(window, message, wParam, lParam);
}

}  // namespace

const WindowPlatform& GetWindowPlatform() { return *g_windowPlatform; }
void SetWindowPlatform(const WindowPlatform* platform) {
  g_windowPlatform = platform != nullptr ? platform : &kNoWindowPlatform;
}

// --- Input ---

void ScreenToWindowPoint(void* window, const LoopMessage* message, int32_t* x, int32_t* y) {
  if (message == nullptr || x == nullptr || y == nullptr) return;
  *x = message->x;
  *y = message->y;
  WP().screenToClient(window, x, y);
}

bool ElementContainsPoint(PresentationContext* context, const ElementInstance* instance, int32_t x, int32_t y) {
  if (context == nullptr || instance == nullptr) return false;
  render::PixelSurface view = ViewPixels(context->view);
  // With a view, the hit test uses the size of the view's rectangle instead of the one reported by
  // the pixel surface.
  if (context->view != nullptr) {
    view.width = context->view->rect.width;
    view.height = context->view->rect.height;
  }
  int32_t hit = 0;
  // A failed shape test counts as a miss.
  return PointInElementShape(&view, instance, x, y, &hit) == base::kSuccess && hit != 0;
}

namespace {

// State shared by one message's walk: steps read the input from it and leave their answer in it.
// StepFor and OnTimer fill it by position, so the order of the fields matters. The pair px, py is
// the pointer's place at the previous mouse move.
struct InputStep {
  PresentationContext* context = nullptr;
  void* window = nullptr;
  uint32_t message = 0;
  int32_t event = -1;
  uintptr_t wParam = 0;
  intptr_t lParam = 0;
  int32_t x = 0, y = 0, px = 0, py = 0;
  intptr_t result = 0;
  bool handled = false;
  uint32_t cursor = kCursorArrow;
};

// Calls an input slot and finds the element again by its chunk; null when it went away.
ElementInstance* Again(InputStep* s, const void* chunk) { return FindElementByChunk(s->context, chunk); }

int32_t ButtonStep(ElementInstance* instance, int32_t, void* user) {
  auto* s = static_cast<InputStep*>(user);
  if (!Active(instance)) return 1;
  // Bit 0 of inputFlags means that an element holds the mouse. Then only elements marked
  // kElemCaptured get the button, wherever the pointer is; otherwise the pointer must be inside
  // the shape.
  bool captured = (s->context->inputFlags & 1) != 0;
  if (!captured) {
    if (!ElementContainsPoint(s->context, instance, s->x, s->y)) return 1;
  } else if (!Flag(instance, kElemCaptured)) {
    return 1;
  }
  // Saved before any handler runs, because the instance may not exist afterwards.
  const void* chunk = instance->chunk;
  const InputInterface* input = instance->input;
  if (input != nullptr) {
    // Stays null for the right and middle buttons, which go straight to the script.
    int32_t (*slot)(PresentationContext*, ElementInstance*, int32_t, int32_t) = nullptr;
    if (s->event == kEventLeftUp) slot = input->leftUp;
    if (s->event == kEventLeftDown) slot = input->leftDown;
    if (s->event == kEventDoubleClick) slot = input->doubleClick;
    if (slot != nullptr) {
      // A slot that returns 0 has used up the event: neither the script nor elements further down
      // see it.
      if (slot(s->context, instance, s->x, s->y) == 0) return 0;
      instance = Again(s, chunk);
      // The slot removed its own element, so there is nothing left to run a script for.
      if (instance == nullptr) return 0;
    }
  }
  if (RunScript(s->context, s->window, instance, s->event) != 0) return 0;
  // Only a released left button follows a link, and only if the script returned 0. The chunk is
  // passed because the script may have removed the instance.
  if (s->event == kEventLeftUp && FollowElementLink(s->context, chunk) != 0) return 0;
  return 1;
}

int32_t KeyStep(ElementInstance* instance, int32_t, void* user) {
  auto* s = static_cast<InputStep*>(user);
  const InputInterface* input = instance->input;
  auto slot = input == nullptr ? nullptr : s->event == kEventKeyDown ? input->keyDown : input->keyUp;
  // An element with a key slot decides by itself whether the walk goes on, and its script is not
  // run from here.
  if (slot != nullptr) return slot(s->context, instance, s->wParam, s->lParam) == 0 ? 0 : 1;
  // Without a slot, only elements with these two tags run a script for keys.
  if (instance->tag != qdk::kTagSIDE && instance->tag != qdk::kTagAPPL) return 1;
  if (!Active(instance)) return 1;
  return RunScript(s->context, s->window, instance, s->event) != 0 ? 0 : 1;
}

// Characters reach input slots only; no script event belongs to them.
int32_t CharStep(ElementInstance* instance, int32_t, void* user) {
  auto* s = static_cast<InputStep*>(user);
  if (instance->input == nullptr || instance->input->character == nullptr) return 1;
  return instance->input->character(s->context, instance, s->wParam, s->lParam) == 0 ? 0 : 1;
}

// Serves both leaving and entering, by testing the same shape against the previous and the current
// pointer position.
int32_t CrossStep(InputStep* s, ElementInstance* instance, bool exit) {
  if (!Active(instance)) return 1;
  bool was = ElementContainsPoint(s->context, instance, s->px, s->py);
  bool is = ElementContainsPoint(s->context, instance, s->x, s->y);
  // Leaving needs inside before and outside now, entering the reverse. An element that contains
  // both points or neither is passed over.
  if (exit ? !(was && !is) : !(!was && is)) return 1;
  const InputInterface* input = instance->input;
  auto slot = input == nullptr ? nullptr : exit ? input->mouseExit : input->mouseEnter;
  // Here a 0 from the slot only skips the script. The walk goes on, so other elements still learn
  // that the pointer crossed their edge.
  if (slot != nullptr && slot(s->context, instance, s->x, s->y) == 0) return 1;
  if (slot != nullptr) {
    instance = Again(s, instance->chunk);
    if (instance == nullptr) return 1;
  }
  // A script that returns nonzero ends the walk, so later elements miss this crossing.
  return RunScript(s->context, s->window, instance, exit ? kEventMouseExit : kEventMouseEnter) != 0 ? 0 : 1;
}

int32_t ExitStep(ElementInstance* instance, int32_t, void* user) {
  return CrossStep(static_cast<InputStep*>(user), instance, true);
}
int32_t EnterStep(ElementInstance* instance, int32_t, void* user) {
  return CrossStep(static_cast<InputStep*>(user), instance, false);
}

// Without capture, both the old and the new position must be inside, so the move that enters an
// element is reported as entering and not as a move too. With capture, the holder gets each move,
// even outside its shape.
int32_t MoveStep(ElementInstance* instance, int32_t, void* user) {
  auto* s = static_cast<InputStep*>(user);
  if (!Active(instance)) return 1;
  if ((s->context->inputFlags & 1) != 0) {
    if (!Flag(instance, kElemCaptured)) return 1;
  } else if (!ElementContainsPoint(s->context, instance, s->x, s->y) ||
             !ElementContainsPoint(s->context, instance, s->px, s->py)) {
    return 1;
  }
  if (instance->input == nullptr || instance->input->mouseMove == nullptr) return 1;
  return instance->input->mouseMove(s->context, instance, s->x, s->y, s->wParam) == 0 ? 0 : 1;
}

int32_t CursorStep(ElementInstance* instance, int32_t, void* user) {
  auto* s = static_cast<InputStep*>(user);
  if (!Active(instance) || !Flag(instance, kElemHandCursor)) return 1;
  if (!ElementContainsPoint(s->context, instance, s->x, s->y)) return 1;
  s->cursor = kCursorHand;
  // One element with a hand is enough, so the search stops here.
  return 0;
}

int32_t TimerSlotStep(ElementInstance* instance, int32_t, void* user) {
  auto* s = static_cast<InputStep*>(user);
  if (instance->input == nullptr || instance->input->timer == nullptr) return 1;
  return instance->input->timer(s->context, instance, static_cast<uint32_t>(s->wParam)) == 0 ? 0 : 1;
}

// HandleMessage slot: returns 0 when it handled the message (its result in *result).
int32_t MessageStep(ElementInstance* instance, int32_t, void* user) {
  auto* s = static_cast<InputStep*>(user);
  if (instance->methods == nullptr || instance->methods->handleMessage == nullptr) return 1;
  intptr_t result = 0;
  if (instance->methods->handleMessage(s->context, instance, s->window, s->message, s->wParam, s->lParam, &result) ==
      base::kSuccess) {
    // The result may itself be 0, so a separate flag records that an element took the message.
    s->result = result;
    s->handled = true;
    return 0;
  }
  return 1;
}

// Search data for the walk that finds a timer's owner; chunk stays null when no element matches.
struct TimerFind {
  uint32_t identifier;
  bool paused;
  const void* chunk;
};

int32_t TimerFindStep(ElementInstance* instance, int32_t, void* user) {
  auto* f = static_cast<TimerFind*>(user);
  uint32_t id = f->paused ? instance->pausedTimerId : instance->scriptTimerId;
  // An identifier of 0 marks an element without a timer and must not match.
  if (id != 0 && id == f->identifier) {
    f->chunk = instance->chunk;
    return 0;
  }
  return 1;
}

void OnTimer(PresentationContext* context, void* window, uintptr_t wParam) {
  uint32_t identifier = static_cast<uint32_t>(wParam);
  // The low byte of the identifier tells the kind of timer, but the search compares the whole
  // number.
  uint32_t kind = identifier & 0xFF;
  if (kind == kTimerKindScript || kind == kTimerKindPaused) {
    TimerFind f{identifier, kind == kTimerKindPaused, nullptr};
    // The walk only looks for the owner. The script runs after it has ended, so it may change the
    // elements freely.
    ForEachElement(context, TimerFindStep, &f, kLayerAll);
    ElementInstance* instance = FindElementByChunk(context, f.chunk);
    if (instance == nullptr) return;  // nobody owns it: ignored
    if (kind == kTimerKindPaused) {
      RunScript(context, window, instance, kEventResume);
      return;
    }
    // A timer message can still be in the queue after the timer was stopped; the cleared flag
    // discards it.
    if (!Flag(instance, kElemTimerRunning)) return;
    if (!Flag(instance, kElemTimerRepeats)) {
      // A timer that does not repeat is ended before its script runs, so a timer the script starts
      // anew is not stopped afterwards.
      instance->flags &= ~kElemTimerRunning;
      StopElementTimer(context, &instance->scriptTimerId);
    }
    RunScript(context, window, instance, kEventTimer);
    return;
  }
  // Other kinds are offered to the elements' timer slots, with the full identifier in wParam.
  InputStep s{context, window, kWmTimer, 0, wParam, 0};
  ForEachElement(context, TimerSlotStep, &s, kLayerAll);
}

int32_t ButtonEvent(uint32_t message) {
  switch (message) {
    case kWmLButtonDown: return kEventLeftDown;
    case kWmLButtonUp: return kEventLeftUp;
    case kWmLButtonDblClk: return kEventDoubleClick;
    case kWmRButtonDown: return kEventRightDown;
    case kWmRButtonUp: return kEventRightUp;
    case kWmMButtonDown: return kEventMiddleDown;
    case kWmMButtonUp: return kEventMiddleUp;
    // PresentationWndProc takes -1 to mean that the message is not a button.
    default: return -1;
  }
}

PixelRect WholeView(PresentationContext* context) {
  // An empty rectangle when the context has no view.
  return context->view != nullptr ? context->view->rect : PixelRect{};
}

}  // namespace

namespace {

// A message as the handler takes it, decoded once.
struct Message {
  PresentationContext* context;
  void* window;
  uint32_t id;
  uintptr_t wParam;
  intptr_t lParam;
  const LoopMessage* last;  // the message as the loop read it; null when it was sent
};

intptr_t DefaultFor(const Message& m) { return Default(m.window, m.id, m.wParam, m.lParam); }

intptr_t OnPaint(const Message& m) {
  PixelRect update;
  if (WP().getUpdateRect(m.window, &update)) PresentRect(m.context, update, 0, nullptr);
  // Done even when nothing was drawn, because an area left invalid makes Windows send WM_PAINT
  // again and again.
  WP().validate(m.window);
  return 0;
}

intptr_t OnSize(const Message& m) {
  // Minimising, or another window being maximised or restored, leaves the view at its size.
  if (m.wParam != kSizeMinimized && m.wParam != kSizeMaxShow && m.wParam != kSizeMaxHide) {
    // Width is in the low word and height in the high word: 0x01E00280 gives 640 by 480.
    ResizeView(m.context, static_cast<int32_t>(m.lParam & 0xFFFF), static_cast<int32_t>((m.lParam >> 16) & 0xFFFF));
  }
  return 0;
}

intptr_t OnClose(const Message& m) {
  // Closing is only requested here. The default procedure, which would destroy the window at once,
  // is not called.
  WP().postMessage(m.window, PM_EXIT, 0, 0);
  return 0;
}

// The presentation's file name into the buffer of lParam (wParam bytes). A pointer parameter:
// honoured only when the window's own thread sent it (never posted).
intptr_t OnGetBaseDir(const Message& m) {
  const LoopMessage* last = m.last;
  // A message equal to the last one the loop read, in window, number and both parameters, came
  // through the queue and was therefore posted.
  bool posted = last != nullptr && last->message == m.id && last->window == m.window && last->wParam == m.wParam &&
                last->lParam == m.lParam;
  const char* fileName = m.context->fileName;
  // The zero size is turned away here as well, since wParam - 1 below would wrap around to a huge
  // length.
  if (posted || !WP().fromOwnThread(m.window) || m.lParam == 0 || m.wParam == 0 || fileName == nullptr) return 0;
  char* buffer = reinterpret_cast<char*>(m.lParam);
  // One byte is kept for the closing zero, so a buffer of 8 receives at most 7 characters and
  // longer names are cut.
  size_t n = strnlen(fileName, m.wParam - 1);
  std::memcpy(buffer, fileName, n);
  buffer[n] = 0;
  return 0;
}

intptr_t OnPlayEnd(const Message& m) {
  // lParam carries the element's sequence number. If the element has gone in the meantime, the
  // message is dropped.
  ElementInstance* instance = FindElementBySequence(m.context, static_cast<uint32_t>(m.lParam));
  if (instance != nullptr) RunScript(m.context, m.window, instance, kEventPlayEnd);
  return 0;
}

// The palette messages change the view's palette; the elements see them afterwards.
void OnPaletteChanged(const Message& m) {
  // wParam names the window that changed the palette. Answering its own change would make the
  // window realize its palette again and set off the same message without end.
  if (reinterpret_cast<void*>(m.wParam) == m.window) return;
  UseViewSystemPalette(m.context);
  PaintWindow(m.context);
}

void OnQueryNewPalette(const Message& m) {
  // All colours may have changed, so the whole view is redrawn.
  PixelRect whole = WholeView(m.context);
  RedrawRect(m.context, 0, kViewDefaultSpeed, &whole);
}

// The pointer's position in window coordinates from the message as the loop read it (a sent
// message leaves the last known one).
InputStep StepFor(const Message& m) {
  PresentationContext* context = m.context;
  if (m.last != nullptr) {
    // Starts from the last known position, which therefore stays in place if ScreenToWindowPoint
    // returns early.
    int32_t x = context->pointerX, y = context->pointerY;
    ScreenToWindowPoint(m.window, m.last, &x, &y);
    context->pointerX = x;
    context->pointerY = y;
  }
  // The event starts at -1, and the handlers for buttons and keys set it before their walk.
  return InputStep{context,
                   m.window,
                   m.id,
                   -1,
                   m.wParam,
                   m.lParam,
                   context->pointerX,
                   context->pointerY,
                   context->previousPointerX,
                   context->previousPointerY,
                   0,
                   false,
                   kCursorArrow};
}

// A forced cursor wins; else the hand over an active element that shows it, the arrow elsewhere.
intptr_t OnSetCursor(const Message& m, InputStep* s) {
  PresentationContext* context = m.context;
  // A value outside this range means that no cursor is forced.
  if (context->forcedCursor >= kCursorNone && context->forcedCursor <= kCursorWait) {
    WP().setCursor(context->forcedCursor);
    return 1;
  }
  // Over the border or caption the system chooses, which keeps its sizing arrows working.
  if ((m.lParam & 0xFFFF) != kHitClient) return DefaultFor(m);
  ForEachElement(context, CursorStep, s, kLayerAll);
  // CursorStep changes the cursor only when it finds a match, so without one the arrow from
  // StepFor is set.
  WP().setCursor(s->cursor);
  return 1;
}

// Buttons go to the topmost element under the pointer; a press takes the keyboard focus.
intptr_t OnButton(const Message& m, InputStep* s, int32_t event) {
  // Focus moves before the elements see the press, so a slot or script that sets the focus itself
  // has the last word.
  if (event == kEventLeftDown || event == kEventRightDown || event == kEventMiddleDown) WP().setFocus(m.window);
  s->event = event;
  ForEachElementReverse(m.context, ButtonStep, s, kLayerAll);
  return 0;
}

intptr_t OnMouseMove(const Message& m, InputStep* s) {
  PresentationContext* context = m.context;
  // Exits come before entries, so an element being left hears of it before the next one is
  // entered.
  ForEachElement(context, ExitStep, s, kLayerAll);
  ForEachElement(context, EnterStep, s, kLayerAll);
  ForEachElement(context, MoveStep, s, kLayerAll);
  // Updated after the three walks, because they compare the old position with the new one. An
  // earlier update would hide each crossing.
  context->previousPointerX = context->pointerX;
  context->previousPointerY = context->pointerY;
  return 0;
}

intptr_t OnKey(const Message& m, InputStep* s) {
  m.context->lastKey = m.wParam;
  s->event = m.id == kWmKeyDown || m.id == kWmSysKeyDown ? kEventKeyDown : kEventKeyUp;
  ForEachElementReverse(m.context, KeyStep, s, kLayerAll);
  // The default procedure gets the key even if an element used it, which keeps system keys such as
  // Alt+F4 working.
  return DefaultFor(m);
}

intptr_t OnChar(const Message& m, InputStep* s) {
  m.context->lastKey = m.wParam;
  ForEachElementReverse(m.context, CharStep, s, kLayerAll);
  // Unlike keys, characters are not passed on to the default procedure.
  return 0;
}

int32_t UncaptureStep(ElementInstance* instance, int32_t, void*) {
  instance->flags &= ~kElemCaptured;
  // Returns 1 so that the walk reaches each element and no captured mark is left behind.
  return 1;
}

// The window lost the mouse to another (a dialog, another program): the element that held it never
// sees its button go up, so the engine's capture ends here.
void OnCaptureChanged(const Message& m) {
  // lParam names the window that gains the mouse. Nothing is done when that is this window or when
  // no element holds the mouse.
  if (reinterpret_cast<void*>(m.lParam) == m.window || (m.context->inputFlags & 1) == 0) return;
  // The bit and the elements' marks are cleared together. With the bit alone left set, ButtonStep
  // and MoveStep would turn every unmarked element away.
  m.context->inputFlags &= ~1u;
  ForEachElement(m.context, UncaptureStep, nullptr, kLayerAll);
}

// Any other message goes to the elements' HandleMessage slots until one takes it.
intptr_t OnOtherMessage(const Message& m, InputStep* s) {
  ForEachElement(m.context, MessageStep, s, kLayerAll);
  return s->handled ? s->result : DefaultFor(m);
}

}  // namespace

intptr_t PresentationWndProc(PresentationContext* context, void* window, uint32_t message, uintptr_t wParam,
                             intptr_t lParam, const LoopMessage* lastMessage) {
  // Without a presentation, as after ClosePresentationWindow has cleared the pointer, the window
  // behaves like a plain one.
  if (context == nullptr) return Default(window, message, wParam, lParam);
  const Message m{context, window, message, wParam, lParam, lastMessage};
  switch (message) {
    case PM_ANIMATION_TICK: AnimationTick(context, wParam, lParam); return 0;
    case PM_TRANSITION_TICK: StepTransition(context, wParam, lParam); return 0;
    // Claims that the background is erased, so the system does not clear the window before OnPaint
    // draws, which would flicker.
    case kWmEraseBkgnd: return 1;
    case kWmPaint: return OnPaint(m);
    case kWmSize: return OnSize(m);
    case kWmTimer: OnTimer(context, window, wParam); return 0;
    case kWmClose: return OnClose(m);
    case PM_GET_BASE_DIR: return OnGetBaseDir(m);
    case PM_PLAY_END: return OnPlayEnd(m);
    // Breaks instead of returning, so the message goes on to OnOtherMessage and its result comes
    // from an element or the default procedure.
    case kWmPaletteChanged: OnPaletteChanged(m); break;
    case kWmQueryNewPalette: OnQueryNewPalette(m); break;
    case kWmCaptureChanged: OnCaptureChanged(m); break;
    default: break;
  }
  // Placed after the first switch, so ticks, paints and timers leave the stored pointer position
  // alone.
  InputStep s = StepFor(m);
  int32_t button = ButtonEvent(message);
  if (button >= 0) return OnButton(m, &s, button);
  switch (message) {
    case kWmSetCursor: return OnSetCursor(m, &s);
    case kWmMouseMove: return OnMouseMove(m, &s);
    case kWmKeyDown:
    // System keys take the same path as ordinary ones, so elements cannot tell them apart by the
    // event.
    case kWmSysKeyDown:
    case kWmKeyUp:
    case kWmSysKeyUp: return OnKey(m, &s);
    case kWmChar: return OnChar(m, &s);
    default: return OnOtherMessage(m, &s);
  }
}

}  // namespace engine
