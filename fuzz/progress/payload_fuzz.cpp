// Fuzz target: the sub-progress payload that a child setup process sends by WM_COPYDATA, decoded from
// arbitrary bytes (the first byte is the message's dwData), and re-encoded when accepted.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "progress/sub_progress.h"

using namespace progress;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  SubProgressPayload update;
  if (!DecodeSubProgress(data[0] & 1, data + 1, size - 1, &update)) return 0;
  if (update.perMille < 0 || update.perMille > 1000) std::abort();
  std::vector<uint8_t> again = EncodeSubProgress(update.perMille, update.text);
  if (again.size() > size + 1) std::abort();  // the text never grows
  return 0;
}
