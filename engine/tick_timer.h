// Tick timers: periodic or one-shot timers whose only act is to post a message to a window, the
// system timer resolution held while they run, and a millisecond clock. The engine's transitions and
// its animation clock step on these ticks on the window thread; the timers themselves never touch a
// presentation (they know a window, a message and their own identifier only), so a tick that
// arrives after its timer was stopped or its presentation closed is simply not recognised by the
// receiver and ignored.
//
// A timer posts again only after the receiver has said it handled the previous tick (TickHandled),
// so ticks never pile up in the queue while a slow step runs.
//
// Implementations: engine/win/tick_timer_win.cpp over the multimedia timers (timeSetEvent,
// timeBeginPeriod/timeEndPeriod, QueryPerformanceCounter); ManualTickTimer below for tests (time
// moves only when the test says so, posted ticks are collected in a list). Without an installed
// service every Start is refused (the callers then finish at once).
//
// Memory: the installed service is owned by whoever installs it and must outlive its use.
#pragma once
#include <cstdint>
#include <deque>
#include <vector>

namespace engine {

// What a tick carries.
enum class TickPayload : uint32_t {
  kIdInLParam = 0,   // wParam 0, lParam = the timer's identifier
  kTimeInLParam = 1  // wParam = the timer's identifier, lParam = NowMs() when the timer fired
};

struct TickTimerRequest {
  void* window = nullptr;     // the window the ticks are posted to
  uint32_t message = 0;       // the message posted
  uint32_t intervalMs = 20;   // period, or the delay of a one-shot timer (at least 1)
  uint32_t resolutionMs = 4;  // accuracy asked of the system
  bool periodic = true;
  TickPayload payload = TickPayload::kIdInLParam;
};

class TickTimerService {
 public:
  virtual ~TickTimerService() = default;
  // Starts a timer: its identifier (never 0), or 0 when refused.
  virtual uint32_t Start(const TickTimerRequest& request) = 0;
  // Stops a timer (unknown identifiers are ignored). A tick already posted may still arrive.
  virtual void Stop(uint32_t id) = 0;
  // The receiver has handled a tick of this timer: the timer may post its next one.
  virtual void TickHandled(uint32_t id) = 0;
  // Raises the system timer resolution to `ms` until the matching EndResolution (calls nest).
  virtual void BeginResolution(uint32_t ms) = 0;
  virtual void EndResolution(uint32_t ms) = 0;
  // A monotonic clock in milliseconds.
  virtual uint64_t NowMs() = 0;
};

// The installed service; a service that refuses every timer when none is installed. Never null.
TickTimerService& TickTimers();
void SetTickTimers(TickTimerService* service);  // null: the refusing service

// A service for tests: time starts at 0 and moves with Advance; due ticks are appended to `posted`
// (oldest first) in the order they fall due, and the test delivers them itself.
class ManualTickTimer : public TickTimerService {
 public:
  struct Posted {
    void* window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
  };
  struct Timer {
    uint32_t id;
    TickTimerRequest request;
    uint64_t due;
    bool waiting;  // a tick was posted and not yet handled
  };

  uint32_t Start(const TickTimerRequest& request) override;
  void Stop(uint32_t id) override;
  void TickHandled(uint32_t id) override;
  void BeginResolution(uint32_t ms) override {
    resolutions.push_back(static_cast<int32_t>(ms));
    ++held;
  }
  void EndResolution(uint32_t ms) override {
    resolutions.push_back(-static_cast<int32_t>(ms));
    --held;
  }
  uint64_t NowMs() override { return now; }

  // Moves the clock by `ms`, posting every tick that falls due on the way.
  void Advance(uint64_t ms);
  // Moves the clock to the earliest due timer and fires it (it posts unless its previous tick still
  // waits to be handled); false when no timer runs.
  bool FireNext();
  // Takes the oldest posted tick; false when none.
  bool TakePosted(Posted* tick);

  uint64_t now = 0;
  bool refuse = false;               // Start returns 0 while set
  int32_t held = 0;                  // resolution calls begun and not ended
  std::vector<int32_t> resolutions;  // +ms for each Begin, -ms for each End
  std::vector<Timer> timers;         // running timers
  std::deque<Posted> posted;
  uint32_t nextId = 1;

 private:
  void Post(Timer& timer);
};

}  // namespace engine
