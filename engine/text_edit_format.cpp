// Character and paragraph formats of an edited TEXT element: the format common to runs, a format applied
// to runs (new faces added to the font table), formats kept pending while nothing is selected, and the
// paragraphs the paragraph operations address (see text_edit_internal.h).
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/text_edit_internal.h"

namespace engine {

namespace textedit {

namespace {

// The mask bits of the fields and effects in which two formats differ.
uint32_t DifferingFields(const CharFormat& a, const CharFormat& b) {
  // The exclusive or leaves the effects set in just one of the formats. Effects and mask bits
  // share their positions, so the result serves directly as mask bits.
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

}  // namespace

bool IsFormatRun(const TextRun* run) {
  // Tabs are not excluded here, unlike in IsTextRun, so a tab's format counts and can be changed
  // along with the text around it.
  return (Kind(run) & (render::kRunParagraphEnd | render::kRunEndOfText | kLayoutKinds | render::kRunNumbering)) == 0;
}

void FaceFromTable(const RichTextDocument* doc, CharFormat* format) {
  // Without a valid face there is no single name to report, as when the runs looked at differ in
  // face. The name also stays as it was when the table lacks the number.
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

void CommonFormatOver(const RichTextDocument* doc, uint32_t start, uint32_t end, bool all, CharFormat* format) {
  bool any = false;
  for (uint32_t i = 0; i < Count(doc); ++i) {
    const TextRun* run = RunAt(doc, i);
    if (!IsFormatRun(run)) continue;
    // Both ranges are half open: a run over [5, 8) is outside a range starting at 8, because 8 > 8
    // fails. An empty run counts only when it lies strictly inside the range.
    if (!all && !(run->textOffset < end && run->textOffset + run->textLength > start)) continue;
    if (!any) {
      *format = run->format;
      // The first run supplies all values and starts with every field valid; later runs can only
      // take mask bits away. With heights 200, 200 and 240 the height stays 200, but its bit is
      // gone after the third run.
      format->mask = render::kCharMaskAll;
      any = true;
      continue;
    }
    format->mask &= ~DifferingFields(run->format, *format);
  }
  if (!any) {
    *format = render::DefaultCharFormat(doc->windowTextColor);
    // With no run to describe, the fields hold usable defaults while the empty mask says that none
    // of them is common.
    format->mask = 0;
  }
  format->effects &= ~kKindBits;
  // Has to follow the loop, since it depends on whether the face bit survived the comparison.
  FaceFromTable(doc, format);
}

int32_t FontNumberForFace(RichTextDocument* doc, const char* face, int32_t charset) {
  const render::FontTableEntry* entry = nullptr;
  for (uint32_t i = 0; (entry = render::RichTextFontAt(doc, i)) != nullptr; ++i) {
    // The name alone decides. A face already in the table is reused whatever charset is asked for,
    // and the charset matters only for a new entry.
    if (strncmp(entry->faceName, face, render::kRtfFaceNameSize) == 0) return entry->number;
  }
  const render::RtfContext context = FontContext(doc);
  const int32_t number = doc->largestFontNumber + 1;
  if (render::AddFontTableEntry(&context, doc, face, charset, number) != base::kSuccess) return -1;
  return number;
}

base::StatusCode ApplyRunFormat(RichTextDocument* doc, CharFormat* target, render::TrueTypeFont** font,
                                const CharFormat& format) {
  const uint32_t effects = format.mask & render::kEffectsWritten;
  // Effects outside the mask keep their state, and a masked effect that is clear in the format is
  // switched off. Target 0110 with mask 0011 and format 0001 gives 0100 | 0001 = 0101.
  target->effects = (target->effects & ~effects) | (format.effects & effects);
  if ((format.mask & kCharMaskHeight) != 0) target->height = format.height;
  if ((format.mask & kCharMaskWidth) != 0) target->width = format.width;
  if ((format.mask & kCharMaskColor) != 0) target->color = format.color;
  // Set before the face is handled, because a new face is added to the table with the target's
  // charset.
  if ((format.mask & kCharMaskCharset) != 0) target->charset = format.charset;
  if ((format.mask & kCharMaskSpacing) != 0) target->extraSpacing = format.extraSpacing;
  // Without a document there is no font table to give a number, so the face is skipped and callers
  // passing null must copy the name themselves.
  if ((format.mask & kCharMaskFace) != 0 && format.faceName[0] != 0 && doc != nullptr) {
    char face[render::kRtfFaceNameSize] = {};
    std::memcpy(face, format.faceName, strnlen(format.faceName, render::kRtfFaceNameSize - 1));
    const int32_t number = FontNumberForFace(doc, face, target->charset);
    // The other fields have already been written at this point, so an error leaves the target
    // partly changed.
    if (number < 0) return base::kErrorOutOfMemory;
    target->fontNumber = number;
    std::memcpy(target->faceName, face, render::kRtfFaceNameSize);
    if (font != nullptr) render::FindFontTableEntry(doc->fontTable, number, font, nullptr, nullptr, nullptr);
  }
  return base::kSuccess;
}

void MergePending(TextState* state, const CharFormat& format) {
  if ((state->flags & kTextPendingChar) == 0) {
    state->pendingChar = format;
    state->pendingChar.mask = format.mask & (render::kCharMaskAll & ~0u);
    state->flags |= kTextPendingChar;
    return;
  }
  CharFormat& pending = state->pendingChar;
  // The newer format wins field by field. The null document leaves the face out, which is why the
  // name is copied separately below.
  ApplyRunFormat(nullptr, &pending, nullptr, format);
  if ((format.mask & kCharMaskFace) != 0) {
    std::memcpy(pending.faceName, format.faceName, render::kRtfFaceNameSize);
    pending.faceName[render::kRtfFaceNameSize - 1] = 0;
  }
  // Valid fields add up over several calls: a pending height followed by a pending color leaves
  // both to be applied.
  pending.mask |= format.mask;
}

void ApplyParagraph(TextParagraph* target, const TextParagraph& format) {
  if ((format.mask & render::kParaAlignment) != 0) target->alignment = format.alignment;
  if ((format.mask & render::kParaLeftIndent) != 0) target->leftIndent = format.leftIndent;
  if ((format.mask & render::kParaRightIndent) != 0) target->rightIndent = format.rightIndent;
  if ((format.mask & render::kParaFirstIndent) != 0) target->firstIndent = format.firstIndent;
  if ((format.mask & render::kParaLineSpacing) != 0) {
    target->lineSpacing = format.lineSpacing;
    // Line spacing is the one field that also marks itself valid in the target's own mask; the
    // others change only the value.
    target->mask |= render::kParaLineSpacing;
  }
}

// Compares the values alone, whatever the two masks say, and answers in the mask bits that
// ApplyParagraph reads.
uint32_t DifferingParagraph(const TextParagraph& a, const TextParagraph& b) {
  uint32_t differs = 0;
  if (a.alignment != b.alignment) differs |= render::kParaAlignment;
  if (a.leftIndent != b.leftIndent) differs |= render::kParaLeftIndent;
  if (a.rightIndent != b.rightIndent) differs |= render::kParaRightIndent;
  if (a.firstIndent != b.firstIndent) differs |= render::kParaFirstIndent;
  if (a.lineSpacing != b.lineSpacing) differs |= render::kParaLineSpacing;
  return differs;
}

// Takes the caret's run while editing without a selection, the runs touched by the selection when
// there is one, and all runs when the element is not being edited. Each paragraph is listed once,
// in the order of the runs.
std::vector<uint32_t> AddressedParagraphs(const TextState* state) {
  const RichTextDocument* doc = &state->document;
  std::vector<uint32_t> offsets;
  const bool selected = Editing(state) && HasSelection(state);
  // The selection's start may lie behind its end, so the two are put in order first.
  const uint32_t start = std::min(state->selectionStart.offset, state->selectionEnd.offset);
  const uint32_t end = std::max(state->selectionStart.offset, state->selectionEnd.offset);
  for (uint32_t i = 0; i < Count(doc); ++i) {
    const TextRun* run = RunAt(doc, i);
    if (Editing(state) && !selected) {
      // The caret holds its run as a byte offset into the run block, so it is divided by the
      // record size to get an index.
      if (i != state->caret.run / kRunSize) continue;
    } else if (selected &&
               !(run->textOffset < end && run->textOffset + std::max<uint32_t>(run->textLength, 1) > start)) {
      continue;
    }
    if (std::find(offsets.begin(), offsets.end(), run->paragraph) == offsets.end()) offsets.push_back(run->paragraph);
  }
  return offsets;
}

}  // namespace textedit

using namespace textedit;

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
    // Pending fields go over the format of the caret's run, with the face left out because no
    // document is passed.
    if ((state->flags & kTextPendingChar) != 0) ApplyRunFormat(nullptr, format, nullptr, state->pendingChar);
    // One run cannot disagree with itself, so every field is valid.
    format->mask = render::kCharMaskAll;
    FaceFromTable(doc, format);
    // Must come after the table lookup, which would overwrite the pending name with the face of
    // the run's own font number.
    if ((state->flags & kTextPendingChar) != 0 && (state->pendingChar.mask & kCharMaskFace) != 0) {
      std::memcpy(format->faceName, state->pendingChar.faceName, render::kRtfFaceNameSize);
    }
    return base::kSuccess;
  }
  if (Editing(state)) {
    CommonFormatOver(doc, std::min(state->selectionStart.offset, state->selectionEnd.offset),
                     std::max(state->selectionStart.offset, state->selectionEnd.offset), false, format);
  } else {
    // Outside editing the whole text is described, whatever offsets the selection still holds.
    CommonFormatOver(doc, 0, 0, true, format);
  }
  return base::kSuccess;
}

}  // namespace engine
