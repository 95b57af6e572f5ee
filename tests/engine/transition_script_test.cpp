// Scripts and transitions over the real script host: a script that waits for its page's transition
// (WaitAnimation) goes on when the last transition has ended, also when a page switch stopped it, and
// at once when none runs. Manual tick timers; presentations written by mkqdk.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/memblock.h"
#include "engine/animation.h"
#include "engine/appl_side.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "engine/tick_timer.h"
#include "engine/transition.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "render/raster.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/engine/script_host_test_os.h"
#include "tests/support/owned_block.h"
#include "tools/mkqdk/mkqdk.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tools;
using namespace tests;

namespace {

int g_windowObject = 0;
void* const kWindow = &g_windowObject;
std::vector<std::pair<uint32_t, intptr_t>> g_posted;

const char kPages[] =
    "presentation\n width 64\n height 48\n"
    "page One\n"
    "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n bgcolor 0xFF0000\n"
    "  script onLeftDown \"ShowPage \\\"Two\\\", ANIM_FADE, ANIM_SPEED_FASTER\\nWaitAnimation\\n"
    "ShowPage \\\"Three\\\"\"\n"
    "page Two\n"
    "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n bgcolor 0x00FF00\n link Four\n"
    "page Three\n"
    "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n bgcolor 0x0000FF\n"
    "  script onLeftDown \"WaitAnimation\\nShowPage \\\"One\\\"\"\n"
    "page Four\n";

class TransitionScriptTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_posted.clear();
    SetElementTables(&PlayerElementTables());
    view_ = FakeScreenPlatform(&screen_);
    SetViewPlatform(&view_);
    window_ = WindowPlatform{};
    window_.postMessage = [](void*, uint32_t message, uintptr_t, intptr_t lParam) {
      g_posted.emplace_back(message, lParam);
    };
    SetWindowPlatform(&window_);
    SetTickTimers(&timers_);
    SetEngineScriptOs(TestScriptOs());
    ASSERT_EQ(InitScripts(), kSuccess);
    ASSERT_EQ(CreateRasterTables(), kSuccess);
  }
  void TearDown() override {
    CloseInWindow(&context_, kWindow);
    TermScripts();
    FreeRasterTables();
    SetEngineScriptOs(nullptr);
    RemoveEngineTables();
  }
  void Open() {
    context_ = BuildAndOpen(kPages, &file_);
    ASSERT_NE(context_, nullptr);
    ASSERT_TRUE(ShowInWindow(context_, kWindow));
    StopAnimationClock(context_);  // only the transitions' timers run on the manual clock
  }
  intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0) {
    return SendToWindow(context_, kWindow, message, wParam, lParam, 5, 5);
  }
  void Press() { Send(kWmLButtonDown); }  // the scripts run on onLeftDown
  void Click() {
    Send(kWmLButtonDown);
    Send(kWmLButtonUp);  // links are followed on the button's release
  }
  // Delivers the ticks of the manual timers and the posted checks until nothing runs.
  int Run() {
    int ticks = 0;
    for (;;) {
      DeliverPosted();
      if (!timers_.FireNext()) break;
      ManualTickTimer::Posted p{};
      while (timers_.TakePosted(&p)) {
        Send(p.message, p.wParam, p.lParam);
        ++ticks;
      }
    }
    DeliverPosted();
    return ticks;
  }
  void DeliverPosted() {
    while (!g_posted.empty()) {
      auto [message, lParam] = g_posted.front();
      g_posted.erase(g_posted.begin());
      if (message == PM_TRANSITION_TICK) Send(message, 0, lParam);
    }
  }
  std::string Current() { return context_->currentPageName != nullptr ? context_->currentPageName : ""; }

  FakeScreen screen_;
  ViewPlatform view_;
  WindowPlatform window_;
  ManualTickTimer timers_;
  OwnedBlock file_;
  PresentationContext* context_ = nullptr;
};

TEST_F(TransitionScriptTest, AWaitingScriptGoesOnWhenItsTransitionEnds) {
  Open();
  ASSERT_EQ(Current(), "One");
  Press();
  EXPECT_EQ(Current(), "Two");
  EXPECT_EQ(context_->runningTransitions, 1);
  // speed 25: decrement 40; one copy and the levels 255, 215, ... 15, 0: 9 ticks.
  EXPECT_EQ(Run(), 9);
  EXPECT_EQ(Current(), "Three");
  EXPECT_EQ(context_->runningTransitions, 0);
  // Nothing runs: the script does not wait.
  Press();
  EXPECT_EQ(Current(), "One");
  ExpectNoScriptErrors();
}

TEST_F(TransitionScriptTest, AWaitingScriptGoesOnWhenAPageSwitchStoppedItsTransition) {
  Open();
  Press();
  ASSERT_EQ(Current(), "Two");
  ASSERT_TRUE(timers_.FireNext());
  timers_.posted.clear();
  Click();  // the link of page Two: a switch without effect stops the fade
  EXPECT_EQ(Current(), "Four");
  EXPECT_EQ(context_->runningTransitions, 0);
  DeliverPosted();  // the check posted by the stop
  EXPECT_EQ(Current(), "Three");
  ExpectNoScriptErrors();
}

}  // namespace
