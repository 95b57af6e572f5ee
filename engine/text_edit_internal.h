// Internal to the editing of a TEXT element, shared by its files: the edit and input interfaces
// (text_edit.cpp), the caret with its hit tests and moves (text_edit_caret.cpp), the selection and the
// mouse (text_edit_selection.cpp), typing and the keys (text_edit_typing.cpp), character and paragraph
// formats (text_edit_format.cpp), and the document's own edits with the edit step that wraps every
// change (text_edit_document.cpp). Not for other callers; the public side is engine/text_edit.h.
//
// Memory: as text_edit.h; nothing here owns anything beyond the element's TextState.
#pragma once
#include <cstdint>
#include <vector>

#include "engine/text_edit.h"

namespace engine {

namespace textedit {

using render::CharFormat;
using render::ParaFormat;
using render::RichTextDocument;
using render::TextParagraph;
using render::TextRun;

// --- Runs ---

constexpr uint32_t kRunSize = sizeof(TextRun);
constexpr uint32_t kLayoutKinds = render::kRunLayoutInserted | render::kRunLayoutPassed;
constexpr uint32_t kNotTextKinds =
    render::kRunParagraphEnd | render::kRunTab | render::kRunNumbering | render::kRunEndOfText;
constexpr uint32_t kKindBits = kNotTextKinds | kLayoutKinds | render::kRunEndFromPar;

inline TextState* StateOf(ElementInstance* instance) {
  return instance != nullptr ? static_cast<TextState*>(instance->typeState) : nullptr;
}

inline uint32_t Kind(const TextRun* run) { return run->format.effects; }
inline bool IsTextRun(const TextRun* run) { return (Kind(run) & (kNotTextKinds | kLayoutKinds)) == 0; }
inline bool IsLayoutRun(const TextRun* run) { return (Kind(run) & kLayoutKinds) != 0; }
inline bool IsParagraphEnd(const TextRun* run) { return (Kind(run) & render::kRunParagraphEnd) != 0; }
inline uint32_t Count(const RichTextDocument* doc) { return doc->runs != nullptr ? render::RichTextRunCount(doc) : 0; }
inline TextRun* RunAt(const RichTextDocument* doc, uint32_t index) { return render::RichTextRunAt(doc, index); }

// The bytes of the text.
uint32_t TextSize(const RichTextDocument* doc);

// The last offset the caret may take: the end-of-text run's (the text's end without one).
uint32_t EndOffset(const RichTextDocument* doc);

render::RtfContext FontContext(const RichTextDocument* doc);

inline bool Editing(const TextState* state) { return (state->flags & kTextEditing) != 0; }
inline bool HasSelection(const TextState* state) { return (state->flags & kTextSelectionShown) != 0; }

// The pieces of a call: the element, its state and the presentation.
struct EditCall {
  ElementInstance* instance;
  TextState* state;
  PresentationContext* context;
};

// The call of an input handler; false when the element is not being edited.
inline bool EditingCall(PresentationContext* context, ElementInstance* instance, EditCall* call) {
  *call = EditCall{instance, StateOf(instance), context};
  return call->state != nullptr && Editing(call->state);
}

// --- The caret (text_edit_caret.cpp) ---

enum class Lean { kCaret, kForward, kBackward };

// The run and index of a text offset. Forward: the run the offset lies in (a run's end only for the
// last one); backward: the run the offset ends (for a selection's end); caret: forward, then moved to
// the end of the previous run when it lies at a run's start (MoveToAdjacentRun).
void LocateOffset(const RichTextDocument* doc, uint32_t offset, Lean lean, uint32_t* runIndex, int32_t* index);

// From a run's start to the previous run's end, unless that is the first run, a paragraph end,
// numbering text or a run the layout made.
void MoveToAdjacentRun(const RichTextDocument* doc, uint32_t* runIndex, int32_t* index);

const TextRun* PositionRun(const RichTextDocument* doc, const TextPosition& position);

// The caret's x from the box's left edge (pixels).
int32_t CaretBoxX(const TextState* state);

// The offset at a point of the box (pixels), the caret's when the text has no runs.
uint32_t OffsetAtPoint(PresentationContext* context, const TextState* state, int32_t x, int32_t y);

// The run holding an offset's byte (none past the text).
const TextRun* RunHoldingByte(const RichTextDocument* doc, uint32_t offset);

// MoveCaretRight / MoveCaretLeft: one character on, a CR LF and numbering text as one.
uint32_t MoveCaretRight(const RichTextDocument* doc, uint32_t offset);
uint32_t MoveCaretLeft(const RichTextDocument* doc, uint32_t offset);

// Moves the caret to an offset: pending formats go, the selection follows while selecting, the caret
// is shown and the host told.
void MoveCaretTo(const EditCall& call, uint32_t offset, bool keepGoal);
void MoveVertically(const EditCall& call, int64_t dy, bool byLine);
void MoveToLineEdge(const EditCall& call, bool end);

void PostTextInput(PresentationContext* context);

// PlaceCaret: the system caret at the caret's position.
void PlaceCaret(const EditCall& call);

// RedrawEditedText: the caret hidden, the element drawn again and presented (the paint shows the caret).
void RedrawEditedText(const EditCall& call);

// --- The selection and the mouse (text_edit_selection.cpp) ---

void UpdateSelectionFromCaret(PresentationContext* context, TextState* state);

// StartSelection: with no selection both ends become the caret, the caret being the end.
void StartSelection(TextState* state);

// EndSelectionMode: the selection goes, both ends at the caret.
void EndSelectionMode(TextState* state, bool keepSelecting);

// Deletes the selection inside an edit step; with keepFormat its common format becomes pending.
base::StatusCode DeleteSelectionInStep(TextState* state, bool keepFormat, bool* deleted);

// DeleteSelection as a step of its own.
base::StatusCode DeleteSelection(const EditCall& call, bool keepFormat, bool* deleted);

// The selected offsets [start, end), cut to the text (empty without a selection).
void SelectionBounds(const TextState* state, uint32_t* start, uint32_t* end);

// The click of the mouse or of BeginTextEdit: the caret at the point, the selection anchored there.
void ClickAt(const EditCall& call, int32_t x, int32_t y, bool drag);

// The button is let go: the drag ends and the mouse is released.
void ReleaseDrag(const EditCall& call);

int32_t TextLeftDown(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y);
int32_t TextLeftUp(PresentationContext* context, ElementInstance* instance, int32_t, int32_t);
int32_t TextMouseMove(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y, uintptr_t);
int32_t TextMouseEnter(PresentationContext*, ElementInstance*, int32_t, int32_t);
int32_t TextMouseExit(PresentationContext* context, ElementInstance* instance, int32_t, int32_t);

// --- Typing and the keys (text_edit_typing.cpp) ---

// The start of every insertion, inside its edit step: the selection goes (its common format kept
// pending with keepFormat), and a document without runs gets its end-of-text run.
base::StatusCode PrepareInsertion(const EditCall& call, bool keepFormat);

// Inserts the runs of `source` (without its end) and their text at the caret.
base::StatusCode InsertDocumentAtCaret(TextState* state, RichTextDocument* source);

int32_t TextKeyDown(PresentationContext* context, ElementInstance* instance, uintptr_t key, intptr_t);
int32_t TextKeyUp(PresentationContext* context, ElementInstance* instance, uintptr_t key, intptr_t);
int32_t TextChar(PresentationContext* context, ElementInstance* instance, uintptr_t code, intptr_t);

// --- Formats (text_edit_format.cpp) ---

// The paragraph fields the interface exchanges.
constexpr uint32_t kParaExchanged = render::kParaAlignment | render::kParaLeftIndent | render::kParaRightIndent |
                                    render::kParaFirstIndent | render::kParaLineSpacing;

bool IsFormatRun(const TextRun* run);

// The face name of the format's font number from the font table, when the face is valid.
void FaceFromTable(const RichTextDocument* doc, CharFormat* format);

// The format common to the format runs overlapping [start, end) (all runs when all is set).
void CommonFormatOver(const RichTextDocument* doc, uint32_t start, uint32_t end, bool all, CharFormat* format);

// The font table number of a face (added, with its font opened, when new); -1 when it cannot be added.
int32_t FontNumberForFace(RichTextDocument* doc, const char* face, int32_t charset);

// Applies the valid fields of a format to a run's format: 0, or the allocation error of a new face.
base::StatusCode ApplyRunFormat(RichTextDocument* doc, CharFormat* target, render::TrueTypeFont** font,
                                const CharFormat& format);

// Merges the valid fields of `format` into the pending character format.
void MergePending(TextState* state, const CharFormat& format);

void ApplyParagraph(TextParagraph* target, const TextParagraph& format);
uint32_t DifferingParagraph(const TextParagraph& a, const TextParagraph& b);

// The paragraph records of the runs the paragraph operations address.
std::vector<uint32_t> AddressedParagraphs(const TextState* state);

// --- The document's own edits (text_edit_document.cpp; on a document without layout runs) ---

base::StatusCode InsertRunRecord(RichTextDocument* doc, uint32_t index, const TextRun& run);
base::StatusCode InsertTextBytes(RichTextDocument* doc, uint32_t offset, const char* bytes, uint32_t length);

// Splits the runs at a text offset; the index of the run that starts there.
base::StatusCode SplitAt(RichTextDocument* doc, uint32_t offset, uint32_t* index);

// A new empty text run at the place of `base`, in `format`.
TextRun EmptyRun(const RichTextDocument* doc, const TextRun& base, const CharFormat& format);

// Deletes [start, end) of the text with its runs; runs of a paragraph whose end was deleted join the
// paragraph before. The end-of-text run stays.
base::StatusCode DeleteRange(RichTextDocument* doc, uint32_t start, uint32_t end);

// Inserts bytes into a run (which then is longer by them).
base::StatusCode InsertIntoRun(RichTextDocument* doc, uint32_t runIndex, uint32_t offset, const char* bytes,
                               uint32_t length);

// Inserts a run of its own (a paragraph end or a tab) with its bytes at an offset.
base::StatusCode InsertMarkRun(RichTextDocument* doc, uint32_t offset, const char* bytes, uint32_t length,
                               uint32_t kind, const CharFormat& format);

// An edit step: copy, change, lay out; everything put back on failure. `change` runs on the document
// without its layout runs; on success the text counts as modified, the caret follows the offsets and
// the element is drawn again.
base::StatusCode RunEditStep(const EditCall& call, base::StatusCode (*change)(void* data), void* data);

template <typename Change>
base::StatusCode EditStep(const EditCall& call, Change change) {
  return RunEditStep(
      call, [](void* data) -> base::StatusCode { return (*static_cast<Change*>(data))(); }, &change);
}

}  // namespace textedit

}  // namespace engine
