// Fuzz target: MAT buffers read into matrices of every element type.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "fingerprint/heap_matrix.h"

using namespace fingerprint;

// The same bytes are read as float, uint8_t and uint32_t matrices in turn; ReadAs traps if more
// bytes are reported used than were given, and writes an accepted matrix into a buffer of its
// reported size.
template <class T>
static void ReadAs(const uint8_t* data, size_t size) {
  try {
    HeapMatrix<T> matrix;
    size_t used = matrix.readBuffer(data, size);
    if (used > size) __builtin_trap();
    std::vector<uint8_t> out(size_t(matrix.getBufferSize()));
    matrix.writeBuffer(out.data(), out.size(), "bin");
  } catch (const ZORMException&) {}
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ReadAs<float>(data, size);
  ReadAs<uint8_t>(data, size);
  ReadAs<uint32_t>(data, size);
  return 0;
}
