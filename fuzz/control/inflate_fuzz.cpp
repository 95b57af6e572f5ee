// Fuzz target: the inflater on arbitrary bytes. The first two bytes choose the output room (so that
// both "output full" and "truncated" roads are reached); the rest is inflated raw and as a zlib stream.
// What is written must lie inside the room, and a successful zlib decode must be repeatable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "control/image/inflate.h"

using namespace control;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const size_t room = (static_cast<size_t>(data[0]) << 8 | data[1]) * 4;
  std::vector<uint8_t> out(room);
  size_t written = 0, consumed = 0;
  InflateRaw(data + 2, size - 2, out.data(), out.size(), &written, &consumed);
  if (written > room || consumed > size - 2) std::abort();
  const InflateResult r = InflateZlib(data + 2, size - 2, out.data(), out.size(), &written);
  if (written > room) std::abort();
  if (r == InflateResult::kOk) {
    std::vector<uint8_t> again(room);
    size_t writtenAgain = 0;
    if (InflateZlib(data + 2, size - 2, again.data(), again.size(), &writtenAgain) != InflateResult::kOk ||
        writtenAgain != written || std::memcmp(again.data(), out.data(), written) != 0) {
      std::abort();
    }
  }
  return 0;
}
