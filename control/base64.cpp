/*
 * Turns a byte buffer into Base64 text with line breaks. GetBase64Length gives the exact size, and
 * EncodeBase64 allocates that much and fills it from front to back. Nothing checks the space while
 * writing, so the length formula and the loop must change together.
 */
#include "control/base64.h"

#include "base/memblock.h"

namespace control {

namespace {

constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

char* PutGroup(char* out, uint32_t bits) {
  out[0] = kAlphabet[(bits >> 18) & 63];
  out[1] = kAlphabet[(bits >> 12) & 63];
  out[2] = kAlphabet[(bits >> 6) & 63];
  out[3] = kAlphabet[bits & 63];
  return out + 4;
}

// The last one or two bytes: two or three characters and the filling "=".
char* PutLastGroup(char* out, const uint8_t* in, uint32_t left) {
  // The missing bytes count as zero: the single byte 0x4D gives 0x4D0000, which encodes as "TQAA"
  // and ends as "TQ==".
  uint32_t bits = static_cast<uint32_t>(in[0]) << 16;
  if (left == 2) bits |= static_cast<uint32_t>(in[1]) << 8;
  PutGroup(out, bits);
  out[3] = '=';
  if (left == 1) out[2] = '=';
  return out + 4;
}

}  // namespace

uint64_t GetBase64Length(uint32_t count) {
  if (count == 0) return 0;
  uint64_t groups = (uint64_t{count} + 2) / 3;
  // 58 bytes make 20 groups and one full line: 80 + 2 + 1 = 83.
  uint64_t lines = (uint64_t{count} / 3) / kBase64LineGroups;
  return groups * 4 + lines * 2 + 1;
}

int32_t EncodeBase64(const void* data, uint32_t count, char** text) {
  if (text == nullptr) return -1;
  *text = nullptr;
  if (data == nullptr || count == 0) return -1;
  uint64_t size = GetBase64Length(count);
  if (size > base::kMemBlockMaxSize) return -1;
  auto* out = static_cast<char*>(base::OwnAllocMem(static_cast<uint32_t>(size)));
  if (out == nullptr) return -1;
  const auto* in = static_cast<const uint8_t*>(data);
  char* p = out;
  uint32_t fullGroups = count / 3;
  for (uint32_t g = 1; g <= fullGroups; ++g, in += 3) {
    p = PutGroup(p, (static_cast<uint32_t>(in[0]) << 16) | (static_cast<uint32_t>(in[1]) << 8) | in[2]);
    if (g % kBase64LineGroups == 0) {
      *p++ = '\r';
      *p++ = '\n';
    }
  }
  if (count % 3 != 0) p = PutLastGroup(p, in, count % 3);
  *p = 0;
  *text = out;
  return 0;
}

}  // namespace control
