// Stream choice of the movie player: which video and audio stream of a container play, and the audio
// path (source, bit reader, decoder) that plays one. The container itself is sniffed with
// SniffContainerType (stream_source.h).
//
// Rules: in a program stream video 0xE0 and MPEG audio 0xC0 are preset (the first description of each
// kind wins, so they always play); otherwise the first reported video and audio streams play; a
// program stream whose system header lists exactly the private streams 0xB8, 0xB9, 0xBD and 0xBF (the
// DVD layout) plays video 0xE0 with AC-3 sub-stream 0x80 of private stream 1, unless its first
// packets carry MPEG audio 0xC0 and no sub-stream 0x80 (a DVD-layout stream with MPEG audio).
//
// Memory: OpenAudioPath allocates the path's pieces; CloseAudioPath frees them (decoder last, after the
// caller has stopped using it).
#pragma once
#include <cstdint>

#include "media/audio_decoder.h"
#include "media/bitreader.h"
#include "media/stream_source.h"

namespace media {

struct StreamChoice {
  StreamInfo video{};
  StreamInfo audio{};
  uint32_t privateMarkers = 0;  // 1 stream 0xBD, 2 0xBF, 4 0xB8, 8 0xB9
  uint32_t streamCount = 0;
};

// The enumeration callback: user is a StreamChoice.
void OnStreamFound(const StreamInfo* info, void* user);

// Opens a source of the container type, enumerates its streams and fills the choice. 0, or E_FAIL when
// the source cannot be opened or reports no stream.
int32_t ChooseStreams(MediaReadCallback callback, void* context, uint32_t containerType, StreamChoice* choice);

// True when the first packets of a program stream (its first 4 MB) carry payload of the stream.
bool ProgramStreamCarries(MediaReadCallback callback, void* context, const StreamInfo& stream);

struct AudioPath {
  StreamSource* source = nullptr;
  BitReader* reader = nullptr;
  AudioDecoder* decoder = nullptr;
};

// Opens the audio path of a description (codings 3 PCM, 4 WAVE PCM, 5 AC-3, 6 MPEG audio). 0, E_FAIL,
// or -3 for other codings. On failure the pieces built so far are freed.
int32_t OpenAudioPath(MediaReadCallback callback, void* context, uint32_t containerType, const StreamInfo& audio,
                      AudioPath* path);
void CloseAudioPath(AudioPath* path);

}  // namespace media
