// Typing into an edited TEXT element: characters, tabs and line breaks, Backspace and Delete, a document
// inserted at the caret, and the key handlers (see text_edit_internal.h).
#include <algorithm>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "engine/presentation.h"
#include "engine/text_edit_internal.h"
#include "engine/view.h"
#include "render/font_manager.h"
#include "render/richtext_layout.h"

namespace engine {

namespace textedit {

namespace {

// A document without runs (an empty text) gets its end-of-text run in the view's font, so that typed
// text has a place to go.
base::StatusCode EnsureEndRun(const EditCall& call) {
  RichTextDocument* doc = &call.state->document;
  if (Count(doc) > 0) return base::kSuccess;
  const ViewSurface* view = call.context != nullptr ? call.context->view : nullptr;
  // The face used when there is no view to take one from.
  char face[render::kRtfFaceNameSize] = "Arial";
  int32_t size = static_cast<int32_t>(kViewDefaultFontSize);
  if (view != nullptr) {
    // The copy stops one byte short of the buffer and the rest is zeroed, so the name stays
    // terminated even if the view's name fills its whole field.
    std::memset(face, 0, sizeof face);
    std::memcpy(face, view->fontName, strnlen(view->fontName, std::min<size_t>(kViewFontNameSize, sizeof face - 1)));
    // The size is capped at 65535 before the conversion to a signed value; 70000 becomes 65535.
    size = static_cast<int32_t>(std::min<uint32_t>(view->fontSize, 0xFFFF));
  }
  // A document without a paragraph table has not been set up yet. This has to come before the font
  // is added.
  if (doc->paragraphs == nullptr) {
    const render::RtfContext context{render::FontManagerRtfServices(), Platform().windowTextColor()};
    if (render::InitRichText(doc, &context) != render::kRtfOk) return base::kErrorOutOfMemory;
  }
  const int32_t number = FontNumberForFace(doc, face, 0);
  if (number < 0) return base::kErrorOutOfMemory;
  CharFormat end = render::DefaultCharFormat(doc->windowTextColor);
  // The automatic colour flag has to go, or the explicit colour set next would not be the one that
  // counts.
  end.effects = (end.effects & ~render::kEffectAutoColor) | render::kRunEndOfText;
  end.color = 0;  // black, as a plain text without a colour
  end.height = end.width = size;
  end.fontNumber = number;
  std::memcpy(end.faceName, face, sizeof face);
  return render::InsertRun(doc, -1, "", 1, &end, 0);
}

// Makes sure the caret lies in a text run (a pending format gets a run of its own); the run's index
// and the offset to insert at.
base::StatusCode PrepareTypingRun(TextState* state, uint32_t* runIndex) {
  RichTextDocument* doc = &state->document;
  const uint32_t offset = state->caret.offset;
  uint32_t index = 0;
  int32_t at = 0;
  // At the border of two runs the caret leans to the end of the earlier one, so typing carries on
  // in the format of the text before it.
  LocateOffset(doc, offset, Lean::kCaret, &index, &at);
  if (Count(doc) == 0) return base::kFail;
  if ((state->flags & kTextPendingChar) != 0) {
    // Copied by value, because the split and the insertion below change the run array and a
    // pointer into it could go stale.
    const TextRun base = *RunAt(doc, index);
    CharFormat format = base.format;
    render::TrueTypeFont* font = base.font;
    base::StatusCode status = ApplyRunFormat(doc, &format, &font, state->pendingChar);
    if (status != base::kSuccess) return status;
    // The pending format gets an empty run between the two halves. With the caret at 3 in "abcdef"
    // the runs become "abc", the empty one and "def", and the typed byte goes into the middle one.
    uint32_t split = 0;
    status = SplitAt(doc, offset, &split);
    if (status != base::kSuccess) return status;
    // A split at the very end can give an index equal to the run count, so the model run is
    // clamped to the last one.
    TextRun run = EmptyRun(doc, *RunAt(doc, std::min(split, Count(doc) - 1)), format);
    // The paragraph comes from the run the caret was located in, as the run at the split may
    // belong to a different one.
    run.paragraph = base.paragraph;
    if (font != nullptr) run.font = font;
    status = InsertRunRecord(doc, split, run);
    if (status != base::kSuccess) return status;
    if ((state->flags & kTextPendingPara) != 0) {
      TextParagraph* paragraph = render::RichTextParagraphAt(doc, run.paragraph);
      if (paragraph != nullptr) ApplyParagraph(paragraph, state->pendingPara);
    }
    // The new run record was put in without adjusting its neighbours, so the offsets are brought
    // up to date before the index is handed out.
    render::RecomputeRunOffsets(doc);
    *runIndex = split;
    return base::kSuccess;
  }
  const TextRun* run = RunAt(doc, index);
  // Typed text must not lengthen a tab run. With the caret behind the tab, the place to type is
  // the start of the following run.
  if ((Kind(run) & render::kRunTab) != 0 && at > 0 && index + 1 < Count(doc)) {
    ++index;  // a tab passes the caret on to the next run
    run = RunAt(doc, index);
    at = 0;
  }
  if (IsTextRun(run)) {
    *runIndex = index;
    return base::kSuccess;
  }
  // At a paragraph end, a tab or the end of the text: an empty run in the neighbouring run's format.
  const TextRun* neighbour = run;
  // The text run just before is preferred as the model for the format; without one, the run at the
  // caret serves itself.
  if (index > 0 && IsTextRun(RunAt(doc, index - 1))) neighbour = RunAt(doc, index - 1);
  TextRun fresh = EmptyRun(doc, *run, neighbour->format);
  fresh.font = neighbour->font != nullptr ? neighbour->font : run->font;
  // Inserted at the index of the mark, the empty run comes before it, so typed text stays ahead of
  // the paragraph end or end-of-text run.
  base::StatusCode status = InsertRunRecord(doc, index, fresh);
  if (status != base::kSuccess) return status;
  render::RecomputeRunOffsets(doc);
  *runIndex = index;
  return base::kSuccess;
}

// Types one byte as a single edit step: the selection goes, a run is found or made for the caret,
// and the byte is put into it. A failure at any point returns its status to the step, which puts
// the document back.
base::StatusCode TypeByte(const EditCall& call, char byte) {
  TextState* state = call.state;
  return EditStep(call, [&]() -> base::StatusCode {
    // Keeping the format makes typing over a selection take on the look of the replaced text: the
    // common format becomes pending and PrepareTypingRun turns it into a run.
    base::StatusCode status = PrepareInsertion(call, true);
    if (status != base::kSuccess) return status;
    uint32_t runIndex = 0;
    status = PrepareTypingRun(state, &runIndex);
    if (status != base::kSuccess) return status;
    status = InsertIntoRun(&state->document, runIndex, state->caret.offset, &byte, 1);
    if (status != base::kSuccess) return status;
    state->caret.offset += 1;
    state->selectionStart.offset = state->selectionEnd.offset = state->caret.offset;
    // The pending formats are used up, as the run now holds them. The next byte finds the caret at
    // the end of that run and joins it, so no further run is made.
    state->flags &= ~(kTextPendingChar | kTextPendingPara);
    return base::kSuccess;
  });
}

// Return and Tab: the selection goes, a run of its own with CR LF or a tab byte at the caret.
base::StatusCode InsertMark(const EditCall& call, bool lineBreak) {
  TextState* state = call.state;
  return EditStep(call, [&]() -> base::StatusCode {
    // Unlike typing, a mark does not take over the common format of the selection it replaces.
    base::StatusCode status = PrepareInsertion(call, false);
    if (status != base::kSuccess) return status;
    RichTextDocument* doc = &state->document;
    uint32_t index = 0;
    int32_t at = 0;
    // Located only now, since the preparation may have deleted text or added the first run. The
    // format is then copied, so it does not depend on the run array that InsertMarkRun changes.
    LocateOffset(doc, state->caret.offset, Lean::kCaret, &index, &at);
    const TextRun* near = RunAt(doc, index);
    if (near == nullptr) return base::kFail;
    CharFormat format = near->format;
    if ((state->flags & kTextPendingChar) != 0) ApplyRunFormat(nullptr, &format, nullptr, state->pendingChar);
    // A line break is two bytes, so Return at offset 5 leaves the caret at 7, and Tab at 5 leaves
    // it at 6.
    const uint32_t length = lineBreak ? 2 : 1;
    status = InsertMarkRun(doc, state->caret.offset, lineBreak ? "\r\n" : "\t", length,
                           lineBreak ? render::kRunParagraphEnd : render::kRunTab, format);
    if (status != base::kSuccess) return status;
    state->caret.offset += length;
    state->selectionStart.offset = state->selectionEnd.offset = state->caret.offset;
    return base::kSuccess;
  });
}

// Backspace and Delete without a selection: one character, a paragraph end as a whole.
base::StatusCode DeleteCharacter(const EditCall& call, bool forward) {
  TextState* state = call.state;
  RichTextDocument* doc = &state->document;
  const uint32_t offset = state->caret.offset;
  uint32_t start = 0, end = 0;
  if (forward) {
    if (offset >= EndOffset(doc)) return base::kSuccess;
    const TextRun* run = RunHoldingByte(doc, offset);
    // The end-of-text run and numbering text cannot be deleted from here; the key then does
    // nothing.
    if (run == nullptr || (Kind(run) & (render::kRunEndOfText | render::kRunNumbering)) != 0) return base::kSuccess;
    // A paragraph end goes as a whole, so CR and LF are not parted. For one at offset 7 with
    // length 2, Delete at 7 removes 7 to 9; Backspace at 9 looks at byte 8, finds the same run and
    // removes the same range.
    start = IsParagraphEnd(run) ? run->textOffset : offset;
    end = IsParagraphEnd(run) ? run->textOffset + run->textLength : offset + 1;
  } else {
    if (offset == 0) return base::kSuccess;
    // Backspace judges the byte before the caret, so right behind numbering text it stops here.
    const TextRun* run = RunHoldingByte(doc, offset - 1);
    if (run == nullptr || (Kind(run) & render::kRunNumbering) != 0) return base::kSuccess;
    start = IsParagraphEnd(run) ? run->textOffset : offset - 1;
    end = IsParagraphEnd(run) ? run->textOffset + run->textLength : offset;
  }
  return EditStep(call, [&]() -> base::StatusCode {
    base::StatusCode status = DeleteRange(doc, start, end);
    if (status != base::kSuccess) return status;
    state->caret.offset = start;
    state->selectionStart.offset = state->selectionEnd.offset = start;
    state->flags &= ~(kTextPendingChar | kTextPendingPara);
    return base::kSuccess;
  });
}

}  // namespace

base::StatusCode PrepareInsertion(const EditCall& call, bool keepFormat) {
  // Neither call undoes its changes on failure, so this has to run inside an edit step. A document
  // that still has runs passes the second call untouched.
  base::StatusCode status = DeleteSelectionInStep(call.state, keepFormat, nullptr);
  if (status == base::kSuccess) status = EnsureEndRun(call);
  return status;
}

// --- Inserting a document ---

base::StatusCode InsertDocumentAtCaret(TextState* state, RichTextDocument* source) {
  // Works in three stages: the source's tables are merged into the document's, its runs and bytes
  // are gathered aside, and then both are inserted at the caret. Nothing is rolled back here on
  // failure, so it relies on an edit step around it. The source is handed to the merges as
  // changeable and should not be counted on to stay as it was.
  RichTextDocument* doc = &state->document;
  const render::RtfContext context = FontContext(doc);
  // The tables come first, because the runs copied below look up their font number in the
  // document's font table.
  base::StatusCode status = render::MergeFontTable(&context, doc, source);
  if (status == base::kSuccess) status = render::MergeColorTable(doc, source);
  if (status == base::kSuccess) status = render::MergeParagraphs(doc, source);
  if (status != base::kSuccess) return status;
  // Runs and bytes are collected before any run of the document changes, so running out of memory
  // here leaves its run list as it was.
  std::string bytes;
  std::vector<TextRun> runs;
  try {
    for (uint32_t i = 0; i < Count(source); ++i) {
      TextRun run = *RunAt(source, i);
      // The document has an end-of-text run of its own, and runs the layout inserted are not
      // content; the next layout makes its own.
      if ((Kind(&run) & (render::kRunEndOfText | render::kRunLayoutInserted)) != 0) continue;
      const char* text = render::RichTextRunText(source, &run);
      if (run.textLength > 0 && text == nullptr) continue;
      // The mark left by the source's layout does not hold in the new place.
      run.format.effects &= ~render::kRunLayoutPassed;
      // Cleared first, so that a failed lookup cannot leave the source's font pointer in the copy.
      // The document's default font then steps in.
      run.font = nullptr;
      render::FindFontTableEntry(doc->fontTable, run.format.fontNumber, &run.font, nullptr, nullptr, nullptr);
      if (run.font == nullptr) {
        render::FindFontTableEntry(doc->fontTable, doc->defaultFont, &run.font, nullptr, nullptr, nullptr);
      }
      if (run.textLength > 0) bytes.append(text, run.textLength);
      runs.push_back(run);
    }
  } catch (const std::bad_alloc&) {
    return base::kErrorOutOfMemory;
  }
  // Added in 64 bits so the sum cannot wrap, and checked before the first run is split or
  // inserted.
  if (uint64_t{Count(doc)} + runs.size() > render::kRtfMaxRuns) return base::kErrorOutOfMemory;
  const uint32_t offset = state->caret.offset;
  uint32_t index = 0;
  // The split gives the new runs a border to go in at; the index advances with each one, which
  // keeps their order.
  status = SplitAt(doc, offset, &index);
  for (size_t i = 0; status == base::kSuccess && i < runs.size(); ++i) {
    status = InsertRunRecord(doc, index + static_cast<uint32_t>(i), runs[i]);
  }
  if (status == base::kSuccess) {
    // The run records are in place but their text is not until this call adds it as one block in
    // the same order. Offsets are recomputed only once both agree.
    status = InsertTextBytes(doc, offset, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  if (status != base::kSuccess) return status;
  render::RecomputeRunOffsets(doc);
  // The caret ends up behind the inserted text: 10 bytes inserted at 4 leave it at 14.
  state->caret.offset = offset + static_cast<uint32_t>(bytes.size());
  state->selectionStart.offset = state->selectionEnd.offset = state->caret.offset;
  return base::kSuccess;
}

// --- The keys ---

int32_t TextKeyDown(PresentationContext* context, ElementInstance* instance, uintptr_t key, intptr_t) {
  EditCall call;
  if (!EditingCall(context, instance, &call)) return 1;
  TextState* state = call.state;
  const RichTextDocument* doc = &state->document;
  const bool moving = key == kKeyLeft || key == kKeyRight || key == kKeyUp || key == kKeyDown || key == kKeyHome ||
                      key == kKeyEnd || key == kKeyPageUp || key == kKeyPageDown;
  // A move without Shift drops a shown selection and redraws before the caret moves. The move
  // starts from the caret's own offset, not from the nearer edge of the old selection.
  if (moving && (state->flags & kTextShiftHeld) == 0 && HasSelection(state)) {
    EndSelectionMode(state, false);
    RedrawEditedText(call);
  } else if (moving && (state->flags & kTextShiftHeld) == 0) {
    // No selection is shown, but selecting may still be on; left on, this move would begin to
    // stretch one.
    state->flags &= ~kTextSelecting;
  }
  switch (key) {
    case kKeyShift:
      // From here on each caret move carries the selection along. StartSelection puts the anchor
      // at the caret unless a selection is already shown.
      state->flags |= kTextShiftHeld | kTextSelecting;
      StartSelection(state);
      return 0;
    case kKeyControl: state->flags |= kTextCtrlHeld; return 0;
    case kKeyLeft: MoveCaretTo(call, MoveCaretLeft(doc, state->caret.offset), false); return 0;
    case kKeyRight: MoveCaretTo(call, MoveCaretRight(doc, state->caret.offset), false); return 0;
    case kKeyUp: MoveVertically(call, -1, true); return 0;
    case kKeyDown: MoveVertically(call, 1, true); return 0;
    // A page is the height of the text box in pixels, widened to 64 bits before it is negated.
    case kKeyPageUp: MoveVertically(call, -int64_t{state->textRect.height}, false); return 0;
    case kKeyPageDown: MoveVertically(call, state->textRect.height, false); return 0;
    case kKeyHome: MoveToLineEdge(call, false); return 0;
    case kKeyEnd: MoveToLineEdge(call, true); return 0;
    case kKeyBack:
    case kKeyDelete:
      // A selection is deleted in place of a character, and its format is not kept for later
      // typing.
      if (HasSelection(state)) {
        DeleteSelection(call, false, nullptr);
      } else {
        DeleteCharacter(call, key == kKeyDelete);
      }
      return 0;
    case kKeyReturn: InsertMark(call, true); return 0;
    case kKeyTab: InsertMark(call, false); return 0;
    default: return 0;
  }
}

int32_t TextKeyUp(PresentationContext* context, ElementInstance* instance, uintptr_t key, intptr_t) {
  EditCall call;
  if (!EditingCall(context, instance, &call)) return 1;
  // Letting Shift go stops the extending but leaves the selection shown, ready to be deleted or
  // typed over.
  if (key == kKeyShift) call.state->flags &= ~(kTextShiftHeld | kTextSelecting);
  if (key == kKeyControl) call.state->flags &= ~kTextCtrlHeld;
  return 0;
}

int32_t TextChar(PresentationContext* context, ElementInstance* instance, uintptr_t code, intptr_t) {
  EditCall call;
  if (!EditingCall(context, instance, &call)) return 1;
  // Codes below 32 are dropped because TextKeyDown already handles Return, Tab and Backspace; a 13
  // let through here would add a stray byte to the line break. Codes above 0xFF do not fit the
  // single byte that is stored, and with Ctrl held a key is not taken as text.
  if (code < 32 || code > 0xFF || (call.state->flags & kTextCtrlHeld) != 0) return 0;
  TypeByte(call, static_cast<char>(static_cast<uint8_t>(code)));
  return 0;
}

}  // namespace textedit

}  // namespace engine
