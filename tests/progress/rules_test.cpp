// The update rules of the progress window: shown values, percent texts, placement, the "/G" switch,
// the bar geometry and the two-line progress text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "progress/progress_rules.h"

using namespace progress;

// The shown value is the larger of the new and the last one, held within 0..1000: 500 after 700
// stays 700, and 1200 after 0 becomes 1000.
TEST(ProgressRulesTest, ShownValueNeverGoesBackAndStopsAt1000) {
  struct {
    int32_t value, last, shown;
  } cases[] = {{500, 700, 700}, {1200, 0, 1000}, {300, 0, 300}, {-5, 0, 0}, {1000, 1000, 1000}, {2147483647, 10, 1000}};
  for (const auto& c : cases) EXPECT_EQ(NextPerMille(c.value, c.last), c.shown) << c.value << " after " << c.last;
}

// Half a percent rounds up, so 994 gives 99 and 995 already gives 100, before the work is
// complete. Negative input counts as 0.
TEST(ProgressRulesTest, PercentRoundsHalfUp) {
  EXPECT_EQ(PercentOf(0), 0);
  EXPECT_EQ(PercentOf(994), 99);
  EXPECT_EQ(PercentOf(995), 100);
  EXPECT_EQ(PercentOf(1000), 100);
  EXPECT_EQ(PercentOf(-1), 0);
  // The number is padded to three places, so the text keeps its length of four characters from 0
  // to 100 percent.
  EXPECT_EQ(DrawnBarText(0), "  0%");
  EXPECT_EQ(DrawnBarText(456), " 46%");
  EXPECT_EQ(DrawnBarText(1000), "100%");
}

TEST(ProgressRulesTest, PercentLineReplacesTheTokenAsPlainText) {
  const std::string pattern = "Installationsfortschritt: %PERCENT% %";
  // An unknown sub-progress drops the bracketed part altogether instead of showing it as 0. The
  // lone % at the end is no token and stays.
  EXPECT_EQ(PercentLine(pattern, 300, kUnknownPerMille), "Installationsfortschritt: 30 %");
  EXPECT_EQ(PercentLine(pattern, 300, 500), "Installationsfortschritt: 30 (50) %");
  EXPECT_EQ(PercentLine(pattern, -1, 250), "Installationsfortschritt: 0 (25) %");
  // Format directives in a template from the ini file stay text.
  EXPECT_EQ(PercentLine("%s%n%d %PERCENT%/%PERCENT%", 1000, kUnknownPerMille), "%s%n%d 100/100");
  // The inserted value is not searched again, so a token inside a product name survives as text.
  EXPECT_EQ(ReplaceToken("%APPTITLE% wurde erfolgreich installiert.", "%APPTITLE%", "Demo %PERCENT%"),
            "Demo %PERCENT% wurde erfolgreich installiert.");
  EXPECT_EQ(ReplaceToken("no token", "%PERCENT%", "x"), "no token");
  EXPECT_EQ(ReplaceToken("%PERCENT", "%PERCENT%", "x"), "%PERCENT");
}

TEST(ProgressRulesTest, CommandLinesSplitAsTheRuntimeSplitsThem) {
  struct {
    // Cases cover the backslash rules: two before a quote become one and the quote still opens a
    // quoted part, one before a quote makes the quote literal, and backslashes before other
    // characters stay as they are. Trailing blanks add no argument, while an empty line still
    // yields one empty argument.
    const char* line;
    std::vector<std::string> arguments;
  } cases[] = {
      {"setup.exe /G", {"setup.exe", "/G"}},
      {"\"C:\\Program Files\\setup.exe\" /x \"/G\"", {"C:\\Program Files\\setup.exe", "/x", "/G"}},
      {"setup  a\\\\\"b c\" d", {"setup", "a\\b c", "d"}},
      {"setup a\\\"b", {"setup", "a\"b"}},
      {"setup a\\\\b", {"setup", "a\\\\b"}},
      {"setup \"a\"\"b\"", {"setup", "a\"b"}},
      {"setup \t ", {"setup"}},
      {"", {""}},
      {"\"unterminated", {"unterminated"}},
  };
  for (const auto& c : cases) EXPECT_EQ(SplitCommandLine(c.line), c.arguments) << c.line;
}

TEST(ProgressRulesTest, ChildSwitchIsAnArgumentThatIsExactlySlashG) {
  EXPECT_TRUE(HasChildSwitch("setup.exe /G"));
  // Quotes are removed before the comparison, so a quoted /G counts. The comparison itself
  // respects case and wants the whole argument.
  EXPECT_TRUE(HasChildSwitch("setup.exe /q \"/G\" /x"));
  EXPECT_FALSE(HasChildSwitch("setup.exe /g"));
  EXPECT_FALSE(HasChildSwitch("setup.exe /G1"));
  EXPECT_FALSE(HasChildSwitch("/G"));  // the program name does not count
  EXPECT_FALSE(HasChildSwitch("\"/G\" x"));
  EXPECT_FALSE(HasChildSwitch("setup.exe"));
}

TEST(ProgressRulesTest, PlacementsAreTheQuarterPointsOfTheScreenKeptOnIt) {
  // A 300 x 120 window on 1024 x 768.
  struct {
    // The window is centred on a quarter point: for placement 0, x = 1024 / 4 - 150 = 106 and y =
    // 768 / 4 - 60 = 132. Placement 7 adds 50 to 516. Placement 20 acts as 4, whereas 12 is not
    // folded back: its y would be 960 - 60 = 900 and is held at 768 - 120 = 648.
    int32_t placement, x, y;
  } cases[] = {
      {0, 106, 132}, {1, 362, 132}, {2, 618, 132}, {3, 106, 324},      {4, 362, 324},  {5, 618, 324},
      {6, 106, 516}, {7, 362, 566}, {8, 618, 516}, {16 + 4, 362, 324}, {12, 106, 648},  // row 4 lies below the screen:
                                                                                        // kept at its bottom edge
  };
  for (const auto& c : cases) {
    ScreenPoint p = PlaceOnScreen(1024, 768, 300, 120, c.placement);
    EXPECT_EQ(p.x, c.x) << c.placement;
    EXPECT_EQ(p.y, c.y) << c.placement;
  }
  // Placement 7 near the bottom: lowered by 50, then kept on the screen.
  ScreenPoint low = PlaceOnScreen(800, 600, 200, 200, 7);
  // 600 * 3 / 4 - 100 + 50 = 400, which is also the lowest position that fits, 600 - 200.
  EXPECT_EQ(low.y, 400);
  // A window larger than the screen stays at 0.
  ScreenPoint big = PlaceOnScreen(640, 480, 1000, 900, 8);
  // The far-edge limit is itself negative here, 640 - 1000 = -360, so the limit at 0 has to win
  // over it.
  EXPECT_EQ(big.x, 0);
  EXPECT_EQ(big.y, 0);
}

TEST(ProgressRulesTest, BarGeometry) {
  EXPECT_EQ(FullColumns(291, 0), 0);
  EXPECT_EQ(FullColumns(291, 1000), 291);
  // Fractions are cut off: 291 * 500 / 1000 = 145.5 gives 145 columns.
  EXPECT_EQ(FullColumns(291, 500), 145);
  EXPECT_EQ(FullColumns(291, kUnknownPerMille), 0);
  EXPECT_EQ(FullColumns(291, 5000), 291);
  EXPECT_EQ(DrawnFilledWidth(291, 333), 96);
  EXPECT_EQ(DrawnFilledWidth(291, 1000), 291);
  EXPECT_EQ(DrawnFilledWidth(-4, 500), 0);
  // Sub-progress 1 on a bar narrower than 1000 pixels: no ramp.
  RampColumns none = SubProgressRamp(291, 291, 1);
  // 291 * 1 / 1000 is 0 columns, so a caller that divides by the ramp length must check for 0
  // first.
  EXPECT_EQ(none.tinted, 0);
  EXPECT_EQ(none.ramp, 0);
  RampColumns half = SubProgressRamp(291, 291, 500);
  EXPECT_EQ(half.tinted, 145);
  EXPECT_EQ(half.ramp, 145);
  RampColumns full = SubProgressRamp(291, 291, 1000);
  EXPECT_EQ(full.tinted, 291);
  // At full sub-progress the ramp is one column shorter than the tinted part.
  EXPECT_EQ(full.ramp, 290);
}

TEST(ProgressRulesTest, ProgressTextSplitsAtTheFirstLineFeed) {
  ProgressTextLines one = SplitProgressText("Kopiere Dateien");
  EXPECT_EQ(one.first, "Kopiere Dateien");
  EXPECT_FALSE(one.twoLines);
  ProgressTextLines two = SplitProgressText("Kopiere:\nC:\\Programme\\Demo\\a.dll\nmore");
  EXPECT_EQ(two.first, "Kopiere:");
  EXPECT_TRUE(two.twoLines);
  // Later line feeds belong to the second line and are kept.
  EXPECT_EQ(two.second, "C:\\Programme\\Demo\\a.dll\nmore");
  ProgressTextLines trailing = SplitProgressText("Kopiere:\n");
  // twoLines tells a text ending in a line feed from one without any, although second is empty
  // here.
  EXPECT_TRUE(trailing.twoLines);
  EXPECT_EQ(trailing.second, "");
}
