// The fixture of the form-control tests: a presentation built by mkqdk and shown in a fake window
// (640 x 480 view at page scale 1) with the control build's tables, Debian's DejaVu fonts (skipped
// when missing), a script-run table that records every onInput by the element's name, engine timers
// and the caret recorded, and a form platform whose Shift key and drop-down window the test holds.
#pragma once
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "control/form_control.h"
#include "engine/platform.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/support/owned_block.h"

namespace control::form_test {

struct Recorded {
  std::vector<std::string> inputs;  // names of the elements whose onInput ran
  struct Timer {
    uint32_t id;
    uint32_t interval;
  };
  std::vector<Timer> timers;  // running element timers
  bool shiftHeld = false;
  int32_t caretX = -1, caretY = -1, caretHeight = -1;
  int32_t dropDownsOpen = 0;
  int32_t focusCalls = 0;
};

class FormTest : public ::testing::Test {
 public:
  // A page fraction of `pixels` of the page height or width, written for mkqdk.
  static std::string HeightFraction(double pixels);
  static std::string WidthFraction(double pixels);

 protected:
  static constexpr int32_t kWidth = 640;
  static constexpr int32_t kHeight = 480;

  void SetUp() override;
  void TearDown() override;

  // Builds and shows the presentation of `elements` (lines after a page "Seite"); `layer` is the
  // body of a foreground page "Vorn" when not empty.
  bool Open(const std::string& elements, const std::string& layer = "");
  // The instance of a named element (on any layer); null when absent.
  engine::ElementInstance* Find(const std::string& name);
  FormControlState* State(const std::string& name);
  void Click(int32_t x, int32_t y);
  void Key(uint32_t key);  // down and up
  void KeyDown(uint32_t key);
  void KeyUp(uint32_t key);
  void Type(const std::string& text);
  void Move(int32_t x, int32_t y, uintptr_t keys);
  void FireTimer(uint32_t id);
  int32_t Inputs(const std::string& name) const;
  // The DejaVu Sans line height at `points` (pixels, 24.8).
  static int32_t LineHeight(int32_t points);
  engine::FakeScreen screen_;
  engine::ViewPlatform view_{};
  engine::EnginePlatform platform_{};
  FormPlatform forms_{};
  tests::OwnedBlock file_;
  engine::PresentationContext* context_ = nullptr;
};

extern Recorded* g_recorded;

}  // namespace control::form_test
