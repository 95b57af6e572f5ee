#include "engine/text_edit.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "render/font_manager.h"
#include "render/richtext_layout.h"
#include "render/text_draw.h"

namespace engine {

namespace {

using render::CharFormat;
using render::RichTextDocument;
using render::TextParagraph;
using render::TextRun;

constexpr uint32_t kRunSize = sizeof(TextRun);
// The edit timer's period in milliseconds (the system's default caret blink time).
constexpr uint32_t kEditTimerInterval = 500;
constexpr uint32_t kLayoutKinds = render::kRunLayoutInserted | render::kRunLayoutPassed;
constexpr uint32_t kNotTextKinds =
    render::kRunParagraphEnd | render::kRunTab | render::kRunNumbering | render::kRunEndOfText;
constexpr uint32_t kKindBits = kNotTextKinds | kLayoutKinds | render::kRunEndFromPar;

TextState* StateOf(ElementInstance* instance) {
  return instance != nullptr ? static_cast<TextState*>(instance->typeState) : nullptr;
}

uint32_t Kind(const TextRun* run) { return run->format.effects; }
bool IsTextRun(const TextRun* run) { return (Kind(run) & (kNotTextKinds | kLayoutKinds)) == 0; }
bool IsLayoutRun(const TextRun* run) { return (Kind(run) & kLayoutKinds) != 0; }
bool IsParagraphEnd(const TextRun* run) { return (Kind(run) & render::kRunParagraphEnd) != 0; }
uint32_t Count(const RichTextDocument* doc) { return doc->runs != nullptr ? render::RichTextRunCount(doc) : 0; }
TextRun* RunAt(const RichTextDocument* doc, uint32_t index) { return render::RichTextRunAt(doc, index); }
uint32_t TextSize(const RichTextDocument* doc) {
  const int32_t size = base::OwnMemSize(doc->text);
  return size > 0 ? static_cast<uint32_t>(size) : 0;
}

// The last offset the caret may take: the end-of-text run's (the text's end without one).
uint32_t EndOffset(const RichTextDocument* doc) {
  for (uint32_t i = Count(doc); i-- > 0;) {
    const TextRun* run = RunAt(doc, i);
    if ((Kind(run) & render::kRunEndOfText) != 0) return run->textOffset;
  }
  return TextSize(doc);
}

render::RtfContext FontContext(const RichTextDocument* doc) {
  return render::RtfContext{render::FontManagerRtfServices(), doc->windowTextColor};
}

// --- Measuring ---

// The advances (1/256 pixel) of a text run's characters; empty when it has no font or text.
std::vector<int32_t> RunAdvances(const RichTextDocument* doc, const TextRun* run) {
  std::vector<int32_t> advances;
  const char* text = render::RichTextRunText(doc, run);
  if (text == nullptr || run->font == nullptr) return advances;
  advances.assign(run->textLength, 0);
  render::TextExtent extent{};
  if (render::MeasureTextAnsi(nullptr, run->font, text, static_cast<int32_t>(run->textLength), advances.data(),
                              &run->format, &extent) != base::kSuccess) {
    advances.clear();
  }
  return advances;
}

// The x (pixels from the run's start) of the character boundary `index` of a run.
int32_t MeasureCaretX(const RichTextDocument* doc, const TextRun* run, int32_t index) {
  const uint32_t kind = Kind(run);
  if ((kind & (render::kRunParagraphEnd | render::kRunEndOfText | render::kRunNumbering)) != 0) return 0;
  if ((kind & render::kRunTab) != 0) return index > 0 ? (run->width + 128) >> 8 : 0;
  const std::vector<int32_t> advances = RunAdvances(doc, run);
  int64_t sum = 0;
  for (int32_t i = 0; i < index && i < static_cast<int32_t>(advances.size()); ++i) sum += advances[i];
  return static_cast<int32_t>((sum + 128) >> 8);
}

// The character boundary of a run nearest to x (1/256 pixel from the run's start), the earlier one on
// a tie; its x in pixels.
int32_t MeasureRunPositions(const RichTextDocument* doc, const TextRun* run, int64_t x, int32_t* pixelX) {
  *pixelX = 0;
  const uint32_t kind = Kind(run);
  if ((kind & (render::kRunParagraphEnd | render::kRunEndOfText | render::kRunNumbering)) != 0) return 0;
  if ((kind & render::kRunTab) != 0) {
    if (x * 2 > run->width) {
      *pixelX = (run->width + 128) >> 8;
      return 1;
    }
    return 0;
  }
  const std::vector<int32_t> advances = RunAdvances(doc, run);
  int64_t boundary = 0;
  int32_t best = 0;
  int64_t bestBoundary = 0;
  int64_t bestDistance = x < 0 ? -x : x;
  for (size_t i = 0; i < advances.size(); ++i) {
    boundary += advances[i];
    const int64_t distance = boundary > x ? boundary - x : x - boundary;
    if (distance < bestDistance) {
      bestDistance = distance;
      best = static_cast<int32_t>(i + 1);
      bestBoundary = boundary;
    }
  }
  *pixelX = static_cast<int32_t>((bestBoundary + 128) >> 8);
  return best;
}

// --- Positions ---

enum class Lean { kCaret, kForward, kBackward };

// The run and index of a text offset. Forward: the run the offset lies in (a run's end only for the
// last one); backward: the run the offset ends (for a selection's end); caret: forward, then moved to
// the end of the previous run when it lies at a run's start (MoveToAdjacentRun).
void LocateOffset(const RichTextDocument* doc, uint32_t offset, Lean lean, uint32_t* runIndex, int32_t* index) {
  const uint32_t count = Count(doc);
  *runIndex = 0;
  *index = 0;
  if (count == 0) return;
  if (lean == Lean::kBackward) {
    for (uint32_t i = 0; i < count; ++i) {
      const TextRun* run = RunAt(doc, i);
      if (IsLayoutRun(run) || run->textLength == 0) continue;
      if (run->textOffset < offset && offset <= run->textOffset + run->textLength) {
        *runIndex = i;
        *index = static_cast<int32_t>(offset - run->textOffset);
        return;
      }
    }
  }
  bool found = false;
  for (uint32_t i = 0; i < count && !found; ++i) {
    const TextRun* run = RunAt(doc, i);
    if (IsLayoutRun(run) || run->textLength == 0) continue;
    if (run->textOffset <= offset && offset < run->textOffset + run->textLength) {
      *runIndex = i;
      *index = static_cast<int32_t>(offset - run->textOffset);
      found = true;
    }
  }
  if (!found) {  // past every run: the end of the last placeable one
    for (uint32_t i = count; i-- > 0;) {
      const TextRun* run = RunAt(doc, i);
      if (IsLayoutRun(run)) continue;
      *runIndex = i;
      *index = static_cast<int32_t>(std::min<uint64_t>(run->textLength, offset - std::min(offset, run->textOffset)));
      break;
    }
  }
  if (lean != Lean::kCaret) return;
  // MoveToAdjacentRun: from a run's start to the previous run's end, unless that is the first run, a
  // paragraph end, numbering text or a run the layout made.
  if (*index == 0 && *runIndex >= 2) {
    const TextRun* previous = RunAt(doc, *runIndex - 1);
    if ((Kind(previous) & (render::kRunParagraphEnd | render::kRunNumbering | render::kRunEndOfText | kLayoutKinds)) ==
        0) {
      *runIndex -= 1;
      *index = static_cast<int32_t>(previous->textLength);
    }
  }
}

void FillPosition(const RichTextDocument* doc, uint32_t offset, Lean lean, TextPosition* position) {
  uint32_t runIndex = 0;
  int32_t index = 0;
  LocateOffset(doc, offset, lean, &runIndex, &index);
  position->run = runIndex * kRunSize;
  position->index = index;
  position->offset = offset;
  const TextRun* run = RunAt(doc, runIndex);
  position->x = run != nullptr ? MeasureCaretX(doc, run, index) : 0;
}

const TextRun* PositionRun(const RichTextDocument* doc, const TextPosition& position) {
  return RunAt(doc, position.run / kRunSize);
}

// The caret's x from the box's left edge (pixels).
int32_t CaretBoxX(const TextState* state) {
  const TextRun* run = PositionRun(&state->document, state->caret);
  return run != nullptr ? ((run->x + 128) >> 8) + state->caret.x : 0;
}

// --- Lines ---

struct Line {
  uint32_t first = 0;  // run indexes, the last one the line's end (a paragraph end or the end of the text)
  uint32_t last = 0;
  int64_t top = 0;
  int64_t bottom = 0;
};

int64_t RunTop(const TextRun* run) { return std::llround(static_cast<double>(run->y)); }
int64_t RunBottom(const TextRun* run) {
  return std::llround(static_cast<double>(run->y) + run->ascent + run->descent + run->spare);
}

std::vector<Line> CollectLines(const RichTextDocument* doc) {
  std::vector<Line> lines;
  const uint32_t count = Count(doc);
  Line line;
  bool open = false;
  for (uint32_t i = 0; i < count; ++i) {
    const TextRun* run = RunAt(doc, i);
    if (!open) {
      line = Line{i, i, RunTop(run), RunBottom(run)};
      open = true;
    }
    line.last = i;
    if ((Kind(run) & render::kRunLayoutPassed) == 0) {
      line.top = std::min(line.top, RunTop(run));
      line.bottom = std::max(line.bottom, RunBottom(run));
    }
    if ((Kind(run) & (render::kRunParagraphEnd | render::kRunEndOfText)) != 0) {
      lines.push_back(line);
      open = false;
    }
  }
  if (open) lines.push_back(line);
  return lines;
}

// The line holding a run.
Line FindLineAtPosition(const std::vector<Line>& lines, uint32_t runIndex) {
  for (const Line& line : lines) {
    if (runIndex >= line.first && runIndex <= line.last) return line;
  }
  return lines.empty() ? Line{} : lines.back();
}

// The text offset under a point of the box (pixels); false for a text without runs.
bool FindRunAtPoint(const RichTextDocument* doc, int32_t x, int32_t y, uint32_t* offset) {
  const std::vector<Line> lines = CollectLines(doc);
  if (lines.empty()) return false;
  const Line* chosen = &lines.front();
  int64_t bestDistance = INT64_MAX;
  for (const Line& line : lines) {
    const int64_t distance = y < line.top ? line.top - y : y >= line.bottom ? y - line.bottom + 1 : 0;
    if (distance < bestDistance) {
      bestDistance = distance;
      chosen = &line;
    }
  }
  const int64_t px = int64_t{x} * 256;
  uint32_t bestRun = chosen->last;
  bestDistance = INT64_MAX;
  for (uint32_t i = chosen->first; i <= chosen->last; ++i) {
    const TextRun* run = RunAt(doc, i);
    if ((Kind(run) & render::kRunLayoutPassed) != 0) continue;
    const int64_t left = run->x;
    const int64_t right = left + run->width;
    const int64_t distance = px < left ? left - px : px >= right ? px - right + 1 : 0;
    if (distance < bestDistance) {
      bestDistance = distance;
      bestRun = i;
    }
  }
  const TextRun* run = RunAt(doc, bestRun);
  int32_t pixelX = 0;
  const int32_t index = MeasureRunPositions(doc, run, px - run->x, &pixelX);
  *offset = run->textOffset + static_cast<uint32_t>(index);
  return true;
}

// --- Formats ---

bool IsFormatRun(const TextRun* run) {
  return (Kind(run) & (render::kRunParagraphEnd | render::kRunEndOfText | kLayoutKinds | render::kRunNumbering)) == 0;
}

// The mask bits of the fields and effects in which two formats differ.
uint32_t DifferingFields(const CharFormat& a, const CharFormat& b) {
  uint32_t differs = (a.effects ^ b.effects) & render::kEffectsWritten;
  if (a.height != b.height) differs |= kCharMaskHeight;
  if (a.width != b.width) differs |= kCharMaskWidth;
  if (a.color != b.color) differs |= kCharMaskColor;
  if (a.charset != b.charset) differs |= kCharMaskCharset;
  if (a.extraSpacing != b.extraSpacing) differs |= kCharMaskSpacing;
  if (a.fontNumber != b.fontNumber || strncmp(a.faceName, b.faceName, render::kRtfFaceNameSize) != 0) {
    differs |= kCharMaskFace;
  }
  return differs;
}

// The face name of the format's font number from the font table, when the face is valid.
void FaceFromTable(const RichTextDocument* doc, CharFormat* format) {
  if ((format->mask & kCharMaskFace) == 0) return;
  const render::FontTableEntry* entry = nullptr;
  for (uint32_t i = 0; (entry = render::RichTextFontAt(doc, i)) != nullptr; ++i) {
    if (entry->number == format->fontNumber) {
      std::memcpy(format->faceName, entry->faceName, render::kRtfFaceNameSize);
      format->faceName[render::kRtfFaceNameSize - 1] = 0;
      return;
    }
  }
}

// The format common to the format runs overlapping [start, end) (all runs when all is set).
void CommonFormatOver(const RichTextDocument* doc, uint32_t start, uint32_t end, bool all, CharFormat* format) {
  bool any = false;
  for (uint32_t i = 0; i < Count(doc); ++i) {
    const TextRun* run = RunAt(doc, i);
    if (!IsFormatRun(run)) continue;
    if (!all && !(run->textOffset < end && run->textOffset + run->textLength > start)) continue;
    if (!any) {
      *format = run->format;
      format->mask = render::kCharMaskAll;
      any = true;
      continue;
    }
    format->mask &= ~DifferingFields(run->format, *format);
  }
  if (!any) {
    *format = render::DefaultCharFormat(doc->windowTextColor);
    format->mask = 0;
  }
  format->effects &= ~kKindBits;
  FaceFromTable(doc, format);
}

// The font table number of a face (added, with its font opened, when new); -1 when it cannot be added.
int32_t FontNumberForFace(RichTextDocument* doc, const char* face, int32_t charset) {
  const render::FontTableEntry* entry = nullptr;
  for (uint32_t i = 0; (entry = render::RichTextFontAt(doc, i)) != nullptr; ++i) {
    if (strncmp(entry->faceName, face, render::kRtfFaceNameSize) == 0) return entry->number;
  }
  const render::RtfContext context = FontContext(doc);
  const int32_t number = doc->largestFontNumber + 1;
  if (render::AddFontTableEntry(&context, doc, face, charset, number) != base::kSuccess) return -1;
  return number;
}

// Applies the valid fields of a format to a run's format: 0, or the allocation error of a new face.
base::StatusCode ApplyRunFormat(RichTextDocument* doc, CharFormat* target, render::TrueTypeFont** font,
                                const CharFormat& format) {
  const uint32_t effects = format.mask & render::kEffectsWritten;
  target->effects = (target->effects & ~effects) | (format.effects & effects);
  if ((format.mask & kCharMaskHeight) != 0) target->height = format.height;
  if ((format.mask & kCharMaskWidth) != 0) target->width = format.width;
  if ((format.mask & kCharMaskColor) != 0) target->color = format.color;
  if ((format.mask & kCharMaskCharset) != 0) target->charset = format.charset;
  if ((format.mask & kCharMaskSpacing) != 0) target->extraSpacing = format.extraSpacing;
  if ((format.mask & kCharMaskFace) != 0 && format.faceName[0] != 0 && doc != nullptr) {
    char face[render::kRtfFaceNameSize] = {};
    std::memcpy(face, format.faceName, strnlen(format.faceName, render::kRtfFaceNameSize - 1));
    const int32_t number = FontNumberForFace(doc, face, target->charset);
    if (number < 0) return base::kErrorOutOfMemory;
    target->fontNumber = number;
    std::memcpy(target->faceName, face, render::kRtfFaceNameSize);
    if (font != nullptr) render::FindFontTableEntry(doc->fontTable, number, font, nullptr, nullptr, nullptr);
  }
  return base::kSuccess;
}

// Merges the valid fields of `format` into the pending character format.
void MergePending(TextState* state, const CharFormat& format) {
  if ((state->flags & kTextPendingChar) == 0) {
    state->pendingChar = format;
    state->pendingChar.mask = format.mask & (render::kCharMaskAll & ~0u);
    state->flags |= kTextPendingChar;
    return;
  }
  CharFormat& pending = state->pendingChar;
  ApplyRunFormat(nullptr, &pending, nullptr, format);
  if ((format.mask & kCharMaskFace) != 0) {
    std::memcpy(pending.faceName, format.faceName, render::kRtfFaceNameSize);
    pending.faceName[render::kRtfFaceNameSize - 1] = 0;
  }
  pending.mask |= format.mask;
}

void ApplyParagraph(TextParagraph* target, const TextParagraph& format) {
  if ((format.mask & render::kParaAlignment) != 0) target->alignment = format.alignment;
  if ((format.mask & render::kParaLeftIndent) != 0) target->leftIndent = format.leftIndent;
  if ((format.mask & render::kParaRightIndent) != 0) target->rightIndent = format.rightIndent;
  if ((format.mask & render::kParaFirstIndent) != 0) target->firstIndent = format.firstIndent;
  if ((format.mask & render::kParaLineSpacing) != 0) {
    target->lineSpacing = format.lineSpacing;
    target->mask |= render::kParaLineSpacing;
  }
}

constexpr uint32_t kParaExchanged = render::kParaAlignment | render::kParaLeftIndent | render::kParaRightIndent |
                                    render::kParaFirstIndent | render::kParaLineSpacing;

uint32_t DifferingParagraph(const TextParagraph& a, const TextParagraph& b) {
  uint32_t differs = 0;
  if (a.alignment != b.alignment) differs |= render::kParaAlignment;
  if (a.leftIndent != b.leftIndent) differs |= render::kParaLeftIndent;
  if (a.rightIndent != b.rightIndent) differs |= render::kParaRightIndent;
  if (a.firstIndent != b.firstIndent) differs |= render::kParaFirstIndent;
  if (a.lineSpacing != b.lineSpacing) differs |= render::kParaLineSpacing;
  return differs;
}

// --- The document's own edits (on a document without layout runs; offsets recomputed after) ---

base::StatusCode InsertRunRecord(RichTextDocument* doc, uint32_t index, const TextRun& run) {
  if (Count(doc) >= render::kRtfMaxRuns) return base::kErrorOutOfMemory;
  if (doc->runs == nullptr && (doc->runs = base::OwnAllocMem(0)) == nullptr) return base::kErrorOutOfMemory;
  return base::IDMIndirect(&doc->runs, static_cast<int32_t>(index * kRunSize), &run, kRunSize) == 0
             ? base::kSuccess
             : base::kErrorOutOfMemory;
}

base::StatusCode InsertTextBytes(RichTextDocument* doc, uint32_t offset, const char* bytes, uint32_t length) {
  if (length == 0) return base::kSuccess;
  if (uint64_t{TextSize(doc)} + length > base::kMemBlockMaxSize) return base::kErrorOutOfMemory;
  if (doc->text == nullptr && (doc->text = base::OwnAllocMem(0)) == nullptr) return base::kErrorOutOfMemory;
  return base::IDMIndirect(&doc->text, static_cast<int32_t>(offset), bytes, static_cast<int32_t>(length)) == 0
             ? base::kSuccess
             : base::kErrorOutOfMemory;
}

// The index of the run that starts at an offset (after a split there), the end run when none does.
uint32_t RunStartingAt(const RichTextDocument* doc, uint32_t offset) {
  const uint32_t count = Count(doc);
  for (uint32_t i = 0; i < count; ++i) {
    const TextRun* run = RunAt(doc, i);
    if (run->textOffset >= offset && (run->textLength > 0 || (Kind(run) & render::kRunEndOfText) != 0)) return i;
  }
  return count;
}

// Splits the runs at a text offset; the index of the run that starts there.
base::StatusCode SplitAt(RichTextDocument* doc, uint32_t offset, uint32_t* index) {
  base::StatusCode status = render::SplitRunAt(doc, offset);
  if (status != base::kSuccess) return status;
  *index = RunStartingAt(doc, offset);
  return base::kSuccess;
}

// A new empty text run at the place of `base`, in `format`.
TextRun EmptyRun(const RichTextDocument* doc, const TextRun& base, const CharFormat& format) {
  TextRun run{};
  run.format = format;
  run.format.effects &= ~kKindBits;
  run.format.mask = render::kCharMaskAll;
  run.paragraph = base.paragraph;
  run.textOffset = base.textOffset;
  run.font = base.font;
  render::TrueTypeFont* font = nullptr;
  if (render::FindFontTableEntry(doc->fontTable, format.fontNumber, &font, nullptr, nullptr, nullptr) ==
          base::kSuccess &&
      font != nullptr) {
    run.font = font;
  }
  return run;
}

// Deletes [start, end) of the text with its runs; runs of a paragraph whose end was deleted join the
// paragraph before. The end-of-text run stays.
base::StatusCode DeleteRange(RichTextDocument* doc, uint32_t start, uint32_t end) {
  end = std::min(end, EndOffset(doc));
  if (start >= end) return base::kSuccess;
  uint32_t first = 0, stop = 0;
  base::StatusCode status = SplitAt(doc, start, &first);
  if (status == base::kSuccess) status = SplitAt(doc, end, &stop);
  if (status != base::kSuccess) return status;
  bool joined = false;
  const uint32_t joinParagraph = first > 0 ? RunAt(doc, first - 1)->paragraph : RunAt(doc, first)->paragraph;
  uint32_t i = first;
  while (i < Count(doc)) {
    const TextRun* run = RunAt(doc, i);
    if (run->textOffset >= end || (Kind(run) & render::kRunEndOfText) != 0) break;
    if ((Kind(run) & render::kRunEndFromPar) != 0 || IsParagraphEnd(run)) joined = true;
    base::DDMIndirect(&doc->runs, static_cast<int32_t>(i * kRunSize), kRunSize, nullptr);
  }
  // The rest of the line that followed a deleted paragraph end belongs to the paragraph before.
  for (uint32_t j = i; joined && j < Count(doc); ++j) {
    TextRun* run = RunAt(doc, j);
    run->paragraph = joinParagraph;
    if (IsParagraphEnd(run) || (Kind(run) & render::kRunEndOfText) != 0) break;
  }
  if (base::DDMIndirect(&doc->text, static_cast<int32_t>(start), static_cast<int32_t>(end - start), nullptr) != 0) {
    return base::kErrorOutOfMemory;
  }
  render::RecomputeRunOffsets(doc);
  return base::kSuccess;
}

// Inserts bytes into a run (which then is longer by them).
base::StatusCode InsertIntoRun(RichTextDocument* doc, uint32_t runIndex, uint32_t offset, const char* bytes,
                               uint32_t length) {
  base::StatusCode status = InsertTextBytes(doc, offset, bytes, length);
  if (status != base::kSuccess) return status;
  RunAt(doc, runIndex)->textLength += length;
  render::RecomputeRunOffsets(doc);
  return base::kSuccess;
}

// Inserts a run of its own (a paragraph end or a tab) with its bytes at an offset.
base::StatusCode InsertMarkRun(RichTextDocument* doc, uint32_t offset, const char* bytes, uint32_t length,
                               uint32_t kind, const CharFormat& format) {
  uint32_t index = 0;
  base::StatusCode status = SplitAt(doc, offset, &index);
  if (status != base::kSuccess) return status;
  if (index >= Count(doc)) return base::kFail;
  TextRun run = EmptyRun(doc, *RunAt(doc, index), format);
  run.format.effects |= kind;
  if ((kind & render::kRunParagraphEnd) != 0) run.format.mask &= 0xFFFF0000u;
  run.textLength = length;
  status = InsertRunRecord(doc, index, run);
  if (status == base::kSuccess) status = InsertTextBytes(doc, offset, bytes, length);
  render::RecomputeRunOffsets(doc);
  return status;
}

// --- Edit steps: copy, change, lay out; everything put back on failure ---

struct Snapshot {
  void* text = nullptr;
  void* runs = nullptr;
  void* paragraphs = nullptr;
};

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
  const float xScale = state->xScale > 0 ? state->xScale : 1.0f;
  const float yScale = state->yScale > 0 ? state->yScale : 1.0f;
  for (uint32_t i = 0; i < count; ++i) {
    TextRun* run = RunAt(doc, i);
    run->format.matrix[0] = xScale;
    run->format.matrix[5] = yScale;
  }
  const render::RasterRect box{0, 0, state->textRect.width, state->textRect.height};
  int32_t lines = 0;
  render::PurgeLayoutRuns(doc);
  base::StatusCode status = render::MeasureRuns(nullptr, doc);
  if (status == base::kSuccess) status = render::LayoutRichText(nullptr, doc, &box, xScale, &lines);
  if (status == base::kSuccess) status = render::PlaceRichTextLines(nullptr, doc, &box, xScale);
  return status;
}

// The pieces of a call: the element, its state and the presentation.
struct EditCall {
  ElementInstance* instance;
  TextState* state;
  PresentationContext* context;
};

void PostTextInput(PresentationContext* context) {
  if (context != nullptr && context->source == kSourceHosted) {
    GetWindowPlatform().postMessage(context->window, PM_TEXT_INPUT, kTextInputCaretMoved, 0);
  }
}

// The mouse stays with the element while the button is held (the engine's capture and the window's).
void CaptureForDrag(const EditCall& call) {
  CaptureMouse(call.context, call.instance);
  if (call.context != nullptr) Platform().captureMouse(call.context->window);
}

void ReleaseDrag(const EditCall& call) {
  call.state->flags &= ~kTextButtonHeld;
  ReleaseMouse(call.context, call.instance);
  if (call.context != nullptr) Platform().releaseMouse(call.context->window);
}

// PlaceCaret: the system caret at the caret's position.
void PlaceCaret(const EditCall& call) {
  TextState* state = call.state;
  const TextRun* run = PositionRun(&state->document, state->caret);
  if (run == nullptr || call.context == nullptr) return;
  const int32_t x = ((run->x + 128) >> 8) + state->caret.x + state->textRect.x;
  const int32_t y = static_cast<int32_t>(std::lround(run->y)) + state->textRect.y;
  const int32_t height = static_cast<int32_t>(std::lround(run->lineAscent + run->lineDescent));
  Platform().showCaret(call.context->window, x, y, height);
  state->flags |= kTextCaretShown;
}

// RedrawEditedText: the caret hidden, the element drawn again and presented (the paint shows the caret).
void RedrawEditedText(const EditCall& call) {
  if (call.context == nullptr) return;
  Platform().hideCaret(call.context->window);
  RedrawRect(call.context, 0, 5, &call.instance->rect);
}

// SetCaretAfterEdit: positions from offsets, the goal column from the caret.
void SetCaretAfterEdit(const EditCall& call) {
  RefreshTextPositions(call.state);
  call.state->goalX = CaretBoxX(call.state);
}

template <typename Change>
base::StatusCode EditStep(const EditCall& call, Change change) {
  TextState* state = call.state;
  RichTextDocument* doc = &state->document;
  Snapshot snapshot;
  if (!TakeSnapshot(doc, &snapshot)) return base::kErrorOutOfMemory;
  const uint32_t caret = state->caret.offset, start = state->selectionStart.offset, end = state->selectionEnd.offset;
  const uint32_t flags = state->flags;
  render::PurgeLayoutRuns(doc);
  base::StatusCode status = change();
  if (status == base::kSuccess) {
    render::RecomputeRunOffsets(doc);
    status = Relayout(state);
  }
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
  if ((state->flags & kTextEditing) != 0) PlaceCaret(call);
  RedrawEditedText(call);
  return base::kSuccess;
}

// --- Selection ---

bool HasSelection(const TextState* state) { return (state->flags & kTextSelectionShown) != 0; }

void UpdateSelectionFromCaret(TextState* state) {
  if ((state->flags & kTextSelecting) == 0) return;
  if (state->direction >= 0) {
    state->selectionEnd = state->caret;
  } else {
    state->selectionStart = state->caret;
  }
  if (state->selectionEnd.offset < state->selectionStart.offset) {
    std::swap(state->selectionStart, state->selectionEnd);
    state->direction = -state->direction;
  }
  if (state->selectionEnd.offset == state->selectionStart.offset) {
    state->flags &= ~kTextSelectionShown;
  } else {
    state->flags |= kTextSelectionShown;
  }
  RefreshTextPositions(state);
}

// StartSelection: with no selection both ends become the caret, the caret being the end.
void StartSelection(TextState* state) {
  if (HasSelection(state)) return;
  state->selectionStart = state->caret;
  state->selectionEnd = state->caret;
  state->direction = 1;
}

// EndSelectionMode: the selection goes, both ends at the caret.
void EndSelectionMode(TextState* state, bool keepSelecting) {
  state->flags &= ~kTextSelectionShown;
  if (!keepSelecting) state->flags &= ~kTextSelecting;
  state->selectionStart = state->caret;
  state->selectionEnd = state->caret;
  state->direction = 1;
}

// Deletes the selection inside an edit step; with keepFormat its common format becomes pending.
base::StatusCode DeleteSelectionInStep(TextState* state, bool keepFormat, bool* deleted) {
  if (deleted != nullptr) *deleted = false;
  if (!HasSelection(state)) return base::kSuccess;
  RichTextDocument* doc = &state->document;
  const uint32_t start = std::min(state->selectionStart.offset, state->selectionEnd.offset);
  const uint32_t end = std::max(state->selectionStart.offset, state->selectionEnd.offset);
  if (keepFormat) {
    CharFormat common;
    CommonFormatOver(doc, start, end, false, &common);
    state->pendingChar = common;
    state->flags |= kTextPendingChar;
  }
  base::StatusCode status = DeleteRange(doc, start, end);
  if (status != base::kSuccess) return status;
  state->flags &= ~(kTextSelectionShown | kTextSelecting);
  state->caret.offset = start;
  state->selectionStart.offset = start;
  state->selectionEnd.offset = start;
  if (deleted != nullptr) *deleted = true;
  return base::kSuccess;
}

// DeleteSelection as a step of its own.
base::StatusCode DeleteSelection(const EditCall& call, bool keepFormat, bool* deleted) {
  if (deleted != nullptr) *deleted = false;
  if (!HasSelection(call.state)) return base::kSuccess;
  return EditStep(call, [&] { return DeleteSelectionInStep(call.state, keepFormat, deleted); });
}

// --- Caret movement ---

// The run holding an offset's byte (none past the text).
const TextRun* RunHoldingByte(const RichTextDocument* doc, uint32_t offset) {
  for (uint32_t i = 0; i < Count(doc); ++i) {
    const TextRun* run = RunAt(doc, i);
    if ((Kind(run) & render::kRunLayoutInserted) != 0 || run->textLength == 0) continue;
    if (run->textOffset <= offset && offset < run->textOffset + run->textLength) return run;
  }
  return nullptr;
}

// MoveCaretRight / MoveCaretLeft: one character on, a CR LF and numbering text as one.
uint32_t MoveCaretRight(const RichTextDocument* doc, uint32_t offset) {
  const uint32_t end = EndOffset(doc);
  if (offset >= end) return end;
  const TextRun* run = RunHoldingByte(doc, offset);
  uint32_t next = offset + 1;
  if (run != nullptr && (IsParagraphEnd(run) || (Kind(run) & render::kRunNumbering) != 0)) {
    next = run->textOffset + run->textLength;
  }
  const TextRun* after = RunHoldingByte(doc, next);
  if (after != nullptr && (Kind(after) & render::kRunNumbering) != 0) next = after->textOffset + after->textLength;
  return std::min(next, end);
}

uint32_t MoveCaretLeft(const RichTextDocument* doc, uint32_t offset) {
  if (offset == 0) return 0;
  uint32_t previous = offset - 1;
  const TextRun* run = RunHoldingByte(doc, previous);
  if (run != nullptr && (IsParagraphEnd(run) || (Kind(run) & render::kRunNumbering) != 0)) {
    previous = run->textOffset;
    // Before numbering text at a paragraph's start lies the previous paragraph's end.
    if ((Kind(run) & render::kRunNumbering) != 0 && previous > 0) return MoveCaretLeft(doc, previous);
  }
  return previous;
}

// Moves the caret to an offset: pending formats go, the selection follows while selecting, the caret
// is shown and the host told.
void MoveCaretTo(const EditCall& call, uint32_t offset, bool keepGoal) {
  TextState* state = call.state;
  const bool hadSelection = HasSelection(state);
  state->flags &= ~(kTextPendingChar | kTextPendingPara);
  state->caret.offset = std::min(offset, EndOffset(&state->document));
  RefreshTextPositions(state);
  if (!keepGoal) state->goalX = CaretBoxX(state);
  UpdateSelectionFromCaret(state);
  PlaceCaret(call);
  PostTextInput(call.context);
  if (hadSelection || HasSelection(state)) RedrawEditedText(call);
}

// The offset at a point of the box (pixels), the caret's when the text has no runs.
uint32_t OffsetAtPoint(const TextState* state, int32_t x, int32_t y) {
  uint32_t offset = state->caret.offset;
  FindRunAtPoint(&state->document, x, y, &offset);
  return offset;
}

void MoveVertically(const EditCall& call, int64_t dy, bool byLine) {
  TextState* state = call.state;
  const RichTextDocument* doc = &state->document;
  const std::vector<Line> lines = CollectLines(doc);
  if (lines.empty()) return;
  const Line line = FindLineAtPosition(lines, state->caret.run / kRunSize);
  int64_t y = 0;
  if (byLine) {
    y = dy < 0 ? line.top - 1 : line.bottom + 1;
  } else {
    const TextRun* run = PositionRun(doc, state->caret);
    y = (run != nullptr ? RunTop(run) : 0) + dy;
  }
  y = std::clamp<int64_t>(y, INT32_MIN / 2, INT32_MAX / 2);
  MoveCaretTo(call, OffsetAtPoint(state, state->goalX, static_cast<int32_t>(y)), true);
}

void MoveToLineEdge(const EditCall& call, bool end) {
  TextState* state = call.state;
  const RichTextDocument* doc = &state->document;
  const std::vector<Line> lines = CollectLines(doc);
  if (lines.empty()) return;
  const Line line = FindLineAtPosition(lines, state->caret.run / kRunSize);
  uint32_t offset = RunAt(doc, line.last)->textOffset;
  if (!end) {
    for (uint32_t i = line.first; i <= line.last; ++i) {
      const TextRun* run = RunAt(doc, i);
      if ((Kind(run) & render::kRunLayoutPassed) != 0) continue;
      offset = run->textOffset;
      if ((Kind(run) & render::kRunNumbering) != 0) offset += run->textLength;
      break;
    }
  }
  MoveCaretTo(call, offset, false);
}

// --- Typing ---

// A document without runs (an empty text) gets its end-of-text run in the view's font, so that typed
// text has a place to go.
base::StatusCode EnsureEndRun(const EditCall& call) {
  RichTextDocument* doc = &call.state->document;
  if (Count(doc) > 0) return base::kSuccess;
  const ViewSurface* view = call.context != nullptr ? call.context->view : nullptr;
  char face[render::kRtfFaceNameSize] = "Arial";
  int32_t size = static_cast<int32_t>(kViewDefaultFontSize);
  if (view != nullptr) {
    std::memset(face, 0, sizeof face);
    std::memcpy(face, view->fontName, strnlen(view->fontName, std::min<size_t>(kViewFontNameSize, sizeof face - 1)));
    size = static_cast<int32_t>(std::min<uint32_t>(view->fontSize, 0xFFFF));
  }
  if (doc->paragraphs == nullptr) {
    const render::RtfContext context{render::FontManagerRtfServices(), Platform().windowTextColor()};
    if (render::InitRichText(doc, &context) != render::kRtfOk) return base::kErrorOutOfMemory;
  }
  const int32_t number = FontNumberForFace(doc, face, 0);
  if (number < 0) return base::kErrorOutOfMemory;
  CharFormat end = render::DefaultCharFormat(doc->windowTextColor);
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
  LocateOffset(doc, offset, Lean::kCaret, &index, &at);
  if (Count(doc) == 0) return base::kFail;
  if ((state->flags & kTextPendingChar) != 0) {
    const TextRun base = *RunAt(doc, index);
    CharFormat format = base.format;
    render::TrueTypeFont* font = base.font;
    base::StatusCode status = ApplyRunFormat(doc, &format, &font, state->pendingChar);
    if (status != base::kSuccess) return status;
    uint32_t split = 0;
    status = SplitAt(doc, offset, &split);
    if (status != base::kSuccess) return status;
    TextRun run = EmptyRun(doc, *RunAt(doc, std::min(split, Count(doc) - 1)), format);
    run.paragraph = base.paragraph;
    if (font != nullptr) run.font = font;
    status = InsertRunRecord(doc, split, run);
    if (status != base::kSuccess) return status;
    if ((state->flags & kTextPendingPara) != 0) {
      TextParagraph* paragraph = render::RichTextParagraphAt(doc, run.paragraph);
      if (paragraph != nullptr) ApplyParagraph(paragraph, state->pendingPara);
    }
    render::RecomputeRunOffsets(doc);
    *runIndex = split;
    return base::kSuccess;
  }
  const TextRun* run = RunAt(doc, index);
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
  if (index > 0 && IsTextRun(RunAt(doc, index - 1))) neighbour = RunAt(doc, index - 1);
  TextRun fresh = EmptyRun(doc, *run, neighbour->format);
  fresh.font = neighbour->font != nullptr ? neighbour->font : run->font;
  base::StatusCode status = InsertRunRecord(doc, index, fresh);
  if (status != base::kSuccess) return status;
  render::RecomputeRunOffsets(doc);
  *runIndex = index;
  return base::kSuccess;
}

base::StatusCode TypeByte(const EditCall& call, char byte) {
  TextState* state = call.state;
  return EditStep(call, [&]() -> base::StatusCode {
    base::StatusCode status = DeleteSelectionInStep(state, true, nullptr);
    if (status == base::kSuccess) status = EnsureEndRun(call);
    if (status != base::kSuccess) return status;
    uint32_t runIndex = 0;
    status = PrepareTypingRun(state, &runIndex);
    if (status != base::kSuccess) return status;
    status = InsertIntoRun(&state->document, runIndex, state->caret.offset, &byte, 1);
    if (status != base::kSuccess) return status;
    state->caret.offset += 1;
    state->selectionStart.offset = state->selectionEnd.offset = state->caret.offset;
    state->flags &= ~(kTextPendingChar | kTextPendingPara);
    return base::kSuccess;
  });
}

// Return and Tab: the selection goes, a run of its own with CR LF or a tab byte at the caret.
base::StatusCode InsertMark(const EditCall& call, bool lineBreak) {
  TextState* state = call.state;
  return EditStep(call, [&]() -> base::StatusCode {
    base::StatusCode status = DeleteSelectionInStep(state, false, nullptr);
    if (status == base::kSuccess) status = EnsureEndRun(call);
    if (status != base::kSuccess) return status;
    RichTextDocument* doc = &state->document;
    uint32_t index = 0;
    int32_t at = 0;
    LocateOffset(doc, state->caret.offset, Lean::kCaret, &index, &at);
    const TextRun* near = RunAt(doc, index);
    if (near == nullptr) return base::kFail;
    CharFormat format = near->format;
    if ((state->flags & kTextPendingChar) != 0) ApplyRunFormat(nullptr, &format, nullptr, state->pendingChar);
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
    if (run == nullptr || (Kind(run) & (render::kRunEndOfText | render::kRunNumbering)) != 0) return base::kSuccess;
    start = IsParagraphEnd(run) ? run->textOffset : offset;
    end = IsParagraphEnd(run) ? run->textOffset + run->textLength : offset + 1;
  } else {
    if (offset == 0) return base::kSuccess;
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

// --- Inserting a document ---

// Inserts the runs of `source` (without its end) and their text at the caret.
base::StatusCode InsertDocumentAtCaret(TextState* state, RichTextDocument* source) {
  RichTextDocument* doc = &state->document;
  const render::RtfContext context = FontContext(doc);
  base::StatusCode status = render::MergeFontTable(&context, doc, source);
  if (status == base::kSuccess) status = render::MergeColorTable(doc, source);
  if (status == base::kSuccess) status = render::MergeParagraphs(doc, source);
  if (status != base::kSuccess) return status;
  std::string bytes;
  std::vector<TextRun> runs;
  try {
    for (uint32_t i = 0; i < Count(source); ++i) {
      TextRun run = *RunAt(source, i);
      if ((Kind(&run) & (render::kRunEndOfText | render::kRunLayoutInserted)) != 0) continue;
      const char* text = render::RichTextRunText(source, &run);
      if (run.textLength > 0 && text == nullptr) continue;
      run.format.effects &= ~render::kRunLayoutPassed;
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
  if (uint64_t{Count(doc)} + runs.size() > render::kRtfMaxRuns) return base::kErrorOutOfMemory;
  const uint32_t offset = state->caret.offset;
  uint32_t index = 0;
  status = SplitAt(doc, offset, &index);
  for (size_t i = 0; status == base::kSuccess && i < runs.size(); ++i) {
    status = InsertRunRecord(doc, index + static_cast<uint32_t>(i), runs[i]);
  }
  if (status == base::kSuccess) {
    status = InsertTextBytes(doc, offset, bytes.data(), static_cast<uint32_t>(bytes.size()));
  }
  if (status != base::kSuccess) return status;
  render::RecomputeRunOffsets(doc);
  state->caret.offset = offset + static_cast<uint32_t>(bytes.size());
  state->selectionStart.offset = state->selectionEnd.offset = state->caret.offset;
  return base::kSuccess;
}

// --- The edit interface ---

EditCall CallOf(TextEditInterface* object, PresentationContext* context) {
  ElementInstance* owner = object != nullptr ? object->owner : nullptr;
  return EditCall{owner, StateOf(owner), context};
}

bool Editing(const TextState* state) { return (state->flags & kTextEditing) != 0; }

base::StatusCode HandOut(const char* bytes, uint32_t length, void** block) {
  if (length >= base::kMemBlockMaxSize) return base::kErrorOutOfMemory;
  char* out = static_cast<char*>(base::OwnAllocMem(length + 1));
  if (out == nullptr) return base::kErrorOutOfMemory;
  if (length > 0) std::memcpy(out, bytes, length);
  out[length] = 0;
  *block = out;
  return base::kSuccess;
}

base::StatusCode EditRelease(TextEditInterface* object) {
  base::OwnFreeMem(object);
  return base::kSuccess;
}

// The click of the mouse or of BeginTextEdit: the caret at the point, the selection anchored there.
void ClickAt(const EditCall& call, int32_t x, int32_t y, bool drag) {
  TextState* state = call.state;
  if (Count(&state->document) == 0) return;
  if (!drag && (state->flags & kTextShiftHeld) == 0) EndSelectionMode(state, false);
  const uint32_t offset = OffsetAtPoint(state, x - state->textRect.x, y - state->textRect.y);
  if ((state->flags & kTextSelecting) == 0) {
    state->caret.offset = offset;
    RefreshTextPositions(state);
    StartSelection(state);
    state->flags |= kTextSelecting;
  }
  MoveCaretTo(call, offset, false);
  state->flags |= kTextCaretShown;
}

base::StatusCode EditBegin(TextEditInterface* object, PresentationContext* context, int32_t x, int32_t y) {
  EditCall call = CallOf(object, context);
  if (call.state == nullptr) return base::kInvalidArg;
  TextState* state = call.state;
  state->flags = (state->flags & ~kTextBeginClears) | kTextEditing;
  // Without a window timer the text is still edited; it is only repainted by the edits themselves.
  if (state->editTimer == 0) {
    StartElementTimer(context, kEditTimerInterval, kTimerKindTextEdit, nullptr, &state->editTimer);
  }
  // A click that is not followed by a button release: the caret goes there, nothing stays held. Formats
  // set on the initial text stay pending for the first typed text.
  const uint32_t pending = state->flags & (kTextPendingChar | kTextPendingPara);
  ClickAt(call, x, y, false);
  state->flags = (state->flags & ~(kTextSelecting | kTextButtonHeld)) | pending;
  if ((state->flags & kTextDefaultInUse) != 0) {
    base::StatusCode status = EditStep(call, [&]() -> base::StatusCode {
      RichTextDocument* doc = &state->document;
      base::StatusCode result = DeleteRange(doc, 0, EndOffset(doc));
      if (result != base::kSuccess) return result;
      for (uint32_t i = 0; i < Count(doc); ++i) {
        TextParagraph* paragraph = render::RichTextParagraphAt(doc, RunAt(doc, i)->paragraph);
        if (paragraph != nullptr) paragraph->alignment = 0;
      }
      state->caret.offset = state->selectionStart.offset = state->selectionEnd.offset = 0;
      state->flags &= ~kTextSelectionShown;
      return base::kSuccess;
    });
    if (status != base::kSuccess) return status;
    state->flags &= ~(kTextDefaultInUse | kTextModified);
    PlaceCaret(call);
  }
  return base::kSuccess;
}

base::StatusCode EditEnd(TextEditInterface* object, PresentationContext* context, int32_t* modified) {
  EditCall call = CallOf(object, context);
  if (call.state == nullptr) return base::kInvalidArg;
  TextState* state = call.state;
  if ((state->flags & kTextButtonHeld) != 0) ReleaseDrag(call);
  if (context != nullptr) StopElementTimer(context, &state->editTimer);
  state->flags &= ~(kTextEditing | kTextSelectionShown | kTextSelecting | kTextButtonHeld | kTextCaretShown);
  const bool changed = (state->flags & kTextModified) != 0;
  if (changed) state->flags &= ~kTextDefaultInUse;
  if (modified != nullptr) *modified = changed ? 1 : 0;
  RedrawEditedText(call);
  return base::kSuccess;
}

base::StatusCode EditGetTextRtf(TextEditInterface* object, void** block) {
  TextState* state = CallOf(object, nullptr).state;
  if (block != nullptr) *block = nullptr;
  if (state == nullptr || block == nullptr) return base::kInvalidArg;
  return render::WriteRtf(&state->document, block);
}

base::StatusCode EditGetTextPlain(TextEditInterface* object, void** block) {
  TextState* state = CallOf(object, nullptr).state;
  if (block != nullptr) *block = nullptr;
  if (state == nullptr || block == nullptr) return base::kInvalidArg;
  const char* text = state->text != nullptr ? state->text : "";
  return HandOut(text, static_cast<uint32_t>(std::strlen(text)), block);
}

base::StatusCode EditGetCharFormat(TextEditInterface* object, PresentationContext*, CharFormat* format) {
  TextState* state = CallOf(object, nullptr).state;
  if (state == nullptr || format == nullptr) return base::kInvalidArg;
  return TextCommonCharFormat(state, format);
}

base::StatusCode EditSetCharFormat(TextEditInterface* object, PresentationContext* context, const CharFormat* format) {
  EditCall call = CallOf(object, context);
  TextState* state = call.state;
  if (state == nullptr || format == nullptr) return base::kInvalidArg;
  RichTextDocument* doc = &state->document;
  if ((state->flags & kTextDefaultInUse) != 0 || (Editing(state) && !HasSelection(state))) {
    MergePending(state, *format);
    return base::kSuccess;
  }
  if (Editing(state)) {
    const uint32_t start = std::min(state->selectionStart.offset, state->selectionEnd.offset);
    const uint32_t end = std::max(state->selectionStart.offset, state->selectionEnd.offset);
    return EditStep(call, [&]() -> base::StatusCode {
      uint32_t first = 0, stop = 0;
      base::StatusCode status = SplitAt(doc, start, &first);
      if (status == base::kSuccess) status = SplitAt(doc, end, &stop);
      for (uint32_t i = first; status == base::kSuccess && i < stop && i < Count(doc); ++i) {
        TextRun* run = RunAt(doc, i);
        if (IsFormatRun(run)) status = ApplyRunFormat(doc, &run->format, &run->font, *format);
      }
      return status;
    });
  }
  for (uint32_t i = 0; i < Count(doc); ++i) {
    TextRun* run = RunAt(doc, i);
    base::StatusCode status = ApplyRunFormat(doc, &run->format, &run->font, *format);
    if (status != base::kSuccess) return status;
  }
  RedrawEditedText(call);
  return base::kSuccess;
}

// The paragraph records of the runs the paragraph operations address.
std::vector<uint32_t> AddressedParagraphs(const TextState* state) {
  const RichTextDocument* doc = &state->document;
  std::vector<uint32_t> offsets;
  const bool selected = Editing(state) && HasSelection(state);
  const uint32_t start = std::min(state->selectionStart.offset, state->selectionEnd.offset);
  const uint32_t end = std::max(state->selectionStart.offset, state->selectionEnd.offset);
  for (uint32_t i = 0; i < Count(doc); ++i) {
    const TextRun* run = RunAt(doc, i);
    if (Editing(state) && !selected) {
      if (i != state->caret.run / kRunSize) continue;
    } else if (selected &&
               !(run->textOffset < end && run->textOffset + std::max<uint32_t>(run->textLength, 1) > start)) {
      continue;
    }
    if (std::find(offsets.begin(), offsets.end(), run->paragraph) == offsets.end()) offsets.push_back(run->paragraph);
  }
  return offsets;
}

base::StatusCode EditGetParaFormat(TextEditInterface* object, TextParagraph* format) {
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
      format->mask &= ~DifferingParagraph(*paragraph, *format);
    }
  }
  if (!any) {
    *format = TextParagraph{};
    return base::kFail;
  }
  if ((state->flags & kTextPendingPara) != 0) ApplyParagraph(format, state->pendingPara);
  return base::kSuccess;
}

base::StatusCode EditSetParaFormat(TextEditInterface* object, const TextParagraph* format) {
  EditCall call = CallOf(object, nullptr);
  TextState* state = call.state;
  if (state == nullptr || format == nullptr) return base::kInvalidArg;
  if ((state->flags & kTextDefaultInUse) != 0) {
    state->pendingPara = *format;
    state->flags |= kTextPendingPara;
    return base::kSuccess;
  }
  const std::vector<uint32_t> offsets = AddressedParagraphs(state);
  return EditStep(call, [&]() -> base::StatusCode {
    for (uint32_t offset : offsets) {
      TextParagraph* paragraph = render::RichTextParagraphAt(&state->document, offset);
      if (paragraph != nullptr) ApplyParagraph(paragraph, *format);
    }
    return base::kSuccess;
  });
}

base::StatusCode EditHasSelection(TextEditInterface* object, int32_t* flag) {
  TextState* state = CallOf(object, nullptr).state;
  if (state == nullptr || flag == nullptr) return base::kInvalidArg;
  *flag = HasSelection(state) ? 1 : 0;
  return base::kSuccess;
}

void SelectionBounds(const TextState* state, uint32_t* start, uint32_t* end) {
  *start = std::min(state->selectionStart.offset, state->selectionEnd.offset);
  *end = std::max(state->selectionStart.offset, state->selectionEnd.offset);
  const uint32_t limit = TextSize(&state->document);
  *start = std::min(*start, limit);
  *end = std::min(*end, limit);
  if (!HasSelection(state)) *end = *start;
}

base::StatusCode EditGetSelectionPlain(TextEditInterface* object, PresentationContext*, void** block) {
  TextState* state = CallOf(object, nullptr).state;
  if (block != nullptr) *block = nullptr;
  if (state == nullptr || block == nullptr) return base::kInvalidArg;
  uint32_t start = 0, end = 0;
  SelectionBounds(state, &start, &end);
  return HandOut(static_cast<const char*>(state->document.text) + start, end - start, block);
}

base::StatusCode EditGetSelectionRtf(TextEditInterface* object, PresentationContext*, void** block) {
  TextState* state = CallOf(object, nullptr).state;
  if (block != nullptr) *block = nullptr;
  if (state == nullptr || block == nullptr) return base::kInvalidArg;
  const RichTextDocument* doc = &state->document;
  uint32_t start = 0, end = 0;
  SelectionBounds(state, &start, &end);
  // A document of the selected pieces that borrows the tables of the edited one.
  RichTextDocument piece = *doc;
  piece.text = base::OwnAllocMem(0);
  piece.runs = base::OwnAllocMem(0);
  base::StatusCode status = piece.text != nullptr && piece.runs != nullptr ? base::kSuccess : base::kErrorOutOfMemory;
  for (uint32_t i = 0; status == base::kSuccess && i < Count(doc); ++i) {
    TextRun run = *RunAt(doc, i);
    if ((Kind(&run) & (render::kRunLayoutInserted | render::kRunEndOfText)) != 0) continue;
    const uint32_t from = std::max(start, run.textOffset);
    const uint32_t to = std::min(end, run.textOffset + run.textLength);
    if (from >= to) continue;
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
  base::OwnFreeMem(piece.text);
  base::OwnFreeMem(piece.runs);
  return status;
}

base::StatusCode EditSetSelection(TextEditInterface* object, PresentationContext* context, int32_t start, int32_t end) {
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
    if (state->selectionEnd.offset > 0) {
      state->flags |= kTextSelectionShown;
    } else {
      state->flags &= ~kTextSelectionShown;
    }
    RefreshTextPositions(state);
  } else {
    return base::kSuccess;
  }
  RefreshTextPositions(state);
  RedrawEditedText(call);
  return base::kSuccess;
}

base::StatusCode EditDeleteSelected(TextEditInterface* object, PresentationContext* context, int32_t* deleted) {
  EditCall call = CallOf(object, context);
  if (call.state == nullptr) return base::kInvalidArg;
  bool done = false;
  base::StatusCode status = DeleteSelection(call, true, &done);
  if (deleted != nullptr) *deleted = done ? 1 : 0;
  return status;
}

template <typename Build>
base::StatusCode InsertBuilt(const EditCall& call, Build build) {
  TextState* state = call.state;
  return EditStep(call, [&]() -> base::StatusCode {
    base::StatusCode status = DeleteSelectionInStep(state, false, nullptr);
    if (status == base::kSuccess) status = EnsureEndRun(call);
    if (status != base::kSuccess) return status;
    RichTextDocument source{};
    status = build(&source);
    if (status == base::kSuccess) status = InsertDocumentAtCaret(state, &source);
    render::FreeRichText(&source);
    state->flags &= ~(kTextPendingChar | kTextPendingPara);
    return status;
  });
}

base::StatusCode EditInsertPlain(TextEditInterface* object, PresentationContext* context, const char* text) {
  EditCall call = CallOf(object, context);
  if (call.state == nullptr || text == nullptr) return base::kInvalidArg;
  if (text[0] == 0) return base::kSuccess;
  TextState* state = call.state;
  return InsertBuilt(call, [&](RichTextDocument* source) -> base::StatusCode {
    const RichTextDocument* doc = &state->document;
    uint32_t index = 0;
    int32_t at = 0;
    LocateOffset(doc, state->caret.offset, Lean::kCaret, &index, &at);
    const TextRun* run = RunAt(doc, index);
    CharFormat format = run != nullptr ? run->format : render::DefaultCharFormat(doc->windowTextColor);
    format.effects &= ~kKindBits;
    FaceFromTable(doc, &format);
    const TextParagraph* caretParagraph = run != nullptr ? render::RichTextParagraphAt(doc, run->paragraph) : nullptr;
    TextParagraph paragraph = caretParagraph != nullptr ? *caretParagraph : TextParagraph{};
    const render::RtfContext context = FontContext(doc);
    const size_t length = std::strlen(text);
    if (length >= base::kMemBlockMaxSize) return base::kErrorOutOfMemory;
    const uint32_t result = render::PlainTextToRuns(&context, text, static_cast<uint32_t>(length) + 1, source, &format,
                                                    &paragraph, format.faceName, format.color);
    return result == 0 ? base::kSuccess : result == 1 ? base::kInvalidArg : result;
  });
}

base::StatusCode EditInsertRtf(TextEditInterface* object, PresentationContext* context, const char* rtf) {
  EditCall call = CallOf(object, context);
  if (call.state == nullptr || rtf == nullptr) return base::kInvalidArg;
  TextState* state = call.state;
  return InsertBuilt(call, [&](RichTextDocument* source) -> base::StatusCode {
    const render::RtfContext context = FontContext(&state->document);
    const size_t length = std::strlen(rtf);
    if (length >= base::kMemBlockMaxSize) return base::kErrorOutOfMemory;
    const uint32_t result = render::ParseRtf(&context, rtf, static_cast<uint32_t>(length), source, nullptr);
    if (result == render::kRtfOk) return base::kSuccess;
    return result == render::kRtfEmpty || result == render::kRtfNotRtf ? base::kInvalidArg : result;
  });
}

base::StatusCode EditEnumFonts(TextEditInterface* object, TextFontCallback callback, void* user) {
  TextState* state = CallOf(object, nullptr).state;
  if (state == nullptr || callback == nullptr) return base::kInvalidArg;
  const render::FontTableEntry* entry = nullptr;
  for (uint32_t i = 0; (entry = render::RichTextFontAt(&state->document, i)) != nullptr; ++i) {
    char face[render::kRtfFaceNameSize] = {};
    std::memcpy(face, entry->faceName, strnlen(entry->faceName, render::kRtfFaceNameSize - 1));
    callback(face, user);
  }
  return base::kSuccess;
}

// --- The input interface ---

bool EditingCall(PresentationContext* context, ElementInstance* instance, EditCall* call) {
  *call = EditCall{instance, StateOf(instance), context};
  return call->state != nullptr && Editing(call->state);
}

bool MouseEditing(PresentationContext* context, ElementInstance* instance, EditCall* call) {
  return EditingCall(context, instance, call) && context != nullptr && context->source == kSourceHosted;
}

int32_t TextLeftDown(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y) {
  EditCall call;
  if (!MouseEditing(context, instance, &call)) return 1;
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
  if ((call.state->flags & kTextShiftHeld) == 0) call.state->flags &= ~kTextSelecting;
  PlaceCaret(call);
  return 0;
}

int32_t TextMouseMove(PresentationContext* context, ElementInstance* instance, int32_t x, int32_t y, uintptr_t) {
  EditCall call;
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

int32_t TextKeyDown(PresentationContext* context, ElementInstance* instance, uintptr_t key, intptr_t) {
  EditCall call;
  if (!EditingCall(context, instance, &call)) return 1;
  TextState* state = call.state;
  const RichTextDocument* doc = &state->document;
  const bool moving = key == kKeyLeft || key == kKeyRight || key == kKeyUp || key == kKeyDown || key == kKeyHome ||
                      key == kKeyEnd || key == kKeyPageUp || key == kKeyPageDown;
  if (moving && (state->flags & kTextShiftHeld) == 0 && HasSelection(state)) {
    EndSelectionMode(state, false);
    RedrawEditedText(call);
  } else if (moving && (state->flags & kTextShiftHeld) == 0) {
    state->flags &= ~kTextSelecting;
  }
  switch (key) {
    case kKeyShift:
      state->flags |= kTextShiftHeld | kTextSelecting;
      StartSelection(state);
      return 0;
    case kKeyControl: state->flags |= kTextCtrlHeld; return 0;
    case kKeyLeft: MoveCaretTo(call, MoveCaretLeft(doc, state->caret.offset), false); return 0;
    case kKeyRight: MoveCaretTo(call, MoveCaretRight(doc, state->caret.offset), false); return 0;
    case kKeyUp: MoveVertically(call, -1, true); return 0;
    case kKeyDown: MoveVertically(call, 1, true); return 0;
    case kKeyPageUp: MoveVertically(call, -int64_t{state->textRect.height}, false); return 0;
    case kKeyPageDown: MoveVertically(call, state->textRect.height, false); return 0;
    case kKeyHome: MoveToLineEdge(call, false); return 0;
    case kKeyEnd: MoveToLineEdge(call, true); return 0;
    case kKeyBack:
    case kKeyDelete:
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
  if (key == kKeyShift) call.state->flags &= ~(kTextShiftHeld | kTextSelecting);
  if (key == kKeyControl) call.state->flags &= ~kTextCtrlHeld;
  return 0;
}

int32_t TextChar(PresentationContext* context, ElementInstance* instance, uintptr_t code, intptr_t) {
  EditCall call;
  if (!EditingCall(context, instance, &call)) return 1;
  if (code < 32 || code > 0xFF || (call.state->flags & kTextCtrlHeld) != 0) return 0;
  TypeByte(call, static_cast<char>(static_cast<uint8_t>(code)));
  return 0;
}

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

void StopTextEditing(PresentationContext* context, ElementInstance* instance) {
  TextState* state = StateOf(instance);
  if (state == nullptr) return;
  if ((state->flags & kTextButtonHeld) != 0) ReleaseDrag(EditCall{instance, state, context});
  if (context != nullptr) StopElementTimer(context, &state->editTimer);
}

void RefreshTextPositions(TextState* state) {
  if (state == nullptr) return;
  const RichTextDocument* doc = &state->document;
  const uint32_t end = EndOffset(doc);
  FillPosition(doc, std::min(state->caret.offset, end), Lean::kCaret, &state->caret);
  FillPosition(doc, std::min(state->selectionStart.offset, end), Lean::kForward, &state->selectionStart);
  FillPosition(doc, std::min(state->selectionEnd.offset, end), Lean::kBackward, &state->selectionEnd);
}

base::StatusCode TextCommonCharFormat(const TextState* state, CharFormat* format) {
  const RichTextDocument* doc = &state->document;
  if (Editing(state) && !HasSelection(state)) {
    const TextRun* run = PositionRun(doc, state->caret);
    if (run == nullptr) {
      CommonFormatOver(doc, 0, 0, true, format);
      return base::kSuccess;
    }
    *format = run->format;
    format->effects &= ~kKindBits;
    if ((state->flags & kTextPendingChar) != 0) ApplyRunFormat(nullptr, format, nullptr, state->pendingChar);
    format->mask = render::kCharMaskAll;
    FaceFromTable(doc, format);
    if ((state->flags & kTextPendingChar) != 0 && (state->pendingChar.mask & kCharMaskFace) != 0) {
      std::memcpy(format->faceName, state->pendingChar.faceName, render::kRtfFaceNameSize);
    }
    return base::kSuccess;
  }
  if (Editing(state)) {
    CommonFormatOver(doc, std::min(state->selectionStart.offset, state->selectionEnd.offset),
                     std::max(state->selectionStart.offset, state->selectionEnd.offset), false, format);
  } else {
    CommonFormatOver(doc, 0, 0, true, format);
  }
  return base::kSuccess;
}

const TextEditOperations kTextEditOperations = {
    {0, 0},
    EditRelease,
    EditBegin,
    EditEnd,
    EditGetTextRtf,
    EditGetTextPlain,
    EditGetCharFormat,
    EditGetParaFormat,
    EditSetCharFormat,
    EditSetParaFormat,
    EditHasSelection,
    EditGetSelectionRtf,
    EditGetSelectionPlain,
    EditSetSelection,
    EditDeleteSelected,
    EditInsertPlain,
    EditInsertRtf,
    EditEnumFonts,
};

const InputInterface kTextInput = {
    {0, 0, 0}, TextLeftUp, TextLeftDown, TextMouseEnter, TextMouseExit, TextKeyDown,
    TextKeyUp, TextChar,   TextLeftDown, TextMouseMove,  TextTimer,
};

}  // namespace engine
