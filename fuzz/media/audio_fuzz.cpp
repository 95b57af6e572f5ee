// Fuzz target of the movie player's audio decoders: the first byte picks MPEG audio, AC-3 or PCM; the
// rest is the elementary stream (for PCM: a "fmt " chunk's data followed by samples). MPEG audio is
// decoded twice, with the SSE2 filterbank and with the plain one, which must give the same samples.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/audio_decoder.h"
#include "media/mpeg_synthesis.h"
#include "media/stream_source.h"

using namespace base;
using namespace media;

namespace {

// The blocks decoded from the stream (at most 64).
std::vector<uint8_t> Decode(const uint8_t* data, size_t size, uint32_t kind) {
  std::vector<uint8_t> all;
  MemoryMedium m{data, size};
  StreamSource* s = nullptr;
  if (OpenStreamSource(ReadMemoryMedium, &m, 1, &s) != 0) return all;
  BitReader* r = nullptr;
  uint32_t ring = kind == 2 ? 1024 : 8192;
  CreateBitReader(ring, s, &r);
  r->Refill(ring);
  AudioDecoder* d = nullptr;
  int32_t rc = kind == 0   ? CreateMpegAudioDecoder(r, &d)
               : kind == 1 ? CreateAc3Decoder(r, &d)
                           : CreatePcmDecoder(r, &d);
  if (rc == 0) {
    // A guard byte behind the block catches a decoder writing past its fixed layout.
    std::vector<uint8_t> block(d->BlockBytes() + 1, 0);
    for (int i = 0; i < 64; ++i) {
      block.back() = 0x5A;
      int32_t res = d->Decode(block.data());
      if (block.back() != 0x5A) __builtin_trap();
      if (res != 0) break;
      all.insert(all.end(), block.begin(), block.end() - 1);
    }
    DestroyAudioDecoder(d);
  }
  DestroyBitReader(r);
  DestroyStreamSource(s);
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t kind = data[0] % 3;
  std::vector<uint8_t> fast = Decode(data + 1, size - 1, kind);
  if (kind == 0) {
    SetPlainSynthesis(true);
    std::vector<uint8_t> plain = Decode(data + 1, size - 1, kind);
    SetPlainSynthesis(false);
    if (plain != fast) __builtin_trap();
  }
  return 0;
}
