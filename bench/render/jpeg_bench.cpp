// JPEG decode speed: this decoder against libjpeg-turbo on the same 12-megapixel photo in the same run,
// with libjpeg-turbo's SIMD paths on and off.
// The photo is $SANDREL_BENCH_JPEG, or made at start: ImageMagick's "rose:" photo enlarged to
// 4000 x 3000 with sensor-like noise, coded by cjpeg at quality 90 (4:2:0).
// libjpeg-turbo reads JSIMD_FORCENONE once per process, so its plain C path runs in a child process of
// this program started with JSIMD_FORCENONE=1 (it decodes when told to through a pipe and answers with
// the processor time it took); this process runs the SIMD path. At the end the ratios of processor
// time per picture are printed (the machine is shared: processor time is steadier than wall time, and
// the fastest picture of each side, the least disturbed, steadier than the mean).
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <jpeglib.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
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
      path = "/tmp/sandrel-bench-photo-12mp-q90.jpg";
      if (!std::filesystem::exists(path)) {
        std::string command =
            "convert rose: -resize '4000x3000!' -attenuate 0.4 +noise Gaussian ppm:- | cjpeg -quality 90 > " + path;
        if (std::system(command.c_str()) != 0) std::fprintf(stderr, "cannot make %s\n", path.c_str());
      }
    }
    return tests::ReadFileBytes(path);
  }();
  return bytes;
}

double ProcessSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

// Processor seconds per picture of each benchmark, for the ratios at the end: the mean, and the
// fastest picture (the least disturbed by other work on a shared machine).
struct Figures {
  double total = 0;
  double fastest = 0;
  int64_t pictures = 0;
  void Add(double seconds) {
    total += seconds;
    if (pictures++ == 0 || seconds < fastest) fastest = seconds;
  }
  double Mean() const { return pictures ? total / static_cast<double>(pictures) : 0; }
};
Figures g_ours, g_simd, g_plainC;

void LibjpegTurboDecode(const std::vector<uint8_t>& photo) {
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

void BM_SandrelDecodeJpeg(benchmark::State& state) {
  const std::vector<uint8_t>& photo = Photo();
  for (auto _ : state) {
    const double start = ProcessSeconds();
    DecodedImage image{};
    if (DecodeJpeg(photo.data(), photo.size(), &image) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    benchmark::DoNotOptimize(image.pixels);
    state.counters["megapixels"] = image.width * static_cast<double>(image.height) / 1e6;
    FreeDecodedImage(&image);
    g_ours.Add(ProcessSeconds() - start);
  }
}

void BM_LibjpegTurboDecodeSimd(benchmark::State& state) {
  const std::vector<uint8_t>& photo = Photo();
  for (auto _ : state) {
    const double start = ProcessSeconds();
    LibjpegTurboDecode(photo);
    g_simd.Add(ProcessSeconds() - start);
  }
}

// The child process with libjpeg-turbo's SIMD paths off: one byte asks for a decode, the answer is
// the processor seconds it took (a double).
struct PlainCWorker {
  pid_t pid = -1;
  int ask = -1;
  int answer = -1;

  bool Start() {
    int toChild[2], fromChild[2];
    if (pipe(toChild) != 0 || pipe(fromChild) != 0) return false;
    pid = fork();
    if (pid == 0) {
      dup2(toChild[0], STDIN_FILENO);
      dup2(fromChild[1], STDOUT_FILENO);
      close(toChild[1]);
      close(fromChild[0]);
      setenv("JSIMD_FORCENONE", "1", 1);
      execl("/proc/self/exe", "render_jpeg_bench", "--plain-c-worker", static_cast<char*>(nullptr));
      _exit(127);
    }
    close(toChild[0]);
    close(fromChild[1]);
    ask = toChild[1];
    answer = fromChild[0];
    return pid > 0;
  }
  bool Decode(double* seconds) {
    const char go = 1;
    return write(ask, &go, 1) == 1 && read(answer, seconds, sizeof *seconds) == sizeof *seconds;
  }
  ~PlainCWorker() {
    if (ask >= 0) close(ask);
    if (answer >= 0) close(answer);
    if (pid > 0) waitpid(pid, nullptr, 0);
  }
};

int RunPlainCWorker() {
  const std::vector<uint8_t>& photo = Photo();
  char go = 0;
  while (read(STDIN_FILENO, &go, 1) == 1) {
    const double start = ProcessSeconds();
    LibjpegTurboDecode(photo);
    const double seconds = ProcessSeconds() - start;
    if (write(STDOUT_FILENO, &seconds, sizeof seconds) != sizeof seconds) return 1;
  }
  return 0;
}

void BM_LibjpegTurboDecodePlainC(benchmark::State& state) {
  Photo();  // made before the child needs it
  PlainCWorker worker;
  if (!worker.Start()) {
    state.SkipWithError("cannot start the JSIMD_FORCENONE=1 worker");
    return;
  }
  for (auto _ : state) {
    double seconds = 0;
    if (!worker.Decode(&seconds)) {
      state.SkipWithError("the JSIMD_FORCENONE=1 worker failed");
      break;
    }
    state.SetIterationTime(seconds);
    g_plainC.Add(seconds);
  }
}

// The three decodes in turn, so that other work on a shared machine disturbs all three alike: each
// iteration decodes the photo once with each, and the figures at the end count these pictures too.
void BM_AllThreeInTurn(benchmark::State& state) {
  const std::vector<uint8_t>& photo = Photo();
  PlainCWorker worker;
  if (!worker.Start()) {
    state.SkipWithError("cannot start the JSIMD_FORCENONE=1 worker");
    return;
  }
  for (auto _ : state) {
    double start = ProcessSeconds();
    DecodedImage image{};
    if (DecodeJpeg(photo.data(), photo.size(), &image) != 0) {
      state.SkipWithError("decode failed");
      break;
    }
    FreeDecodedImage(&image);
    g_ours.Add(ProcessSeconds() - start);
    start = ProcessSeconds();
    LibjpegTurboDecode(photo);
    g_simd.Add(ProcessSeconds() - start);
    double seconds = 0;
    if (!worker.Decode(&seconds)) {
      state.SkipWithError("the JSIMD_FORCENONE=1 worker failed");
      break;
    }
    g_plainC.Add(seconds);
  }
}

BENCHMARK(BM_SandrelDecodeJpeg)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_LibjpegTurboDecodeSimd)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Its time column is the child's processor time per picture.
BENCHMARK(BM_LibjpegTurboDecodePlainC)->Unit(benchmark::kMillisecond)->MinTime(2.0)->UseManualTime();
BENCHMARK(BM_AllThreeInTurn)->Unit(benchmark::kMillisecond)->MinTime(4.0);

}  // namespace

// Keeps freed pixel blocks in the heap so both sides reuse memory instead of paying the page faults
// of a fresh mapping per picture (very costly on virtual machines, and the same for both sides).
int main(int argc, char** argv) {
#if defined(__GLIBC__)
  mallopt(M_MMAP_THRESHOLD, 1 << 30);
  mallopt(M_TRIM_THRESHOLD, 1 << 30);
#endif
  if (argc == 2 && std::strcmp(argv[1], "--plain-c-worker") == 0) return RunPlainCWorker();
  unsetenv("JSIMD_FORCENONE");  // this process is the SIMD side
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (g_ours.pictures && g_simd.pictures && g_plainC.pictures) {
    std::printf(
        "processor time per picture, mean (fastest): this decoder %.1f ms (%.1f), libjpeg-turbo SIMD %.1f ms "
        "(%.1f), plain C %.1f ms (%.1f)\n",
        g_ours.Mean() * 1e3, g_ours.fastest * 1e3, g_simd.Mean() * 1e3, g_simd.fastest * 1e3, g_plainC.Mean() * 1e3,
        g_plainC.fastest * 1e3);
    std::printf("ratio to libjpeg-turbo, mean (fastest): %.2fx (%.2fx) SIMD on, %.2fx (%.2fx) SIMD off\n",
                g_ours.Mean() / g_simd.Mean(), g_ours.fastest / g_simd.fastest, g_ours.Mean() / g_plainC.Mean(),
                g_ours.fastest / g_plainC.fastest);
  }
  return 0;
}
