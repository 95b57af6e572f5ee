/*
 * Runs the engine's ticks on multimedia timers, whose callback arrives on a system thread. Start
 * claims a slot in a fixed table and creates the timer, Fire posts the tick to the slot's window,
 * and TickHandled lets the next tick through. Stop frees the slot and ends the timer. One lock
 * guards the slots, and it is released before timers are created or killed and before messages are
 * posted. A slot's generation tells a late callback that its timer is gone.
 */
#include "engine/win/tick_timer_win.h"

#include <windows.h>

#include <mmsystem.h>

namespace engine {

namespace {

struct Slot {
  bool active = false;
  bool waiting = false;  // a tick was posted and not yet handled
  bool periodic = false;
  // Kept to 24 bits and raised by both Start and Stop, so a callback carrying an older value no
  // longer matches the slot.
  uint32_t generation = 0;
  UINT id = 0;
  HWND window = nullptr;
  UINT message = 0;
  TickPayload payload = TickPayload::kIdInLParam;
};

// The callback's user value: the slot's index in the low byte, its generation above.
constexpr uint32_t kIndexBits = 8;
static_assert(kMaxWin32TickTimers <= (1u << kIndexBits), "slot index fits the low byte");

class MultimediaTickTimers : public TickTimerService {
 public:
  uint32_t Start(const TickTimerRequest& request) override {
    if (request.window == nullptr) return 0;
    uint32_t index = kMaxWin32TickTimers;
    uint32_t generation = 0;
    AcquireSRWLockExclusive(&lock_);
    for (uint32_t i = 0; i < kMaxWin32TickTimers; ++i) {
      // Start marks the slot active under the lock before the timer exists, so a second Start
      // cannot take it while timeSetEvent runs.
      if (!slots_[i].active && slots_[i].id == 0) {
        index = i;
        Slot& s = slots_[i];
        s.active = true;
        s.waiting = false;
        s.periodic = request.periodic;
        s.generation = (s.generation + 1) & 0xFFFFFF;
        s.window = static_cast<HWND>(request.window);
        s.message = request.message;
        s.payload = request.payload;
        generation = s.generation;
        break;
      }
    }
    ReleaseSRWLockExclusive(&lock_);
    // No slot was free, so no timer is made; 0 means failure to the caller.
    if (index == kMaxWin32TickTimers) return 0;
    // An interval of 0 becomes 1 millisecond.
    UINT interval = request.intervalMs > 0 ? request.intervalMs : 1;
    UINT flags = (request.periodic ? TIME_PERIODIC : TIME_ONESHOT) | TIME_CALLBACK_FUNCTION;
    // Slot 3 with generation 5 gives 3 + 5 * 256 = 1283; TimerProc splits that into 1283 & 255 = 3
    // and 1283 >> 8 = 5.
    DWORD_PTR user = static_cast<DWORD_PTR>(index | (generation << kIndexBits));
    // The system lock is never held around the system's timer calls (its thread may wait for ours).
    MMRESULT id = timeSetEvent(interval, request.resolutionMs, TimerProc, user, flags);
    AcquireSRWLockExclusive(&lock_);
    Slot& s = slots_[index];
    // The system refused the timer, so the slot claimed above is given back.
    if (id == 0) {
      s.active = false;
    } else if (s.generation == generation && s.active) {
      s.id = id;  // (a one-shot timer that already fired has freed its slot)
    }
    ReleaseSRWLockExclusive(&lock_);
    return id;
  }

  void Stop(uint32_t id) override {
    if (id == 0) return;
    bool kill = false;
    AcquireSRWLockExclusive(&lock_);
    for (Slot& s : slots_) {
      if (s.id == id) {
        kill = s.active;  // a one-shot timer that fired has ended already (its number may be reused)
        s.active = false;
        s.id = 0;
        s.generation = (s.generation + 1) & 0xFFFFFF;
      }
    }
    ReleaseSRWLockExclusive(&lock_);
    // Killing happens after the lock is released, since a callback may be waiting for that lock in
    // Fire.
    if (kill) timeKillEvent(id);
  }

  // Call this once the window has processed a tick. Until then Fire drops further ticks of that
  // timer, so a slow window has at most one of them in its queue.
  void TickHandled(uint32_t id) override {
    AcquireSRWLockExclusive(&lock_);
    for (Slot& s : slots_) {
      if (s.id == id && s.active) s.waiting = false;
    }
    ReleaseSRWLockExclusive(&lock_);
  }

  // Windows expects each timeBeginPeriod to be matched by a timeEndPeriod with the same value.
  void BeginResolution(uint32_t ms) override { timeBeginPeriod(ms); }
  void EndResolution(uint32_t ms) override { timeEndPeriod(ms); }

  uint64_t NowMs() override {
    LARGE_INTEGER frequency{}, counter{};
    if (!QueryPerformanceFrequency(&frequency) || frequency.QuadPart <= 0) return GetTickCount64();
    QueryPerformanceCounter(&counter);
    uint64_t f = static_cast<uint64_t>(frequency.QuadPart);
    uint64_t c = static_cast<uint64_t>(counter.QuadPart);
    // Whole seconds and remainder are scaled apart, so the counter is not multiplied by 1000 as a
    // whole and cannot overflow. With f = 10000000 and c = 25000000 this gives 2 * 1000 + 5000000
    // * 1000 / 10000000 = 2500.
    return c / f * 1000 + c % f * 1000 / f;
  }

 private:
  static void CALLBACK TimerProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR);
  void Fire(UINT id, uint32_t index, uint32_t generation);

  SRWLOCK lock_ = SRWLOCK_INIT;
  Slot slots_[kMaxWin32TickTimers];
};

MultimediaTickTimers g_timers;

void CALLBACK MultimediaTickTimers::TimerProc(UINT id, UINT, DWORD_PTR user, DWORD_PTR, DWORD_PTR) {
  uint32_t value = static_cast<uint32_t>(user);
  g_timers.Fire(id, value & ((1u << kIndexBits) - 1), value >> kIndexBits);
}

void MultimediaTickTimers::Fire(UINT id, uint32_t index, uint32_t generation) {
  if (index >= kMaxWin32TickTimers) return;
  AcquireSRWLockExclusive(&lock_);
  Slot& s = slots_[index];
  // Decided before a one-shot slot is freed below, so its single tick is still posted.
  bool post = s.active && s.generation == generation && !s.waiting;
  // Copied under the lock, because the slot may belong to another timer once the lock is released.
  HWND window = s.window;
  UINT message = s.message;
  TickPayload payload = s.payload;
  if (post) s.waiting = true;
  if (s.active && s.generation == generation && !s.periodic) {
    s.active = false;  // a one-shot timer has ended; its slot is free again
    s.id = 0;
  }
  ReleaseSRWLockExclusive(&lock_);
  if (!post) return;
  if (payload == TickPayload::kIdInLParam) {
    PostMessageA(window, message, 0, static_cast<LPARAM>(id));
  } else {
    // This form carries the timer number in wParam and the time of the tick in lParam.
    PostMessageA(window, message, static_cast<WPARAM>(id), static_cast<LPARAM>(NowMs()));
  }
}

}  // namespace

TickTimerService& Win32TickTimers() { return g_timers; }

}  // namespace engine
