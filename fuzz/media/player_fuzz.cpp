// Fuzz target of the movie player: the input is the medium. The player is made over a host without
// screen or sound card, renders its first picture at each depth, reports its size and is destroyed
// while its playback thread idles.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/headless_host.h"
#include "media/movie_player.h"

using namespace media;

namespace {

// The fuzzer's pictures stay small (a bitmap of this size is rendered into).
constexpr uint32_t kFuzzBitmapWidth = 4096;
constexpr uint32_t kFuzzBitmapHeight = 4096;

struct Engine {
  HeadlessHost host{false};
  Engine() { StartMediaEngine(&host); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Engine engine;
  MemoryMedium medium{data, size};
  MoviePlayer* player = nullptr;
  const VideoRect rect = {0, 0, 320, 240};
  if (CreateMoviePlayer(nullptr, ReadMemoryMedium, &medium, nullptr, nullptr, &rect, 0, &player) != 0) return 0;
  VideoRect r;
  if (GetVideoSize(player, kSizeFieldHeight, &r) == 0 && r.width > 0 && r.height > 0 &&
      static_cast<uint32_t>(r.width) <= kFuzzBitmapWidth && static_cast<uint32_t>(r.height) <= kFuzzBitmapHeight * 2) {
    const size_t pitch = static_cast<size_t>(r.width) * 4;
    std::vector<uint8_t> bitmap(pitch * static_cast<size_t>(GetVideoSize(player, 0, &r) == 0 ? r.height : 0));
    if (!bitmap.empty())
      for (uint32_t bpp : {32u, 24u, 16u, 8u}) RenderFrame(player, bpp, static_cast<ptrdiff_t>(pitch), bitmap.data());
  }
  DestroyMoviePlayer(player);
  return 0;
}
