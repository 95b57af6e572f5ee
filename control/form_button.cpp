// The push button, check box and radio button types (their declarations are in control/form_control.h).
#include <algorithm>

#include "control/form_control.h"
#include "engine/presentation.h"
#include "qdk/qdk.h"
#include "render/raster.h"
#include "render/text_draw.h"

namespace control {

namespace {

using engine::ElementInstance;
using engine::PresentationContext;

// A window object's kind is its property 22 (it took these operations for that kind).
uint32_t KindOf(const ElementInstance* instance) {
  // The tag settles the kind for three types. For another tag property 22 decides, and a chunk
  // without it counts as a push button.
  constexpr uint32_t kWindowObjectKind = 22;
  switch (instance->tag) {
    case qdk::kTagBTTN: return kFormButton;
    case qdk::kTagCHCK: return kFormCheck;
    case qdk::kTagRADI: return kFormRadio;
    default: return qdk::QueryTagParamDefault(instance->chunk, kWindowObjectKind, kFormButton);
  }
}

// Reports success even when ConstructFormState gives no state. The paint, input and change
// functions below therefore test the state for null before using it.
base::StatusCode ButtonConstruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject*, uint64_t) {
  ConstructFormState(instance, context, KindOf(instance));
  return base::kSuccess;
}

// Only the font reference is given back here. The state block itself is not freed.
base::StatusCode ButtonDestruct(ElementInstance* instance, PresentationContext*, qdk::QdkObject*) {
  return FormDestructFont(FormStateOf(instance));
}

// The caption measured: its width in pixels and its height.
render::TextExtent Measure(FormControlState* state, const char* text, int32_t length) {
  // Starts at zero, so a missing font or an empty caption measures 0 by 0 and the callers'
  // centring still works.
  render::TextExtent extent{};
  if (state->font != nullptr && length > 0) {
    render::MeasureTextAnsi(nullptr, state->font, text, length, nullptr, &state->attributes, &extent);
  }
  // The width comes in 1/256 pixel and is rounded to the nearest pixel: 640 (2.5 pixels) gives
  // (640 + 128) >> 8 = 3. The height is used as it comes.
  extent.width = (extent.width + 128) >> 8;
  return extent;
}

void DrawCaption(const render::PixelSurface& surface, FormControlState* state, ElementInstance* instance,
                 const char* text, int32_t length, int32_t x, int32_t y, const render::RasterRect& clip) {
  if (state->font == nullptr || length <= 0) return;
  uint32_t colour = 0;
  GetFormControlColours(instance, &colour, nullptr, nullptr);
  // A copy takes the colour, so the state's attributes keep only font and scale and can serve the
  // next measurement unchanged.
  render::CharFormat format = state->attributes;
  format.color = colour;
  // The text starts at x, y, but its right and bottom limits are those of the clip, not of the
  // caption's own size.
  const render::TextRect where{static_cast<float>(x), static_cast<float>(y), static_cast<float>(clip.x + clip.width),
                               static_cast<float>(clip.y + clip.height)};
  const render::RasterBox box{clip.x, clip.y, clip.x + clip.width, clip.y + clip.height};
  render::DrawTextAnsi(&surface, text, length, state->font, &format, &where, &box);
}

void PaintPush(PresentationContext* context, ElementInstance* instance, FormControlState* state,
               const render::PixelSurface& surface, const render::RasterRect& inner, const engine::PixelRect& clip) {
  // For a push button the flag means held down; PaintBox reads the same flag as checked.
  const bool pressed = (state->stateFlags & kFormPressed) != 0;
  render::RasterRect cut;
  if (ClipFormControl(context, inner, clip, &cut) == 0) return;
  DrawFormFrame(surface, inner, FormFrame::kPush, pressed, cut);
  const char* text = nullptr;
  int32_t length = 0;
  GetFormControlTextSource(context, instance, &text, &length);
  // The caption is centred in the frame less kButtonInset on each side, and is cut to this face so
  // that it cannot run over the bevel.
  const render::RasterRect face{inner.x + kButtonInset, inner.y + kButtonInset, inner.width - 2 * kButtonInset,
                                inner.height - 2 * kButtonInset};
  render::RasterRect faceCut;
  // A button without a caption stops here too, so it shows no focus rectangle even when it has the
  // focus.
  if (length == 0 || ClipFormControl(context, face, clip, &faceCut) == 0) return;
  const render::TextExtent extent = Measure(state, text, length);
  const int32_t shift = pressed ? 1 : 0;
  // With a face 100 wide at x 10 and a caption of 41, the text starts at 10 + 59 / 2 = 39, or at
  // 40 while pressed. A caption wider than the face gets a negative offset and is cut on both
  // sides.
  DrawCaption(surface, state, instance, text, length, face.x + (face.width - extent.width) / 2 + shift,
              face.y + (face.height - extent.height) / 2 + shift, faceCut);
  // Drawn last because it inverts the pixels it finds, the caption's included.
  if ((state->stateFlags & kFormFocused) != 0) DrawFormFocusRect(surface, face, faceCut);
}

void PaintBox(PresentationContext* context, ElementInstance* instance, FormControlState* state,
              const render::PixelSurface& surface, const render::RasterRect& inner, const engine::PixelRect& clip) {
  render::RasterRect cut;
  if (ClipFormControl(context, inner, clip, &cut) == 0) return;
  const bool right = (state->styleFlags & kStyleBoxRight) != 0;
  // The box takes the full inner height; DrawFormFrame then centres the smaller mark in it
  // vertically.
  const render::RasterRect box{right ? inner.x + inner.width - kBoxWidth : inner.x, inner.y, kBoxWidth, inner.height};
  DrawFormFrame(surface, box, state->kind == kFormRadio ? FormFrame::kRadio : FormFrame::kCheck,
                (state->stateFlags & kFormPressed) != 0, cut);
  const char* text = nullptr;
  int32_t length = 0;
  GetFormControlTextSource(context, instance, &text, &length);
  if (length == 0) return;
  const render::TextExtent extent = Measure(state, text, length);
  // With the box on the right the caption is aligned to end kCaptionOffset pixels before the right
  // edge, hence the subtraction of its measured width.
  const int32_t x = right ? inner.x + inner.width - kCaptionOffset - extent.width : inner.x + kCaptionOffset;
  const int32_t y = inner.y + (inner.height - extent.height) / 2;
  DrawCaption(surface, state, instance, text, length, x, y, cut);
  if ((state->stateFlags & kFormFocused) != 0) {
    // One pixel larger than the caption on each side, so the dotted outline does not touch the
    // measured text area.
    DrawFormFocusRect(surface, {x - 1, y - 1, extent.width + 2, extent.height + 2}, cut);
  }
}

base::StatusCode ButtonPaint(ElementInstance* instance, PresentationContext* context, qdk::QdkObject*,
                             engine::ViewSurface* view, const engine::PixelRect& clip) {
  FormControlState* state = FormStateOf(instance);
  render::RasterRect visible;
  if (state == nullptr ||
      ClipFormControl(context, {instance->rect.x, instance->rect.y, instance->rect.width, instance->rect.height}, clip,
                      &visible) == 0) {
    return base::kSuccess;
  }
  // The scale is taken afresh from the view at each paint, so captions are measured and drawn at
  // the present size. The null outputs leave the scroll bar sizes alone.
  LayoutFormControl(context, state, nullptr, nullptr);
  render::RasterRect inner;
  // All early returns stand before the lock, so each LockPresentation below meets its
  // UnlockPresentation.
  if (!FormInnerRect(context, instance, &inner)) return base::kSuccess;
  const render::PixelSurface surface = engine::ViewPixels(view);
  engine::LockPresentation(context);
  if (state->kind == kFormButton) {
    PaintPush(context, instance, state, surface, inner, clip);
  } else {
    PaintBox(context, instance, state, surface, inner, clip);
  }
  engine::UnlockPresentation(context);
  return base::kSuccess;
}

// Updates the state only: nothing is redrawn here, and the second mask word is not looked at.
base::StatusCode ButtonPropertyChanged(ElementInstance* instance, PresentationContext* context, uint32_t mask0,
                                       uint32_t) {
  FormControlState* state = FormStateOf(instance);
  if (state != nullptr) FormCommonPropertyChanged(instance, context, state, mask0);
  return base::kSuccess;
}

// Names are separated by a zero byte and closed by an empty name, which the literal's own
// terminator supplies. Their order must match kProperties.
const char kPropertyNames[] = "state\0text\0";
const engine::ScriptPropertyEntry kProperties[] = {
    {engine::kPropComputed | engine::kValNumber, 0, 0, 0, FormGetState, FormSetState, nullptr, nullptr},
    {engine::kPropSubRecord | engine::kValText, 0, 12, qdk::kDescTexts, nullptr, nullptr, nullptr, nullptr},
};

// Either output may be null when the caller wants only the other one.
base::StatusCode ButtonGetProperties(ElementInstance*, const char** names,
                                     const engine::ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kPropertyNames;
  if (entries != nullptr) *entries = kProperties;
  return base::kSuccess;
}

// --- Input ---

bool Focused(const FormControlState* state) { return state != nullptr && (state->stateFlags & kFormFocused) != 0; }

// Tab goes forward through the controls, Shift+Tab backward.
void Cycle(PresentationContext* context, ElementInstance* instance) {
  CycleFormFocus(context, instance, !GetFormPlatform().keyHeld(kKeyShift));
}

// Press: pressed, focus, one onInput.
int32_t ButtonPress(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y) {
  FormControlState* state = FormStateOf(instance);
  if (state == nullptr) return 1;
  // Set before SetFormFocus, whose redraw of this control then shows the pressed look and the
  // focus together.
  state->stateFlags |= kFormPressed;
  SetFormFocus(context, instance, x, y);
  // The script comes last, when flag and focus are final, and the instance is not touched after
  // it.
  FireFormInput(context, instance);
  return 0;
}

// Fills two slots of kButtonInput, so a second call finds the flag clear and does nothing. It
// gives 1 on both paths and fires no event, since the press has already done so.
int32_t ButtonRelease(PresentationContext* context, ElementInstance* instance, int32_t, int32_t) {
  FormControlState* state = FormStateOf(instance);
  if (state == nullptr || (state->stateFlags & kFormPressed) == 0) return 1;
  state->stateFlags &= ~kFormPressed;
  RedrawFormControl(context, instance);
  return 1;
}

int32_t ButtonKeyDown(PresentationContext* context, ElementInstance* instance, uintptr_t key, intptr_t) {
  FormControlState* state = FormStateOf(instance);
  // Without the focus the key is passed on with 1. With it every key gives 0, also those the
  // button has no use for.
  if (!Focused(state)) return 1;
  if (key == kKeyTab) {
    Cycle(context, instance);
  } else if (key == kKeySpace) {
    // A key has no position, so 0, 0 stands in. The point matters only for controls with a caret.
    ButtonPress(context, instance, 0, 0);
  }
  return 0;
}

int32_t ButtonKeyUp(PresentationContext* context, ElementInstance* instance, uintptr_t key, intptr_t) {
  FormControlState* state = FormStateOf(instance);
  if (!Focused(state)) return 1;
  if (key == kKeySpace) {
    state->stateFlags &= ~kFormPressed;
    RedrawFormControl(context, instance);
    // Space thus runs the input script at key-down, through ButtonPress, and again here, while a
    // mouse release runs none.
    FireFormInput(context, instance);
  }
  return 0;
}

// A check box's or radio button's click: toggle or check in the group, focus, one onInput.
int32_t BoxClick(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y) {
  FormControlState* state = FormStateOf(instance);
  if (state == nullptr) return 1;
  if (state->kind == kFormRadio) {
    // A radio button is only ever set by a click: clicking a checked one leaves it checked, where
    // a check box toggles.
    CheckRadioInGroup(context, instance);
  } else {
    state->stateFlags ^= kFormPressed;
  }
  // Also redraws the control, which brings a check box's new mark to the screen.
  SetFormFocus(context, instance, x, y);
  FireFormInput(context, instance);
  return 0;
}

// Only Tab acts on key-down; the other keys are held back with 0 and take effect in BoxKeyUp.
int32_t BoxKeyDown(PresentationContext* context, ElementInstance* instance, uintptr_t key, intptr_t) {
  if (!Focused(FormStateOf(instance))) return 1;
  if (key == kKeyTab) Cycle(context, instance);
  return 0;
}

int32_t BoxKeyUp(PresentationContext* context, ElementInstance* instance, uintptr_t key, intptr_t) {
  if (!Focused(FormStateOf(instance))) return 1;
  // Tab moves the focus on key-down, so its key-up, and that of Shift after Shift+Tab, reaches the
  // newly focused box. Without this test, tabbing onto a box would click it.
  if (key != kKeyTab && key != kKeyShift) BoxClick(context, instance, 0, 0);
  return 0;
}

// Fillers for the input slots a control does not use. They give 1, as the handlers above do for an
// event they leave alone.
int32_t PassPoint(PresentationContext*, ElementInstance*, int32_t, int32_t) { return 1; }
int32_t PassKey(PresentationContext*, ElementInstance*, uintptr_t, intptr_t) { return 1; }
int32_t PassMove(PresentationContext*, ElementInstance*, int32_t, int32_t, uintptr_t) { return 1; }
int32_t PassTimer(PresentationContext*, ElementInstance*, uint32_t) { return 1; }

// One type serves all three tags, because ButtonConstruct stores the kind and ButtonPaint chooses
// by it. The null resize slot is filled with the engine's default.
const engine::ElementType kButtonType = {
    {0, 0, 0},
    nullptr,
    nullptr,
    MakeFormMethods(ButtonConstruct, ButtonDestruct, ButtonPaint, nullptr, ButtonPropertyChanged, ButtonGetProperties)};

const engine::InputInterface kButtonInput = {
    {0, 0, 0},   ButtonRelease, ButtonPress, PassPoint, ButtonRelease, ButtonKeyDown,
    ButtonKeyUp, PassKey,       ButtonPress, PassMove,  PassTimer,
};

// Unlike the push button, a box does its whole work in BoxClick, so the slots that hold
// ButtonRelease there only pass here.
const engine::InputInterface kBoxInput = {
    {0, 0, 0}, PassPoint, BoxClick, PassPoint, PassPoint, BoxKeyDown, BoxKeyUp, PassKey, BoxClick, PassMove, PassTimer,
};

}  // namespace

const engine::ElementType& ButtonElementType() { return kButtonType; }
const engine::ElementType& CheckBoxElementType() { return kButtonType; }
const engine::ElementType& RadioElementType() { return kButtonType; }
const engine::InputInterface& ButtonInput() { return kButtonInput; }
const engine::InputInterface& CheckBoxInput() { return kBoxInput; }
const engine::InputInterface& RadioInput() { return kBoxInput; }

}  // namespace control
