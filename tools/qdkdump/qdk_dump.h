// The qdk chunk tree as text, and the demo presentation that the demo script shows.
//
// DumpQdk checks the whole container first (ValidateQdkObject against the bytes present) and then
// prints every chunk: tag, size, and per present property its id, type and value (dwords in decimal
// and hex, texts quoted, text lists as quoted items, other data as its length and first bytes,
// descriptors, descriptor lists and chunk lists nested and indented; descriptor types from the
// schemas). BuildDemoPresentation makes a small presentation with the container operations, laid out
// as the player reads it: the APPL chunk first, its property 15 holding the SIDE chunks and its
// property 16 the page directory whose entries give each page chunk's offset from the file start.
// Both hand out memory the caller owns (a std::string, an OwnMemBlock).
#pragma once
#include <cstdint>
#include <string>

#include "base/status.h"

namespace tools {

// 0 and the tree in *out; on a damaged container E_FAIL and a one-line reason in *out.
base::StatusCode DumpQdk(const void* bytes, uint64_t size, std::string* out);
// 0 and a new block holding the whole presentation file, or E_FAIL.
base::StatusCode BuildDemoPresentation(void** presentation);

}  // namespace tools
