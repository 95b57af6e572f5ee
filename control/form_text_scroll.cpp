/*
 * Adds the owner-drawn scroll bar to the engine's text element by copying its method and input
 * tables and replacing some slots. The replacements fetch the bar through BarOf, which refreshes
 * it from the text's own scroll record, and Apply writes a new top line back. Events the bar does
 * not take go on to the engine's handler. What must last between events, such as the held part and
 * the repeat timer, stays in a map entry that TextDestruct removes.
 */
#include "control/form_text_scroll.h"

#include <map>

#include "control/form_control.h"
#include "control/form_scroll_bar.h"
#include "engine/presentation.h"
#include "engine/text_edit.h"
#include "engine/text_element.h"
#include "engine/view.h"
#include "qdk/qdk.h"

namespace control {

namespace {

using engine::ElementInstance;
using engine::PresentationContext;

// The bar records of the text elements, by their state (which lives as long as the element).
std::map<const void*, ScrollBarRecord>& Bars() {
  // A std::map leaves its elements in place when others are added or erased, so the pointers BarOf
  // hands out stay valid until the text's own entry is erased.
  static std::map<const void*, ScrollBarRecord> bars;
  return bars;
}

engine::TextState* TextOf(ElementInstance* instance) {
  return instance != nullptr ? static_cast<engine::TextState*>(instance->typeState) : nullptr;
}

bool Scrolls(ElementInstance* instance) {
  return (qdk::QueryTagParamDefault(instance->chunk, engine::kTextAlignment, engine::kTextDefaultAlignment) &
          engine::kTextScrolls) != 0;
}

// The bar of a scrolling text in step with the text's scroll record; null for others.
ScrollBarRecord* BarOf(PresentationContext* context, ElementInstance* instance, render::RasterRect* inner) {
  engine::TextState* text = TextOf(instance);
  // These checks come before the map is touched, so a text that does not scroll gets no entry.
  if (text == nullptr || !Scrolls(instance) || !FormInnerRect(context, instance, inner)) return nullptr;
  ScrollBarRecord& bar = Bars()[text];
  // Only counts and sizes are overwritten; flags, thumb edges, drag offset, last y and timer keep
  // their values from earlier calls.
  bar.itemCount = text->scroll.lineCount;
  bar.lineHeight = text->scroll.lineHeight;
  bar.barWidth = text->scroll.barWidth;
  bar.arrowHeight = text->scroll.arrowHeight;
  bar.visible = bar.lineHeight > 0 ? static_cast<int32_t>((int64_t{inner->height} << 8) / bar.lineHeight) : 0;
  // The text may have lost lines since the last call: with topLine 35, 20 lines left and 10
  // visible, the bar's top becomes 10. The text's own topLine follows in Apply.
  bar.top = ClampScrollTop(text->scroll.topLine, bar.itemCount, bar.visible);
  text->scroll.visibleLines = bar.visible;
  return &bar;
}

// After a change the text scrolls to the bar's top line.
void Apply(PresentationContext* context, ElementInstance* instance, const ScrollBarRecord& bar, int32_t changed) {
  engine::TextState* text = TextOf(instance);
  if (text == nullptr) return;
  // Stored before the redraw request, and also when nothing changed, so that the text takes over a
  // top line that BarOf has clamped.
  text->scroll.topLine = bar.top;
  if (changed != 0) RedrawFormControl(context, instance);
}

// The strip is half open: with inner.x 0, width 100 and a bar of 16, x 84 to 99 belong to it.
bool InStrip(const ScrollBarRecord& bar, const render::RasterRect& inner, int32_t x) {
  return x >= inner.x + inner.width - bar.barWidth && x < inner.x + inner.width;
}

base::StatusCode TextPaint(ElementInstance* instance, PresentationContext* context, qdk::QdkObject* chunk,
                           engine::ViewSurface* view, const engine::PixelRect& clip) {
  // The text is painted first, so the bar lies over it and BarOf reads the scroll record as that
  // painting left it. The engine's result is returned whether or not a bar is drawn.
  const base::StatusCode result = engine::kTextType.methods.paint(instance, context, chunk, view, clip);
  render::RasterRect inner, cut;
  ScrollBarRecord* bar = BarOf(context, instance, &inner);
  if (bar == nullptr || ClipFormControl(context, inner, clip, &cut) == 0) return result;
  engine::LockPresentation(context);
  DrawScrollBar(engine::ViewPixels(view), bar, inner, cut);
  engine::UnlockPresentation(context);
  return result;
}

// The entry goes before the engine's destruct ends the state whose address is its key. A leftover
// entry would pass its flags and timer to a later text whose state got the same address.
base::StatusCode TextDestruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject* chunk) {
  auto found = Bars().find(instance->typeState);
  if (found != Bars().end()) {
    if (found->second.repeatTimer != 0) engine::StopElementTimer(context, &found->second.repeatTimer);
    Bars().erase(found);
  }
  return engine::kTextType.methods.destruct(instance, context, chunk);
}

engine::ElementMethods WithBar() {
  // Works on a copy: kTextType keeps the engine's functions, which TextPaint and TextDestruct call
  // through it without coming back to themselves.
  engine::ElementMethods methods = engine::kTextType.methods;
  methods.paint = TextPaint;
  methods.destruct = TextDestruct;
  return methods;
}

int32_t Press(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y, bool twice) {
  render::RasterRect inner;
  ScrollBarRecord* bar = BarOf(context, instance, &inner);
  if (bar != nullptr && InStrip(*bar, inner, x)) {
    // y is passed unshifted because TrackScrollBar subtracts inner.y from a press itself. A double
    // click on the bar counts as one more press, and the text sees neither.
    Apply(context, instance, *bar, TrackScrollBar(context, instance, bar, y, inner, true));
    return 0;
  }
  auto slot = twice ? engine::kTextInput.doubleClick : engine::kTextInput.leftDown;
  return slot != nullptr ? slot(context, instance, x, y) : 1;
}

int32_t LeftDown(PresentationContext* c, ElementInstance* i, int32_t x, int32_t y) { return Press(c, i, x, y, false); }
int32_t DoubleClick(PresentationContext* c, ElementInstance* i, int32_t x, int32_t y) {
  return Press(c, i, x, y, true);
}

// Left up and mouse exit let go of the bar, then the text handles them.
int32_t Release(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y, bool up) {
  render::RasterRect inner;
  ScrollBarRecord* bar = BarOf(context, instance, &inner);
  // The pointer's place does not matter here, since a press begun on the bar may end elsewhere.
  // The redraw removes the held look of an arrow or track.
  if (bar != nullptr) {
    int32_t held = 0;
    ReleaseScrollBar(context, instance, bar, &held);
    if (held != 0) RedrawFormControl(context, instance);
  }
  auto slot = up ? engine::kTextInput.leftUp : engine::kTextInput.mouseExit;
  return slot != nullptr ? slot(context, instance, x, y) : 1;
}

int32_t LeftUp(PresentationContext* c, ElementInstance* i, int32_t x, int32_t y) { return Release(c, i, x, y, true); }
int32_t MouseExit(PresentationContext* c, ElementInstance* i, int32_t x, int32_t y) {
  return Release(c, i, x, y, false);
}

int32_t MouseMove(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y, uintptr_t keys) {
  render::RasterRect inner;
  ScrollBarRecord* bar = BarOf(context, instance, &inner);
  if (bar != nullptr && (bar->flags & kBarThumb) != 0) {
    // With the thumb held TrackScrollBar does not subtract the rectangle's top, so it is done
    // here, unlike in Press and Timer.
    Apply(context, instance, *bar, TrackScrollBar(context, instance, bar, y - inner.y, inner, false));
    return 1;
  }
  return engine::kTextInput.mouseMove != nullptr ? engine::kTextInput.mouseMove(context, instance, x, y, keys) : 1;
}

int32_t Timer(PresentationContext* context, ElementInstance* instance, uint32_t timerId) {
  render::RasterRect inner;
  ScrollBarRecord* bar = BarOf(context, instance, &inner);
  // A repeatTimer of 0 means that none is running, so an id of 0 must not match it.
  if (bar != nullptr && timerId != 0 && timerId == bar->repeatTimer) {
    // Replays the press at the y it was made at. No start is asked for, as the timer that led here
    // is still running.
    Apply(context, instance, *bar, TrackScrollBar(context, instance, bar, bar->lastY, inner, false));
    return 0;
  }
  return engine::kTextInput.timer != nullptr ? engine::kTextInput.timer(context, instance, timerId) : 1;
}

engine::InputInterface WithBarInput() {
  // Slots not replaced below, such as those for keys, remain the engine's own.
  engine::InputInterface input = engine::kTextInput;
  input.leftDown = LeftDown;
  input.doubleClick = DoubleClick;
  input.leftUp = LeftUp;
  input.mouseExit = MouseExit;
  input.mouseMove = MouseMove;
  input.timer = Timer;
  return input;
}

}  // namespace

const engine::ElementType& ControlTextType() {
  // Built on the first call and kept until the program ends, so callers may hold the reference.
  // Class setup and teardown are the engine's, unchanged.
  static const engine::ElementType type = {
      {0, 0, 0}, engine::kTextType.classInit, engine::kTextType.classTerm, WithBar()};
  return type;
}

const engine::InputInterface& ControlTextInput() {
  static const engine::InputInterface input = WithBarInput();
  return input;
}

}  // namespace control
