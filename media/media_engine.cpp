// The media engine's start and stop (see media_engine.h).
#include "media/media_engine.h"

#include <chrono>

#include "media/stream_source.h"

namespace media {

namespace {

constexpr int32_t kOutOfMemory = 14;  // ERROR_OUTOFMEMORY, the engine's code for a failed table

struct EngineGlobals {
  MediaHost* host = nullptr;
  SoundDevice* soundDevice = nullptr;
  const ColourTables* colourTables = nullptr;
  const AudioTables* audioTables = nullptr;
  uint32_t reserved = 0;
  SoundDeviceTiming timing;
};

EngineGlobals g_engine;

}  // namespace

uint32_t SystemWaiter::NowMs() {
  using namespace std::chrono;
  // The steady clock is unaffected by changes to the system time; its starting point is arbitrary,
  // so only differences between readings mean anything.
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool SystemWaiter::Wait(uint32_t delayMs, PlayerSignals& signals) {
  std::unique_lock<std::mutex> g(signals.mutex);
  // wait_for returns the predicate's value, hence the negation: a timeout gives true, a stop gives
  // false. A change of run alone wakes the thread but the wait resumes, and a stop already set
  // returns at once.
  return !signals.changed.wait_for(g, std::chrono::milliseconds(delayMs), [&] { return signals.stop; });
}

int32_t StartMediaEngine(MediaHost* host) {
  EngineGlobals fresh;
  // Only the timing survives the reset, so values set before the start still apply. The reset
  // releases nothing, so a running engine must be stopped first.
  fresh.timing = g_engine.timing;
  g_engine = fresh;
  if (!host) return kMediaFail;
  g_engine.host = host;
  host->StartDirectDraw();
  g_engine.audioTables = &SharedAudioTables();
  g_engine.colourTables = SharedColourTables();
  // The host stays recorded on this path, so StopMediaEngine can still release DirectDraw.
  if (!g_engine.colourTables) return kOutOfMemory;
  std::unique_ptr<AudioSink> sink = host->CreateAudioSink();
  if (sink) CreateSoundDevice(kEngineSampleRate, std::move(sink), &g_engine.soundDevice, &g_engine.timing);
  return kMediaOk;
}

int32_t StopMediaEngine() {
  DestroySoundDevice(g_engine.soundDevice);
  g_engine.soundDevice = nullptr;
  g_engine.colourTables = nullptr;
  g_engine.audioTables = nullptr;
  // Goes through the host pointer, so it must run before that pointer is cleared; a repeated stop
  // skips it.
  if (g_engine.host) g_engine.host->StopDirectDraw();
  g_engine.host = nullptr;
  return kMediaOk;
}

MediaHost* EngineHost() { return g_engine.host; }
SoundDevice* EngineSoundDevice() { return g_engine.soundDevice; }
const ColourTables* EngineColourTables() { return g_engine.colourTables; }
void SetEngineSoundTiming(const SoundDeviceTiming& timing) { g_engine.timing = timing; }

}  // namespace media
