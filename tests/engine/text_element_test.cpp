// The TEXT element: its text rectangle, plain and RTF texts painted into an off-screen view with a
// Debian DejaVu font against the same text drawn directly, language slots, margins and the shadow,
// the visible-run walk and the line count, selection and caret display, the edit interface's
// character format behind "fgcolor", the script table, and fonts embedded in a presentation file.
#include "engine/text_element.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/memblock.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/font_manager.h"
#include "render/raster.h"
#include "render/text_draw.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/engine/text_fixture.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"
#include "tools/mkqdk/mkqdk.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tools;
using namespace tests;

namespace {

// Each row gives an element rectangle with margins, origin, option bits and strip width, and the
// inner rectangle expected. Failing rows leave the expectation empty because it is not compared.
// The pairs 60 + 41 against a width of 100 and 30 + 21 against a height of 50 fail by one pixel,
// while 50 + 50 and 25 + 25 use the element up exactly and succeed with a rectangle of size zero.
TEST(TextInnerRectTest, Cases) {
  struct Case {
    PixelRect element;
    // The order is left, top, right, bottom. In the second row x is 10 + 5 + 2 = 17 and y is 20 +
    // 6 + 3 = 29, the last term being the origin.
    int32_t margins[4];
    // The origin moves the near edge and leaves the far edge where it was, so it also shrinks the
    // rectangle: 100 - 5 - 7 - 2 = 86 wide and 50 - 6 - 8 - 3 = 33 high.
    int32_t originX, originY;
    uint32_t options;
    // The strip counts when the options contain 0x100. With 0x11 a strip of 16 leaves the width at
    // 86, with 0x111 it becomes 70, and a strip of 101 no longer fits a width of 100.
    int32_t strip;
    StatusCode result;
    PixelRect expected;
  } cases[] = {
      {{10, 20, 100, 50}, {0, 0, 0, 0}, 0, 0, 0x11, 16, kSuccess, {10, 20, 100, 50}},
      {{10, 20, 100, 50}, {5, 6, 7, 8}, 2, 3, 0x11, 16, kSuccess, {17, 29, 86, 33}},
      {{10, 20, 100, 50}, {5, 6, 7, 8}, 2, 3, 0x111, 16, kSuccess, {17, 29, 70, 33}},
      {{10, 20, 100, 50}, {60, 0, 41, 0}, 0, 0, 0x11, 0, kFail, {}},  // margins wider than the element
      {{10, 20, 100, 50}, {0, 30, 0, 21}, 0, 0, 0x11, 0, kFail, {}},
      {{10, 20, 100, 50}, {0, 0, 0, 0}, 0, 0, 0x100, 101, kFail, {}},
      {{10, 20, 100, 50}, {50, 25, 50, 25}, 0, 0, 0, 0, kSuccess, {60, 45, 0, 0}},
  };
  for (const Case& c : cases) {
    // Starting at -1 makes a success that leaves a member unwritten show up, since no row expects
    // -1.
    PixelRect text{-1, -1, -1, -1};
    EXPECT_EQ(TextInnerRect(c.element, c.margins, &text, c.originX, c.originY, c.options, c.strip), c.result);
    if (c.result == kSuccess) {
      EXPECT_EQ(text.x, c.expected.x);
      EXPECT_EQ(text.y, c.expected.y);
      EXPECT_EQ(text.width, c.expected.width);
      EXPECT_EQ(text.height, c.expected.height);
    }
  }
}

// The visited value is the first argument plus a running offset that starts at the third argument,
// grows by the second and is bounded by the fourth. From 100 in steps of 10 with the bound 25 the
// offsets are 0, 10 and 20; 30 is past the bound.
TEST(ForEachStepTest, StepsAndZeroStep) {
  std::vector<int32_t> seen;
  auto collect = [](int32_t value, int32_t, void* user) { static_cast<std::vector<int32_t>*>(user)->push_back(value); };
  ForEachStep(100, 10, 0, 25, collect, &seen);
  EXPECT_EQ(seen, (std::vector<int32_t>{100, 110, 120}));
  seen.clear();
  ForEachStep(100, 0, 0, 25, collect, &seen);  // never loops
  EXPECT_EQ(seen, (std::vector<int32_t>{100}));
  seen.clear();
  // The offset 10 is already past the bound 0, yet the callback still gets 0 + 10, so the bound is
  // not applied before the first call.
  ForEachStep(0, 5, 10, 0, collect, &seen);  // at least once
  EXPECT_EQ(seen, (std::vector<int32_t>{10}));
}

// The element's paint is compared with one direct call of the text drawing, using the same font,
// size, colour and position. A change in how the element places or formats plain text therefore
// shows as a pixel difference, while a change inside the drawing routine affects both sides alike;
// the ink bounds below guard against that case.
TEST_F(TextElementTest, PlainTextEqualsDirectDrawing) {
  SetText(0, "Hello, text");
  SetFont(20, "DejaVu Sans");
  ConstructAndPaint();
  // A copy is needed because the direct drawing goes into the same view pixels.
  std::vector<uint32_t> painted = pixels_;
  int32_t left, top, right, bottom;
  ASSERT_TRUE(InkBounds(&left, &top, &right, &bottom));
  // Plausible metrics: 20 points are 26.7 pixels; the ink of "Hello, text" starts near the left edge
  // of the element and its capitals are about 0.73 em high.
  EXPECT_GE(left, 10);
  EXPECT_LE(left, 14);
  EXPECT_GE(top, 10);
  EXPECT_GT(right - left, 100);
  EXPECT_LT(right - left, 170);
  // Capitals of 0.73 em are about 19.5 pixels high at 26.7 pixels per em, and the comma reaches
  // below the baseline, which brings the ink to 20 pixels or more.
  EXPECT_GE(bottom - top, 20);
  EXPECT_LE(bottom - top, 30);
  // Black without a colour property.
  EXPECT_GT(CountPixels([](uint32_t p) { return p == 0; }), 20);

  // The same text drawn directly.
  std::fill(pixels_.begin(), pixels_.end(), 0x00FFFFFFu);
  TrueTypeFont* font = nullptr;
  ASSERT_EQ(OpenFontByName("DejaVu Sans", &font), kSuccess);
  CharFormat format = DefaultCharFormat(0);
  // The colour is given explicitly, so the automatic colour flag has to go before the black set
  // below is what the format asks for.
  format.effects &= ~kEffectAutoColor;
  format.height = format.width = 20;
  format.color = 0;
  const TextState* state = static_cast<const TextState*>(instance_.typeState);
  const TextRun* run = RichTextRunAt(&state->document, 0);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->x, 0);
  // The layout may place the run below the top of the text rectangle, so top and bottom both move
  // by the run's y. There is no such term for x because the run's x was just checked to be 0.
  TextRect rect{10.0f, 10.0f + run->y, 310.0f, 110.0f + run->y};
  // The clip stays on the element's box, 10 to 310 and 10 to 110, and does not follow the run's
  // offset.
  RasterBox clip{10, 10, 310, 110};
  PixelSurface surface = ViewPixels(&view_);
  ASSERT_EQ(DrawTextAnsi(&surface, "Hello, text", 11, font, &format, &rect, &clip), kSuccess);
  ReleaseFont(&font);
  // The vectors are compared inside EXPECT_TRUE, so a failure does not print their contents.
  EXPECT_TRUE(painted == pixels_);
}

TEST_F(TextElementTest, RtfBoldAndColourRuns) {
  // In RTF \fs counts half points, so \fs40 is 20 points. The colour table starts with an empty
  // entry for the automatic colour, which makes \cf1 the red one.
  SetText(0,
          "{\\rtf1{\\fonttbl{\\f0 DejaVu Sans;}}{\\colortbl;\\red255\\green0\\blue0;}\\f0\\fs40 plain "
          "{\\b bold} {\\cf1 red}}");
  ConstructAndPaint();
  const TextState* state = static_cast<const TextState*>(instance_.typeState);
  EXPECT_EQ(state->format, kTextFormatRtf);
  // The thresholds accept strongly red pixels and leave out white, black and the pale edge pixels
  // that antialiasing produces.
  EXPECT_GT(CountPixels([](uint32_t p) { return (p >> 16) > 200 && ((p >> 8) & 0xFF) < 60 && (p & 0xFF) < 60; }), 20);
  int32_t left, top, right, bottom;
  ASSERT_TRUE(InkBounds(&left, &top, &right, &bottom));
  EXPECT_GE(left, 10);
  EXPECT_LE(right, 309);
  EXPECT_GE(top, 10);
  EXPECT_LE(bottom, 109);
}

TEST_F(TextElementTest, LanguageSlotsAndRebuild) {
  SetText(0, "I");
  SetText(1, "WWWWWWWW");
  SetFont(20, "DejaVu Sans");
  ConstructAndPaint();
  int32_t left, top, right0, bottom;
  ASSERT_TRUE(InkBounds(&left, &top, &right0, &bottom));
  // The view is wiped before each repaint; otherwise ink left from the previous language would be
  // counted in the new bounds.
  std::fill(pixels_.begin(), pixels_.end(), 0x00FFFFFFu);
  // The order matters: the view gets the new language, the element is told of the change, and then
  // it paints. The new slot's text is expected without constructing the element again.
  view_.language = 1;
  ASSERT_EQ(kTextType.methods.settingChanged(&instance_, &context_, kViewLanguage, 1), kSuccess);
  ASSERT_EQ(kTextType.methods.paint(&instance_, &context_, Chunk(), &view_, view_.rect), kSuccess);
  int32_t right1;
  ASSERT_TRUE(InkBounds(&left, &top, &right1, &bottom));
  EXPECT_GT(right1, right0 + 100);
  // A slot without text is empty in the player.
  std::fill(pixels_.begin(), pixels_.end(), 0x00FFFFFFu);
  view_.language = 5;
  ASSERT_EQ(kTextType.methods.settingChanged(&instance_, &context_, kViewLanguage, 5), kSuccess);
  ASSERT_EQ(kTextType.methods.paint(&instance_, &context_, Chunk(), &view_, view_.rect), kSuccess);
  EXPECT_FALSE(InkBounds(&left, &top, &right1, &bottom));
}

TEST_F(TextElementTest, MarginsWiderThanTheElementDrawNothing) {
  SetText(0, "Hidden");
  SetFont(20, "DejaVu Sans");
  // Tag values of this kind are shares of the view in 1/65536, so 0x8000 is half of the 320
  // pixels. Two such margins need 320 pixels, more than the element's width of 300.
  ASSERT_EQ(InsertTagParam(chunk_.Address(), kTextLeftSpace, QdkValue(uint32_t{0x8000})), kSuccess);   // 160 pixels
  ASSERT_EQ(InsertTagParam(chunk_.Address(), kTextRightSpace, QdkValue(uint32_t{0x8000})), kSuccess);  // 160 pixels
  ConstructAndPaint();
  int32_t left, top, right, bottom;
  EXPECT_FALSE(InkBounds(&left, &top, &right, &bottom));
}

TEST_F(TextElementTest, ShadowIsTheTextShifted) {
  SetText(0, "Shade");
  SetFont(24, "DejaVu Sans");
  ASSERT_EQ(InsertTagParam(chunk_.Address(), kTextColor, QdkValue(uint32_t{0x000000FF})), kSuccess);  // blue text
  ConstructAndPaint();
  std::vector<uint32_t> textOnly = pixels_;
  // The state built from the chunk without a shadow is released here, because ConstructAndPaint
  // builds a new one. The chunk itself stays, so text, font and colour carry over and the shadow
  // properties are added to them.
  kTextType.methods.destruct(&instance_, &context_, Chunk());
  std::fill(pixels_.begin(), pixels_.end(), 0x00FFFFFFu);
  ASSERT_EQ(InsertTagParam(chunk_.Address(), kTextShadowColor, QdkValue(uint32_t{0x0000FF00})), kSuccess);  // green
  // Pixels are turned into shares of 0x10000. For 3 pixels of 320 the division gives 614.4, cut to
  // 614.
  ASSERT_EQ(InsertTagParam(chunk_.Address(), kTextShadowX, QdkValue(uint32_t{0x10000 * 3 / kWidth})), kSuccess);
  // The added 1 makes up for the fraction the division cuts off, so the share stands for slightly
  // more than 2 pixels and not slightly less.
  ASSERT_EQ(InsertTagParam(chunk_.Address(), kTextShadowY, QdkValue(uint32_t{0x10000 * 2 / kHeight + 1})), kSuccess);
  ConstructAndPaint();
  EXPECT_GT(CountPixels([](uint32_t p) { return p == 0x00FF00; }), 20);
  // Where the plain text is fully blue, the text pass covers the shadow.
  int32_t blue = 0, same = 0;
  for (size_t i = 0; i < pixels_.size(); ++i) {
    // Partly covered edge pixels are skipped: the text blends there with what lies below, which is
    // now green and no longer white, so their colour may rightly differ.
    if ((textOnly[i] & 0xFFFFFF) != 0x0000FF) continue;
    ++blue;
    same += (pixels_[i] & 0xFFFFFF) == 0x0000FF ? 1 : 0;
  }
  // Without this check the comparison below would also hold if no blue pixel had been found, as 0
  // equals 0.
  EXPECT_GT(blue, 20);
  EXPECT_EQ(same, blue);
}

// The script table names the chunk properties with their value kinds.
TEST(TextScriptTableTest, NamesAndProperties) {
  const char* names = nullptr;
  const ScriptPropertyEntry* entries = nullptr;
  // No instance is passed: the names and entries belong to the element type and not to one
  // element.
  ASSERT_EQ(kTextType.methods.getProperties(nullptr, &names, &entries), kSuccess);
  struct Row {
    const char* name;
    uint32_t kind;
    // The number of the chunk property the value is stored in. The computed "fgcolor" has 0 here,
    // as its value goes through a getter and a setter.
    uint32_t property;
  } rows[] = {
      {"fgcolor", kPropComputed | kValNumber, 0},
      {"shadowcolor", kValNumber, 17},
      {"shadowx", kValX, 18},
      {"shadowy", kValY, 19},
      {"leftspace", kValX, 15},
      {"rightspace", kValX, 20},
      {"topspace", kValY, 16},
      {"bottomspace", kValY, 21},
      {"alignment", kValNumber, 13},
      {"linespace", kValY, 14},
      {"text", kPropSubRecord | kValText, 22},
      {"font", kPropSubRecord, 12},
      {"originx", kValX, 24},
      {"originy", kValY, 25},
  };
  // The names form one block of zero-terminated strings, in the same order as the entries, closed
  // by an empty string. The pointer walks the block while the row index walks the entries.
  const char* name = names;
  for (const Row& row : rows) {
    // This stops the test at the first mismatch, because the step to the next name relies on the
    // current one being where it is expected.
    ASSERT_STREQ(name, row.name);
    // The index comes from the row's address, which works because the loop takes the rows by
    // reference; a copy would not lie inside the array.
    const ScriptPropertyEntry& e = entries[&row - rows];
    EXPECT_EQ(e.kind, row.kind) << row.name;
    EXPECT_EQ(e.property, row.property) << row.name;
    EXPECT_EQ(e.ownerTag, kTagTEXT) << row.name;
    name += std::strlen(name) + 1;
  }
  // The empty string right after the last row's name shows that the table has no names beyond
  // those listed.
  EXPECT_EQ(*name, 0);
  const ScriptPropertyEntry& font = entries[11];
  EXPECT_EQ(font.descType, kDescFont);
  // The comparison covers 11 bytes: two names of 4 characters with their terminators make 10, and
  // the literal's own final zero is the empty string that closes the list. A string comparison
  // would stop after "size".
  EXPECT_EQ(std::memcmp(font.subNames, "size\0name\0", 11), 0);
  EXPECT_EQ(font.subEntries[0].kind, kPropStored | kValNumber);
  EXPECT_EQ(font.subEntries[0].property, 0u);
  EXPECT_EQ(font.subEntries[1].kind, kPropStored | kValText);
  EXPECT_EQ(font.subEntries[1].property, 1u);
  EXPECT_EQ(entries[10].descType, kDescTexts);
  EXPECT_EQ(entries[10].subEntries, nullptr);  // the presentation's language names
}

// The getter reports one colour for the whole text, or -1 when runs differ. Each case rebuilds the
// element from the same chunk with another text; the font set before the loop stays in the chunk.
TEST_F(TextEditTest, ForeColorThroughTheCharacterFormat) {
  struct Case {
    const char* text;
    int32_t color;
  } cases[] = {
      {"{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1 all red}", 0xFF0000},
      {"{\\rtf1 automatic}", 0x123456},                                           // the window-text colour
      {"{\\rtf1{\\colortbl;\\red255\\green0\\blue0;}\\cf1 red \\cf0 auto}", -1},  // mixed
      {"plain text", 0},                                                          // black without property 11
  };
  SetFont(20, "DejaVu Sans");
  for (const Case& c : cases) {
    SetText(0, c.text);
    // The instance gets the chunk's current address after SetText has edited the chunk and before
    // construct reads it.
    instance_.chunk = Chunk();
    // The first round has no state to release; later rounds must drop the previous text's state
    // before constructing again.
    if (instance_.typeState != nullptr) kTextType.methods.destruct(&instance_, &context_, Chunk());
    ASSERT_EQ(kTextType.methods.construct(&instance_, &context_, Chunk(), 0), kSuccess);
    EXPECT_EQ(ForeColor(), c.color) << c.text;
  }
  // The setter colours every run: the getter reads it back and the paint uses it.
  ASSERT_EQ(kTextProperties[0].setter(&context_, &instance_, 0x0000FF), 0);
  EXPECT_EQ(ForeColor(), 0x0000FF);
  ASSERT_EQ(kTextType.methods.paint(&instance_, &context_, Chunk(), &view_, view_.rect), kSuccess);
  EXPECT_GT(CountPixels([](uint32_t p) { return p == 0x0000FF; }), 20);
  // No black pixel is left, so no part of the text kept its former colour.
  EXPECT_EQ(CountPixels([](uint32_t p) { return p == 0; }), 0);
}

TEST_F(TextEditTest, EditInterfaceNumbers) {
  SetText(0, "x");
  ConstructAndPaint();
  void* object = nullptr;
  EXPECT_EQ(kTextType.methods.queryInterface(&instance_, 2, &object), kNoInterface);
  EXPECT_EQ(object, nullptr);
  ASSERT_EQ(kTextType.methods.queryInterface(&instance_, kTextEditInterfaceNumber, &object), kSuccess);
  auto* edit = static_cast<TextEditInterface*>(object);
  ASSERT_NE(edit, nullptr);
  EXPECT_EQ(edit->owner, &instance_);
  // Both flags in this test start at -1, so a call that succeeds without writing its result is
  // told apart from one that writes 0.
  int32_t flag = -1;
  EXPECT_EQ(edit->table->hasSelection(edit, &flag), kSuccess);
  EXPECT_EQ(flag, 0);
  CharFormat format;
  ASSERT_EQ(edit->table->getCharFormat(edit, &context_, &format), kSuccess);
  EXPECT_NE(format.mask & kCharMaskColor, 0u);
  // The edit session is opened and closed with no change in between, so endEdit has to report the
  // text as unmodified.
  EXPECT_EQ(edit->table->beginEdit(edit, &context_, 0, 0), kSuccess);
  int32_t modified = -1;
  EXPECT_EQ(edit->table->endEdit(edit, &context_, &modified), kSuccess);
  EXPECT_EQ(modified, 0);
  EXPECT_EQ(edit->table->release(edit), kSuccess);
}

// Three paragraphs: the walk finds every run inside the view, the line count is the text's height in
// scroll lines, and a clip over the first line leaves the later lines undrawn.
TEST_F(TextEditTest, VisibleRunsAndLineCount) {
  SetText(0, "one\r\ntwo\r\nthree");
  SetFont(12, "DejaVu Sans");
  // This alignment value also reserves the scroll bar's strip, which the flag and the bar width of
  // 16 below confirm.
  ASSERT_EQ(InsertTagParam(chunk_.Address(), kTextAlignment, QdkValue(uint32_t{0x101})), kSuccess);  // scrolls
  ConstructAndPaint();
  TextState* state = State();
  EXPECT_NE(state->flags & kTextStripReserved, 0u);
  EXPECT_EQ(state->scroll.lineHeight, 4096);  // scale 1: 16 pixels
  EXPECT_EQ(state->scroll.barWidth, 16);
  const uint32_t count = RichTextRunCount(&state->document);
  float low = 1e9f, high = -1e9f, highHeight = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const TextRun* run = RichTextRunAt(&state->document, i);
    low = std::min(low, run->y);
    // The strict comparison keeps the first run of the lowest line, and its height is added to the
    // line's top to get the bottom of the text.
    if (run->y > high) high = run->y, highHeight = run->ascent + run->descent + run->spare;
  }
  // Scroll lines are 1/256 pixel units, so 4096 is 16 pixels. A text 50 pixels high gives 50 * 256
  // / 4096 = 3.125, rounded to 3 lines. The count is thus a measure of height and need not equal
  // the number of laid-out lines.
  EXPECT_EQ(state->scroll.lineCount, static_cast<int32_t>(std::nearbyint((high + highHeight - low) * 256.0 / 4096)));
  EXPECT_GE(state->scroll.lineCount, 3);
  EXPECT_EQ(state->firstVisibleRun, 0);
  // Three paragraphs give at least three runs, with the indices 0, 1 and 2.
  EXPECT_GE(state->lastVisibleRun, 2);
  const int32_t allLast = state->lastVisibleRun;
  // Only the first line's band.
  std::fill(pixels_.begin(), pixels_.end(), 0x00FFFFFFu);
  const TextRun* firstRun = RichTextRunAt(&state->document, 0);
  // Two pixels less than the first line's ascent and descent keep the clip clear of the second
  // line even after rounding.
  const int32_t band = static_cast<int32_t>(firstRun->ascent + firstRun->descent) - 2;
  ASSERT_EQ(kTextType.methods.paint(&instance_, &context_, Chunk(), &view_, PixelRect{0, 10, kWidth, band}), kSuccess);
  EXPECT_EQ(state->firstVisibleRun, 0);
  EXPECT_LT(state->lastVisibleRun, allLast);
  int32_t left, top, right, bottom;
  ASSERT_TRUE(InkBounds(&left, &top, &right, &bottom));
  EXPECT_LT(bottom, 10 + band);
}

// A selection over the first three characters inverts exactly their box; the caret goes to the platform
// at the run's x plus the character's x. Positions follow their text offsets: the x comes from the
// measured advances, whatever a stale position said.
TEST_F(TextEditTest, SelectionInvertedAndCaretPlaced) {
  SetText(0, "Select me");
  SetFont(20, "DejaVu Sans");
  ConstructAndPaint();
  std::vector<uint32_t> plain = pixels_;
  TextState* state = State();
  const TextRun* run = RichTextRunAt(&state->document, 0);
  ASSERT_NE(run, nullptr);
  // Widths and advances are in 1/256 pixel; adding 128 before the shift rounds to the nearest
  // whole pixel.
  const int32_t runWidth = (run->width + 128) >> 8;
  state->flags |= kTextSelectionShown | kTextEditing | kTextCaretShown;
  state->selectionStart = TextPosition{0, 0, 0, 0};
  state->selectionEnd = TextPosition{0, 3, 30, 3};
  // A position names its run by the byte offset in the run list, hence the multiple of the run's
  // size. Offset 3 lies in the first run, so the paint has to bring the caret back to run 0, and
  // the x of 30 must give way to the measured one.
  state->caret = TextPosition{7 * sizeof(TextRun), 3, 30, 3};  // a stale run beyond the list
  int32_t advances[3] = {};
  TextExtent extent{};
  ASSERT_EQ(MeasureTextAnsi(nullptr, run->font, "Sel", 3, advances, &run->format, &extent), kSuccess);
  // The advances are added before rounding, since rounding each one can drift: three advances of
  // 384 (1.5 pixels) sum to 1152 and round to 5, but rounded singly they would give 6.
  const int32_t selected = (advances[0] + advances[1] + advances[2] + 128) >> 8;
  std::fill(pixels_.begin(), pixels_.end(), 0x00FFFFFFu);
  ASSERT_EQ(kTextType.methods.paint(&instance_, &context_, Chunk(), &view_, view_.rect), kSuccess);
  const int32_t top = 10 + static_cast<int32_t>(std::lround(run->y));
  const int32_t height = static_cast<int32_t>(std::lround(run->ascent + run->descent + run->spare));
  int32_t inverted = 0, changedOutside = 0;
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      const size_t i = static_cast<size_t>(y) * kWidth + x;
      const bool inside = x >= 10 && x < 10 + selected && y >= top && y < top + height;
      if (inside) {
        // The mask drops the top byte, which is not part of the colour and which the complement
        // would otherwise set.
        inverted += (pixels_[i] & 0xFFFFFF) == (~plain[i] & 0xFFFFFF) ? 1 : 0;
      } else {
        changedOutside += (pixels_[i] & 0xFFFFFF) != (plain[i] & 0xFFFFFF) ? 1 : 0;
      }
    }
  }
  EXPECT_EQ(inverted, selected * height);
  EXPECT_EQ(changedOutside, 0);
  // The run reaches beyond the selection, so the check for changes outside the box has covered the
  // unselected rest of the text too.
  EXPECT_GT(runWidth, selected);
  EXPECT_EQ(state->caret.run, 0u);
  EXPECT_EQ(g_caret.calls, 1);
  EXPECT_EQ(g_caret.x, 10 + selected);
  EXPECT_EQ(g_caret.y, top);
  // The caret takes the height of the line, while the inverted box takes that of the run with its
  // spare space; the two may differ.
  EXPECT_EQ(g_caret.height, static_cast<int32_t>(std::lround(run->lineAscent + run->lineDescent)));
  // Without editing the caret is left alone.
  state->flags &= ~kTextEditing;
  ASSERT_EQ(kTextType.methods.paint(&instance_, &context_, Chunk(), &view_, view_.rect), kSuccess);
  EXPECT_EQ(g_caret.calls, 1);
}

// A font embedded in a presentation file is registered from that file and opens by its face name.
TEST_F(TextEditTest, EmbeddedFontRegisteredFromThePresentation) {
  // A lister that offers no folders keeps installed copies of the font out of the registry, so a
  // later find of "DejaVu Serif" can come from the presentation alone.
  class NoFolders final : public FontFolderLister {
   public:
    bool ProgramFontFolder(char*, uint32_t) const override { return false; }
    bool SystemFontFolder(char*, uint32_t) const override { return false; }
    void ForEachFontFile(const char*, FileCallback, void*) const override {}
  } none;
  ASSERT_EQ(InitFonts(&none), kSuccess);
  EXPECT_NE(FindRegisteredFont("DejaVu Serif", nullptr, nullptr), kSuccess);
  std::string font = std::string(kDejaVuFolder) + "DejaVuSerif.ttf";
  std::replace(font.begin(), font.end(), '\\', '/');  // the description's escapes take backslashes
  OwnedBlock file;
  std::string error;
  // The builder calls this for the embedded file. It copies the bytes into a block from
  // OwnAllocMem and reports failure if the file cannot be read or the block cannot be had.
  auto reader = [](const char* name, void** block, uint32_t* size) -> StatusCode {
    std::vector<uint8_t> bytes;
    if (!ReadFileInto(name, &bytes)) return kFail;
    *block = OwnAllocMem(static_cast<uint32_t>(bytes.size()));
    if (*block == nullptr) return kFail;
    std::memcpy(*block, bytes.data(), bytes.size());
    *size = static_cast<uint32_t>(bytes.size());
    return kSuccess;
  };
  ASSERT_EQ(BuildPresentationFromText("presentation\nembed Serif.ttf \"" + font + "\"\npage One\n", "", reader,
                                      file.Address(), &error),
            kSuccess)
      << error;
  const std::string path = UniqueTempPath("sandrel-embedded-font").string() + ".qdk";
  ASSERT_TRUE(WriteFileBytes(path, std::span(file.As<const uint8_t>(), OwnMemSize(file))));
  // The built image is dropped once it is on disk, so what follows depends on the file and its
  // path, not on this memory.
  file.Reset();
  PresentationContext* context = OpenPresentation(kSourcePlainFile, path.c_str());
  ASSERT_NE(context, nullptr);
  char registered[kMaxPathLength] = {};
  ASSERT_EQ(FindRegisteredFont("DejaVu Serif", registered, nullptr), kSuccess);
  // The presentation's full path in the system's form.
  std::string expected = path;
#ifndef _WIN32
  // Registered paths use backslashes on other systems as well, so the expected path is converted
  // where the temporary path has forward slashes.
  std::replace(expected.begin(), expected.end(), '/', '\\');
#endif
  EXPECT_EQ(std::string(registered), expected);
  TrueTypeFont* opened = nullptr;
  EXPECT_EQ(OpenFontByName("DejaVu Serif", &opened), kSuccess);
  EXPECT_NE(opened, nullptr);
  ReleaseFont(&opened);
  // The font is released first, then the presentation is closed and after that its file deleted;
  // Windows may refuse to delete a file that is still open.
  ClosePresentation(context);
  std::remove(path.c_str());
}

// mkqdk writes a TEXT chunk as the element reads it: the text in language slot 0 of property 22, the
// font descriptor of "textfont" (size and face), alignment, colour and margins as plain dwords.
TEST_F(TextElementTest, MkqdkTextChunkReadsBack) {
  const std::string description =
      "presentation\n width 320\n height 120\n"
      "page One\n"
      "element TEXT\n left 0x800\n top 0x1000\n width 0xF000\n height 0xD000\n"
      " texts 22 \"Zeile eins\"\n textfont 18 \"DejaVu Sans\"\n dword 11 0x00123456\n dword 13 2\n"
      " dword 15 0x800\n";
  OwnedBlock file;
  std::string error;
  // No reader is needed, as the description embeds no file.
  ASSERT_EQ(BuildPresentationFromText(description, "", nullptr, file.Address(), &error), kSuccess) << error;
  PresentationContext* context =
      OpenPresentationFromSource(kSourcePlainFile, new MemoryByteSource(file, OwnMemSize(file)), "t.qdk");
  ASSERT_NE(context, nullptr);
  uint64_t objects = 0;
  OwnedBlock page;
  ASSERT_EQ(LoadPageChunk(context, "One", &objects, page.Address()), kSuccess);
  // The list starts as an empty block, and LoadPageObjects receives its address to fill it.
  OwnedBlock children(OwnAllocMem(0));
  ASSERT_EQ(LoadPageObjects(context, objects, children.Address()), kSuccess);
  ASSERT_EQ(ElementCount(children), 1);
  ElementInstance* element = ElementAt(children, 0);
  ASSERT_EQ(element->tag, kTagTEXT);
  // The chunk belongs to the loaded element, which is destroyed below together with its page. The
  // fixture therefore keeps a copy, and its own instance is built from that.
  chunk_.Reset(CopyDataMem(element->chunk, 0, static_cast<int32_t>(OwnMemSize(element->chunk))));
  while (ElementCount(children) > 0) DestroyElementInstance(context, ElementAt(children, 0), children.Address());
  ClosePresentation(context);

  ConstructAndPaint();
  const TextState* state = static_cast<const TextState*>(instance_.typeState);
  EXPECT_STREQ(state->text, "Zeile eins");
  EXPECT_EQ(state->format, kTextFormatPlain);
  const TextRun* run = RichTextRunAt(&state->document, 0);
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->format.height, 18);
  EXPECT_STREQ(run->format.faceName, "DejaVu Sans");
  EXPECT_EQ(run->format.color, 0x00123456u);
  EXPECT_NE(run->font, nullptr);
  const TextParagraph* paragraph = RichTextParagraphAt(&state->document, run->paragraph);
  ASSERT_NE(paragraph, nullptr);
  EXPECT_EQ(paragraph->alignment, 1);  // bit 1: right
  // 0x800 of 0x10000 is 1/32, which is 10 pixels of a width of 320.
  EXPECT_EQ(QueryTagParamDefault(Chunk(), kTextLeftSpace, 0), 0x800u);
  // Right-aligned inside the left margin of 10 pixels: the ink ends near the element's right edge.
  int32_t left, top, right, bottom;
  ASSERT_TRUE(InkBounds(&left, &top, &right, &bottom));
  // The left edge 0x800 is 10 pixels and the width 0xF000 is 300, so the last column inside the
  // element is 309. The text may end up to 9 pixels before it.
  EXPECT_GE(right, 300);
  EXPECT_LE(right, 309);
}

}  // namespace
