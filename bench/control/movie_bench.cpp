// The movie element's frame times (run by hand), on an ffmpeg-made SD MPEG-2 program stream (720x576,
// 25 pictures/s, 6 Mbit/s, MPEG audio, 100 pictures) embedded in the element:
//   - playback: the element's media-engine movie played from its start to its end over a host whose
//     clock moves only when the player waits, so the player decodes, converts and presents every
//     picture as fast as it can (pictures into 32-bit memory surfaces, sound into a capture sink);
//   - painting: one repaint of the element at 640x480 (the current picture converted into the frame
//     bitmap and scaled into the view);
//   - the reference: ffmpeg on one thread decoding the same file's pictures into 32-bit BGRA
//     (process start included), as the time per picture.
// Report the ratio playback / ffmpeg per picture. Needs ffmpeg.
#include <atomic>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "base/memblock.h"
#include "control/movie_element.h"
#include "engine/element.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "media/headless_host.h"
#include "qdk/qdk.h"
#include "render/raster.h"
#include "tests/engine/engine_fakes.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/media/fast_host.h"
#include "tests/support/files.h"

using namespace control;

namespace {

const std::string kStream = "/tmp/sandrel_movie_bench_576.mpg";
constexpr int kPictures = 100;
constexpr int32_t kViewWidth = 640;
constexpr int32_t kViewHeight = 480;

const std::vector<uint8_t>& Stream() {
  static const std::vector<uint8_t> bytes = [] {
    const std::string cmd =
        "ffmpeg -y -nostdin -v error -f lavfi -i testsrc2=size=720x576:rate=25 -f lavfi -i "
        "sine=frequency=440:sample_rate=48000 -frames:v " +
        std::to_string(kPictures) + " -c:v mpeg2video -b:v 6M -bf 2 -g 12 -c:a mp2 -b:a 192k -f vob " + kStream;
    if (std::system(cmd.c_str()) != 0) return std::vector<uint8_t>{};
    return tests::ReadFileBytes(kStream);
  }();
  return bytes;
}

std::atomic<int> g_ends{0};

// A page with one media-engine movie element holding the stream, over a 32-bit view of 640x480.
class MoviePage {
 public:
  MoviePage() {
    engine::InstallFakes();
    window_.postMessage = [](void*, uint32_t message, uintptr_t, intptr_t) {
      if (message == engine::PM_PLAY_END) ++g_ends;
    };
    engine::SetWindowPlatform(&window_);
    media::SetEngineSoundTiming({20, 2000});  // the feeder's period and shutdown wait (ms), as in the tests
    media::StartMediaEngine(&host_);
    render::CreateRasterTables();
    engine::MakePixelsView(&view_, &pixels_, kViewWidth, kViewHeight, 0xFFFFFF);
    context_.view = &view_;
    context_.window = &view_;
    context_.source = engine::kSourceControlFile;
    qdk::CreateQdkObject(qdk::kTagMOVI, &chunk_);
    qdk::InsertTagParam(&chunk_, qdk::ids::kMoviProp22, qdk::QdkValue(kMovieMediaEngine | kMovieAutoStart));
    qdk::InsertTagParam(&chunk_, qdk::ids::kMoviProp23, qdk::QdkValue(uint32_t{0}));
    const std::vector<uint8_t>& bytes = Stream();
    void* data = qdk::MakeQdkData(bytes.data(), static_cast<uint32_t>(bytes.size()));
    qdk::InsertTagParam(&chunk_, qdk::ids::kMoviProp11, qdk::QdkValue(static_cast<const void*>(data)));
    base::OwnFreeMem(data);
    instance_.tag = qdk::kTagMOVI;
    instance_.sequence = 1;
    instance_.rect = engine::PixelRect{0, 0, kViewWidth, kViewHeight};
    instance_.chunk = static_cast<qdk::QdkObject*>(chunk_);
  }
  ~MoviePage() {
    Destruct();
    base::OwnFreeMem(chunk_);
    render::FreeRasterTables();
    media::StopMediaEngine();
    engine::SetWindowPlatform(nullptr);
    engine::RemoveFakes();
  }
  bool Construct() {
    instance_.methods = &MovieElementType().methods;
    instance_.flags = 0;
    instance_.methods->construct(&instance_, &context_, instance_.chunk, 0);
    const MovieState* state = static_cast<const MovieState*>(instance_.typeState);
    return state != nullptr && state->player != nullptr;
  }
  void Destruct() {
    if (instance_.typeState == nullptr) return;
    instance_.methods->destruct(&instance_, &context_, instance_.chunk);
    base::OwnFreeMem(instance_.typeState);
    instance_.typeState = nullptr;
  }
  void Present() {
    instance_.flags |= engine::kElemShown;
    instance_.methods->afterPresent(&instance_, &context_);
  }
  bool Paint() {
    return instance_.methods->paint(&instance_, &context_, instance_.chunk, &view_,
                                    engine::PixelRect{0, 0, kViewWidth, kViewHeight}) == base::kSuccess;
  }
  uint32_t Shown() {
    media::PlayerCounters c;
    media::GetPlayerCounters(static_cast<const MovieState*>(instance_.typeState)->player, &c);
    return c.shown;
  }

 private:
  media::mediatest::FastHost host_;
  engine::WindowPlatform window_;
  engine::ViewSurface view_{};
  std::vector<uint32_t> pixels_;
  engine::PresentationContext context_{};
  void* chunk_ = nullptr;
  engine::ElementInstance instance_{};
};

void BM_MovieElementPlayback(benchmark::State& state) {
  if (Stream().empty()) {
    state.SkipWithError("ffmpeg missing");
    return;
  }
  MoviePage page;
  uint64_t shown = 0;
  double ms = 0;
  for (auto _ : state) {
    const auto begun = std::chrono::steady_clock::now();
    if (!page.Construct()) {
      state.SkipWithError("no player");
      return;
    }
    const int ends = g_ends;
    page.Present();  // autostart
    const auto start = std::chrono::steady_clock::now();
    while (g_ends == ends) {
      if (std::chrono::steady_clock::now() - start > std::chrono::seconds(60)) {
        state.SkipWithError(("no end after " + std::to_string(page.Shown()) + " pictures").c_str());
        return;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    shown += page.Shown();
    page.Destruct();
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
  }
  state.counters["pictures"] = static_cast<double>(shown) / state.iterations();
  state.counters["ms/picture"] = shown != 0 ? ms / static_cast<double>(shown) : 0.0;
}

void BM_MovieElementPaint(benchmark::State& state) {
  if (Stream().empty()) {
    state.SkipWithError("ffmpeg missing");
    return;
  }
  MoviePage page;
  if (!page.Construct()) {
    state.SkipWithError("no player");
    return;
  }
  for (auto _ : state) benchmark::DoNotOptimize(page.Paint());
}

void BM_FfmpegPictures(benchmark::State& state) {
  if (Stream().empty()) {
    state.SkipWithError("ffmpeg missing");
    return;
  }
  const std::string cmd =
      "ffmpeg -nostdin -v error -threads 1 -i " + kStream + " -an -f rawvideo -pix_fmt bgra -y /dev/null";
  double ms = 0;
  for (auto _ : state) {
    const auto begun = std::chrono::steady_clock::now();
    if (std::system(cmd.c_str()) != 0) {
      state.SkipWithError("ffmpeg failed");
      return;
    }
    ms += std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - begun).count();
  }
  state.counters["ms/picture"] = ms / (static_cast<double>(kPictures) * state.iterations());
}

BENCHMARK(BM_MovieElementPlayback)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_MovieElementPaint)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FfmpegPictures)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
