// The caret of an edited TEXT element: measuring a run's characters, the run and x of a text offset,
// the lines of the laid-out runs, the offset under a point, the caret's moves by character, line, page
// and line edge, and the system caret placed and the element redrawn (see text_edit_internal.h).
#include <algorithm>
#include <cmath>
#include <vector>

#include "engine/presentation.h"
#include "engine/text_edit_internal.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "render/text_draw.h"

namespace engine {

namespace textedit {

namespace {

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

}  // namespace

// --- Positions ---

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

namespace {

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

}  // namespace

const TextRun* PositionRun(const RichTextDocument* doc, const TextPosition& position) {
  return RunAt(doc, position.run / kRunSize);
}

int32_t CaretBoxX(const TextState* state) {
  const TextRun* run = PositionRun(&state->document, state->caret);
  return run != nullptr ? ((run->x + 128) >> 8) + state->caret.x : 0;
}

// --- Caret movement ---

const TextRun* RunHoldingByte(const RichTextDocument* doc, uint32_t offset) {
  for (uint32_t i = 0; i < Count(doc); ++i) {
    const TextRun* run = RunAt(doc, i);
    if ((Kind(run) & render::kRunLayoutInserted) != 0 || run->textLength == 0) continue;
    if (run->textOffset <= offset && offset < run->textOffset + run->textLength) return run;
  }
  return nullptr;
}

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

// --- The system caret and the redraw ---

void PostTextInput(PresentationContext* context) {
  if (context != nullptr && context->source == kSourceHosted) {
    GetWindowPlatform().postMessage(context->window, PM_TEXT_INPUT, kTextInputCaretMoved, 0);
  }
}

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

void RedrawEditedText(const EditCall& call) {
  if (call.context == nullptr) return;
  Platform().hideCaret(call.context->window);
  RedrawRect(call.context, 0, 5, &call.instance->rect);
}

}  // namespace textedit

using namespace textedit;

void RefreshTextPositions(TextState* state) {
  if (state == nullptr) return;
  const RichTextDocument* doc = &state->document;
  const uint32_t end = EndOffset(doc);
  FillPosition(doc, std::min(state->caret.offset, end), Lean::kCaret, &state->caret);
  FillPosition(doc, std::min(state->selectionStart.offset, end), Lean::kForward, &state->selectionStart);
  FillPosition(doc, std::min(state->selectionEnd.offset, end), Lean::kBackward, &state->selectionEnd);
}

}  // namespace engine
