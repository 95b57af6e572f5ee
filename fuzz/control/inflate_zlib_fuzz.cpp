// Differential fuzz target: the inflater against zlib's raw inflate on arbitrary bytes. Where zlib
// reaches the end of the stream within 64 KB, the inflater must succeed with the same bytes; where the
// inflater succeeds, zlib must too.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>
#include <zlib.h>

#include "control/image/inflate.h"

using namespace control;

namespace {

constexpr size_t kRoom = 1 << 16;

bool ZlibInflate(const uint8_t* data, size_t size, std::vector<uint8_t>* out) {
  z_stream z{};
  if (inflateInit2(&z, -15) != Z_OK) return false;
  out->assign(kRoom + 1, 0);
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(out->size());
  const int r = inflate(&z, Z_FINISH);
  out->resize(z.total_out);
  inflateEnd(&z);
  return r == Z_STREAM_END && out->size() <= kRoom;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> expected;
  const bool zlibOk = ZlibInflate(data, size, &expected);
  std::vector<uint8_t> out(kRoom);
  size_t written = 0;
  const InflateResult r = InflateRaw(data, size, out.data(), out.size(), &written, nullptr);
  if (zlibOk != (r == InflateResult::kOk)) std::abort();
  if (zlibOk && (written != expected.size() || std::memcmp(out.data(), expected.data(), written) != 0)) std::abort();
  return 0;
}
