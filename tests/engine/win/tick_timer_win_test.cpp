// The multimedia tick timers under Wine: periodic ticks posted to a real window with the timer's
// identifier, no second tick while one waits unhandled, nothing after Stop, one-shot timers with
// their time, the resolution calls and the clock.
#include "engine/win/tick_timer_win.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <vector>

using namespace engine;

namespace {

constexpr UINT kTick = WM_APP + 7;

struct Seen {
  WPARAM wParam;
  LPARAM lParam;
};

class TickTimerWinTest : public ::testing::Test {
 protected:
  void SetUp() override {
    window_ = CreateWindowExA(0, "STATIC", "ticks", 0, 0, 0, 1, 1, HWND_MESSAGE, nullptr, nullptr, nullptr);
    ASSERT_NE(window_, nullptr);
  }
  void TearDown() override {
    if (window_ != nullptr) DestroyWindow(window_);
  }
  // Collects the ticks that arrive within `ms`, telling the service each was handled when `handle`.
  std::vector<Seen> Pump(uint32_t ms, uint32_t id, bool handle) {
    std::vector<Seen> seen;
    ULONGLONG end = GetTickCount64() + ms;
    while (GetTickCount64() < end) {
      MSG msg;
      while (PeekMessageA(&msg, window_, kTick, kTick, PM_REMOVE)) {
        seen.push_back(Seen{msg.wParam, msg.lParam});
        if (handle) Win32TickTimers().TickHandled(id);
      }
      MsgWaitForMultipleObjects(0, nullptr, FALSE, 5, QS_POSTMESSAGE);
    }
    return seen;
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
};

TEST_F(TickTimerWinTest, PeriodicTicksCarryTheIdentifierAndNeverPileUp) {
  TickTimerService& timers = Win32TickTimers();
  timers.BeginResolution(10);
  uint32_t id = timers.Start(Request(20, true, TickPayload::kIdInLParam));
  ASSERT_NE(id, 0u);
  std::vector<Seen> handled = Pump(400, id, true);
  EXPECT_GE(handled.size(), 5u);
  EXPECT_LE(handled.size(), 25u);
  for (const Seen& s : handled) {
    EXPECT_EQ(s.wParam, 0u);
    EXPECT_EQ(s.lParam, static_cast<LPARAM>(id));
  }
  // Unhandled: one tick waits, the timer posts no more.
  Pump(100, id, true);
  std::vector<Seen> unhandled = Pump(300, id, false);
  EXPECT_EQ(unhandled.size(), 1u);
  timers.TickHandled(id);
  EXPECT_FALSE(Pump(200, id, true).empty());
  timers.Stop(id);
  Pump(60, id, false);  // a tick already on its way
  EXPECT_TRUE(Pump(200, id, false).empty());
  timers.Stop(id);  // twice: ignored
  timers.EndResolution(10);
}

TEST_F(TickTimerWinTest, OneShotTimersFireOnceWithTheClockTime) {
  TickTimerService& timers = Win32TickTimers();
  uint64_t before = timers.NowMs();
  uint32_t id = timers.Start(Request(30, false, TickPayload::kTimeInLParam));
  ASSERT_NE(id, 0u);
  std::vector<Seen> seen = Pump(300, id, true);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].wParam, id);
  uint64_t fired = static_cast<uint64_t>(seen[0].lParam);
  EXPECT_GE(fired + 5, before + 30);
  EXPECT_LE(fired, timers.NowMs());
  timers.Stop(id);  // already ended: nothing to kill
  // One-shot timers free their slots when they fire: many more than the table holds, in rounds of
  // 12 (the system may run no more than 16 timers at once).
  constexpr int kRound = 12;
  int total = 0;
  for (int round = 0; round < 2 * static_cast<int>(kMaxWin32TickTimers) / kRound; ++round) {
    for (int i = 0; i < kRound; ++i) {
      ASSERT_NE(timers.Start(Request(1 + i % 8, false, TickPayload::kIdInLParam)), 0u) << round << " " << i;
    }
    ULONGLONG end = GetTickCount64() + 10000;
    int got = 0;
    while (got < kRound && GetTickCount64() < end) got += static_cast<int>(Pump(10, 0, false).size());
    EXPECT_EQ(got, kRound);
    total += got;
  }
  EXPECT_EQ(total, 2 * static_cast<int>(kMaxWin32TickTimers) / kRound * kRound);
  EXPECT_EQ(timers.Start(TickTimerRequest{}), 0u);  // no window
}

}  // namespace
