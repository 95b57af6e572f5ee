// The control's presentations and their linked files through the real script host and the control's
// element tables: scripts that run while a linked file downloads (the control's download lets the
// window's messages through, as a timer would) and destroy or rebuild the element being built, and
// trust that stays as the presentation was opened while printing and sampling change its kind.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "engine/element.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "tests/control/image_test_util.h"
#include "tests/control/printing_search_fixture.h"
#include "tests/engine/engine_fakes.h"
#include "tests/engine/script_host_test_os.h"
#include "tests/support/files.h"

namespace control {
namespace {

namespace fs = std::filesystem;
using image_test::PutLe16;
using image_test::PutLe32;

constexpr uint32_t kRed = 0xFF0000;
constexpr uint32_t kBlue = 0x0000FF;

// A 24-bit bottom-up BMP of 8 x 8 in one colour.
std::vector<uint8_t> SolidBmp(uint32_t colour) {
  std::vector<uint8_t> b = {'B', 'M'};
  PutLe32(b, 54 + 8 * 24);
  PutLe32(b, 0);
  PutLe32(b, 54);
  PutLe32(b, 40);
  PutLe32(b, 8);
  PutLe32(b, 8);
  PutLe16(b, 1);
  PutLe16(b, 24);
  for (int i = 0; i < 6; ++i) PutLe32(b, 0);
  for (int i = 0; i < 64; ++i) {
    b.push_back(static_cast<uint8_t>(colour));
    b.push_back(static_cast<uint8_t>(colour >> 8));
    b.push_back(static_cast<uint8_t>(colour >> 16));
  }
  return b;
}

// Linked files from a folder, as the control downloads them; the first download of `pumpedName`
// first lets `whileDownloading` run, as the window's messages run while the control's download
// waits (a timer of the presentation firing).
class PumpingProvider : public engine::HostFileProvider {
 public:
  explicit PumpingProvider(fs::path folder) : folder_(std::move(folder)) {}
  base::StatusCode DownloadLinkedFile(const char* name, char* localPath, uint32_t size) override {
    ++downloads;
    if (name == pumpedName && !pumped && whileDownloading) {
      pumped = true;
      whileDownloading();
    }
    std::string path = (folder_ / name).string();
    if (path.size() >= size || !fs::exists(path)) return 20260;
    path.copy(localPath, path.size());
    localPath[path.size()] = 0;
    return base::kSuccess;
  }
  bool Trusted() const override { return false; }

  std::string pumpedName;
  std::function<void()> whileDownloading;
  bool pumped = false;
  int downloads = 0;

 private:
  fs::path folder_;
};

class LinkedFileTest : public ControlEngineTest {
 protected:
  void SetUp() override {
    ControlEngineTest::SetUp();
    folder_ = engine::MakeTempFolder("linked-file-test");
    ASSERT_TRUE(tests::WriteFileBytes(folder_ / "rot.bmp", std::span<const uint8_t>(SolidBmp(kRed))));
    ASSERT_TRUE(tests::WriteFileBytes(folder_ / "blau.bmp", std::span<const uint8_t>(SolidBmp(kBlue))));
  }
  void TearDown() override {
    ControlEngineTest::TearDown();
    fs::remove_all(folder_);
  }
  // Runs the onTimer script of the element named `name`, as a timer message would.
  void FireTimer(const char* name) {
    engine::EngineScriptState* state = engine::ScriptStateOf(context_);
    ASSERT_NE(state, nullptr);
    engine::ElementInstance* clock = engine::LocateElementBySequence(context_, state->host.FindElementByName(name, 0));
    ASSERT_NE(clock, nullptr) << name;
    engine::RunEventScript(context_, Window(), clock, engine::kEventTimer);
  }

  fs::path folder_;
};

// Page One: the clock (an element whose onTimer script runs `timer`) and the picture "Bild" over the
// left half, linked to rot.bmp.
std::string PicturePage(const std::string& timer) {
  return "presentation\n width 64\n height 48\n style 0x90\n"
         "page One\n"
         "element UNIV\n title Uhr\n left 0.5\n top 0.0\n width 0.5\n height 1.0\n bgcolor 0xFFFFFF\n"
         "  script onTimer \"" +
         timer +
         "\"\n"
         "element IMAG\n title Bild\n left 0.0\n top 0.0\n width 0.5\n height 1.0\n imageflags 0x200\n"
         "  linkpicture rot.bmp\n"
         "page Two\n"
         "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n bgcolor 0x00FF00\n";
}

// A script rebuilds the picture (its reload method, a new source) while the picture's file
// downloads: the construct that waited lets go of the element, which keeps what the later construct
// loaded; nothing the first construct held is used again.
TEST_F(LinkedFileTest, PictureRebuiltWhileItsFileDownloads) {
  const struct {
    const char* script;
    uint32_t shown;
  } cases[] = {
      {"Bild.reload", kRed},
      {"Bild.source = \\\"blau.bmp\\\"", kBlue},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.script);
    PumpingProvider provider(folder_);
    provider.pumpedName = "rot.bmp";
    provider.whileDownloading = [this] { FireTimer("Uhr"); };
    ASSERT_NE(Open(PicturePage(c.script), &provider), nullptr);
    EXPECT_TRUE(provider.pumped);
    EXPECT_EQ(provider.downloads, 2);
    engine::ExpectNoScriptErrors();
    EXPECT_EQ(engine::ViewPixel(context_, 10, 20), c.shown);
    engine::CloseInWindow(&context_, Window());
  }
}

// Trust is fixed when the presentation opens: printing and palette sampling build and paint pages
// with the presentation's kind set to off-screen for a while, and a script that runs then is as
// untrusted as before (the names of the user and the computer read as empty).
TEST_F(LinkedFileTest, TrustStaysWhileTheKindChanges) {
  const std::string description =
      "presentation\n width 64\n height 48\n"
      "page One\n"
      " script onConstruct \"int n\"\n"
      "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n"
      "  script onLeftDown \"n = strlen(GetUserName()) + strlen(GetComputerName()) + 1\"\n";
  for (bool local : {false, true}) {
    TestAddressProvider provider(local);
    ASSERT_NE(Open(description, &provider), nullptr);
    ASSERT_EQ(context_->source, engine::kSourceControlFile);
    for (uint32_t kind : {engine::kSourceControlFile, engine::kSourceOffscreen, engine::kSourcePlainFile}) {
      SCOPED_TRACE(std::to_string(kind) + (local ? " local" : " remote"));
      context_->source = kind;
      Click(5, 5);
      context_->source = engine::kSourceControlFile;
      int32_t n = 0;
      ASSERT_TRUE(engine::ScriptVariableNumber(context_, "n", &n));
      EXPECT_EQ(n, local ? 13 : 1);  // "tester" and "TESTPC" of the test's system, or nothing
    }
    engine::ExpectNoScriptErrors();
    engine::CloseInWindow(&context_, Window());
  }
}

}  // namespace
}  // namespace control
