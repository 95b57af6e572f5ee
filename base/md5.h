// MD5 message digest as RFC 1321 defines it: four 32-bit state words, 64 steps per 64-byte block
// with the sine-derived constants and the per-round shift amounts, padding with 0x80 and zeros to
// 56 bytes modulo 64, then the bit count as a 64-bit little-endian number.
//
// Used for page keys of the packager's serialiser and the control's presentation key. The context is
// a plain value here (88 bytes of state, count and buffer); ComputeMd5 keeps it on the stack and
// zeroes it when the digest has been taken. Nothing is allocated.
#pragma once
#include <cstdint>

namespace base {

struct Md5Context {
  uint32_t state[4];
  uint32_t count[2];  // message length in bits, low word first
  uint8_t buffer[64];
};
static_assert(sizeof(Md5Context) == 88, "the MD5 context is 88 bytes");

void Md5Init(Md5Context* context);
void Md5Update(Md5Context* context, const void* data, uint32_t count);
// Writes the 16-byte digest and zeroes the context.
void Md5Final(Md5Context* context, uint8_t digest[16]);
// 1 on success (0 only for a null digest pointer or data with a non-zero count).
int32_t ComputeMd5(const void* data, uint32_t count, uint8_t digest[16]);

}  // namespace base
