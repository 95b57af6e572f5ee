// Audio sink: where the sound device's two output buffers go. The Windows build plays them through
// waveOut (media/win/wave_out_sink.h); tests and tools use the CaptureSink below, which keeps every
// queued buffer.
//
// A sink plays PCM in the format given to Open from two buffers that the sound device owns and that
// stay valid from Open to Close. Write queues one of them; when the sink has played it, it calls the
// listener's BufferDone with the buffer's index, on a thread of its own choosing. BufferDone must be
// cheap and must not call back into the sink.
//
// Memory: the sound device owns its sink; the sink does not own the buffers or the listener.
#pragma once
#include <cstdint>
#include <mutex>
#include <vector>

namespace media {

inline constexpr uint32_t kSinkBufferCount = 2;  // the device's double buffering

struct AudioFormat {
  uint32_t sampleRate;
  uint32_t channels;
  uint32_t bitsPerSample;
};

class AudioSinkListener {
 public:
  virtual void BufferDone(uint32_t index) = 0;

 protected:
  ~AudioSinkListener() = default;
};

class AudioSink {
 public:
  virtual ~AudioSink() = default;
  // Opens the output for the two buffers of `bytes` bytes each: 0 or an error (no output then).
  virtual int32_t Open(const AudioFormat& format, uint8_t* const buffers[kSinkBufferCount], uint32_t bytes,
                       AudioSinkListener* listener) = 0;
  // Queues buffer `index` (0 or 1) whole: 0 or an error.
  virtual int32_t Write(uint32_t index) = 0;
  // Packed volume: low word left, high word right, 0xFFFF full.
  virtual int32_t SetVolume(uint32_t volume) = 0;
  // Stops playing, returns queued buffers and closes the output. No BufferDone arrives afterwards.
  virtual void Close() = 0;
};

// A sink that records what it is given. With autoComplete every Write is reported done at once (the
// feeder then runs as fast as it can mix); without it, the test completes buffers with Complete.
class CaptureSink : public AudioSink {
 public:
  explicit CaptureSink(bool autoComplete = true) : autoComplete_(autoComplete) {}

  int32_t Open(const AudioFormat& format, uint8_t* const buffers[kSinkBufferCount], uint32_t bytes,
               AudioSinkListener* listener) override;
  int32_t Write(uint32_t index) override;
  int32_t SetVolume(uint32_t volume) override;
  void Close() override;

  // Reports buffer `index` played; false when it is not queued.
  bool Complete(uint32_t index);

  // Test controls and observations (all thread-safe).
  void FailOpen(bool fail);
  std::vector<int16_t> Samples() const;  // every written buffer, in order
  uint32_t Writes() const;
  uint32_t Opens() const;
  uint32_t Closes() const;
  uint32_t Volume() const;
  bool IsOpen() const;

 private:
  mutable std::mutex mutex_;
  bool autoComplete_;
  bool failOpen_ = false;
  bool open_ = false;
  bool queued_[kSinkBufferCount] = {};
  uint8_t* buffers_[kSinkBufferCount] = {};
  uint32_t bytes_ = 0;
  AudioSinkListener* listener_ = nullptr;
  std::vector<int16_t> samples_;
  uint32_t writes_ = 0, opens_ = 0, closes_ = 0, volume_ = 0xFFFFFFFFu;
};

}  // namespace media
