// Rich-text layout on a font built in the test: at 12 points a letter advances 2458 units (9.6
// pixels) and a space 1229 (4.8 pixels). Plain text to runs, breaking words and at spaces, tabs,
// indents, baselines of mixed sizes, alignment, and layouts over earlier layouts.
#include "render/richtext_layout.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/byte_source.h"
#include "render/text_draw.h"
#include "tests/render/text_test_fonts.h"

using namespace base;
using namespace render;

namespace {

TrueTypeFont* gFont = nullptr;

StatusCode OpenTestFont(const char* /*face*/, TrueTypeFont** font, void* /*user*/) {
  *font = gFont;
  return kSuccess;
}
void ReleaseTestFont(TrueTypeFont** font, void* /*user*/) { *font = nullptr; }
const RtfFontServices kServices{OpenTestFont, ReleaseTestFont, nullptr};
const RtfContext kContext{&kServices, 0};

constexpr int32_t kLetter = 2458;
constexpr int32_t kSpace = 1229;

class LayoutTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = text_test::BoxFont(u"Box");
    MemoryByteSource source(bytes_.data(), bytes_.size());
    ASSERT_EQ(LoadTrueTypeFont(source, 0, &gFont), kSuccess);
  }
  void TearDown() override {
    FreeRichText(&doc_);
    delete gFont;
    gFont = nullptr;
  }
  void Plain(const std::string& text, const TextParagraph& paragraph = TextParagraph{}) {
    CharFormat format = DefaultCharFormat(0);
    format.effects = 0;
    ASSERT_EQ(PlainTextToRuns(&kContext, text.c_str(), static_cast<uint32_t>(text.size() + 1), &doc_, &format,
                              &paragraph, "Box", 0x112233),
              kRtfOk);
  }
  void Rtf(const std::string& text) {
    ASSERT_EQ(ParseRtf(&kContext, text.c_str(), static_cast<uint32_t>(text.size()), &doc_, nullptr), kRtfOk);
  }
  int32_t Lay(int32_t boxWidth, float scale = 1.0f) {
    box_ = RasterRect{0, 0, boxWidth, 200};
    EXPECT_EQ(MeasureRuns(nullptr, &doc_), kSuccess);
    int32_t lines = 0;
    EXPECT_EQ(LayoutRichText(nullptr, &doc_, &box_, scale, &lines), kSuccess);
    EXPECT_EQ(PlaceRichTextLines(nullptr, &doc_, &box_, scale), kSuccess);
    return lines;
  }
  // The runs as "text|" with "/" for a paragraph end, "^" for a line break, "[..]" for passed runs,
  // "T" for a tab and "$" for the end.
  std::string Shape() const {
    std::string s;
    for (uint32_t i = 0; i < RichTextRunCount(&doc_); ++i) {
      const TextRun* run = RichTextRunAt(&doc_, i);
      const uint32_t e = run->format.effects;
      if (e & kRunLayoutInserted) {
        s += "^";
      } else if (e & kRunParagraphEnd) {
        s += "/";
      } else if (e & kRunEndOfText) {
        s += "$";
      } else if (e & kRunTab) {
        s += "T";
      } else {
        const char* text = RichTextRunText(&doc_, run);
        const std::string t = text != nullptr ? std::string(text, run->textLength) : "";
        s += (e & kRunLayoutPassed) ? "[" + t + "]" : t + "|";
      }
    }
    return s;
  }
  const TextRun* Run(uint32_t i) const { return RichTextRunAt(&doc_, i); }

  std::vector<uint8_t> bytes_;
  RichTextDocument doc_{};
  RasterRect box_{};
};

TEST_F(LayoutTest, PlainTextBecomesRunsAndParagraphEnds) {
  TextParagraph paragraph{};
  paragraph.alignment = 2;
  Plain("ab\r\ncd\tef\rgh", paragraph);
  EXPECT_EQ(Shape(), "ab|/cd|Tef|/gh|$");
  EXPECT_EQ(Run(1)->format.effects & kRunEndFromPar, 0u);  // all lines in the one paragraph
  EXPECT_EQ(RichTextParagraphCount(&doc_), 1u);
  EXPECT_EQ(RichTextParagraphAt(&doc_, 0)->alignment, 2);
  ASSERT_EQ(RichTextColorCount(&doc_), 1u);
  EXPECT_EQ(*static_cast<const uint32_t*>(doc_.colorTable), 0x112233u);
  ASSERT_EQ(RichTextFontCount(&doc_), 1u);
  EXPECT_STREQ(RichTextFontAt(&doc_, 0)->faceName, "Box");
  EXPECT_EQ(Run(0)->font, gFont);
  EXPECT_EQ(Run(0)->format.color, 0x112233u);
  EXPECT_EQ(Run(0)->format.mask, static_cast<uint32_t>(kCharMaskAll));
  EXPECT_STREQ(Run(0)->format.faceName, "Box");
  FreeRichText(&doc_);
  // The length ends text without a terminating zero; the zero ends longer text.
  CharFormat format = DefaultCharFormat(0);
  ASSERT_EQ(PlainTextToRuns(&kContext, "abcdef", 3, &doc_, &format, nullptr, "Box", 0), kRtfOk);
  EXPECT_EQ(Shape(), "abc|$");
  FreeRichText(&doc_);
  ASSERT_EQ(PlainTextToRuns(&kContext, "ab\0cd", 5, &doc_, &format, nullptr, "Box", 0), kRtfOk);
  EXPECT_EQ(Shape(), "ab|$");
  FreeRichText(&doc_);
  EXPECT_EQ(PlainTextToRuns(&kContext, "", 0, &doc_, &format, nullptr, "Box", 0), kRtfEmpty);
  EXPECT_EQ(PlainTextToRuns(&kContext, nullptr, 4, &doc_, &format, nullptr, "Box", 0), kRtfEmpty);
}

TEST_F(LayoutTest, MeasuresTextRunsOnly) {
  Plain("AA\tA\r");
  ASSERT_EQ(MeasureRuns(nullptr, &doc_), kSuccess);
  EXPECT_EQ(Run(0)->width, 2 * kLetter);
  EXPECT_EQ(Run(0)->height, 16);
  EXPECT_EQ(Run(1)->width, 0);  // the tab gets its width from the layout
  EXPECT_FLOAT_EQ(Run(0)->ascent, 3685.0f / 256);
  EXPECT_FLOAT_EQ(Run(3)->descent, 1024.0f / 256);  // ends get metrics too
}

TEST_F(LayoutTest, LongWordBreaksAfterTheLastCharacterThatFits) {
  Plain("AAAAAAAAAA");
  EXPECT_EQ(Lay(40), 3);  // 4 letters (9832 < 10240) per line
  EXPECT_EQ(Shape(), "AAAA|^AAAA|^AA|$");
  EXPECT_EQ(Run(0)->width, 4 * kLetter);
  EXPECT_EQ(Run(2)->x, 0);
  EXPECT_GT(Run(2)->y, Run(0)->y);
  // A box without width still takes one character per line.
  PurgeLayoutRuns(&doc_);
  EXPECT_EQ(Shape(), "AAAA|AAAA|AA|$");
  FreeRichText(&doc_);
  Plain("AAA");
  EXPECT_EQ(Lay(0), 3);
  EXPECT_EQ(Shape(), "A|^A|^A|$");
}

TEST_F(LayoutTest, SpacesAtABreakArePassedOver) {
  TextParagraph right{};
  right.alignment = 1;
  Plain("AAA   AAA", right);
  EXPECT_EQ(Lay(40), 2);
  EXPECT_EQ(Shape(), "AAA|[   ]^AAA|$");
  // The spaces count for neither line: the first line ends at the box's right edge.
  EXPECT_EQ(Run(0)->x, 40 * 256 - 3 * kLetter);
  EXPECT_EQ(Run(1)->x, 40 * 256);
  EXPECT_EQ(Run(3)->x, 40 * 256 - 3 * kLetter);
  // A second layout over the first keeps its breaks and adds none.
  int32_t lines = 0;
  ASSERT_EQ(LayoutRichText(nullptr, &doc_, &box_, 1.0f, &lines), kSuccess);
  EXPECT_EQ(lines, 2);
  EXPECT_EQ(Shape(), "AAA|[   ]^AAA|$");
  PurgeLayoutRuns(&doc_);
  EXPECT_EQ(Shape(), "AAA|   |AAA|$");
}

TEST_F(LayoutTest, BreaksAtTheLastSpaceThatFitsAcrossRuns) {
  Rtf("{\\rtf1{\\fonttbl{\\f0 Box;}}\\f0\\fs24 AA A\\b A AAA}");
  EXPECT_EQ(Shape(), "AA A|A AAA|$");
  // 60 pixels (15360): "AA A" + "A " fits (5 letters, 2 spaces = 14748), "AAA" does not.
  EXPECT_EQ(Lay(60), 2);
  EXPECT_EQ(Shape(), "AA A|A|[ ]^AAA|$");
}

TEST_F(LayoutTest, TabsAdvanceToFixedStops) {
  const RasterRect box{0, 0, 60, 20};
  int32_t width = 0;
  ASSERT_EQ(NextTabWidth(&box, 10 * 256, &width, 1.0f), kSuccess);
  EXPECT_EQ(width, 38 * 256);  // from 10 to 48 pixels
  ASSERT_EQ(NextTabWidth(&box, 50 * 256, &width, 1.0f), kSuccess);
  EXPECT_EQ(width, 10 * 256);  // past the last stop that fits: to the right edge
  ASSERT_EQ(NextTabWidth(&box, 70 * 256, &width, 1.0f), kSuccess);
  EXPECT_EQ(width, 0);  // never backwards
  ASSERT_EQ(NextTabWidth(&box, 0, &width, 2.0f), kSuccess);
  EXPECT_EQ(width, 96 * 256);
  EXPECT_EQ(NextTabWidth(nullptr, 0, &width, 1.0f), kInvalidArg);
  Plain("A\tA");
  Lay(200);
  EXPECT_EQ(Run(1)->width, 12288 - kLetter);
  EXPECT_EQ(Run(2)->x, 12288);
}

TEST_F(LayoutTest, FirstLineIndentOnlyOnFirstLines) {
  // \fi300: 20 pixels; the first line has 40 of 60 pixels (4 letters), the others 60 (6 letters).
  Rtf("{\\rtf1{\\fonttbl{\\f0 Box;}}\\f0\\fs24\\fi300 AAAAAAAAAAAA\\line AA\\par AA}");
  EXPECT_EQ(Lay(60), 5);
  EXPECT_EQ(Shape(), "AAAA|^AAAAAA|^AA|/AA|/AA|$");
  EXPECT_EQ(Run(0)->x, 20 * 256);
  EXPECT_EQ(Run(2)->x, 0);
  EXPECT_EQ(Run(4)->x, 0);
  EXPECT_EQ(Run(6)->x, 0);         // after \line: not a first line
  EXPECT_EQ(Run(8)->x, 20 * 256);  // after \par: a first line again
}

TEST_F(LayoutTest, BaselinesOfMixedSizesCoincide) {
  Rtf("{\\rtf1{\\fonttbl{\\f0 Box;}}\\f0\\fs20 A\\fs40 A\\par\\fs20 A}");
  Lay(200);
  const TextRun* small = Run(0);
  const TextRun* large = Run(1);
  EXPECT_FLOAT_EQ(small->ascent, 12.0f);
  EXPECT_FLOAT_EQ(large->ascent, 24.0f);
  EXPECT_FLOAT_EQ(small->y + small->ascent, large->y + large->ascent);
  EXPECT_FLOAT_EQ(small->lineAscent, 24.0f);
  EXPECT_FLOAT_EQ(small->lineDescent, 1707.0f / 256);
  // The next line starts below the 20-point text and the larger descent.
  const TextRun* next = Run(3);
  EXPECT_FLOAT_EQ(next->y, 24.0f + 1707.0f / 256);
  EXPECT_EQ(large->x, small->width);
}

TEST_F(LayoutTest, LineStartFollowsTheAlignment) {
  const RasterRect box{0, 0, 100, 20};
  TextParagraph p{};
  int32_t x = 0;
  p.alignment = 2;
  ASSERT_EQ(LineStartX(&p, 0, &box, 40 * 256, &x, 1.0f), kSuccess);
  EXPECT_EQ(x, 30 * 256);
  p.alignment = 1;
  p.rightIndent = 150;  // 10 pixels
  ASSERT_EQ(LineStartX(&p, 3, &box, 40 * 256, &x, 1.0f), kSuccess);
  EXPECT_EQ(x, 50 * 256);
  p.alignment = 3;  // justified starts at the left
  p.leftIndent = 15;
  p.firstIndent = 30;
  ASSERT_EQ(LineStartX(&p, 0, &box, 40 * 256, &x, 2.0f), kSuccess);
  EXPECT_EQ(x, 6 * 256);
  ASSERT_EQ(LineStartX(&p, 1, &box, 40 * 256, &x, 2.0f), kSuccess);
  EXPECT_EQ(x, 2 * 256);
  EXPECT_EQ(AvailableLineWidth(&p, 0, &box, 1.0f), 100 * 256 - 10 * 256 - 3 * 256);
  EXPECT_EQ(LineStartX(nullptr, 0, &box, 0, &x, 1.0f), kInvalidArg);
}

TEST_F(LayoutTest, RecomputesOffsetsAndRefusesMissingArguments) {
  Plain("AB\tC");
  RichTextRunAt(&doc_, 2)->textOffset = 99;
  RecomputeRunOffsets(&doc_);
  EXPECT_EQ(Run(0)->textOffset, 0u);
  EXPECT_EQ(Run(1)->textOffset, 2u);
  EXPECT_EQ(Run(2)->textOffset, 3u);
  const RasterRect box{0, 0, 10, 10};
  int32_t lines = -1;
  EXPECT_EQ(LayoutRichText(nullptr, nullptr, &box, 1.0f, &lines), kInvalidArg);
  EXPECT_EQ(LayoutRichText(nullptr, &doc_, nullptr, 1.0f, &lines), kInvalidArg);
  EXPECT_EQ(PlaceRichTextLines(nullptr, &doc_, nullptr, 1.0f), kInvalidArg);
  EXPECT_EQ(MeasureRuns(nullptr, nullptr), kInvalidArg);
  RichTextDocument empty{};
  ASSERT_EQ(LayoutRichText(nullptr, &empty, &box, 1.0f, &lines), kSuccess);
  EXPECT_EQ(lines, 0);
}

}  // namespace
