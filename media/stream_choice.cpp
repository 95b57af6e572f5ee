/*
 * Decides which video and audio stream of a container play, and builds the objects that decode the
 * audio. ChooseStreams opens a temporary source whose enumeration calls OnStreamFound for reported
 * streams; that callback fills the StreamChoice passed as user data. When the result shows the DVD
 * layout, short probes through a length-limited medium settle the audio codec. OpenAudioPath then
 * takes an audio description and opens a source of its own, so no read position carries over from
 * choosing to playing.
 */
#include "media/stream_choice.h"

namespace media {

namespace {

constexpr uint32_t kMpegReaderSize = 8192;  // MPEG audio and AC-3 rings, filled once at opening
constexpr uint32_t kPcmReaderSize = 1024;
// How far into a DVD-layout program stream the audio probes look: a few seconds at DVD's top rate of
// about 10 Mbit/s, well past the first packets of every stream.
constexpr uint64_t kAudioProbeBytes = 4u << 20;

// A zero container type marks a slot nobody has filled, since the sources report descriptions with
// a real type.
bool IsEmpty(const StreamInfo& i) { return i.containerType == 0; }

// A medium cut after its first `limit` bytes, so that a probe for a missing stream ends there.
struct CutMedium {
  MediaReadCallback callback;
  void* context;
  uint64_t limit;
};

int32_t ReadCutMedium(uint32_t offsetLow, uint32_t offsetHigh, void* buffer, uint32_t count, uint32_t* bytesRead,
                      void* context) {
  auto* cut = static_cast<CutMedium*>(context);
  const uint64_t offset = (uint64_t(offsetHigh) << 32) | offsetLow;
  *bytesRead = 0;
  // Success with zero bytes looks like the end of the medium, so a source searching for an absent
  // stream stops here instead of reading the whole file.
  if (offset >= cut->limit) return 0;
  // The check above keeps this subtraction from wrapping. With the limit at 4194304, a 2048-byte
  // read at 4194000 is cut to 304 bytes.
  if (count > cut->limit - offset) count = uint32_t(cut->limit - offset);
  return cut->callback(offsetLow, offsetHigh, buffer, count, bytesRead, cut->context);
}

}  // namespace

void OnStreamFound(const StreamInfo* info, void* user) {
  auto* choice = static_cast<StreamChoice*>(user);
  if (!info || !choice || !(info->flags & kStreamHasCoding)) return;
  switch (info->coding) {
    case kCodingMpegVideo:
    case kCodingOtherVideo:
      // Only an empty slot is filled, so a preset or an earlier stream is kept.
      if (IsEmpty(choice->video)) choice->video = *info;
      break;
    case kCodingWavePcm:
    case kCodingAc3:
    case kCodingMpegAudio:
      if (IsEmpty(choice->audio)) choice->audio = *info;
      break;
    case kCodingPrivate:
      switch (info->streamId) {
        // Private streams set one bit each, so neither their order nor a repeat changes the final
        // mask.
        case 0x1BD: choice->privateMarkers |= 1; break;
        case 0x1BF: choice->privateMarkers |= 2; break;
        case 0x1B8: choice->privateMarkers |= 4; break;
        case 0x1B9: choice->privateMarkers |= 8; break;
        default: break;
      }
      break;
    default: break;
  }
}

bool ProgramStreamCarries(MediaReadCallback callback, void* context, const StreamInfo& stream) {
  // The source keeps a pointer to this local, so it must be destroyed before the function returns.
  CutMedium cut{callback, context, kAudioProbeBytes};
  StreamSource* source = nullptr;
  if (OpenStreamSource(ReadCutMedium, &cut, kContainerProgramStream, &source) != kMediaOk) return false;
  uint8_t byte = 0;
  // Read skips packets of other streams until it finds payload, so one delivered byte proves the
  // stream is there.
  const bool found = source->SelectStream(stream) == kMediaOk && source->Read(&byte, 1) == 1;
  DestroyStreamSource(source);
  return found;
}

int32_t ChooseStreams(MediaReadCallback callback, void* context, uint32_t containerType, StreamChoice* choice) {
  if (!choice) return kMediaFail;
  *choice = StreamChoice{};
  if (containerType == kContainerProgramStream) {
    choice->video = {3, 3, kCodingMpegVideo, 0x1E0, 0, 0, 0, 0};
    choice->audio = {3, 3, kCodingMpegAudio, 0x1C0, 0, 0, 0, 0};
  }
  StreamSource* source = nullptr;
  if (OpenStreamSource(callback, context, containerType, &source) != kMediaOk) return kMediaFail;
  // A transport stream also counts entries whose type it does not report, so the count can be
  // non-zero while both slots stay empty.
  choice->streamCount = source->EnumerateStreams(OnStreamFound, choice);
  DestroyStreamSource(source);
  if (choice->streamCount == 0) return kMediaFail;
  // Four reports that set all four bits (1 + 2 + 4 + 8 = 15) mean each private stream came once
  // and nothing else did.
  if (choice->streamCount == 4 && choice->privateMarkers == 15) {
    // The DVD layout: its system header names stream classes, not streams. AC-3 sub-stream 0x80 plays
    // unless the stream carries MPEG audio 0xC0 and no such sub-stream.
    const StreamInfo ac3{3, 7, kCodingAc3, 0x1BD, 0x80, 0, 0, 0};
    const StreamInfo mpegAudio{3, 3, kCodingMpegAudio, 0x1C0, 0, 0, 0, 0};
    choice->video = {3, 3, kCodingMpegVideo, 0x1E0, 0, 0, 0, 0};
    // Finding AC-3 skips the second probe; finding neither stream still gives AC-3.
    choice->audio = ProgramStreamCarries(callback, context, ac3) || !ProgramStreamCarries(callback, context, mpegAudio)
                        ? ac3
                        : mpegAudio;
  }
  return kMediaOk;
}

// Any pointers already in the path are overwritten, not freed, so close a used path before opening
// it again.
int32_t OpenAudioPath(MediaReadCallback callback, void* context, uint32_t containerType, const StreamInfo& audio,
                      AudioPath* path) {
  if (!path) return kMediaFail;
  *path = AudioPath{};
  int32_t result = OpenStreamSource(callback, context, containerType, &path->source);
  if (result != kMediaOk) return result;
  switch (audio.coding) {
    case kCodingWavePcm:
      // The order matters: the source first stands at the "fmt " chunk, so the refill and decoder
      // creation come before SelectStream moves it to "data".
      result = path->source->SelectFormat(audio);
      if (result == kMediaOk) result = CreateBitReader(kPcmReaderSize, path->source, &path->reader);
      if (result == kMediaOk) result = path->reader->Refill(kPcmReaderSize);
      if (result == kMediaOk) result = CreatePcmDecoder(path->reader, &path->decoder);
      if (result == kMediaOk) {
        path->reader->Reset(kPcmReaderSize);
        result = path->source->SelectStream(audio);
      }
      break;
    case kCodingAc3:
    case kCodingMpegAudio:
      result = path->source->SelectStream(audio);
      if (result == kMediaOk) result = CreateBitReader(kMpegReaderSize, path->source, &path->reader);
      if (result == kMediaOk) result = path->reader->Refill(kMpegReaderSize);
      if (result == kMediaOk)
        result = audio.coding == kCodingAc3 ? CreateAc3Decoder(path->reader, &path->decoder)
                                            : CreateMpegAudioDecoder(path->reader, &path->decoder);
      break;
    case kCodingPcm:
      result = path->source->SelectStream(audio);
      if (result == kMediaOk) result = CreateBitReader(kPcmReaderSize, path->source, &path->reader);
      if (result == kMediaOk) result = CreatePcmDecoder(path->reader, &path->decoder);
      break;
    default: result = kMediaNoData; break;
  }
  // Pieces not reached are still null here, because the path was cleared at the start.
  if (result != kMediaOk) CloseAudioPath(path);
  return result;
}

void CloseAudioPath(AudioPath* path) {
  if (!path) return;
  DestroyBitReader(path->reader);
  DestroyStreamSource(path->source);
  DestroyAudioDecoder(path->decoder);
  *path = AudioPath{};
}

}  // namespace media
