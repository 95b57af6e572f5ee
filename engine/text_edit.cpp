// The edit interface of a TEXT element (the table of operations a hosting editor calls) and its input
// interface; the pieces live in the text_edit_*.cpp files (see text_edit_internal.h).
#include "engine/text_edit.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/memblock.h"
#include "engine/presentation.h"
#include "engine/text_edit_internal.h"
#include "engine/view.h"
#include "render/richtext_layout.h"

namespace engine {

using namespace textedit;

namespace {

// The edit timer's period in milliseconds (the system's default caret blink time).
constexpr uint32_t kEditTimerInterval = 500;

// Resolves an interface object to its element and text state. A null object gives a null owner,
// which is handed to StateOf as it is; the operations below test call.state before using it, so
// that one test covers both a missing object and a missing state.
EditCall CallOf(TextEditInterface* object, PresentationContext* context) {
  ElementInstance* owner = object != nullptr ? object->owner : nullptr;
  return EditCall{owner, StateOf(owner), context};
}

// Copies length bytes into a fresh block with a zero byte behind them: 5 bytes take a block of 6,
// with out[5] = 0. On failure *block is not written, which is why the getters set it to null
// beforehand.
base::StatusCode HandOut(const char* bytes, uint32_t length, void** block) {
  // Keeping length below the limit means length + 1 neither exceeds it nor wraps round to 0.
  if (length >= base::kMemBlockMaxSize) return base::kErrorOutOfMemory;
  char* out = static_cast<char*>(base::OwnAllocMem(length + 1));
  if (out == nullptr) return base::kErrorOutOfMemory;
  if (length > 0) std::memcpy(out, bytes, length);
  out[length] = 0;
  *block = out;
  return base::kSuccess;
}

// Frees the interface object alone. The text state is reached through the owner element and is not
// touched here.
base::StatusCode ReleaseTextEdit(TextEditInterface* object) {
  base::OwnFreeMem(object);
  return base::kSuccess;
}

base::StatusCode BeginTextEdit(TextEditInterface* object, PresentationContext* context, int32_t x, int32_t y) {
  EditCall call = CallOf(object, context);
  if (call.state == nullptr) return base::kInvalidArg;
  TextState* state = call.state;
  // Leftover bits of the previous session go first, then editing is switched on, because the click
  // and the edit step below run with kTextEditing set.
  state->flags = (state->flags & ~kTextBeginClears) | kTextEditing;
  // Without a window timer the text is still edited; it is only repainted by the edits themselves.
  if (state->editTimer == 0) {
    // Started only when no timer id is held. A repeated call would otherwise overwrite the id of
    // the running timer, and nothing could stop that one any more.
    StartElementTimer(context, kEditTimerInterval, kTimerKindTextEdit, nullptr, &state->editTimer);
  }
  // A click that is not followed by a button release: the caret goes there, nothing stays held. Formats
  // set on the initial text stay pending for the first typed text.
  const uint32_t pending = state->flags & (kTextPendingChar | kTextPendingPara);
  ClickAt(call, x, y, false);
  // The pending bits were read before ClickAt and are put back here, so they survive whatever the
  // click does to the flags.
  state->flags = (state->flags & ~(kTextSelecting | kTextButtonHeld)) | pending;
  // The default text is only a placeholder: the first time editing begins it is removed, and the
  // user starts with an empty text.
  if ((state->flags & kTextDefaultInUse) != 0) {
    base::StatusCode status = EditStep(call, [&]() -> base::StatusCode {
      RichTextDocument* doc = &state->document;
      base::StatusCode result = DeleteRange(doc, 0, EndOffset(doc));
      if (result != base::kSuccess) return result;
      for (uint32_t i = 0; i < Count(doc); ++i) {
        TextParagraph* paragraph = render::RichTextParagraphAt(doc, RunAt(doc, i)->paragraph);
        // Deleting the text leaves runs behind that still refer to paragraphs; their alignment
        // returns to 0. Runs sharing a paragraph just write the same value again.
        if (paragraph != nullptr) paragraph->alignment = 0;
      }
      // The old offsets pointed into the deleted text, so all three return to 0 within the same
      // step.
      state->caret.offset = state->selectionStart.offset = state->selectionEnd.offset = 0;
      state->flags &= ~kTextSelectionShown;
      return base::kSuccess;
    });
    if (status != base::kSuccess) return status;
    // The removal itself must not count as a change by the user, since EndTextEdit reports
    // kTextModified to the host.
    state->flags &= ~(kTextDefaultInUse | kTextModified);
    PlaceCaret(call);
  }
  return base::kSuccess;
}

base::StatusCode EndTextEdit(TextEditInterface* object, PresentationContext* context, int32_t* modified) {
  EditCall call = CallOf(object, context);
  if (call.state == nullptr) return base::kInvalidArg;
  TextState* state = call.state;
  // A held drag is released while its flags are still set; the next lines clear kTextButtonHeld
  // and kTextSelecting.
  if ((state->flags & kTextButtonHeld) != 0) ReleaseDrag(call);
  // Without a context the timer keeps its id and goes on running; TextTimer stops it at the next
  // tick, when it finds editing switched off.
  if (context != nullptr) StopElementTimer(context, &state->editTimer);
  state->flags &= ~(kTextEditing | kTextSelectionShown | kTextSelecting | kTextButtonHeld | kTextCaretShown);
  const bool changed = (state->flags & kTextModified) != 0;
  // Once the user has changed something the text is no longer the default one, so the next
  // BeginTextEdit must not delete it.
  if (changed) state->flags &= ~kTextDefaultInUse;
  if (modified != nullptr) *modified = changed ? 1 : 0;
  RedrawEditedText(call);
  return base::kSuccess;
}

base::StatusCode GetTextRtf(TextEditInterface* object, void** block) {
  TextState* state = CallOf(object, nullptr).state;
  // Cleared before the checks, so the caller finds null there even when the call is refused.
  if (block != nullptr) *block = nullptr;
  if (state == nullptr || block == nullptr) return base::kInvalidArg;
  return render::WriteRtf(&state->document, block);
}

base::StatusCode GetTextPlain(TextEditInterface* object, void** block) {
  TextState* state = CallOf(object, nullptr).state;
  if (block != nullptr) *block = nullptr;
  if (state == nullptr || block == nullptr) return base::kInvalidArg;
  // A missing text counts as empty: the caller still gets a block, holding just the terminating
  // zero.
  const char* text = state->text != nullptr ? state->text : "";
  return HandOut(text, static_cast<uint32_t>(std::strlen(text)), block);
}

base::StatusCode GetCharFormat(TextEditInterface* object, PresentationContext*, CharFormat* format) {
  TextState* state = CallOf(object, nullptr).state;
  if (state == nullptr || format == nullptr) return base::kInvalidArg;
  return TextCommonCharFormat(state, format);
}

// Takes one of three routes. With the default text in use, or a caret without selection, the
// format is merged into the pending one and the document stays as it is. With a selection, the
// runs are cut at its ends and those between are formatted in an edit step. Outside editing, every
// run gets the format.
base::StatusCode SetCharFormat(TextEditInterface* object, PresentationContext* context, const CharFormat* format) {
  EditCall call = CallOf(object, context);
  TextState* state = call.state;
  if (state == nullptr || format == nullptr) return base::kInvalidArg;
  RichTextDocument* doc = &state->document;
  if ((state->flags & kTextDefaultInUse) != 0 || (Editing(state) && !textedit::HasSelection(state))) {
    MergePending(state, *format);
    return base::kSuccess;
  }
  if (Editing(state)) {
    // The two ends may be stored in either order: a start of 9 and an end of 4 give the range 4 to
    // 9.
    const uint32_t start = std::min(state->selectionStart.offset, state->selectionEnd.offset);
    const uint32_t end = std::max(state->selectionStart.offset, state->selectionEnd.offset);
    return EditStep(call, [&]() -> base::StatusCode {
      uint32_t first = 0, stop = 0;
      // The start is split first, because a split adds runs behind it and would shift an index
      // found earlier. One run covering 0 to 10 with the selection 3 to 7 becomes 0-3, 3-7 and
      // 7-10, with first = 1 and stop = 2, so only the middle run is formatted.
      base::StatusCode status = SplitAt(doc, start, &first);
      if (status == base::kSuccess) status = SplitAt(doc, end, &stop);
      for (uint32_t i = first; status == base::kSuccess && i < stop && i < Count(doc); ++i) {
        TextRun* run = RunAt(doc, i);
        if (IsFormatRun(run)) status = ApplyRunFormat(doc, &run->format, &run->font, *format);
      }
      return status;
    });
  }
  // This route does not go through EditStep, so it asks for the redraw itself.
  for (uint32_t i = 0; i < Count(doc); ++i) {
    TextRun* run = RunAt(doc, i);
    base::StatusCode status = ApplyRunFormat(doc, &run->format, &run->font, *format);
    if (status != base::kSuccess) return status;
  }
  RedrawEditedText(call);
  return base::kSuccess;
}

// Reports the format shared by the addressed paragraphs. The values come from the first one found;
// the mask tells the caller which of them hold for all.
base::StatusCode GetParaFormat(TextEditInterface* object, ParaFormat* format) {
  TextState* state = CallOf(object, nullptr).state;
  if (state == nullptr || format == nullptr) return base::kInvalidArg;
  const RichTextDocument* doc = &state->document;
  bool any = false;
  for (uint32_t offset : AddressedParagraphs(state)) {
    const TextParagraph* paragraph = render::RichTextParagraphAt(doc, offset);
    if (paragraph == nullptr) continue;
    if (!any) {
      *format = *paragraph;
      format->mask = kParaExchanged;
      any = true;
    } else {
      // Mask bits are only ever removed. With alignments 0, 0 and 1 the third paragraph clears the
      // alignment bit, while the value 0 from the first stays in the structure and must not be
      // relied on.
      format->mask &= ~DifferingParagraph(*paragraph, *format);
    }
  }
  if (!any) {
    *format = TextParagraph{};
    return base::kFail;
  }
  // A pending format is not in the document yet, so it is laid over the result; the host then
  // reads back what it has just set.
  if ((state->flags & kTextPendingPara) != 0) ApplyParagraph(format, state->pendingPara);
  return base::kSuccess;
}

base::StatusCode SetParaFormat(TextEditInterface* object, const ParaFormat* format) {
  EditCall call = CallOf(object, nullptr);
  TextState* state = call.state;
  if (state == nullptr || format == nullptr) return base::kInvalidArg;
  if ((state->flags & kTextDefaultInUse) != 0) {
    // Stored whole, unlike the merged character format: a second call replaces everything the
    // first one left pending.
    state->pendingPara = *format;
    state->flags |= kTextPendingPara;
    return base::kSuccess;
  }
  // Gathered as offsets, with each paragraph looked up again inside the step, so no paragraph
  // pointer is held across the work of EditStep.
  const std::vector<uint32_t> offsets = AddressedParagraphs(state);
  return EditStep(call, [&]() -> base::StatusCode {
    for (uint32_t offset : offsets) {
      TextParagraph* paragraph = render::RichTextParagraphAt(&state->document, offset);
      if (paragraph != nullptr) ApplyParagraph(paragraph, *format);
    }
    return base::kSuccess;
  });
}

// Has the same name as textedit::HasSelection, so the call inside must be qualified; a plain name
// would find this two-argument function first.
base::StatusCode HasSelection(TextEditInterface* object, int32_t* flag) {
  TextState* state = CallOf(object, nullptr).state;
  if (state == nullptr || flag == nullptr) return base::kInvalidArg;
  *flag = textedit::HasSelection(state) ? 1 : 0;
  return base::kSuccess;
}

base::StatusCode GetSelectionPlain(TextEditInterface* object, PresentationContext*, void** block) {
  TextState* state = CallOf(object, nullptr).state;
  if (block != nullptr) *block = nullptr;
  if (state == nullptr || block == nullptr) return base::kInvalidArg;
  uint32_t start = 0, end = 0;
  SelectionBounds(state, &start, &end);
  // Taken from the document's text, not from state->text, because the bounds are offsets into the
  // former. An empty selection gives an empty string.
  return HandOut(static_cast<const char*>(state->document.text) + start, end - start, block);
}

base::StatusCode GetSelectionRtf(TextEditInterface* object, PresentationContext*, void** block) {
  TextState* state = CallOf(object, nullptr).state;
  if (block != nullptr) *block = nullptr;
  if (state == nullptr || block == nullptr) return base::kInvalidArg;
  const RichTextDocument* doc = &state->document;
  uint32_t start = 0, end = 0;
  SelectionBounds(state, &start, &end);
  // A document of the selected pieces that borrows the tables of the edited one.
  RichTextDocument piece = *doc;
  // The copied structure still points at the edited document's text and runs. Both must be
  // replaced before anything is appended, or the appending would change the document being edited.
  piece.text = base::OwnAllocMem(0);
  piece.runs = base::OwnAllocMem(0);
  base::StatusCode status = piece.text != nullptr && piece.runs != nullptr ? base::kSuccess : base::kErrorOutOfMemory;
  for (uint32_t i = 0; status == base::kSuccess && i < Count(doc); ++i) {
    TextRun run = *RunAt(doc, i);
    // Runs inserted by layout and the end mark are not part of the text the user selected.
    if ((Kind(&run) & (render::kRunLayoutInserted | render::kRunEndOfText)) != 0) continue;
    // Cuts the run to the selection and counts its offset from the selection's start. For a
    // selection 4 to 12, a run at 8 with length 10 gives from = 8 and to = 12, stored as offset 4,
    // length 4.
    const uint32_t from = std::max(start, run.textOffset);
    const uint32_t to = std::min(end, run.textOffset + run.textLength);
    if (from >= to) continue;
    // run is a copy, so clearing the layout mark leaves the edited document's run as it was.
    run.format.effects &= ~render::kRunLayoutPassed;
    run.textOffset = from - start;
    run.textLength = to - from;
    if (base::IDMIndirect(&piece.runs, -1, &run, kRunSize) != 0) status = base::kErrorOutOfMemory;
  }
  if (status == base::kSuccess && end > start &&
      base::IDMIndirect(&piece.text, -1, static_cast<const char*>(doc->text) + start,
                        static_cast<int32_t>(end - start)) != 0) {
    status = base::kErrorOutOfMemory;
  }
  if (status == base::kSuccess) status = render::WriteRtf(&piece, block);
  // Only these two blocks belong to the piece. Its other tables are borrowed from the edited
  // document, so the piece must not be freed as a whole.
  base::OwnFreeMem(piece.text);
  base::OwnFreeMem(piece.runs);
  return status;
}

// Understands two requests: a start of -1 ends the selection, and otherwise an end of -1 selects
// the whole text, whatever start says. Any other pair returns success and leaves the selection
// alone.
base::StatusCode SetSelection(TextEditInterface* object, PresentationContext* context, int32_t start, int32_t end) {
  EditCall call = CallOf(object, context);
  TextState* state = call.state;
  if (state == nullptr) return base::kInvalidArg;
  if (start == -1) {
    EndSelectionMode(state, false);
  } else if (end == -1) {
    state->selectionStart.offset = 0;
    state->selectionEnd.offset = EndOffset(&state->document);
    state->caret.offset = state->selectionEnd.offset;
    state->direction = 1;
    // An empty text has nothing to show as selected, so the flag is cleared rather than set for a
    // range 0 to 0.
    if (state->selectionEnd.offset > 0) {
      state->flags |= kTextSelectionShown;
    } else {
      state->flags &= ~kTextSelectionShown;
    }
    RefreshTextPositions(context, state);
  } else {
    return base::kSuccess;
  }
  RefreshTextPositions(context, state);
  RedrawEditedText(call);
  return base::kSuccess;
}

base::StatusCode DeleteSelectedText(TextEditInterface* object, PresentationContext* context, int32_t* deleted) {
  EditCall call = CallOf(object, context);
  if (call.state == nullptr) return base::kInvalidArg;
  // Starts as false, so *deleted has a defined value even when the deletion fails early.
  bool done = false;
  base::StatusCode status = DeleteSelection(call, true, &done);
  if (deleted != nullptr) *deleted = done ? 1 : 0;
  return status;
}

// Common path of both insertions: prepare the caret position, let build fill a separate document,
// insert that at the caret. build runs after PrepareInsertion, so it sees the caret and formats as
// they are at the moment of insertion.
template <typename Build>
base::StatusCode InsertBuilt(const EditCall& call, Build build) {
  TextState* state = call.state;
  return EditStep(call, [&]() -> base::StatusCode {
    base::StatusCode status = PrepareInsertion(call, false);
    if (status != base::kSuccess) return status;
    // Zeroed because FreeRichText also runs when build fails before filling anything in.
    RichTextDocument source{};
    status = build(&source);
    if (status == base::kSuccess) status = InsertDocumentAtCaret(state, &source);
    render::FreeRichText(&source);
    // The pending formats are used up by the insertion, and dropped even if build or the insertion
    // fails; only a failed PrepareInsertion leaves them set.
    state->flags &= ~(kTextPendingChar | kTextPendingPara);
    return status;
  });
}

base::StatusCode InsertTextPlain(TextEditInterface* object, PresentationContext* context, const char* text) {
  EditCall call = CallOf(object, context);
  if (call.state == nullptr || text == nullptr) return base::kInvalidArg;
  if (text[0] == 0) return DeleteSelection(call, false, nullptr);  // nothing replaces the selection
  TextState* state = call.state;
  return InsertBuilt(call, [&](RichTextDocument* source) -> base::StatusCode {
    const RichTextDocument* doc = &state->document;
    uint32_t index = 0;
    int32_t at = 0;
    // New text takes the look of the run and paragraph at the caret; without a run it falls back
    // to the default format in the document's text colour.
    LocateOffset(doc, state->caret.offset, Lean::kCaret, &index, &at);
    const TextRun* run = RunAt(doc, index);
    CharFormat format = run != nullptr ? run->format : render::DefaultCharFormat(doc->windowTextColor);
    // The kind of a run is kept in its effects. Without this, text inserted at a special run, such
    // as the end mark, would be taken for one itself.
    format.effects &= ~kKindBits;
    // The face name is needed in the format itself, since it is passed to PlainTextToRuns below.
    FaceFromTable(doc, &format);
    const TextParagraph* caretParagraph = run != nullptr ? render::RichTextParagraphAt(doc, run->paragraph) : nullptr;
    TextParagraph paragraph = caretParagraph != nullptr ? *caretParagraph : TextParagraph{};
    const render::RtfContext context = FontContext(doc);
    const size_t length = std::strlen(text);
    // Tested on the size_t value, before the cast to 32 bits could cut it down.
    if (length >= base::kMemBlockMaxSize) return base::kErrorOutOfMemory;
    const uint32_t result = render::PlainTextToRuns(&context, text, static_cast<uint32_t>(length) + 1, source, &format,
                                                    &paragraph, format.faceName, format.color);
    // 0 and 1 are the converter's own results and are translated; any other value is passed on as
    // a status code.
    return result == 0 ? base::kSuccess : result == 1 ? base::kInvalidArg : result;
  });
}

base::StatusCode InsertTextRtf(TextEditInterface* object, PresentationContext* context, const char* rtf) {
  EditCall call = CallOf(object, context);
  if (call.state == nullptr || rtf == nullptr) return base::kInvalidArg;
  TextState* state = call.state;
  return InsertBuilt(call, [&](RichTextDocument* source) -> base::StatusCode {
    const render::RtfContext context = FontContext(&state->document);
    const size_t length = std::strlen(rtf);
    if (length >= base::kMemBlockMaxSize) return base::kErrorOutOfMemory;
    // The length excludes the terminating zero here, whereas the plain text call counts it: "abc"
    // would be 3 here and 4 there.
    const uint32_t result = render::ParseRtf(&context, rtf, static_cast<uint32_t>(length), source, nullptr);
    if (result == render::kRtfOk) return base::kSuccess;
    // Empty or non-RTF input is the caller's mistake and becomes kInvalidArg; other results are
    // passed on unchanged.
    return result == render::kRtfEmpty || result == render::kRtfNotRtf ? base::kInvalidArg : result;
  });
}

base::StatusCode EnumTextFonts(TextEditInterface* object, TextFontCallback callback, void* user) {
  TextState* state = CallOf(object, nullptr).state;
  if (state == nullptr || callback == nullptr) return base::kInvalidArg;
  const render::FontTableEntry* entry = nullptr;
  for (uint32_t i = 0; (entry = render::RichTextFontAt(&state->document, i)) != nullptr; ++i) {
    // The buffer is zeroed and at most its size less one is copied, so the name is terminated even
    // if it fills its table field. It lives for one round of the loop, so a callback that wants to
    // keep the name must copy it.
    char face[render::kRtfFaceNameSize] = {};
    std::memcpy(face, entry->faceName, strnlen(entry->faceName, render::kRtfFaceNameSize - 1));
    callback(face, user);
  }
  return base::kSuccess;
}

// Returns 1 for a timer that is not this text's and 0 for one it has dealt with. The test for a
// zero editTimer keeps a timer id of 0 from matching a text that has no timer.
int32_t TextTimer(PresentationContext* context, ElementInstance* instance, uint32_t timerId) {
  TextState* state = StateOf(instance);
  if (state == nullptr || state->editTimer == 0 || timerId != state->editTimer) return 1;
  if (!Editing(state)) {
    StopElementTimer(context, &state->editTimer);  // editing ended without a window to stop it on
    return 0;
  }
  RedrawRect(context, 0, 5, &state->textRect);
  return 0;
}

}  // namespace

// Releases a held drag and stops the timer, but unlike EndTextEdit leaves the editing flag set,
// reports no change and asks for no redraw.
void StopTextEditing(PresentationContext* context, ElementInstance* instance) {
  TextState* state = StateOf(instance);
  if (state == nullptr) return;
  if ((state->flags & kTextButtonHeld) != 0) ReleaseDrag(EditCall{instance, state, context});
  if (context != nullptr) StopElementTimer(context, &state->editTimer);
}

// The entries are matched by position. Several neighbours share a signature, such as
// GetSelectionRtf and GetSelectionPlain, so swapping them would still compile and hand the host
// the wrong format.
const TextEditOperations kTextEditOperations = {
    {0, 0},          ReleaseTextEdit, BeginTextEdit,     EndTextEdit,   GetTextRtf,
    GetTextPlain,    GetCharFormat,   GetParaFormat,     SetCharFormat, SetParaFormat,
    HasSelection,    GetSelectionRtf, GetSelectionPlain, SetSelection,  DeleteSelectedText,
    InsertTextPlain, InsertTextRtf,   EnumTextFonts,
};

// Also matched by position. TextLeftDown fills two slots on purpose of the table's layout, so both
// events run the same code.
const InputInterface kTextInput = {
    {0, 0, 0}, TextLeftUp, TextLeftDown, TextMouseEnter, TextMouseExit, TextKeyDown,
    TextKeyUp, TextChar,   TextLeftDown, TextMouseMove,  TextTimer,
};

}  // namespace engine
