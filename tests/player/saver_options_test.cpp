// The screen saver's command line: modes, the preview window's number, the program's own name
// skipped first, and the message box of /a.
#include "player/saver_options.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/platform.h"

using namespace base;
using namespace engine;
using namespace player;

namespace {

struct Box {
  std::string title;
  std::string text;
};
std::vector<Box> g_boxes;

uint32_t FakeLoadString(uint32_t number, char* buffer, uint32_t size) {
  std::string text = "string " + std::to_string(number);
  if (size <= text.size()) return 0;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<uint32_t>(text.size());
}

int32_t FakeMessageBox(void*, const char* text, const char* title, uint32_t) {
  g_boxes.push_back({title, text});
  return 1;
}

class SaverOptionsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    platform_.loadString = FakeLoadString;
    platform_.messageBox = FakeMessageBox;
    SetEnginePlatform(&platform_);
    g_boxes.clear();
  }
  void TearDown() override { SetEnginePlatform(nullptr); }
  EnginePlatform platform_;
};

struct Case {
  const char* line;
  int32_t mode;
  uint32_t parent;
};

TEST_F(SaverOptionsTest, CommandLines) {
  const Case cases[] = {
      {"tolvane.scr /s", kSaverRun, 0},
      {"tolvane.scr /S", kSaverRun, 0},
      {"\"C:\\Programme\\Mein Schoner\\tolvane.scr\" /s", kSaverRun, 0},
      {"\"C:\\Programme\\Mein Schoner\\tolvane.scr\"/s", kSaverNothing, 0},  // the name runs to a blank
      {"tolvane.scr -S", kSaverNothing, 0},                                  // only a slash starts an option
      {"tolvane.scr /p 1234", kSaverPreview, 1234},
      {"tolvane.scr /p:1234", kSaverPreview, 1234},
      {"tolvane.scr /P 4660", kSaverPreview, 4660},
      {"tolvane.scr /p 4D2h", kSaverPreview, 1234},  // the number reader takes hexadecimal too
      {"tolvane.scr /p 4294967295", kSaverPreview, 4294967295u},
      {"tolvane.scr /p 1234 /s", kSaverPreview, 1234},  // the number ends at a blank
      {"tolvane.scr /p", kSaverPreview, 0},             // no number: no window
      {"tolvane.scr /p ", kSaverPreview, 0},
      {"tolvane.scr /p  1234", kSaverPreview, 0},
      {"tolvane.scr /p 12345678901", kSaverPreview, 0},  // longer than any window number
      {"tolvane.scr /c:5678", kSaverConfigure, 0},
      {"tolvane.scr /c", kSaverConfigure, 0},
      {"tolvane.scr /C 5678", kSaverConfigure, 0},
      {"tolvane.scr", kSaverNothing, 0},
      {"tolvane.scr ", kSaverNothing, 0},
      {"", kSaverNothing, 0},
      {"tolvane.scr /x", kSaverUnknownOption, 0},
      {"tolvane.scr /", kSaverUnknownOption, 0},
      {"tolvane.scr //s", kSaverUnknownOption, 0},
      {"tolvane.scr s /c", kSaverConfigure, 0},  // the first slash counts
      {"tolvane.scr /s /p 5", kSaverRun, 0},
      // The program's own name is skipped, slashes in its path included.
      {"C:/Daten/tolvane.scr /c", kSaverConfigure, 0},
      {"C:/sys/tolvane.scr", kSaverNothing, 0},
      {"\"C:/sys/p 77/tolvane.scr\"", kSaverNothing, 0},
      {"\"C:/sys/p 77/tolvane.scr\" /p 9", kSaverPreview, 9},
      {"\"C:/sys/unclosed /s", kSaverNothing, 0},  // a quoted name without its end: no option
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    uint32_t parent = 0xDEADBEEF;
    EXPECT_EQ(ParseSaverCommandLine(&parent, c.line), c.mode);
    EXPECT_EQ(parent, c.parent);
  }
  EXPECT_TRUE(g_boxes.empty());  // only /a shows a box
}

TEST_F(SaverOptionsTest, PasswordOptionShowsItsMessageAndDoesNothing) {
  for (const char* line : {"tolvane.scr /a", "tolvane.scr /A:1234"}) {
    SCOPED_TRACE(line);
    g_boxes.clear();
    uint32_t parent = 7;
    EXPECT_EQ(ParseSaverCommandLine(&parent, line), kSaverNothing);
    EXPECT_EQ(parent, 0u);
    ASSERT_EQ(g_boxes.size(), 1u);
    EXPECT_EQ(g_boxes[0].title, "string 20006");
    EXPECT_EQ(g_boxes[0].text, "string 20007");
  }
}

TEST_F(SaverOptionsTest, NullArguments) {
  EXPECT_EQ(ParseSaverCommandLine(nullptr, nullptr), kSaverNothing);
  EXPECT_EQ(ParseSaverCommandLine(nullptr, "tolvane.scr /p 12"), kSaverPreview);
}

}  // namespace
