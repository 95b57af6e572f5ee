// Sound device and mixer: the media engine's one audio output. Up to four voices, each pulling
// decoded PCM from its fill source (an AudioDecoder) a block at a time, are resampled to the device
// rate by linear interpolation and averaged into one of two 16384-byte output buffers (4096 stereo
// frames of 16-bit samples, 85.3 ms at 48 kHz). A feeder thread mixes a buffer each time the audio
// sink reports one played, and shuts the output down by itself about a second after the last voice
// stopped.
//
// Resampling runs on a 16.16 phase with an exact remainder, so every source rate plays at its true
// speed; the interpolation weights are (256 - f, f) on the top eight fraction bits, so a 48 kHz
// 16-bit source passes through bit-exact and 8-bit silence (128) stays silence. Sources of 8-bit
// unsigned or 16-bit signed PCM, mono or stereo, are mixed; other layouts are refused by AddVoice.
// Mixed samples saturate.
//
// Threads: callers on any thread; the feeder thread; the sink's completion thread, which only sets a
// buffer flag. The device lock guards the output state, both voice masks and the voice slots; fill
// sources are called under it, on the feeder thread. Nobody holds it while waiting for the feeder.
//
// Memory: the device owns its sink, buffers, thread and voice buffers; a voice's fill source belongs
// to whoever added the voice and must outlive the voice (RemoveVoice first, then free the source).
// Nothing the feeder uses is freed while it runs: a feeder that does not end within the stop wait is
// left to finish on its own and takes the last reference to the device's state with it.
#pragma once
#include <cstdint>
#include <memory>

#include "media/audio_decoder.h"
#include "media/audio_sink.h"

namespace media {

inline constexpr uint32_t kSoundBufferBytes = 0x4000;  // one output buffer: 4096 frames x 2 x 16 bit
inline constexpr uint32_t kSoundBufferFrames = kSoundBufferBytes / 4;
inline constexpr uint32_t kMaxVoices = 4;
inline constexpr uint32_t kEngineSampleRate = 48000;
// The highest source rate a voice accepts: four times the device rate covers every WAVE and MPEG rate.
inline constexpr uint32_t kMaxVoiceRate = 192000;
// The largest block a voice pulls at once; the 16.16 phase needs frame indices below 65536, and no
// decoder of the engine delivers more than 1536 frames (AC-3) per block.
inline constexpr uint32_t kMaxSamplesPerHalf = 0x8000;
inline constexpr uint32_t kFeederDrainMs = 1000;     // queued buffers play out before the output closes
inline constexpr uint32_t kFeederStopWaitMs = 2000;  // how long a stop waits for the feeder thread

// Flags of the device.
inline constexpr uint32_t kSoundOutputOpen = 1;
inline constexpr uint32_t kSoundFeederRunning = 2;

// A voice: the caller fills sourceRate, channels, bitsPerSample, samplesPerHalf, bytesPerHalf and
// fillSource; AddVoice sets the rest.
struct MixerVoice {
  uint32_t sourceRate = 0;
  uint32_t channels = 0;       // 1 or 2
  uint32_t bitsPerSample = 0;  // 8 (unsigned) or 16 (signed)
  uint32_t ended = 0;
  uint32_t samplesPerHalf = 0;  // frames in one block of the source
  uint32_t bytesPerHalf = 0;
  uint32_t position = 0;       // 16.16 source frames into the current half
  uint32_t step = 0;           // 16.16 source frames per output frame (integer part of the exact ratio)
  uint32_t stepRemainder = 0;  // (sourceRate << 16) mod deviceRate
  uint32_t deviceRate = 0;
  uint32_t phaseRemainder = 0;      // accumulated remainder, below the device rate
  uint8_t* sourceBuffer = nullptr;  // two halves of bytesPerHalf each
  uint32_t halfState = 0;           // bit 0 current half; bit 1 half 0 filled; bit 2 half 1 filled
  AudioDecoder* fillSource = nullptr;
  int16_t* mixBuffer = nullptr;  // this voice's resampled 4096 stereo frames
};

// The descriptor of a voice fed by the decoder, in the decoder's layout (bits per sample given, as a
// decoder may deliver another width than it reports).
MixerVoice DescribeVoice(AudioDecoder* decoder, uint32_t bitsPerSample);

// Timings a test may shorten; the defaults are the engine's.
struct SoundDeviceTiming {
  uint32_t drainMs = kFeederDrainMs;
  uint32_t stopWaitMs = kFeederStopWaitMs;
};

struct SoundDeviceCore;

class SoundDevice {
 public:
  ~SoundDevice();
  SoundDevice(const SoundDevice&) = delete;
  SoundDevice& operator=(const SoundDevice&) = delete;

  // Packed volume to the open output (low word left, high word right): 0, or E_FAIL while closed.
  int32_t SetVolume(uint32_t volume);
  // Copies the descriptor into the lowest free slot: 0 and the voice handle, or E_FAIL when four
  // voices are allocated, the layout has no mixing routine, the rate is 0 or above kMaxVoiceRate, the
  // block is empty, above kMaxSamplesPerHalf or not bytesPerHalf long, there is no fill source, or an
  // allocation fails. The voice does not play yet.
  int32_t AddVoice(const MixerVoice& descriptor, MixerVoice** voice);
  // Starts the output when needed, then plays the voice from a fresh block.
  int32_t StartVoice(MixerVoice* voice);
  // Stops mixing the voice; with stopOutput 1 and no voice left playing, stops the output.
  int32_t StopVoice(MixerVoice* voice, uint32_t stopOutput);
  // Frees the voice's slot and buffers.
  int32_t RemoveVoice(MixerVoice* voice);

  // State, for the engine's diagnostics and for tests.
  uint32_t AllocatedVoices() const;
  uint32_t PlayingVoices() const;
  uint32_t Flags() const;
  uint32_t SampleRate() const;
  // Slot index 0-3 of an allocated voice, else E_FAIL.
  int32_t FindVoiceIndex(const MixerVoice* voice) const;

 private:
  friend int32_t CreateSoundDevice(uint32_t, std::unique_ptr<AudioSink>, SoundDevice**, const SoundDeviceTiming*);
  explicit SoundDevice(std::shared_ptr<SoundDeviceCore> core);
  std::shared_ptr<SoundDeviceCore> core_;
};

// Makes a device at the rate over the sink (the output is opened by the first StartVoice): 0 or E_FAIL.
int32_t CreateSoundDevice(uint32_t sampleRate, std::unique_ptr<AudioSink> sink, SoundDevice** out,
                          const SoundDeviceTiming* timing = nullptr);
// Stops the output, removes the voices and frees the device; null is accepted.
void DestroySoundDevice(SoundDevice* device);

// The mixer's arithmetic, exposed for tests and benchmarks.
// Resamples 4096 frames of the voice into its mix buffer (refilling halves from the fill source).
void ResampleVoice(MixerVoice* voice);
// Combines the mix buffers of `count` voices (0-4) into `out` (8192 samples), saturating.
void MixVoiceBuffers(const int16_t* const* buffers, uint32_t count, int16_t* out);

}  // namespace media
