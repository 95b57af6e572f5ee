/*
 * Hashes a byte stream into a 16-byte digest. Md5Init, any number of Md5Update calls and one
 * Md5Final share a caller-owned context, and ComputeMd5 runs that sequence for a single buffer.
 * Input collects in the context's 64-byte buffer, and each time it fills, Md5Transform folds it
 * into the four state words.
 */
#include "base/md5.h"

#include <cstring>

namespace base {

namespace {

// Per-step constants: floor(abs(sin(i + 1)) * 2^32), RFC 1321 section 3.4.
constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391,
};
// Shift amounts per round, four per round repeating.
constexpr uint8_t kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must stay within 1 to 31, since a shift by 32 is undefined; kShift holds 4 to 23.
uint32_t Rotl(uint32_t x, uint32_t n) { return (x << n) | (x >> (32 - n)); }

void Md5Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  for (int i = 0; i < 16; ++i) {
    // Assembling words byte by byte gives little-endian values on any host and needs no alignment
    // of block.
    x[i] = static_cast<uint32_t>(block[4 * i]) | static_cast<uint32_t>(block[4 * i + 1]) << 8 |
           static_cast<uint32_t>(block[4 * i + 2]) << 16 | static_cast<uint32_t>(block[4 * i + 3]) << 24;
  }
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    int round = i / 16;
    uint32_t f;
    int k;
    switch (round) {
      case 0:
        f = (b & c) | (~b & d);
        k = i;
        break;  // F
      case 1:
        f = (b & d) | (c & ~d);
        // Each round visits all 16 words in a different order: step 17 gives (5 * 17 + 1) % 16 =
        // 6.
        k = (5 * i + 1) % 16;
        break;  // G
      case 2:
        f = b ^ c ^ d;
        k = (3 * i + 5) % 16;
        break;  // H
      default:
        f = c ^ (b | ~d);
        k = (7 * i) % 16;
        break;  // I
    }
    uint32_t next = b + Rotl(a + f + kSine[i] + x[k], kShift[round][i % 4]);
    a = d;
    d = c;
    c = b;
    b = next;
  }
  // Adding to the old state, rather than replacing it, chains this block to those before it.
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

void Md5Init(Md5Context* context) {
  std::memset(context, 0, sizeof *context);
  context->state[0] = 0x67452301;
  context->state[1] = 0xefcdab89;
  context->state[2] = 0x98badcfe;
  context->state[3] = 0x10325476;
}

void Md5Update(Md5Context* context, const void* data, uint32_t count) {
  const auto* in = static_cast<const uint8_t*>(data);
  uint32_t used = (context->count[0] >> 3) & 63;
  // The sum is 64-bit because count * 8 can exceed 32 bits; the carry lands in count[1].
  uint64_t bits =
      (static_cast<uint64_t>(context->count[1]) << 32 | context->count[0]) + static_cast<uint64_t>(count) * 8;
  context->count[0] = static_cast<uint32_t>(bits);
  context->count[1] = static_cast<uint32_t>(bits >> 32);
  while (count > 0) {
    // With 60 bytes buffered and 10 arriving, 4 complete the block and the other 6 start the next
    // one.
    uint32_t take = 64 - used < count ? 64 - used : count;
    std::memcpy(context->buffer + used, in, take);
    used += take;
    in += take;
    count -= take;
    if (used == 64) {
      Md5Transform(context->state, context->buffer);
      used = 0;
    }
  }
}

void Md5Final(Md5Context* context, uint8_t digest[16]) {
  uint8_t length[8];
  // The length must be saved before padding, because Md5Update adds the padding to count as well.
  for (int i = 0; i < 4; ++i) {
    length[i] = static_cast<uint8_t>(context->count[0] >> (8 * i));
    length[4 + i] = static_cast<uint8_t>(context->count[1] >> (8 * i));
  }
  uint32_t used = (context->count[0] >> 3) & 63;
  static const uint8_t kPadding[64] = {0x80};
  // Leaves room for the 8 length bytes: used 55 pads 1 byte, used 56 pads 64, so the last update
  // ends exactly on a block.
  uint32_t pad = used < 56 ? 56 - used : 120 - used;
  Md5Update(context, kPadding, pad);
  Md5Update(context, length, 8);
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) digest[4 * i + j] = static_cast<uint8_t>(context->state[i] >> (8 * j));
  }
  // A zeroed state is no valid start, so Md5Init must run before reuse.
  std::memset(context, 0, sizeof *context);
}

int32_t ComputeMd5(const void* data, uint32_t count, uint8_t digest[16]) {
  // Null data with a zero count is accepted and yields the digest of the empty message.
  if (digest == nullptr || (data == nullptr && count != 0)) return 0;
  Md5Context context;
  Md5Init(&context);
  if (count != 0) Md5Update(&context, data, count);
  Md5Final(&context, digest);
  return 1;
}

}  // namespace base
