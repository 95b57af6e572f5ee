// Rules of the colour, font-size and range controls.
#include "authorlib/control_rules.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace authorlib;

namespace {

TEST(ColourControl, Tables) {
  for (bool automatic : {false, true}) {
    // The flag changes only what entry 0 is expected to hold; the other checked positions must be
    // the same in both tables, so an index keeps its meaning whichever table is in use.
    const uint32_t* table = ColourEntryTable(automatic);
    EXPECT_EQ(table[0], automatic ? 0xFFFFFFFCu : 0xFFFFFFFFu);
    EXPECT_EQ(table[1], 0xFFFFFFFEu);
    EXPECT_EQ(table[3], 0xFF0000u);  // rot
    EXPECT_EQ(table[17], 0x7F7F7Fu);
    EXPECT_EQ(table[18], 0xFFFFFFFFu);
    // Indexes 19 and 34 bound the sixteen user colours. The table holds just a marker there; the
    // colour itself comes from the caller's array at index - 19.
    EXPECT_EQ(table[19], 0xFFFFFFFDu);
    EXPECT_EQ(table[34], 0xFFFFFFFDu);
    // The end marker sits one past the last entry, so the array needs kColourEntries + 1 elements.
    EXPECT_EQ(table[kColourEntries], kColourTableEnd);
  }
}

TEST(ColourControl, FindAndReport) {
  const uint32_t* table = ColourEntryTable(false);
  EXPECT_EQ(FindColourEntry(table, 0x00FF0000), 3);
  EXPECT_EQ(FindColourEntry(table, 0x80FF0000), 3);  // the alpha byte is not compared
  EXPECT_EQ(FindColourEntry(table, 0x123456), -1);
  EXPECT_EQ(FindColourEntry(table, 0x000000), 2);

  uint32_t user[16] = {};
  // Red is in the low byte here, while reports use 0x00RRGGBB. Selection 21 reads user[21 - 19]
  // and must therefore report 0x00123456.
  user[2] = 0x00563412;  // 0x00BBGGRR
  struct Case {
    int32_t selected;
    bool automatic;
    int32_t result;
    bool written;
    uint32_t colour;
  };
  // Results 1 and 5 both come from entry 0, told apart by the automatic flag. Entry 1 hands back
  // the passed-in free colour with its high byte intact. Selection 34 is the last user colour,
  // still zero here, and 35 falls outside the table, so it reports 0 like no selection.
  const Case cases[] = {
      {-1, false, 0, false, 0},         {0, false, 1, false, 0},       {0, true, 5, false, 0},
      {1, false, 2, true, 0x80123456},  {3, false, 3, true, 0xFF0000}, {18, false, 18, false, 0},
      {21, false, 4, true, 0x00123456}, {35, false, 0, false, 0},      {34, false, 4, true, 0},
  };
  for (const Case& c : cases) {
    ColourReport r = ReportColourEntry(ColourEntryTable(c.automatic), c.selected, c.automatic, 0x80123456, user);
    EXPECT_EQ(r.result, c.result) << c.selected;
    EXPECT_EQ(r.written, c.written) << c.selected;
    if (c.written) {
      EXPECT_EQ(r.colour, c.colour) << c.selected;
    }
  }
  // Before the user colours exist they read as black.
  EXPECT_EQ(ReportColourEntry(table, 19, false, 0, nullptr).colour, 0u);
  EXPECT_EQ(SwatchColour(table, 19, 0, 0, nullptr), 0u);
}

TEST(ColourControl, Swatches) {
  const uint32_t* table = ColourEntryTable(true);
  uint32_t user[16] = {};
  user[0] = 0x00FF0000;                                                    // blue in the system's order
  EXPECT_EQ(SwatchColour(table, 0, 0x112233, 0x445566, user), 0x665544u);  // automatic, system order
  EXPECT_EQ(SwatchColour(table, 1, 0x112233, 0x445566, user), 0x332211u);  // free colour
  EXPECT_EQ(SwatchColour(table, 3, 0, 0, user), 0x0000FFu);                // rot as COLORREF
  EXPECT_EQ(SwatchColour(table, 19, 0, 0, user), 0xFF0000u);               // user colour as it is
  // The high byte is dropped, not carried over: 0xAA123456 becomes 0x00563412.
  EXPECT_EQ(SwapRedBlue(0xAA123456), 0x563412u);
}

TEST(FontSize, Parse) {
  struct Case {
    const char* text;
    int32_t result;
    int32_t size;
  };
  // Halves round to the even neighbour: 10,5 gives 10 but 11,5 gives 12, while 10,51 is past the
  // half and gives 11. Unusable text still returns 3, with size 12. 2147483647,5 would round up
  // past the int32_t range, so it also falls back to 12.
  const Case cases[] = {
      {"", 1, -1},
      {"13", 3, 13},
      {"10,5", 3, 10},
      {"11,5", 3, 12},
      {"10.5", 3, 10},
      {"10,51", 3, 11},
      {"10,49", 3, 10},
      {"9,6", 3, 10},
      {"12,", 3, 12},
      {"abc", 3, 12},
      {"-5", 3, 12},
      {"1x", 3, 12},
      {",5", 3, 12},
      {"1,2,3", 3, 12},
      {"2147483647", 3, 2147483647},
      {"2147483648", 3, 12},
      {"99999999999999", 3, 12},
      {"2147483647,5", 3, 12},
      {"0", 3, 0},
  };
  for (const Case& c : cases) {
    // Starting from -1 shows that empty text leaves the output untouched.
    int32_t size = -1;
    EXPECT_EQ(ParseFontSize(c.text, &size), c.result) << c.text;
    EXPECT_EQ(size, c.size) << c.text;
  }
  int32_t size = -1;
  EXPECT_EQ(ParseFontSize("12345678901234567890", &size), 3);  // only the first 16 characters are read
  // The sixteen digits that are kept still exceed int32_t, hence the fallback size.
  EXPECT_EQ(size, 12);
}

TEST(FontSize, KeyFilter) {
  EXPECT_TRUE(AcceptFontSizeChar('7', ""));
  EXPECT_TRUE(AcceptFontSizeChar('\b', "12"));
  EXPECT_TRUE(AcceptFontSizeChar('\r', ""));
  EXPECT_FALSE(AcceptFontSizeChar('a', "12"));
  EXPECT_FALSE(AcceptFontSizeChar('-', ""));
  EXPECT_FALSE(AcceptFontSizeChar(',', ""));  // a comma into the empty field
  EXPECT_TRUE(AcceptFontSizeChar(',', "10"));
  EXPECT_FALSE(AcceptFontSizeChar(',', "10,5"));  // a second comma
  // Point and comma count as the same separator, so either one blocks the other.
  EXPECT_FALSE(AcceptFontSizeChar('.', "10,5"));
  EXPECT_TRUE(AcceptFontSizeChar('.', "1234567890123456,"));  // the separator behind the first 16
}

TEST(RangeField, KeysAndValues) {
  for (char c : std::string("-\b0123456789")) EXPECT_TRUE(AcceptRangeChar(c));
  for (char c : std::string("+a ,.")) EXPECT_FALSE(AcceptRangeChar(c));
  // 70000 does not fit in 16 bits, so the value must not be narrowed on the way.
  EXPECT_EQ(ReadRangeValue("70000"), 70000);
  EXPECT_EQ(ReadRangeValue("-12"), -12);
  EXPECT_EQ(ReadRangeValue(""), 0);
}

}  // namespace
