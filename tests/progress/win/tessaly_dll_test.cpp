// tessaly.dll through its export under Wine: the progress values, the first update with a text, the
// dialog's lifetime (a second create, hide, finish, a new dialog), Cancel through the button, and the
// sub-progress channel with real child processes (tessaly_host.exe "/G"): the payload bytes exactly,
// two sessions isolated, and a parent showing its child's progress.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "progress/sub_progress.h"
#include "tests/progress/win/win_test_util.h"
#include "tests/support/wait.h"

using namespace progress;
using namespace progress_test;

namespace {

using UpdateFunction = intptr_t(WINAPI*)(int32_t, int32_t, const void*, const char*, int32_t, int32_t);

constexpr int kPercentItem = 1004;
constexpr int kTextItem = 3829;
constexpr int kCancelItem = 2;

class TessalyDllTest : public testing::Test {
 protected:
  static void SetUpTestSuite() {
    library_ = LoadLibraryA(WindowsPath(TESSALY_DLL_PATH).c_str());
    ASSERT_NE(library_, nullptr) << WindowsPath(TESSALY_DLL_PATH);
    update_ = reinterpret_cast<UpdateFunction>(reinterpret_cast<void*>(GetProcAddress(library_, "Update")));
    ASSERT_NE(update_, nullptr);
  }
  static void TearDownTestSuite() { FreeLibrary(library_); }
  void TearDown() override { Update(3); }

  static HWND Update(int32_t command, const char* text = nullptr, int32_t value = 0, int32_t placement = 4,
                     const void* owner = nullptr) {
    return reinterpret_cast<HWND>(update_(command, placement, owner, text, value, 0));
  }
  // A bitmap-frame dialog shown with its first text.
  static HWND ShownDialog(const char* text, int32_t value) {
    HWND dialog = Update(0);
    SendMessageA(dialog, WM_APP + 1, 1, 0);
    Update(1, text, value);
    return dialog;
  }
  static std::string Item(HWND dialog, int id) { return WindowText(GetDlgItem(FrameOf(dialog), id)); }

  static HMODULE library_;
  static UpdateFunction update_;
};

HMODULE TessalyDllTest::library_ = nullptr;
UpdateFunction TessalyDllTest::update_ = nullptr;

// A receiver window of a session, as a parent's dialog has, that keeps every payload it receives.
struct FakeReceiver {
  explicit FakeReceiver(const std::string& sessionId) {
    className = ReceiverClassName(sessionId);
    WNDCLASSA wc{};
    wc.lpfnWndProc = &FakeReceiver::Procedure;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = className.c_str();
    RegisterClassA(&wc);
    window = CreateWindowExA(0, className.c_str(), "", WS_POPUP, 0, 0, 0, 0, nullptr, nullptr, wc.hInstance, this);
  }
  ~FakeReceiver() {
    DestroyWindow(window);
    UnregisterClassA(className.c_str(), GetModuleHandleA(nullptr));
  }
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_NCCREATE) {
      SetWindowLongPtrA(window, GWLP_USERDATA,
                        reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTA*>(lParam)->lpCreateParams));
    }
    auto* self = reinterpret_cast<FakeReceiver*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (message == WM_COPYDATA && self != nullptr) {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lParam);
      const auto* bytes = static_cast<const uint8_t*>(data->lpData);
      self->payloads.emplace_back(bytes, bytes + data->cbData);
      self->kinds.push_back(data->dwData);
      return 1;
    }
    return DefWindowProcA(window, message, wParam, lParam);
  }
  std::string className;
  HWND window = nullptr;
  std::vector<std::vector<uint8_t>> payloads;
  std::vector<ULONG_PTR> kinds;
};

// Runs tessaly_host.exe with `arguments` (inheriting this process's environment) while this thread
// handles its messages; the host's exit code.
DWORD RunHost(const std::string& arguments) {
  std::string line =
      "\"" + WindowsPath(TESSALY_HOST_PATH) + "\" \"" + WindowsPath(TESSALY_DLL_PATH) + "\" " + arguments;
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    return 1000 + GetLastError();
  }
  const ULONGLONG end = GetTickCount64() + tests::kPatience.count();
  while (MsgWaitForMultipleObjects(1, &process.hProcess, FALSE, 100, QS_ALLINPUT) != WAIT_OBJECT_0) {
    tests::DispatchWaitingMessages();
    if (GetTickCount64() > end) {
      TerminateProcess(process.hProcess, 99);
      break;
    }
  }
  DWORD code = 0;
  GetExitCodeProcess(process.hProcess, &code);
  CloseHandle(process.hProcess);
  CloseHandle(process.hThread);
  return code;
}

}  // namespace

TEST_F(TessalyDllTest, ValuesNeverGoBackAndStopAt1000) {
  HWND dialog = ShownDialog("Kopiere", 700);
  EXPECT_EQ(Item(dialog, kPercentItem), "Installationsfortschritt: 70 %");
  EXPECT_EQ(Update(1, "Kopiere", 500), nullptr);
  EXPECT_EQ(Item(dialog, kPercentItem), "Installationsfortschritt: 70 %");
  EXPECT_EQ(Update(1, "Kopiere", 1200), nullptr);
  EXPECT_EQ(Item(dialog, kPercentItem), "Installationsfortschritt: 100 %");
  EXPECT_EQ(Item(dialog, kTextItem), "Kopiere");
}

TEST_F(TessalyDllTest, DialogShowsWithTheFirstUpdateThatCarriesAText) {
  HWND dialog = Update(0);
  ASSERT_NE(dialog, nullptr);
  char className[64] = {};
  GetClassNameA(dialog, className, sizeof className);
  EXPECT_STREQ(className, "tessaly.dfsjk4rt48ler1tn4myis394tksf");
  EXPECT_EQ(Update(1, nullptr, 300), nullptr);
  EXPECT_FALSE(IsWindowVisible(dialog));
  EXPECT_EQ(FrameOf(dialog), nullptr);
  EXPECT_EQ(Update(0), dialog);  // the same window
  Update(1, "", 0);
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_EQ(WindowText(dialog), "Installation");
  // Hidden by command 2, shown again by the next update with a text.
  EXPECT_EQ(Update(2), nullptr);
  EXPECT_FALSE(IsWindowVisible(dialog));
  Update(1, nullptr, 400);
  EXPECT_FALSE(IsWindowVisible(dialog));
  Update(1, "weiter", 400);
  EXPECT_TRUE(IsWindowVisible(dialog));
  EXPECT_TRUE(IsWindowEnabled(dialog));
}

TEST_F(TessalyDllTest, SecondCreateResetsTheValue) {
  HWND dialog = ShownDialog("Eins", 600);
  EXPECT_EQ(Update(0), dialog);
  Update(1, "Eins", 200);  // 200 now counts again
  EXPECT_EQ(Item(dialog, kPercentItem), "Installationsfortschritt: 20 %");
}

TEST_F(TessalyDllTest, CancelRoundTripThroughTheButton) {
  HWND dialog = ShownDialog("Kopiere", 100);
  HWND cancel = GetDlgItem(FrameOf(dialog), kCancelItem);
  ASSERT_NE(cancel, nullptr);
  SendMessageA(cancel, BM_CLICK, 0, 0);
  EXPECT_FALSE(IsWindowEnabled(cancel));
  EXPECT_EQ(Update(1, "Kopiere", 200), dialog);
  EXPECT_TRUE(IsWindowEnabled(cancel));
  EXPECT_EQ(Update(1, "Kopiere", 300), nullptr);
  // The setup program's own cancel request (WM_APP+4) disables the button too.
  SendMessageA(dialog, WM_APP + 4, 0, 0);
  EXPECT_FALSE(IsWindowEnabled(cancel));
  EXPECT_EQ(Update(1, "Kopiere", 300), dialog);
  EXPECT_TRUE(IsWindowEnabled(cancel));
}

namespace {

HWND g_finishDialog = nullptr;
bool g_finishLoopRan = false;

// Runs inside a finish loop: notes that it ran and presses the frame's button, which ends the loop.
void CALLBACK PressFinishButton(HWND, UINT, UINT_PTR timer, DWORD) {
  KillTimer(nullptr, timer);
  g_finishLoopRan = true;
  SendMessageA(GetDlgItem(FrameOf(g_finishDialog), kCancelItem), BM_CLICK, 0, 0);
}

// Sends WM_APP+3 to `dialog` with a timer that presses the button should a finish loop run.
LRESULT SendFinish(HWND dialog) {
  g_finishDialog = dialog;
  g_finishLoopRan = false;
  UINT_PTR timer = SetTimer(nullptr, 0, 200, PressFinishButton);
  LRESULT result = SendMessageA(dialog, WM_APP + 3, 0, 0);
  KillTimer(nullptr, timer);
  return result;
}

}  // namespace

TEST_F(TessalyDllTest, FrozenDialogTakesNoUpdatesAndSkipsTheFinishLoop) {
  HWND dialog = ShownDialog("Kopiere", 200);
  EXPECT_EQ(SendMessageA(dialog, WM_APP + 2, 0, 0), 0);
  EXPECT_EQ(Update(1, "Anders", 600), nullptr);
  EXPECT_EQ(Item(dialog, kPercentItem), "Installationsfortschritt: 20 %");
  EXPECT_EQ(Item(dialog, kTextItem), "Kopiere");
  EXPECT_EQ(SendFinish(dialog), 0);
  EXPECT_FALSE(g_finishLoopRan);
  EXPECT_TRUE(IsWindowEnabled(GetDlgItem(FrameOf(dialog), kCancelItem)));
}

TEST_F(TessalyDllTest, FinishMessageRunsALoopUntilTheButtonIsPressed) {
  HWND dialog = ShownDialog("Kopiere", 200);
  EXPECT_EQ(SendFinish(dialog), 0);
  EXPECT_TRUE(g_finishLoopRan);
  EXPECT_EQ(Item(dialog, kPercentItem), "Installationsfortschritt: 100 %");
  // The button ended the loop; the dialog stays until command 3, and a second finish runs no loop.
  EXPECT_TRUE(IsWindow(dialog));
  EXPECT_EQ(Update(1, "Kopiere", 300), nullptr);  // pressing the button after the finish is no cancel
  EXPECT_EQ(SendFinish(dialog), 0);
  EXPECT_FALSE(g_finishLoopRan);
  EXPECT_EQ(Update(3), nullptr);
  EXPECT_FALSE(IsWindow(dialog));
}

TEST_F(TessalyDllTest, AfterFinishUpdatesAreIgnoredAndCreateMakesANewDialog) {
  HWND first = ShownDialog("Eins", 500);
  EXPECT_EQ(Update(3), nullptr);
  EXPECT_FALSE(IsWindow(first));
  EXPECT_EQ(Update(1, "Eins", 600), nullptr);
  EXPECT_EQ(Update(7), nullptr);  // unknown commands
  HWND second = ShownDialog("Eins", 0);
  ASSERT_NE(second, nullptr);
  EXPECT_TRUE(IsWindowVisible(second));
  EXPECT_EQ(Item(second, kTextItem), "Eins");  // shown although it equals the last dialog's text
  EXPECT_EQ(Item(second, kPercentItem), "Installationsfortschritt: 0 %");
}

TEST_F(TessalyDllTest, OwnerComesFromTheRecordsSecondField) {
  HWND owner = CreateWindowExA(0, "STATIC", "owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
  uint32_t record[3] = {0xDEADBEEF, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(owner)), 0};
  HWND dialog = Update(0, nullptr, 0, 4, record);
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), owner);
  Update(3);
  uint32_t bogus[2] = {0, 0x12345678};
  dialog = Update(0, nullptr, 0, 4, bogus);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(GetWindow(dialog, GW_OWNER), nullptr);
  Update(3);
  DestroyWindow(owner);
}

TEST_F(TessalyDllTest, ChildPayloadsAreExactAndSessionsStayApart) {
  FakeReceiver one("TESTSESSION0000001_pid00000001");
  FakeReceiver two("TESTSESSION0000002_pid00000002");
  SetEnvironmentVariableA("TessalyId", "TESTSESSION0000001_pid00000001");
  EXPECT_EQ(RunHost("/G create type:1 update:250:Kopiere update:250: update:250: expect-hidden"), 0u);
  SetEnvironmentVariableA("TessalyId", "TESTSESSION0000002_pid00000002");
  EXPECT_EQ(RunHost("/G create type:1 update:750:Zwei finish"), 0u);
  SetEnvironmentVariableA("TessalyId", nullptr);
  ASSERT_EQ(one.payloads.size(), 2u);
  EXPECT_EQ(one.payloads[0],
            (std::vector<uint8_t>{250, 0, 0, 0, 'K', 0, 'o', 0, 'p', 0, 'i', 0, 'e', 0, 'r', 0, 'e', 0, 0, 0}));
  EXPECT_EQ(one.payloads[1], (std::vector<uint8_t>{250, 0, 0, 0, 0, 0}));  // an empty text: 6 bytes
  EXPECT_EQ(one.kinds[0], 0u);
  ASSERT_EQ(two.payloads.size(), 1u);
  EXPECT_EQ(two.payloads[0], EncodeSubProgress(750, u"Zwei"));
  // Without "/G" the host is a parent of its own: nothing reaches the receivers.
  SetEnvironmentVariableA("TessalyId", "TESTSESSION0000001_pid00000001");
  EXPECT_EQ(RunHost("create type:1 update:100:Allein finish"), 0u);
  SetEnvironmentVariableA("TessalyId", nullptr);
  EXPECT_EQ(one.payloads.size(), 2u);
}

TEST_F(TessalyDllTest, ChildWithTheDrawnFrameIsShownAndSendsEmptyTexts) {
  FakeReceiver receiver("TESTSESSION0000003_pid00000003");
  SetEnvironmentVariableA("TessalyId", "TESTSESSION0000003_pid00000003");
  EXPECT_EQ(RunHost("/G create type:0 update:100:a update:200: expect-hidden"), 3u);
  SetEnvironmentVariableA("TessalyId", nullptr);
  ASSERT_EQ(receiver.payloads.size(), 2u);
  EXPECT_EQ(receiver.payloads[1], (std::vector<uint8_t>{200, 0, 0, 0, 0, 0}));
}

TEST_F(TessalyDllTest, ParentShowsItsChildsProgress) {
  HWND dialog = ShownDialog("Hauptsetup", 300);
  char id[128] = {};
  ASSERT_GT(GetEnvironmentVariableA("TessalyId", id, sizeof id), 0u);  // published by the parent's dialog
  EXPECT_EQ(RunHost("/G create type:1 update:500:Teilsetup\\nC:\\Programme\\Teil\\datei.dll expect-hidden"), 0u);
  EXPECT_EQ(Item(dialog, kPercentItem), "Installationsfortschritt: 30 (50) %");
  EXPECT_EQ(Item(dialog, kTextItem), "Teilsetup\nC:\\Programme\\Teil\\datei.dll");
  // The parent's own next value ends the sub-progress.
  Update(1, "Hauptsetup", 400);
  EXPECT_EQ(Item(dialog, kPercentItem), "Installationsfortschritt: 40 %");
  SetEnvironmentVariableA("TessalyId", nullptr);
}
