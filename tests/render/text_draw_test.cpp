// Text drawing on a font built in the test (a box glyph of 500 x 700 units, advance 600, units per em
// 1000, Windows ascent 900): glyph placement and scaling, the pixels of drawn text, the right edge,
// underline and strikeout, bold, italic, small capitals, measuring, and bounded sizes.
#include "render/text_draw.h"

#include <gtest/gtest.h>

#include <vector>

#include "base/byte_source.h"
#include "render/raster.h"
#include "tests/render/text_test_fonts.h"

using namespace base;
using namespace render;

namespace {

class TextDrawTest : public ::testing::Test {
 protected:
  void SetUp() override {
    bytes_ = text_test::BoxFont(u"Box");
    MemoryByteSource source(bytes_.data(), bytes_.size());
    ASSERT_EQ(LoadTrueTypeFont(source, 0, &font_), kSuccess);
    ASSERT_EQ(CreateRasterTables(), kSuccess);
    format_ = DefaultCharFormat(0x000000);  // opaque black
    format_.effects = 0;
    pixels_.assign(size_t(kWidth) * kHeight * 4, 0xFF);
    surface_ = MakePixelSurface(pixels_.data(), kWidth, kHeight, 32);
  }
  void TearDown() override {
    delete font_;
    FreeRasterTables();
  }
  // Ink of a pixel: 0 (white) .. 255 (black).
  int Ink(int x, int y) const { return 255 - pixels_[(size_t(y) * kWidth + x) * 4]; }
  int InkCount() const {
    int n = 0;
    for (int y = 0; y < kHeight; ++y)
      for (int x = 0; x < kWidth; ++x) n += Ink(x, y) > 128;
    return n;
  }
  StatusCode Draw(const char* text, float right = 200, const RasterBox* clip = nullptr) {
    const TextRect rect{0, 0, right, 60};
    return DrawTextAnsi(&surface_, text, -1, font_, &format_, &rect, clip);
  }

  static constexpr int kWidth = 200;
  static constexpr int kHeight = 60;
  std::vector<uint8_t> bytes_;
  TrueTypeFont* font_ = nullptr;
  CharFormat format_{};
  std::vector<uint8_t> pixels_;
  PixelSurface surface_{};
};

TEST_F(TextDrawTest, PlacesPointsBelowTheWindowsAscent) {
  // 12 points: 16 pixels per em. Point (500, 700): x = 500 * 12 * 256 / 1000 * 1.3333334 = 2048,
  // y = (900 - 700) * 12 * 256 / 1000 * 1.3333334 = 819.2 -> 819.
  int32_t x = 0, y = 0;
  TransformGlyphPoint(font_, &format_, 0, 500, 700, 0, &x, &y);
  EXPECT_EQ(x, 2048);
  EXPECT_EQ(y, 819);
  // The pen is in 1/256 point; the translation in device units.
  CharFormat moved = format_;
  moved.matrix[12] = 256 * 10;
  moved.matrix[13] = 256 * 5;
  TransformGlyphPoint(font_, &moved, 0, 0, 0, 768, &x, &y);
  EXPECT_EQ(x, 1024 + 2560);  // 768 * 1.3333334 = 1024
  EXPECT_EQ(y, 3686 + 1280);  // 900 units: 3686.4
  // Small capitals: 0.7 of both coordinates.
  TransformGlyphPoint(font_, &format_, kGlyphReduced, 1000, 0, 0, &x, &y);
  EXPECT_EQ(x, 2867);  // 4096 * 0.7 = 2867.2
  // Width scales x, height scales y.
  CharFormat wide = format_;
  wide.width = 24;
  TransformGlyphPoint(font_, &wide, 0, 500, 700, 0, &x, &y);
  EXPECT_EQ(x, 4096);
  EXPECT_EQ(y, 819);
}

TEST_F(TextDrawTest, ScalesDistancesAndAdvances) {
  EXPECT_EQ(ScaleHorizontal(font_, &format_, 0, 600), 2457);  // trunc(1843.2) * 1.3333334
  EXPECT_EQ(ScaleVertical(font_, &format_, 1000), 4096);
  EXPECT_EQ(ScaleAdvance(font_, &format_, 0, 600), 1843);
  EXPECT_EQ(ScaleAdvance(font_, &format_, kGlyphReduced, 600), 1290);
  CharFormat spaced = format_;
  spaced.extraSpacing = 400;
  EXPECT_EQ(ScaleAdvance(font_, &spaced, 0, 600), 3072);
  int32_t height = 0;
  ASSERT_EQ(GetFontHeight(font_, &format_, &height), kSuccess);
  EXPECT_EQ(height, 4096);  // typographic 800 + 200 + 0 units
  float metrics[3] = {};
  ASSERT_EQ(GetFontMetrics(font_, &format_, metrics), kSuccess);
  EXPECT_FLOAT_EQ(metrics[0], 3685.0f / 256);  // trunc(2764.8) * 1.3333334
  EXPECT_FLOAT_EQ(metrics[1], 1024.0f / 256);
  EXPECT_EQ(metrics[2], 0.0f);
}

TEST_F(TextDrawTest, MeasuresEachCharacter) {
  int32_t advances[3] = {};
  TextExtent extent{};
  ASSERT_EQ(MeasureTextAnsi(nullptr, font_, "A A", -1, advances, &format_, &extent), kSuccess);
  EXPECT_EQ(advances[0], 2458);  // 600 units: 9.6 pixels
  EXPECT_EQ(advances[1], 1229);
  EXPECT_EQ(advances[2], 2458);
  EXPECT_EQ(extent.width, 2458 * 2 + 1229);
  EXPECT_EQ(extent.height, 16);
  const uint16_t wide[] = {'A', 'A', 0};
  ASSERT_EQ(MeasureTextWide(nullptr, font_, wide, -1, nullptr, &format_, &extent), kSuccess);
  EXPECT_EQ(extent.width, 2458 * 2);
  ASSERT_EQ(MeasureTextAnsi(nullptr, font_, "AAAA", 2, nullptr, &format_, &extent), kSuccess);
  EXPECT_EQ(extent.width, 2458 * 2);
  EXPECT_EQ(MeasureTextAnsi(nullptr, nullptr, "A", 1, nullptr, &format_, &extent), kInvalidArg);
  EXPECT_EQ(MeasureTextAnsi(nullptr, font_, nullptr, 3, nullptr, &format_, &extent), kInvalidArg);
  ASSERT_EQ(MeasureTextAnsi(nullptr, font_, nullptr, 0, nullptr, &format_, &extent), kSuccess);
  EXPECT_EQ(extent.width, 0);
}

TEST_F(TextDrawTest, DrawsTheGlyphBoxes) {
  ASSERT_EQ(Draw("AA"), kSuccess);
  // First box: x 0..8, y 3.2..14.4; second from 9.6 (pen 1843/256 point * 4/3).
  EXPECT_EQ(Ink(4, 8), 255);
  EXPECT_EQ(Ink(0, 4), 255);
  EXPECT_EQ(Ink(8, 8), 0);
  EXPECT_EQ(Ink(4, 2), 0);
  EXPECT_EQ(Ink(4, 15), 0);
  EXPECT_NEAR(Ink(4, 3), 204, 3);   // 0.8 of the row
  EXPECT_NEAR(Ink(4, 14), 102, 3);  // 0.4 of the row
  EXPECT_EQ(Ink(12, 8), 255);
  EXPECT_NEAR(Ink(9, 8), 102, 3);  // 0.4 of the column
  EXPECT_EQ(Ink(20, 8), 0);
}

TEST_F(TextDrawTest, StopsAtTheFirstCharacterBeyondTheRightEdge) {
  ASSERT_EQ(Draw("AAAA", 19.0f), kSuccess);  // starts at 0, 9.6, 19.2: the third starts beyond
  EXPECT_EQ(Ink(12, 8), 255);
  EXPECT_EQ(Ink(19, 8), 0);
  EXPECT_EQ(Ink(22, 8), 0);
  pixels_.assign(pixels_.size(), 0xFF);
  const RasterBox clip{0, 0, 9, 60};  // the clip's right edge counts as well
  ASSERT_EQ(Draw("AA", 200, &clip), kSuccess);
  EXPECT_EQ(Ink(4, 8), 255);
  EXPECT_EQ(Ink(12, 8), 0);
}

TEST_F(TextDrawTest, UnderlinesAndStrikesOutAlongTheAdvance) {
  format_.effects = kEffectUnderline;
  ASSERT_EQ(Draw("A A"), kSuccess);
  // The baseline lies at 14.4 pixels; the underline's top 100 units below it (16.0), 50 units thick
  // (0.8 pixel), from x 0 to the end of the advance rounded up to whole pixels.
  EXPECT_NEAR(Ink(2, 16), 204, 3);
  EXPECT_NEAR(Ink(12, 16), 204, 3);  // under the space as well
  EXPECT_NEAR(Ink(20, 16), 204, 3);
  EXPECT_EQ(Ink(2, 17), 0);
  EXPECT_EQ(Ink(30, 16), 0);  // three advances end at 24 pixels
  pixels_.assign(pixels_.size(), 0xFF);
  format_.effects = kEffectStrikeout;
  ASSERT_EQ(Draw(" "), kSuccess);
  // Strikeout 300 units above the baseline: 14.4 - 4.8 = 9.6, 50 units thick.
  EXPECT_NEAR(Ink(3, 9), 102, 3);
  EXPECT_NEAR(Ink(3, 10), 102, 3);
  EXPECT_EQ(Ink(3, 12), 0);
}

TEST_F(TextDrawTest, BoldWidensItalicShearsSmallCapitalsShrink) {
  ASSERT_EQ(Draw("A"), kSuccess);
  const int plain = InkCount();
  pixels_.assign(pixels_.size(), 0xFF);
  format_.effects = kEffectBold;
  ASSERT_EQ(Draw("A"), kSuccess);
  EXPECT_GT(InkCount(), plain);
  EXPECT_GT(Ink(8, 8), 100);  // thickened by 16 units on each side and shifted by 16
  pixels_.assign(pixels_.size(), 0xFF);
  format_.effects = kEffectItalic;
  ASSERT_EQ(Draw("A"), kSuccess);
  // The top (700 units) moves right by 146 units (2.3 pixels), the baseline stays.
  EXPECT_EQ(Ink(0, 4), 0);
  EXPECT_GT(Ink(9, 4), 200);
  EXPECT_GT(Ink(0, 13), 128);
  pixels_.assign(pixels_.size(), 0xFF);
  format_.effects = kEffectSmallCaps;
  ASSERT_EQ(Draw("a"), kSuccess);
  EXPECT_EQ(Ink(4, 12), 255);
  EXPECT_EQ(Ink(6, 12), 0);  // 0.7 of 8 pixels wide
  EXPECT_EQ(Ink(4, 5), 0);   // 0.7 of the height (from 6.6 pixels), on the baseline
}

TEST_F(TextDrawTest, RefusesMissingArgumentsAndBoundsHugeSizes) {
  const TextRect rect{0, 0, 200, 60};
  EXPECT_EQ(DrawTextAnsi(nullptr, "A", 1, font_, &format_, &rect, nullptr), kInvalidArg);
  EXPECT_EQ(DrawTextAnsi(&surface_, nullptr, 1, font_, &format_, &rect, nullptr), kInvalidArg);
  EXPECT_EQ(DrawTextAnsi(&surface_, "A", 1, nullptr, &format_, &rect, nullptr), kInvalidArg);
  EXPECT_EQ(DrawTextAnsi(&surface_, "A", 1, font_, nullptr, &rect, nullptr), kInvalidArg);
  const uint16_t wide[] = {'A', 0};
  EXPECT_EQ(DrawTextWide(&surface_, wide, -1, font_, &format_, &rect, nullptr), kSuccess);
  EXPECT_EQ(Ink(4, 8), 255);
  // Sizes far beyond any display are cut to the bound (the glyph then lies below the surface).
  format_.height = format_.width = 1 << 30;
  ASSERT_EQ(Draw("A"), kSuccess);
  format_.height = format_.width = -500;
  pixels_.assign(pixels_.size(), 0xFF);
  ASSERT_EQ(Draw("A"), kSuccess);
  EXPECT_EQ(InkCount(), 0);
  format_.height = format_.width = 12;
  format_.matrix[0] = 1e30f;
  format_.matrix[5] = -1e30f;
  ASSERT_EQ(Draw("AA"), kSuccess);
}

}  // namespace
