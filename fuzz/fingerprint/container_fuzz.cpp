// Fuzz target: the older fingerprint container read directly, with its FEAT matrices joined.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "fingerprint/auid_container.h"

using namespace fingerprint;

// Parses the input as a container and, unless parseStream returns a negative value, asks for its
// stream size and joins its features as float and then as uint8_t.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    std::cerr.setstate(std::ios::badbit);
    return true;
  }();
  (void)quiet;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    CAuidContainer container(1, nullptr, nullptr);
    if (container.parseStream(in) >= 0) {
      container.getStreamSize();
      HeapMatrix<float> f;
      HeapMatrix<uint8_t> u;
      // Each join has its own handler, so a failed float join still lets the byte join run.
      try {
        container.getFeatMatrix(f);
      } catch (const ZORMException&) {}
      try {
        container.getFeatMatrix(u);
      } catch (const ZORMException&) {}
    }
  } catch (const std::string&) {
  } catch (int) {}
  return 0;
}
