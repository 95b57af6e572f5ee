// The sound mixer's cost: four voices (44.1 kHz stereo, 22.05 kHz mono, 48 kHz stereo, 11.025 kHz
// 8-bit mono) resampled and averaged into one 4096-frame output buffer, which lasts 85.3 ms at 48 kHz.
// The counter core_percent is the time per buffer over its playing time (the share of one core that
// the mixer needs, in per cent). The reference is ffmpeg mixing the same four 200-second inputs to 48 kHz stereo
// (aresample and amix, one process start included); report the ratio ours / ffmpeg per second of sound.
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "media/sound_device.h"

using namespace media;

namespace {

constexpr double kBufferSeconds = double(kSoundBufferFrames) / kEngineSampleRate;

class LoopDecoder : public AudioDecoder {
 public:
  LoopDecoder(uint32_t rate, uint32_t ch, uint32_t bits) {
    sampleRate = rate;
    channels = ch;
    bitsPerSample = bits;
    samplesPerBlock = 1152;
    block_.resize(BlockBytes());
    for (size_t k = 0; k < block_.size(); ++k) block_[k] = static_cast<uint8_t>(k * 37);
  }
  int32_t Decode(void* out) override {
    std::memcpy(out, block_.data(), block_.size());
    return 0;
  }
  std::vector<uint8_t> block_;
};

struct Voice {
  LoopDecoder decoder;
  std::vector<uint8_t> source;
  std::vector<int16_t> mix = std::vector<int16_t>(kSoundBufferFrames * 2);
  MixerVoice v;
  Voice(uint32_t rate, uint32_t ch, uint32_t bits) : decoder(rate, ch, bits) {
    v.sourceRate = rate;
    v.channels = ch;
    v.bitsPerSample = bits;
    v.samplesPerHalf = 1152;
    v.bytesPerHalf = decoder.BlockBytes();
    v.fillSource = &decoder;
    source.assign(2 * v.bytesPerHalf, 0);
    v.sourceBuffer = source.data();
    v.mixBuffer = mix.data();
    v.deviceRate = kEngineSampleRate;
    v.step = static_cast<uint32_t>((uint64_t{rate} << 16) / kEngineSampleRate);
    v.stepRemainder = static_cast<uint32_t>((uint64_t{rate} << 16) % kEngineSampleRate);
  }
};

void BM_MixFourVoices(benchmark::State& state) {
  Voice a(44100, 2, 16), b(22050, 1, 16), c(48000, 2, 16), d(11025, 1, 8);
  std::vector<int16_t> out(kSoundBufferFrames * 2);
  for (auto _ : state) {
    Voice* voices[] = {&a, &b, &c, &d};
    const int16_t* mixes[4];
    for (int k = 0; k < 4; ++k) {
      ResampleVoice(&voices[k]->v);
      mixes[k] = voices[k]->mix.data();
    }
    MixVoiceBuffers(mixes, 4, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["core_percent"] = benchmark::Counter(double(state.iterations()) * kBufferSeconds / 100,
                                                      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  state.counters["seconds_of_sound"] =
      benchmark::Counter(double(state.iterations()) * kBufferSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_MixFourVoices)->UseRealTime();

// ffmpeg: the same four layouts, 200 s each, resampled and mixed to 48 kHz stereo.
void BM_FfmpegMixFourVoices(benchmark::State& state) {
  const std::string dir = "/tmp/sandrel-bench-mixer";
  std::system(("mkdir -p " + dir).c_str());
  const std::string ff = "ffmpeg -y -nostdin -loglevel error ";
  std::system((ff + "-f lavfi -i sine=440:sample_rate=44100 -ac 2 -t 200 " + dir + "/a.wav").c_str());
  std::system((ff + "-f lavfi -i sine=660:sample_rate=22050 -t 200 " + dir + "/b.wav").c_str());
  std::system((ff + "-f lavfi -i sine=880:sample_rate=48000 -ac 2 -t 200 " + dir + "/c.wav").c_str());
  std::system((ff + "-f lavfi -i sine=220:sample_rate=11025 -t 200 -c:a pcm_u8 " + dir + "/d.wav").c_str());
  const std::string cmd = ff + "-i " + dir + "/a.wav -i " + dir + "/b.wav -i " + dir + "/c.wav -i " + dir +
                          "/d.wav -filter_complex \"[0][1][2][3]amix=inputs=4,aresample=48000\" -ac 2 -f s16le "
                          "/dev/null";
  for (auto _ : state) {
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("ffmpeg failed");
  }
  state.counters["seconds_of_sound"] =
      benchmark::Counter(double(state.iterations()) * 200, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FfmpegMixFourVoices)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
