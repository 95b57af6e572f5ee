// Shared by the benchmarks measured against pixman's plain C paths: pixman's constant-mask
// composite of one picture over another (the reference of a cross-fade step), and the main that
// restarts the program with PIXMAN_DISABLE naming pixman's SIMD implementations unless it is set
// (pixman chooses its implementation before main; PIXMAN_DISABLE=none measures pixman with SIMD)
// and runs the benchmarks between CreateRasterTables and FreeRasterTables.
//
// Memory: the pictures are the caller's; the pixman images made here are released here.
#pragma once
#include <benchmark/benchmark.h>
#include <cstdint>
#include <cstdlib>
#include <pixman.h>
#include <unistd.h>

#include "render/raster.h"

using namespace base;
using namespace render;

// over composited onto dest (both width x height, 32-bit rows) through a constant mask of weight
// 100, once per iteration.
inline void PixmanConstantMaskFade(benchmark::State& state, uint32_t* over, uint32_t* dest, int width, int height) {
  pixman_image_t* a = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, over, width * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, width, height, dest, width * 4);
  pixman_color_t weight{0, 0, 0, 100 * 0x101};
  pixman_image_t* mask = pixman_image_create_solid_fill(&weight);
  for (auto _ : state) {
    pixman_image_composite32(PIXMAN_OP_OVER, a, mask, dst, 0, 0, 0, 0, 0, 0, width, height);
    benchmark::ClobberMemory();
  }
  pixman_image_unref(mask);
  pixman_image_unref(a);
  pixman_image_unref(dst);
  state.SetItemsProcessed(state.iterations() * width * height);
}

inline int RunPixmanCBenchmarks(int argc, char** argv) {
  if (std::getenv("PIXMAN_DISABLE") == nullptr) {
    setenv("PIXMAN_DISABLE", "mmx sse2 ssse3 avx2", 1);
    execv("/proc/self/exe", argv);
  }
  CreateRasterTables();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  FreeRasterTables();
  return 0;
}
