// The rules of the player's frame: the presentation named on the command line and which keys and
// messages end the show.
#include "player/player_shell.h"

#include <gtest/gtest.h>

#include <string>

#include "engine/presentation.h"

using namespace base;
using namespace qdk;
using namespace engine;
using namespace player;

namespace {

// Runs GetCommandLineFile over a table of command lines, then checks which styles let Escape and
// exit messages end the show. The parser must skip the program's name, quoted or not, and copy the
// rest, without its quotes, into a buffer of kCommandLineFileSize bytes.
TEST(PlayerShellTest, CommandLineFile) {
  struct Case {
    const char* line;
    int32_t result;
    const char* file;
  };
  const std::string tooLong = "p.exe " + std::string(kCommandLineFileSize, 'a');
  // The longest name accepted: kCommandLineFileSize - 1 characters and the closing null fill the
  // buffer, while tooLong has one character more and must give 0.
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

TEST(PlayerShellTest, EscapeAndExit) {
  EXPECT_TRUE(EscapeEndsShow(0));
  EXPECT_FALSE(EscapeEndsShow(kStyleEscKeeps));
  // A nonzero first argument ends the show even under kStyleEscKeeps; with 0 the style decides.
  EXPECT_TRUE(ExitMessageEndsShow(1, kStyleEscKeeps));
  EXPECT_FALSE(ExitMessageEndsShow(0, kStyleEscKeeps));
  EXPECT_TRUE(ExitMessageEndsShow(0, 0));
}

}  // namespace
