// Fuzz target of the Layer III decoder of the sound commands. Each input is decoded twice, with the
// SSE2 filterbank and with the plain one, which must give the same samples.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/mp3.h"
#include "media/mpeg_synthesis.h"

using namespace media;

namespace {

std::vector<uint8_t> Decode(const uint8_t* data, size_t size) {
  std::vector<uint8_t> all;
  ResetMp3Decoder();
  std::vector<uint8_t> out(3 * 4608 + 1);
  for (int call = 0; call < 50; ++call) {
    out.back() = 0x5A;
    uint32_t n = DecodeMp3Frames(out.data(), 3 * 4608, data, 3, data + size);
    uint32_t bytes = GetMp3Status().outputBytes;
    if (out.back() != 0x5A || bytes > 3 * 4608) __builtin_trap();
    all.insert(all.end(), out.begin(), out.begin() + bytes);
    if (n < 3) break;
  }
  return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const bool ready = InitMp3Tables() == 0;
  if (!ready) return 0;
  std::vector<uint8_t> fast = Decode(data, size);
  SetPlainSynthesis(true);
  std::vector<uint8_t> plain = Decode(data, size);
  SetPlainSynthesis(false);
  if (plain != fast) __builtin_trap();
  return 0;
}
