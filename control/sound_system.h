// What the control's sound commands need of the platform: waveform output with queued buffers (the
// system's waveOut on Windows), the MCI sequencer for MIDI files, and read-only file mappings. The
// Windows table is control/win/sound_win.cpp; tests install recording stand-ins. Without an
// installed system there is no audio device and the sound commands do nothing.
//
// Threads: every call comes from the window thread; a waveform output reports finished buffers on a
// thread of its own (the driver's), through the callback given at opening.
//
// Memory: the system is owned by whoever installs it and must outlive its use; a WaveBuffer belongs
// to the caller, which keeps it alive from PrepareWave to UnprepareWave.
#pragma once
#include <cstdint>

namespace control {

// The PCM layout of a waveform output.
struct WaveFormat {
  uint32_t channels;
  uint32_t sampleRate;
  uint32_t bitsPerSample;
  uint32_t blockAlign;
  uint32_t bytesPerSecond;
};

// A buffer queued on a waveform output: `length` bytes at `data`. `system` is the platform's own
// header (a WAVEHDR on Windows), made by PrepareWave.
struct WaveBuffer {
  uint8_t* data;
  uint32_t length;
  void* system;
};

// Called on the output's thread when a queued buffer has been played (or returned by ResetWave).
using WaveDoneCallback = void (*)(void* output, WaveBuffer* buffer);

class SoundSystem {
 public:
  virtual ~SoundSystem() = default;
  virtual uint32_t WaveDeviceCount() = 0;
  // 0 and the open output, or non-zero.
  virtual int32_t OpenWave(const WaveFormat& format, WaveDoneCallback done, void** output) = 0;
  // The output's volume: low word left, high word right.
  virtual uint32_t GetWaveVolume(void* output) = 0;
  virtual int32_t SetWaveVolume(void* output, uint32_t volume) = 0;
  virtual int32_t PrepareWave(void* output, WaveBuffer* buffer) = 0;
  virtual int32_t WriteWave(void* output, WaveBuffer* buffer) = 0;
  virtual void UnprepareWave(void* output, WaveBuffer* buffer) = 0;
  // Stops the output and returns every queued buffer.
  virtual void ResetWave(void* output) = 0;
  virtual void CloseWave(void* output) = 0;
  // MCI: opens the file on the device the system chooses by its type (0 and the device), plays it
  // without notification, closes it.
  virtual int32_t OpenMci(const char* path, uint32_t* device) = 0;
  virtual int32_t PlayMci(uint32_t device) = 0;
  virtual void CloseMci(uint32_t device) = 0;
  // A read-only view of a whole file: 0, its bytes and size and a handle for UnmapFile; non-zero
  // when it cannot be opened or mapped.
  virtual int32_t MapFile(const char* path, const uint8_t** data, uint64_t* size, void** mapping) = 0;
  virtual void UnmapFile(void* mapping) = 0;
};

// Installs the platform's sound system (null: none, no audio device).
void SetSoundSystem(SoundSystem* system);
SoundSystem* GetSoundSystem();

}  // namespace control
