// MPEG audio Layer III decoder of the sound commands (ISO/IEC 11172-3 and ISO/IEC 13818-3 Layer III:
// MPEG-1 at 32, 44.1 and 48 kHz, MPEG-2 at 16, 22.05 and 24 kHz). It turns an MP3 file that the
// caller holds in memory into 16-bit interleaved PCM, a given number of frames per call.
//
// Left out and refused: MPEG-2.5, Layer I/II frames (counted, no output), free-format bit rates.
// One process-wide decoder: one file decodes at a time, on one thread.
//
// Memory: InitMp3Tables allocates the tables, FreeMp3Tables frees them. The file data and the output
// buffer belong to the caller; the decoder keeps only the read offset between calls.
#pragma once
#include <cstdint>

namespace media {

// Header results (DecodeMp3Frames ends early on each).
inline constexpr int32_t kMp3NoSync = 1;
inline constexpr int32_t kMp3Mpeg25 = 2;
inline constexpr int32_t kMp3LayerI = 4;
inline constexpr int32_t kMp3FreeFormat = 16;

int32_t InitMp3Tables();  // 0, or E_FAIL when the tables cannot be allocated
void FreeMp3Tables();
void ResetMp3Decoder();

// Decodes up to frameCount frames from data + the kept read offset, appending to output (at most
// outputCapacity bytes; a frame whose samples do not fit ends the call). Returns the number of frames
// handled: fewer than asked when the data ends, a header is refused or the output is full. Frames
// that only fill the bit reservoir at the start of a file leave their slot zeroed.
uint32_t DecodeMp3Frames(void* output, uint32_t outputCapacity, const uint8_t* data, uint32_t frameCount,
                         const uint8_t* dataEnd);

// State of the last frame: bytes of output written by the last call, sample rate and channels of
// the last header, and the result of the last header read (0 or one of the codes above, -1 at the end).
struct Mp3Status {
  uint32_t outputBytes;
  uint32_t sampleRate;
  uint32_t channels;
  int32_t lastHeaderResult;
};
Mp3Status GetMp3Status();

}  // namespace media
