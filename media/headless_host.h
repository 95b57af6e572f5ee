// A media host without a screen or a sound card: pictures go to memory surfaces of the chosen depth,
// the sound device's output to a capture sink, and pacing runs on the system clock. For tools that
// play a medium without a window, and for fuzzing the player.
//
// Memory: the host owns nothing the engine does not give back; the capture sink belongs to the
// engine's sound device (valid from StartMediaEngine to StopMediaEngine).
#pragma once
#include <cstdint>
#include <memory>
#include <vector>

#include "media/media_engine.h"

namespace media {

// A display surface in memory; Present does nothing.
class MemorySurface : public VideoDisplay {
 public:
  int32_t Lock(uint8_t** pixels, ptrdiff_t* pitch, uint32_t* format) override;
  void Unlock() override {}
  int32_t Present(void*) override { return 0; }
  std::vector<uint8_t> bits;
};

class HeadlessHost : public MediaHost {
 public:
  explicit HeadlessHost(bool withSound = true, uint32_t depth = 32) : withSound_(withSound), depth_(depth) {}
  std::unique_ptr<AudioSink> CreateAudioSink() override;
  std::unique_ptr<DisplayFactory> OpenWindow(void* window) override;
  PlaybackWaiter& Waiter() override { return waiter_; }
  // The capture sink of the engine's sound device (null without sound).
  CaptureSink* Capture() const { return capture_; }

 private:
  bool withSound_;
  uint32_t depth_;
  SystemWaiter waiter_;
  CaptureSink* capture_ = nullptr;
};

}  // namespace media
