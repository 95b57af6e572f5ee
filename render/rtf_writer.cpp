// Rich text: the RTF writer and the document copy (merging fonts, colours and paragraphs).
#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "base/ansi_text.h"
#include "base/memblock.h"
#include "render/rtf.h"

namespace render {

namespace {

// Turns a rich text document into one RTF string, and appends one document's fonts, colours and
// paragraphs to another for copying. The writer walks the runs first to gather the fonts and
// colours in use, and an entry's position in those lists is the number that run and paragraph
// formatting refers to, so collecting must come before writing runs. The merge functions change
// the source as well: its runs get the target's font numbers and paragraph offsets. They append to
// the target step by step and do not undo earlier steps on failure.
struct OutputFont {
  std::string face;
  int32_t charset;
};

// The format must consume exactly one long. Output beyond 63 characters would be cut, so this
// suits single control words and not text.
void Put(std::string& out, const char* format, long value) {
  char buffer[64];
  std::snprintf(buffer, sizeof buffer, format, value);
  out += buffer;
}

// Text bytes: "\", "{", "}", control bytes and every byte from 0x80 up as \'hh.
void PutEscaped(std::string& out, const char* bytes, uint32_t length) {
  for (uint32_t i = 0; i < length; ++i) {
    // Plain char may be signed: without the cast 0xE9 would be negative, miss the 0x80 test and
    // print as more than two hex digits.
    const uint8_t c = static_cast<uint8_t>(bytes[i]);
    if (c == '\\' || c == '{' || c == '}' || c >= 0x80 || (c < 0x20 && c != '\t')) {
      // A reader takes exactly two hex digits after the quote, hence the zero padding: byte 0x0A
      // becomes \'0a.
      Put(out, "\\'%02lx", c);
    } else {
      out += static_cast<char>(c);
    }
  }
}

// Holds the state of one conversion. The font and colour lists only grow, so each document needs a
// fresh writer.
class RtfWriter {
 public:
  // The document is borrowed, not copied, and must outlive the writer.
  explicit RtfWriter(const RichTextDocument* document) : doc_(document) {}
  std::string Write();

 private:
  // The face and character set a run is drawn with: its font table entry, else its own format.
  bool FaceOf(int32_t number, const CharFormat* format, OutputFont* font) const {
    // Filled by the lookup and read only when that succeeds. The table entry wins over the face
    // stored in the format.
    char face[kRtfFaceNameSize];
    int32_t charset = 0;
    if (FindFontTableEntry(doc_->fontTable, number, nullptr, &charset, face, nullptr) == base::kSuccess) {
      *font = {face, charset};
      return true;
    }
    // An empty face name counts as no font. The strnlen bound covers a name that fills its array
    // without a terminating zero.
    if (format != nullptr && format->faceName[0] != 0) {
      *font = {std::string(format->faceName, strnlen(format->faceName, kRtfFaceNameSize)), format->charset};
      return true;
    }
    return false;
  }
  // Maps a document font number to its position in the output table, by face and character set.
  // Several document numbers can therefore share one output font. Falls back to 0, the default
  // that \deff0 names in the header.
  int32_t OutputFontNumber(int32_t number, const CharFormat* format) const {
    OutputFont font;
    if (!FaceOf(number, format, &font)) return 0;
    for (size_t i = 0; i < fonts_.size(); ++i) {
      if (fonts_[i].charset == font.charset && base::EqualNamesI(fonts_[i].face.c_str(), font.face.c_str())) {
        return static_cast<int32_t>(i);
      }
    }
    return 0;
  }
  // Adds the font unless the same face, ignoring case, and character set are already there. It
  // must resolve fonts as OutputFontNumber does, with the same arguments, or the later lookup
  // would fall back to 0.
  void UseFont(int32_t number, const CharFormat* format) {
    OutputFont font;
    if (!FaceOf(number, format, &font)) return;
    for (const OutputFont& f : fonts_) {
      if (f.charset == font.charset && base::EqualNamesI(f.face.c_str(), font.face.c_str())) return;
    }
    fonts_.push_back(font);
  }
  // Compares all 32 bits, so two colours that differ only in the top byte have separate entries.
  int32_t ColorIndex(uint32_t color) const {
    for (size_t i = 0; i < colors_.size(); ++i) {
      if (colors_[i] == color) return static_cast<int32_t>(i);
    }
    return 0;
  }
  void CollectFonts();
  void WriteFontTable(std::string& out) const;
  void CollectColors();
  void WriteColorTable(std::string& out) const;
  void WriteRuns(std::string& out) const;
  void WriteParagraph(std::string& out, const TextParagraph* p, bool previousNumbered) const;
  void WriteCharFormat(std::string& out, const CharFormat& format, uint32_t previousEffects) const;
  void WriteRunText(std::string& out, const TextRun* run) const;

  const RichTextDocument* doc_;
  // The index is the \f number in the output.
  std::vector<OutputFont> fonts_;
  // The index is the \cf number in the output. Values are 0xAARRGGBB, as WriteColorTable splits
  // them.
  std::vector<uint32_t> colors_;
};

void RtfWriter::WriteParagraph(std::string& out, const TextParagraph* p, bool previousNumbered) const {
  // Numbering carries over from one paragraph to the next when read back: end it explicitly.
  if (previousNumbered && !(p->mask & kParaNumbered)) out += "\\pard";
  static const char* const kAlignments[] = {"\\ql ", "\\qr ", "\\qc ", "\\qj "};
  // The mask keeps the index within the four entries: an alignment of 5 gives 1, \qr.
  out += kAlignments[static_cast<uint32_t>(p->alignment) & 3];
  Put(out, "\\fi%ld", p->firstIndent);
  Put(out, "\\li%ld", p->leftIndent);
  Put(out, "\\ri%ld", p->rightIndent);
  // The closing space ends the control word. Without it, text starting with a digit would be read
  // as part of the number.
  Put(out, "\\sl%ld ", p->lineSpacing);
  if (!(p->mask & kParaNumbered)) return;
  // The \* mark lets a reader that does not know \pn skip the whole group.
  out += "{\\*\\pn";
  if (p->bulletFlag) out += "\\pnlvlblt";
  // There is no run format to fall back on here, so a number font missing from the document's
  // table is written as 0.
  if (p->numberTextFlags & kNumberFontSet) Put(out, "\\pnf%ld", OutputFontNumber(p->numberFont, nullptr));
  if (p->mask & kParaNumberIndent) Put(out, "\\pnindent%ld", p->numberIndent);
  out += "{\\pntxtb\\'b7}";
  out += "}";
}

// The header, the font and colour tables of what the runs use, then the runs.
std::string RtfWriter::Write() {
  std::string out = "{\\rtf1\\ansi\\deff0";
  CollectFonts();
  WriteFontTable(out);
  CollectColors();
  WriteColorTable(out);
  WriteRuns(out);
  out += "}";
  return out;
}

// Output font table: run fonts, then number fonts, in order of first use.
void RtfWriter::CollectFonts() {
  const uint32_t count = RichTextRunCount(doc_);
  for (uint32_t i = 0; i < count; ++i) {
    // Runs inserted by the layout are counted too, so the table can hold fonts that no written run
    // refers to.
    const TextRun* run = RichTextRunAt(doc_, i);
    UseFont(run->format.fontNumber, &run->format);
  }
  for (uint32_t i = 0; i < RichTextParagraphCount(doc_); ++i) {
    // Paragraphs are addressed by byte offset, not by index: paragraph 2 is at 2 *
    // sizeof(TextParagraph).
    const TextParagraph* p = RichTextParagraphAt(doc_, static_cast<uint32_t>(i * sizeof(TextParagraph)));
    if ((p->mask & kParaNumbered) && (p->numberTextFlags & kNumberFontSet)) UseFont(p->numberFont, nullptr);
  }
}

void RtfWriter::WriteFontTable(std::string& out) const {
  out += "{\\fonttbl";
  for (size_t i = 0; i < fonts_.size(); ++i) {
    Put(out, "{\\f%ld", static_cast<long>(i));
    Put(out, "\\fnil\\fcharset%ld ", fonts_[i].charset);
    std::string face;
    for (char c : fonts_[i].face) {
      if (c != ';') face += c;  // a ";" would end the name
    }
    PutEscaped(out, face.data(), static_cast<uint32_t>(face.size()));
    out += ";}";
  }
  out += "}";
}

// Output colour table: run colours in order of first use.
void RtfWriter::CollectColors() {
  const uint32_t count = RichTextRunCount(doc_);
  for (uint32_t i = 0; i < count; ++i) {
    const uint32_t color = RichTextRunAt(doc_, i)->format.color;
    // A linear search keeps the order of first use. No automatic entry is put in front, so \cf0 is
    // the first run's colour.
    if (std::find(colors_.begin(), colors_.end(), color) == colors_.end()) colors_.push_back(color);
  }
}

void RtfWriter::WriteColorTable(std::string& out) const {
  out += "{\\colortbl";
  for (uint32_t color : colors_) {
    // The top byte is written only when it is not zero: 0x80FF8000 gives
    // \alpha128\red255\green128\blue0; and 0x00FF8000 starts at \red255.
    if (color >> 24) Put(out, "\\alpha%ld", color >> 24);
    Put(out, "\\red%ld", (color >> 16) & 0xFF);
    Put(out, "\\green%ld", (color >> 8) & 0xFF);
    Put(out, "\\blue%ld;", color & 0xFF);
  }
  out += "}";
}

// Each run the layout did not insert, with its paragraph's formatting where the paragraph changes.
void RtfWriter::WriteRuns(std::string& out) const {
  // Needed because offset 0 is a valid paragraph, so previousParagraph alone cannot mark the first
  // run.
  bool havePrevious = false;
  uint32_t previousParagraph = 0;
  bool previousNumbered = false;
  uint32_t previousEffects = 0;
  const uint32_t count = RichTextRunCount(doc_);
  for (uint32_t i = 0; i < count; ++i) {
    const TextRun* run = RichTextRunAt(doc_, i);
    // Skipped before the paragraph test, so an inserted run neither triggers paragraph formatting
    // nor counts as the previous run.
    if (run->format.effects & kRunLayoutInserted) continue;
    if (!havePrevious || run->paragraph != previousParagraph) {
      if (const TextParagraph* p = RichTextParagraphAt(doc_, run->paragraph)) {
        WriteParagraph(out, p, previousNumbered);
        previousNumbered = (p->mask & kParaNumbered) != 0;
      }
      previousParagraph = run->paragraph;
      havePrevious = true;
    }
    // Stands in for the numbering run's own text. Its character format is not written, so
    // previousEffects stays as it was for the next run.
    if (run->format.effects & kRunNumbering1) {
      out += "{\\pntext -}";
      continue;
    }
    WriteCharFormat(out, run->format, previousEffects);
    previousEffects = run->format.effects & kEffectsWritten;
    WriteRunText(out, run);
  }
}

// The effects that changed since the previous run (or \plain when none is on), then the font, size,
// spacing and colour.
void RtfWriter::WriteCharFormat(std::string& out, const CharFormat& format, uint32_t previousEffects) const {
  static const struct {
    uint32_t bit;
    const char* word;
  } kEffectWords[] = {{kEffectBold, "\\b "},           {kEffectItalic, "\\i "},       {kEffectUnderline, "\\ul "},
                      {kEffectStrikeout, "\\strike "}, {kEffectSubscript, "\\sub "},  {kEffectSuperscript, "\\super "},
                      {kEffectAllCaps, "\\caps "},     {kEffectAllSmall, "\\lcase "}, {kEffectSmallCaps, "\\scaps "}};
  const uint32_t effects = format.effects;
  if (effects & kEffectsWritten) {
    for (const auto& e : kEffectWords) {
      if ((effects ^ previousEffects) & e.bit) out += e.word;
    }
  } else {
    out += "\\plain ";
  }
  Put(out, "\\f%ld ", OutputFontNumber(format.fontNumber, &format));
  // \fs counts half points: a height of 12 is written as \fs24.
  Put(out, "\\fs%ld ", static_cast<long>(format.height) * 2);
  Put(out, "\\kerning%ld ", format.extraSpacing);
  Put(out, "\\cf%ld ", ColorIndex(format.color));
}

// A tab, a line or paragraph end, or the run's text escaped (the end of the text writes nothing).
void RtfWriter::WriteRunText(std::string& out, const TextRun* run) const {
  const uint32_t effects = run->format.effects;
  // The flags are tested in order and the first match decides, so a run with one of these flags
  // never has its stored text written.
  if (effects & kRunTab) {
    out += "\\tab ";
  } else if (effects & kRunEndOfText) {
    // nothing
  } else if (effects & kRunParagraphEnd) {
    out += (effects & kRunEndFromPar) ? "\\par " : "\\line ";
  } else if (const char* text = RichTextRunText(doc_, run)) {
    // The length decides where the text ends, so a zero byte inside it is written as \'00.
    PutEscaped(out, text, run->textLength);
  }
}

}  // namespace

// Returns the text as a zero-terminated block from OwnAllocMem, which passes to the caller. On
// failure *block is null whenever block itself is not.
base::StatusCode WriteRtf(const RichTextDocument* document, void** block) {
  if (block != nullptr) *block = nullptr;
  if (document == nullptr || block == nullptr) return base::kInvalidArg;
  std::string text;
  // The strings and vectors report lack of memory by throwing; here that becomes a status code.
  try {
    text = RtfWriter(document).Write();
  } catch (const std::bad_alloc&) {
    return base::kErrorNotEnoughMemory;
  }
  // Tested before the cast to uint32_t below; the extra byte is the terminating zero.
  if (text.size() + 1 > base::kMemBlockMaxSize) return base::kErrorNotEnoughMemory;
  void* out = base::OwnAllocMem(static_cast<uint32_t>(text.size() + 1));
  if (out == nullptr) return base::kErrorNotEnoughMemory;
  std::memcpy(out, text.c_str(), text.size() + 1);
  *block = out;
  return base::kSuccess;
}

// --- Document copy ---

base::StatusCode MergeFontTable(const RtfContext* context, RichTextDocument* target, RichTextDocument* source) {
  if (target == nullptr || source == nullptr) return base::kInvalidArg;
  const uint32_t fonts = RichTextFontCount(source);
  std::vector<std::pair<int32_t, int32_t>> renumbered;  // old number, new number
  for (uint32_t i = 0; i < fonts; ++i) {
    const FontTableEntry entry = *RichTextFontAt(source, i);
    // Read again for each font, so that each takes the number after the target's current largest:
    // with 4 as the largest, the next font gets 5.
    const int32_t number = target->largestFontNumber + 1;
    base::StatusCode status = AddFontTableEntry(context, target, entry.faceName, entry.charset, number);
    // Stopping here leaves the fonts added so far in the target, while the source's runs keep
    // their old numbers.
    if (status != base::kSuccess) return status;
    renumbered.emplace_back(entry.number, number);
  }
  // Each run is renumbered once, so that a new number equal to a later old one is not changed twice.
  const uint32_t runs = RichTextRunCount(source);
  for (uint32_t i = 0; i < runs; ++i) {
    TextRun* run = RichTextRunAt(source, i);
    for (const auto& [from, to] : renumbered) {
      if (run->format.fontNumber == from) {
        run->format.fontNumber = to;
        // With 0 -> 5 and 5 -> 6, a run using font 0 must stop at 5. If an old number occurs
        // twice, its first entry wins. A run whose number is not in the source table keeps it.
        break;
      }
    }
  }
  return base::kSuccess;
}

base::StatusCode MergeColorTable(RichTextDocument* target, const RichTextDocument* source) {
  if (target == nullptr || source == nullptr) return base::kInvalidArg;
  // A target without a colour table is left without one, and this counts as success.
  if (target->colorTable == nullptr) return base::kSuccess;
  const uint32_t colors = RichTextColorCount(source);
  for (uint32_t i = 0; i < colors; ++i) {
    base::StatusCode status = AddColorTableEntry(target, static_cast<const uint32_t*>(source->colorTable)[i]);
    if (status != base::kSuccess) return status;
  }
  return base::kSuccess;
}

base::StatusCode MergeParagraphs(RichTextDocument* target, RichTextDocument* source) {
  if (target == nullptr || source == nullptr) return base::kInvalidArg;
  // Must be read before the append, which changes the size. A negative size counts as 0.
  const int32_t oldSize = base::OwnMemSize(target->paragraphs) < 0 ? 0 : base::OwnMemSize(target->paragraphs);
  const int32_t added = base::OwnMemSize(source->paragraphs);
  if (added > 0) {
    // The append needs a block to grow, so a target without paragraphs first gets an empty one.
    if (target->paragraphs == nullptr && (target->paragraphs = base::OwnAllocMem(0)) == nullptr)
      return base::kErrorOutOfMemory;
    if (base::IDMIndirect(&target->paragraphs, -1, source->paragraphs, added) != 0) return base::kErrorOutOfMemory;
  }
  const uint32_t runs = RichTextRunCount(source);
  // Run paragraphs are byte offsets, so they move by the target's old size in bytes: after three
  // paragraphs, offset 0 becomes 3 * sizeof(TextParagraph). From here on the source's runs fit the
  // target's paragraph block, not their own, so a second merge of the same source would shift them
  // again.
  for (uint32_t i = 0; i < runs; ++i) RichTextRunAt(source, i)->paragraph += static_cast<uint32_t>(oldSize);
  return base::kSuccess;
}

}  // namespace render
