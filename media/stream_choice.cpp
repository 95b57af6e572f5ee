#include "media/stream_choice.h"

namespace media {

namespace {

constexpr uint32_t kMpegReaderSize = 8192;  // MPEG audio and AC-3 rings, filled once at opening
constexpr uint32_t kPcmReaderSize = 1024;

bool IsEmpty(const StreamInfo& i) { return i.containerType == 0; }

}  // namespace

void OnStreamFound(const StreamInfo* info, void* user) {
  auto* choice = static_cast<StreamChoice*>(user);
  if (!info || !choice || !(info->flags & kStreamHasCoding)) return;
  switch (info->coding) {
    case kCodingMpegVideo:
    case kCodingOtherVideo:
      if (IsEmpty(choice->video)) choice->video = *info;
      break;
    case kCodingWavePcm:
    case kCodingAc3:
    case kCodingMpegAudio:
      if (IsEmpty(choice->audio)) choice->audio = *info;
      break;
    case kCodingPrivate:
      switch (info->streamId) {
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

int32_t ChooseStreams(MediaReadCallback callback, void* context, uint32_t containerType, StreamChoice* choice) {
  if (!choice) return kMediaFail;
  *choice = StreamChoice{};
  if (containerType == kContainerProgramStream) {
    choice->video = {3, 3, kCodingMpegVideo, 0x1E0, 0, 0, 0, 0};
    choice->audio = {3, 3, kCodingMpegAudio, 0x1C0, 0, 0, 0, 0};
  }
  StreamSource* source = nullptr;
  if (OpenStreamSource(callback, context, containerType, &source) != kMediaOk) return kMediaFail;
  choice->streamCount = source->EnumerateStreams(OnStreamFound, choice);
  DestroyStreamSource(source);
  if (choice->streamCount == 0) return kMediaFail;
  if (choice->streamCount == 4 && choice->privateMarkers == 15) {
    choice->video = {3, 3, kCodingMpegVideo, 0x1E0, 0, 0, 0, 0};
    choice->audio = {3, 7, kCodingAc3, 0x1BD, 0x80, 0, 0, 0};
  }
  return kMediaOk;
}

int32_t OpenAudioPath(MediaReadCallback callback, void* context, uint32_t containerType, const StreamInfo& audio,
                      AudioPath* path) {
  if (!path) return kMediaFail;
  *path = AudioPath{};
  int32_t result = OpenStreamSource(callback, context, containerType, &path->source);
  if (result != kMediaOk) return result;
  switch (audio.coding) {
    case kCodingWavePcm:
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
