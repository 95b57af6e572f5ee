// The rules of the player's frame: the presentation named on the command line, the placement of the
// presentation window, and which keys and messages end the show.
#include "player/player_shell.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/presentation.h"

using namespace base;
using namespace qdk;
using namespace engine;
using namespace player;

namespace {

TEST(PlayerShellTest, CommandLineFile) {
  struct Case {
    const char* line;
    int32_t result;
    const char* file;
  };
  const std::string tooLong = "p.exe " + std::string(kCommandLineFileSize, 'a');
  const std::string justFits = "p.exe " + std::string(kCommandLineFileSize - 1, 'a');
  const Case cases[] = {
      {"\"C:\\Program Files\\sandrel.exe\" \"D:\\My Shows\\a b.qdk\"", 1, "D:\\My Shows\\a b.qdk"},
      {"sandrel.exe show.qdk", 1, "show.qdk"},
      {"sandrel.exe show one.qdk", 1, "show one.qdk"},
      {"sandrel.exe \"unclosed.qdk", 0, ""},
      {"sandrel.exe", 0, ""},
      {"sandrel.exe ", 0, ""},
      {"\"sandrel.exe\"", 0, ""},
      {"\"sandrel.exe", 0, ""},
      {tooLong.c_str(), 0, ""},
  };
  for (const Case& c : cases) {
    char buffer[kCommandLineFileSize];
    EXPECT_EQ(GetCommandLineFile(c.line, buffer), c.result) << c.line;
    if (c.result == 1) {
      EXPECT_STREQ(buffer, c.file);
    }
  }
  char buffer[kCommandLineFileSize];
  EXPECT_EQ(GetCommandLineFile(justFits.c_str(), buffer), 1);
}

TEST(PlayerShellTest, WindowPlacement) {
  DesktopMetrics desktop{1024, 768, 4, 4, 19};
  PresentationInfo info;
  info.width = 320;
  info.height = 240;
  PixelRect r;
  ComputeWindowPlacement(info, desktop, &r);
  EXPECT_EQ(r.x, 352);
  EXPECT_EQ(r.y, 264);
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.height, 240);
  info.style = kStyleFramed;
  ComputeWindowPlacement(info, desktop, &r);
  EXPECT_EQ(r.x, 348);
  EXPECT_EQ(r.y, 264 - 4 - 19);
  EXPECT_EQ(r.width, 328);
  EXPECT_EQ(r.height, 240 + 8 + 19);
  info.width = 2000;
  info.height = 1000;
  info.style = 0;
  ComputeWindowPlacement(info, desktop, &r);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, 1024);
  EXPECT_EQ(r.height, 768);
}

TEST(PlayerShellTest, EscapeAndExit) {
  EXPECT_TRUE(EscapeEndsShow(0));
  EXPECT_FALSE(EscapeEndsShow(kStyleEscKeeps));
  EXPECT_TRUE(ExitMessageEndsShow(1, kStyleEscKeeps));
  EXPECT_FALSE(ExitMessageEndsShow(0, kStyleEscKeeps));
  EXPECT_TRUE(ExitMessageEndsShow(0, 0));
  EXPECT_EQ(ColourToColorRef(0x123456), 0x563412u);
}

}  // namespace
