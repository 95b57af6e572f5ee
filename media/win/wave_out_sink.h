// The sound device's output through the Windows waveform-audio output (waveOut): the WAVE_MAPPER
// device opened with a callback function, two prepared headers over the device's buffers, and a
// completion callback that only tells the device which buffer has played.
//
// Memory: the sink owns the open device and its headers; the buffers and the listener belong to the
// sound device.
#pragma once
#include <memory>

#include "media/audio_sink.h"

namespace media {

std::unique_ptr<AudioSink> CreateWaveOutSink();

}  // namespace media
