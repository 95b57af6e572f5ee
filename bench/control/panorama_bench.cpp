// Panorama frame time: a 640 x 480 view of a 4096 x 2048 equirectangular picture (24 bits, top-down, a
// smooth pattern with noise) into a 32-bit surface, with the nearest pixel and with bilinear sampling.
// The goal is a frame under 5 ms.
#include <benchmark/benchmark.h>
#include <cstdint>
#include <random>
#include <vector>

#include "control/panorama.h"

using namespace control;

namespace {

struct Scene {
  std::vector<uint8_t> pixels;
  render::DecodedImage picture{};
  std::vector<uint8_t> surfaceBits;
  render::PixelSurface surface{};
  Scene() {
    const uint32_t w = 4096, h = 2048;
    pixels.resize(size_t{w} * h * 3);
    std::mt19937 rng(3);
    for (uint32_t y = 0; y < h; ++y) {
      for (uint32_t x = 0; x < w; ++x) {
        uint8_t* p = &pixels[(size_t{y} * w + x) * 3];
        p[0] = static_cast<uint8_t>(x / 16 + rng() % 8), p[1] = static_cast<uint8_t>(y / 8),
        p[2] = static_cast<uint8_t>((x ^ y) >> 4);
      }
    }
    picture.kind = render::kImageKindPng;
    picture.width = w, picture.height = h, picture.stride = w * 3, picture.bitsPerPixel = 24;
    picture.pixels = pixels.data();
    picture.flags = render::kImageFlagTopDown;
    surfaceBits.resize(size_t{640} * 480 * 4);
    surface = render::MakePixelSurface(surfaceBits.data(), 640, 480, 32);
  }
};

void Frame(benchmark::State& state, uint32_t flags) {
  static Scene scene;
  PanoClassInit();
  const render::RasterRect all{0, 0, 640, 480};
  float yaw = 0;
  for (auto _ : state) {
    const PanoramaView view{yaw, 15.0f, 100.0f, flags};
    RenderPanorama(view, &scene.picture, &scene.surface, all, all, 640);
    benchmark::DoNotOptimize(scene.surfaceBits.data());
    yaw += 2.0f;
  }
}

void BM_PanoramaFrameNearest(benchmark::State& state) { Frame(state, 0); }
void BM_PanoramaFrameBilinear(benchmark::State& state) { Frame(state, kPanoramaSmooth); }

BENCHMARK(BM_PanoramaFrameNearest)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_PanoramaFrameBilinear)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
