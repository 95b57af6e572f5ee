// Decoding speed of the media engine against the reference tools, on the same files in the same run:
// 200 seconds of MP2, MP3 and AC-3 (stereo, and 5.1 downmixed to stereo) against
// `mpg123 --cpu generic` and ffmpeg's decoders, and program stream demultiplexing against
// `ffmpeg -c copy`. The reference timings include one process start; their counter child_cpu_ms is
// the tool's own CPU time, the figure to set beside our CPU time when the core is shared. Report the
// ratio ours / reference of each pair. The fixtures stay in /tmp/sandrel-bench-media for later runs.
// Needs ffmpeg, lame and mpg123.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/resource.h>
#include <vector>

#include "media/mp3.h"
#include "media/stream_choice.h"
#include "tests/support/files.h"

using namespace base;
using namespace media;

namespace {

const std::string kDir = "/tmp/sandrel-bench-media";

bool Sh(const std::string& cmd) { return std::system(("( " + cmd + " ) >/dev/null 2>&1").c_str()) == 0; }

// Makes one fixture unless an earlier run left it: the command writes `out`, which is renamed to
// `name` only when it succeeded.
void MakeFixture(const std::string& name, const std::string& command) {
  std::string path = kDir + "/" + name;
  if (Sh("test -s " + path)) return;
  std::string out = path + ".part." + std::string(name.substr(name.rfind('.') + 1));
  if (Sh(command + out)) Sh("mv " + out + " " + path);
}

void MakeFixtures() {
  static bool done = false;
  if (done) return;
  done = true;
  Sh("mkdir -p " + kDir);
  std::string ff = "ffmpeg -y -nostdin -loglevel error ";
  std::string wav = kDir + "/s.wav";
  MakeFixture("s.wav", ff + "-f lavfi -i \"aevalsrc=0.3*sin(2*PI*440*t)+0.1*sin(2*PI*3100*t)|0.25*sin(2*PI*660*t):"
                            "s=48000:c=stereo\" -t 200 ");
  MakeFixture("a.mp2", ff + "-i " + wav + " -c:a mp2 -b:a 192k -f mp2 ");
  MakeFixture("a.ac3", ff + "-i " + wav + " -c:a ac3 -b:a 192k -f ac3 ");
  MakeFixture("s51.ac3", ff + "-f lavfi -i \"aevalsrc=0.3*sin(2*PI*440*t)|0.2*sin(2*PI*660*t)|0.2*sin(2*PI*330*t)|"
                              "0.1*sin(2*PI*60*t)|0.2*sin(2*PI*880*t)|0.2*sin(2*PI*1320*t):s=48000:c=5.1\" -t 200 "
                              "-c:a ac3 -b:a 448k -f ac3 ");
  MakeFixture("a.mp3", "lame --quiet -t -b 128 " + wav + " ");
  MakeFixture("v.mpg", ff + "-f lavfi -i testsrc=size=352x288:rate=25 -i " + wav +
                           " -t 200 -c:v mpeg1video -b:v 1500k -c:a mp2 -f mpeg ");
}

void DecodeWithPath(benchmark::State& state, const std::string& file) {
  MakeFixtures();
  auto bytes = tests::ReadFileBytes(file);
  if (bytes.empty()) {
    state.SkipWithError("fixture missing");
    return;
  }
  for (auto _ : state) {
    MemoryMedium m{bytes.data(), bytes.size()};
    uint32_t type = 0;
    SniffContainerType(ReadMemoryMedium, &m, &type);
    StreamChoice choice;
    AudioPath path;
    if (ChooseStreams(ReadMemoryMedium, &m, type, &choice) != 0 ||
        OpenAudioPath(ReadMemoryMedium, &m, type, choice.audio, &path) != 0) {
      state.SkipWithError("cannot open");
      return;
    }
    std::vector<uint8_t> block(path.decoder->BlockBytes());
    while (path.decoder->Decode(block.data()) == 0) benchmark::DoNotOptimize(block.data());
    CloseAudioPath(&path);
  }
}

double ChildCpuSeconds() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return double(u.ru_utime.tv_sec + u.ru_stime.tv_sec) + 1e-6 * double(u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

// The reference tool's wall time, and its own CPU time per run as the counter child_cpu_ms (on a
// shared machine the fairer figure beside our CPU time).
void Reference(benchmark::State& state, const std::string& cmd) {
  MakeFixtures();
  double before = ChildCpuSeconds();
  for (auto _ : state)
    if (!Sh(cmd)) state.SkipWithError("reference tool failed");
  state.counters["child_cpu_ms"] = 1000.0 * (ChildCpuSeconds() - before) / double(state.iterations());
}

void BM_OursMp2(benchmark::State& s) { DecodeWithPath(s, kDir + "/a.mp2"); }
void BM_Mpg123Mp2(benchmark::State& s) { Reference(s, "mpg123 --cpu generic -q -s " + kDir + "/a.mp2 > /dev/null"); }
void BM_OursAc3(benchmark::State& s) { DecodeWithPath(s, kDir + "/a.ac3"); }
void BM_FfmpegAc3(benchmark::State& s) {
  Reference(s, "ffmpeg -nostdin -loglevel error -threads 1 -i " + kDir + "/a.ac3 -f s16le -y /dev/null");
}
void BM_OursAc3Surround(benchmark::State& s) { DecodeWithPath(s, kDir + "/s51.ac3"); }
void BM_FfmpegAc3Surround(benchmark::State& s) {
  Reference(s, "ffmpeg -nostdin -loglevel error -threads 1 -downmix stereo -i " + kDir +
                   "/s51.ac3 -ac 2 -f s16le -y /dev/null");
}
void BM_FfmpegMp2(benchmark::State& s) {
  Reference(s, "ffmpeg -nostdin -loglevel error -threads 1 -i " + kDir + "/a.mp2 -f s16le -y /dev/null");
}

void BM_OursMp3(benchmark::State& state) {
  MakeFixtures();
  auto file = tests::ReadFileBytes(kDir + "/a.mp3");
  InitMp3Tables();
  std::vector<uint8_t> out(20 * 4608);
  for (auto _ : state) {
    ResetMp3Decoder();
    while (DecodeMp3Frames(out.data(), uint32_t(out.size()), file.data(), 20, file.data() + file.size()) == 20)
      benchmark::DoNotOptimize(out.data());
  }
}
void BM_Mpg123Mp3(benchmark::State& s) { Reference(s, "mpg123 --cpu generic -q -s " + kDir + "/a.mp3 > /dev/null"); }
void BM_FfmpegMp3(benchmark::State& s) {
  Reference(s, "ffmpeg -nostdin -loglevel error -threads 1 -i " + kDir + "/a.mp3 -f s16le -y /dev/null");
}

void BM_OursDemux(benchmark::State& state) {
  MakeFixtures();
  auto bytes = tests::ReadFileBytes(kDir + "/v.mpg");
  std::vector<uint8_t> buf(65536);
  for (auto _ : state) {
    MemoryMedium m{bytes.data(), bytes.size()};
    StreamSource* s = nullptr;
    OpenStreamSource(ReadMemoryMedium, &m, 3, &s);
    s->SelectStream({3, 3, 1, 0x1E0, 0, 0, 0, 0});
    while (s->Read(buf.data(), uint32_t(buf.size())) > 0) benchmark::DoNotOptimize(buf.data());
    DestroyStreamSource(s);
  }
}
void BM_FfmpegDemux(benchmark::State& s) {
  Reference(s, "ffmpeg -nostdin -loglevel error -i " + kDir + "/v.mpg -map 0:v -c copy -f mpeg1video -y /dev/null");
}

}  // namespace

BENCHMARK(BM_OursMp2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Mpg123Mp2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FfmpegMp2)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OursMp3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_Mpg123Mp3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FfmpegMp3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OursAc3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FfmpegAc3)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OursAc3Surround)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FfmpegAc3Surround)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_OursDemux)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_FfmpegDemux)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK_MAIN();
