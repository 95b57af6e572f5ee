/*
 * Does the work the form controls share: builds a control's state from its chunk, scales and clips
 * it to the view, draws frames and text, and moves focus, caret and radio marks between controls.
 * ConstructFormState fills the block in typeState; later calls take flags, font and selection from
 * it and read colours and captions from the chunk again. LayoutFormControl must run before
 * measuring or drawing, since both use the scale it writes into the state. Changes that reach
 * several controls first walk the elements, collecting those touched, and redraw them afterwards.
 */
#include "control/form_control.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/memblock.h"
#include "engine/element_tree.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/font_manager.h"
#include "render/raster.h"
#include "render/text_draw.h"

namespace control {

namespace {

// The property numbers of the form controls and of the window object.
constexpr FormProperties kFormProperties = {11, 12, 13, 15, 16, 14, 15, 17};
// Both tables are filled by position, so a field added to FormProperties needs its number in each
// of them at the same place.
constexpr FormProperties kWindowObjectProperties = {12, 16, 13, 14, 15, 18, 15, 17};

// The classic colour scheme the stand-in answers (0xRRGGBB by GetSysColor number).
uint32_t ClassicColour(int32_t index) {
  // Reached only when the platform has no systemColour function. A number not listed gives black.
  switch (index) {
    case kColorScrollbar: return 0xC8C8C8;
    case kColorWindow: return 0xFFFFFF;
    case kColorWindowText: return 0x000000;
    case kColorBtnFace: return 0xD4D0C8;
    case kColorBtnShadow: return 0x808080;
    case kColorBtnText: return 0x000000;
    case kColorBtnHighlight: return 0xFFFFFF;
    case kColor3dDkShadow: return 0x404040;
    case kColor3dLight: return 0xD4D0C8;
    default: return 0;
  }
}

// Only the pointer is kept, so a platform that has been set must live until another one, or null,
// replaces it.
const FormPlatform* g_platform = nullptr;  // null: the system's

// Font descriptor entries beyond size and name.
constexpr uint32_t kFontCharset = 2;
constexpr uint32_t kFontStyle = 3;
constexpr uint32_t kFontGlyphHeight = 4;
constexpr uint32_t kFontSpacing = 5;
// Sizes beyond this many points are cut (larger than any display, as the text drawing cuts them).
constexpr int32_t kMaxFontPoints = 4096;

// Reads an entry as a signed little-endian word, so a stored 0xFFFFFFFF arrives as -1.
// InitFormControl limits size and height itself for that reason.
int32_t FontNumber(const uint8_t* font, uint32_t id, int32_t fallback) {
  const uint8_t* value = qdk::QueryDescParamExists(font, id, qdk::kDescFont);
  return value != nullptr ? static_cast<int32_t>(base::LoadLe32(value)) : fallback;
}

render::RasterRect ToRaster(const engine::PixelRect& r) { return {r.x, r.y, r.width, r.height}; }

}  // namespace

// The same setting has different numbers in a window object and in the other tags, so code for
// both must look the number up here.
const FormProperties& FormPropertiesOf(uint32_t tag) {
  return tag == qdk::kTagWOBJ ? kWindowObjectProperties : kFormProperties;
}

const FormPlatform& GetFormPlatform() { return g_platform != nullptr ? *g_platform : SystemFormPlatform(); }
void SetFormPlatform(const FormPlatform* platform) { g_platform = platform; }
uint32_t FormSystemColour(int32_t index) {
  const FormPlatform& platform = GetFormPlatform();
  // The mask leaves plain 0xRRGGBB, whatever the platform puts in the top byte.
  return platform.systemColour != nullptr ? platform.systemColour(index) & 0xFFFFFF : ClassicColour(index);
}

// The cast does not check the element's type. Code that walks over all elements must test
// IsFormControlTag first, or another type's state would be read as a form control's.
FormControlState* FormStateOf(engine::ElementInstance* instance) {
  return instance != nullptr ? static_cast<FormControlState*>(instance->typeState) : nullptr;
}

bool IsFormControlTag(uint32_t tag) {
  return tag == qdk::kTagWOBJ || tag == qdk::kTagRADI || tag == qdk::kTagCHCK || tag == qdk::kTagBTTN ||
         tag == qdk::kTagEFLD || tag == qdk::kTagLBOX || tag == qdk::kTagCMBO;
}

// Gives 0 for null, for other element types and for a control whose state was not allocated, so
// one comparison with a kind covers all these cases.
uint32_t FormKindOf(engine::ElementInstance* instance) {
  if (instance == nullptr || !IsFormControlTag(instance->tag)) return 0;
  const FormControlState* state = FormStateOf(instance);
  return state != nullptr ? state->kind : 0;
}

// --- Fonts, layout, texts and colours ---

base::StatusCode InitFormControl(engine::PresentationContext* context, FormControlState* state,
                                 engine::ElementInstance* instance, qdk::QdkObject* chunk) {
  render::CharFormat& a = state->attributes;
  // Built anew from zero each time, so that style, charset or spacing of an earlier font do not
  // survive a change of the font property.
  std::memset(&a, 0, sizeof a);
  a.mask = 0xFFFF;
  // The scale starts as identity. LayoutFormControl writes the view's scale into elements 0 and 5,
  // so it has to run after this function.
  a.matrix[0] = a.matrix[5] = a.matrix[10] = a.matrix[15] = 1;
  const engine::ViewSurface* view = context != nullptr ? context->view : nullptr;
  int32_t size = view != nullptr ? static_cast<int32_t>(view->fontSize) : int32_t{engine::kViewDefaultFontSize};
  // The view's name may fill its buffer without a terminator, hence the bounded length.
  std::string face = view != nullptr ? std::string(view->fontName, strnlen(view->fontName, engine::kViewFontNameSize))
                                     : std::string("Arial");
  // A font property overrides the view's defaults entry by entry: one that holds only a style
  // keeps the view's size and face.
  const uint8_t* font = qdk::QueryTagParamExists(chunk, FormPropertiesOf(instance->tag).font);
  int32_t height = 0;
  if (font != nullptr) {
    a.effects = static_cast<uint32_t>(FontNumber(font, kFontStyle, 0));
    a.charset = FontNumber(font, kFontCharset, 0);
    size = FontNumber(font, qdk::ids::kFontSize, size);
    height = FontNumber(font, kFontGlyphHeight, 0);
    a.extraSpacing = FontNumber(font, kFontSpacing, 0);
    const uint8_t* name = qdk::QueryDescParamExists(font, qdk::ids::kFontName, qdk::kDescFont);
    // A name is a 32-bit length followed by its bytes. A length of 0 or an empty string keeps the
    // default face.
    if (name != nullptr && base::LoadLe32(name) > 0 && name[4] != 0) {
      face.assign(reinterpret_cast<const char*>(name + 4),
                  strnlen(reinterpret_cast<const char*>(name + 4), base::LoadLe32(name)));
    }
  }
  // Negative sizes become 0 and huge ones are cut.
  size = std::clamp(size, 0, kMaxFontPoints);
  a.width = size;
  // A glyph height of 0 or less means the same as the width: size 12 with height 0 gives 12 by 12,
  // with height 20 it gives 12 by 20.
  a.height = height > 0 ? std::min(height, kMaxFontPoints) : size;
  // Cut to leave room for the terminator, which the copy below includes in its face.size() + 1
  // bytes.
  if (face.size() >= render::kRtfFaceNameSize) face.resize(render::kRtfFaceNameSize - 1);
  std::memcpy(a.faceName, face.c_str(), face.size() + 1);
  // The old font goes before the new one is opened, so a repeated call does not pile up
  // references. On the first call the state has just been zeroed and holds none.
  render::ReleaseFont(&state->font);
  return render::OpenFontByName(a.faceName, &state->font);
}

void LayoutFormControl(engine::PresentationContext* context, FormControlState* state, int32_t* scaled16X,
                       int32_t* scaled16Y) {
  engine::PresentationInfo info;
  engine::GetPresentationInfo(context, &info);
  const engine::ViewSurface* view = context != nullptr ? context->view : nullptr;
  // Scale 1 stays in force without a view or with a page of zero size, which also avoids a
  // division by zero.
  float x = 1, y = 1;
  if (view != nullptr && info.width != 0 && info.height != 0) {
    // The scale is view size over page size: a page 800 wide shown 1200 wide gives 1.5.
    x = static_cast<float>(view->rect.width) / static_cast<float>(info.width);
    y = static_cast<float>(view->rect.height) / static_cast<float>(info.height);
  }
  state->attributes.matrix[0] = x;
  state->attributes.matrix[5] = y;
  // The size of a 16-pixel part at this scale, 24 at 1.5. ConstructFormState stores the two values
  // as scroll bar width and arrow height.
  if (scaled16X != nullptr) *scaled16X = static_cast<int32_t>(std::lround(16.0f * x));
  if (scaled16Y != nullptr) *scaled16Y = static_cast<int32_t>(std::lround(16.0f * y));
}

void GetFormControlTextSource(engine::PresentationContext* context, engine::ElementInstance* instance,
                              const char** text, int32_t* length) {
  *text = "";
  *length = 0;
  // The text returned lies inside the chunk and is not copied, so it is good only while the
  // property stays as it is. It need not end in a zero byte; use the length.
  const uint8_t* texts = qdk::QueryTagParamExists(instance->chunk, FormPropertiesOf(instance->tag).texts);
  if (texts == nullptr) return;
  // Only the current language is looked up. Without an entry for it the caption is empty, and no
  // other language is tried.
  const uint8_t* entry = qdk::QueryDescParamExists(texts, engine::CurrentLanguage(context), qdk::kDescTexts);
  if (entry == nullptr) return;
  *text = reinterpret_cast<const char*>(entry + 4);
  *length = static_cast<int32_t>(strnlen(*text, base::LoadLe32(entry)));
}

uint32_t TranslateWindowObjectStyle(uint32_t style);  // control/form_window_object.cpp

// A window object keeps its style in another bit layout, so it is translated here and the callers
// see a single set of style flags.
uint32_t GetFormControlFlags(engine::ElementInstance* instance) {
  const uint32_t raw = qdk::QueryTagParamDefault(instance->chunk, FormPropertiesOf(instance->tag).style, 0);
  return instance->tag == qdk::kTagWOBJ ? TranslateWindowObjectStyle(raw) : raw;
}

void GetFormControlColours(engine::ElementInstance* instance, uint32_t* textColour, uint32_t* selectText,
                           uint32_t* selectBack) {
  const FormProperties& p = FormPropertiesOf(instance->tag);
  *textColour = qdk::QueryTagParamDefault(instance->chunk, p.textColour, FormSystemColour(kColorBtnText));
  // The text colour is always written; the two selection colours are optional, and painters of
  // captions pass null for them.
  if (selectText != nullptr) *selectText = qdk::QueryTagParamDefault(instance->chunk, p.selectText, kDefaultSelectText);
  if (selectBack != nullptr) *selectBack = qdk::QueryTagParamDefault(instance->chunk, p.selectBack, kDefaultSelectBack);
}

base::StatusCode ScaleToView(engine::PresentationContext* context, int32_t value, int32_t axis, int32_t* out) {
  engine::PresentationInfo info;
  engine::GetPresentationInfo(context, &info);
  const engine::ViewSurface* view = context != nullptr ? context->view : nullptr;
  // Axis 0 is horizontal, 1 vertical. On failure *out is left untouched.
  if (view == nullptr || (axis != 0 && axis != 1)) return base::kFail;
  // Worked in 64 bits so that the product cannot overflow. A value of 50 on a page 800 wide in a
  // view 1200 wide gives 50 * 1200 / 800 = 75; fractions are dropped.
  const int64_t page = axis == 0 ? info.width : info.height;
  const int64_t size = axis == 0 ? view->rect.width : view->rect.height;
  if (page == 0) return base::kFail;
  *out = static_cast<int32_t>(int64_t{value} * size / page);
  return base::kSuccess;
}

// The visible part is the overlap of the control, the area to repaint and the view. It gives 0
// when nothing is left, and painters then stop.
int32_t ClipFormControl(engine::PresentationContext* context, const render::RasterRect& rect,
                        const engine::PixelRect& clip, render::RasterRect* visible) {
  const render::RasterRect cut = ToRaster(clip);
  render::RasterRect a;
  if (render::IntersectRects(&a, &rect, &cut) == 0) return 0;
  // Without a view there is no third rectangle to cut with, so the overlap of the first two is the
  // answer.
  if (context == nullptr || context->view == nullptr) {
    *visible = a;
    return 1;
  }
  const render::RasterRect whole = ToRaster(context->view->rect);
  return render::IntersectRects(visible, &a, &whole);
}

bool FormInnerRect(engine::PresentationContext* context, engine::ElementInstance* instance, render::RasterRect* inner) {
  const render::PixelSurface surface = engine::ViewPixels(context != nullptr ? context->view : nullptr);
  const render::RasterRect element = ToRaster(instance->rect);
  // The renderer gives edges, and they are turned into position and size: left 10 and right 110
  // become x 10, width 100. The result is written even when the function gives false for an empty
  // rectangle.
  render::RasterBox box{};
  render::GetElementInnerRect(&surface, instance->chunk, &element, &box);
  *inner = {box.left, box.top, box.right - box.left, box.bottom - box.top};
  return inner->width > 0 && inner->height > 0;
}

// The height is kept in 1/256 pixel, which is why CreateFormCaret shifts it by 8. A missing font,
// a failed query or a negative height all give 0.
void RefreshLineHeight(FormControlState* state) {
  int32_t height = 0;
  if (state->font == nullptr || render::GetFontHeight(state->font, &state->attributes, &height) != base::kSuccess) {
    height = 0;
  }
  state->bar.lineHeight = std::max(height, 0);
}

// --- Frames ---

void FillFormRect(const render::PixelSurface& surface, const render::RasterRect& box, uint32_t colour,
                  const render::RasterRect& clip) {
  // Empty and negative boxes are skipped, so callers can pass sizes they have shrunk without
  // testing them.
  if (box.width <= 0 || box.height <= 0) return;
  render::FillRectArgbDirect(&surface, colour & 0xFFFFFF, &box, &clip);
}

namespace {

void Edge(const render::PixelSurface& s, int32_t x, int32_t y, int32_t w, int32_t h, uint32_t c,
          const render::RasterRect& clip) {
  FillFormRect(s, {x, y, w, h}, c, clip);
}

// Two rings of a raised (or, pushed, sunken) edge.
void Bevel(const render::PixelSurface& s, const render::RasterRect& b, bool sunken, const render::RasterRect& clip) {
  const uint32_t light = FormSystemColour(kColorBtnHighlight), dark = FormSystemColour(kColor3dDkShadow);
  const uint32_t shadow = FormSystemColour(kColorBtnShadow), face = FormSystemColour(kColor3dLight);
  // Pushing the edge swaps light and dark sides: the outer top and left turn from face colour to
  // dark, the outer bottom and right from dark to light.
  const uint32_t outerTL = sunken ? dark : face, outerBR = sunken ? light : dark;
  const uint32_t innerTL = sunken ? shadow : light, innerBR = sunken ? face : shadow;
  // Top and left come first, so bottom and right overwrite the two corners they share, the top
  // right and the bottom left.
  Edge(s, b.x, b.y, b.width, 1, outerTL, clip);
  Edge(s, b.x, b.y, 1, b.height, outerTL, clip);
  Edge(s, b.x, b.y + b.height - 1, b.width, 1, outerBR, clip);
  Edge(s, b.x + b.width - 1, b.y, 1, b.height, outerBR, clip);
  // Below four pixels the inner ring's opposite sides would fall on the same line or outside the
  // box, so only the outer ring is drawn.
  if (b.width < 4 || b.height < 4) return;
  Edge(s, b.x + 1, b.y + 1, b.width - 2, 1, innerTL, clip);
  Edge(s, b.x + 1, b.y + 1, 1, b.height - 2, innerTL, clip);
  Edge(s, b.x + 1, b.y + b.height - 2, b.width - 2, 1, innerBR, clip);
  Edge(s, b.x + b.width - 2, b.y + 1, 1, b.height - 2, innerBR, clip);
}

// A filled triangle pointing up or down, centred in the box.
void Arrow(const render::PixelSurface& s, const render::RasterRect& b, bool up, bool pushed,
           const render::RasterRect& clip) {
  // A quarter of the shorter side, at least one row. A 16 by 16 box gives 4 rows, 1, 3, 5 and 7
  // pixels wide for an upward arrow and the reverse for a downward one.
  const int32_t half = std::max(1, std::min(b.width, b.height) / 4);
  // A pushed arrow moves one pixel right and down with its frame, as the caption of a push button
  // does.
  const int32_t cx = b.x + b.width / 2 + (pushed ? 1 : 0);
  const int32_t cy = b.y + (b.height - half) / 2 + (pushed ? 1 : 0);
  for (int32_t row = 0; row < half; ++row) {
    const int32_t w = up ? row : half - 1 - row;
    Edge(s, cx - w, cy + row, 2 * w + 1, 1, FormSystemColour(kColorBtnText), clip);
  }
}

}  // namespace

void DrawFormFrame(const render::PixelSurface& surface, const render::RasterRect& box, FormFrame frame, bool pushed,
                   const render::RasterRect& clip) {
  if (box.width <= 0 || box.height <= 0) return;
  const uint32_t text = FormSystemColour(kColorBtnText);
  switch (frame) {
    case FormFrame::kPush:
    case FormFrame::kArrowUp:
    case FormFrame::kArrowDown:
    case FormFrame::kCombo:
      FillFormRect(surface, box, FormSystemColour(kColorBtnFace), clip);
      Bevel(surface, box, pushed, clip);
      // The combo frame gets the downward arrow, since only kArrowUp points up.
      if (frame != FormFrame::kPush) Arrow(surface, box, frame == FormFrame::kArrowUp, pushed, clip);
      return;
    case FormFrame::kCheck:
    case FormFrame::kRadio: {
      // A 13-pixel box (at most the given size), centred vertically at the box's left.
      const int32_t side = std::min({13, box.width, box.height});
      // In a box 21 high the 13-pixel mark starts (21 - 13) / 2 = 4 pixels down.
      const render::RasterRect mark{box.x, box.y + (box.height - side) / 2, side, side};
      if (frame == FormFrame::kRadio) {
        // A round box: a shadow-coloured ring around the window colour.
        const render::RasterRect inside{mark.x + 1, mark.y + 1, side - 2, side - 2};
        render::FillEllipse(&surface, FormSystemColour(kColorBtnShadow), &mark, &clip);
        // With a side of 2 or less nothing would remain inside the ring.
        if (side > 2) render::FillEllipse(&surface, FormSystemColour(kColorWindow), &inside, &clip);
      } else {
        FillFormRect(surface, mark, FormSystemColour(kColorWindow), clip);
        // A check box is always sunken. Here pushed means checked and adds the mark below, without
        // changing the edge.
        Bevel(surface, mark, true, clip);
      }
      if (!pushed || side < 7) return;
      // For the usual 13-pixel box this is a 5 by 5 area, 4 pixels in from each side.
      const render::RasterRect dot{mark.x + 4, mark.y + 4, side - 8, side - 8};
      if (frame == FormFrame::kRadio) {
        render::FillEllipse(&surface, text, &dot, &clip);
      } else {
        // The tick: a short and a long stroke, three pixels thick.
        for (int32_t i = 0; i < dot.width; ++i) {
          // At width 5 the short stroke is one column: the five strokes start at 1, 2, 1, 0 and -1
          // from dot.y, so the tick turns at the second column and rises to the right.
          const int32_t y = i < dot.width / 3 ? dot.y + dot.height / 2 + i - 1
                                              : dot.y + dot.height / 2 + dot.width / 3 - (i - dot.width / 3) - 1;
          Edge(surface, dot.x + i, y, 1, 3, text, clip);
        }
      }
      return;
    }
  }
}

void DrawFormFocusRect(const render::PixelSurface& surface, const render::RasterRect& box,
                       const render::RasterRect& clip) {
  // Every second pixel of the outline inverted, as DrawFocusRect does.
  auto dot = [&](int32_t x, int32_t y) {
    const render::RasterRect p{x, y, 1, 1};
    render::InvertRect(&surface, &p, &clip);
  };
  // Inverting keeps the dots visible on any background, and drawing the same outline a second time
  // takes it away.
  for (int32_t x = 0; x < box.width; x += 2) {
    dot(box.x + x, box.y);
    dot(box.x + x, box.y + box.height - 1);
  }
  // Row 0 and the last row belong to the loop above. Touching them again would invert those pixels
  // twice and so erase them.
  for (int32_t y = 2; y < box.height - 1; y += 2) {
    dot(box.x, box.y + y);
    dot(box.x + box.width - 1, box.y + y);
  }
}

// --- Redraw, input and focus ---

void RedrawFormControl(engine::PresentationContext* context, engine::ElementInstance* instance) {
  const engine::PixelRect rect = instance->rect;
  engine::RedrawRect(context, 0, 0, &rect);
}

void FireFormInput(engine::PresentationContext* context, engine::ElementInstance* instance) {
  // The script may do anything to the page, so the button handlers call this as their last step.
  engine::RunEventScript(context, context != nullptr ? context->window : nullptr, instance, kEventInput);
}

void HideFormCaret(engine::PresentationContext* context, FormControlState* state) {
  // The caret belongs to the window, not to the control. The flag keeps a control that shows none
  // from hiding one that another control has put there.
  if ((state->stateFlags & kFormCaretShown) == 0) return;
  engine::Platform().hideCaret(context != nullptr ? context->window : nullptr);
  state->stateFlags &= ~kFormCaretShown;
}

namespace {

// The other control with the focus loses it.
int32_t NotifyFocusChange(engine::ElementInstance* other, int32_t, void* user) {
  auto* self = static_cast<engine::ElementInstance*>(user);
  // Each path gives 1 so that the walk goes on: a focused control may sit anywhere in the tree.
  if (other == self || !IsFormControlTag(other->tag)) return 1;
  FormControlState* state = FormStateOf(other);
  if (state == nullptr || (state->stateFlags & kFormFocused) == 0) return 1;
  // The selection goes with the focus, so an unfocused control is drawn without highlighted text.
  state->stateFlags &= ~kFormFocused;
  state->selectionStart = state->selectionEnd = 0;
  // The walk's context is the one of the element taking the focus.
  return 1;
}

// Collects the controls that lost the focus, so that they are redrawn after the walk and not in
// the middle of it.
struct FocusWalk {
  engine::PresentationContext* context;
  engine::ElementInstance* self;
  std::vector<engine::ElementInstance*> lost;
};

int32_t CollectFocusLoss(engine::ElementInstance* other, int32_t, void* user) {
  auto* walk = static_cast<FocusWalk*>(user);
  if (other == walk->self || !IsFormControlTag(other->tag)) return 1;
  FormControlState* state = FormStateOf(other);
  if (state == nullptr || (state->stateFlags & kFormFocused) == 0) return 1;
  // Tests the control's own caret flag, so it does nothing for a button or a list.
  HideFormCaret(walk->context, state);
  NotifyFocusChange(other, 0, walk->self);
  walk->lost.push_back(other);
  return 1;
}

bool TakesCaret(uint32_t kind) { return kind == kFormEdit || kind == kFormCombo; }

}  // namespace

int32_t SetFormFocus(engine::PresentationContext* context, engine::ElementInstance* instance, int32_t x, int32_t y) {
  FormControlState* state = FormStateOf(instance);
  // Without a state the focus stays where it was, because this stands before the walk that takes
  // it from the others.
  if (state == nullptr) return 0;
  FocusWalk walk{context, instance, {}};
  // All layers are searched, so at most one control in the whole presentation keeps the focus
  // flag.
  engine::ForEachElementReverse(context, CollectFocusLoss, &walk, engine::kLayerAll);
  // Redrawing paints and runs no script: the records stay where they are.
  for (engine::ElementInstance* other : walk.lost) RedrawFormControl(context, other);
  // The control may already have the focus and a caret; that caret is taken down before it is
  // placed anew.
  HideFormCaret(context, state);
  // The presentation window takes the keyboard, so that typed keys reach the control (not while the
  // control's drop-down list, which holds the keyboard itself, is open).
  if ((state->stateFlags & kFormListOpen) == 0 && context != nullptr) GetFormPlatform().focusWindow(context->window);
  state->stateFlags |= kFormFocused;
  state->selectionStart = state->selectionEnd = 0;
  RedrawFormControl(context, instance);
  // CreateFormCaret fails when the element has no inner area. The control then keeps the focus but
  // shows no caret.
  if (TakesCaret(state->kind) && CreateFormCaret(context, instance, state) == base::kSuccess) {
    state->caretIndex = FormTextIndexAtPoint(context, instance, state, x, y);
    // Anchor and caret start at the same index, which matches the empty selection set above.
    state->anchor = state->caretIndex;
    SetFormCaretToIndex(context, instance, state, state->caretIndex);
  }
  return 0;
}

namespace {

// What CycleStep remembers: the first control met, for wrapping round, and the first one met after
// the current control.
struct CycleWalk {
  engine::ElementInstance* current;
  engine::ElementInstance* first = nullptr;
  engine::ElementInstance* next = nullptr;
  bool passed = false;
  bool any = false;
};

int32_t CycleStep(engine::ElementInstance* e, int32_t, void* user) {
  auto* walk = static_cast<CycleWalk*>(user);
  // Controls without a state are left out, since SetFormFocus could not give them the focus.
  if (!IsFormControlTag(e->tag) || FormStateOf(e) == nullptr) return 1;
  if (!walk->any) {
    walk->first = e;
    walk->any = true;
  }
  if (e == walk->current) {
    walk->passed = true;
  } else if (walk->passed && walk->next == nullptr) {
    walk->next = e;
  }
  return 1;
}

}  // namespace

// Backward is the same search over the reversed walk: from A in A, B, C it meets C, B, A and wraps
// round to C.
void CycleFormFocus(engine::PresentationContext* context, engine::ElementInstance* instance, bool forward) {
  CycleWalk walk{instance};
  if (forward) {
    engine::ForEachElement(context, CycleStep, &walk, engine::kLayerAll);
  } else {
    engine::ForEachElementReverse(context, CycleStep, &walk, engine::kLayerAll);
  }
  engine::ElementInstance* target = walk.next != nullptr ? walk.next : walk.first;
  // An only control would find itself; leaving here spares it a redraw and keeps its selection and
  // caret.
  if (target == nullptr || target == instance) return;
  SetFormFocus(context, target, 0, 0);
}

// --- Caret ---

base::StatusCode CreateFormCaret(engine::PresentationContext* context, engine::ElementInstance* instance,
                                 FormControlState* state) {
  render::RasterRect inner;
  if (!FormInnerRect(context, instance, &inner)) return base::kFail;
  RefreshLineHeight(state);
  // From 1/256 pixel to whole pixels, rounded: 3712 (14.5 pixels) gives 3840 >> 8 = 15.
  const int32_t line = (state->bar.lineHeight + 128) >> 8;
  // At least one pixel: a font that failed to open or a tiny element still gets a caret.
  state->caretHeight = std::max(1, std::min(line, inner.height - 6));
  return base::kSuccess;
}

namespace {

// The characters measured for the caret and the drawing: the text, or asterisks for a password.
std::string ShownText(const FormControlState* state) {
  // A password is shown as one asterisk for each byte, so an index into the shown text is also an
  // index into the real one, and caret and selection need no conversion.
  const int32_t n = state->text != nullptr ? state->textLength : 0;
  if ((state->styleFlags & kStylePassword) != 0) return std::string(static_cast<size_t>(n), '*');
  return std::string(state->text != nullptr ? state->text : "", static_cast<size_t>(n));
}

// The advances (24.8) of the shown text; false without a font.
bool Advances(engine::PresentationContext* context, FormControlState* state, const std::string& text,
              std::vector<int32_t>* advances) {
  advances->assign(text.size(), 0);
  // The list already has one zero for each byte. Empty text succeeds with an empty list, while
  // text without a font fails and leaves the zeros.
  if (state->font == nullptr || text.empty()) return !text.empty() ? false : true;
  render::TextExtent extent{};
  engine::LockPresentation(context);
  const base::StatusCode status =
      render::MeasureTextAnsi(nullptr, state->font, text.data(), static_cast<int32_t>(text.size()), advances->data(),
                              &state->attributes, &extent);
  engine::UnlockPresentation(context);
  return status == base::kSuccess;
}

}  // namespace

// Gives the gap between characters closest to x, from 0 (before the first) to count (after the
// last). With advances 2560 and 2560, x = 3840 lies equally far from gaps 1 and 2, and 1 is kept.
int32_t NearestCharacterBoundary(const int32_t* advances, int32_t count, int64_t x) {
  int64_t boundary = 0;
  int32_t best = 0;
  // Starts from gap 0, so a point left of the text, or a count of 0, gives index 0.
  int64_t bestDistance = x < 0 ? -x : x;
  for (int32_t i = 0; i < count; ++i) {
    boundary += advances[i];
    const int64_t distance = boundary > x ? boundary - x : x - boundary;
    if (distance < bestDistance) {  // ties keep the earlier boundary
      bestDistance = distance;
      best = i + 1;
    }
  }
  return best;
}

int32_t FormTextIndexAtPoint(engine::PresentationContext* context, engine::ElementInstance* instance,
                             FormControlState* state, int32_t x, int32_t) {
  const std::string text = ShownText(state);
  if (text.empty()) return 0;
  std::vector<int32_t> advances;
  // Text that cannot be measured puts the caret at the start.
  if (!Advances(context, state, text, &advances)) return 0;
  render::RasterRect inner;
  FormInnerRect(context, instance, &inner);
  // Turns the point into 1/256 pixels from where the text starts, the unit of the advances. The y
  // coordinate plays no part.
  const int64_t target = (int64_t{x} - inner.x - kTextInset) * 256;
  return NearestCharacterBoundary(advances.data(), static_cast<int32_t>(advances.size()), target);
}

void SetFormCaretToIndex(engine::PresentationContext* context, engine::ElementInstance* instance,
                         FormControlState* state, int32_t index) {
  render::RasterRect inner;
  FormInnerRect(context, instance, &inner);
  const std::string text = ShownText(state);
  // The stored index may lie beyond a text that has become shorter, and the loop below must not
  // read past the advances.
  index = std::clamp(index, 0, static_cast<int32_t>(text.size()));
  std::vector<int32_t> advances;
  int64_t sum = 0;
  // When measuring fails the sum stays 0 and the caret stands at the start of the text.
  if (index > 0 && Advances(context, state, text, &advances)) {
    for (int32_t i = 0; i < index; ++i) sum += advances[static_cast<size_t>(i)];
  }
  // Rounded once after adding up, so errors do not build up: three advances of 600 make 1800, that
  // is 7 pixels, where rounding each one would give 6.
  int32_t x = inner.x + kTextInset + static_cast<int32_t>((sum + 128) >> 8);
  // In a text longer than the field the caret stops at the right inset and does not leave the
  // control.
  x = std::min(x, inner.x + inner.width - kTextInset);
  const int32_t y = inner.y + kTextInset;
  engine::Platform().showCaret(context != nullptr ? context->window : nullptr, x, y, std::max(1, state->caretHeight));
  // Needed by HideFormCaret, which does nothing for a control without this flag.
  state->stateFlags |= kFormCaretShown;
}

// Puts the caret back for a focused edit or combo control. Height and position are worked out
// again from the stored index, so a change of scale or rectangle is followed.
void ShowFormCaret(engine::PresentationContext* context, engine::ElementInstance* instance, FormControlState* state) {
  if ((state->stateFlags & kFormFocused) == 0 || !TakesCaret(state->kind)) return;
  if (CreateFormCaret(context, instance, state) != base::kSuccess) return;
  SetFormCaretToIndex(context, instance, state, state->caretIndex);
}

// --- Text drawing ---

void DrawFormControlText(const render::PixelSurface& surface, const render::RasterRect& rect, FormControlState* state,
                         engine::ElementInstance* instance, const render::RasterRect& clip) {
  const std::string text = ShownText(state);
  if (text.empty() || state->font == nullptr) return;
  uint32_t colour = 0;
  GetFormControlColours(instance, &colour, nullptr, nullptr);
  // Selected text swaps the two colours: this one becomes the ink and the text colour fills the
  // area behind it.
  const uint32_t background = qdk::QueryTagParamDefault(instance->chunk, qdk::ids::kPropBackColor, kDefaultBackground);
  const render::RasterBox box{clip.x, clip.y, clip.x + clip.width, clip.y + clip.height};
  render::CharFormat format = state->attributes;
  const int32_t n = static_cast<int32_t>(text.size());
  // Kept within the text, which may have changed since the selection was made. A start at or after
  // the end draws the whole text unselected.
  const int32_t start = std::clamp(state->selectionStart, 0, n), end = std::clamp(state->selectionEnd, 0, n);
  const bool selected = state->selectionEnd != 0 && start < end;
  float x = static_cast<float>(rect.x);
  // Draws one stretch of text and moves x to its end, so the calls must go from left to right. An
  // empty stretch is skipped and leaves x alone.
  auto run = [&](int32_t from, int32_t to, uint32_t ink, bool fill) {
    if (to <= from) return;
    render::TextExtent extent{};
    render::MeasureTextAnsi(&surface, state->font, text.data() + from, to - from, nullptr, &format, &extent);
    if (fill) {
      const render::RasterRect back{static_cast<int32_t>(x), rect.y, (extent.width + 128) >> 8, extent.height};
      // The fill must come before the text, which it would otherwise cover.
      FillFormRect(surface, back, colour, clip);
    }
    format.color = ink;
    const render::TextRect where{x, static_cast<float>(rect.y), static_cast<float>(rect.x + rect.width),
                                 static_cast<float>(rect.y + rect.height)};
    render::DrawTextAnsi(&surface, text.data() + from, to - from, state->font, &format, &where, &box);
    // The fraction is kept: a width of 640 moves x by 2.5. Rounding here would shift the later
    // stretches against text drawn in one piece.
    x += static_cast<float>(extent.width) / 256.0f;
  };
  if (!selected) {
    run(0, n, colour, false);
    return;
  }
  run(0, start, colour, false);
  run(start, end, background, true);
  run(end, n, colour, false);
}

// --- Radio groups ---

namespace {

struct GroupWalk {
  engine::ElementInstance* self;
  uint32_t group;
  std::vector<engine::ElementInstance*> cleared;
};

// Radio buttons without the property fall into group 0 and so exclude each other.
uint32_t GroupOf(engine::ElementInstance* e) {
  return qdk::QueryTagParamDefault(e->chunk, FormPropertiesOf(e->tag).group, 0);
}

int32_t UncheckGroup(engine::ElementInstance* e, int32_t, void* user) {
  auto* walk = static_cast<GroupWalk*>(user);
  // The kind test also rules out elements without a state, which FormKindOf reports as 0, before
  // the state is used below.
  if (e == walk->self || FormKindOf(e) != kFormRadio) return 1;
  if (e->tag != qdk::kTagRADI && e->tag != qdk::kTagWOBJ) return 1;
  if (GroupOf(e) != walk->group) return 1;
  FormStateOf(e)->stateFlags &= ~kFormPressed;
  // Buttons that were already clear are listed too, so the whole group is redrawn.
  walk->cleared.push_back(e);
  return 1;
}

}  // namespace

// Clears the rest of the group on all layers, then sets this button. It fires no event; BoxClick
// does that after the focus has moved.
void CheckRadioInGroup(engine::PresentationContext* context, engine::ElementInstance* instance) {
  GroupWalk walk{instance, GroupOf(instance), {}};
  engine::ForEachElementReverse(context, UncheckGroup, &walk, engine::kLayerAll);
  for (engine::ElementInstance* other : walk.cleared) RedrawFormControl(context, other);
  FormControlState* state = FormStateOf(instance);
  if (state == nullptr) return;
  state->stateFlags |= kFormPressed;
  RedrawFormControl(context, instance);
}

// --- Shared slots ---

base::StatusCode FormDestructFont(FormControlState* state) {
  // A null state is accepted, since construction can end without one. Only the font is released,
  // not the block.
  if (state != nullptr) render::ReleaseFont(&state->font);
  return base::kSuccess;
}
base::StatusCode FormNothingHide(engine::ElementInstance*, engine::PresentationContext*, const engine::PixelRect&) {
  return base::kSuccess;
}
base::StatusCode FormNoPalette(engine::ElementInstance*, engine::PresentationContext*, int32_t*) {
  return base::kNotImpl;
}
base::StatusCode FormNothingChanging(engine::ElementInstance*, engine::PresentationContext*, uint32_t, uint32_t) {
  return base::kSuccess;
}

FormControlState* ConstructFormState(engine::ElementInstance* instance, engine::PresentationContext* context,
                                     uint32_t kind) {
  // A block that is already there is used again and then wiped, so its font must have been
  // released through FormDestructFont before a second construction.
  if (instance->typeState == nullptr) instance->typeState = base::OwnAllocMem(sizeof(FormControlState));
  FormControlState* state = FormStateOf(instance);
  if (state == nullptr) return nullptr;
  // Zero is the starting value the rest relies on: no flags, no selection, no text, and no font
  // for InitFormControl to release.
  std::memset(state, 0, sizeof *state);
  state->kind = kind;
  state->styleFlags = GetFormControlFlags(instance);
  InitFormControl(context, state, instance, instance->chunk);
  // Has to follow InitFormControl, which sets the scale back to 1.
  LayoutFormControl(context, state, &state->bar.barWidth, &state->bar.arrowHeight);
  // The style gives the starting mark of check boxes and radio buttons. A push button is left out,
  // because there the flag would mean held down.
  if ((kind == kFormCheck || kind == kFormRadio) && (state->styleFlags & kStyleChecked) != 0) {
    state->stateFlags |= kFormPressed;
  }
  return state;
}

void FormCommonPropertyChanged(engine::ElementInstance* instance, engine::PresentationContext* context,
                               FormControlState* state, uint32_t mask0) {
  const FormProperties& p = FormPropertiesOf(instance->tag);
  // This sets the scale back to 1; the next LayoutFormControl, which ButtonPaint calls before
  // drawing, restores it.
  if ((mask0 & FormMaskBit(p.font)) != 0) InitFormControl(context, state, instance, instance->chunk);
  if ((mask0 & FormMaskBit(p.style)) != 0) {
    state->styleFlags = GetFormControlFlags(instance);
    if (state->kind == kFormCheck || state->kind == kFormRadio) {
      // A new style decides the mark again, so a mark set by a click or by a script gives way to
      // the style's checked bit.
      state->stateFlags =
          (state->stateFlags & ~kFormPressed) | ((state->styleFlags & kStyleChecked) != 0 ? kFormPressed : 0);
    }
  }
}

namespace {

// Laid out like the property names: each name ends in a zero byte and an empty one closes the
// list. The order must match kFormMethods.
const char kFormMethodNames[] = "setfocus\0";
const engine::ScriptMethodEntry kFormMethods[] = {
    {0, FormSetFocusMethod, 2, {engine::kArgNumber, engine::kArgNumber}},
};

}  // namespace

base::StatusCode FormGetMethods(engine::ElementInstance*, const char** names,
                                const engine::ScriptMethodEntry** entries) {
  if (names != nullptr) *names = kFormMethodNames;
  if (entries != nullptr) *entries = kFormMethods;
  return base::kSuccess;
}

engine::ElementMethods MakeFormMethods(FormConstruct construct, FormDestruct destruct, FormPaint paint,
                                       FormResized resized, FormChanged propertyChanged,
                                       FormPropertyTable getProperties) {
  engine::ElementMethods m{};
  m.construct = construct;
  m.destruct = destruct;
  m.paint = paint;
  m.hide = FormNothingHide;
  m.settingChanged = engine::DefaultSettingChanged;
  m.afterPresent = engine::DefaultAfterPresent;
  m.resized = resized != nullptr ? resized : engine::DefaultResized;
  m.propertyChanging = FormNothingChanging;
  m.propertyChanged = propertyChanged;
  m.queryPalette = FormNoPalette;
  m.getMethods = FormGetMethods;
  m.getProperties = getProperties;
  return m;
}

int32_t FormSetFocusMethod(engine::PresentationContext* context, void*, engine::ElementInstance* instance,
                           void* const* args) {
  // An argument the script leaves out arrives as null and counts as 0.
  const int32_t x = args[0] != nullptr ? *static_cast<const int32_t*>(args[0]) : 0;
  const int32_t y = args[1] != nullptr ? *static_cast<const int32_t*>(args[1]) : 0;
  SetFormFocus(context, instance, x, y);
  return 0;
}

int32_t FormGetState(engine::PresentationContext*, engine::ElementInstance* instance, uintptr_t* value) {
  const uint32_t kind = FormKindOf(instance);
  // Edit fields, lists and combo boxes have no such state, and an element without a state block
  // gives kind 0; both answer that the attribute does not exist.
  if (kind != kFormButton && kind != kFormRadio && kind != kFormCheck) return kMsgNoSuchAttribute;
  *value = (FormStateOf(instance)->stateFlags & kFormPressed) != 0 ? 1 : 0;
  return 0;
}

// Changes this control's flag alone: no redraw, no event, and for a radio button no clearing of
// its group, which CheckRadioInGroup does on a click.
int32_t FormSetState(engine::PresentationContext*, engine::ElementInstance* instance, uintptr_t value) {
  const uint32_t kind = FormKindOf(instance);
  if (kind != kFormButton && kind != kFormRadio && kind != kFormCheck) return kMsgNoSuchAttribute;
  FormControlState* state = FormStateOf(instance);
  // Only the low 32 bits count, and any value other than 0 there sets the flag, -1 included.
  if (static_cast<int32_t>(value) != 0) {
    state->stateFlags |= kFormPressed;
  } else {
    state->stateFlags &= ~kFormPressed;
  }
  return 0;
}

}  // namespace control
