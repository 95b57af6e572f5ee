// Audio decoders of the movie player: the shared decoder head, the engine-wide audio tables, and
// the constructors of the MPEG audio (ISO/IEC 11172-3 Layers I and II, with the half sampling
// frequencies of ISO/IEC 13818-3), PCM (RIFF WAVE) and AC-3 (ATSC A/52) decoders.
//
// Every decoder reads its stream from a BitReader and delivers one block of interleaved PCM per
// Decode call into the caller's buffer of BlockBytes() bytes. The block layout (rate, channels,
// bits, samples per block) is fixed at creation from the first frame; later frames with another
// mode or layer are decoded into that layout and never past it.
//
// Memory: the Create functions allocate the decoder; DestroyAudioDecoder frees it. A decoder does not
// own its reader.
#pragma once
#include <cstdint>
#include <new>

#include "media/bitreader.h"

namespace media {

struct AudioDecoder {
  uint32_t sampleRate = 44100;
  uint32_t channels = 2;
  uint32_t bitsPerSample = 16;
  uint32_t samplesPerBlock = 1152;

  virtual ~AudioDecoder() = default;
  // Decodes one block into out (BlockBytes() bytes): 0, -3 when no data is left, another value on an
  // error (the decoder's own code).
  virtual int32_t Decode(void* out) = 0;
  uint32_t BlockBytes() const { return samplesPerBlock * channels * bitsPerSample / 8; }
};

void DestroyAudioDecoder(AudioDecoder* decoder);

// Makes a decoder of type D over the reader and starts it (D::Init): kMediaOk and the decoder in
// *out, or kMediaFail with *out null. For the decoders' own Create functions.
template <class D>
int32_t CreateStartedDecoder(BitReader* reader, AudioDecoder** out) {
  if (!out) return kMediaFail;
  *out = nullptr;
  if (!reader) return kMediaFail;
  auto* d = new (std::nothrow) D(reader);
  if (!d) return kMediaFail;
  if (d->Init() != kMediaOk) {
    delete d;
    return kMediaFail;
  }
  *out = d;
  return kMediaOk;
}

// Scale factors and synthesis matrix of MPEG audio (ISO/IEC 11172-3 Table 3-B.1 and the matrixing of
// the polyphase synthesis).
struct AudioTables {
  float scaleFactors[64];         // 2^((3 - i) / 3) for i = 0..62; entry 63 = 0
  float synthesisMatrix[64][32];  // cos((16 + i)(2k + 1) pi / 64)
  uint32_t unused;
};
int32_t CreateAudioTables(AudioTables* tables);
void FreeAudioTables(AudioTables* tables);
// The process-wide tables (built once on first use, also by the engine's start).
const AudioTables& SharedAudioTables();

// The synthesis window D of ISO/IEC 11172-3 Table 3-B.3, 512 coefficients.
const float* SynthesisWindow();

// MPEG audio Layers I and II. The reader holds (up to) 8192 bytes of the stream from its start.
int32_t CreateMpegAudioDecoder(BitReader* reader, AudioDecoder** out);
// PCM of a WAVE file: the reader holds the "fmt " chunk's data from its start.
int32_t CreatePcmDecoder(BitReader* reader, AudioDecoder** out);
// AC-3 (A/52). The reader holds (up to) 8192 bytes of the stream from its start.
int32_t CreateAc3Decoder(BitReader* reader, AudioDecoder** out);

// Builds the process-wide tables of the AC-3 decoder (its transform twiddles among them) once; the
// audio tables' creation calls it, and so does the first AC-3 decoder.
void BuildAc3ImdctTables();
// The rising half of the AC-3 window (A/52 Table 7.33: Kaiser-Bessel derived, alpha 5), 256 values.
const float* Ac3Window();

// AC-3 results.
inline constexpr int32_t kAc3UnsupportedVersion = 4100;  // bsid above 8 (E-AC-3 and later)
inline constexpr int32_t kAc3BadExponent = 4101;
inline constexpr int32_t kAc3ChannelModeNotOutput = 4102;
inline constexpr int32_t kAc3BadMantissa = 4103;

// The process-wide dither generator of the AC-3 decoder (state 1 at program start).
int32_t NextAc3Dither();
void ResetAc3Dither();

}  // namespace media
