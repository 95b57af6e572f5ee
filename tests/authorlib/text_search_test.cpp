// SearchForString: the cases of its description, the folding table, and random texts against a plain
// reference search.
#include "authorlib/text_search.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

using namespace authorlib;

namespace {

// Checks the text search with fixed cases and against a simple search that compares at every
// position. Find wraps the exported call and turns its yes-or-no result and position into one
// number, -1 for not found. The start value -7 shows up in a comparison if a search reports
// success without writing the position. FoldReference and NaiveFind state the expected behaviour
// on their own, so the random test does not rely on the code it checks.
int32_t Find(const char* text, const char* pattern, uint32_t flags = 0) {
  int32_t position = -7;
  return SearchForString(text, pattern, flags, &position) ? position : -1;
}

TEST(TextSearch, Cases) {
  EXPECT_EQ(Find("aab", "ab"), 1);
  EXPECT_EQ(Find("x\xE4"
                 "b",
                 "\xC4"
                 "b"),
            1);  // Äb in xäb without the exact flag
  EXPECT_EQ(Find("x\xE4"
                 "b",
                 "\xC4"
                 "b",
                 kSearchExact),
            -1);
  EXPECT_EQ(Find("ab", "AB", kSearchExact), -1);
  EXPECT_EQ(Find("ab", "AB"), 0);
  EXPECT_EQ(Find("ab", "abc"), -1);  // longer than the text
  // An empty pattern is found at position 0, even in an empty text.
  EXPECT_EQ(Find("", ""), 0);
  EXPECT_EQ(Find("abc", ""), 0);
  EXPECT_EQ(Find("aaaab", "aaab"), 1);  // a partial match goes on one behind its start
  // The match from 0 breaks at the fifth character, "a" against "c". The hit at 2 begins inside
  // the part already compared, so a search must not skip past it.
  EXPECT_EQ(Find("abababc", "ababc"), 2);
  EXPECT_EQ(Find("Stra\xDF"
                 "e",
                 "STRA\xDF"),
            0);                                   // ß has no capital: compares as itself
  EXPECT_EQ(Find("\xE9t\xE9", "\xC9T\xC9"), -1);  // é is not folded
  EXPECT_EQ(Find("[a]", "{A}"), -1);              // bit 0x20 only for letters
  // Folding must work on both sides: here the text has the small letters, in the next line the
  // pattern does.
  EXPECT_EQ(Find("\xF6\xFC", "\xD6\xDC"), 0);
  EXPECT_EQ(Find("\xD6\xDC", "\xF6\xFC"), 0);
  // A null text or pattern counts as not found, and the position pointer may be null as well.
  EXPECT_EQ(SearchForString(nullptr, "a", 0, nullptr), 0);
  EXPECT_EQ(SearchForString("a", nullptr, 0, nullptr), 0);
  EXPECT_EQ(SearchForString("xyz", "Z", 0, nullptr), 1);  // no position wanted
}

// Clears bit 0x20 for a to z and for ä, ö and ü only, for example 0xE4 to 0xC4. The byte is made
// unsigned first, because a signed char would be negative from 0x80 on and never equal 0xE4.
char FoldReference(char c, bool exact) {
  auto b = static_cast<unsigned char>(c);
  if (exact) return c;
  if ((b >= 'a' && b <= 'z') || b == 0xE4 || b == 0xF6 || b == 0xFC) return static_cast<char>(b & ~0x20);
  return c;
}

int64_t NaiveFind(const std::string& text, const std::string& pattern, bool exact) {
  if (pattern.size() > text.size()) return -1;
  // Adding the pattern size on the left avoids subtracting unsigned sizes. Starts are tried in
  // rising order, so the first match is returned.
  for (size_t i = 0; i + pattern.size() <= text.size(); ++i) {
    size_t j = 0;
    while (j < pattern.size() && FoldReference(text[i + j], exact) == FoldReference(pattern[j], exact)) ++j;
    if (j == pattern.size()) return static_cast<int64_t>(i);
  }
  return -1;
}

TEST(TextSearch, AgreesWithAPlainSearchOnRandomTexts) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937 random(20240);
  // Few characters make partial and full matches frequent. É and é are included because they
  // differ only in bit 0x20 and still must not be folded.
  const char alphabet[] = "aAbB\xE4\xC4\xF6\xD6\xFC\xDC\xE9\xC9 ";
  for (int round = 0; round < 20000; ++round) {
    std::string text(random() % 40, ' ');
    for (char& c : text) c = alphabet[random() % (sizeof(alphabet) - 1)];
    // One to five characters, so a pattern can also be longer than its text, which may be empty.
    std::string pattern(1 + random() % 5, ' ');
    for (char& c : pattern) c = alphabet[random() % (sizeof(alphabet) - 1)];
    // In about a third of the rounds the pattern is cut from the text itself, so a match surely
    // exists. The length check also keeps the modulus above zero.
    if (random() % 3 == 0 && text.size() > 3) pattern = text.substr(random() % (text.size() - 3), 3);
    for (bool exact : {false, true}) {
      int64_t expected = NaiveFind(text, pattern, exact);
      int64_t found = FindString(text.data(), text.size(), pattern.data(), pattern.size(), exact ? kSearchExact : 0);
      ASSERT_EQ(found, expected) << "text '" << text << "' pattern '" << pattern << "' exact " << exact;
    }
  }
}

}  // namespace
