// Decoding 300 pictures of 720x576 MPEG-2 (6 Mbit/s, made by ffmpeg at start) with the engine's
// decoder, with libmpeg2 without SIMD (the reference of `mpeg2dec -c`), and with ffmpeg on one
// thread (process included); and 4:2:0 to 32-bit conversion against libyuv's C path.
#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

extern "C" {
#include <mpeg2dec/mpeg2.h>
}
#include <libyuv.h>

#include "media/video/vdec_tool.h"
#include "tests/support/files.h"

using namespace base;
using namespace media;

namespace {

const std::string kStream = "/tmp/sandrel_video_bench_576.m2v";

// The static local is filled once, on the first call, so whichever benchmark runs first pays for
// the encoding, before its timed loop starts. A failed ffmpeg only prints a message; the bytes are
// then whatever can be read at kStream.
const std::vector<uint8_t>& Stream() {
  static std::vector<uint8_t> bytes = [] {
    std::string cmd =
        "ffmpeg -y -v error -f lavfi -i testsrc2=size=720x576:rate=25 -frames:v 300 -c:v mpeg2video "
        "-b:v 6M -bf 2 -g 12 -f mpeg2video " +
        kStream;
    if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "ffmpeg failed\n");
    return tests::ReadFileBytes(kStream);
  }();
  return bytes;
}

void BM_DecodeEngine(benchmark::State& state) {
  const auto& bytes = Stream();
  for (auto _ : state) {
    // Both objects are made anew in each round, so every pass starts at the first byte, and the
    // timing includes opening and closing the decoder.
    MemoryMedium medium{bytes.data(), bytes.size()};
    VideoMedium m;
    if (OpenVideoMedium(ReadMemoryMedium, &medium, &m) != 0) {
      state.SkipWithError("open failed");
      return;
    }
    uint32_t n = 0;
    DecodeAllPictures(
        m.decoder, [&](const VideoPicture&) { ++n; }, nullptr);
    CloseVideoMedium(&m);
    benchmark::DoNotOptimize(n);
  }
  // The 300 must match -frames:v in Stream. kIsRate divides the total by the elapsed time: 2
  // rounds in 1.5 s give 600 / 1.5 = 400 pictures/s.
  state.counters["pictures/s"] = benchmark::Counter(300.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_DecodeLibmpeg2C(benchmark::State& state) {
  const auto& bytes = Stream();
  // This must come before mpeg2_init, which otherwise selects the accelerated routines for the CPU
  // itself.
  mpeg2_accel(0);  // plain C, as mpeg2dec -c
  for (auto _ : state) {
    mpeg2dec_t* dec = mpeg2_init();
    mpeg2_buffer(dec, const_cast<uint8_t*>(bytes.data()), const_cast<uint8_t*>(bytes.data()) + bytes.size());
    uint32_t n = 0;
    for (;;) {
      mpeg2_state_t s = mpeg2_parse(dec);
      // The whole stream was handed over in one buffer, so a request for more input means that it
      // is used up.
      if (s == STATE_BUFFER) break;
      if (s == STATE_SLICE || s == STATE_END) ++n;
    }
    mpeg2_close(dec);
    benchmark::DoNotOptimize(n);
  }
  state.counters["pictures/s"] = benchmark::Counter(300.0 * state.iterations(), benchmark::Counter::kIsRate);
}

void BM_DecodeFfmpegOneThread(benchmark::State& state) {
  // Called for its side effect alone: the command below reads the file by path, so it must have
  // been written first.
  Stream();
  std::string cmd = "ffmpeg -v error -threads 1 -i " + kStream + " -f null -";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  }
  state.counters["pictures/s"] = benchmark::Counter(300.0 * state.iterations(), benchmark::Counter::kIsRate);
}

// 4:2:0 layout: each chroma plane has half the width and half the height, 360 x 288 for 720 x 576.
// The output takes 4 bytes a pixel, hence rows of 2880 bytes.
struct Planes {
  std::vector<uint8_t> y = std::vector<uint8_t>(720 * 576), u = std::vector<uint8_t>(360 * 288),
                       v = std::vector<uint8_t>(360 * 288), out = std::vector<uint8_t>(720 * 576 * 4);
  Planes() {
    for (size_t i = 0; i < y.size(); ++i) y[i] = static_cast<uint8_t>(i * 7);
    for (size_t i = 0; i < u.size(); ++i) u[i] = static_cast<uint8_t>(i * 3), v[i] = static_cast<uint8_t>(i * 5);
  }
};

void BM_ConvertEngine32(benchmark::State& state) {
  Planes p;
  VideoPicture pic{p.y.data(), p.u.data(), p.v.data(), 720, 576, 360, 288, 1, 0};
  for (auto _ : state) {
    ConvertPicture(pic, p.out.data(), 720 * 4, kConvertFrame, kVideoFormat32);
    benchmark::DoNotOptimize(p.out.data());
  }
}

void BM_ConvertLibyuvC(benchmark::State& state) {
  Planes p;
  libyuv::MaskCpuFlags(1);  // initialised, no SIMD: the C path
  for (auto _ : state) {
    libyuv::I420ToARGB(p.y.data(), 720, p.u.data(), 360, p.v.data(), 360, p.out.data(), 720 * 4, 720, 576);
    benchmark::DoNotOptimize(p.out.data());
  }
  // The mask is global to libyuv, so all CPU features are allowed again for later calls.
  libyuv::MaskCpuFlags(-1);
}

}  // namespace

BENCHMARK(BM_DecodeEngine)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_DecodeLibmpeg2C)->Unit(benchmark::kMillisecond);
// The decoding runs in a child process, whose work is absent from this process's CPU time; the
// rate therefore needs wall time.
BENCHMARK(BM_DecodeFfmpegOneThread)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_ConvertEngine32)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_ConvertLibyuvC)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
