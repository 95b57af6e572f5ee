// RTF reader, writer and document copy on hand-written RTF following the RTF 1.x rules.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/render/rtf_test_util.h"

using namespace base;
using namespace render;

namespace {

using render::rtftest::Parse;
using render::rtftest::PlainText;
using render::rtftest::Runs;
using render::rtftest::Write;

// A closing brace brings back the character format that was current at the opening one, so bold
// ends with its group. The blank after \b only ends the control word and is dropped, while the
// blank after the brace is text, which is why the second run reads " plain" with a leading space.
TEST(RtfParse, GroupsRestoreTheFormat) {
  auto d = Parse("{\\rtf1 {\\b bold} plain}");
  ASSERT_EQ(d->status, kRtfOk);
  auto runs = Runs(d->doc);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[0].text, "bold");
  EXPECT_TRUE(runs[0].effects & kEffectBold);
  EXPECT_EQ(runs[1].text, " plain");
  EXPECT_FALSE(runs[1].effects & kEffectBold);
  EXPECT_EQ(runs[0].run->format.mask, kCharMaskAll);
  // The end-of-text run: one zero byte, low mask bits clear.
  const TextRun* end = RichTextRunAt(&d->doc, RichTextRunCount(&d->doc) - 1);
  EXPECT_TRUE(end->format.effects & kRunEndOfText);
  EXPECT_EQ(end->textLength, 1u);
  EXPECT_EQ(end->format.mask & 0xFFFF, 0u);
  EXPECT_EQ(RichTextRunText(&d->doc, end)[0], 0);
}

// A bare switch inverts the current state instead of setting it: in the third row the second \b
// turns bold off for "y". With a number, 0 clears the effect and 1 or 2 set it, however often it
// is repeated. The writer's output depends on this toggling, as ExactLiterals shows, so reader and
// writer have to change together.
TEST(RtfParse, EffectSwitchesToggleBareAndFollowTheirNumber) {
  struct Case {
    const char* rtf;
    std::vector<std::pair<const char*, bool>> runs;  // text, bold
  } cases[] = {
      {"{\\rtf1 \\b x\\b0 y}", {{"x", true}, {"y", false}}},
      {"{\\rtf1 \\b0 z}", {{"z", false}}},
      {"{\\rtf1 \\b x\\b y}", {{"x", true}, {"y", false}}},
      {"{\\rtf1 \\b1 x\\b1 y\\b2 z}", {{"x", true}, {"y", true}, {"z", true}}},
  };
  for (const Case& c : cases) {
    auto d = Parse(c.rtf);
    auto runs = Runs(d->doc);
    // The sizes must agree before the loop indexes the expected list by the parsed runs'
    // positions. A mismatch ends the whole test, not just this row.
    ASSERT_EQ(runs.size(), c.runs.size()) << c.rtf;
    for (size_t i = 0; i < runs.size(); ++i) {
      EXPECT_EQ(runs[i].text, c.runs[i].first) << c.rtf;
      EXPECT_EQ((runs[i].effects & kEffectBold) != 0, c.runs[i].second) << c.rtf << " run " << i;
    }
  }
  struct Word {
    const char* word;
    uint32_t bit;
  } words[] = {{"i", kEffectItalic},       {"ul", kEffectUnderline},      {"strike", kEffectStrikeout},
               {"sub", kEffectSubscript},  {"super", kEffectSuperscript}, {"caps", kEffectAllCaps},
               {"lcase", kEffectAllSmall}, {"scaps", kEffectSmallCaps}};
  for (const Word& w : words) {
    // Each word goes through all four transitions. For "i" the text is "{\rtf1 \i a\i0 b\i c\i
    // d}": on from the default, off by the 0, on again by toggling, off by toggling, giving runs
    // a, b, c and d.
    const std::string rtf =
        std::string("{\\rtf1 \\") + w.word + " a\\" + w.word + "0 b\\" + w.word + " c\\" + w.word + " d}";
    // The parsed document is a temporary that is gone after this statement, so the checks below
    // may use the effects held in the entries but must not follow their run pointers.
    auto runs = Runs(Parse(rtf)->doc);
    ASSERT_EQ(runs.size(), 4u) << w.word;
    EXPECT_TRUE(runs[0].effects & w.bit) << w.word;
    EXPECT_FALSE(runs[1].effects & w.bit) << w.word;
    EXPECT_TRUE(runs[2].effects & w.bit) << w.word;
    EXPECT_FALSE(runs[3].effects & w.bit) << w.word;
  }
}

// The lone semicolon at the start of the table makes entry 0 with the value 0, so \cf1 is the red
// and \cf2 the entry with alpha. That is why the table counts three colours although two are
// spelled out.
TEST(RtfParse, ColorTableAndColorIndexes) {
  auto d = Parse(
      "{\\rtf1{\\colortbl;\\red255\\green0\\blue0;\\alpha64\\red1\\green2\\blue3;}"
      "\\cf1 r\\cf0 k\\cf2 a\\cf9 x}");
  ASSERT_EQ(RichTextColorCount(&d->doc), 3u);
  auto runs = Runs(d->doc);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].run->format.color, 0xFF0000u);
  EXPECT_FALSE(runs[0].effects & kEffectAutoColor);
  EXPECT_EQ(runs[1].run->format.color, 0u);
  // Colours are packed as alpha, red, green and blue from the top byte down: alpha 64 is 0x40,
  // followed by 01, 02 and 03. An entry without \alpha, like the red one, has a zero top byte.
  EXPECT_EQ(runs[2].run->format.color, 0x40010203u);
  // Beyond the table: the automatic colour (the window-text colour).
  EXPECT_TRUE(runs[3].effects & kEffectAutoColor);
  // Without a table \cf gives 0.
  RtfContext context{nullptr, 0x123456};
  auto plain = Parse("{\\rtf1 a\\cf3 b}", &context);
  auto p = Runs(plain->doc);
  // The context's second member supplies the automatic colour. Run "a" comes before any \cf, so it
  // takes that colour and carries the automatic bit; the \cf3 before "b" clears the bit even
  // though it finds no table.
  EXPECT_EQ(p[0].run->format.color, 0x123456u);
  EXPECT_TRUE(p[0].effects & kEffectAutoColor);
  EXPECT_EQ(p[1].run->format.color, 0u);
  EXPECT_FALSE(p[1].effects & kEffectAutoColor);
}

// \fs counts half points and the stored height is whole points, so \fs20 gives 10 and \fs21 gives
// 21 / 2 = 10 with the half lost. The width follows the same number.
TEST(RtfParse, SizesSpacingAndPlain) {
  auto d = Parse("{\\rtf1 \\fs20 a\\fs21 b\\kerning5 c\\plain d}");
  auto runs = Runs(d->doc);
  ASSERT_EQ(runs.size(), 4u);
  EXPECT_EQ(runs[0].run->format.height, 10);
  EXPECT_EQ(runs[0].run->format.width, 10);
  EXPECT_EQ(runs[1].run->format.height, 10);
  EXPECT_EQ(runs[2].run->format.extraSpacing, 5);
  EXPECT_EQ(runs[3].run->format.height, 12);
  EXPECT_EQ(runs[3].run->format.extraSpacing, 0);
  // An exact comparison rather than a bit test: \plain leaves the automatic colour as the only
  // effect, and it also takes the height to 12 and the spacing to 0.
  EXPECT_EQ(runs[3].effects, kEffectAutoColor);
  // Elements 0 and 5 are one and element 1 is zero, as on the diagonal of an identity matrix with
  // four values in a row.
  EXPECT_FLOAT_EQ(runs[0].run->format.matrix[0], 1.0f);
  EXPECT_FLOAT_EQ(runs[0].run->format.matrix[5], 1.0f);
  EXPECT_FLOAT_EQ(runs[0].run->format.matrix[1], 0.0f);
}

// Paragraph properties belong to the paragraph entry that runs point to, not to the runs. The
// three \par words split the text into four entries, while \line gives a break run that stays in
// the same paragraph. Alignment is stored as 1 for \qr, 2 for \qc and 3 for \qj.
TEST(RtfParse, ParagraphsTabsAndLineBreaks) {
  auto d = Parse(
      "{\\rtf1 \\qc\\fi-100\\li200\\ri300\\sl240 one\\tab two\\line three\\par "
      "four\\par\\pard\\qr five{\\pard\\qj six\\par}seven}");
  auto runs = Runs(d->doc);
  std::string joined;
  for (auto& r : runs) joined += r.text + "|";
  // The positions in this string are the run indexes used below: 0 to 4 are "one" to "three", 5
  // the first \par, 6 "four", 8 "five", 9 "six" and 11 "seven". Adding a word to the sample shifts
  // them.
  EXPECT_EQ(joined, "one|\t|two|\v|three|\n|four|\n|five|six|\n|seven|");
  EXPECT_TRUE(runs[1].effects & kRunTab);
  EXPECT_FALSE(runs[3].effects & kRunEndFromPar);
  EXPECT_TRUE(runs[5].effects & kRunEndFromPar);
  EXPECT_EQ(runs[5].run->textLength, 2u);  // CR LF in the text
  EXPECT_EQ(RichTextParagraphCount(&d->doc), 4u);
  const TextParagraph* first = RichTextParagraphAt(&d->doc, runs[0].run->paragraph);
  EXPECT_EQ(first->alignment, 2);
  EXPECT_EQ(first->firstIndent, -100);
  EXPECT_EQ(first->leftIndent, 200);
  EXPECT_EQ(first->rightIndent, 300);
  EXPECT_EQ(first->lineSpacing, 240);
  // The mask records which properties the text has set. Comparing it whole also shows that no bit
  // is set for a property the sample leaves alone.
  EXPECT_EQ(first->mask, kParaAlignment | kParaFirstIndent | kParaLeftIndent | kParaRightIndent | kParaLineSpacing);
  // \par copies the paragraph: "four" keeps the format.
  const TextParagraph* second = RichTextParagraphAt(&d->doc, runs[6].run->paragraph);
  EXPECT_NE(first, second);
  EXPECT_EQ(second->alignment, 2);
  // "five" and "six": \pard\qr, then \qj inside a group.
  const TextParagraph* third = RichTextParagraphAt(&d->doc, runs[8].run->paragraph);
  EXPECT_EQ(third->alignment, 3);  // the format at its \par
  EXPECT_EQ(third->firstIndent, 0);
  // After the group the paragraph format is back to \qr.
  const TextParagraph* fourth = RichTextParagraphAt(&d->doc, runs[11].run->paragraph);
  EXPECT_EQ(fourth->alignment, 1);
}

struct FakeFonts {
  std::vector<std::string> opened;
  int released = 0;
  TrueTypeFont* token = reinterpret_cast<TrueTypeFont*>(0x1000);
};

// The lambdas capture nothing, because they have to convert to the plain function pointers in the
// services struct. Their state reaches them through the user pointer instead.
RtfFontServices FakeServices(FakeFonts* fonts) {
  return RtfFontServices{[](const char* face, TrueTypeFont** font, void* user) -> StatusCode {
                           auto* f = static_cast<FakeFonts*>(user);
                           f->opened.push_back(face);
                           *font = f->token;
                           return kSuccess;
                         },
                         [](TrueTypeFont** font, void* user) {
                           ++static_cast<FakeFonts*>(user)->released;
                           *font = nullptr;
                         },
                         nullptr};
}

TEST(RtfParse, FontTableEntriesFacesAndServices) {
  FakeFonts fonts;
  RtfFontServices services = FakeServices(&fonts);
  // The callbacks cast user back to FakeFonts and write through it, and FakeServices leaves it
  // null, so it has to be set before the first parse.
  services.user = &fonts;
  RtfContext context{&services, 0};
  {
    // The table mixes entries in groups of their own with entries written straight into the table.
    // The nested \falt name stays out of the face, the empty name of \f2 becomes "Arial", and the
    // name of \f4 is cut to its first 31 characters.
    auto d = Parse(
        "{\\rtf1\\deff1{\\fonttbl{\\f0\\froman\\fprq2\\fcharset0 Liberation Serif{\\*\\falt Times};}"
        "{\\f1\\fswiss\\fcharset204 Arial Cyr;}{\\f2\\fnil ;}"
        "\\f3\\fmodern Courier New;\\f4 A Very Long Face Name That Goes On And On;}"
        "a\\f1 b\\f7 c}",
        &context);
    ASSERT_EQ(d->status, kRtfOk);
    ASSERT_EQ(RichTextFontCount(&d->doc), 5u);
    const char* faces[] = {"Liberation Serif", "Arial Cyr", "Arial", "Courier New", "A Very Long Face Name That Goes"};
    for (uint32_t i = 0; i < 5; ++i) {
      EXPECT_STREQ(RichTextFontAt(&d->doc, i)->faceName, faces[i]) << i;
      EXPECT_EQ(fonts.opened[i], faces[i]);
    }
    EXPECT_EQ(RichTextFontAt(&d->doc, 1)->charset, 204);
    // The merge of two font tables numbers the added fonts from one above this value, so it has to
    // cover every entry read.
    EXPECT_EQ(d->doc.largestFontNumber, 4);
    EXPECT_EQ(d->doc.defaultFont, 1);
    auto runs = Runs(d->doc);
    EXPECT_EQ(runs[0].run->font, fonts.token);
    EXPECT_STREQ(runs[1].run->format.faceName, "Arial Cyr");
    EXPECT_EQ(runs[1].run->format.charset, 204);
    // The run keeps the number 7 from the text even though the table has no such entry; only its
    // font pointer falls back, to entry 1 named by \deff1.
    EXPECT_EQ(runs[2].run->format.fontNumber, 7);
    EXPECT_EQ(runs[2].run->font, fonts.token);  // an unknown number takes the default font's
  }
  // Checked after the inner block because the fonts are given back when the document goes. Three
  // text runs hold the same pointers, yet the count is one for each table entry: runs borrow their
  // font and do not release it.
  EXPECT_EQ(fonts.released, 5);
}

// Skipping a destination has to follow nested braces to the matching close, or "nested}}" would
// leak into the text or "c" would be lost. A field is split: its instruction is dropped and the
// text of \fldrslt is kept.
TEST(RtfParse, NonTextDestinationsAreSkipped) {
  auto d = Parse(
      "{\\rtf1{\\stylesheet{\\s0 Normal;}}{\\info{\\title T}{\\author A}}{\\*\\generator G;}"
      "a{\\pict\\pngblip 89504e47}b{\\field{\\*\\fldinst HYPERLINK \"x\"}{\\fldrslt link}}"
      "{\\*\\unknown skipped {nested}}c}");
  ASSERT_EQ(d->status, kRtfOk);
  EXPECT_EQ(PlainText(d->doc), "ablinkc");
}

TEST(RtfParse, EscapesAndUnicode) {
  auto d = Parse("{\\rtf1 a\\{b\\}c\\\\d\\'e4\\'C4\\'7b\\~e\\_f\\u8364?\\u-4064 g\\uc0\\u252 h\\'zz.}");
  // "\u-4064 g": U+F020 has no byte in the code page ("?"), and its one fallback byte "g" is dropped.
  EXPECT_EQ(PlainText(d->doc),
            "a{b}c\\d\xe4\xc4{\xa0"
            "e-f\x80?\xfchzz.");
}

// The \pn group describes the numbering and is stored in the paragraph, while \pntext holds the
// ready-made bullet for readers that don't know \pn. Here the content of \pntext, bullet and tab,
// is replaced by a single "-" run marked as numbering.
TEST(RtfParse, Numbering) {
  auto d = Parse(
      "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Symbol;}}{\\colortbl;\\red0\\green0\\blue255;}"
      "{\\*\\pn\\pnlvlblt\\pnf1\\pnfs20\\pnb\\pncf1\\pnindent360{\\pntxtb\\'B7}}"
      "{\\pntext\\f1\\'b7\\tab}item\\par\\pard plain}");
  ASSERT_EQ(d->status, kRtfOk);
  auto runs = Runs(d->doc);
  ASSERT_GE(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "-");
  EXPECT_EQ(runs[0].effects & kRunNumbering, kRunNumbering);
  EXPECT_EQ(runs[0].run->format.fontNumber, 1);
  // The blue comes from \pncf1 in the \pn group, since \pntext sets no colour itself.
  EXPECT_EQ(runs[0].run->format.color, 0x0000FFu);
  EXPECT_EQ(runs[1].text, "item");
  EXPECT_EQ(runs[1].run->format.fontNumber, 0);  // the group restored the format
  const TextParagraph* p = RichTextParagraphAt(&d->doc, runs[1].run->paragraph);
  EXPECT_EQ(p->mask & (kParaNumbered | kParaBulletLevel | kParaNumberIndent),
            kParaNumbered | kParaBulletLevel | kParaNumberIndent);
  EXPECT_EQ(p->bulletFlag, 1);
  EXPECT_EQ(p->numberFont, 1);
  EXPECT_EQ(p->numberIndent, 360);
  // \pnfs counts half points like \fs: 20 is stored as 10.
  EXPECT_EQ(p->numberSize[0], 10);
  EXPECT_EQ(p->numberColor, 0x0000FFu);
  // \pnb stores bold with the same bit that runs use, in one word with the flags that tell whether
  // a font and a colour were given.
  EXPECT_EQ(p->numberTextFlags & (kNumberFontSet | kNumberColorSet | kEffectBold),
            kNumberFontSet | kNumberColorSet | kEffectBold);
  // The cast matters where char is signed: the byte 0xB7 would otherwise be compared as -73.
  EXPECT_EQ(static_cast<uint8_t>(p->numberText[0]), 0xB7);
  const TextParagraph* after = RichTextParagraphAt(&d->doc, runs[3].run->paragraph);
  EXPECT_FALSE(after->mask & kParaNumbered);  // \pard ended the numbering
}

// Input is refused just for its start: empty text has a status of its own, and anything that
// doesn't begin with "{\rtf", even after one blank, is not RTF. Damage after a valid start is no
// error, and the text read up to that point is kept.
TEST(RtfParse, RefusedAndBrokenInput) {
  EXPECT_EQ(Parse("")->status, kRtfEmpty);
  EXPECT_EQ(Parse("plain text")->status, kRtfNotRtf);
  EXPECT_EQ(Parse("{\\rtx1 a}")->status, kRtfNotRtf);
  EXPECT_EQ(Parse(" {\\rtf1 a}")->status, kRtfNotRtf);
  EXPECT_EQ(RichTextRunCount(&Parse("plain")->doc), 0u);
  struct Case {
    // A std::string rather than a pointer, because one row holds a zero byte in the middle and
    // gives its length of 12 explicitly; built from a plain C string it would stop after "a".
    std::string rtf;
    const char* text;
  } cases[] = {
      {"{\\rtf1 ab\\", "ab"},                          // backslash at the end
      {"{\\rtf1 a\\fs99999999999999999999 b}", "ab"},  // saturated number
      {"{\\rtf1 a\\fs-99999999999999999999 b}", "ab"},
      {"{\\rtf1 a}}} b", "a"},                   // closing braces end the text
      {"{\\rtf1 a{{{b", "ab"},                   // unclosed groups
      {"{\\rtf1 a\\'4", "a4"},                   // a broken escape is dropped
      {std::string("{\\rtf1 a\0 b}", 12), "a"},  // a zero byte ends the text
      {"{\\rtf1{\\fonttbl{\\f0 Arial", ""},
      {"{\\rtf1{\\colortbl\\red9", ""},
      {"{\\rtf1{\\*\\pn\\pnf1", ""},
  };
  for (const Case& c : cases) {
    auto d = Parse(c.rtf);
    EXPECT_EQ(d->status, kRtfOk) << c.rtf;
    EXPECT_EQ(PlainText(d->doc), c.text) << c.rtf;
  }
  // The number is held at INT32_MAX instead of wrapping round, and \fs then halves it as half
  // points: 2147483647 / 2 = 1073741823.
  EXPECT_EQ(Parse("{\\rtf1 a\\fs99999999999999999999 b}")->final.height, INT32_MAX / 2);
}

// The 5000 closing braces have to be matched with the 5000 opening ones however the nesting is
// stored. Counted short, "y" would still be bold; counted too far, the text would end before "y",
// as surplus braces do in RefusedAndBrokenInput.
TEST(RtfParse, DeepGroupsAndLongTextStayBounded) {
  std::string deep = "{\\rtf1 ";
  for (int i = 0; i < 5000; ++i) deep += "{\\b ";
  deep += "x";
  for (int i = 0; i < 5000; ++i) deep += "}";
  deep += "y}";
  auto d = Parse(deep);
  ASSERT_EQ(d->status, kRtfOk);
  auto runs = Runs(d->doc);
  ASSERT_EQ(runs.size(), 2u);
  EXPECT_EQ(runs[1].text, "y");
  EXPECT_FALSE(runs[1].effects & kEffectBold);
  // Text longer than the token buffer is split into several runs, nothing lost.
  std::string text(10000, 'a');
  // A different letter at every seventh place makes pieces joined in the wrong order show up in
  // the comparison; with "a" alone they would look the same.
  for (size_t i = 0; i < text.size(); i += 7) text[i] = static_cast<char>('a' + i % 26);
  auto longDoc = Parse("{\\rtf1 " + text + "}");
  EXPECT_GE(Runs(longDoc->doc).size(), 5u);
  EXPECT_EQ(PlainText(longDoc->doc), text);
  for (auto& r : Runs(longDoc->doc)) EXPECT_LT(r.text.size(), kRtfTokenBufferSize);
}

// Cuts the sample after every byte, so the input ends inside control words, hex escapes, both
// tables and the numbering group. The text isn't compared: the point is that each call returns one
// of the three known results and that the half-built document can be freed at the end of each
// round.
TEST(RtfParse, EveryPrefixOfADocumentParsesCleanly) {
  const std::string rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}{\\colortbl\\red0\\green0\\blue0;}"
      "{\\*\\pn\\pnlvlblt\\pnf0\\pnindent0{\\pntxtb\\'b7}}{\\pntext -}\\b\\i x\\'e4\\par\\qc y\\tab z}";
  for (size_t n = 0; n <= rtf.size(); ++n) {
    auto d = Parse(rtf.substr(0, n));
    EXPECT_TRUE(d->status == kRtfOk || d->status == kRtfEmpty || d->status == kRtfNotRtf) << n;
  }
}

// Pins the writer's output byte by byte. Each run restates font, size, spacing and colour,
// including the paragraph end and the end-of-text run, which is the last line before the closing
// brace. The empty first colour is written out as \red0\green0\blue0, and the second blank after
// \b0 in the input is text, hence " x".
TEST(RtfWrite, ExactLiterals) {
  auto d = Parse(
      "{\\rtf1{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}}{\\colortbl;\\red255\\green0\\blue0;}"
      "\\f0\\fs24 Hello \\b bold\\b0  x\\par\\cf1 red}");
  // "Hello" carries only the automatic colour, which counts among the effects 0x81FF: no \plain, and
  // bold is switched by toggling against the previous run. "red" has no effect left (\cf cleared the
  // automatic colour): \plain.
  const std::string expected =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fnil\\fcharset0 Arial;}}"
      "{\\colortbl\\red0\\green0\\blue0;\\red255\\green0\\blue0;}"
      "\\ql \\fi0\\li0\\ri0\\sl0 \\f0 \\fs24 \\kerning0 \\cf0 Hello "
      "\\b \\f0 \\fs24 \\kerning0 \\cf0 bold"
      "\\b \\f0 \\fs24 \\kerning0 \\cf0  x"
      "\\f0 \\fs24 \\kerning0 \\cf0 \\par "
      "\\ql \\fi0\\li0\\ri0\\sl0 \\plain \\f0 \\fs24 \\kerning0 \\cf1 red"
      "\\plain \\f0 \\fs24 \\kerning0 \\cf1 }";
  EXPECT_EQ(Write(d->doc), expected);
  void* block = nullptr;
  // The writer hands over a block that the caller frees with OwnFreeMem, and its size can be asked
  // for with OwnMemSize.
  ASSERT_EQ(WriteRtf(&d->doc, &block), kSuccess);
  EXPECT_EQ(static_cast<size_t>(OwnMemSize(block)), expected.size() + 1);  // the zero byte is in the block
  OwnFreeMem(block);
  EXPECT_EQ(WriteRtf(nullptr, &block), kInvalidArg);
}

TEST(RtfWrite, NumberingAlphaAndEscapes) {
  auto d = Parse(
      "{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1\\fcharset2 Sym\\'7bbol;}}{\\colortbl;\\alpha64\\red1\\green2\\blue3;}"
      "{\\*\\pn\\pnlvlblt\\pnf1\\pnindent360{\\pntxtb\\'b7}}{\\pntext -}\\cf1 a\\{\\}\\\\\\'e4\\par\\pard b}");
  const std::string out = Write(d->doc);
  // Fonts in order of first use: the numbering run's Symbol comes first.
  EXPECT_NE(out.find("{\\f0\\fnil\\fcharset2 Sym\\'7bbol;}{\\f1\\fnil\\fcharset0 Arial;}"), std::string::npos) << out;
  EXPECT_NE(out.find("\\alpha64\\red1\\green2\\blue3;"), std::string::npos) << out;
  // The input said \pnf1. Symbol is now font 0, so the reference inside the numbering group has to
  // be renumbered along with the runs.
  EXPECT_NE(out.find("{\\*\\pn\\pnlvlblt\\pnf0\\pnindent360{\\pntxtb\\'b7}}"), std::string::npos) << out;
  EXPECT_NE(out.find("\\par \\pard\\ql "), std::string::npos) << out;  // the numbering ends
  EXPECT_NE(out.find("{\\pntext -}"), std::string::npos) << out;
  // Braces and the backslash are written as hex escapes instead of \{, \} and \\, in the same form
  // as bytes above 0x7F.
  EXPECT_NE(out.find("a\\'7b\\'7d\\'5c\\'e4"), std::string::npos) << out;
  auto again = Parse(out);
  // The "-" of the numbering run is missing from the expected text because PlainText leaves
  // numbering runs out.
  EXPECT_EQ(PlainText(again->doc), "a{}\\\xe4\nb");
}

// The face a run is drawn with: its font table entry's, else its own.
std::string FaceOf(const RichTextDocument& doc, const TextRun* run) {
  char face[kRtfFaceNameSize];
  // The writer numbers fonts by first use, so the same font can have another number after a round
  // trip; the face is what can be compared. The fallback serves documents without a font table.
  if (FindFontTableEntry(doc.fontTable, run->format.fontNumber, nullptr, nullptr, face, nullptr) == kSuccess) {
    return face;
  }
  return run->format.faceName;
}

// Compares two documents run by run in what the writer is meant to keep. Font numbers and table
// positions may differ and are not compared. A failed ASSERT leaves just this helper, so the
// calling test goes on with its next checks.
void ExpectSameDocument(const RichTextDocument& a, const RichTextDocument& b) {
  auto ra = Runs(a);
  auto rb = Runs(b);
  ASSERT_EQ(ra.size(), rb.size());
  // Every written run gets \cf, so the automatic-colour bit does not survive; the colour does.
  const uint32_t compared = ~kEffectAutoColor;
  for (size_t i = 0; i < ra.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(ra[i].text, rb[i].text);
    EXPECT_EQ(ra[i].effects & compared, rb[i].effects & compared);
    EXPECT_EQ(ra[i].run->format.height, rb[i].run->format.height);
    EXPECT_EQ(ra[i].run->format.color, rb[i].run->format.color);
    EXPECT_EQ(ra[i].run->format.extraSpacing, rb[i].run->format.extraSpacing);
    EXPECT_EQ(FaceOf(a, ra[i].run), FaceOf(b, rb[i].run));
    const TextParagraph* pa = RichTextParagraphAt(&a, ra[i].run->paragraph);
    const TextParagraph* pb = RichTextParagraphAt(&b, rb[i].run->paragraph);
    ASSERT_TRUE(pa && pb);
    EXPECT_EQ(pa->alignment, pb->alignment);
    EXPECT_EQ(pa->firstIndent, pb->firstIndent);
    EXPECT_EQ(pa->leftIndent, pb->leftIndent);
    EXPECT_EQ(pa->rightIndent, pb->rightIndent);
    EXPECT_EQ(pa->lineSpacing, pb->lineSpacing);
    EXPECT_EQ(pa->mask & kParaNumbered, pb->mask & kParaNumbered);
    // The bullet flag is compared just for numbered paragraphs; the line above has already checked
    // that both sides agree on being numbered.
    if (pa->mask & kParaNumbered) {
      EXPECT_EQ(pa->bulletFlag, pb->bulletFlag);
    }
  }
}

TEST(RtfWrite, WriteThenParseRoundTrips) {
  const char* documents[] = {
      "{\\rtf1{\\fonttbl{\\f0\\fswiss Arial;}{\\f1\\froman\\fcharset238 Times New Roman;}}"
      "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green128\\blue0;}"
      "\\qc\\fi100\\li200\\ri300\\sl360 \\f1\\fs28 Title\\par\\pard\\qj\\f0\\fs20 Some \\b bold \\i and italic\\b0  "
      "text\\i0 , \\ul under\\ul0 , \\strike gone\\strike0 , x\\super 2\\super0 , H\\sub 2\\sub0 O, \\caps caps\\caps0 "
      ","
      " \\scaps small\\scaps0 , \\lcase LOW\\lcase0 .\\line \\cf1 red\\cf2  green\\tab tabbed\\kerning3  spaced\\par "
      "\\pard\\ql{\\*\\pn\\pnlvlblt\\pnf0\\pnindent360{\\pntxtb\\'b7}}{\\pntext -}item\\par\\pard\\qr last \\'e4\\'fc}",
      "{\\rtf1 just text}",
      "{\\rtf1{\\fonttbl{\\f0 Arial;}}\\b\\i\\ul\\strike all\\plain none\\par\\par\\tab}",
  };
  for (const char* rtf : documents) {
    SCOPED_TRACE(rtf);
    auto first = Parse(rtf);
    ASSERT_EQ(first->status, kRtfOk);
    // This first output is not expected to equal the later ones. A run that has only the automatic
    // colour is written without \plain, but its \cf clears that bit on reading, so the next
    // writing puts \plain before it. After that nothing is left to change.
    const std::string written = Write(first->doc);
    auto second = Parse(written);
    ASSERT_EQ(second->status, kRtfOk) << written;
    ExpectSameDocument(first->doc, second->doc);
    // From the second writing on the text stays the same.
    const std::string again = Write(second->doc);
    EXPECT_EQ(Write(Parse(again)->doc), again);
  }
}

// The position counts bytes from the start of the document's text, not within a run: "hello"
// covers 0 to 4 and "world" starts at 5. Splitting at 2 therefore gives "he" and "llo", both with
// the old format, and a position far past the end fails.
TEST(RtfDocument, SplitRunAt) {
  auto d = Parse("{\\rtf1 hello\\b world}");
  ASSERT_EQ(SplitRunAt(&d->doc, 2), kSuccess);
  // The runs are read again after the split because the list has changed.
  auto runs = Runs(d->doc);
  ASSERT_EQ(runs.size(), 3u);
  EXPECT_EQ(runs[0].text, "he");
  EXPECT_EQ(runs[1].text, "llo");
  EXPECT_EQ(runs[2].text, "world");
  EXPECT_EQ(SplitRunAt(&d->doc, 5), kSuccess);  // on a boundary: nothing to split
  EXPECT_EQ(Runs(d->doc).size(), 3u);
  EXPECT_EQ(SplitRunAt(&d->doc, 100000), kFail);
}

TEST(RtfDocument, MergeFontsColoursAndParagraphs) {
  FakeFonts fonts;
  RtfFontServices services = FakeServices(&fonts);
  services.user = &fonts;
  RtfContext context{&services, 0};
  auto target =
      Parse("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f2 Courier;}}{\\colortbl;\\red1\\green1\\blue1;}a\\par b}", &context);
  // Source numbers 3 and 4: renumbered to 3 and 4 again (one above the target's largest, 2) and then
  // to 4 for the old 3: every run is renumbered once.
  auto source = Parse(
      "{\\rtf1{\\fonttbl{\\f3 Times;}{\\f4 Verdana;}}{\\colortbl;\\red9\\green9\\blue9;}"
      "\\f3 x\\par\\f4 y}",
      &context);
  ASSERT_EQ(MergeFontTable(&context, &target->doc, &source->doc), kSuccess);
  ASSERT_EQ(RichTextFontCount(&target->doc), 4u);
  EXPECT_EQ(RichTextFontAt(&target->doc, 2)->number, 3);
  EXPECT_STREQ(RichTextFontAt(&target->doc, 2)->faceName, "Times");
  EXPECT_EQ(RichTextFontAt(&target->doc, 3)->number, 4);
  // Fetched after the font merge, which renumbers the source's runs as well as filling the
  // target's table. The pointers are used again after the paragraph merge, which changes the same
  // runs in place.
  auto sourceRuns = Runs(source->doc);
  EXPECT_EQ(sourceRuns[0].run->format.fontNumber, 3);  // Times: old 3 -> new 3
  EXPECT_EQ(sourceRuns[2].run->format.fontNumber, 4);  // Verdana: old 4 -> new 4, not changed twice

  ASSERT_EQ(MergeColorTable(&target->doc, &source->doc), kSuccess);
  // The source's colours are appended as they are: two entries in each table, counting the empty
  // first one, make four, and the second empty entry is not folded into the first.
  EXPECT_EQ(RichTextColorCount(&target->doc), 4u);
  auto noTable = Parse("{\\rtf1 z}");
  ASSERT_EQ(MergeColorTable(&noTable->doc, &source->doc), kSuccess);
  // A target without a colour table stays without one, and the merge still reports success.
  EXPECT_EQ(RichTextColorCount(&noTable->doc), 0u);

  const uint32_t oldParagraphs = RichTextParagraphCount(&target->doc);
  ASSERT_EQ(MergeParagraphs(&target->doc, &source->doc), kSuccess);
  EXPECT_EQ(RichTextParagraphCount(&target->doc), oldParagraphs + RichTextParagraphCount(&source->doc));
  // A run refers to its paragraph by byte offset, not by index. The target has two paragraphs, so
  // the source's first run moves from 0 to 2 * sizeof(TextParagraph) and is valid in the target's
  // table from then on.
  EXPECT_EQ(sourceRuns[0].run->paragraph, oldParagraphs * sizeof(TextParagraph));
  EXPECT_NE(RichTextParagraphAt(&target->doc, sourceRuns[2].run->paragraph), nullptr);
}

TEST(RtfDictionary, WordsAndCodes) {
  // Created explicitly because nothing has been parsed in this test before the lookups.
  ASSERT_EQ(CreateRtfDictionary(), kSuccess);
  // The codes are fixed numbers, so a word added to or moved in the dictionary must not shift
  // these. Words that aren't found, the empty one included, give -1.
  EXPECT_EQ(LookupRtfWord("rtf"), 1);
  EXPECT_EQ(LookupRtfWord("pnindent"), 99);
  EXPECT_EQ(LookupRtfWord("deff"), 200);
  EXPECT_EQ(LookupRtfWord("stylesheet"), 101);
  EXPECT_EQ(LookupRtfWord("B"), -1);  // control words compare with case
  EXPECT_EQ(LookupRtfWord("nosuchword"), -1);
  EXPECT_EQ(LookupRtfWord(""), -1);
}

}  // namespace
