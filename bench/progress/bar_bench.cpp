// One update of the bitmap bar: the full bar over the filled columns (BlendBitmaps), the empty bar's
// copy over the rest, the sub-progress ramp into the mask and the blue laid through it, on a bar of
// 291 x 21 pixels (the 194 x 14 dialog units of the frame at 8-point MS Shell Dlg) and of 1000 x 40.
// pixman's reference on the same pictures in the same run: the full bar composited OVER the work
// picture for the filled columns (its a8r8g8b8 alpha carries the same weights), a SRC copy of the empty
// bar for the rest, and a solid blue composited through the a8 ramp mask; its plain C paths (the
// program restarts itself with PIXMAN_DISABLE naming the SIMD implementations unless it is set).
// Report: our time / pixman's time. The goal: a whole bar update, repaint included, under 1 ms.
#include <benchmark/benchmark.h>
#include <cstdlib>
#include <cstring>
#include <pixman.h>
#include <random>
#include <unistd.h>
#include <vector>

#include "progress/blend.h"
#include "progress/progress_rules.h"

using namespace progress;

namespace {

struct Bar {
  Bar(int32_t width, int32_t height)
      : width(width),
        height(height),
        empty(width * height),
        full(width * height),
        work(width * height),
        maskStride((width + 3) / 4 * 4),
        mask(maskStride * height) {
    std::mt19937 rng(7);
    for (uint32_t& p : empty) p = rng() & 0x00FFFFFFu;  // alpha 0: the full bar shows
    for (uint32_t& p : full) p = rng() & 0x00FFFFFFu;
  }
  PixelPlane Plane(std::vector<uint32_t>& pixels) {
    return PixelPlane{reinterpret_cast<uint8_t*>(pixels.data()), width, height, width * 4, 4};
  }
  int32_t width, height;
  std::vector<uint32_t> empty, full, work;
  int32_t maskStride;  // a multiple of 4, as pixman wants
  std::vector<uint8_t> mask;
};

void Compose(Bar& bar, int32_t perMille, int32_t subPerMille) {
  int32_t filled = FullColumns(bar.width, perMille);
  BlendBitmaps(bar.Plane(bar.work), 0, 0, filled, bar.height, bar.Plane(bar.empty), 0, 0, bar.Plane(bar.full), 0, 0);
  for (int32_t y = 0; y < bar.height; ++y) {
    std::memcpy(&bar.work[y * bar.width + filled], &bar.empty[y * bar.width + filled], (bar.width - filled) * 4);
  }
  RampColumns ramp = SubProgressRamp(bar.width, bar.width, subPerMille);
  PixelPlane mask{bar.mask.data(), bar.width, bar.height, bar.maskStride, 1};
  FillAlphaRamp(mask, ramp.ramp);
  BlendColorThroughMask(bar.Plane(bar.work), 0, 0, ramp.tinted, bar.height, 0x003BA6, mask, 0, 0);
}

void BM_BarUpdate(benchmark::State& state) {
  Bar bar(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  int32_t value = 0;
  for (auto _ : state) {
    value = (value + 7) % 1001;
    Compose(bar, value, 500);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * bar.width * bar.height);
}

void BM_PixmanBarUpdate(benchmark::State& state) {
  Bar bar(static_cast<int32_t>(state.range(0)), static_cast<int32_t>(state.range(1)));
  int32_t w = bar.width, h = bar.height;
  pixman_image_t* empty = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, bar.empty.data(), w * 4);
  pixman_image_t* full = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, bar.full.data(), w * 4);
  pixman_image_t* work = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, bar.work.data(), w * 4);
  pixman_image_t* mask =
      pixman_image_create_bits(PIXMAN_a8, w, h, reinterpret_cast<uint32_t*>(bar.mask.data()), bar.maskStride);
  pixman_color_t blue{0x0000, 0x3B3B, 0xA6A6, 0xFFFF};
  pixman_image_t* colour = pixman_image_create_solid_fill(&blue);
  int32_t value = 0;
  for (auto _ : state) {
    value = (value + 7) % 1001;
    int32_t filled = FullColumns(w, value);
    pixman_image_composite32(PIXMAN_OP_SRC, full, nullptr, work, 0, 0, 0, 0, 0, 0, filled, h);
    pixman_image_composite32(PIXMAN_OP_SRC, empty, nullptr, work, filled, 0, 0, 0, filled, 0, w - filled, h);
    RampColumns ramp = SubProgressRamp(w, w, 500);
    FillAlphaRamp(PixelPlane{bar.mask.data(), w, h, bar.maskStride, 1}, ramp.ramp);
    pixman_image_composite32(PIXMAN_OP_OVER, colour, mask, work, 0, 0, 0, 0, 0, 0, ramp.tinted, h);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(colour);
  pixman_image_unref(mask);
  pixman_image_unref(work);
  pixman_image_unref(full);
  pixman_image_unref(empty);
  state.SetItemsProcessed(state.iterations() * w * h);
}

BENCHMARK(BM_BarUpdate)->Args({291, 21})->Args({1000, 40});
BENCHMARK(BM_PixmanBarUpdate)->Args({291, 21})->Args({1000, 40});

}  // namespace

int main(int argc, char** argv) {
  if (std::getenv("PIXMAN_DISABLE") == nullptr) {
    setenv("PIXMAN_DISABLE", "mmx sse2 ssse3 avx2", 1);
    execv("/proc/self/exe", argv);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
