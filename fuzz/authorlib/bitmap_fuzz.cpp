// The library's bitmap reader over any bytes: the checks of a bitmap resource, the palette count and,
// for RLE8 data, the run decoder into a buffer of the bitmap's size (as GetDIBRes decodes it).
#include <cstddef>
#include <cstdint>
#include <vector>

#include "authorlib/dib.h"

namespace {

// The fuzzer's own cap on the decoded buffer, below the library's limit, to keep runs fast.
constexpr uint64_t kMaxFuzzPixelBytes = uint64_t{16} << 20;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  authorlib::DibLayout layout;
  if (authorlib::CheckBitmapResource(data, size, &layout) != authorlib::DibCheck::kOk) return 0;
  if (authorlib::DibPaletteEntries(layout.header) > 256) __builtin_trap();
  if (layout.header.compression != authorlib::kBiRle8) return 0;
  uint64_t bytes = authorlib::DibRowBytes(static_cast<uint32_t>(layout.header.width), 8) * layout.rows;
  if (bytes > kMaxFuzzPixelBytes) return 0;
  std::vector<uint8_t> pixels(static_cast<size_t>(bytes));
  authorlib::DecodeRle8(layout.pixels, layout.pixelBytes, static_cast<uint32_t>(layout.header.width), layout.rows,
                        pixels.data(), pixels.size());
  return 0;
}
