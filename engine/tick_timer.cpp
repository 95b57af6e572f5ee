/*
 * Holds the pointer to the installed tick timer service and a hand-driven service for tests. Until
 * SetTickTimers installs another, and again after it is given null, the pointer leads to a static
 * service that refuses every Start, so TickTimers can return a reference without a check. In
 * ManualTickTimer, Start files a timer with its due time, FireNext and Advance move the clock and
 * queue ticks, and TickHandled lets a timer queue again.
 */
#include "engine/tick_timer.h"

#include <algorithm>

namespace engine {

namespace {

class RefusingTickTimer : public TickTimerService {
 public:
  uint32_t Start(const TickTimerRequest&) override { return 0; }
  void Stop(uint32_t) override {}
  void TickHandled(uint32_t) override {}
  void BeginResolution(uint32_t) override {}
  void EndResolution(uint32_t) override {}
  uint64_t NowMs() override { return 0; }
};

RefusingTickTimer g_refusing;
TickTimerService* g_service = &g_refusing;

}  // namespace

TickTimerService& TickTimers() { return *g_service; }
void SetTickTimers(TickTimerService* service) { g_service = service != nullptr ? service : &g_refusing; }

// --- ManualTickTimer ---

uint32_t ManualTickTimer::Start(const TickTimerRequest& request) {
  if (refuse) return 0;
  uint32_t id = nextId++;
  // Zero means refused, so when the counter wraps after 4294967295 it goes on from 1.
  if (nextId == 0) nextId = 1;
  TickTimerRequest r = request;
  r.intervalMs = std::max<uint32_t>(r.intervalMs, 1);
  timers.push_back(Timer{id, r, now + r.intervalMs, false});
  return id;
}

void ManualTickTimer::Stop(uint32_t id) {
  timers.erase(std::remove_if(timers.begin(), timers.end(), [id](const Timer& t) { return t.id == id; }), timers.end());
}

void ManualTickTimer::TickHandled(uint32_t id) {
  for (Timer& t : timers) {
    if (t.id == id) t.waiting = false;
  }
}

void ManualTickTimer::Post(Timer& timer) {
  const TickTimerRequest& r = timer.request;
  Posted p{r.window, r.message, 0, 0};
  if (r.payload == TickPayload::kIdInLParam) {
    p.lParam = static_cast<intptr_t>(timer.id);
  } else {
    p.wParam = timer.id;
    p.lParam = static_cast<intptr_t>(now);
  }
  posted.push_back(p);
  timer.waiting = true;
}

bool ManualTickTimer::FireNext() {
  // The earliest due timer; a periodic timer whose tick waits skips its turns (as the real one does).
  Timer* next = nullptr;
  for (Timer& t : timers) {
    if (next == nullptr || t.due < next->due) next = &t;
  }
  if (next == nullptr) return false;
  now = std::max(now, next->due);
  uint32_t id = next->id;
  if (!next->waiting) Post(*next);
  if (next->request.periodic) {
    next->due += next->request.intervalMs;
  } else {
    // Stop erases the element that next points to, so next must not be used after this.
    Stop(id);
  }
  return true;
}

bool ManualTickTimer::TakePosted(Posted* tick) {
  if (posted.empty()) return false;
  *tick = posted.front();
  posted.pop_front();
  return true;
}

void ManualTickTimer::Advance(uint64_t ms) {
  uint64_t end = now + ms;
  for (;;) {
    const Timer* next = nullptr;
    for (const Timer& t : timers) {
      if (next == nullptr || t.due < next->due) next = &t;
    }
    // FireNext repeats this scan and so fires the same timer. From 0 with a 20 ms period,
    // Advance(50) fires at 20 and 40, finds 60 and leaves the clock at 50.
    if (next == nullptr || next->due > end) break;
    FireNext();
  }
  now = end;
}

}  // namespace engine
