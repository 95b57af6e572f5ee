// The player's and the screen saver's own resources, read through the Windows loader: the engine's
// strings (the text element's placeholder texts, the picture size message) and the script error
// dialog's icon are in both programs.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

const char* const kPrograms[] = {SANDREL_PLAYER_EXE, SANDREL_SAVER_EXE};

TEST(ProgramResources, BothProgramsCarryTheEngineTextsAndTheErrorIcon) {
  for (const char* program : kPrograms) {
    SCOPED_TRACE(program);
    HMODULE module = LoadLibraryExA(program, nullptr, LOAD_LIBRARY_AS_DATAFILE);
    ASSERT_NE(module, nullptr) << GetLastError();
    char text[300] = {};
    // The placeholder texts are RTF.
    for (UINT id : {20080u, 20081u}) {
      ASSERT_GT(LoadStringA(module, id, text, sizeof text), 0) << "string " << id;
      EXPECT_EQ(std::strncmp(text, "{\\rtf1", 6), 0) << text;
    }
    EXPECT_GT(LoadStringA(module, 20205, text, sizeof text), 0);
    EXPECT_NE(FindResourceA(module, MAKEINTRESOURCEA(104), MAKEINTRESOURCEA(14)), nullptr);  // RT_GROUP_ICON
    FreeLibrary(module);
  }
}

}  // namespace
