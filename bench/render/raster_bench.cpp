// Raster and blit speed against pixman on the same surfaces in the same run: the scaled blit
// (nearest and bilinear, 24-bit picture to a 32-bit surface; 32-bit picture blended by opacity),
// solid and blended rectangle fills and the cross-fade. pixman runs its plain C paths: unless
// PIXMAN_DISABLE is set, the program restarts itself with it naming pixman's SIMD implementations
// (PIXMAN_DISABLE=none measures pixman with SIMD).
// The ratio to report is our time / pixman's time per pair of benchmarks.
#include <benchmark/benchmark.h>
#include <pixman.h>
#include <random>
#include <vector>

#include "bench/pixman_c_bench.h"
#include "render/blit.h"
#include "render/raster.h"

using namespace base;
using namespace render;

namespace {

constexpr int kDestW = 1920, kDestH = 1080;
constexpr int kSrcW = 1280, kSrcH = 720;

struct Fixture {
  std::vector<uint32_t> src24;     // 24-bit picture, rows of kSrcW * 3 bytes (a multiple of 4)
  std::vector<uint32_t> src32;     // 32-bit picture with opacity (straight colour for the blit)
  std::vector<uint32_t> src32pre;  // the same premultiplied for pixman
  std::vector<uint32_t> dest;
  std::vector<uint32_t> rowsA, rowsB;
  Fixture()
      : src24(kSrcW * 3 / 4 * kSrcH),
        src32(kSrcW * kSrcH),
        src32pre(kSrcW * kSrcH),
        dest(kDestW * kDestH),
        rowsA(kDestW * kDestH),
        rowsB(kDestW * kDestH) {
    std::mt19937 rng(1);
    auto* b = reinterpret_cast<uint8_t*>(src24.data());
    for (size_t i = 0; i < src24.size() * 4; ++i) b[i] = static_cast<uint8_t>((i % 3 * 40 + i / 7) ^ (rng() & 7));
    for (size_t i = 0; i < src32.size(); ++i) {
      const uint32_t v = rng();
      const uint32_t a = (i % 5 == 0) ? 255 : (v >> 24);
      src32[i] = (a << 24) | (v & 0xFFFFFF);
      uint32_t p = a << 24;
      for (int c = 0; c < 3; ++c) p |= ((((v >> (8 * c)) & 0xFF) * a + 127) / 255) << (8 * c);
      src32pre[i] = p;
    }
    for (auto& v : rowsA) v = rng();
    for (auto& v : rowsB) v = rng();
  }
  PixelSurface Surface() { return MakePixelSurface(reinterpret_cast<uint8_t*>(dest.data()), kDestW, kDestH, 32); }
};

Fixture& F() {
  static Fixture f;
  return f;
}

DecodedImage Picture(bool alpha, uint32_t smoothing) {
  DecodedImage im{};
  im.width = kSrcW;
  im.height = kSrcH;
  im.bitsPerPixel = alpha ? 32 : 24;
  im.stride = alpha ? kSrcW * 4 : kSrcW * 3;
  im.pixels = alpha ? static_cast<void*>(F().src32.data()) : static_cast<void*>(F().src24.data());
  im.smoothing = smoothing;
  return im;
}

void OurBlit(benchmark::State& state, bool alpha, uint32_t smoothing, uint32_t flags) {
  PixelSurface s = F().Surface();
  DecodedImage im = Picture(alpha, smoothing);
  const RasterRect dest{0, 0, kDestW, kDestH};
  for (auto _ : state) {
    RasterRect src{0, 0, kSrcW, kSrcH};
    StretchImageSmooth(&dest, &src, &s, &im, flags | kBlitTopDown, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDestW * kDestH);
}

void PixmanBlit(benchmark::State& state, bool alpha, bool bilinear) {
  pixman_image_t* src = alpha ? pixman_image_create_bits(PIXMAN_a8r8g8b8, kSrcW, kSrcH, F().src32pre.data(), kSrcW * 4)
                              : pixman_image_create_bits(PIXMAN_r8g8b8, kSrcW, kSrcH, F().src24.data(), kSrcW * 3);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kDestW, kDestH, F().dest.data(), kDestW * 4);
  pixman_transform_t t;
  pixman_transform_init_scale(&t, pixman_int_to_fixed(kSrcW) / kDestW, pixman_int_to_fixed(kSrcH) / kDestH);
  if (kSrcW != kDestW || kSrcH != kDestH) pixman_image_set_transform(src, &t);
  pixman_image_set_filter(src, bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_repeat(src, PIXMAN_REPEAT_PAD);
  for (auto _ : state) {
    pixman_image_composite32(alpha ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, src, nullptr, dst, 0, 0, 0, 0, 0, 0, kDestW,
                             kDestH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(src);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * kDestW * kDestH);
}

void BM_BlitNearest24(benchmark::State& s) { OurBlit(s, false, kSmoothingNearest, 0); }
void BM_PixmanNearest24(benchmark::State& s) { PixmanBlit(s, false, false); }
void BM_BlitBilinear24(benchmark::State& s) { OurBlit(s, false, kSmoothingBilinear, 0); }
void BM_PixmanBilinear24(benchmark::State& s) { PixmanBlit(s, false, true); }
void BM_BlitNearest32Blend(benchmark::State& s) { OurBlit(s, true, kSmoothingNearest, kBlitBlend); }
void BM_PixmanNearest32Over(benchmark::State& s) { PixmanBlit(s, true, false); }
BENCHMARK(BM_BlitNearest24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanNearest24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitBilinear24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanBilinear24)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BlitNearest32Blend)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanNearest32Over)->Unit(benchmark::kMillisecond);

// Fills of the whole surface: solid and blended (transparency 0x60).
void OurFill(benchmark::State& state, uint32_t argb) {
  PixelSurface s = F().Surface();
  const RasterRect r{0, 0, kDestW, kDestH};
  for (auto _ : state) {
    FillRectArgbDirect(&s, argb, &r, nullptr);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDestW * kDestH);
}
void PixmanFill(benchmark::State& state, bool blended) {
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, kDestW, kDestH, F().dest.data(), kDestW * 4);
  // Opacity 0x9F premultiplied, the counterpart of transparency 0x60.
  pixman_color_t color = blended
                             ? pixman_color_t{0x9F00 * 0x30 / 0xFF, 0x9F00 * 0x80 / 0xFF, 0x9F00 * 0xC0 / 0xFF, 0x9F00}
                             : pixman_color_t{0x3000, 0x8000, 0xC000, 0xFFFF};
  pixman_image_t* solid = pixman_image_create_solid_fill(&color);
  for (auto _ : state) {
    pixman_image_composite32(blended ? PIXMAN_OP_OVER : PIXMAN_OP_SRC, solid, nullptr, dst, 0, 0, 0, 0, 0, 0, kDestW,
                             kDestH);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(solid);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * kDestW * kDestH);
}
void BM_FillSolid(benchmark::State& s) { OurFill(s, 0x003080C0); }
void BM_PixmanFillSolid(benchmark::State& s) { PixmanFill(s, false); }
void BM_FillBlended(benchmark::State& s) { OurFill(s, 0x603080C0); }
void BM_PixmanFillOver(benchmark::State& s) { PixmanFill(s, true); }
BENCHMARK(BM_FillSolid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanFillSolid)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FillBlended)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanFillOver)->Unit(benchmark::kMillisecond);

// Cross-fade of two full-surface row sets at weight 100; pixman: the second picture already in the
// surface, the first composited over it through a constant mask (one pass, in pixman's favour).
void BM_CrossFade(benchmark::State& state) {
  PixelSurface s = F().Surface();
  const RasterRect r{0, 0, kDestW, kDestH};
  for (auto _ : state) {
    CrossFadeRows(&s, reinterpret_cast<uint8_t*>(F().rowsA.data()), reinterpret_cast<uint8_t*>(F().rowsB.data()), &r,
                  100);
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kDestW * kDestH);
}
void BM_PixmanCrossFade(benchmark::State& state) {
  PixmanConstantMaskFade(state, F().rowsA.data(), F().dest.data(), kDestW, kDestH);
}
BENCHMARK(BM_CrossFade)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PixmanCrossFade)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) { return RunPixmanCBenchmarks(argc, argv); }
