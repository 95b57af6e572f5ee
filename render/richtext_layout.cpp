// Rich-text layout (see richtext_layout.h).
#include "render/richtext_layout.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "base/fpu.h"
#include "base/memblock.h"
#include "render/text_draw.h"

namespace render {

namespace {

using Real = long double;

// Runs with one of these flags are not measured as text. A tab run does hold one character, but
// its width depends on the pen and is worked out in Layout::Run.
constexpr uint32_t kNotText = kRunParagraphEnd | kRunTab | kRunNumbering | kRunEndOfText;

int32_t RoundToInt(Real value) { return RoundExtendedToInt(value); }

// Pens and widths are summed in 64 bits and saturate here when stored in 32-bit fields, so a huge
// line cannot wrap to a negative position.
int32_t Clamp32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Twips to 1/256 pixel, the division truncating.
int64_t TwipsToUnits(int64_t twips) { return twips * 256 / kTwipsPerPixel; }

bool IsTextRun(const TextRun& run) { return (run.format.effects & kNotText) == 0; }

// A document without a run block counts as empty, so the loops below need no null test of their
// own.
uint32_t RunCount(const RichTextDocument* d) { return d->runs != nullptr ? RichTextRunCount(d) : 0; }

// The run index becomes a byte offset, which must fit the signed 32-bit argument of IDMIndirect.
// The call receives the address of the block pointer, so fetch run pointers again after an
// insertion.
base::StatusCode InsertRunAt(RichTextDocument* d, uint32_t index, const TextRun& run) {
  if (RunCount(d) >= kRtfMaxRuns) return base::kErrorOutOfMemory;
  const uint64_t at = uint64_t{index} * sizeof(TextRun);
  if (at > INT32_MAX) return base::kErrorOutOfMemory;
  return base::IDMIndirect(&d->runs, static_cast<int32_t>(at), &run, sizeof run) == 0 ? base::kSuccess
                                                                                      : base::kErrorOutOfMemory;
}

void DeleteRunAt(RichTextDocument* d, uint32_t index) {
  base::DDMIndirect(&d->runs, static_cast<int32_t>(index * sizeof(TextRun)), sizeof(TextRun), nullptr);
}

// Puts `count` runs in the place of run `index` with one move of the runs behind it: false (and the
// document as it was) when they cannot all go in that way; the caller then inserts them one by one,
// which ends the same way.
bool ReplaceRun(RichTextDocument* d, uint32_t index, const TextRun* parts, uint32_t count) {
  // The final number of runs is RunCount + count - 1, and it may reach kRtfMaxRuns but not pass
  // it. One run below the maximum, two parts still go in; at the maximum only a single part does.
  if (count == 0 || uint64_t{RunCount(d)} + count - 2 >= kRtfMaxRuns) return false;
  const uint64_t at = (uint64_t{index} + 1) * sizeof(TextRun);
  const uint64_t bytes = uint64_t{count - 1} * sizeof(TextRun);
  if (at + bytes > INT32_MAX) return false;
  TextRun* run = RichTextRunAt(d, index);
  // The slot is overwritten before the insertion, so this copy is what restores the document if
  // the insertion fails. The restore looks the run up again instead of using `run`.
  const TextRun base = *run;
  *run = parts[0];
  if (count > 1 && base::IDMIndirect(&d->runs, static_cast<int32_t>(at), parts + 1, static_cast<int32_t>(bytes)) != 0) {
    *RichTextRunAt(d, index) = base;
    return false;
  }
  return true;
}

// Never returns null: a run whose paragraph index finds nothing gets a shared zeroed paragraph, so
// callers can read indents and alignment directly.
const TextParagraph* ParagraphOf(const RichTextDocument* d, const TextRun& run) {
  static const TextParagraph kEmpty{};
  const TextParagraph* p = RichTextParagraphAt(d, run.paragraph);
  return p != nullptr ? p : &kEmpty;
}

// Width and height of a text run by MeasureTextAnsi; runs without font or text measure 0.
void MeasureTextRun(const PixelSurface* surface, const RichTextDocument* d, TextRun* run) {
  // Only the width is reset up front. The height keeps its earlier value when there is no font or
  // the measurement fails.
  run->width = 0;
  const char* text = RichTextRunText(d, run);
  if (run->font == nullptr) return;
  TextExtent extent{};
  if (MeasureTextAnsi(surface, run->font, text, text != nullptr ? static_cast<int32_t>(run->textLength) : 0, nullptr,
                      &run->format, &extent) == base::kSuccess) {
    run->width = extent.width;
    run->height = extent.height;
  }
}

// The advances of one run's text, kept while the layout breaks the same run (and the remainders cut
// from it) again and again: every width the breaking needs comes from this one measurement.
class PrefixWidths {
 public:
  // Makes sure the run's text lies inside the measured range; false when it has no text or font.
  bool Cover(const PixelSurface* surface, const RichTextDocument* d, const TextRun& run) {
    const char* text = RichTextRunText(d, &run);
    if (text == nullptr || run.font == nullptr) return false;
    // A hit needs the same font, a byte-identical format and a text range inside the measured one.
    // With offset 100 and length 50 measured, a remainder at 120 of length 30 ends at 150 and
    // still hits. The sums are 64-bit so that they cannot wrap.
    if (valid_ && run.font == font_ && std::memcmp(&run.format, &format_, sizeof format_) == 0 &&
        run.textOffset >= offset_ && uint64_t{run.textOffset} + run.textLength <= uint64_t{offset_} + length_) {
      return true;
    }
    // Cleared before the arrays are touched: if allocation or measuring fails below, the next call
    // measures again instead of using half-filled data under the old key.
    valid_ = false;
    try {
      advances_.assign(run.textLength, 0);
      prefix_.assign(size_t{run.textLength} + 1, 0);
    } catch (const std::bad_alloc&) {
      return false;
    }
    TextExtent extent{};
    if (MeasureTextAnsi(surface, run.font, text, static_cast<int32_t>(run.textLength), advances_.data(), &run.format,
                        &extent) != base::kSuccess) {
      return false;
    }
    monotonic_ = true;
    // prefix_[i] is the width of the first i characters: advances 5, 7, 4 give 0, 5, 12, 16. One
    // negative advance means a longer prefix can be narrower, which rules out the binary search in
    // LongestFitting.
    for (uint32_t i = 0; i < run.textLength; ++i) {
      prefix_[i + 1] = prefix_[i] + advances_[i];
      if (advances_[i] < 0) monotonic_ = false;
    }
    font_ = run.font;
    format_ = run.format;
    offset_ = run.textOffset;
    length_ = run.textLength;
    valid_ = true;
    return true;
  }
  // Width of the run's characters [from, to) (positions inside the run).
  int64_t Width(const TextRun& run, uint32_t from, uint32_t to) const {
    // Valid only after Cover succeeded for this run or for one containing it. A run at offset 120
    // in a range measured from 100 reads its prefix sums from entry 20.
    const uint32_t base = run.textOffset - offset_;
    return prefix_[base + to] - prefix_[base + from];
  }
  // The largest n in [0, length] with start + Width(0, n) < limit (0 when none).
  uint32_t LongestFitting(const TextRun& run, int64_t start, int64_t limit) const {
    if (monotonic_) {
      // `mid` is rounded up so that `low = mid` always advances: with low 3 and high 4 it is 4,
      // where rounding down would give 3 again and never end.
      uint32_t low = 0, high = run.textLength;  // answer in [low, high]
      if (start + Width(run, 0, 0) >= limit) return 0;
      while (low < high) {
        const uint32_t mid = low + (high - low + 1) / 2;
        if (start + Width(run, 0, mid) < limit) {
          low = mid;
        } else {
          high = mid - 1;
        }
      }
      return low;
    }
    // With negative advances a long prefix may fit although a shorter one does not, so each length
    // is tried from the full run downward.
    for (uint32_t n = run.textLength; n > 0; --n) {
      if (start + Width(run, 0, n) < limit) return n;
    }
    return 0;
  }
  void Invalidate() { valid_ = false; }

 private:
  bool valid_ = false;
  bool monotonic_ = true;
  // This and the next three fields are the key of the cached measurement, compared by Cover.
  const TrueTypeFont* font_ = nullptr;
  CharFormat format_{};
  uint32_t offset_ = 0;
  uint32_t length_ = 0;
  std::vector<int32_t> advances_;
  // Has one entry more than advances_, so the width up to the run's end needs no special case.
  std::vector<int64_t> prefix_;
};

// Breaks the lines of one document in place by cutting runs and inserting break runs. It borrows
// the surface, document and box, which must outlive it. The prefix widths persist from break to
// break, so a long run cut into many lines is normally measured once.
class Layout {
 public:
  Layout(const PixelSurface* surface, RichTextDocument* d, const RasterRect* box, float scale)
      : surface_(surface), doc_(d), box_(box), scale_(scale) {}

  base::StatusCode Run(int32_t* lineCount);

 private:
  // A piece of run `index` ([from, to) of its text) as a new run, measured from the prefix widths.
  TextRun Piece(const TextRun& base, uint32_t from, uint32_t to, uint32_t extraEffects) const {
    // Needs a successful prefix_.Cover for `base`. Starting from a copy keeps the font, paragraph
    // and line metrics; only the text range, effects and width change.
    TextRun piece = base;
    piece.textOffset = base.textOffset + from;
    piece.textLength = to - from;
    piece.format.effects = (base.format.effects & ~kRunLayoutPassed) | extraEffects;
    piece.width = Clamp32(prefix_.Width(base, from, to));
    return piece;
  }
  // The break run that ends a line inside paragraph of `base`.
  static TextRun BreakRun(const TextRun& base, uint32_t textOffset) {
    // Copying the neighbouring run gives the break its paragraph, font and metrics.
    // kRunLayoutInserted is what lets PurgeLayoutRuns find and remove it later.
    TextRun br = base;
    br.textOffset = textOffset;
    br.textLength = 0;
    br.width = 0;
    // These low 16 mask bits are the ones MeasureRuns sets on text runs; a break carries none of
    // them.
    br.format.mask &= 0xFFFF0000u;
    br.format.effects = (base.format.effects & ~(kRunLayoutPassed | kNotText)) | kRunParagraphEnd | kRunLayoutInserted;
    return br;
  }
  // Splits run `index` at `at`: [0, at) stays, `spaces` characters after it are passed over, a break
  // follows, the rest starts the next line. The index where the next line starts, or -1 on failure.
  int64_t Split(uint32_t index, uint32_t at, uint32_t spaces);
  // Inserts a break after run `index`; the index where the next line starts, or -1.
  int64_t BreakAfter(uint32_t index);
  // Looks for a break in the line [lineStart, last] that overflows `limit`; the index where the next
  // line starts, -1 on failure, -2 when no break is possible.
  int64_t BreakLineAtRun(uint32_t lineStart, uint32_t last, int64_t limit);

  const PixelSurface* surface_;
  RichTextDocument* doc_;
  const RasterRect* box_;
  float scale_;
  PrefixWidths prefix_;
  // Holds the reason when a helper returns -1; Run passes it to the caller.
  base::StatusCode status_ = base::kSuccess;
};

int64_t Layout::Split(uint32_t index, uint32_t at, uint32_t spaces) {
  // A copy, because the slot is overwritten or deleted while the parts are still being built from
  // it.
  const TextRun base = *RichTextRunAt(doc_, index);
  // Four is the most possible: head, passed-over spaces, break, rest. "ab  cd" with at = 2 and
  // spaces = 2 becomes "ab", the two spaces, a break and "cd", and the result is index + 3.
  TextRun parts[4];
  uint32_t count = 0;
  int64_t resume = 0;
  if (at > 0) parts[count++] = Piece(base, 0, at, 0);
  if (spaces > 0) parts[count++] = Piece(base, at, at + spaces, kRunLayoutPassed);
  parts[count++] = BreakRun(base, base.textOffset + at + spaces);
  // Taken right after the break is counted. If the run has no rest, this index is that of the run
  // that followed the split one.
  resume = count;
  if (at + spaces < base.textLength) parts[count++] = Piece(base, at + spaces, base.textLength, 0);
  if (ReplaceRun(doc_, index, parts, count)) return int64_t{index} + resume;
  // Fallback for when the parts could not go in with one move: the old run is removed and the
  // parts are inserted in order.
  DeleteRunAt(doc_, index);
  for (uint32_t i = 0; i < count; ++i) {
    status_ = InsertRunAt(doc_, index + i, parts[i]);
    if (status_ != base::kSuccess) return -1;
  }
  return int64_t{index} + resume;
}

int64_t Layout::BreakAfter(uint32_t index) {
  // Copied before the insertion, which may move the block. The break lands at index + 1, so the
  // next line starts at index + 2.
  const TextRun base = *RichTextRunAt(doc_, index);
  status_ = InsertRunAt(doc_, index + 1, BreakRun(base, base.textOffset + base.textLength));
  return status_ == base::kSuccess ? int64_t{index} + 2 : -1;
}

// Works in two passes. The first goes backward through the line for a space whose preceding text
// fits; the second, when there is none, cuts the first text run between characters. A line fits
// only while its width is strictly below `limit`.
int64_t Layout::BreakLineAtRun(uint32_t lineStart, uint32_t last, int64_t limit) {
  // Where each run of the line starts (pen before it); passed-over runs take no room.
  std::vector<int64_t> starts;
  try {
    starts.resize(size_t{last} - lineStart + 1);
  } catch (const std::bad_alloc&) {
    status_ = base::kErrorOutOfMemory;
    return -1;
  }
  int64_t pen = 0;
  for (uint32_t j = lineStart; j <= last; ++j) {
    const TextRun* run = RichTextRunAt(doc_, j);
    starts[j - lineStart] = pen;
    if (!(run->format.effects & kRunLayoutPassed)) pen += run->width;
  }
  // From the overflowing run backward: the last space before which the line still fits.
  bool contentBefore = false;
  // The test comes before the decrement, so the unsigned index visits lineStart, even when that is
  // 0, and then stops.
  for (uint32_t j = last + 1; j-- > lineStart;) {
    const TextRun run = *RichTextRunAt(doc_, j);
    if ((run.format.effects & kRunLayoutPassed) || !IsTextRun(run) || run.textLength == 0) continue;
    if (!prefix_.Cover(surface_, doc_, run)) continue;
    const char* text = RichTextRunText(doc_, &run);
    contentBefore = false;
    // Tells whether something that takes room stands before run j on this line. Without it, spaces
    // at the very start of a line would count as a break point and leave an empty line behind.
    for (uint32_t k = lineStart; k < j && !contentBefore; ++k) {
      const TextRun* before = RichTextRunAt(doc_, k);
      contentBefore = !(before->format.effects & kRunLayoutPassed) &&
                      (before->textLength > 0 || (before->format.effects & (kRunTab | kRunNumbering)));
    }
    const int64_t start = starts[j - lineStart];
    // Spaces after the longest fitting prefix cannot qualify.
    uint32_t k = std::min(prefix_.LongestFitting(run, start, limit), run.textLength - 1) + 1;
    // The character just after the longest fitting prefix is tried first, because a space there
    // may overhang. In "abc def" with 3 fitting characters the search starts at index 3, the space
    // itself.
    while (k-- > 0) {
      if (text[k] != ' ') continue;
      uint32_t first = k;
      while (first > 0 && text[first - 1] == ' ') --first;
      // Only the text before the group of spaces has to fit; the spaces are passed over and take
      // no width.
      if (start + prefix_.Width(run, 0, first) < limit && (first > 0 || contentBefore)) {
        // Runs forward over the whole group so that the rest of this run does not begin the next
        // line with a space.
        uint32_t end = k;
        while (end < run.textLength && text[end] == ' ') ++end;
        return Split(j, first, end - first);
      }
      // Continues in front of this group of spaces. When the group starts the run, k is 0 and the
      // loop ends.
      k = first;
    }
  }
  // No space: the first run of the line gives up its longest fitting prefix, at least one character.
  for (uint32_t j = lineStart; j <= last; ++j) {
    const TextRun run = *RichTextRunAt(doc_, j);
    if ((run.format.effects & kRunLayoutPassed) || !IsTextRun(run) || run.textLength == 0) continue;
    if (!prefix_.Cover(surface_, doc_, run)) return -2;
    // At least one character is taken even if none fits, so each cut shortens the remainder and
    // the layout ends however narrow the box is.
    const uint32_t n = std::max<uint32_t>(prefix_.LongestFitting(run, starts[j - lineStart], limit), 1);
    if (n < run.textLength) return Split(j, n, 0);
    if (j == last) return -2;  // the run fits whole and nothing follows it on this line
    // Reached when the first text run stays whole and more runs follow. A break just before a
    // paragraph end or the end of the text would only add an empty line, so the line is left
    // overlong.
    const TextRun* next = RichTextRunAt(doc_, j + 1);
    if (next->format.effects & (kRunParagraphEnd | kRunEndOfText)) return -2;
    return BreakAfter(j);
  }
  // The line holds no text run that could be cut, for instance only tabs.
  return -2;
}

// Moves a pen over the runs and breaks the line when the pen reaches the available width, then
// continues with the first run of the new line. The widths of text runs must already be set, as
// MeasureRuns does; tab and numbering widths are set here.
base::StatusCode Layout::Run(int32_t* lineCount) {
  int64_t pen = 0;
  int32_t lineCounter = 0;
  // Starts at 1 and grows with each line end, so a document whose last paragraph end is followed
  // only by the end-of-text run counts that last empty line too.
  int32_t lines = RunCount(doc_) > 0 ? 1 : 0;
  uint32_t lineStart = 0;
  // The count is read again on each turn because breaking a line inserts runs.
  for (uint32_t i = 0; i < RunCount(doc_);) {
    TextRun* run = RichTextRunAt(doc_, i);
    const uint32_t effects = run->format.effects;
    if (effects & kRunLayoutPassed) {
      ++i;
      continue;
    }
    if (effects & kRunParagraphEnd) {
      pen = 0;
      // lineCounter is the line's number within its paragraph: 0 selects the first-line indent. A
      // run end without kRunEndFromPar starts a new line but keeps counting, so that indent is not
      // applied again.
      lineCounter = (effects & kRunEndFromPar) ? 0 : lineCounter + 1;
      lineStart = ++i;
      ++lines;
      continue;
    }
    if (effects & kRunEndOfText) {
      ++i;
      continue;
    }
    if (effects & (kRunTab | kRunNumbering)) {
      // The width of a tab depends on where the pen stands, so it is computed anew whenever the
      // walk passes it.
      int32_t width = 0;
      NextTabWidth(box_, Clamp32(pen), &width, scale_);
      run->width = width;
    }
    doc_->currentParagraph = run->paragraph;
    pen += run->width;
    const int64_t limit = AvailableLineWidth(ParagraphOf(doc_, *run), lineCounter, box_, scale_);
    if (pen < limit) {
      ++i;
      continue;
    }
    // From here `run` must not be used, as the break may have moved the run block.
    const int64_t resume = BreakLineAtRun(lineStart, i, limit);
    if (resume == -1) return status_ != base::kSuccess ? status_ : base::kErrorOutOfMemory;
    // No break was possible, so the run stays and the line overflows. The pen is kept, so the next
    // run that takes part tries to break the same line again.
    if (resume == -2) {
      ++i;
      continue;
    }
    // The walk resumes behind the inserted break and never meets it in the paragraph-end branch
    // above, so the counters are advanced here instead.
    pen = 0;
    ++lineCounter;
    ++lines;
    lineStart = static_cast<uint32_t>(resume);
    i = lineStart;
  }
  if (lineCount != nullptr) *lineCount = lines;
  return base::kSuccess;
}

}  // namespace

// Builds a document in a single format. "\r" or "\r\n" ends a paragraph, a tab becomes its own
// run, and a zero character ends the text early; "a\tb\r\nc" adds "a", a tab, "b", a paragraph
// end, "c" and the end-of-text run. Null or empty input gives kRtfEmpty; a failure while building
// frees the document.
uint32_t PlainTextToRuns(const RtfContext* context, const char* text, uint32_t length, RichTextDocument* document,
                         const CharFormat* format, const TextParagraph* paragraph, const char* faceName,
                         uint32_t color) {
  if (document == nullptr) return kRtfEmpty;
  *document = RichTextDocument{};
  if (text == nullptr || length == 0 || format == nullptr) return kRtfEmpty;
  if (InitRichText(document, context) != kRtfOk) return base::kErrorOutOfMemory;
  if (paragraph != nullptr) *RichTextParagraphAt(document, 0) = *paragraph;
  CharFormat f = *format;
  f.color = color;
  // Sets just the diagonal of the matrix to 1; the other elements stay as the caller's format has
  // them.
  f.matrix[0] = f.matrix[5] = f.matrix[10] = f.matrix[15] = 1.0f;
  const char* face = faceName != nullptr ? faceName : f.faceName;
  char faceCopy[kRtfFaceNameSize] = {};
  // At most kRtfFaceNameSize - 1 bytes are copied into a zeroed buffer, so the name stays
  // terminated even when it is cut.
  std::memcpy(faceCopy, face, strnlen(face, kRtfFaceNameSize - 1));
  if (AddColorTableEntry(document, color) != base::kSuccess ||
      AddFontTableEntry(context, document, faceCopy, 0, 0) != base::kSuccess) {
    FreeRichText(document);
    return base::kErrorOutOfMemory;
  }
  document->defaultFont = 0;
  char entryFace[kRtfFaceNameSize] = {};
  int32_t charset = 0;
  // Reads the new font entry back so that the runs carry the face name and charset held in the
  // table.
  FindFontTableEntry(document->fontTable, 0, nullptr, &charset, entryFace, nullptr);
  f.charset = charset;
  std::memcpy(f.faceName, entryFace, kRtfFaceNameSize);
  f.fontNumber = 0;
  // Flags left in the caller's format would make plain text count as a tab or paragraph end, or
  // let PurgeLayoutRuns delete it.
  f.effects &= ~(kNotText | kRunLayoutInserted | kRunLayoutPassed | kRunEndFromPar);

  uint32_t pending = 0;  // start of the text not yet in a run
  bool ok = true;
  // Adds the text [pending, end) as one run. An empty range adds nothing, so neighbouring tabs
  // produce no empty runs, and after a failure `ok` stays false and blocks further insertions.
  const auto flush = [&](uint32_t end) {
    if (ok && end > pending) {
      ok = RunCount(document) < kRtfMaxRuns &&
           InsertRun(document, -1, text + pending, end - pending, &f, kCharMaskAll) == base::kSuccess;
    }
  };
  uint32_t i = 0;
  for (; ok && i < length && text[i] != 0; ++i) {
    const char c = text[i];
    if (c == '\r') {
      flush(i);
      ok = ok && RunCount(document) < kRtfMaxRuns && InsertParagraphEnd(document, -1, 0, &f, 0) == base::kSuccess;
      // Skips the line feed of a "\r\n" pair so it does not open the next run; a lone "\n" is left
      // in the text.
      if (i + 1 < length && text[i + 1] == '\n') ++i;
      pending = i + 1;
    } else if (c == '\t') {
      flush(i);
      CharFormat tab = f;
      tab.effects |= kRunTab;
      ok = ok && RunCount(document) < kRtfMaxRuns &&
           InsertRun(document, -1, "\t", 1, &tab, kCharMaskAll) == base::kSuccess;
      pending = i + 1;
    }
  }
  flush(i);
  if (ok) {
    // The layout steps over this closing run without giving it room, and BreakLineAtRun checks for
    // it to avoid a trailing empty line.
    CharFormat end = f;
    end.effects |= kRunEndOfText;
    ok = InsertRun(document, -1, "", 1, &end, 0) == base::kSuccess;
  }
  if (!ok) {
    FreeRichText(document);
    return base::kErrorOutOfMemory;
  }
  return kRtfOk;
}

// Takes back the breaks and passed-over marks so the document can be laid out again. Pieces cut by
// Split are not joined; they remain separate runs with adjoining text ranges.
void PurgeLayoutRuns(RichTextDocument* document) {
  if (document == nullptr) return;
  // One pass: the runs that stay move down over the inserted ones, and the block is cut once.
  const uint32_t count = RunCount(document);
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    TextRun* run = RichTextRunAt(document, i);
    if (run->format.effects & kRunLayoutInserted) continue;
    run->format.effects &= ~kRunLayoutPassed;
    if (kept != i) *RichTextRunAt(document, kept) = *run;
    ++kept;
  }
  // With 5 runs of which one was inserted, kept is 4 and the single stale slot at the end is cut
  // off.
  if (kept < count) {
    base::DDMIndirect(&document->runs, static_cast<int32_t>(kept * sizeof(TextRun)),
                      static_cast<int32_t>((count - kept) * sizeof(TextRun)), nullptr);
  }
}

// Each offset is the sum of the text lengths before it: lengths 3, 0, 5 give 0, 3, 3. This assumes
// that the runs' text lies in run order without gaps. Sums beyond 32 bits are held at UINT32_MAX.
void RecomputeRunOffsets(RichTextDocument* document) {
  if (document == nullptr) return;
  uint64_t offset = 0;
  for (uint32_t i = 0; i < RunCount(document); ++i) {
    TextRun* run = RichTextRunAt(document, i);
    run->textOffset = static_cast<uint32_t>(std::min<uint64_t>(offset, UINT32_MAX));
    offset += run->textLength;
  }
}

// Sets the widths that LayoutRichText adds up and the metrics that PlaceRichTextLines stacks, so
// it has to run before both.
base::StatusCode MeasureRuns(const PixelSurface* surface, RichTextDocument* document) {
  if (document == nullptr) return base::kInvalidArg;
  for (uint32_t i = 0; i < RunCount(document); ++i) {
    TextRun* run = RichTextRunAt(document, i);
    run->width = 0;
    if (!(run->format.effects & kNotText)) {
      MeasureTextRun(surface, document, run);
      run->format.mask |= 0xFFFF;
    }
    // Runs without text get metrics too, since an empty line takes its height from its
    // paragraph-end run. Without a font they remain 0.
    float metrics[3] = {0, 0, 0};
    if (run->font != nullptr) GetFontMetrics(run->font, &run->format, metrics);
    run->ascent = metrics[0];
    run->descent = metrics[1];
    run->spare = metrics[2];
  }
  return base::kSuccess;
}

base::StatusCode LayoutRichText(const PixelSurface* surface, RichTextDocument* document, const RasterRect* box,
                                float scale, int32_t* lineCount) {
  if (lineCount != nullptr) *lineCount = 0;
  if (document == nullptr || box == nullptr) return base::kInvalidArg;
  // Stays in force until the return, so it covers the Real arithmetic of the tab and line widths
  // inside layout.Run.
  base::X87ExtendedPrecisionScope precision;
  Layout layout(surface, document, box, scale);
  return layout.Run(lineCount);
}

// Places the lines that the paragraph-end runs delimit, those inserted by the layout included.
// `top` and y are in pixels, while x and the widths are in 1/256 pixel.
base::StatusCode PlaceRichTextLines(const PixelSurface* /*surface*/, RichTextDocument* document, const RasterRect* box,
                                    float scale) {
  if (document == nullptr || box == nullptr) return base::kInvalidArg;
  base::X87ExtendedPrecisionScope precision;
  const uint32_t count = RunCount(document);
  Real top = 0;
  int32_t lineIndex = 0;
  for (uint32_t first = 0; first < count;) {
    uint32_t last = first;
    while (last + 1 < count && !(RichTextRunAt(document, last)->format.effects & kRunParagraphEnd)) ++last;
    // The maxima start from the first run, so a line consisting of just its break still has a
    // height.
    const TextRun* head = RichTextRunAt(document, first);
    float ascent = head->ascent, descent = head->descent, extra = head->spare;
    int64_t width = 0;
    for (uint32_t j = first; j <= last; ++j) {
      const TextRun* run = RichTextRunAt(document, j);
      if (run->format.effects & kRunLayoutPassed) continue;
      ascent = std::max(ascent, run->ascent);
      descent = std::max(descent, run->descent);
      extra = std::max(extra, run->spare);
      width += run->width;
    }
    // The first run's paragraph decides spacing, indents and alignment for the whole line.
    const TextParagraph* paragraph = ParagraphOf(document, *head);
    // Line spacing in pixels: the paragraph's twips converted like its indents, then scaled.
    const Real spacing = static_cast<Real>(TwipsToUnits(paragraph->lineSpacing)) / 256 * scale;
    int32_t x = 0;
    LineStartX(paragraph, lineIndex, box, Clamp32(width), &x, scale);
    int64_t pen = x;
    for (uint32_t j = first; j <= last; ++j) {
      TextRun* run = RichTextRunAt(document, j);
      // Lowers smaller runs so that all share one baseline: at top 20 with line ascent 12, a run
      // of ascent 8 gets y 24.
      run->y = static_cast<float>(top + (static_cast<Real>(ascent) - run->ascent));
      run->x = Clamp32(pen);
      run->lineAscent = ascent;
      run->lineDescent = descent;
      run->lineExtra = extra;
      // Passed-over spaces receive a position but do not move the pen, so they leave no gap.
      if (!(run->format.effects & kRunLayoutPassed)) pen += run->width;
    }
    top += static_cast<Real>(ascent) + descent + extra + spacing;
    const TextRun* end = RichTextRunAt(document, last);
    // Must follow the same rule as lineCounter in Layout::Run; otherwise a line would be broken
    // for one indent and placed with another.
    lineIndex = (end->format.effects & kRunEndFromPar) ? 0 : lineIndex + 1;
    first = last + 1;
  }
  return base::kSuccess;
}

// The box width is not scaled, only the indents are. Indents of 512 and 256 units at scale 1 in a
// 100-pixel box leave 25600 - 768 = 24832. Wide indents can make the result negative. `paragraph`
// must not be null.
int32_t AvailableLineWidth(const TextParagraph* paragraph, int32_t lineIndex, const RasterRect* box, float scale) {
  const int64_t right = TwipsToUnits(paragraph->rightIndent);
  const int64_t left = TwipsToUnits(int64_t{lineIndex == 0 ? paragraph->firstIndent : 0} + paragraph->leftIndent);
  return Clamp32(int64_t{RoundToInt((static_cast<Real>(-right) - static_cast<Real>(left)) * scale)} +
                 int64_t{box->width} * 256);
}

base::StatusCode LineStartX(const TextParagraph* paragraph, int32_t lineIndex, const RasterRect* box, int32_t lineWidth,
                            int32_t* x, float scale) {
  if (paragraph == nullptr || box == nullptr || x == nullptr) return base::kInvalidArg;
  const int64_t left = RoundToInt(
      static_cast<Real>(TwipsToUnits(int64_t{lineIndex == 0 ? paragraph->firstIndent : 0} + paragraph->leftIndent)) *
      scale);
  const int64_t right =
      int64_t{box->width} * 256 - RoundToInt(static_cast<Real>(TwipsToUnits(paragraph->rightIndent)) * scale);
  int64_t start = left;
  // 1 aligns right, 2 centres, and other values align left.
  if (paragraph->alignment == 1) {
    start = right - lineWidth;
  } else if (paragraph->alignment == 2) {
    // With left 256, right 25600 and a line width of 5120, half of the free 20224 is 10112 and the
    // line starts at 10368. An overlong line gives a negative remainder and hangs out on both
    // sides.
    start = left + ((right - left - lineWidth) >> 1);
  }
  *x = Clamp32(start);
  return base::kSuccess;
}

base::StatusCode NextTabWidth(const RasterRect* box, int32_t x, int32_t* width, float scale) {
  if (box == nullptr || width == nullptr) return base::kInvalidArg;
  // Picks the first stop strictly beyond x for x from 0 up: a pen exactly on a stop moves on to
  // the next, so the tab does not vanish.
  int64_t stop = (int64_t{x} + kTabStopUnits) / kTabStopUnits * kTabStopUnits;
  // No stop lies beyond the right edge of the box. A pen already past that edge would give a
  // negative distance, which the line below turns into width 0.
  stop = std::min<int64_t>(stop, int64_t{box->width} * 256);
  *width = std::max(0, RoundToInt(static_cast<Real>(stop - x) * scale));
  return base::kSuccess;
}

}  // namespace render
