// Base64 of RFC 2045 section 6.8 for the attachments of the control's mail: the standard alphabet of
// 64 characters, "=" filling a short last group, and CR LF after every 76 characters (19 groups),
// also when the data ends right there; no line break follows a final partial group.
//
// Only encoding: the mail sends attachments and reads nothing back.
//
// Memory: EncodeBase64 hands out an OwnMemBlock (base/memblock.h) that the caller frees with
// base::OwnFreeMem.
#pragma once
#include <cstdint>

namespace control {

// Groups of three bytes per line: 19 groups give the 76 characters that RFC 2045 allows at most.
inline constexpr uint32_t kBase64LineGroups = 19;

// The bytes EncodeBase64 needs for `count` bytes of data, the terminating zero included: 4 characters
// per group of 3 bytes begun, 2 more for each line of 19 full groups, and 1; 0 for 0 bytes. In 64 bits,
// so no count overflows it.
uint64_t GetBase64Length(uint32_t count);

// 0 and the Base64 text of `count` bytes at `data` in a new block ending with a zero; -1 (and *text
// null) for no data, a zero count, a text larger than a block can hold, or no memory.
int32_t EncodeBase64(const void* data, uint32_t count, char** text);

}  // namespace control
