// The Flash frame under Wine against the Flash control stand-in: the module found by its registered
// full path or in the system folder (never by bare name), the control created in the placeholder's
// place and given the movie (put_Movie, put_Loop, put_Menu recorded), the closing texts and the finish
// button, the movie file deleted with the dialog, and the bitmap frame when there is no control.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "base/win/flash_host.h"
#include "progress/win/progress_resources.h"
#include "progress/win/tessaly.h"
#include "tests/progress/win/win_test_util.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"
#include "tests/support/win/pump.h"

using namespace progress;
using namespace progress_test;

namespace {

std::string StandinPath() { return WindowsPath(FLASH_STANDIN_PATH); }

std::string SystemFolderModule() {
  char folder[MAX_PATH] = {};
  GetSystemDirectoryA(folder, MAX_PATH);
  return std::string(folder) + "\\macromed\\flash\\swflash.ocx";
}

std::string WriteMovie(uint16_t frames) {
  std::string path = TempFile("swf");
  std::vector<uint8_t> movie = SwfMovie(frames);
  tests::WriteFileBytes(path, movie);
  return path;
}

struct FinishCheck {
  std::string line, percent, button;
};
FinishCheck g_finish;
HWND g_dialog = nullptr;

// Runs inside the finish loop: notes the closing texts and presses the finish button.
void CALLBACK PressFinish(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  HWND frame = FrameOf(g_dialog);
  g_finish.line = WindowText(GetDlgItem(frame, kTextItem));
  g_finish.percent = WindowText(GetDlgItem(frame, kPercentItem));
  g_finish.button = WindowText(GetDlgItem(frame, kCancelItem));
  SendMessageA(GetDlgItem(frame, kCancelItem), BM_CLICK, 0, 0);
}

HWND StartFlashDialog(const std::string& movie) {
  HWND dialog = reinterpret_cast<HWND>(RunUpdate(0, 0, nullptr, nullptr, 0));
  const char* texts[2] = {"Sandrel Demo", movie.c_str()};
  EXPECT_EQ(SendMessageA(dialog, kSetFrameTypeMessage, 2, reinterpret_cast<LPARAM>(texts)), 1);
  RunUpdate(1, 4, nullptr, "Kopiere Dateien", 300);
  return dialog;
}

}  // namespace

TEST(FlashHostTest, ModuleComesFromItsRegisteredFullPath) {
  FlashStandin standin(StandinPath());
  ASSERT_TRUE(standin.Loaded()) << StandinPath();
  DeleteFileA(SystemFolderModule().c_str());  // left by an interrupted run
  ASSERT_TRUE(standin.Register());
  char path[MAX_PATH * 2];
  ASSERT_TRUE(base::FindFlashModule(path, sizeof path));
  EXPECT_EQ(lstrcmpiA(path, StandinPath().c_str()), 0) << path;
  char tiny[8];
  EXPECT_FALSE(base::FindFlashModule(tiny, sizeof tiny));  // does not fit
  // A bare name in the registry is not used.
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExA(HKEY_CLASSES_ROOT, "CLSID\\{D27CDB6E-AE6D-11CF-96B8-444553540000}\\InprocServer32", 0,
                          KEY_SET_VALUE, &key),
            ERROR_SUCCESS);
  RegSetValueExA(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>("swflash.ocx"), 12);
  RegCloseKey(key);
  EXPECT_FALSE(base::FindFlashModule(path, sizeof path));
  ASSERT_TRUE(standin.Register());
  HMODULE module = base::LoadFlashModule();
  ASSERT_NE(module, nullptr);
  IUnknown* control = nullptr;
  ASSERT_EQ(base::CreateFlashControl(module, &control), S_OK);
  base::IShockwaveFlash* flash = nullptr;
  ASSERT_EQ(control->QueryInterface(base::kIidShockwaveFlash, reinterpret_cast<void**>(&flash)), S_OK);
  LONG frames = 0;
  EXPECT_EQ(flash->get_TotalFrames(&frames), S_OK);
  EXPECT_EQ(frames, 1);
  flash->Release();
  control->Release();
  FreeLibrary(module);
  standin.Unregister();
}

TEST(FlashFrameTest, PlaysTheMovieFinishesAndDeletesIt) {
  FlashStandin standin(StandinPath());
  ASSERT_TRUE(standin.Register());
  standin.Reset();
  std::string movie = WriteMovie(120);
  HWND dialog = StartFlashDialog(movie);
  HWND frame = FrameOf(dialog);
  ASSERT_NE(frame, nullptr);
  HWND host = GetDlgItem(frame, kFlashControlId);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(WindowText(host), "Flash Player");
  EXPECT_TRUE(IsWindowVisible(host));
  HWND control = FindWindowExA(host, nullptr, "FlashStandinWindow", nullptr);
  EXPECT_NE(control, nullptr);
  RECT placeholder{}, hostRect{};
  GetWindowRect(GetDlgItem(frame, kFlashPlaceholderItem), &placeholder);
  GetWindowRect(host, &hostRect);
  EXPECT_TRUE(EqualRect(&placeholder, &hostRect));
  std::string calls = standin.Calls();
  EXPECT_NE(calls.find("put_Movie " + movie + "\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("put_Loop 0\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("put_Menu 0\n"), std::string::npos) << calls;
  EXPECT_LT(calls.find("put_Movie"), calls.find("put_Loop"));
  EXPECT_LT(calls.find("put_Loop"), calls.find("put_Menu"));
  EXPECT_NE(calls.find("DoVerb -5\n"), std::string::npos) << calls;
  EXPECT_EQ(WindowText(GetDlgItem(frame, kPercentItem)), "Installationsfortschritt: 30 %");
  tests::PumpFor(200);  // the movie plays (a fixed time: the file must still be there afterwards)
  EXPECT_TRUE(FileExists(movie));

  g_dialog = dialog;
  SetTimer(nullptr, 0, 100, PressFinish);
  EXPECT_EQ(RunUpdate(3, 0, nullptr, nullptr, 0), 0);
  EXPECT_EQ(g_finish.line, "Sandrel Demo wurde erfolgreich installiert.");
  EXPECT_EQ(g_finish.percent, "Zum Beenden dieser Installation Fertigstellen anklicken.");
  EXPECT_EQ(g_finish.button, "Fertigstellen");
  EXPECT_FALSE(IsWindow(dialog));
  EXPECT_FALSE(FileExists(movie));
  calls = standin.Calls();
  EXPECT_NE(calls.find("Close"), std::string::npos) << calls;
  standin.Unregister();
}

TEST(FlashFrameTest, WithoutTheControlTheBitmapFrameShows) {
  FlashStandin standin(StandinPath());
  standin.Unregister();
  DeleteFileA(SystemFolderModule().c_str());  // left by an interrupted run
  ASSERT_FALSE(FileExists(SystemFolderModule()));
  std::string movie = WriteMovie(10);
  HWND dialog = StartFlashDialog(movie);
  HWND frame = FrameOf(dialog);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(GetDlgItem(frame, kFlashControlId), nullptr);
  EXPECT_EQ(GetDlgItem(frame, kFlashPlaceholderItem), nullptr);  // template 110, not 103
  EXPECT_NE(GetDlgItem(frame, kPercentItem), nullptr);
  EXPECT_TRUE(IsWindowVisible(dialog));
  // The bitmap frame has no finish loop: command 3 closes at once.
  EXPECT_EQ(RunUpdate(3, 0, nullptr, nullptr, 0), 0);
  EXPECT_FALSE(IsWindow(dialog));
  DeleteFileA(movie.c_str());
}

TEST(FlashFrameTest, ControlInTheSystemFolderIsFoundWithoutRegistration) {
  FlashStandin standin(StandinPath());
  standin.Unregister();
  std::string target = SystemFolderModule();
  char folder[MAX_PATH] = {};
  GetSystemDirectoryA(folder, MAX_PATH);
  CreateDirectoryA((std::string(folder) + "\\macromed").c_str(), nullptr);
  CreateDirectoryA((std::string(folder) + "\\macromed\\flash").c_str(), nullptr);
  ASSERT_TRUE(CopyFileA(StandinPath().c_str(), target.c_str(), FALSE));
  {
    FlashStandin copy(target);  // the copy's own record
    copy.Reset();
    std::string movie = WriteMovie(3);
    HWND dialog = StartFlashDialog(movie);
    EXPECT_NE(GetDlgItem(FrameOf(dialog), kFlashControlId), nullptr);
    EXPECT_NE(copy.Calls().find("put_Movie " + movie), std::string::npos);
    SendMessageA(dialog, kCancelRequestMessage, 0, 0);
    EXPECT_EQ(RunUpdate(3, 0, nullptr, nullptr, 0), 0);  // a cancelled setup skips the finish loop
    EXPECT_FALSE(FileExists(movie));
  }
  // The frame freed the module: the file can be deleted (once the release has gone through the
  // messages and any other process of the prefix that loaded it has let it go).
  EXPECT_TRUE(
      tests::PumpUntil("the copy in the system folder deleted", [&] { return DeleteFileA(target.c_str()) != 0; }));
}
