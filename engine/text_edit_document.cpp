// The document's own edits for the editing of a TEXT element (runs split, text and runs inserted and
// deleted, on a document without layout runs; offsets recomputed after), and the edit step that wraps
// each change: copy, change, lay out, everything put back on failure (see text_edit_internal.h).
#include <algorithm>
#include <cstring>

#include "base/memblock.h"
#include "engine/text_edit_internal.h"
#include "render/font_manager.h"
#include "render/richtext_layout.h"

namespace engine {

namespace textedit {

// A reported size of zero or below counts as no text, so callers can compare and add the result as
// an unsigned offset.
uint32_t TextSize(const RichTextDocument* doc) {
  const int32_t size = base::OwnMemSize(doc->text);
  return size > 0 ? static_cast<uint32_t>(size) : 0;
}

uint32_t EndOffset(const RichTextDocument* doc) {
  // Searched from the back, where the end-of-text run is expected. The test comes before the
  // decrement, so the unsigned index stops at run 0 and a document without runs falls through to
  // the text size.
  for (uint32_t i = Count(doc); i-- > 0;) {
    const TextRun* run = RunAt(doc, i);
    if ((Kind(run) & render::kRunEndOfText) != 0) return run->textOffset;
  }
  return TextSize(doc);
}

render::RtfContext FontContext(const RichTextDocument* doc) {
  return render::RtfContext{render::FontManagerRtfServices(), doc->windowTextColor};
}

// --- The document's own edits ---

namespace {

// The index of the run that starts at an offset (after a split there), the end run when none does.
uint32_t RunStartingAt(const RichTextDocument* doc, uint32_t offset) {
  const uint32_t count = Count(doc);
  for (uint32_t i = 0; i < count; ++i) {
    const TextRun* run = RunAt(doc, i);
    // Empty runs are passed over unless they mark the end of the text. With runs at 0 (length 3),
    // 3 (length 0) and 3 (length 2), offset 3 gives index 2. Without a match the result is the run
    // count, which is no valid index.
    if (run->textOffset >= offset && (run->textLength > 0 || (Kind(run) & render::kRunEndOfText) != 0)) return i;
  }
  return count;
}

}  // namespace

// Puts in the record only. The text and the offsets of the later runs are left to the caller,
// which must recompute them.
base::StatusCode InsertRunRecord(RichTextDocument* doc, uint32_t index, const TextRun& run) {
  if (Count(doc) >= render::kRtfMaxRuns) return base::kErrorOutOfMemory;
  if (doc->runs == nullptr && (doc->runs = base::OwnAllocMem(0)) == nullptr) return base::kErrorOutOfMemory;
  // The block is passed by address and may be replaced as it grows, so TextRun pointers taken
  // earlier must be fetched again by index.
  return base::IDMIndirect(&doc->runs, static_cast<int32_t>(index * kRunSize), &run, kRunSize) == 0
             ? base::kSuccess
             : base::kErrorOutOfMemory;
}

base::StatusCode InsertTextBytes(RichTextDocument* doc, uint32_t offset, const char* bytes, uint32_t length) {
  if (length == 0) return base::kSuccess;
  // Added in 64 bits so that a huge length cannot wrap past the limit: 100 + 0xFFFFFFFF would be
  // 99 in 32 bits.
  if (uint64_t{TextSize(doc)} + length > base::kMemBlockMaxSize) return base::kErrorOutOfMemory;
  if (doc->text == nullptr && (doc->text = base::OwnAllocMem(0)) == nullptr) return base::kErrorOutOfMemory;
  return base::IDMIndirect(&doc->text, static_cast<int32_t>(offset), bytes, static_cast<int32_t>(length)) == 0
             ? base::kSuccess
             : base::kErrorOutOfMemory;
}

// The index is looked up after the split because a split can add a record and shift those behind
// it. It is written only on success.
base::StatusCode SplitAt(RichTextDocument* doc, uint32_t offset, uint32_t* index) {
  base::StatusCode status = render::SplitRunAt(doc, offset);
  if (status != base::kSuccess) return status;
  *index = RunStartingAt(doc, offset);
  return base::kSuccess;
}

TextRun EmptyRun(const RichTextDocument* doc, const TextRun& base, const CharFormat& format) {
  TextRun run{};
  run.format = format;
  // The format may be copied from a tab or a paragraph end; without this the new run would take
  // over that kind as well.
  run.format.effects &= ~kKindBits;
  run.format.mask = render::kCharMaskAll;
  run.paragraph = base.paragraph;
  run.textOffset = base.textOffset;
  // The font of the base run stays when the format's font number has no opened font in the table.
  run.font = base.font;
  render::TrueTypeFont* font = nullptr;
  if (render::FindFontTableEntry(doc->fontTable, format.fontNumber, &font, nullptr, nullptr, nullptr) ==
          base::kSuccess &&
      font != nullptr) {
    run.font = font;
  }
  return run;
}

// Works on whole records: with one run over [0, 10), deleting [3, 7) splits it into [0, 3), [3, 7)
// and [7, 10), drops the middle record and then removes its 4 bytes. A failure can leave the runs
// already changed, so this belongs inside an edit step, which puts them back.
base::StatusCode DeleteRange(RichTextDocument* doc, uint32_t start, uint32_t end) {
  // Cutting at the end offset keeps the end-of-text run and whatever lies behind it out of the
  // range.
  end = std::min(end, EndOffset(doc));
  if (start >= end) return base::kSuccess;
  uint32_t first = 0, stop = 0;
  base::StatusCode status = SplitAt(doc, start, &first);
  if (status == base::kSuccess) status = SplitAt(doc, end, &stop);
  if (status != base::kSuccess) return status;
  bool joined = false;
  // Read before the loop, which may remove the very record it comes from. At the start of the text
  // there is no run before, so the first run's own paragraph is used.
  const uint32_t joinParagraph = first > 0 ? RunAt(doc, first - 1)->paragraph : RunAt(doc, first)->paragraph;
  uint32_t i = first;
  while (i < Count(doc)) {
    const TextRun* run = RunAt(doc, i);
    if (run->textOffset >= end || (Kind(run) & render::kRunEndOfText) != 0) break;
    if ((Kind(run) & render::kRunEndFromPar) != 0 || IsParagraphEnd(run)) joined = true;
    // The index is not advanced, since the next record moves into the freed slot.
    base::DDMIndirect(&doc->runs, static_cast<int32_t>(i * kRunSize), kRunSize, nullptr);
  }
  // The rest of the line that followed a deleted paragraph end belongs to the paragraph before.
  for (uint32_t j = i; joined && j < Count(doc); ++j) {
    TextRun* run = RunAt(doc, j);
    run->paragraph = joinParagraph;
    // The joined line reaches up to and including its own paragraph end. Deleting the first end in
    // "ab¶cd¶" gives "cd" and the second end the paragraph of "ab"; the text after that keeps its
    // own.
    if (IsParagraphEnd(run) || (Kind(run) & render::kRunEndOfText) != 0) break;
  }
  // The bytes go after the records because the loop still compares the old offsets with the old
  // range.
  if (base::DDMIndirect(&doc->text, static_cast<int32_t>(start), static_cast<int32_t>(end - start), nullptr) != 0) {
    return base::kErrorOutOfMemory;
  }
  render::RecomputeRunOffsets(doc);
  return base::kSuccess;
}

base::StatusCode InsertIntoRun(RichTextDocument* doc, uint32_t runIndex, uint32_t offset, const char* bytes,
                               uint32_t length) {
  base::StatusCode status = InsertTextBytes(doc, offset, bytes, length);
  if (status != base::kSuccess) return status;
  // The offset must lie in this run, as the bytes go in by offset but the length grows by index. A
  // run at 4 of length 3 that gets 2 bytes at 6 becomes 5 long, and the runs behind it move by 2.
  RunAt(doc, runIndex)->textLength += length;
  render::RecomputeRunOffsets(doc);
  return base::kSuccess;
}

base::StatusCode InsertMarkRun(RichTextDocument* doc, uint32_t offset, const char* bytes, uint32_t length,
                               uint32_t kind, const CharFormat& format) {
  uint32_t index = 0;
  base::StatusCode status = SplitAt(doc, offset, &index);
  if (status != base::kSuccess) return status;
  // A mark needs a run to stand before, at the latest the end-of-text run; a document without one
  // fails here.
  if (index >= Count(doc)) return base::kFail;
  TextRun run = EmptyRun(doc, *RunAt(doc, index), format);
  run.format.effects |= kind;
  if ((kind & render::kRunParagraphEnd) != 0) run.format.mask &= 0xFFFF0000u;
  run.textLength = length;
  status = InsertRunRecord(doc, index, run);
  // If this fails, the record is already in place without its bytes; the returned status makes the
  // edit step take it out again.
  if (status == base::kSuccess) status = InsertTextBytes(doc, offset, bytes, length);
  render::RecomputeRunOffsets(doc);
  return status;
}

// --- Edit steps ---

namespace {

// Owns copies of the three blocks until they are dropped or handed back to the document. The font
// table is not among them.
struct Snapshot {
  void* text = nullptr;
  void* runs = nullptr;
  void* paragraphs = nullptr;
};

// Null is a valid result for a block the document does not have, so failure is told through the
// flag. It is only ever cleared, which lets one flag cover several copies.
void* CopyBlock(const void* block, bool* ok) {
  if (block == nullptr) return nullptr;
  const int32_t size = base::OwnMemSize(block);
  void* copy = base::OwnAllocMem(static_cast<uint32_t>(size));
  if (copy == nullptr) {
    *ok = false;
    return nullptr;
  }
  if (size > 0) std::memcpy(copy, block, static_cast<size_t>(size));
  return copy;
}

void DropSnapshot(Snapshot* snapshot) {
  base::OwnFreeMem(snapshot->text);
  base::OwnFreeMem(snapshot->runs);
  base::OwnFreeMem(snapshot->paragraphs);
  *snapshot = Snapshot{};
}

bool TakeSnapshot(const RichTextDocument* doc, Snapshot* snapshot) {
  bool ok = true;
  snapshot->text = CopyBlock(doc->text, &ok);
  snapshot->runs = CopyBlock(doc->runs, &ok);
  snapshot->paragraphs = CopyBlock(doc->paragraphs, &ok);
  if (!ok) DropSnapshot(snapshot);
  return ok;
}

// Ownership of the copies passes to the document, and the emptied snapshot can no longer free
// them. Pointers into the old blocks are dead afterwards.
void RestoreSnapshot(RichTextDocument* doc, Snapshot* snapshot) {
  base::OwnFreeMem(doc->text);
  base::OwnFreeMem(doc->runs);
  base::OwnFreeMem(doc->paragraphs);
  doc->text = snapshot->text;
  doc->runs = snapshot->runs;
  doc->paragraphs = snapshot->paragraphs;
  *snapshot = Snapshot{};
}

// Measures, breaks and places the lines for the box of the last paint.
base::StatusCode Relayout(TextState* state) {
  RichTextDocument* doc = &state->document;
  const uint32_t count = Count(doc);
  if (count == 0) return base::kSuccess;
  // A scale that is not positive is replaced by 1, so the layout never works with a zero or
  // negative scale.
  const float xScale = state->xScale > 0 ? state->xScale : 1.0f;
  const float yScale = state->yScale > 0 ? state->yScale : 1.0f;
  for (uint32_t i = 0; i < count; ++i) {
    TextRun* run = RunAt(doc, i);
    run->format.matrix[0] = xScale;
    run->format.matrix[5] = yScale;
  }
  const render::RasterRect box{0, 0, state->textRect.width, state->textRect.height};
  int32_t lines = 0;
  // Runs made by an earlier layout must go before measuring, or they would be laid out as if they
  // were part of the document.
  render::PurgeLayoutRuns(doc);
  base::StatusCode status = render::MeasureRuns(nullptr, doc);
  if (status == base::kSuccess) status = render::LayoutRichText(nullptr, doc, &box, xScale, &lines);
  if (status == base::kSuccess) status = render::PlaceRichTextLines(nullptr, doc, &box, xScale);
  return status;
}

// SetCaretAfterEdit: positions from offsets, the goal column from the caret.
void SetCaretAfterEdit(const EditCall& call) {
  // The positions come first, as the caret's x depends on the run and index derived from its
  // offset.
  RefreshTextPositions(call.state);
  call.state->goalX = CaretBoxX(call.state);
}

}  // namespace

base::StatusCode RunEditStep(const EditCall& call, base::StatusCode (*change)(void* data), void* data) {
  TextState* state = call.state;
  RichTextDocument* doc = &state->document;
  Snapshot snapshot;
  // Taken before the layout runs are purged, so a restore brings back the finished layout too and
  // needs no new one, which could itself fail.
  if (!TakeSnapshot(doc, &snapshot)) return base::kErrorOutOfMemory;
  // Offsets are enough to keep: the run and index of each position are worked out again from them
  // after a restore.
  const uint32_t caret = state->caret.offset, start = state->selectionStart.offset, end = state->selectionEnd.offset;
  const uint32_t flags = state->flags;
  render::PurgeLayoutRuns(doc);
  base::StatusCode status = change(data);
  if (status == base::kSuccess) {
    render::RecomputeRunOffsets(doc);
    status = Relayout(state);
  }
  // A failed layout undoes the change as well, so the text never stays changed without lines to
  // match.
  if (status != base::kSuccess) {
    RestoreSnapshot(doc, &snapshot);
    state->caret.offset = caret;
    state->selectionStart.offset = start;
    state->selectionEnd.offset = end;
    state->flags = flags;
    RefreshTextPositions(state);
    return status;
  }
  DropSnapshot(&snapshot);
  state->flags |= kTextModified;
  SetCaretAfterEdit(call);
  // A step can also run on an element that is not being edited, which has no system caret to
  // place.
  if ((state->flags & kTextEditing) != 0) PlaceCaret(call);
  RedrawEditedText(call);
  return base::kSuccess;
}

}  // namespace textedit

}  // namespace engine
