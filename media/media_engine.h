// The media engine: its process-wide start and stop, and what it needs from the platform. Players
// (movie_player.h) take the sound device, the colour tables and the audio tables from here.
//
// The platform comes in through a MediaHost: the audio sink of the sound device (waveOut on Windows),
// DirectDraw when present, a display factory per player window, and the waiter that paces the
// pictures. The Windows host lives in media/win/; tests install their own.
//
// Memory: the engine owns its sound device and tables; the host stays the caller's and must outlive
// StopMediaEngine.
#pragma once
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>

#include "media/audio_decoder.h"
#include "media/audio_sink.h"
#include "media/sound_device.h"
#include "media/video/colour.h"
#include "media/video_display.h"

namespace media {

// The events of a player's playback thread (all manual reset): stop (set only by destruction), run
// (set = playing). One mutex and condition serve all of them.
struct PlayerSignals {
  std::mutex mutex;
  std::condition_variable changed;
  bool stop = false;
  bool run = false;

  void Set(bool PlayerSignals::*flag, bool value) {
    std::lock_guard<std::mutex> g(mutex);
    this->*flag = value;
    changed.notify_all();
  }
  bool Get(bool PlayerSignals::*flag) {
    std::lock_guard<std::mutex> g(mutex);
    return this->*flag;
  }
};

// Time and waits of the playback thread, in milliseconds.
class PlaybackWaiter {
 public:
  virtual ~PlaybackWaiter() = default;
  virtual uint32_t NowMs() = 0;
  // Waits delayMs (true) unless the stop event comes first (false).
  virtual bool Wait(uint32_t delayMs, PlayerSignals& signals) = 0;
  // The fine timer resolution held while a playback thread runs.
  virtual void BeginResolution() {}
  virtual void EndResolution() {}
};

// The waiter over the steady clock of the C++ library.
class SystemWaiter : public PlaybackWaiter {
 public:
  uint32_t NowMs() override;
  bool Wait(uint32_t delayMs, PlayerSignals& signals) override;
};

class MediaHost {
 public:
  virtual ~MediaHost() = default;
  // The sound device's output; null when there is none (the engine then has no sound device).
  virtual std::unique_ptr<AudioSink> CreateAudioSink() = 0;
  // Makes the display factory of a player's window (it holds the window's DC); null on failure.
  virtual std::unique_ptr<DisplayFactory> OpenWindow(void* window) = 0;
  virtual PlaybackWaiter& Waiter() = 0;
  // DirectDraw, when the platform has it: loaded at start, released at stop.
  virtual void StartDirectDraw() {}
  virtual void StopDirectDraw() {}
};

// Starts the engine over the host: 0, or 14 (out of memory) when a table cannot be built. A missing
// sound device is not an error.
int32_t StartMediaEngine(MediaHost* host);
// Destroys the sound device and releases DirectDraw; every player must be gone.
int32_t StopMediaEngine();

// The engine globals (null before the start and after the stop).
MediaHost* EngineHost();
SoundDevice* EngineSoundDevice();
const ColourTables* EngineColourTables();

// Timings of the engine's sound device (tests shorten them before the start).
void SetEngineSoundTiming(const SoundDeviceTiming& timing);

}  // namespace media
