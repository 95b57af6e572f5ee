// Fuzz target: the clip element's metafile checks on arbitrary bytes, as a Windows metafile (with or
// without placeable header), as an enhanced metafile and with the kind detected. An accepted
// metafile's records are read whole again, so bits that leave the input show up under the
// sanitizers; the extents and the natural size are computed for every accepted file.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "control/metafile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > UINT32_MAX) return 0;
  const uint32_t length = static_cast<uint32_t>(size);
  const uint32_t kinds[] = {control::kClipWindowsMetafile, control::kClipEnhancedMetafile,
                            control::DetectMetafileKind(data, length)};
  for (uint32_t kind : kinds) {
    control::MetafileBits bits;
    if (control::ReadMetafile(data, length, kind, &bits) != control::MetafileError::kNone) {
      if (bits.bits != nullptr && bits.size != 0 && bits.kind != 0) std::abort();
      continue;
    }
    if (bits.bits < data || bits.bits + bits.size > data + size) std::abort();
    volatile uint32_t sum = 0;
    for (uint32_t i = 0; i < bits.size; ++i) sum = sum + bits.bits[i];
    int32_t x = 0, y = 0;
    control::WindowsMetafileExtents(bits, 640, 480, &x, &y);
    control::EnhancedMetafileSize(bits, &x, &y);
  }
  return 0;
}
