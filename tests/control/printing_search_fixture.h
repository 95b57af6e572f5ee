// The shared set-up of the printing and search tests that run whole presentations: the control's
// element and command tables over the real script host (with the recording script OS of the engine
// tests), a fake 32-bit screen, the module-wide printing state, and a recording printer whose print
// dialog answers as the test says.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "base/status.h"
#include "control/printing.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/support/owned_block.h"

namespace control {

// What the recording printer was asked.
struct PrintedSheet {
  void* dc = nullptr;
  uint32_t documentName = 0;
  PrintBitmapHeader header;
  std::vector<uint8_t> bits;
  engine::PixelRect target;

  // The printed bitmap's pixel (x, y from the top of the page) as 0xRRGGBB; the rows are bottom-up.
  uint32_t PagePixel(int32_t x, int32_t y) const;
};
struct RecordingPrinter {
  base::StatusCode dialogAnswer = base::kSuccess;
  int32_t printableWidth = 4800;  // a portrait sheet
  int32_t printableHeight = 6600;
  int dialogs = 0;
  void* lastOwner = nullptr;
  std::vector<void*> made;
  std::vector<void*> deleted;
  std::vector<PrintedSheet> sheets;
};

// A presentation that the control opened from a local or a remote address (kind 8).
class TestAddressProvider : public engine::HostFileProvider {
 public:
  explicit TestAddressProvider(bool local) : local_(local) {}
  base::StatusCode DownloadLinkedFile(const char*, char*, uint32_t) override { return base::kFail; }
  bool Trusted() const override { return local_; }

 private:
  bool local_;
};

// A presentation for the search: pages with search titles and keywords (side properties 21 and 22,
// copied into the page directory): Start "Anfang" (its top half a button running `script`), Garten
// "Im Garten" with "Haus,Garten", Keller "Im Keller" with "Wein,Haus", and the foreground page Vorn
// "Vordergrund" with "Hausrahmen", which no list shows.
std::string SearchPages(const std::string& script);

class ControlEngineTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;
  // Opens the description (kind 2, or kind 8 with the provider) in the fake window and shows its start
  // page; null when that fails.
  engine::PresentationContext* Open(const std::string& description, engine::HostFileProvider* provider = nullptr);
  void Click(int32_t x, int32_t y);
  std::string Current() const;

  static void* Window();
  RecordingPrinter printer_;
  engine::FakeScreen screen_;
  engine::ViewPlatform view_;
  PrinterPlatform printerPlatform_;
  tests::OwnedBlock file_;
  engine::PresentationContext* context_ = nullptr;
};

}  // namespace control
