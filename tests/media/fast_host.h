// A headless media host whose clock moves only when a player waits, so a movie plays as fast as it
// decodes and presents (pictures into 32-bit memory surfaces, sound into a capture sink): for the
// movie element's tests and benchmark.
#pragma once
#include <atomic>
#include <cstdint>
#include <thread>

#include "media/headless_host.h"
#include "media/movie_player.h"

namespace media::mediatest {

class FastWaiter : public PlaybackWaiter {
 public:
  std::atomic<uint32_t> now{1000};
  uint32_t NowMs() override { return now; }
  bool Wait(uint32_t delayMs, PlayerSignals& signals) override {
    if (signals.Get(&PlayerSignals::stop)) return false;
    now += delayMs;
    std::this_thread::yield();
    return true;
  }
};

class FastHost : public HeadlessHost {
 public:
  FastHost() : HeadlessHost(true, 32) {}
  PlaybackWaiter& Waiter() override { return waiter_; }

 private:
  FastWaiter waiter_;
};

}  // namespace media::mediatest
