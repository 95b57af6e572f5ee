// The player re-packer over any bytes as the template program: the first byte chooses the size of the
// presentation put in; a re-packed image must re-pack again to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "packager/pe_image.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const std::vector<uint8_t> show(static_cast<size_t>(data[0]) * 3 + 1, 0xA5);
  packager::RepackedImage out;
  std::string reason;
  if (!packager::RepackPlayerImage({data + 1, size - 1}, show, &out, &reason)) return 0;
  const std::vector<uint8_t> once = out.Flatten();
  packager::RepackedImage again;
  if (!packager::RepackPlayerImage(once, show, &again, &reason) || again.Flatten() != once) std::abort();
  return 0;
}
