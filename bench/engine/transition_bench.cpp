// One step of the fade transition at 1024 x 768 on a 32-bit view: the cross-fade of the old and the
// new picture into the back buffer and the (fake) present. pixman's reference: the new picture in the
// destination, the old one composited over it through a constant mask, in its plain C paths (the
// program restarts itself with PIXMAN_DISABLE naming the SIMD implementations unless it is set).
// The ratio to report is our time / pixman's time; the goal is a step under 10 ms.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <random>
#include <vector>

#include "bench/pixman_c_bench.h"
#include "engine/presentation.h"
#include "engine/transition.h"
#include "engine/view.h"
#include "render/raster.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;

namespace {

constexpr int32_t kW = 1024, kH = 768;

std::vector<uint8_t> g_dib;

ViewPlatform BenchPlatform() {
  ViewPlatform p;
  p.createDib = [](void*, const ViewBitmapInfo* info, uint8_t** bits, void** previous) -> void* {
    g_dib.assign(info->imageSize, 0);
    *bits = g_dib.data();
    *previous = nullptr;
    return g_dib.data();
  };
  p.copyToWindow = [](const ViewSurface*, const PixelRect&, bool) {};
  return p;
}

void Fill(uint8_t* bits, size_t bytes, uint32_t seed) {
  std::mt19937 rng(seed);
  for (size_t i = 0; i < bytes; ++i) bits[i] = static_cast<uint8_t>(rng());
}

void BM_FadeStep(benchmark::State& state) {
  ViewPlatform platform = BenchPlatform();
  SetViewPlatform(&platform);
  ViewSurface* view = nullptr;
  CreateOffscreenView(kW, kH, 32, &view);
  int windowObject = 0;
  view->window = &windowObject;
  PresentationContext context;
  context.view = view;
  Fill(view->bits, view->info.imageSize, 1);
  TransitionRecord record;
  StartTransition(view, &record, kAnimFade, 1, view->rect);
  Fill(view->bits, view->info.imageSize, 2);
  RunTransitionStep(&context, &record);  // takes the new picture
  for (auto _ : state) {
    if (RunTransitionStep(&context, &record) != 0) {
      record.state[0] = 255;  // speed 1 gives 256 levels; start again at the top
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kW * kH);
  EndTransitionEffect(&context, &record);
  view->window = nullptr;
  context.view = nullptr;
  FreeOffscreenView(view);
  SetViewPlatform(nullptr);
}

void BM_PixmanFade(benchmark::State& state) {
  std::vector<uint32_t> oldPicture(kW * kH), dest(kW * kH);
  Fill(reinterpret_cast<uint8_t*>(oldPicture.data()), oldPicture.size() * 4, 1);
  Fill(reinterpret_cast<uint8_t*>(dest.data()), dest.size() * 4, 2);
  PixmanConstantMaskFade(state, oldPicture.data(), dest.data(), kW, kH);
}

BENCHMARK(BM_FadeStep)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanFade)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunPixmanCBenchmarks(argc, argv); }
