/*
 * Runs the list box and the combo box with its drop-down list. Items are not stored: FormListItems
 * splits, and if asked sorts, the control's text on each call, and painting and input refresh the
 * scroll metrics from it. In a list box caretIndex is the selected item; in a combo box it is the
 * text caret until OpenComboList makes it the highlighted row. The drop-down has its own window
 * and off-screen surface, held from OpenComboList to CloseComboList. Its handlers repaint that
 * window, and a choice goes back into the edit text through SetFormContent.
 */
#include "control/form_list.h"

#include <algorithm>
#include <cstring>

#include "base/memblock.h"
#include "control/form_edit.h"
#include "control/form_scroll_bar.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/raster.h"
#include "render/text_draw.h"

namespace control {

namespace {

using engine::ElementInstance;
using engine::PresentationContext;

// A press on the drop button this soon after the open list lost the focus is the press that took it.
constexpr uint32_t kReopenGuardMs = 500;

int32_t LinePixels(int32_t lines, int32_t lineHeight) {
  return static_cast<int32_t>((int64_t{lines} * lineHeight + 128) >> 8);
}

// Counts whole lines, rounding down: 100 pixels at line height 3456 is 25600 / 3456, so 7. A line
// height that is not positive gives 0, which also avoids the division.
int32_t VisibleLines(int32_t height, int32_t lineHeight) {
  return lineHeight > 0 ? static_cast<int32_t>((int64_t{std::max(height, 0)} << 8) / lineHeight) : 0;
}

// The line at y pixels below the list's top; -1 without a line height.
int32_t LineAt(int32_t y, const ScrollBarRecord& bar) {
  // A point above the list also gives -1. The result has no upper bound here, so callers compare
  // it with itemCount.
  if (bar.lineHeight <= 0 || y < 0) return -1;
  return static_cast<int32_t>((int64_t{y} << 8) / bar.lineHeight) + bar.top;
}

void DrawItem(const render::PixelSurface& surface, FormControlState* state, const std::string& item,
              const render::RasterRect& row, uint32_t ink, const render::RasterRect& clip) {
  // An empty item draws no text; its row can still carry the selection background, which DrawItems
  // fills first.
  if (state->font == nullptr || item.empty()) return;
  render::CharFormat format = state->attributes;
  format.color = ink;
  const render::TextRect where{static_cast<float>(row.x), static_cast<float>(row.y),
                               static_cast<float>(row.x + row.width), static_cast<float>(row.y + row.height)};
  // The clip changes from position and size to two corners, the form that the text drawing takes.
  const render::RasterBox box{clip.x, clip.y, clip.x + clip.width, clip.y + clip.height};
  render::DrawTextAnsi(&surface, item.data(), static_cast<int32_t>(item.size()), state->font, &format, &where, &box);
}

// The items from the top line down, the selected one (or highlighted one) in the selection colours.
void DrawItems(const render::PixelSurface& surface, ElementInstance* instance, FormControlState* state,
               const std::vector<std::string>& items, const render::RasterRect& area, const render::RasterRect& clip) {
  uint32_t ink = 0, selectText = 0, selectBack = 0;
  GetFormControlColours(instance, &ink, &selectText, &selectBack);
  const int32_t lineHeight = state->bar.lineHeight;
  if (lineHeight <= 0) return;
  for (int32_t i = std::max(state->bar.top, 0); i < static_cast<int32_t>(items.size()); ++i) {
    // Each position is computed from the top line and not added up, so rounding does not build up:
    // at 3456 the rows start at 0, 14, 27 and 41.
    const int32_t y = area.y + LinePixels(i - state->bar.top, lineHeight);
    // Stops at the first row that starts below the area. A row that is partly visible is still
    // drawn, and the clip cuts it.
    if (y >= area.y + area.height) break;
    const render::RasterRect row{area.x, y, area.width, LinePixels(1, lineHeight)};
    // An index outside the items matches no row, so nothing is highlighted.
    const bool selected = i == state->caretIndex;
    if (selected) FillFormRect(surface, row, selectBack, clip);
    DrawItem(surface, state, items[static_cast<size_t>(i)], row, selected ? selectText : ink, clip);
  }
}

// Scrolls the selection into view.
void ScrollIntoView(FormControlState* s) {
  // Moves the list as little as needed. With 7 visible rows and top 0, selecting item 9 gives top
  // 3, so rows 3 to 9 show; a selection above the top becomes the top itself.
  if (s->caretIndex < s->bar.top) {
    s->bar.top = s->caretIndex;
  } else if (s->bar.visible > 0 && s->caretIndex >= s->bar.top + s->bar.visible) {
    s->bar.top = s->caretIndex - s->bar.visible + 1;
  }
  // Clamped last, because either branch may leave a top that the item count does not allow.
  s->bar.top = ClampScrollTop(s->bar.top, s->bar.itemCount, s->bar.visible);
}

bool InBarStrip(const FormControlState* s, int32_t x, int32_t right) {
  // Without the scroll bar style there is no strip, and a press at the right edge counts as a
  // press on an item.
  return (s->styleFlags & kStyleScrollBar) != 0 && x >= right - s->bar.barWidth;
}

int32_t PassPoint(PresentationContext*, ElementInstance*, int32_t, int32_t) { return 1; }
int32_t PassKey(PresentationContext*, ElementInstance*, uintptr_t, intptr_t) { return 1; }

}  // namespace

// Builds the items anew from the control's text, so the result stays valid when that text changes.
// Indexes such as caretIndex refer to this order, which is the sorted one when the style asks for
// it.
std::vector<std::string> FormListItems(PresentationContext* context, ElementInstance* instance) {
  const char* text = nullptr;
  int32_t length = 0;
  GetFormControlTextSource(context, instance, &text, &length);
  std::string copy(text, static_cast<size_t>(length));
  const FormControlState* state = FormStateOf(instance);
  if (state != nullptr && (state->styleFlags & kStyleSorted) != 0) {
    // The extra byte is the string's own zero, which SortTextLines requires within the length.
    SortTextLines(copy.data(), static_cast<uint32_t>(copy.size() + 1));
  }
  std::vector<std::string> items;
  // An empty text has no items, whereas splitting it would give one empty item.
  if (copy.empty()) return items;
  size_t start = 0;
  for (size_t at = copy.find("\r\n"); at != std::string::npos; at = copy.find("\r\n", start)) {
    items.push_back(copy.substr(start, at - start));
    start = at + 2;
  }
  // What follows the last CR LF is an item even when empty: "a\r\nb\r\n" gives "a", "b" and "".
  items.push_back(copy.substr(start));
  return items;
}

void UpdateListMetrics(PresentationContext* context, ElementInstance* instance, FormControlState* state,
                       const render::RasterRect& inner) {
  // The order matters: the visible count needs the line height, and the clamp needs both the item
  // count and the visible count.
  RefreshLineHeight(state);
  state->bar.itemCount = static_cast<int32_t>(FormListItems(context, instance).size());
  state->bar.visible = VisibleLines(inner.height, state->bar.lineHeight);
  state->bar.top = ClampScrollTop(state->bar.top, state->bar.itemCount, state->bar.visible);
}

// --- List box ---

namespace {

// The state, the inner rectangle and its visible part of a list box or combo box about to be painted
// (the layout refreshed); false when there is nothing to paint.
bool PaintArea(ElementInstance* instance, PresentationContext* context, const engine::PixelRect& clip,
               FormControlState** state, render::RasterRect* inner, render::RasterRect* cut) {
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr || !FormInnerRect(context, instance, inner)) return false;
  // Refreshes the bar's width and arrow height too, which InBarStrip and the bar drawing rely on.
  LayoutFormControl(context, s, &s->bar.barWidth, &s->bar.arrowHeight);
  *state = s;
  return ClipFormControl(context, *inner, clip, cut) != 0;
}

base::StatusCode ListConstruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject*, uint64_t) {
  // No text is copied into the state; the items are read from the control's text when needed.
  ConstructFormState(instance, context, kFormList);
  return base::kSuccess;
}

base::StatusCode ListDestruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject*) {
  FormControlState* s = FormStateOf(instance);
  // The repeat timer is stopped before the state is torn down, so no tick arrives for a control
  // that is going away.
  if (s != nullptr && s->bar.repeatTimer != 0) engine::StopElementTimer(context, &s->bar.repeatTimer);
  return FormDestructFont(s);
}

base::StatusCode DrawListBox(ElementInstance* instance, PresentationContext* context, qdk::QdkObject*,
                             engine::ViewSurface* view, const engine::PixelRect& clip) {
  FormControlState* s = nullptr;
  render::RasterRect inner, cut;
  if (!PaintArea(instance, context, clip, &s, &inner, &cut)) return base::kSuccess;
  const render::PixelSurface surface = engine::ViewPixels(view);
  engine::LockPresentation(context);
  UpdateListMetrics(context, instance, s, inner);
  DrawItems(surface, instance, s, FormListItems(context, instance), inner, cut);
  // Drawn after the items, which use the full inner width, so the bar covers the ends of their
  // rows.
  if ((s->styleFlags & kStyleScrollBar) != 0) DrawScrollBar(surface, &s->bar, inner, cut);
  engine::UnlockPresentation(context);
  return base::kSuccess;
}

base::StatusCode ListPropertyChanged(ElementInstance* instance, PresentationContext* context, uint32_t mask0,
                                     uint32_t) {
  FormControlState* s = FormStateOf(instance);
  if (s != nullptr) FormCommonPropertyChanged(instance, context, s, mask0);
  return base::kSuccess;
}

int32_t ListLeftDown(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y) {
  FormControlState* s = FormStateOf(instance);
  render::RasterRect inner;
  if (s == nullptr || !FormInnerRect(context, instance, &inner)) return 1;
  // Refreshed before the hit test, so that the line under the pointer is judged by the current
  // text and height.
  UpdateListMetrics(context, instance, s, inner);
  const int32_t before = s->caretIndex;
  if (InBarStrip(s, x, inner.x + inner.width)) {
    TrackScrollBar(context, instance, &s->bar, y, inner, true);
  } else {
    const int32_t line = LineAt(y - inner.y, s->bar);
    // A press below the last item leaves the selection as it was, but the control still takes the
    // focus.
    if (line >= 0 && line < s->bar.itemCount) {
      s->caretIndex = line;
      ScrollIntoView(s);
    }
  }
  SetFormFocus(context, instance, x, y);
  // Pressing the item that is already selected fires no input event.
  if (s->caretIndex != before) FireFormInput(context, instance);
  return 0;
}

// Ends a scroll bar press for both button up and pointer exit, and redraws if the bar was held.
// Button up returns 0 and pointer exit returns 1.
int32_t ListRelease(PresentationContext* context, ElementInstance* instance, bool consume) {
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr) return 1;
  int32_t held = 0;
  ReleaseScrollBar(context, instance, &s->bar, &held);
  if (held != 0) RedrawFormControl(context, instance);
  return consume ? 0 : 1;
}

int32_t ListLeftUp(PresentationContext* context, ElementInstance* instance, int32_t, int32_t) {
  return ListRelease(context, instance, true);
}
int32_t ListMouseExit(PresentationContext* context, ElementInstance* instance, int32_t, int32_t) {
  return ListRelease(context, instance, false);
}

// The selection after a navigation key; the same index when the key cannot move it.
int32_t NavigatedIndex(const FormControlState* s, uintptr_t key) {
  // A page is at least one line, so the page keys still move when no whole line fits.
  const int32_t last = s->bar.itemCount - 1, at = s->caretIndex, page = std::max(s->bar.visible, 1);
  switch (key) {
    case kKeyUp:
    case kKeyLeft: return at > 0 ? at - 1 : at;
    case kKeyDown:
    case kKeyRight: return at < last ? at + 1 : at;
    case kKeyPageUp: return std::max(at - page, 0);
    // From item 2 with a page of 7 and last item 5, min(9, 5) selects 5. The outer max keeps an
    // empty list, where last is -1, from giving a negative index.
    case kKeyPageDown: return std::max(std::min(at + page, last), 0);
    case kKeyHome: return 0;
    case kKeyEnd: return std::max(last, 0);
    default: return at;
  }
}

int32_t ListKeyDown(PresentationContext* context, ElementInstance* instance, uintptr_t key, intptr_t) {
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr || (s->stateFlags & kFormFocused) == 0) return 1;
  if (key == kKeyTab) {
    CycleFormFocus(context, instance, !GetFormPlatform().keyHeld(kKeyShift));
    return 0;
  }
  render::RasterRect inner;
  FormInnerRect(context, instance, &inner);
  UpdateListMetrics(context, instance, s, inner);
  // An empty list has nothing to select, so the key is consumed without a change.
  if (s->bar.itemCount == 0) return 0;
  const int32_t index = NavigatedIndex(s, key);
  if (index == s->caretIndex) return 0;
  // The new index is stored and scrolled into view before the redraw and the event, so both find
  // the final state.
  s->caretIndex = index;
  ScrollIntoView(s);
  RedrawFormControl(context, instance);
  FireFormInput(context, instance);
  return 0;
}

int32_t ListMouseMove(PresentationContext* context, ElementInstance* instance, int32_t, int32_t y, uintptr_t) {
  FormControlState* s = FormStateOf(instance);
  render::RasterRect inner;
  // Movement matters only while the thumb is held; hovering over a list box does not change its
  // selection.
  if (s == nullptr || (s->bar.flags & kBarThumb) == 0 || !FormInnerRect(context, instance, &inner)) return 1;
  if (TrackScrollBar(context, instance, &s->bar, y - inner.y, inner, false) != 0) RedrawFormControl(context, instance);
  return 1;
}

int32_t ListTimer(PresentationContext* context, ElementInstance* instance, uint32_t timerId) {
  FormControlState* s = FormStateOf(instance);
  render::RasterRect inner;
  // An idle bar has repeatTimer 0, so id 0 is refused explicitly; otherwise it would match a bar
  // that has no timer running.
  if (s == nullptr || timerId == 0 || timerId != s->bar.repeatTimer || !FormInnerRect(context, instance, &inner)) {
    return 1;
  }
  // Repeats the scroll step at the last pointer position, since a timer tick brings no
  // coordinates.
  if (TrackScrollBar(context, instance, &s->bar, s->bar.lastY, inner, false) != 0) RedrawFormControl(context, instance);
  return 0;
}

}  // namespace

int32_t FormGetListIndex(PresentationContext*, ElementInstance* instance, uintptr_t* value) {
  const uint32_t kind = FormKindOf(instance);
  if (kind != kFormCombo && kind != kFormList) return kMsgNoSuchAttribute;
  *value = static_cast<uintptr_t>(static_cast<uint32_t>(FormStateOf(instance)->caretIndex));
  return 0;
}

int32_t FormSetListIndex(PresentationContext*, ElementInstance* instance, uintptr_t value) {
  const uint32_t kind = FormKindOf(instance);
  if (kind != kFormCombo && kind != kFormList) return kMsgNoSuchAttribute;
  // Stores the index alone: no scrolling, redraw or input event follows from here. On a combo box
  // the same field is the text caret while the list is closed.
  FormStateOf(instance)->caretIndex = static_cast<int32_t>(value);
  return 0;
}

// --- Combo box ---

namespace {

// The combo box's edit text: line 0 of the item list.
void TakeLineZero(PresentationContext* context, ElementInstance* instance, FormControlState* s) {
  const char* text = nullptr;
  int32_t length = 0;
  GetFormControlTextSource(context, instance, &text, &length);
  // The copy guarantees a terminating zero, which GetTextLine needs for its searches.
  const std::string copy(text, static_cast<size_t>(length));
  char line[kComboLineSize];
  // Takes the first line as written. With the sorted style this can differ from the first row of
  // the drop-down, because the sort happens in FormListItems.
  const int32_t n = GetTextLine(copy.c_str(), 0, line, sizeof line);
  SetEditText(s, line, n);
}

// A failed registration of the drop-down's window class is reported as failure of the type's
// set-up; ComboClassTerm is its counterpart.
base::StatusCode ComboClassInit() { return GetFormPlatform().registerListClass() ? base::kSuccess : base::kFail; }
void ComboClassTerm() { GetFormPlatform().unregisterListClass(); }

base::StatusCode ComboConstruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject*, uint64_t) {
  FormControlState* s = ConstructFormState(instance, context, kFormCombo);
  if (s != nullptr) TakeLineZero(context, instance, s);
  return base::kSuccess;
}

base::StatusCode ComboDestruct(ElementInstance* instance, PresentationContext* context, qdk::QdkObject*) {
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr) return base::kSuccess;
  // The list goes first, so its timer, window and surface are released while the rest of the state
  // is still intact.
  CloseComboList(context, s);
  DestructEditState(context, s);
  return base::kSuccess;
}

int32_t DropButtonWidth(PresentationContext* context) {
  int32_t width = kPageUnits16;
  ScaleToView(context, kPageUnits16, 0, &width);
  return width;
}

base::StatusCode DrawComboBoxFace(ElementInstance* instance, PresentationContext* context, qdk::QdkObject*,
                                  engine::ViewSurface* view, const engine::PixelRect& clip) {
  FormControlState* s = nullptr;
  render::RasterRect inner, cut;
  if (!PaintArea(instance, context, clip, &s, &inner, &cut)) return base::kSuccess;
  const render::PixelSurface surface = engine::ViewPixels(view);
  // Limited to the inner width, so that in a very narrow control the button does not reach out to
  // the left.
  const int32_t button = std::min(DropButtonWidth(context), inner.width);
  const render::RasterRect drop{inner.x + inner.width - button, inner.y, button, inner.height};
  // The inset is taken off the width as well, so the text area ends where the button begins. With
  // inner.x 10, width 100 and a 16-pixel button, the button starts at 94 and so the text stops at
  // 94.
  const render::RasterRect area{inner.x + kTextInset, inner.y + kTextInset, drop.x - inner.x - kTextInset,
                                inner.height - kTextInset};
  engine::LockPresentation(context);
  // The open flag selects the button's look, so opening or closing the list calls for a redraw of
  // the face.
  DrawFormFrame(surface, drop, FormFrame::kCombo, (s->stateFlags & kFormListOpen) != 0, cut);
  render::RasterRect textCut;
  // The text has its own clip, so a long text does not run under the button. With no room for text
  // the button is still drawn.
  if (area.width > 0 && area.height > 0 && ClipFormControl(context, area, clip, &textCut) != 0) {
    RefreshLineHeight(s);
    DrawFormControlText(surface, area, s, instance, textCut);
  }
  engine::UnlockPresentation(context);
  return base::kSuccess;
}

base::StatusCode ComboPropertyChanged(ElementInstance* instance, PresentationContext* context, uint32_t mask0,
                                      uint32_t) {
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr) return base::kSuccess;
  FormCommonPropertyChanged(instance, context, s, mask0);
  // A change of the item text replaces the edit text with its first line, including anything the
  // user has typed.
  if ((mask0 & FormMaskBit(FormPropertiesOf(instance->tag).texts)) != 0) TakeLineZero(context, instance, s);
  return base::kSuccess;
}

int32_t ComboLeftDown(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y) {
  FormControlState* s = FormStateOf(instance);
  render::RasterRect inner;
  if (s == nullptr || !FormInnerRect(context, instance, &inner)) return 1;
  if (x >= inner.x + inner.width - DropButtonWidth(context)) {
    // The press that took the focus from the open list closed it already: it stays closed.
    const bool justClosed = s->listClosedByFocus && engine::Platform().tickCount() - s->listClosedAt < kReopenGuardMs;
    // Cleared by each press on the button, so the guard can swallow one press at most. If the list
    // closed at tick 10000, a press at 10020 leaves it closed, while one at 10600 opens it.
    s->listClosedByFocus = false;
    if (justClosed) return 0;
    if ((s->stateFlags & kFormListOpen) != 0) {
      CloseComboList(context, s);
      RedrawFormControl(context, instance);
    } else {
      OpenComboList(context, instance);
    }
    return 0;
  }
  SetFormFocus(context, instance, x, y);
  return 0;
}

// The drop-down's client area starts at its own origin, not at the control's position. Without a
// surface it is empty.
engine::PixelRect ListClientRect(const FormControlState* s) {
  const engine::ViewSurface* list = s->dropDownSurface;
  return list != nullptr ? engine::PixelRect{0, 0, list->rect.width, list->rect.height} : engine::PixelRect{};
}

int32_t ComboTimer(PresentationContext* context, ElementInstance* instance, uint32_t timerId) {
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr || timerId == 0 || timerId != s->bar.repeatTimer) return 1;
  const engine::PixelRect client = ListClientRect(s);
  TrackScrollBar(context, instance, &s->bar, s->bar.lastY, {client.x, client.y, client.width, client.height}, false);
  // The list has its own window, so that window is repainted instead of the control.
  GetFormPlatform().repaintDropDown(s->dropDownWindow);
  return 0;
}

}  // namespace

// Opens the list below the control. Call it with the list closed, as ComboLeftDown does, because
// the surface and window fields are overwritten without releasing old ones.
void OpenComboList(PresentationContext* context, ElementInstance* instance) {
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr || context == nullptr || context->view == nullptr) return;
  RefreshLineHeight(s);
  const uint32_t rows =
      qdk::QueryTagParamDefault(instance->chunk, FormPropertiesOf(instance->tag).rows, kDefaultDropDownRows);
  // Rows beyond the screen's height are cut: the list is never taller than the view allows a window.
  constexpr int64_t kMaxListHeight = 16384;
  // Rounded like LinePixels: 5 rows at line height 3456 are 17280, plus 128 and shifted make 68
  // pixels, in which VisibleLines counts 5 rows again. The result is at least 1 pixel, so a
  // surface can be made.
  const int32_t height = static_cast<int32_t>(
      std::clamp<int64_t>((int64_t{s->bar.lineHeight} * std::min<uint32_t>(rows, 4096) + 128) >> 8, 1, kMaxListHeight));
  const engine::PixelRect rect{instance->rect.x, instance->rect.y + instance->rect.height, instance->rect.width,
                               height};
  if (rect.width <= 0) return;
  engine::ViewSurface* surface = nullptr;
  // Created before any state changes, so a failure leaves the combo box closed as it was.
  if (engine::CreateOffscreenView(rect.width, rect.height, context->view->bitsPerPixel, &surface) != base::kSuccess) {
    return;
  }
  s->stateFlags |= kFormListOpen;
  s->bar.top = 0;
  // From here caretIndex is the highlighted row, starting with the first, and the text caret's
  // position is given up.
  s->caretIndex = 0;
  s->dropDownSurface = surface;
  s->bar.itemCount = static_cast<int32_t>(FormListItems(context, instance).size());
  s->bar.visible = VisibleLines(height, s->bar.lineHeight);
  // Called once the flag, surface and counts are set, since ComboListPaint returns null without a
  // surface and the list's input handlers ignore events without the flag.
  s->dropDownWindow = GetFormPlatform().openDropDown(context, instance, rect);
  SetFormFocus(context, instance, 0, 0);
}

void CloseComboList(PresentationContext* context, FormControlState* s) {
  if (s == nullptr) return;
  if (s->bar.repeatTimer != 0) engine::StopElementTimer(context, &s->bar.repeatTimer);
  // The handle and the open flag are cleared before the window is closed. If closing it calls
  // ComboListKillFocus, that sees a closed list and returns instead of closing it again.
  void* window = s->dropDownWindow;
  s->dropDownWindow = nullptr;
  s->stateFlags &= ~kFormListOpen;
  if (window != nullptr) GetFormPlatform().closeDropDown(window);
  // Read again after the window is closed: if that led to ComboListDestroyed, the surface is
  // already freed and the field is null.
  if (s->dropDownSurface != nullptr) {
    engine::FreeOffscreenView(s->dropDownSurface);
    s->dropDownSurface = nullptr;
  }
}

void ComboListMouseMove(PresentationContext* context, ElementInstance* instance, int32_t, int32_t y) {
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr || (s->stateFlags & kFormListOpen) == 0) return;
  // While the thumb is held the pointer scrolls, and the highlight stays on its item.
  if ((s->bar.flags & kBarThumb) != 0) {
    const engine::PixelRect client = ListClientRect(s);
    TrackScrollBar(context, instance, &s->bar, y, {client.x, client.y, client.width, client.height}, false);
    GetFormPlatform().repaintDropDown(s->dropDownWindow);
    return;
  }
  const int32_t line = LineAt(y, s->bar);
  // Outside the items the last highlight stays, and moving within the same row causes no repaint.
  if (line < 0 || line >= s->bar.itemCount || line == s->caretIndex) return;
  s->caretIndex = line;
  GetFormPlatform().repaintDropDown(s->dropDownWindow);
}

void ComboListLeftDown(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y) {
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr || (s->stateFlags & kFormListOpen) == 0) return;
  const engine::PixelRect client = ListClientRect(s);
  // A press on an item does nothing yet; the choice is made when the button is released.
  if (!InBarStrip(s, x, client.width)) return;
  TrackScrollBar(context, instance, &s->bar, y, {client.x, client.y, client.width, client.height}, true);
  GetFormPlatform().repaintDropDown(s->dropDownWindow);
}

void ComboListLeftUp(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t) {
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr || (s->stateFlags & kFormListOpen) == 0) return;
  const engine::PixelRect client = ListClientRect(s);
  // Releasing the thumb counts as the end of scrolling even if the pointer has left the strip, so
  // the list stays open and nothing is chosen.
  if ((s->bar.flags & kBarThumb) != 0 || InBarStrip(s, x, client.width)) {
    int32_t held = 0;
    ReleaseScrollBar(context, instance, &s->bar, &held);
    GetFormPlatform().repaintDropDown(s->dropDownWindow);
    return;
  }
  const std::vector<std::string> items = FormListItems(context, instance);
  // The highlighted row is chosen, not the row at the release point. An index past the last item,
  // as in an empty list, gives an empty text.
  const size_t chosen = static_cast<size_t>(std::max(s->caretIndex, 0));
  const std::string text = chosen < items.size() ? items[chosen] : std::string();
  SetFormContent(context, instance, text.c_str());
  CloseComboList(context, s);
  RedrawFormControl(context, instance);
  // Read before the event, so that nothing after FireFormInput uses the context or the state,
  // which a handler may have changed.
  void* window = context->window;
  FireFormInput(context, instance);
  GetFormPlatform().focusWindow(window);
}

void ComboListKillFocus(PresentationContext* context, ElementInstance* instance) {
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr || (s->stateFlags & kFormListOpen) == 0) return;
  // Closed before the mark and the time are set; ComboLeftDown uses both to recognise a button
  // press that caused this loss of focus.
  CloseComboList(context, s);
  s->listClosedByFocus = true;
  s->listClosedAt = engine::Platform().tickCount();
  RedrawFormControl(context, instance);
  GetFormPlatform().focusWindow(context->window);
}

// Paints the list into its off-screen surface and returns it for display. The surface still
// belongs to the state, so the caller must not free it or keep it beyond the closing of the list.
engine::ViewSurface* ComboListPaint(PresentationContext* context, ElementInstance* instance) {
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr || s->dropDownSurface == nullptr) return nullptr;
  engine::ViewSurface* list = s->dropDownSurface;
  const render::PixelSurface surface = engine::ViewPixels(list);
  const render::RasterRect client{0, 0, list->rect.width, list->rect.height};
  engine::LockPresentation(context);
  FillFormRect(surface, client, FormSystemColour(kColorWindow), client);
  RefreshLineHeight(s);
  const std::vector<std::string> items = FormListItems(context, instance);
  // The same steps as UpdateListMetrics, but with the items already at hand, so the text is split
  // once per paint.
  s->bar.itemCount = static_cast<int32_t>(items.size());
  s->bar.visible = VisibleLines(client.height, s->bar.lineHeight);
  s->bar.top = ClampScrollTop(s->bar.top, s->bar.itemCount, s->bar.visible);
  const bool bar = (s->styleFlags & kStyleScrollBar) != 0;
  // Rows end at the scroll bar, so the selection colour does not run beneath it, unlike in
  // DrawListBox, where the bar is drawn over the rows.
  const render::RasterRect area{client.x, client.y, client.width - (bar ? s->bar.barWidth : 0), client.height};
  DrawItems(surface, instance, s, items, area, client);
  if (bar) DrawScrollBar(surface, &s->bar, client, client);
  engine::UnlockPresentation(context);
  return list;
}

// For a window that is already gone: the handle is dropped without closeDropDown and the surface
// is freed. After CloseComboList both fields are null and this changes nothing.
void ComboListDestroyed(ElementInstance* instance) {
  FormControlState* s = FormStateOf(instance);
  if (s == nullptr) return;
  s->dropDownWindow = nullptr;
  s->stateFlags &= ~kFormListOpen;
  if (s->dropDownSurface != nullptr) {
    engine::FreeOffscreenView(s->dropDownSurface);
    s->dropDownSurface = nullptr;
  }
}

// --- Tables ---

namespace {

// The names match kComboProperties by position and end with an empty name, so a new property needs
// its name and its entry at the same place.
const char kComboPropertyNames[] = "content\0number\0text\0itemcolor\0selectcolor\0selectbackground\0listindex\0";
const engine::ScriptPropertyEntry kComboProperties[] = {
    {engine::kPropComputed | engine::kValText, 0, 0, 0, FormGetContent, FormSetContent, nullptr, nullptr},
    {engine::kPropComputed | engine::kValNumber, 0, 0, 0, FormGetNumber, FormSetNumber, nullptr, nullptr},
    {engine::kPropSubRecord | engine::kValText, 0, 12, qdk::kDescTexts, nullptr, nullptr, nullptr, nullptr},
    {engine::kPropStored | engine::kValNumber, 0, 13, 0, nullptr, nullptr, nullptr, nullptr},
    {engine::kPropStored | engine::kValNumber, 0, 16, 0, nullptr, nullptr, nullptr, nullptr},
    {engine::kPropStored | engine::kValNumber, 0, 15, 0, nullptr, nullptr, nullptr, nullptr},
    {engine::kPropComputed | engine::kValNumber, 0, 0, 0, FormGetListIndex, FormSetListIndex, nullptr, nullptr},
};

const char kListPropertyNames[] = "text\0itemcolor\0selectcolor\0selectbackground\0listindex\0";
// Shares the combo box's table from its third entry, leaving out content and number.
// kListPropertyNames must follow the same order, and adding an entry near the front of the shared
// table shifts this offset.
const engine::ScriptPropertyEntry* const kListProperties = kComboProperties + 2;

base::StatusCode ComboGetProperties(ElementInstance*, const char** names, const engine::ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kComboPropertyNames;
  if (entries != nullptr) *entries = kComboProperties;
  return base::kSuccess;
}

base::StatusCode ListGetProperties(ElementInstance*, const char** names, const engine::ScriptPropertyEntry** entries) {
  if (names != nullptr) *names = kListPropertyNames;
  if (entries != nullptr) *entries = kListProperties;
  return base::kSuccess;
}

// The resize slot is empty; the list's metrics are worked out again at each paint and press.
const engine::ElementType kListType = {
    {0, 0, 0},
    nullptr,
    nullptr,
    MakeFormMethods(ListConstruct, ListDestruct, DrawListBox, nullptr, ListPropertyChanged, ListGetProperties)};

const engine::ElementType kComboType = {{0, 0, 0},
                                        ComboClassInit,
                                        ComboClassTerm,
                                        MakeFormMethods(ComboConstruct, ComboDestruct, DrawComboBoxFace, EditResized,
                                                        ComboPropertyChanged, ComboGetProperties)};

// Button up and pointer exit both have handlers, so a scroll bar press ends either way. Key up and
// characters are passed on with 1.
const engine::InputInterface kListInput = {
    {0, 0, 0}, ListLeftUp, ListLeftDown, PassPoint,     ListMouseExit, ListKeyDown,
    PassKey,   PassKey,    ListLeftDown, ListMouseMove, ListTimer,
};

// Keys and characters go to the edit handlers, so the arrow keys move through the text and not
// through the items; rows of the open list are highlighted by the pointer.
const engine::InputInterface kComboInput = {
    {0, 0, 0}, PassPoint,     ComboLeftDown, PassPoint,     PassPoint,  EditKeyDown,
    EditKeyUp, EditCharacter, ComboLeftDown, EditMouseMove, ComboTimer,
};

}  // namespace

const engine::ElementType& ListBoxElementType() { return kListType; }
const engine::ElementType& ComboBoxElementType() { return kComboType; }
const engine::InputInterface& ListBoxInput() { return kListInput; }
const engine::InputInterface& ComboBoxInput() { return kComboInput; }

}  // namespace control
