// Fuzz target: an MP3 sound file as PlaySound meets it. The head is parsed (ID3v2 tag, frame sync,
// version, rate, layer); a file that would play is decoded into the sound's buffer size, twenty
// frames per refill, until a refill comes back short, as the refills on the window thread do.
// Parsing and decoding must stay inside the file and the buffer.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "control/sound.h"
#include "media/mp3.h"

using namespace control;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool tables = media::InitMp3Tables() == 0;
  if (!tables) return 0;
  Mp3Start start{};
  if (ParseMp3Start(data, size, &start) != 0) return 0;
  uint32_t bytes = kMp3MonoHalfRateBufferBytes * start.channels * (start.mpeg1 ? 2 : 1);
  std::vector<uint8_t> buffer(bytes);
  media::ResetMp3Decoder();
  for (int refill = 0; refill < 1000; ++refill) {
    const uint32_t frames =
        media::DecodeMp3Frames(buffer.data(), bytes, data + start.firstFrame, kMp3FramesPerBuffer, data + size);
    if (frames < kMp3FramesPerBuffer) break;
  }
  return 0;
}
