// Fuzz target: fingerprint streams (AUID version 5 and, through it, the older container) read into a
// fingerprint, which is then written again.
#include <cstddef>
#include <cstdint>
#include <iostream>
#include <sstream>
#include <string>

#include "fingerprint/sign_data.h"

using namespace fingerprint;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    std::cerr.setstate(std::ios::badbit);
    std::cout.setstate(std::ios::badbit);
    return true;
  }();
  (void)quiet;
  std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
  try {
    CAudioSignMulti sign;
    sign.read(in, nullptr);
    CAudioSignMulti copy(sign);
    std::ostringstream out;
    copy.write(out);
  } catch (const std::exception&) {
  } catch (const std::string&) {
  } catch (int) {}
  return 0;
}
