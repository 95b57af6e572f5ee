// Sound device and mixer (see sound_device.h).
#include "media/sound_device.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <new>
#include <thread>

#include "media/stream_source.h"

namespace media {

namespace {

constexpr uint32_t kHalfFilled[2] = {2, 4};  // bits of halfState
constexpr uint32_t kMixSamples = kSoundBufferFrames * 2;

int16_t Saturate16(int32_t v) { return static_cast<int16_t>(std::clamp(v, -32768, 32767)); }

// sum / d rounded to the nearest integer, ties to even (d > 0).
int32_t RoundDivEven(int32_t sum, int32_t d) {
  int32_t q = sum / d, r = sum % d;
  if (r < 0) {
    q -= 1;
    r += d;
  }
  if (2 * r > d || (2 * r == d && (q & 1))) ++q;
  return q;
}

// Layout index of the interpolation routine: (channels - 1) x 2 + (bytes per sample - 1).
int32_t RoutineIndex(uint32_t channels, uint32_t bits) {
  if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16)) return -1;
  return static_cast<int32_t>((channels - 1) * 2 + (bits / 8 - 1));
}

}  // namespace

// The device's state, shared by the device and its feeder thread so that a feeder that outlives a
// stop never touches freed memory.
struct SoundDeviceCore final : AudioSinkListener {
  uint32_t sampleRate = 0;
  SoundDeviceTiming timing;
  std::unique_ptr<AudioSink> sink;
  std::unique_ptr<uint8_t[]> buffers[kSinkBufferCount];

  // The device lock: output state, masks and voice slots.
  mutable std::mutex lock;
  uint32_t allocated = 0;
  uint32_t playing = 0;
  uint32_t flags = 0;
  std::thread feeder;  // running, draining, or finished and not yet joined
  MixerVoice slots[kMaxVoices];
  std::unique_ptr<uint8_t[]> sourceBuffers[kMaxVoices];
  std::unique_ptr<int16_t[]> mixBuffers[kMaxVoices];

  // The events: quit, the two buffer events and the feeder's end. Never held while calling anything.
  std::mutex signalMutex;
  std::condition_variable signal;
  bool quit = false;
  bool bufferDone[kSinkBufferCount] = {};
  bool feederEnded = true;
  bool orphaned = false;  // a stop gave up waiting; the feeder closes the output when it ends

  void BufferDone(uint32_t index) override {
    if (index >= kSinkBufferCount) return;
    std::lock_guard<std::mutex> g(signalMutex);
    bufferDone[index] = true;
    signal.notify_all();
  }

  // -1 quit, else the buffer whose event fired (cleared: auto reset).
  int32_t WaitForWork() {
    std::unique_lock<std::mutex> g(signalMutex);
    signal.wait(g, [&] { return quit || bufferDone[0] || bufferDone[1]; });
    if (quit) return -1;
    uint32_t which = bufferDone[0] ? 0 : 1;
    bufferDone[which] = false;
    return static_cast<int32_t>(which);
  }

  // Opens the sink (waveOut in the Windows build) over the two zeroed output buffers.
  int32_t OpenWaveOut() {
    if (flags & kSoundOutputOpen) return kMediaOk;
    uint8_t* raw[kSinkBufferCount];
    for (uint32_t b = 0; b < kSinkBufferCount; ++b) {
      std::memset(buffers[b].get(), 0, kSoundBufferBytes);
      raw[b] = buffers[b].get();
    }
    AudioFormat format{sampleRate, 2, 16};
    if (!sink || sink->Open(format, raw, kSoundBufferBytes, this) != 0) return kMediaFail;
    flags |= kSoundOutputOpen;
    return kMediaOk;
  }

  // Closes the sink, which returns the queued buffers.
  void CloseWaveOut() {
    if (!(flags & kSoundOutputOpen)) return;
    sink->Close();
    flags &= ~kSoundOutputOpen;
  }

  void MixPlayingVoices(int16_t* out) {
    const int16_t* mixes[kMaxVoices];
    uint32_t count = 0;
    for (uint32_t n = 0; n < kMaxVoices; ++n) {
      if (!(allocated & playing & (1u << n))) continue;
      ResampleVoice(&slots[n]);
      mixes[count++] = slots[n].mixBuffer;
    }
    MixVoiceBuffers(mixes, count, out);
  }

  void StopEndedVoices() {
    for (uint32_t n = 0; n < kMaxVoices; ++n)
      if ((playing & (1u << n)) && slots[n].ended) playing &= ~(1u << n);
  }

  // The feeder thread's body: mixes and queues each buffer the output hands back, and shuts the output
  // down on its own once no voice plays. The thread holds the state it runs on.
  void SoundFeederThread() {
    for (;;) {
      int32_t which = WaitForWork();
      if (which < 0) break;
      std::unique_lock<std::mutex> g(lock);
      MixPlayingVoices(reinterpret_cast<int16_t*>(buffers[which].get()));
      sink->Write(static_cast<uint32_t>(which));
      StopEndedVoices();
      if (playing != 0) continue;
      // No voice left: shut down on our own once the queued buffers have played.
      flags &= ~kSoundFeederRunning;
      g.unlock();
      {
        std::unique_lock<std::mutex> s(signalMutex);
        signal.wait_for(s, std::chrono::milliseconds(timing.drainMs), [&] { return quit; });
      }
      g.lock();
      CloseWaveOut();
      break;
    }
    bool closeItself;
    {
      std::lock_guard<std::mutex> s(signalMutex);
      feederEnded = true;
      closeItself = orphaned;
      signal.notify_all();
    }
    if (closeItself) {  // the stop that gave up on us left the output to us
      std::lock_guard<std::mutex> g(lock);
      flags &= ~kSoundFeederRunning;
      CloseWaveOut();
    }
  }

  // Called with the device lock held (in `g`): opens the output and starts the feeder.
  int32_t StartSoundOutput(std::unique_lock<std::mutex>& g) {
    JoinFinishedFeeder(g);
    if (flags & kSoundFeederRunning) return kMediaOk;
    if (OpenWaveOut() != kMediaOk) return kMediaFail;
    {
      std::lock_guard<std::mutex> s(signalMutex);
      quit = false;
      feederEnded = false;
      orphaned = false;
      bufferDone[0] = bufferDone[1] = true;  // fill and queue both buffers at once
    }
    try {
      feeder = std::thread(&SoundDeviceCore::SoundFeederThread, SharedFromDevice());
    } catch (...) {
      std::lock_guard<std::mutex> s(signalMutex);
      feederEnded = true;
      CloseWaveOut();
      return kMediaFail;
    }
    flags |= kSoundFeederRunning;
    return kMediaOk;
  }

  // A feeder that decided to shut down (draining its last buffers) is waited for before the output
  // opens again; the lock is released meanwhile.
  void JoinFinishedFeeder(std::unique_lock<std::mutex>& g) {
    while (!(flags & kSoundFeederRunning) && feeder.joinable()) {
      std::thread old = std::move(feeder);
      g.unlock();
      old.join();
      g.lock();
    }
  }

  // Stops the feeder (waiting without the lock) and closes the output. False when the feeder did not
  // end in time: it is left to end on its own and the lock is not re-taken.
  bool StopSoundOutput(std::unique_lock<std::mutex>& g) {
    if (feeder.joinable()) {
      std::thread t = std::move(feeder);
      g.unlock();
      bool ended;
      {
        std::unique_lock<std::mutex> s(signalMutex);
        quit = true;
        signal.notify_all();
        ended = signal.wait_for(s, std::chrono::milliseconds(timing.stopWaitMs), [&] { return feederEnded; });
        if (!ended) orphaned = true;
      }
      if (!ended) {
        t.detach();
        return false;
      }
      t.join();
      g.lock();
      flags &= ~kSoundFeederRunning;
    }
    CloseWaveOut();
    return true;
  }

  std::shared_ptr<SoundDeviceCore> SharedFromDevice() { return self.lock(); }
  std::weak_ptr<SoundDeviceCore> self;
};

// ---- Resampling ------------------------------------------------------------------------------

namespace {

void RefillVoiceHalf(MixerVoice* v, uint32_t half) {
  uint8_t* p = v->sourceBuffer + half * v->bytesPerHalf;
  std::memset(p, 0, v->bytesPerHalf);
  if (v->ended) return;
  if (v->fillSource->Decode(p) != 0) v->ended = 1;
}

int32_t Load16(const uint8_t* p) {
  int16_t s;
  std::memcpy(&s, p, 2);
  return s;
}

// One output frame (left, right) from frames i and j of the current half.
void Interpolate(const MixerVoice* v, const uint8_t* half, int32_t i, int32_t j, int32_t f, int16_t* out) {
  const int32_t w0 = 256 - f, w1 = f;
  switch (RoutineIndex(v->channels, v->bitsPerSample)) {
    case 0: {  // mono 8-bit
      int32_t s = half[i] * w0 + half[j] * w1 - 32768;
      out[0] = out[1] = Saturate16(s);
      break;
    }
    case 1: {  // mono 16-bit
      int32_t s = (Load16(half + 2 * i) * w0 + Load16(half + 2 * j) * w1 + 128) >> 8;
      out[0] = out[1] = Saturate16(s);
      break;
    }
    case 2:  // stereo 8-bit
      for (int32_t c = 0; c < 2; ++c) out[c] = Saturate16(half[2 * i + c] * w0 + half[2 * j + c] * w1 - 32768);
      break;
    case 3:  // stereo 16-bit
      for (int32_t c = 0; c < 2; ++c)
        out[c] = Saturate16((Load16(half + 4 * i + 2 * c) * w0 + Load16(half + 4 * j + 2 * c) * w1 + 128) >> 8);
      break;
    default: break;
  }
}

}  // namespace

void ResampleVoice(MixerVoice* v) {
  if (RoutineIndex(v->channels, v->bitsPerSample) < 0 || v->samplesPerHalf == 0) return;
  const uint32_t sph = v->samplesPerHalf;
  int16_t* out = v->mixBuffer;
  for (uint32_t n = 0; n < kSoundBufferFrames; ++n, out += 2) {
    uint32_t cur = v->halfState & 1;
    uint32_t i = v->position >> 16;
    // Step 1: the current half, refilled when needed; a used-up half hands over to the other one.
    while (i >= sph) {
      v->halfState &= ~kHalfFilled[cur];
      v->halfState ^= 1;
      cur ^= 1;
      v->position -= sph << 16;
      i -= sph;
    }
    if (!(v->halfState & kHalfFilled[cur])) {
      v->halfState |= kHalfFilled[cur];
      RefillVoiceHalf(v, cur);
    }
    // Step 2: the next frame, in the other half past the end of this one.
    int32_t j = static_cast<int32_t>(i) + 1;
    if (static_cast<uint32_t>(j) == sph) {
      if (v->ended) {
        j = static_cast<int32_t>(i);
      } else {
        uint32_t other = cur ^ 1;
        if (!(v->halfState & kHalfFilled[other])) {
          v->halfState |= kHalfFilled[other];
          RefillVoiceHalf(v, other);
        }
        if (cur == 1) j -= static_cast<int32_t>(2 * sph);
      }
    }
    // Step 3: interpolate on the top eight fraction bits.
    const uint8_t* half = v->sourceBuffer + cur * v->bytesPerHalf;
    Interpolate(v, half, static_cast<int32_t>(i), j, static_cast<int32_t>((v->position >> 8) & 0xFF), out);
    // Step 4: advance by the exact ratio.
    v->position += v->step;
    v->phaseRemainder += v->stepRemainder;
    if (v->phaseRemainder >= v->deviceRate) {
      v->phaseRemainder -= v->deviceRate;
      v->position += 1;
    }
  }
}

void MixVoiceBuffers(const int16_t* const* b, uint32_t count, int16_t* out) {
  switch (count) {
    case 0: std::memset(out, 0, kMixSamples * 2); break;
    case 1: std::memcpy(out, b[0], kMixSamples * 2); break;
    case 2:
      for (uint32_t k = 0; k < kMixSamples; ++k) out[k] = Saturate16((b[0][k] + b[1][k]) >> 1);
      break;
    case 3:
      for (uint32_t k = 0; k < kMixSamples; ++k) out[k] = Saturate16(RoundDivEven(b[0][k] + b[1][k] + b[2][k], 3));
      break;
    default:
      for (uint32_t k = 0; k < kMixSamples; ++k)
        out[k] = Saturate16(RoundDivEven(b[0][k] + b[1][k] + b[2][k] + b[3][k], 4));
      break;
  }
}

MixerVoice DescribeVoice(AudioDecoder* d, uint32_t bits) {
  MixerVoice v;
  v.sourceRate = d->sampleRate;
  v.channels = d->channels;
  v.bitsPerSample = bits;
  v.samplesPerHalf = d->samplesPerBlock;
  v.bytesPerHalf = v.samplesPerHalf * v.channels * bits / 8;
  v.fillSource = d;
  return v;
}

// ---- The device ------------------------------------------------------------------------------

SoundDevice::SoundDevice(std::shared_ptr<SoundDeviceCore> core) : core_(std::move(core)) {}

SoundDevice::~SoundDevice() {
  SoundDeviceCore& c = *core_;
  std::unique_lock<std::mutex> g(c.lock);
  if (!c.StopSoundOutput(g)) return;  // the feeder still runs: it frees the state when it ends
  for (uint32_t n = 0; n < kMaxVoices; ++n) {
    c.sourceBuffers[n].reset();
    c.mixBuffers[n].reset();
  }
  c.allocated = c.playing = 0;
}

int32_t CreateSoundDevice(uint32_t sampleRate, std::unique_ptr<AudioSink> sink, SoundDevice** out,
                          const SoundDeviceTiming* timing) {
  if (!out) return kMediaFail;
  *out = nullptr;
  if (sampleRate == 0 || sampleRate > kMaxVoiceRate || !sink) return kMediaFail;
  std::shared_ptr<SoundDeviceCore> core(new (std::nothrow) SoundDeviceCore);
  if (!core) return kMediaFail;
  core->self = core;
  core->sampleRate = sampleRate;
  if (timing) core->timing = *timing;
  core->sink = std::move(sink);
  for (auto& b : core->buffers) {
    b.reset(new (std::nothrow) uint8_t[kSoundBufferBytes]());
    if (!b) return kMediaFail;
  }
  *out = new (std::nothrow) SoundDevice(std::move(core));
  return *out ? kMediaOk : kMediaFail;
}

void DestroySoundDevice(SoundDevice* device) { delete device; }

int32_t SoundDevice::SetVolume(uint32_t volume) {
  std::lock_guard<std::mutex> g(core_->lock);
  if (!(core_->flags & kSoundOutputOpen)) return kMediaFail;
  return core_->sink->SetVolume(volume) == 0 ? kMediaOk : kMediaFail;
}

int32_t SoundDevice::FindVoiceIndex(const MixerVoice* voice) const {
  for (uint32_t n = 0; n < kMaxVoices; ++n)
    if (voice == &core_->slots[n] && (core_->allocated & (1u << n))) return static_cast<int32_t>(n);
  return kMediaFail;
}

int32_t SoundDevice::AddVoice(const MixerVoice& d, MixerVoice** voice) {
  if (!voice) return kMediaFail;
  *voice = nullptr;
  if (RoutineIndex(d.channels, d.bitsPerSample) < 0 || d.sourceRate == 0 || d.sourceRate > kMaxVoiceRate ||
      d.samplesPerHalf == 0 || d.samplesPerHalf > kMaxSamplesPerHalf || !d.fillSource ||
      d.bytesPerHalf != d.samplesPerHalf * d.channels * d.bitsPerSample / 8)
    return kMediaFail;
  std::unique_ptr<int16_t[]> mix(new (std::nothrow) int16_t[kMixSamples]());
  std::unique_ptr<uint8_t[]> source(new (std::nothrow) uint8_t[2 * static_cast<size_t>(d.bytesPerHalf)]());
  if (!mix || !source) return kMediaFail;
  SoundDeviceCore& c = *core_;
  std::lock_guard<std::mutex> g(c.lock);
  uint32_t n = 0;
  while (n < kMaxVoices && (c.allocated & (1u << n))) ++n;
  if (n == kMaxVoices) return kMediaFail;
  MixerVoice& v = c.slots[n];
  v = d;
  v.ended = 0;
  v.position = 0;
  v.halfState = 0;
  v.deviceRate = c.sampleRate;
  uint64_t scaled = static_cast<uint64_t>(d.sourceRate) << 16;
  v.step = static_cast<uint32_t>(scaled / c.sampleRate);
  v.stepRemainder = static_cast<uint32_t>(scaled % c.sampleRate);
  v.phaseRemainder = 0;
  v.sourceBuffer = source.get();
  v.mixBuffer = mix.get();
  c.sourceBuffers[n] = std::move(source);
  c.mixBuffers[n] = std::move(mix);
  c.allocated |= 1u << n;
  *voice = &v;
  return kMediaOk;
}

int32_t SoundDevice::StartVoice(MixerVoice* voice) {
  SoundDeviceCore& c = *core_;
  std::unique_lock<std::mutex> g(c.lock);
  if (FindVoiceIndex(voice) < 0) return kMediaFail;
  if (!(c.flags & kSoundFeederRunning) && c.StartSoundOutput(g) != kMediaOk) return kMediaFail;
  int32_t n = FindVoiceIndex(voice);  // the lock may have been released while an old feeder ended
  if (n < 0) return kMediaFail;
  voice->halfState = 0;
  voice->position = 0;
  voice->phaseRemainder = 0;
  voice->ended = 0;
  c.playing |= 1u << n;
  return kMediaOk;
}

int32_t SoundDevice::StopVoice(MixerVoice* voice, uint32_t stopOutput) {
  SoundDeviceCore& c = *core_;
  std::unique_lock<std::mutex> g(c.lock);
  int32_t n = FindVoiceIndex(voice);
  if (n < 0) return kMediaFail;
  c.playing &= ~(1u << n);
  if (stopOutput == 1 && c.playing == 0) c.StopSoundOutput(g);
  return kMediaOk;
}

int32_t SoundDevice::RemoveVoice(MixerVoice* voice) {
  SoundDeviceCore& c = *core_;
  std::lock_guard<std::mutex> g(c.lock);
  int32_t n = FindVoiceIndex(voice);
  if (n < 0) return kMediaFail;
  c.allocated &= ~(1u << n);
  c.playing &= ~(1u << n);
  c.slots[n] = MixerVoice{};
  c.sourceBuffers[n].reset();
  c.mixBuffers[n].reset();
  return kMediaOk;
}

uint32_t SoundDevice::AllocatedVoices() const {
  std::lock_guard<std::mutex> g(core_->lock);
  return core_->allocated;
}
uint32_t SoundDevice::PlayingVoices() const {
  std::lock_guard<std::mutex> g(core_->lock);
  return core_->playing;
}
uint32_t SoundDevice::Flags() const {
  std::lock_guard<std::mutex> g(core_->lock);
  return core_->flags;
}
uint32_t SoundDevice::SampleRate() const { return core_->sampleRate; }

}  // namespace media
