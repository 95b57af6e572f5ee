// The multimedia tick timers under Wine: periodic ticks posted to a real window with the timer's
// identifier, no second tick while one waits unhandled, nothing after Stop, one-shot timers with
// their time, the resolution calls and the clock.
#include "engine/win/tick_timer_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "tests/support/wait.h"

using namespace engine;

namespace {

constexpr UINT kTick = WM_APP + 7;

struct Seen {
  WPARAM wParam;
  LPARAM lParam;
};

// A timer's ticks on a real message-only window. Beside the timer under test runs a witness: a
// periodic timer whose ticks are always handled. The system runs all timers on one thread in the
// order they fall due, so ten ticks of the witness prove that ten of its intervals have passed for
// the timer under test too, however slowly this thread was scheduled meanwhile; what that timer did
// not post by then it did not post.
class TickTimerWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateWindowExA(0, "STATIC", "ticks", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (witness_ != 0) Win32TickTimers().Stop(witness_);
    if (window_ != nullptr) DestroyWindow(window_);
  }
  // Takes the ticks waiting for the window: the witness's are counted and handled, the others kept in
  // `seen_` (and the service told that timer `id`'s tick was handled when `handle`).
  void Take(uint32_t id, bool handle) {
    MSG msg;
    while (PeekMessageA(&msg, window_, kTick, kTick, PM_REMOVE)) {
      if (witness_ != 0 && msg.wParam == 0 && msg.lParam == static_cast<LPARAM>(witness_)) {
        ++witnessTicks_;
        Win32TickTimers().TickHandled(witness_);
        continue;
      }
      seen_.push_back(Seen{msg.wParam, msg.lParam});
      if (handle) Win32TickTimers().TickHandled(id);
    }
  }
  ::testing::AssertionResult TakeUntil(const std::string& what, const std::function<bool()>& done, uint32_t id,
                                       bool handle) {
    return tests::WaitUntil(what, done, tests::kPatience, [&] { Take(id, handle); });
  }
  // Takes ticks until the witness has ticked ten more times.
  ::testing::AssertionResult TakeForTenWitnessTicks(uint32_t id, bool handle) {
    const int from = witnessTicks_;
    return TakeUntil(
        "ten ticks of the witness", [&] { return witnessTicks_ >= from + 10; }, id, handle);
  }
  TickTimerRequest Request(uint32_t interval, bool periodic, TickPayload payload) {
    TickTimerRequest r;
    r.window = window_;
    r.message = kTick;
    r.intervalMs = interval;
    r.resolutionMs = 4;
    r.periodic = periodic;
    r.payload = payload;
    return r;
  }
  HWND window_ = nullptr;
  uint32_t witness_ = 0;
  int witnessTicks_ = 0;
  std::vector<Seen> seen_;
};

TEST_F(TickTimerWinTest, PeriodicTicksCarryTheIdentifierAndNeverPileUp) {
  TickTimerService& timers = Win32TickTimers();
  timers.BeginResolution(10);
  witness_ = timers.Start(Request(20, true, TickPayload::kIdInLParam));
  ASSERT_NE(witness_, 0u);
  const ULONGLONG started = GetTickCount64();
  uint32_t id = timers.Start(Request(20, true, TickPayload::kIdInLParam));
  ASSERT_NE(id, 0u);
  // Handled at once: one tick per interval, never more than the time passed allows.
  ASSERT_TRUE(TakeUntil(
      "five handled ticks", [&] { return seen_.size() >= 5; }, id, true));
  EXPECT_LE(seen_.size(), (GetTickCount64() - started) / 20 + 2);
  for (const Seen& s : seen_) {
    EXPECT_EQ(s.wParam, 0u);
    EXPECT_EQ(s.lParam, static_cast<LPARAM>(id));
  }
  // Unhandled: one tick waits, the timer posts no more.
  seen_.clear();
  ASSERT_TRUE(TakeUntil(
      "an unhandled tick", [&] { return !seen_.empty(); }, id, false));
  ASSERT_TRUE(TakeForTenWitnessTicks(id, false));
  EXPECT_EQ(seen_.size(), 1u);
  // Handled, it ticks again.
  timers.TickHandled(id);
  seen_.clear();
  ASSERT_TRUE(TakeUntil(
      "a tick after the waiting one was handled", [&] { return !seen_.empty(); }, id, true));
  // Stopped: at most a tick already on its way, then none.
  timers.Stop(id);
  seen_.clear();
  ASSERT_TRUE(TakeForTenWitnessTicks(id, true));
  EXPECT_LE(seen_.size(), 1u);
  timers.Stop(id);  // twice: ignored
  timers.EndResolution(10);
}

TEST_F(TickTimerWinTest, OneShotTimersFireOnceWithTheClockTime) {
  TickTimerService& timers = Win32TickTimers();
  uint64_t before = timers.NowMs();
  uint32_t id = timers.Start(Request(30, false, TickPayload::kTimeInLParam));
  ASSERT_NE(id, 0u);
  ASSERT_TRUE(TakeUntil(
      "the one-shot tick", [&] { return !seen_.empty(); }, id, true));
  // Three of its intervals later it has not fired again.
  witness_ = timers.Start(Request(10, true, TickPayload::kIdInLParam));
  ASSERT_NE(witness_, 0u);
  ASSERT_TRUE(TakeForTenWitnessTicks(id, true));
  timers.Stop(witness_);  // (a tick of it still on its way is told apart by its payload form)
  ASSERT_EQ(seen_.size(), 1u);
  EXPECT_EQ(seen_[0].wParam, id);
  uint64_t fired = static_cast<uint64_t>(seen_[0].lParam);
  EXPECT_GE(fired + 5, before + 30);
  EXPECT_LE(fired, timers.NowMs());
  timers.Stop(id);  // already ended: nothing to kill
  // One-shot timers free their slots when they fire: many more than the table holds, in rounds of
  // 12 (the system may run no more than 16 timers at once).
  constexpr int kRound = 12;
  size_t total = 0;
  for (int round = 0; round < 2 * static_cast<int>(kMaxWin32TickTimers) / kRound; ++round) {
    for (int i = 0; i < kRound; ++i) {
      ASSERT_NE(timers.Start(Request(1 + i % 8, false, TickPayload::kTimeInLParam)), 0u) << round << " " << i;
    }
    seen_.clear();
    EXPECT_TRUE(TakeUntil(
        "a round of one-shot ticks", [&] { return seen_.size() >= kRound; }, 0, false))
        << round;
    EXPECT_EQ(seen_.size(), static_cast<size_t>(kRound)) << round;
    total += seen_.size();
  }
  EXPECT_EQ(total, 2 * kMaxWin32TickTimers / kRound * kRound);
  EXPECT_EQ(timers.Start(TickTimerRequest{}), 0u);  // no window
}

}  // namespace
