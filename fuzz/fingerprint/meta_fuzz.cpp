// Fuzz target: META blocks, from a buffer and (after "META" and L) from a stream.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "fingerprint/byte_io.h"
#include "fingerprint/meta_frame.h"

using namespace fingerprint;

// The input is parsed twice: whole, as a block in memory, and as a stream whose first four bytes
// are skipped unchecked before a VLQ gives the block length. A non-empty list from memory must
// write exactly the size it announces.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    std::cerr.setstate(std::ios::badbit);
    return true;
  }();
  (void)quiet;
  try {
    CMetaVec list;
    size_t used = list.readBlock(data, size);
    if (used > size) __builtin_trap();
    if (list.count() > 0) {
      std::vector<uint8_t> out(size_t(list.getBlockSize()));
      if (list.writeBlock(out.data()) != out.size()) __builtin_trap();
    }
  } catch (const std::string&) {}
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  uint8_t head[4];
  if (ReadStreamExact(in, head, 4)) {
    uint32_t length = readVLQ(in);
    CMetaVec list;
    // A length whose reading left the stream failed is not used.
    if (!in.fail()) list.readBlock(in, length);
  }
  return 0;
}
