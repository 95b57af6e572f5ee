// The sound device through the real waveOut of Wine: ALSA's file plugin (an .asoundrc in the test's
// own HOME, set up by the build) records what the driver plays, and the recording must hold the mix,
// with nothing but silence around it (or within it, where a loaded machine let the driver run dry).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <mmsystem.h>
#include <string>
#include <vector>

#include "media/sound_device.h"
#include "media/win/wave_out_sink.h"
#include "tests/support/files.h"
#include "tests/support/sound_capture.h"
#include "tests/support/wait.h"

using namespace media;

namespace {

class PatternDecoder : public AudioDecoder {
 public:
  explicit PatternDecoder(std::vector<int16_t> pcm) : pcm_(std::move(pcm)) {
    sampleRate = 48000;
    channels = 2;
    bitsPerSample = 16;
    samplesPerBlock = 1024;
  }
  int32_t Decode(void* out) override {
    if (pos_ >= pcm_.size()) return kMediaNoData;
    size_t n = std::min<size_t>(BlockBytes() / 2, pcm_.size() - pos_);
    std::memcpy(out, pcm_.data() + pos_, n * 2);
    pos_ += n;
    return 0;
  }
  MixerVoice Descriptor() { return DescribeVoice(this, bitsPerSample); }

 private:
  std::vector<int16_t> pcm_;
  size_t pos_ = 0;
};

// The capture file named by the build (a Unix path), as a Windows path on Wine's Z: drive.
std::string CapturePath() {
  char buf[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("SANDREL_ALSA_CAPTURE", buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return {};
  std::string p = std::string("Z:") + buf;
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

}  // namespace

TEST(WaveOut, PlaysTheMixThroughTheDriver) {
  std::string capture = CapturePath();
  ASSERT_FALSE(capture.empty()) << "SANDREL_ALSA_CAPTURE is not set";
  DeleteFileA(capture.c_str());
  if (waveOutGetNumDevs() == 0) GTEST_SKIP() << "Wine offers no waveOut device (ALSA's file plugin missing?)";

  std::vector<int16_t> pcm(2 * 1024 * 30);  // 0.64 s of a pattern that silence cannot imitate
  uint32_t x = 12345;
  for (int16_t& s : pcm) {
    x = x * 1103515245u + 12345u;
    s = static_cast<int16_t>(x >> 16);
  }
  PatternDecoder decoder(pcm);
  SoundDevice* device = nullptr;
  ASSERT_EQ(CreateSoundDevice(kEngineSampleRate, CreateWaveOutSink(), &device), kMediaOk);
  MixerVoice* voice;
  ASSERT_EQ(device->AddVoice(decoder.Descriptor(), &voice), kMediaOk);
  ASSERT_EQ(device->StartVoice(voice), kMediaOk);
  EXPECT_EQ(device->Flags(), kSoundOutputOpen | kSoundFeederRunning);
  EXPECT_EQ(device->SetVolume(0xFFFFFFFFu), kMediaOk);
  // The source ends after 0.64 s; the feeder drains for a second and closes the output itself.
  EXPECT_TRUE(tests::WaitUntil("the output to close", [&] { return !(device->Flags() & kSoundOutputOpen); }));
  EXPECT_EQ(device->PlayingVoices(), 0u);
  EXPECT_EQ(device->RemoveVoice(voice), kMediaOk);
  DestroySoundDevice(device);

  const std::vector<uint8_t> bytes = tests::ReadFileBytes(capture);
  const auto* mixed = reinterpret_cast<const uint8_t*>(pcm.data());
  EXPECT_TRUE(tests::RecordingHoldsAmidSilence(bytes, {mixed, pcm.size() * 2}, 4));
}

TEST(WaveOut, ClosedOutputRefusesVolumeAndWrites) {
  auto sink = CreateWaveOutSink();
  EXPECT_NE(sink->SetVolume(0), 0);
  EXPECT_NE(sink->Write(0), 0);
  sink->Close();  // closing a closed sink is harmless
}
