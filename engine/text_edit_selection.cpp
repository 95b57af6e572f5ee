// The selection of an edited TEXT element: its ends following the caret, anchored by a click or by
// Shift, ended and deleted; and the mouse handlers that click and drag it (see text_edit_internal.h).
#include <algorithm>
#include <utility>

#include "engine/presentation.h"
#include "engine/text_edit_internal.h"

namespace engine {

namespace textedit {

namespace {

// The mouse stays with the element while the button is held (the engine's capture and the window's).
void CaptureForDrag(const EditCall& call) {
  CaptureMouse(call.context, call.instance);
  if (call.context != nullptr) Platform().captureMouse(call.context->window);
}

// Gate of the button and move handlers: besides an edited element it needs a context whose source
// is kSourceHosted. When it fails those handlers return 1 and change nothing.
bool MouseEditing(PresentationContext* context, ElementInstance* instance, EditCall* call) {
  return EditingCall(context, instance, call) && context != nullptr && context->source == kSourceHosted;
}

}  // namespace

// The direction says which end follows the caret: the end at zero or above, the start below zero.
// The other end is the anchor and stays put. Without kTextSelecting, caret moves leave both ends
// alone.
void UpdateSelectionFromCaret(TextState* state) {
  if ((state->flags & kTextSelecting) == 0) return;
  if (state->direction >= 0) {
    state->selectionEnd = state->caret;
  } else {
    state->selectionStart = state->caret;
  }
  // The caret has crossed the anchor, so the ends trade places and the direction flips, which
  // keeps start at or before end. With 5 to 9 and direction 1, a caret at 2 gives an end of 2,
  // swapped to 2 to 5 with direction -1; the next move then changes the start.
  if (state->selectionEnd.offset < state->selectionStart.offset) {
    std::swap(state->selectionStart, state->selectionEnd);
    state->direction = -state->direction;
  }
  // Ends that meet only hide the selection. kTextSelecting stays set, so dragging back over the
  // anchor and out again goes on from the same place.
  if (state->selectionEnd.offset == state->selectionStart.offset) {
    state->flags &= ~kTextSelectionShown;
  } else {
    state->flags |= kTextSelectionShown;
  }
  RefreshTextPositions(state);
}

void StartSelection(TextState* state) {
  // A shown selection keeps its anchor, so pressing Shift again extends it rather than starting
  // over at the caret.
  if (HasSelection(state)) return;
  state->selectionStart = state->caret;
  state->selectionEnd = state->caret;
  state->direction = 1;
}

void EndSelectionMode(TextState* state, bool keepSelecting) {
  state->flags &= ~kTextSelectionShown;
  if (!keepSelecting) state->flags &= ~kTextSelecting;
  state->selectionStart = state->caret;
  state->selectionEnd = state->caret;
  state->direction = 1;
}

base::StatusCode DeleteSelectionInStep(TextState* state, bool keepFormat, bool* deleted) {
  if (deleted != nullptr) *deleted = false;
  if (!HasSelection(state)) return base::kSuccess;
  RichTextDocument* doc = &state->document;
  // The ends are ordered here as well, so the range is valid whichever of them is the greater.
  const uint32_t start = std::min(state->selectionStart.offset, state->selectionEnd.offset);
  const uint32_t end = std::max(state->selectionStart.offset, state->selectionEnd.offset);
  // The common format has to be read before DeleteRange, since the runs that carry it go with the
  // text. As the pending format it then applies to what is typed in place of the selection.
  if (keepFormat) {
    CharFormat common;
    CommonFormatOver(doc, start, end, false, &common);
    state->pendingChar = common;
    state->flags |= kTextPendingChar;
  }
  base::StatusCode status = DeleteRange(doc, start, end);
  if (status != base::kSuccess) return status;
  state->flags &= ~(kTextSelectionShown | kTextSelecting);
  // The caret and both ends collapse to the start, the one offset of the old range that still
  // marks the same place: deleting 4 to 9 leaves all three at 4.
  state->caret.offset = start;
  state->selectionStart.offset = start;
  state->selectionEnd.offset = start;
  if (deleted != nullptr) *deleted = true;
  return base::kSuccess;
}

base::StatusCode DeleteSelection(const EditCall& call, bool keepFormat, bool* deleted) {
  if (deleted != nullptr) *deleted = false;
  // Leaving early spares an empty selection the copy and layout of an edit step, and the text is
  // not counted as modified.
  if (!HasSelection(call.state)) return base::kSuccess;
  return EditStep(call, [&] { return DeleteSelectionInStep(call.state, keepFormat, deleted); });
}

void SelectionBounds(const TextState* state, uint32_t* start, uint32_t* end) {
  *start = std::min(state->selectionStart.offset, state->selectionEnd.offset);
  *end = std::max(state->selectionStart.offset, state->selectionEnd.offset);
  const uint32_t limit = TextSize(&state->document);
  *start = std::min(*start, limit);
  *end = std::min(*end, limit);
  // Without a shown selection the two ends may still differ, so the range is closed at its start.
  if (!HasSelection(state)) *end = *start;
}

void ClickAt(const EditCall& call, int32_t x, int32_t y, bool drag) {
  TextState* state = call.state;
  if (Count(&state->document) == 0) return;
  // A plain click drops the old selection and its anchor. With Shift held, or for a drag, both
  // survive and the move below extends them.
  if (!drag && (state->flags & kTextShiftHeld) == 0) EndSelectionMode(state, false);
  const uint32_t offset = OffsetAtPoint(state, x - state->textRect.x, y - state->textRect.y);
  // Not selecting yet: the caret goes to the clicked offset first, because StartSelection takes
  // the anchor from the caret. Only then is selecting switched on, so the drag that follows
  // stretches from this point.
  if ((state->flags & kTextSelecting) == 0) {
    state->caret.offset = offset;
    RefreshTextPositions(state);
    StartSelection(state);
    state->flags |= kTextSelecting;
  }
  MoveCaretTo(call, offset, false);
  state->flags |= kTextCaretShown;
}

// --- The mouse ---

void ReleaseDrag(const EditCall& call) {
  call.state->flags &= ~kTextButtonHeld;
  ReleaseMouse(call.context, call.instance);
  if (call.context != nullptr) Platform().releaseMouse(call.context->window);
}

int32_t TextLeftDown(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y) {
  EditCall call;
  if (!MouseEditing(context, instance, &call)) return 1;
  // An empty text takes the click but does not set kTextButtonHeld, so later mouse moves are not
  // treated as a drag.
  if (Count(&call.state->document) == 0) return 0;
  ClickAt(call, x, y, false);
  call.state->flags |= kTextButtonHeld | kTextCaretShown;
  CaptureForDrag(call);
  return 0;
}

int32_t TextLeftUp(PresentationContext* context, ElementInstance* instance, int32_t, int32_t) {
  EditCall call;
  if (!MouseEditing(context, instance, &call)) return 1;
  PostTextInput(context);
  ReleaseDrag(call);
  // The selection stays shown after the button is let go; only its following of the caret ends.
  // With Shift held it continues, so the arrow keys can extend what was dragged.
  if ((call.state->flags & kTextShiftHeld) == 0) call.state->flags &= ~kTextSelecting;
  PlaceCaret(call);
  return 0;
}

int32_t TextMouseMove(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y, uintptr_t) {
  EditCall call;
  // Moves count only between button down and up. ClickAt has set kTextSelecting by then, so moving
  // the caret is enough to stretch the selection.
  if (!MouseEditing(context, instance, &call) || (call.state->flags & kTextButtonHeld) == 0) return 1;
  const TextState* state = call.state;
  MoveCaretTo(call, OffsetAtPoint(state, x - state->textRect.x, y - state->textRect.y), false);
  return 0;
}

int32_t TextMouseEnter(PresentationContext*, ElementInstance*, int32_t, int32_t) { return 1; }

int32_t TextMouseExit(PresentationContext* context, ElementInstance* instance, int32_t, int32_t) {
  EditCall call;
  if (EditingCall(context, instance, &call)) RedrawEditedText(call);
  return 1;
}

}  // namespace textedit

}  // namespace engine
