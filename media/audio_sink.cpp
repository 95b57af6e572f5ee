// The capture sink (see audio_sink.h).
#include "media/audio_sink.h"

#include <cstring>

namespace media {

// Refused calls change nothing and are not counted in opens_. The buffer pointers are stored, not
// their contents, and a reopen keeps samples_ and the counters, so recordings of successive opens
// run on in one sequence.
int32_t CaptureSink::Open(const AudioFormat& format, uint8_t* const buffers[kSinkBufferCount], uint32_t bytes,
                          AudioSinkListener* listener) {
  std::lock_guard<std::mutex> g(mutex_);
  if (failOpen_ || open_ || format.bitsPerSample != 16 || !listener) return -1;
  for (uint32_t b = 0; b < kSinkBufferCount; ++b) {
    buffers_[b] = buffers[b];
    queued_[b] = false;
  }
  bytes_ = bytes;
  listener_ = listener;
  open_ = true;
  ++opens_;
  return 0;
}

int32_t CaptureSink::Write(uint32_t index) {
  AudioSinkListener* notify = nullptr;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!open_ || index >= kSinkBufferCount || queued_[index]) return -1;
    const size_t at = samples_.size();
    // Whole 16-bit samples only: 4097 bytes would add 2048 samples and copy 4096 bytes.
    samples_.resize(at + bytes_ / 2);
    std::memcpy(samples_.data() + at, buffers_[index], bytes_ / 2 * 2);
    ++writes_;
    if (autoComplete_) {
      notify = listener_;
    } else {
      queued_[index] = true;
    }
  }
  // Called after the block has released mutex_, which is not recursive, so no listener code runs
  // under the sink's lock.
  if (notify) notify->BufferDone(index);
  return 0;
}

bool CaptureSink::Complete(uint32_t index) {
  AudioSinkListener* notify = nullptr;
  {
    std::lock_guard<std::mutex> g(mutex_);
    if (!open_ || index >= kSinkBufferCount || !queued_[index]) return false;
    // Cleared before the listener is told, so Write accepts this index again by then.
    queued_[index] = false;
    notify = listener_;
  }
  notify->BufferDone(index);
  return true;
}

int32_t CaptureSink::SetVolume(uint32_t volume) {
  std::lock_guard<std::mutex> g(mutex_);
  if (!open_) return -1;
  // Only recorded; the captured samples are not scaled.
  volume_ = volume;
  return 0;
}

void CaptureSink::Close() {
  std::lock_guard<std::mutex> g(mutex_);
  if (!open_) return;
  open_ = false;
  // Buffers still queued are dropped without a BufferDone, but their samples were captured in
  // Write and remain.
  queued_[0] = queued_[1] = false;
  listener_ = nullptr;
  ++closes_;
}

void CaptureSink::FailOpen(bool fail) {
  std::lock_guard<std::mutex> g(mutex_);
  // Checked only by Open, so a sink already open stays open.
  failOpen_ = fail;
}
std::vector<int16_t> CaptureSink::Samples() const {
  std::lock_guard<std::mutex> g(mutex_);
  return samples_;
}
uint32_t CaptureSink::Writes() const {
  std::lock_guard<std::mutex> g(mutex_);
  return writes_;
}
uint32_t CaptureSink::Opens() const {
  std::lock_guard<std::mutex> g(mutex_);
  return opens_;
}
uint32_t CaptureSink::Closes() const {
  std::lock_guard<std::mutex> g(mutex_);
  return closes_;
}
uint32_t CaptureSink::Volume() const {
  std::lock_guard<std::mutex> g(mutex_);
  return volume_;
}
bool CaptureSink::IsOpen() const {
  std::lock_guard<std::mutex> g(mutex_);
  return open_;
}

}  // namespace media
