// Fuzz target of the bit reader: the input is both the byte stream and the script of operations.
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "media/bitreader.h"

using namespace base;
using namespace media;

namespace {
// BytesSource feeds the whole input to a BitReader, while the loop replays the same bytes, from
// the second on, as calls on that reader. After each call the available bits must not exceed what
// the buffer can hold.
class BytesSource : public StreamSource {
 public:
  BytesSource(const uint8_t* d, size_t n) : StreamSource(1, nullptr, nullptr), data(d), size(n) {}
  int32_t SelectStream(const StreamInfo&) override { return 0; }
  uint32_t EnumerateStreams(StreamFoundCallback, void*) override { return 0; }
  uint32_t Read(uint8_t* buffer, uint32_t n) override {
    // At the end of the data left is 0, so Read returns 0.
    uint64_t left = size - position;
    uint32_t k = left < n ? uint32_t(left) : n;
    std::memcpy(buffer, data + position, k);
    position += k;
    return k;
  }
  const uint8_t* data;
  size_t size;
};
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  BytesSource src(data, size);
  BitReader* r = nullptr;
  // The first byte picks a buffer size from 16 to 512.
  if (CreateBitReader(16u << (data[0] % 6), &src, &r) != 0) return 0;
  r->Refill(r->size);
  for (size_t i = 1; i < size; ++i) {
    uint8_t op = data[i];
    // The count stays within 0 to 31, which also fits the 32-byte array below. Byte 0xFA means
    // operation 2 with n 31, a skip of 93 bits.
    uint32_t n = (op >> 3) % 33;
    switch (op & 7) {
      case 0: r->GetBits(n); break;
      case 1: r->ShowBits(n); break;
      case 2: r->SkipBits(n * 3); break;
      case 3: r->ByteAlign(); break;
      case 4: r->Refill(r->BytesFree()); break;
      case 5: r->NextStartCode(); break;
      case 6: r->Reset(n); break;
      default: {
        uint8_t b[32];
        uint32_t c = 0;
        r->ReadBytes(b, n, &c);
        break;
      }
    }
    if (r->bitsAvailable > r->size * 8) __builtin_trap();
  }
  DestroyBitReader(r);
  return 0;
}
