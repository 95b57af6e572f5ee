/*
 * Parses a text into a RichTextDocument and writes one line for each font, colour, paragraph and
 * run in it. DumpRichText picks the parser from the first five bytes, then walks the tables
 * through the accessors in render. Face names and run text pass through Escaped, so a line break
 * in the input cannot split a line of the listing. The document is freed after the last table is
 * printed, because the entries are read in place.
 */
#include "tools/rtfdump/rtf_dump.h"

#include <cinttypes>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "render/richtext_layout.h"
#include "render/rtf.h"

namespace tools {

namespace {

// The attribute lets the compiler check the arguments against the format string.
void Append(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Append(std::string* out, const char* format, ...) {
  char line[512];
  va_list args;
  va_start(args, format);
  int written = std::vsnprintf(line, sizeof(line), format, args);
  va_end(args);
  // vsnprintf returns the length the full text would have had, which can exceed the buffer. A
  // result of 600 characters is cut to the 511 that were stored; a negative result adds nothing.
  if (written > 0) out->append(line, static_cast<size_t>(written) < sizeof(line) ? written : sizeof(line) - 1);
}

// Bytes outside printable ASCII become hex escapes, so no code page has to be known: 0xE9 prints
// as \xE9 and a newline as \x0A.
std::string Escaped(const char* bytes, uint32_t length) {
  std::string text;
  for (uint32_t i = 0; i < length; ++i) {
    unsigned char c = static_cast<unsigned char>(bytes[i]);
    if (c == '\\' || c == '"') {
      text += '\\';
      text += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof(hex), "\\x%02X", c);
      text += hex;
    } else {
      text += static_cast<char>(c);
    }
  }
  return text;
}

// Character effects and run kinds share one word, so a bold tab run gives "bold,tab". Names follow
// the table's order; a bit without an entry is dropped, and "-" means that no listed bit is set.
std::string KindNames(uint32_t effects) {
  static const struct {
    uint32_t bit;
    const char* name;
  } kNames[] = {{render::kEffectBold, "bold"},
                {render::kEffectItalic, "italic"},
                {render::kEffectUnderline, "underline"},
                {render::kEffectStrikeout, "strike"},
                {render::kEffectSubscript, "sub"},
                {render::kEffectSuperscript, "super"},
                {render::kEffectAutoColor, "autocolor"},
                {render::kEffectAllCaps, "caps"},
                {render::kEffectAllSmall, "lcase"},
                {render::kEffectSmallCaps, "scaps"},
                {render::kRunTab, "tab"},
                {render::kRunParagraphEnd, "par"},
                {render::kRunEndOfText, "end"},
                {render::kRunNumbering1, "number"},
                {render::kRunNumbering2, "number2"}};
  std::string names;
  for (const auto& entry : kNames) {
    if ((effects & entry.bit) == 0) continue;
    if (!names.empty()) names += ',';
    names += entry.name;
  }
  return names.empty() ? "-" : names;
}

const char* AlignmentName(int32_t alignment) {
  switch (alignment) {
    case 0: return "left";
    case 1: return "right";
    case 2: return "centre";
    case 3: return "justified";
    default: return "?";
  }
}

}  // namespace

unsigned DumpRichText(const char* text, size_t length, std::string* out) {
  // The parsers take a 32-bit length. Without this limit the casts below would wrap, and a text of
  // 4 GiB plus 5 bytes would be read as 5 bytes.
  if (length > UINT32_MAX - 1) length = UINT32_MAX - 1;
  render::RtfContext context{nullptr, 0};
  render::RichTextDocument document{};
  // The length test comes first so that memcmp does not read past a shorter text.
  const bool isRtf = length >= 5 && std::memcmp(text, "{\\rtf", 5) == 0;
  uint32_t result;
  if (isRtf) {
    result = render::ParseRtf(&context, text, static_cast<uint32_t>(length), &document, nullptr);
  } else {
    // Plain text carries no formatting, so the default format and a zeroed paragraph are supplied
    // for it.
    render::CharFormat format = render::DefaultCharFormat(0);
    render::TextParagraph paragraph{};
    result = render::PlainTextToRuns(&context, text, static_cast<uint32_t>(length), &document, &format, &paragraph, "",
                                     0xFF000000u);
  }
  // The result is printed but not acted on: after a failed parse the listing still shows what the
  // document holds.
  Append(out, "format %s, result %u\n", isRtf ? "rtf" : "plain", result);
  for (uint32_t i = 0; i < render::RichTextFontCount(&document); ++i) {
    const render::FontTableEntry* font = render::RichTextFontAt(&document, i);
    Append(out, "font %" PRId32 " charset %" PRId32 " \"%s\"\n", font->number, font->charset,
           Escaped(font->faceName, static_cast<uint32_t>(strnlen(font->faceName, render::kRtfFaceNameSize))).c_str());
  }
  const uint32_t colors = render::RichTextColorCount(&document);
  for (uint32_t i = 0; i < colors; ++i) {
    uint32_t color = 0;
    std::memcpy(&color, static_cast<const uint8_t*>(document.colorTable) + i * 4u, 4);
    Append(out, "colour %u #%08" PRIX32 "\n", i, color);
  }
  for (uint32_t i = 0; i < render::RichTextParagraphCount(&document); ++i) {
    // Paragraphs are addressed by byte offset, not by index, hence the multiplication by the
    // structure's size.
    const render::TextParagraph* p =
        render::RichTextParagraphAt(&document, i * static_cast<uint32_t>(sizeof(render::TextParagraph)));
    if (p == nullptr) break;
    Append(out, "paragraph %u %s first %" PRId32 " left %" PRId32 " right %" PRId32 " spacing %" PRId32 "%s\n", i,
           AlignmentName(p->alignment), p->firstIndent, p->leftIndent, p->rightIndent, p->lineSpacing,
           p->bulletFlag != 0 ? " bullet" : "");
  }
  for (uint32_t i = 0; i < render::RichTextRunCount(&document); ++i) {
    const render::TextRun* run = render::RichTextRunAt(&document, i);
    const char* bytes = render::RichTextRunText(&document, run);
    // run->paragraph is such a byte offset too; dividing it gives the number used in the paragraph
    // lines above.
    Append(out, "run %u para %u %s size %" PRId32 " colour #%08" PRIX32 " font %" PRId32 " \"%s\" \"", i,
           run->paragraph / static_cast<uint32_t>(sizeof(render::TextParagraph)),
           KindNames(run->format.effects).c_str(), run->format.height, run->format.color, run->format.fontNumber,
           Escaped(run->format.faceName, static_cast<uint32_t>(strnlen(run->format.faceName, render::kRtfFaceNameSize)))
               .c_str());
    // Appended directly because Append would cut a long run at its buffer size. A run without text
    // shows empty quotes.
    if (bytes != nullptr) out->append(Escaped(bytes, run->textLength));
    out->append("\"\n");
  }
  // font, p, run and bytes point into the document's data, so this has to follow the last loop.
  render::FreeRichText(&document);
  return result;
}

}  // namespace tools
