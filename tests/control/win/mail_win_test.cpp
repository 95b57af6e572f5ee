// SendMail through the control build of the engine under Wine: a presentation whose script sends a mail
// is opened as the control opens one (linked files through its host, untrusted unless the address is
// a local file), the worker talks to Debian's aiosmtpd on 127.0.0.1 over Windows Sockets, and a helper
// thread answers the message boxes: the question before an untrusted presentation's mail (Yes, or No)
// and the box with the outcome. The server's port and the greeting's domain come from the registry
// settings.
//
// Run by tests/control/mail_wine_run.py, which starts the server, gives its port and folder in
// SANDREL_MAIL_PORT and SANDREL_MAIL_FOLDER (with the attachment messung.bin in the folder), and reads
// what the server received with Python's email package once this program has ended.
#include "control/win/mail_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/byte_source.h"
#include "base/memblock.h"
#include "control/mail.h"
#include "control/win/control_parts_win.h"
#include "engine/engine.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "engine/win/window_frame_win.h"
#include "engine/window_proc.h"
#include "tests/support/owned_block.h"
#include "tests/support/wait.h"
#include "tools/mkqdk/mkqdk.h"

using namespace control;
using namespace engine;
using namespace tests;

namespace {

// The message boxes of this process, answered from a thread of their own.
class BoxAnswerer {
 public:
  struct Box {
    std::string caption, text;
  };
  explicit BoxAnswerer(bool yes) : yes_(yes), thread_([this] { Run(); }) {}
  ~BoxAnswerer() {
    stop_ = true;
    thread_.join();
  }
  std::vector<Box> Boxes() {
    std::lock_guard<std::mutex> hold(mutex_);
    return boxes_;
  }

 private:
  static BOOL CALLBACK Found(HWND window, LPARAM self) {
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char name[16] = {};
    GetClassNameA(window, name, sizeof name);
    if (process == GetCurrentProcessId() && IsWindowVisible(window) && std::string(name) == "#32770") {
      reinterpret_cast<BoxAnswerer*>(self)->Answer(window);
    }
    return TRUE;
  }
  void Answer(HWND box) {
    if (box == last_ && IsWindow(box)) return;  // answered, not closed yet
    char caption[300] = {}, text[2100] = {};
    GetWindowTextA(box, caption, sizeof caption);
    GetDlgItemTextA(box, 0xFFFF, text, sizeof text);  // the message box's text
    {
      std::lock_guard<std::mutex> hold(mutex_);
      boxes_.push_back({caption, text});
    }
    int button = GetDlgItem(box, IDYES) != nullptr ? (yes_ ? IDYES : IDNO) : IDOK;
    PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED), 0);
    last_ = box;
  }
  void Run() {
    while (!stop_) {
      EnumWindows(Found, reinterpret_cast<LPARAM>(this));
      Sleep(20);
    }
  }

  bool yes_;
  std::atomic<bool> stop_{false};
  HWND last_ = nullptr;
  std::mutex mutex_;
  std::vector<Box> boxes_;
  std::thread thread_;
};

// The host of the control's presentation: linked files from the server's folder.
class FolderHost : public HostFileProvider {
 public:
  FolderHost(std::string folder, bool local) : folder_(std::move(folder)), local_(local) {}
  base::StatusCode DownloadLinkedFile(const char* name, char* localPath, uint32_t size) override {
    std::string path = folder_ + "\\" + name;
    if (path.size() >= size) return base::kFail;
    std::memcpy(localPath, path.c_str(), path.size() + 1);
    return base::kSuccess;
  }
  bool LocalAddress() const override { return local_; }

 private:
  std::string folder_;
  bool local_;
};

PresentationContext* g_context = nullptr;
LoopMessage g_last;

LRESULT CALLBACK TestWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_context == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  return PresentationWndProc(g_context, window, message, wParam, lParam, &g_last);
}

// The Windows form of a folder of this machine (Wine's drive Z: is the root).
std::string WindowsPath(std::string unixPath) {
  for (char& c : unixPath) {
    if (c == '/') c = '\\';
  }
  return "Z:" + unixPath;
}

bool StoredMail(const std::string& folder, int n) {
  return GetFileAttributesA((folder + "\\" + std::to_string(n) + ".eml").c_str()) != INVALID_FILE_ATTRIBUTES;
}

class MailWinTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* port = std::getenv("SANDREL_MAIL_PORT");
    const char* folder = std::getenv("SANDREL_MAIL_FOLDER");
    if (port == nullptr || folder == nullptr) return;
    port_ = static_cast<DWORD>(std::atoi(port));
    folder_ = WindowsPath(folder);
    HKEY key = nullptr;
    if (RegCreateKeyExA(HKEY_LOCAL_MACHINE, kMailSettingsKey, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) ==
        ERROR_SUCCESS) {
      RegSetValueExA(key, "MailPort", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&port_), sizeof port_);
      RegSetValueExA(key, "MailDomain", 0, REG_SZ, reinterpret_cast<const BYTE*>("pc.example.org"), 15);
      RegSetValueExA(key, "MailServer", 0, REG_SZ, reinterpret_cast<const BYTE*>("127.0.0.1"), 10);
      RegCloseKey(key);
    }
    InstallControlParts(GetModuleHandleA(nullptr));
    StartEngine();
    WNDCLASSA wc{};
    wc.lpfnWndProc = TestWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "Sandrel mail test";
    RegisterClassA(&wc);
  }
  static void TearDownTestSuite() {
    if (port_ == 0) return;
    StopEngine();
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMailSettingsKey, 0, KEY_WRITE, &key) == ERROR_SUCCESS) {
      for (const char* name : {"MailPort", "MailDomain", "MailServer"}) RegDeleteValueA(key, name);
      RegCloseKey(key);
    }
  }
  void SetUp() override {
    if (port_ == 0) GTEST_FAIL() << "run through tests/control/mail_wine_run.py (it starts the mail server)";
  }

  // Opens a presentation whose start page's onConstruct runs `script` as the control opens it, shows it
  // (which runs the script), pumps messages until `boxes` boxes were answered or the wait ends, and
  // closes it: then, or at once when `closeAtOnce` (the mail then goes on without its presentation).
  std::vector<BoxAnswerer::Box> RunScript(const std::string& script, bool local, bool yes, size_t boxes,
                                          bool closeAtOnce = false) {
    std::string description =
        "presentation\n width 160\n height 120\npage One\n script onConstruct \"" + script + "\"\n";
    OwnedBlock file;
    std::string error;
    EXPECT_EQ(tools::BuildPresentationFromText(description, "", nullptr, file.Address(), &error), base::kSuccess)
        << error;
    FolderHost host(folder_, local);
    g_context = OpenPresentationFromSource(kSourceControlFile, new base::MemoryByteSource(file, base::OwnMemSize(file)),
                                           (folder_ + "\\t.qdk").c_str());
    EXPECT_NE(g_context, nullptr);
    if (g_context == nullptr) return {};
    g_context->hostFileProvider = &host;
    HWND window = CreateWindowExA(0, "Sandrel mail test", "mail test", WS_POPUP, 10, 10, 160, 120, nullptr, nullptr,
                                  GetModuleHandleA(nullptr), nullptr);
    g_context->window = window;
    BoxAnswerer answerer(yes);
    ViewSurface* view = nullptr;
    EXPECT_EQ(CreateWindowView(g_context, window, &view), base::kSuccess);
    ShowWindow(window, SW_SHOWNORMAL);
    EXPECT_EQ(AttachPresentation(g_context, g_context->presentationChunk, nullptr), base::kSuccess);
    if (closeAtOnce) Close(window);
    EXPECT_TRUE(PumpUntil(std::to_string(boxes) + " boxes", [&] { return answerer.Boxes().size() >= boxes; }));
    PumpFor(500);  // (a further box would come now)
    if (!closeAtOnce) Close(window);
    return answerer.Boxes();
  }

  static void Close(HWND window) { ClosePresentationWindow(&g_context, window, nullptr, nullptr); }

  static DWORD port_;
  static std::string folder_;
};

DWORD MailWinTest::port_ = 0;
std::string MailWinTest::folder_;

const char kCaption[] = "Sandrel Information:";

// The mail that mail_wine_run.py checks: from an untrusted presentation, confirmed, with its attachment.
TEST_F(MailWinTest, UntrustedMailConfirmedAndSent) {
  std::vector<BoxAnswerer::Box> boxes = RunScript(
      "SendMail \\\"a@b.de\\\", \\\"Carla <c@d.de>\\\", \\\"Messung\\\", \\\"Anbei\\\" + chr(13) + "
      "chr(10) + \\\".\\\" + chr(13) + chr(10) + \\\"Ende\\\", \\\"messung.bin\\\"",
      false, true, 2);
  ASSERT_EQ(boxes.size(), 2u);
  EXPECT_EQ(boxes[0].caption, kCaption);
  const std::string& question = boxes[0].text;
  EXPECT_NE(question.find("Carla <c@d.de>"), std::string::npos) << question;
  EXPECT_NE(question.find("127.0.0.1:" + std::to_string(port_)), std::string::npos) << question;
  EXPECT_NE(question.find("messung.bin"), std::string::npos) << question;
  EXPECT_EQ(boxes[1].caption, kCaption);
  EXPECT_EQ(boxes[1].text, "Die eMail wurde erfolgreich versendet.");
  EXPECT_TRUE(StoredMail(folder_, 1));
}

// A trusted presentation (a local file) sends without asking; the server refuses the recipient.
TEST_F(MailWinTest, RefusedRecipientIsAFailure) {
  std::vector<BoxAnswerer::Box> boxes =
      RunScript("SendMail \\\"a@b.de\\\", \\\"refused@d.de\\\", \\\"s\\\", \\\"t\\\"", true, true, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Die eMail konnte nicht erfolgreich versendet werden.");
}

// The presentation closes at once; the user declines: nothing is sent and no further box shows.
TEST_F(MailWinTest, DeclinedMailIsNotSent) {
  std::vector<BoxAnswerer::Box> boxes =
      RunScript("SendMail \\\"a@b.de\\\", \\\"c@d.de\\\", \\\"s\\\", \\\"t\\\"", false, false, 1, true);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_NE(boxes[0].text.find("(kein Anhang)"), std::string::npos) << boxes[0].text;
  EXPECT_FALSE(StoredMail(folder_, 2));
}

// No server at the address: the connection fails.
TEST_F(MailWinTest, NoServer) {
  std::vector<BoxAnswerer::Box> boxes = RunScript(
      "SetSMTPServer 127, 0, 0, 2\\nSendMail \\\"a@b.de\\\", \\\"c@d.de\\\", \\\"s\\\", \\\"t\\\"", true, true, 1);
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].text, "Die eMail konnte nicht erfolgreich versendet werden.");
}

}  // namespace
