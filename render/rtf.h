// Rich text: the in-memory document of TEXT elements (runs of equally formatted text, paragraph
// formats, font and colour tables), the RTF reader that builds it, the writer that turns it back into
// RTF, and the document copy used when pasting.
//
// Standard: Rich Text Format 1.x (the subset written by the authoring program and by common RTF writers):
// groups, \rtf, \fonttbl with \f, \fcharset and face names, \colortbl with \red \green \blue and this
// format's own \alpha, character formatting (\b \i \ul \strike \sub \super \caps \lcase \scaps \plain
// \f \fs \cf \cb \kerning), paragraphs (\par \line \pard \ql \qr \qc \qj \fi \li \ri \sl \tab), bullet
// numbering (\*\pn ... \pntxtb, \pntext), \'hh escapes (either case), \{ \} \\ \~ \_, Unicode characters
// (\uN with \ucN fallback bytes skipped; the character is stored in the code page of the run's character
// set, '?' when it has none). Skipped: \stylesheet, \info, \pict, \fldinst and every other \* destination;
// unknown words. Left out: tables, pictures, fields (their result text is kept), styles.
//
// Character switches: \b, \i, \ul (and the other effect words) toggle when bare, switch off with 0
// (\b0) and on with any other number (\b1). The writer relies on the bare toggle.
//
// Hostile input: a backslash at the end, over-long numbers (saturated), colour indexes beyond the table
// (automatic colour), unbalanced braces (the text ends the parse; extra closing braces end it) and
// groups nested deeper than kRtfMaxGroupDepth (their formatting is not saved) are handled; text longer
// than the token buffer is split into several runs; the document is limited to kRtfMaxRuns runs.
// Face names are cut to 31 characters. Every allocation failure ends the parse with 14.
//
// Memory: a RichTextDocument owns its blocks (text, runs, paragraphs, tables, stacks; OwnMemBlocks used
// as DataMem arrays) and the fonts of its font table, which FreeRichText releases through the font
// services that opened them. Runs borrow their font from the table. WriteRtf hands out an OwnMemBlock.
// One parse at a time per document; the control-word dictionary is shared read-only once built.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "render/truetype.h"

namespace render {

// --- Limits ---
inline constexpr uint32_t kRtfTokenBufferSize = 2051;  // text collected per token (a run is cut there)
inline constexpr uint32_t kRtfMaxGroupDepth = 256;     // groups whose formatting is saved
inline constexpr uint32_t kRtfMaxRuns = 1u << 20;      // runs in one document (about 200 MB of records)
inline constexpr uint32_t kRtfFaceNameSize = 32;       // face name fields (31 characters and a zero)

// --- Results of ParseRtf ---
inline constexpr uint32_t kRtfOk = 0;
inline constexpr uint32_t kRtfEmpty = 1;   // empty input
inline constexpr uint32_t kRtfNotRtf = 2;  // does not begin with "{\rtf"
// kErrorOutOfMemory (base/status.h) when memory runs out; WriteRtf says kErrorNotEnoughMemory.

// --- Effect and kind bits of CharFormat::effects ---
inline constexpr uint32_t kEffectBold = 0x1;
inline constexpr uint32_t kEffectItalic = 0x2;
inline constexpr uint32_t kEffectUnderline = 0x4;
inline constexpr uint32_t kEffectStrikeout = 0x8;
inline constexpr uint32_t kEffectSubscript = 0x10;
inline constexpr uint32_t kEffectSuperscript = 0x20;
inline constexpr uint32_t kEffectAutoColor = 0x40;
inline constexpr uint32_t kEffectAllCaps = 0x80;
inline constexpr uint32_t kEffectAllSmall = 0x100;
inline constexpr uint32_t kEffectSmallCaps = 0x8000;
inline constexpr uint32_t kEffectsWritten = 0x81FF;  // the effects the writer switches
inline constexpr uint32_t kRunTab = 0x10000;
inline constexpr uint32_t kRunParagraphEnd = 0x20000;
inline constexpr uint32_t kRunLayoutInserted = 0x40000;
inline constexpr uint32_t kRunLayoutPassed = 0x80000;
inline constexpr uint32_t kRunEndOfText = 0x100000;
inline constexpr uint32_t kRunEndFromPar = 0x200000;
inline constexpr uint32_t kRunNumbering1 = 0x400000;
inline constexpr uint32_t kRunNumbering2 = 0x800000;
inline constexpr uint32_t kRunNumbering = kRunNumbering1 | kRunNumbering2;
inline constexpr uint32_t kCharMaskAll = 0xFFFF;

// Paragraph mask bits.
inline constexpr uint32_t kParaFirstIndent = 0x1;
inline constexpr uint32_t kParaRightIndent = 0x2;
inline constexpr uint32_t kParaLeftIndent = 0x4;
inline constexpr uint32_t kParaAlignment = 0x8;
inline constexpr uint32_t kParaNumbered = 0x20;
inline constexpr uint32_t kParaLineSpacing = 0x100;
inline constexpr uint32_t kParaBulletLevel = 0x2000;
inline constexpr uint32_t kParaNumberIndent = 0x4000;
// Number text flags.
inline constexpr uint32_t kNumberFontSet = 0x800;
inline constexpr uint32_t kNumberColorSet = 0x1000;
inline constexpr uint32_t kNumberSizeSet = 0x2400;

// The character format: the draw parameters of text and the record exchanged with text editing.
struct CharFormat {
  uint32_t mask;         // valid fields; 0xFFFF = all (text runs), low 16 bits clear for ends
  uint32_t effects;      // effect and kind bits
  int32_t height;        // points (y size of the glyphs)
  int32_t width;         // points (x size; \fs sets both)
  uint32_t color;        // 0xAARRGGBB
  int32_t charset;       // Windows character set
  int32_t fontNumber;    // number in the font table
  int32_t extraSpacing;  // font units added to each advance (\kerning)
  char faceName[kRtfFaceNameSize];
  float matrix[16];  // 4 x 4; the parser sets m00 and m11 to 1
};
static_assert(sizeof(CharFormat) == 128);

struct TextParagraph {
  uint32_t mask;
  int32_t alignment;    // 0 left, 1 right, 2 centre, 3 justified
  int32_t firstIndent;  // twips
  int32_t leftIndent;
  int32_t rightIndent;
  int32_t lineSpacing;
  int32_t bulletFlag;    // 1 for \pnlvlblt
  int32_t numberIndent;  // twips (\pnindent)
  char numberText[4];    // \pntxtb
  uint32_t numberTextFlags;
  int32_t numberSize[2];  // points, twice
  uint32_t numberColor;
  int32_t numberFont;
  uint8_t reserved[112];  // not used by the layout
};
static_assert(sizeof(TextParagraph) == 168);
// The paragraph format that text editing reads and applies: the whole paragraph record (its mask says
// which fields are valid).
using ParaFormat = TextParagraph;

struct TextRun {
  TrueTypeFont* font;            // borrowed from the font table (null until resolved)
  int32_t backgroundColorIndex;  // \cb (kept, not drawn)
  int32_t width;                 // measured advance, 1/256 pixel
  int32_t height;                // measured line height, pixels
  uint32_t textOffset;           // bytes in the text buffer
  uint32_t textLength;
  uint32_t paragraph;                        // byte offset of its TextParagraph
  float ascent, descent, spare;              // font metrics, pixels
  float lineAscent, lineDescent, lineExtra;  // written by the layout
  int32_t x;                                 // 1/256 pixel
  float y;                                   // pixels
  int32_t layoutSpare[2];
  CharFormat format;
};

struct FontTableEntry {
  TrueTypeFont* font;  // opened through the font services; released by FreeRichText
  int32_t charset;
  int32_t number;
  char faceName[kRtfFaceNameSize];
};

// How the rich text reaches fonts (the font manager implements it; tests may leave it out).
struct RtfFontServices {
  // 0 and an open font for a face (with the font manager's fallback), or an error and null.
  base::StatusCode (*openFontByName)(const char* faceName, TrueTypeFont** font, void* user);
  // Drops the reference that openFontByName gave and clears the holder.
  void (*releaseFont)(TrueTypeFont** font, void* user);
  void* user;
};

// What the parser needs from its caller.
struct RtfContext {
  const RtfFontServices* fonts;  // null: font table entries stay without fonts
  uint32_t windowTextColor;      // the system's window-text colour: the automatic colour
};

struct RichTextDocument {
  // parse state
  uint32_t parsePosition;
  uint32_t inputLength;
  uint32_t consumed;
  int32_t groupDepth;
  int32_t tokenKind;
  int32_t controlCode;
  int32_t hasParameter;
  int32_t parameter;
  // content
  void* text;        // bytes of all runs
  void* runs;        // TextRun records
  void* paragraphs;  // TextParagraph records; starts with one
  uint32_t currentParagraph;
  int32_t defaultFont;
  int32_t largestFontNumber;
  void* colorTable;  // uint32_t colours 0xAARRGGBB
  void* fontTable;   // FontTableEntry records
  void* paragraphStack;
  void* formatStack;
  const RtfFontServices* fontServices;  // who opened the table's fonts
  uint32_t windowTextColor;
};

// Token kinds of NextRtfToken.
inline constexpr int32_t kRtfTokenEnd = 0;
inline constexpr int32_t kRtfTokenGroupOpen = 1;
inline constexpr int32_t kRtfTokenGroupClose = 2;
inline constexpr int32_t kRtfTokenControl = 3;
inline constexpr int32_t kRtfTokenText = 4;
inline constexpr int32_t kRtfTokenSeparator = 6;

// Control word codes (the payloads of the control-word dictionary).
enum RtfWord : int32_t {
  kRtfWordUnknown = -1,
  kRtfWordRtf = 1,
  kRtfWordFontTable = 2,
  kRtfWordFont = 3,
  kRtfWordFnil = 4,
  kRtfWordFroman,
  kRtfWordFswiss,
  kRtfWordFmodern,
  kRtfWordFscript,
  kRtfWordFdecor,
  kRtfWordFtech,
  kRtfWordFbidi = 11,
  kRtfWordCharset = 12,
  kRtfWordFprq = 13,
  kRtfWordColorTable = 30,
  kRtfWordRed = 31,
  kRtfWordGreen = 32,
  kRtfWordBlue = 33,
  kRtfWordAlpha = 34,
  kRtfWordBold = 40,
  kRtfWordItalic = 41,
  kRtfWordUnderline = 42,
  kRtfWordPlain = 43,
  kRtfWordLine = 44,
  kRtfWordPar = 45,
  kRtfWordPard = 46,
  kRtfWordColor = 47,
  kRtfWordBackground = 48,
  kRtfWordFontSize = 49,
  kRtfWordTab = 50,
  kRtfWordKerning = 51,
  kRtfWordStrike = 52,
  kRtfWordSub = 53,
  kRtfWordSuper = 54,
  kRtfWordLcase = 55,
  kRtfWordCaps = 56,
  kRtfWordScaps = 57,
  kRtfWordQl = 60,
  kRtfWordQr = 61,
  kRtfWordQc = 62,
  kRtfWordQj = 63,
  kRtfWordFi = 70,
  kRtfWordLi = 71,
  kRtfWordRi = 72,
  kRtfWordSl = 73,
  kRtfWordPn = 80,
  kRtfWordPntext = 81,
  kRtfWordPnlvlcont = 82,
  kRtfWordPnlvlbody = 83,
  kRtfWordPnlvlblt = 84,
  kRtfWordPnlvl = 85,
  kRtfWordPnf = 86,
  kRtfWordPnfs = 87,
  kRtfWordPnb = 88,
  kRtfWordPni = 89,
  kRtfWordPncaps = 90,
  kRtfWordPnscaps = 91,
  kRtfWordPnul = 92,
  kRtfWordPnuld = 93,
  kRtfWordPnuldb = 94,
  kRtfWordPnulnone = 95,
  kRtfWordPnulw = 96,
  kRtfWordPnstrike = 97,
  kRtfWordPncf = 98,
  kRtfWordPnindent = 99,
  kRtfWordPntxtb = 100,
  kRtfWordStylesheet = 101,
  // Non-text destinations skipped with their group.
  kRtfWordInfo = 102,
  kRtfWordPict = 103,
  kRtfWordFldinst = 104,
  // Unicode characters (\uN, shown in the run's code page) and the count of fallback bytes after them.
  kRtfWordUnicode = 105,
  kRtfWordUnicodeSkip = 106,
  kRtfWordDeff = 200,
  kRtfWordIgnorable = 10000,  // "\*"
};

// --- The control-word dictionary (built once at the engine's start; ParseRtf builds it when missing) ---
base::StatusCode CreateRtfDictionary();
void FreeRtfDictionary();
// The code of a control word, -1 when unknown.
int32_t LookupRtfWord(const char* word);

// --- Reading ---
// 0; kRtfEmpty; kRtfNotRtf; kErrorOutOfMemory. The document is reset first (free it before reusing it);
// it receives the runs read so far also when the parse ends early. format (optional) receives the final
// character format.
uint32_t ParseRtf(const RtfContext* context, const char* text, uint32_t length, RichTextDocument* document,
                  CharFormat* format);
void FreeRichText(RichTextDocument* document);

// The default character format of a parse: automatic colour, 12 points, the given colour, matrix
// diagonal 1.
CharFormat DefaultCharFormat(uint32_t windowTextColor);

// --- Writing ---
// 0 and a new OwnMemBlock with the RTF text and a terminating zero (counted in the block's size);
// kErrorNotEnoughMemory; E_INVALIDARG without a document or block variable.
base::StatusCode WriteRtf(const RichTextDocument* document, void** block);

// --- Building and editing ---
// Starts an empty document (one paragraph: mask 0x8, left aligned). 0 or kErrorOutOfMemory.
uint32_t InitRichText(RichTextDocument* document, const RtfContext* context);
base::StatusCode AddFontTableEntry(const RtfContext* context, RichTextDocument* document, const char* faceName,
                                   int32_t charset, int32_t number);
base::StatusCode FindFontTableEntry(const void* fontTable, int32_t number, TrueTypeFont** font, int32_t* charset,
                                    char* faceName, const FontTableEntry** entry);
base::StatusCode AddColorTableEntry(RichTextDocument* document, uint32_t color);
// Appends the bytes to the text and inserts a run (text offset, length, current paragraph, the format
// with the mask given by the caller) at runPosition (a byte offset, -1 appends). A run without a font
// takes the font of its font number's entry, else the default font's.
base::StatusCode InsertRun(RichTextDocument* document, int32_t runPosition, const char* bytes, uint32_t length,
                           const CharFormat* format, uint32_t mask);
// Appends CR LF to the text (unless flags hold kRunLayoutInserted) and inserts a paragraph-end run.
base::StatusCode InsertParagraphEnd(RichTextDocument* document, int32_t runPosition, uint32_t paragraph,
                                    const CharFormat* format, uint32_t flags);
// Splits the run that holds the text position strictly inside it into two. 0 (also when the position
// is on a boundary); E_FAIL when the position lies outside the text.
base::StatusCode SplitRunAt(RichTextDocument* document, uint32_t textPosition);

// --- Document copy ---
base::StatusCode MergeFontTable(const RtfContext* context, RichTextDocument* target, RichTextDocument* source);
base::StatusCode MergeColorTable(RichTextDocument* target, const RichTextDocument* source);
base::StatusCode MergeParagraphs(RichTextDocument* target, RichTextDocument* source);

// --- Access for callers and tests ---
uint32_t RichTextRunCount(const RichTextDocument* document);
TextRun* RichTextRunAt(const RichTextDocument* document, uint32_t index);  // null past the end
uint32_t RichTextParagraphCount(const RichTextDocument* document);
// The paragraph at a byte offset of the paragraph list (a run's `paragraph`), null when outside.
TextParagraph* RichTextParagraphAt(const RichTextDocument* document, uint32_t offset);
uint32_t RichTextColorCount(const RichTextDocument* document);
uint32_t RichTextFontCount(const RichTextDocument* document);
const FontTableEntry* RichTextFontAt(const RichTextDocument* document, uint32_t index);
// The run's bytes (null for an empty run).
const char* RichTextRunText(const RichTextDocument* document, const TextRun* run);

}  // namespace render
