// Fuzz target of the Layer III decoder of the sound commands.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/mp3.h"

using namespace media;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = InitMp3Tables() == 0;
  if (!ready) return 0;
  ResetMp3Decoder();
  std::vector<uint8_t> out(3 * 4608 + 1);
  for (int call = 0; call < 50; ++call) {
    out.back() = 0x5A;
    uint32_t n = DecodeMp3Frames(out.data(), 3 * 4608, data, 3, data + size);
    if (out.back() != 0x5A || GetMp3Status().outputBytes > 3 * 4608) __builtin_trap();
    if (n < 3) break;
  }
  return 0;
}
