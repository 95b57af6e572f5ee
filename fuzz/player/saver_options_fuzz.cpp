// The screen saver's command line: any bytes up to the first zero as the line.
#include <cstddef>
#include <cstdint>
#include <string>

#include "player/saver_options.h"

using namespace base;
using namespace player;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string line(reinterpret_cast<const char*>(data), size);
  uint32_t parent = 0;
  ParseSaverCommandLine(&parent, line.c_str());
  return 0;
}
