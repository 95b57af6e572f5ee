// PCM of RIFF WAVE files for the movie player; see audio_decoder.h. Only linear PCM is played: format
// tag 1, or WAVE_FORMAT_EXTENSIBLE (0xFFFE) with the PCM sub-format; 8 or 16 bits; 1 or 2 channels.
// Anything else is refused at creation instead of being played as noise.
#include <cstring>
#include <new>

#include "media/audio_decoder.h"

namespace media {

namespace {

constexpr uint32_t kPcmBlock = 1024;  // frames per Decode
constexpr uint32_t kFormatPcm = 1;
constexpr uint32_t kFormatExtensible = 0xFFFE;
constexpr uint32_t kMaxSampleRate = 384000;  // far above any rate a sound device plays

uint32_t GetLe(BitReader* r, uint32_t bytes) {
  uint32_t v = 0;
  for (uint32_t i = 0; i < bytes; ++i) v |= r->GetBits(8) << (8 * i);
  return v;
}

class PcmDecoder final : public AudioDecoder {
 public:
  explicit PcmDecoder(BitReader* r) : reader(r) {}

  int32_t Init() {
    if (reader->bitsAvailable < 16 * 8) return kMediaFail;
    uint32_t tag = GetLe(reader, 2);
    channels = GetLe(reader, 2);
    sampleRate = GetLe(reader, 4);
    GetLe(reader, 4);  // average byte rate
    uint32_t blockAlign = GetLe(reader, 2);
    uint32_t bits = GetLe(reader, 2);
    if (tag == kFormatExtensible) {
      // cbSize, valid bits, channel mask, then the sub-format GUID whose first two bytes are the tag.
      if (reader->bitsAvailable < 24 * 8 || GetLe(reader, 2) < 22) return kMediaFail;
      GetLe(reader, 2);
      GetLe(reader, 4);
      tag = GetLe(reader, 2);
    }
    if (tag != kFormatPcm) return kMediaFail;
    if (channels < 1 || channels > 2 || sampleRate == 0 || sampleRate > kMaxSampleRate) return kMediaFail;
    if (bits != 8 && bits != 16) return kMediaFail;
    if (blockAlign != channels * bits / 8) return kMediaFail;
    bitsPerSample = bits;
    samplesPerBlock = kPcmBlock;
    return kMediaOk;
  }

  int32_t Decode(void* out) override {
    uint32_t count = 0;
    if (reader->ReadBytes(out, BlockBytes(), &count) != kMediaOk || count == 0) return kMediaNoData;
    return kMediaOk;  // a short last block keeps the zeros the caller put behind it
  }

 private:
  BitReader* reader;
};

}  // namespace

int32_t CreatePcmDecoder(BitReader* reader, AudioDecoder** out) {
  return CreateStartedDecoder<PcmDecoder>(reader, out);
}

}  // namespace media
