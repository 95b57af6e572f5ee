// waveOut audio sink (see wave_out_sink.h).
#include "media/win/wave_out_sink.h"

#include <windows.h>

#include <atomic>
#include <mmsystem.h>

namespace media {

namespace {

// Lends the caller's buffers to waveOut under fixed indexes: Write queues a buffer by index, and
// the callback reports the same index when it has played. The buffers and the listener must
// outlive the open device.
class WaveOutSink : public AudioSink {
 public:
  ~WaveOutSink() override { Close(); }

  int32_t Open(const AudioFormat& format, uint8_t* const buffers[kSinkBufferCount], uint32_t bytes,
               AudioSinkListener* listener) override {
    if (out_ || !listener) return -1;
    WAVEFORMATEX wf = {};
    wf.wFormatTag = WAVE_FORMAT_PCM;
    wf.nChannels = static_cast<WORD>(format.channels);
    wf.nSamplesPerSec = format.sampleRate;
    wf.wBitsPerSample = static_cast<WORD>(format.bitsPerSample);
    // Bytes for one sample of all channels: 2 channels of 16 bits give 4, and at 44100 Hz the next
    // line makes 176400 bytes a second.
    wf.nBlockAlign = static_cast<WORD>(format.channels * format.bitsPerSample / 8);
    wf.nAvgBytesPerSec = wf.nSamplesPerSec * wf.nBlockAlign;
    listener_ = listener;
    // Cleared before the device opens, because an earlier Close leaves it set and the callback
    // would then stay silent.
    closing_ = false;
    if (waveOutOpen(&out_, WAVE_MAPPER, &wf, reinterpret_cast<DWORD_PTR>(&WaveOutCallback),
                    reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION) != MMSYSERR_NOERROR) {
      out_ = nullptr;
      return -1;
    }
    for (uint32_t b = 0; b < kSinkBufferCount; ++b) {
      headers_[b] = WAVEHDR{};
      headers_[b].lpData = reinterpret_cast<LPSTR>(buffers[b]);
      headers_[b].dwBufferLength = bytes;
      if (waveOutPrepareHeader(out_, &headers_[b], sizeof(WAVEHDR)) != MMSYSERR_NOERROR) {
        // Close unprepares only the headers marked so far, so a failure at the second one still
        // cleans up the first.
        Close();
        return -1;
      }
      prepared_[b] = true;
    }
    return 0;
  }

  int32_t Write(uint32_t index) override {
    if (!out_ || index >= kSinkBufferCount) return -1;
    return waveOutWrite(out_, &headers_[index], sizeof(WAVEHDR)) == MMSYSERR_NOERROR ? 0 : -1;
  }

  int32_t SetVolume(uint32_t volume) override {
    if (!out_) return -1;
    return waveOutSetVolume(out_, volume) == MMSYSERR_NOERROR ? 0 : -1;
  }

  void Close() override {
    if (!out_) return;
    // Set before the reset, which returns the queued buffers as done; the callback must not report
    // those to the listener.
    closing_ = true;
    waveOutReset(out_);
    for (uint32_t b = 0; b < kSinkBufferCount; ++b) {
      // A header still queued cannot be unprepared, hence the reset first.
      if (prepared_[b]) waveOutUnprepareHeader(out_, &headers_[b], sizeof(WAVEHDR));
      prepared_[b] = false;
    }
    waveOutClose(out_);
    out_ = nullptr;
  }

 private:
  // Runs on the driver's thread: only reports which buffer is done.
  static void CALLBACK WaveOutCallback(HWAVEOUT, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR) {
    if (message != WOM_DONE) return;
    auto* self = reinterpret_cast<WaveOutSink*>(instance);
    if (self->closing_) return;
    auto* header = reinterpret_cast<WAVEHDR*>(param1);
    // The header's address identifies its buffer.
    for (uint32_t b = 0; b < kSinkBufferCount; ++b)
      if (header == &self->headers_[b]) self->listener_->BufferDone(b);
  }

  HWAVEOUT out_ = nullptr;
  WAVEHDR headers_[kSinkBufferCount] = {};
  bool prepared_[kSinkBufferCount] = {};
  AudioSinkListener* listener_ = nullptr;
  // Atomic because Close sets it while the driver's thread may be reading it.
  std::atomic<bool> closing_{false};
};

}  // namespace

std::unique_ptr<AudioSink> CreateWaveOutSink() { return std::make_unique<WaveOutSink>(); }

}  // namespace media
