// Label breaking of the icon list: lines of at most 76 pixels, broken at blanks or, for a word wider
// than a line, inside the word without losing a character; the 296-byte buffer.
#include "authorlib/word_break.h"

#include <gtest/gtest.h>

#include <string>

using namespace authorlib;

namespace {

// A font of 7 pixels a character, 3 for a blank.
int32_t Measure(const char* text, size_t length) {
  int32_t width = 0;
  for (size_t i = 0; i < length; ++i) width += text[i] == ' ' ? 3 : 7;
  return width;
}

std::string Break(const char* text, size_t size = kWordBreakBufferSize) {
  std::string out(size, '#');
  size_t length = WordBreak(text, kLabelLineWidth, Measure, out.data(), size);
  EXPECT_EQ(out[length], '\0');
  return out.substr(0, length);
}

TEST(WordBreak, Cases) {
  EXPECT_EQ(Break("Bild"), "Bild");
  EXPECT_EQ(Break(""), "");
  // 10 characters = 70 pixels fit, 11 do not: "Hintergrund" is broken inside the word.
  EXPECT_EQ(Break("Hintergrund Seite"), "Hintergrun\r\nd Seite");
  EXPECT_EQ(Break("Vordergrund Bildseiten"), "Vordergrun\r\nd\r\nBildseiten");
  EXPECT_EQ(Break("ab cd ef gh ij kl"), "ab cd ef gh\r\nij kl");  // 8 x 7 + 3 x 3 = 65 fits, + " ij" does not
  // A first word of 14 characters (98 pixels): cut after 10 characters (70 pixels; 11 would be 77).
  EXPECT_EQ(Break("Kontrollkasten"), "Kontrollka\r\nsten");
  EXPECT_EQ(Break("Kontrollkastenelement gross"), "Kontrollka\r\nstenelemen\r\nt gross");
  EXPECT_EQ(Break(" Bildelementname"), " Bildelemen\r\ntname");  // a leading blank ends no line
}

TEST(WordBreak, LosesNoCharacterAndStaysInTheBuffer) {
  std::string word(400, 'x');
  std::string broken = Break(word.c_str());
  EXPECT_EQ(broken.size(), kWordBreakBufferSize - 1);
  std::string small = Break("Hintergrund Seite", 8);
  EXPECT_EQ(small, "Hinterg");
  char one[1];
  EXPECT_EQ(WordBreak("abc", kLabelLineWidth, Measure, one, 1), 0u);
  EXPECT_EQ(one[0], '\0');
  std::string joined;
  for (char c : Break("Diagonal einfliegen von rechts unten")) {
    if (c != '\r' && c != '\n') joined += c;
  }
  EXPECT_EQ(joined, "Diagonaleinfliegenvon rechtsunten");  // each break replaced one blank
}

TEST(WordBreak, ZeroWidthFontStillEnds) {
  // Every character at least as wide as the line: one character a line.
  auto wide = [](const char*, size_t length) { return static_cast<int32_t>(length) * 100; };
  char out[64];
  WordBreak("abc", kLabelLineWidth, wide, out, sizeof(out));
  EXPECT_STREQ(out, "a\r\nb\r\nc");
}

}  // namespace
