// JPEG decode speed: this decoder against libjpeg-turbo on the same 12-megapixel photo in the same run.
// The photo is $SANDREL_BENCH_JPEG, or made at start: ImageMagick's "rose:" photo enlarged to
// 4000 x 3000 with sensor-like noise, coded by cjpeg at quality 85 (4:2:0).
// Compare with libjpeg-turbo's plain C path by running with JSIMD_FORCENONE=1 (read once at start).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <jpeglib.h>
#include <memory>
#include <string>
#include <vector>
#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "render/jpeg.h"
#include "tests/support/files.h"

using namespace render;

namespace {

const std::vector<uint8_t>& Photo() {
  static const std::vector<uint8_t> bytes = [] {
    std::string path;
    if (const char* env = std::getenv("SANDREL_BENCH_JPEG")) {
      path = env;
    } else {
      path = "/tmp/sandrel-bench-photo-12mp.jpg";
      if (!std::filesystem::exists(path)) {
        std::string command =
            "convert rose: -resize '4000x3000!' -attenuate 0.4 +noise Gaussian ppm:- | cjpeg -quality 85 > " + path;
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot make %s\n", path.c_str());
      }
    }
    return tests::ReadFileBytes(path);
  }();
  return bytes;
}

void BM_SandrelDecodeJpeg(benchmark::State& state) {
  const std::vector<uint8_t>& photo = Photo();
  for (auto _ : state) {
    DecodedImage image{};
    if (DecodeJpeg(photo.data(), photo.size(), &image) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(image.pixels);
    state.counters["megapixels"] = image.width * static_cast<double>(image.height) / 1e6;
    FreeDecodedImage(&image);
  }
}

void BM_LibjpegTurboDecode(benchmark::State& state) {
  const std::vector<uint8_t>& photo = Photo();
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, photo.data(), static_cast<unsigned long>(photo.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_EXT_BGR;
    jpeg_start_decompress(&cinfo);
    // A fresh pixel block per picture, as the decoder under test hands out.
    const size_t stride = static_cast<size_t>(cinfo.output_width) * 3;
    std::unique_ptr<uint8_t[]> out(new uint8_t[stride * cinfo.output_height]);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = &out[(cinfo.output_height - 1 - cinfo.output_scanline) * stride];  // bottom-up
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(out.get());
  }
}

BENCHMARK(BM_SandrelDecodeJpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibjpegTurboDecode)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

// Keeps freed pixel blocks in the heap so both sides reuse memory instead of paying the page faults
// of a fresh mapping per picture (very costly on virtual machines, and the same for both sides).
int main(int argc, char** argv) {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
