// The sound device and mixer: interpolation and averaging arithmetic, voice slots and refusals, the
// feeder's life cycle over a capture sink, two-thread stress, and real signals made by sox compared
// with ffmpeg's soxr resampling.
#include "media/sound_device.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "tests/media/media_test_util.h"
#include "tests/support/wait.h"

using namespace media;

namespace {

// A scripted fill source: plays the bytes it holds block by block, then reports the end (-3); or
// fails with `failCode` on block `failAt` (counted from 0).
class ScriptedDecoder : public AudioDecoder {
 public:
  ScriptedDecoder(uint32_t rate, uint32_t ch, uint32_t bits, uint32_t block, std::vector<uint8_t> data)
      : data_(std::move(data)) {
    sampleRate = rate;
    channels = ch;
    bitsPerSample = bits;
    samplesPerBlock = block;
  }
  int32_t Decode(void* out) override {
    ++calls;
    if (failAt >= 0 && calls - 1 == failAt) return failCode;
    if (pos_ >= data_.size()) return kMediaNoData;
    size_t n = std::min<size_t>(BlockBytes(), data_.size() - pos_);
    std::memcpy(out, data_.data() + pos_, n);
    pos_ += n;
    return 0;
  }
  MixerVoice Descriptor() { return DescribeVoice(this, bitsPerSample); }
  std::atomic<int32_t> calls{0};
  int32_t failAt = -1;
  int32_t failCode = 77;

 private:
  std::vector<uint8_t> data_;
  size_t pos_ = 0;
};

std::vector<uint8_t> Bytes16(const std::vector<int16_t>& s) {
  std::vector<uint8_t> b(s.size() * 2);
  std::memcpy(b.data(), s.data(), b.size());
  return b;
}

// A voice outside any device, for the arithmetic.
struct LooseVoice {
  std::vector<uint8_t> source;
  std::vector<int16_t> mix = std::vector<int16_t>(kSoundBufferFrames * 2);
  MixerVoice v;
  explicit LooseVoice(ScriptedDecoder& d, uint32_t deviceRate = kEngineSampleRate) {
    v = d.Descriptor();
    source.assign(2 * v.bytesPerHalf, 0);
    v.sourceBuffer = source.data();
    v.mixBuffer = mix.data();
    v.deviceRate = deviceRate;
    v.step = static_cast<uint32_t>((uint64_t{v.sourceRate} << 16) / deviceRate);
    v.stepRemainder = static_cast<uint32_t>((uint64_t{v.sourceRate} << 16) % deviceRate);
  }
};

std::vector<int16_t> Ramp16(size_t n, int32_t start, int32_t step) {
  std::vector<int16_t> s(n);
  for (size_t k = 0; k < n; ++k) s[k] = static_cast<int16_t>(start + static_cast<int32_t>(k) * step);
  return s;
}

SoundDeviceTiming FastTiming() {
  SoundDeviceTiming t;
  t.drainMs = 20;
  t.stopWaitMs = 2000;
  return t;
}

struct DeviceFixture {
  CaptureSink* sink;
  SoundDevice* device = nullptr;
  explicit DeviceFixture(bool autoComplete = true, SoundDeviceTiming timing = FastTiming()) {
    auto owned = std::make_unique<CaptureSink>(autoComplete);
    sink = owned.get();
    EXPECT_EQ(CreateSoundDevice(kEngineSampleRate, std::move(owned), &device, &timing), kMediaOk);
  }
  ~DeviceFixture() { DestroySoundDevice(device); }
  // Waits until the output has closed by itself (the feeder found no voice left).
  ::testing::AssertionResult WaitClosed() {
    return tests::WaitUntil("the output to close by itself",
                            [&] { return !(device->Flags() & kSoundOutputOpen) && !sink->IsOpen(); });
  }
  ::testing::AssertionResult WaitWrites(uint32_t n) {
    return tests::WaitUntil(std::to_string(n) + " buffers written", [&] { return sink->Writes() >= n; });
  }
};

}  // namespace

// ---- Arithmetic ------------------------------------------------------------------------------

TEST(Mixer, AveragesTableOfVoices) {
  struct Case {
    std::vector<int16_t> values;
    int16_t expected;
  } cases[] = {
      {{}, 0},
      {{-1234}, -1234},
      {{3, 4}, 3},                     // (7) >> 1
      {{-3, -4}, -4},                  // arithmetic shift
      {{1, 1, 2}, 1},                  // 4/3
      {{1, 2, 2}, 2},                  // 5/3
      {{32767, 32767, 32767}, 32767},  // no overflow of the sum
      {{1, 1, 2, 2}, 2},               // 1.5: tie to even
      {{2, 2, 3, 3}, 2},               // 2.5: tie to even
      {{-1, -1, -2, -2}, -2},          // -1.5
      {{1, 1, 1, 2}, 1},               // 1.25
      {{-32768, -32768, -32768, -32768}, -32768},
  };
  for (const Case& c : cases) {
    std::vector<std::vector<int16_t>> bufs;
    for (int16_t v : c.values) bufs.emplace_back(kSoundBufferFrames * 2, v);
    const int16_t* ptrs[4];
    for (size_t k = 0; k < bufs.size(); ++k) ptrs[k] = bufs[k].data();
    std::vector<int16_t> out(kSoundBufferFrames * 2, 99);
    MixVoiceBuffers(ptrs, static_cast<uint32_t>(bufs.size()), out.data());
    EXPECT_EQ(out[0], c.expected) << c.values.size() << " voices";
    EXPECT_EQ(out.back(), c.expected);
  }
}

TEST(Resampler, FullRateSixteenBitPassesThroughBitExact) {
  std::vector<int16_t> pcm(2 * 1152 * 6);
  for (size_t k = 0; k < pcm.size(); ++k) pcm[k] = static_cast<int16_t>((k * 7919u) ^ (k << 5));
  ScriptedDecoder d(48000, 2, 16, 1152, Bytes16(pcm));
  LooseVoice lv(d);
  ResampleVoice(&lv.v);
  ASSERT_EQ(0, std::memcmp(lv.mix.data(), pcm.data(), kSoundBufferFrames * 4));
  ResampleVoice(&lv.v);  // the second buffer continues across the halves
  EXPECT_EQ(0, std::memcmp(lv.mix.data(), pcm.data() + kSoundBufferFrames * 2, (6 * 1152 - 4096 - 1) * 4));
}

TEST(Resampler, LayoutsAtFullRate) {
  struct Case {
    uint32_t ch, bits;
    std::vector<uint8_t> bytes;
    int16_t left, right;
  } cases[] = {
      {1, 8, std::vector<uint8_t>(256, 128), 0, 0},  // 8-bit silence stays silence
      {1, 8, std::vector<uint8_t>(256, 255), 32512, 32512},
      {1, 8, std::vector<uint8_t>(256, 0), -32768, -32768},
      {2, 8,
       [] {
         std::vector<uint8_t> b(512);
         for (size_t k = 0; k < b.size(); ++k) b[k] = k % 2 ? 0 : 192;
         return b;
       }(),
       16384, -32768},
      {1, 16, Bytes16(std::vector<int16_t>(256, -12345)), -12345, -12345},
  };
  for (const Case& c : cases) {
    ScriptedDecoder d(48000, c.ch, c.bits, 256, c.bytes);
    LooseVoice lv(d);
    ResampleVoice(&lv.v);
    EXPECT_EQ(lv.mix[0], c.left) << c.ch << "x" << c.bits;
    EXPECT_EQ(lv.mix[1], c.right) << c.ch << "x" << c.bits;
    EXPECT_EQ(lv.mix[2 * 200], c.left);
  }
}

TEST(Resampler, HalfRateInterpolatesMidpoints) {
  // 24 kHz mono ramp 0, 10, 20 ...: output frames alternate the samples and their midpoints.
  ScriptedDecoder d(24000, 1, 16, 300, Bytes16(Ramp16(3000, 0, 10)));
  LooseVoice lv(d);
  ResampleVoice(&lv.v);
  for (uint32_t n = 0; n < 4000; ++n) ASSERT_EQ(lv.mix[2 * n], static_cast<int16_t>(5 * n)) << n;
}

TEST(Resampler, EveryRateAdvancesAtItsTrueSpeed) {
  // A ramp of one step per source frame: output frame n must read n x rate / 48000 (to within the
  // eight-bit weight), over as many buffers as the 16-bit ramp allows.
  for (uint32_t rate : {8000u, 11025u, 22050u, 32000u, 44100u, 48000u}) {
    ScriptedDecoder d(rate, 1, 16, 1152, Bytes16(Ramp16(65536, -32768, 1)));
    LooseVoice lv(d);
    const uint32_t buffers = static_cast<uint32_t>(65000ull * 48000 / (uint64_t{rate} * kSoundBufferFrames));
    for (uint32_t b = 0; b < buffers; ++b) {
      ResampleVoice(&lv.v);
      for (uint32_t k = 0; k < kSoundBufferFrames; k += 97) {
        double n = static_cast<double>(b) * kSoundBufferFrames + k;
        double exact = -32768.0 + n * rate / 48000.0;
        ASSERT_NEAR(lv.mix[2 * k], exact, 1.0) << rate << " Hz, output frame " << n;
      }
    }
  }
}

TEST(Resampler, EndedVoiceHoldsItsLastFrame) {
  // A 1.5-block source: the last frame is not interpolated with the zeroed rest past the end.
  ScriptedDecoder d(24000, 1, 16, 100, Bytes16(std::vector<int16_t>(100, 1000)));
  LooseVoice lv(d);
  ResampleVoice(&lv.v);
  EXPECT_EQ(lv.v.ended, 1u);
  EXPECT_EQ(lv.mix[2 * 0], 1000);
  EXPECT_EQ(lv.mix[2 * 197], 1000);  // 98.5 frames: still between two real samples
  EXPECT_EQ(lv.mix[2 * 199], 1000);  // 99.5: frame 99 held, not faded towards silence
  EXPECT_EQ(lv.mix[2 * 400], 0);     // then silence
}

// ---- The device ------------------------------------------------------------------------------

TEST(SoundDevice, AddVoiceRefusesWhatItCannotMix) {
  DeviceFixture f;
  ScriptedDecoder good(44100, 2, 16, 1152, {});
  auto with = [&](auto change) {
    MixerVoice d = good.Descriptor();
    change(d);
    return d;
  };
  const MixerVoice bad[] = {
      with([](MixerVoice& d) { d.sourceRate = 0; }),
      with([](MixerVoice& d) { d.sourceRate = kMaxVoiceRate + 1; }),
      with([](MixerVoice& d) { d.bitsPerSample = 24, d.bytesPerHalf = 1152 * 6; }),
      with([](MixerVoice& d) { d.channels = 6, d.bytesPerHalf = 1152 * 12; }),
      with([](MixerVoice& d) { d.fillSource = nullptr; }),
      with([](MixerVoice& d) { d.samplesPerHalf = 0, d.bytesPerHalf = 0; }),
      with([](MixerVoice& d) { d.bytesPerHalf = 100; }),
      with([](MixerVoice& d) { d.samplesPerHalf = kMaxSamplesPerHalf + 1, d.bytesPerHalf = d.samplesPerHalf * 4; }),
  };
  for (const MixerVoice& d : bad) {
    MixerVoice* v = reinterpret_cast<MixerVoice*>(1);
    EXPECT_EQ(f.device->AddVoice(d, &v), kMediaFail);
    EXPECT_EQ(v, nullptr);
  }
  EXPECT_EQ(f.device->AllocatedVoices(), 0u);
}

TEST(SoundDevice, FifthVoiceIsRefusedEvenWhenNoneIsPlaying) {
  DeviceFixture f;
  ScriptedDecoder d(22050, 1, 8, 512, {});
  MixerVoice* v[5] = {};
  for (int k = 0; k < 4; ++k) ASSERT_EQ(f.device->AddVoice(d.Descriptor(), &v[k]), kMediaOk);
  EXPECT_EQ(f.device->AllocatedVoices(), 0xFu);
  EXPECT_EQ(f.device->AddVoice(d.Descriptor(), &v[4]), kMediaFail);
  EXPECT_EQ(f.device->RemoveVoice(v[1]), kMediaOk);
  EXPECT_EQ(f.device->RemoveVoice(v[1]), kMediaFail);  // a stale handle
  ASSERT_EQ(f.device->AddVoice(d.Descriptor(), &v[4]), kMediaOk);
  EXPECT_EQ(v[4], v[1]);  // the lowest free slot
  EXPECT_EQ(f.device->FindVoiceIndex(v[4]), 1);
  EXPECT_EQ(f.device->StartVoice(reinterpret_cast<MixerVoice*>(&d)), kMediaFail);
  EXPECT_EQ(f.device->SetVolume(0xFFFFFFFF), kMediaFail);  // the output is closed
}

TEST(SoundDevice, OneVoicePlaysToItsEndAndTheOutputClosesByItself) {
  DeviceFixture f;
  std::vector<int16_t> pcm(2 * 1152 * 10);
  for (size_t k = 0; k < pcm.size(); ++k) pcm[k] = static_cast<int16_t>(k * 13);
  ScriptedDecoder d(48000, 2, 16, 1152, Bytes16(pcm));
  MixerVoice* v;
  ASSERT_EQ(f.device->AddVoice(d.Descriptor(), &v), kMediaOk);
  ASSERT_EQ(f.device->StartVoice(v), kMediaOk);
  EXPECT_EQ(f.device->SetVolume(0x80008000u), kMediaOk);
  ASSERT_TRUE(f.WaitClosed());
  EXPECT_EQ(f.sink->Volume(), 0x80008000u);
  EXPECT_EQ(f.device->PlayingVoices(), 0u);
  EXPECT_EQ(f.device->AllocatedVoices(), 1u);  // the owner still removes it
  std::vector<int16_t> out = f.sink->Samples();
  ASSERT_GE(out.size(), pcm.size());
  EXPECT_EQ(0, std::memcmp(out.data(), pcm.data(), pcm.size() * 2));
  for (size_t k = pcm.size(); k < out.size(); ++k) ASSERT_EQ(out[k], 0) << k;  // silence after the end
  EXPECT_EQ(f.sink->Opens(), 1u);
  EXPECT_EQ(f.sink->Closes(), 1u);
}

TEST(SoundDevice, MixesTwoThreeAndFourVoices) {
  const std::vector<int16_t> levels = {1000, 2001, -3000, 7};
  for (uint32_t count = 2; count <= 4; ++count) {
    DeviceFixture f(false);
    std::vector<std::unique_ptr<ScriptedDecoder>> decs;
    std::vector<MixerVoice*> voices;
    for (uint32_t k = 0; k < count; ++k) {
      decs.push_back(
          std::make_unique<ScriptedDecoder>(48000, 1, 16, 1024, Bytes16(std::vector<int16_t>(1024 * 16, levels[k]))));
      MixerVoice* v;
      ASSERT_EQ(f.device->AddVoice(decs.back()->Descriptor(), &v), kMediaOk);
      voices.push_back(v);
    }
    // The first two buffers are queued at once and may be mixed before the last voice starts; the
    // third, mixed when the first has played, has them all.
    for (MixerVoice* v : voices) ASSERT_EQ(f.device->StartVoice(v), kMediaOk);
    ASSERT_TRUE(f.WaitWrites(2));
    ASSERT_TRUE(f.sink->Complete(0));
    ASSERT_TRUE(f.WaitWrites(3));
    std::vector<int16_t> out = f.sink->Samples();
    ASSERT_EQ(out.size(), 3 * kSoundBufferFrames * 2u);
    int32_t sum = 0;
    for (uint32_t k = 0; k < count; ++k) sum += levels[k];
    const int16_t expected[] = {0, 0, static_cast<int16_t>(sum >> 1), static_cast<int16_t>(std::lround(sum / 3.0)),
                                static_cast<int16_t>(std::nearbyint(sum / 4.0))};
    EXPECT_EQ(out[out.size() - 1], expected[count]) << count << " voices";
    for (MixerVoice* v : voices) EXPECT_EQ(f.device->StopVoice(v, 1), kMediaOk);
    EXPECT_FALSE(f.sink->IsOpen());
    EXPECT_EQ(f.device->Flags(), 0u);
  }
}

TEST(SoundDevice, VoiceStopsAfterTheBufferInWhichItsSourceFailed) {
  DeviceFixture f(false);
  ScriptedDecoder failing(48000, 2, 16, 1024, Bytes16(std::vector<int16_t>(2 * 1024 * 50, 500)));
  failing.failAt = 10;
  ScriptedDecoder steady(48000, 2, 16, 1024, Bytes16(std::vector<int16_t>(2 * 1024 * 50, 100)));
  MixerVoice *a, *b;
  ASSERT_EQ(f.device->AddVoice(failing.Descriptor(), &a), kMediaOk);
  ASSERT_EQ(f.device->AddVoice(steady.Descriptor(), &b), kMediaOk);
  ASSERT_EQ(f.device->StartVoice(a), kMediaOk);
  ASSERT_EQ(f.device->StartVoice(b), kMediaOk);
  // Buffers 0 and 1 are queued at once, with the failing voice (blocks 0 to 7) and perhaps without the
  // steady one; buffer 0 played, buffer 2 has both, and the failure in the eleventh block falls into
  // it (block 2 of 4); buffer 1 played, buffer 3 has the steady voice alone.
  ASSERT_TRUE(f.WaitWrites(2));
  ASSERT_TRUE(f.sink->Complete(0));
  ASSERT_TRUE(f.WaitWrites(3));
  EXPECT_EQ(f.device->PlayingVoices(), 2u);  // only the steady voice plays on
  EXPECT_EQ(f.device->AllocatedVoices(), 3u);
  ASSERT_TRUE(f.sink->Complete(1));
  ASSERT_TRUE(f.WaitWrites(4));
  std::vector<int16_t> all = f.sink->Samples();
  ASSERT_EQ(all.size(), 4 * kSoundBufferFrames * 2u);
  const int16_t* out = all.data() + 2 * kSoundBufferFrames * 2;
  EXPECT_EQ(out[0], 300);                            // (500 + 100) / 2
  EXPECT_EQ(out[2 * 2048 + 2 * 10], 50);             // the failed block plays as silence
  EXPECT_EQ(out[kSoundBufferFrames * 2 + 10], 100);  // the next buffer has the steady voice alone
  EXPECT_EQ(f.device->StopVoice(b, 1), kMediaOk);
  EXPECT_FALSE(f.sink->IsOpen());
}

TEST(SoundDevice, StartDuringTheShutdownSecondWaitsForTheOldFeeder) {
  // The feeder whose last voice ended drains for a second before it closes the output; a start in that
  // second waits for it, so the old output is closed before the new one opens. Where this thread was
  // held up so long that the drain ended before the start, the round proves nothing and runs again.
  SoundDeviceTiming t;
  t.drainMs = 1000;
  for (int round = 1;; ++round) {
    DeviceFixture f(true, t);
    ScriptedDecoder shortOne(48000, 2, 16, 1024, Bytes16(std::vector<int16_t>(2 * 1024, 5)));
    ScriptedDecoder next(48000, 2, 16, 1024, Bytes16(std::vector<int16_t>(2 * 1024 * 3, 9)));
    MixerVoice *a, *b;
    ASSERT_EQ(f.device->AddVoice(shortOne.Descriptor(), &a), kMediaOk);
    ASSERT_EQ(f.device->AddVoice(next.Descriptor(), &b), kMediaOk);
    ASSERT_EQ(f.device->StartVoice(a), kMediaOk);
    ASSERT_TRUE(tests::WaitUntil("the feeder to give up", [&] { return !(f.device->Flags() & kSoundFeederRunning); }));
    const bool draining = f.sink->Closes() == 0;
    ASSERT_EQ(f.device->StartVoice(b), kMediaOk);
    if (!draining) {
      ASSERT_LT(round, 5) << "the drain was over before every start";
      continue;
    }
    EXPECT_EQ(f.sink->Opens(), 2u);
    EXPECT_EQ(f.sink->Closes(), 1u);
    ASSERT_TRUE(f.WaitClosed());
    std::vector<int16_t> out = f.sink->Samples();
    size_t nines = 0;
    for (int16_t s : out) nines += s == 9;
    EXPECT_EQ(nines, 2u * 1024 * 3);  // the second voice played whole on the reopened output
    break;
  }
}

TEST(SoundDevice, FailedOutputLeavesTheDeviceClosed) {
  DeviceFixture f;
  f.sink->FailOpen(true);
  ScriptedDecoder d(48000, 2, 16, 1024, {});
  MixerVoice* v;
  ASSERT_EQ(f.device->AddVoice(d.Descriptor(), &v), kMediaOk);
  EXPECT_EQ(f.device->StartVoice(v), kMediaFail);
  EXPECT_EQ(f.device->Flags(), 0u);
  EXPECT_EQ(f.device->PlayingVoices(), 0u);
  f.sink->FailOpen(false);
  EXPECT_EQ(f.device->StartVoice(v), kMediaOk);
  EXPECT_EQ(f.device->RemoveVoice(v), kMediaOk);  // before its fill source goes
}

TEST(SoundDevice, TwoThreadsStartStopAndRemoveVoices) {
  DeviceFixture f;
  std::vector<uint8_t> noise(2 * 2 * 1152 * 4);
  for (size_t k = 0; k < noise.size(); ++k) noise[k] = static_cast<uint8_t>(k * 31);
  std::atomic<bool> failed{false};
  auto worker = [&](uint32_t rate, int rounds) {
    for (int r = 0; r < rounds; ++r) {
      ScriptedDecoder d(rate, 2, 16, 1152, noise);
      MixerVoice* v;
      if (f.device->AddVoice(d.Descriptor(), &v) != kMediaOk) {
        failed = true;
        return;
      }
      if (f.device->StartVoice(v) != kMediaOk) failed = true;
      if (r % 3 == 0) std::this_thread::sleep_for(std::chrono::microseconds(300));
      f.device->StopVoice(v, r % 2);
      if (f.device->RemoveVoice(v) != kMediaOk) failed = true;
    }
  };
  std::thread a(worker, 44100, 60), b(worker, 11025, 60);
  a.join();
  b.join();
  EXPECT_FALSE(failed);
  EXPECT_EQ(f.device->AllocatedVoices(), 0u);
}

TEST(SoundDevice, DestroyWhilePlayingStopsTheFeeder) {
  auto sink = std::make_unique<CaptureSink>(true);
  CaptureSink* raw = sink.get();
  SoundDevice* device;
  SoundDeviceTiming t = FastTiming();
  ASSERT_EQ(CreateSoundDevice(kEngineSampleRate, std::move(sink), &device, &t), kMediaOk);
  ScriptedDecoder d(44100, 2, 16, 1152, std::vector<uint8_t>(4 * 1152 * 1000, 1));
  MixerVoice* v;
  ASSERT_EQ(device->AddVoice(d.Descriptor(), &v), kMediaOk);
  ASSERT_EQ(device->StartVoice(v), kMediaOk);
  EXPECT_TRUE(tests::WaitUntil("the feeder to write", [&] { return raw->Writes() >= 1; }));
  EXPECT_TRUE(raw->IsOpen());
  DestroySoundDevice(device);  // the sink is gone with it; nothing may run afterwards (ASan)
}

// ---- Real signals ----------------------------------------------------------------------------

namespace {

// Plays mono 16-bit samples at `rate` through a device and returns the left channel at 48 kHz.
std::vector<int16_t> PlayThroughDevice(const std::vector<int16_t>& mono, uint32_t rate) {
  DeviceFixture f;
  ScriptedDecoder d(rate, 1, 16, 1152, Bytes16(mono));
  MixerVoice* v;
  EXPECT_EQ(f.device->AddVoice(d.Descriptor(), &v), kMediaOk);
  EXPECT_EQ(f.device->StartVoice(v), kMediaOk);
  EXPECT_TRUE(f.WaitClosed());
  std::vector<int16_t> stereo = f.sink->Samples(), left(stereo.size() / 2);
  for (size_t k = 0; k < left.size(); ++k) left[k] = stereo[2 * k];
  return left;
}

// Frequency of a sine from its rising zero crossings (interpolated), over [from, to).
double MeasureFrequency(const std::vector<int16_t>& s, size_t from, size_t to, double rate) {
  double first = -1, last = -1;
  int crossings = 0;
  for (size_t k = from + 1; k < to; ++k) {
    if (s[k - 1] < 0 && s[k] >= 0) {
      double t = static_cast<double>(k - 1) + (-s[k - 1]) / static_cast<double>(s[k] - s[k - 1]);
      if (first < 0) first = t;
      last = t;
      ++crossings;
    }
  }
  return crossings > 1 ? (crossings - 1) * rate / (last - first) : 0;
}

}  // namespace

TEST(SoundDeviceSignals, SoxSinesKeepTheirFrequency) {
  if (!mediatest::HaveTool("sox")) GTEST_SKIP() << "sox missing";
  for (uint32_t rate : {8000u, 11025u, 22050u, 44100u}) {
    std::string raw = mediatest::Tmp("sine" + std::to_string(rate) + ".raw");
    ASSERT_TRUE(mediatest::RunCommand("sox -n -r " + std::to_string(rate) + " -b 16 -c 1 -e signed-integer " + raw +
                                      " synth 3 sine 997 vol 0.5"));
    std::vector<int16_t> in = mediatest::ReadPcm16(raw);
    ASSERT_EQ(in.size(), 3u * rate);
    std::vector<int16_t> out = PlayThroughDevice(in, rate);
    ASSERT_GE(out.size(), 3u * 48000);
    double f = MeasureFrequency(out, 1000, 3 * 48000 - 1000, 48000.0);
    double ref = MeasureFrequency(in, rate / 48, 3 * rate - rate / 48, rate);
    EXPECT_NEAR(f, 997.0, 997.0 * 1e-4) << rate;
    EXPECT_NEAR(f, ref, 997.0 * 1e-4) << rate;
  }
}

TEST(SoundDeviceSignals, CloseToSoxrResamplingOfFfmpeg) {
  if (!mediatest::HaveTool("sox") || !mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "sox or ffmpeg missing";
  struct Case {
    uint32_t rate;
    double minSnr;
  } cases[] = {{44100, 53}, {22050, 41}, {11025, 29}};
  for (const Case& c : cases) {
    std::string r = std::to_string(c.rate);
    std::string in = mediatest::Tmp("snr" + r + ".raw"), ref = mediatest::Tmp("snr" + r + "-48k.raw");
    ASSERT_TRUE(
        mediatest::RunCommand("sox -n -r " + r + " -b 16 -c 1 -e signed-integer " + in + " synth 2 sine 1000 vol 0.5"));
    ASSERT_TRUE(mediatest::RunCommand("ffmpeg -nostdin -y -f s16le -ar " + r + " -ac 1 -i " + in +
                                      " -af aresample=resampler=soxr:precision=28 -ar 48000 -f s16le " + ref));
    std::vector<int16_t> ours = PlayThroughDevice(mediatest::ReadPcm16(in), c.rate), theirs = mediatest::ReadPcm16(ref);
    ASSERT_GE(theirs.size(), 90000u);
    double signal = 0, noise = 0;
    for (size_t k = 2000; k < theirs.size() - 2000 && k < ours.size(); ++k) {
      signal += static_cast<double>(theirs[k]) * theirs[k];
      noise += (static_cast<double>(ours[k]) - theirs[k]) * (static_cast<double>(ours[k]) - theirs[k]);
    }
    double snr = 10 * std::log10(signal / std::max(noise, 1.0));
    EXPECT_GE(snr, c.minSnr) << c.rate;
    std::printf("resampled %u Hz to 48 kHz: SNR against soxr %.1f dB\n", c.rate, snr);
  }
}
