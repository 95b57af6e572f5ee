// Fuzz target of the stream sources: the first byte picks the container type, the rest is the medium.
// Every source is enumerated and every reported stream (and a few fixed ones) read to the end in
// requests of varying size.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/stream_choice.h"
#include "media/stream_source.h"

using namespace base;
using namespace media;

namespace {
void Collect(const StreamInfo* info, void* user) { static_cast<std::vector<StreamInfo>*>(user)->push_back(*info); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint32_t type = data[0] % 7;
  MemoryMedium m{data + 1, size - 1};
  uint32_t sniffed = 0;
  SniffContainerType(ReadMemoryMedium, &m, &sniffed);
  if (type == 0) type = sniffed;
  StreamSource* s = nullptr;
  if (OpenStreamSource(ReadMemoryMedium, &m, type, &s) != 0) return 0;
  std::vector<StreamInfo> streams;
  s->EnumerateStreams(Collect, &streams);
  streams.push_back({s->containerType, 3, kCodingMpegVideo, 0x1E0, 0, 0, 0, 0});
  streams.push_back({s->containerType, 7, kCodingAc3, 0x1BD, 0x80, 0, 0, 0});
  streams.push_back({s->containerType, 3, kCodingMpegAudio, 2, 0, 0, 0, 0});
  uint8_t buf[4096];
  uint32_t chunk = 1;
  for (const StreamInfo& info : streams) {
    DestroyStreamSource(s);
    s = nullptr;
    if (OpenStreamSource(ReadMemoryMedium, &m, type, &s) != 0) return 0;
    if (s->SelectStream(info) != 0) continue;
    uint64_t total = 0;
    for (;;) {
      uint32_t got = s->Read(buf, chunk);
      if (got == 0 || got > chunk) break;
      total += got;
      if (total > (uint64_t(size) << 2)) __builtin_trap();  // a source never delivers more than its medium
      chunk = chunk * 7 % 4096 + 1;
    }
  }
  StreamChoice choice;
  ChooseStreams(ReadMemoryMedium, &m, type, &choice);
  DestroyStreamSource(s);
  return 0;
}
