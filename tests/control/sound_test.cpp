// The sound commands over a recording sound system (a waveform output whose buffers the test plays
// back one by one, MCI and file mappings over real files) and the media engine's headless host:
// lookups and their messages; MP3 files made by ffmpeg/LAME queued in two buffers, refilled on
// PM_AUDIO_BUFFER_DONE until the last short buffer has drained, and their decoded bytes against
// mpg123; buffer sizes by version and channels; the heads ParseMp3Start refuses; foreign buffer
// messages; the volume word; MIDI through MCI; WAVE through a movie player, paused and stopped.
#include "control/sound.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <cstring>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "engine/element.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "engine/window_proc.h"
#include "media/audio_sink.h"
#include "media/headless_host.h"
#include "qdk/qdk.h"
#include "script/interpreter.h"
#include "tests/control/posted_messages.h"
#include "tests/engine/engine_fakes.h"
#include "tests/media/media_test_util.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"
#include "tests/support/sound_capture.h"
#include "tests/support/wait.h"

#ifdef _WIN32
#include <windows.h>

#include <ddraw.h>

#include "control/movie_element.h"
#include "control/win/sound_win.h"
#include "media/movie_player.h"
#endif

using namespace base;
using namespace qdk;
using namespace qdk::ids;
using namespace engine;
using namespace control;
using namespace tests;

namespace fs = std::filesystem;

namespace {

struct Write {
  WaveBuffer* buffer;
  std::vector<uint8_t> bytes;
};

// A waveform output that plays nothing by itself: the test returns its queued buffers in order.
class RecordingSystem : public SoundSystem {
 public:
  uint32_t devices = 1;
  bool openFails = false, mciOpenFails = false, mciPlayFails = false;
  WaveFormat format{};
  WaveDoneCallback done = nullptr;
  std::deque<WaveBuffer*> queue;
  std::vector<Write> writes;
  std::vector<uint32_t> volumes;
  std::vector<std::string> mci;
  int prepared = 0, outputs = 0, mappings = 0;
  int output = 0;  // its address is the output handle

  uint32_t WaveDeviceCount() override { return devices; }
  int32_t OpenWave(const WaveFormat& f, WaveDoneCallback d, void** out) override {
    if (openFails) return 1;
    format = f;
    done = d;
    ++outputs;
    *out = &output;
    return 0;
  }
  uint32_t GetWaveVolume(void*) override { return 0x80004000u; }
  int32_t SetWaveVolume(void*, uint32_t volume) override {
    volumes.push_back(volume);
    return 0;
  }
  int32_t PrepareWave(void*, WaveBuffer* buffer) override {
    buffer->system = buffer;
    ++prepared;
    return 0;
  }
  int32_t WriteWave(void*, WaveBuffer* buffer) override {
    queue.push_back(buffer);
    writes.push_back({buffer, std::vector<uint8_t>(buffer->data, buffer->data + buffer->length)});
    return 0;
  }
  void UnprepareWave(void*, WaveBuffer* buffer) override {
    buffer->system = nullptr;
    --prepared;
  }
  void ResetWave(void* out) override {
    while (!queue.empty()) {
      WaveBuffer* b = queue.front();
      queue.pop_front();
      done(out, b);
    }
  }
  void CloseWave(void*) override { --outputs; }
  int32_t OpenMci(const char* path, uint32_t* device) override {
    mci.push_back(std::string("open ") + path);
    if (mciOpenFails) return 1;
    *device = 7;
    return 0;
  }
  int32_t PlayMci(uint32_t device) override {
    mci.push_back("play " + std::to_string(device));
    return mciPlayFails ? 1 : 0;
  }
  void CloseMci(uint32_t device) override { mci.push_back("close " + std::to_string(device)); }
  int32_t MapFile(const char* path, const uint8_t** data, uint64_t* size, void** mapping) override {
    std::string name(path);
    std::replace(name.begin(), name.end(), '\\', '/');
    auto* bytes = new std::vector<uint8_t>();
    if (!fs::exists(name)) {
      delete bytes;
      return 1;
    }
    *bytes = ReadFileBytes(name);
    *data = bytes->data();
    *size = bytes->size();
    *mapping = bytes;
    ++mappings;
    return 0;
  }
  void UnmapFile(void* mapping) override {
    delete static_cast<std::vector<uint8_t>*>(mapping);
    --mappings;
  }
};

// Posts come from the waveform output's thread with the system's own output.
using Post = element_test::PostedMessage;
using element_test::PostedMessages;
std::vector<Post> TakePosts() { return PostedMessages::Take(); }

std::string MakeMedia(const std::string& name, const std::string& args) {
  const std::string path = media::mediatest::Tmp(name);
  if (!media::mediatest::RunCommand("ffmpeg -nostdin -y " + args + " " + path)) return {};
  return path;
}

// The media engine's host without a screen, its sound output playing nothing until told: a started
// voice stays playing however fast the feeder runs.
class HeldSoundHost : public media::HeadlessHost {
 public:
  std::unique_ptr<media::AudioSink> CreateAudioSink() override { return std::make_unique<media::CaptureSink>(false); }
};

class SoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFakes();
    ClearFakeStrings();
    SetFakeString(20001, "SANDREL Warnung");
    SetFakeString(20260, "20260 %s");
    window_.postMessage = PostedMessages::Post;
    SetWindowPlatform(&window_);
    TakePosts();
    media::SetEngineSoundTiming({20, 2000});
    ASSERT_EQ(media::StartMediaEngine(&host_), 0);
    SetSoundSystem(&system_);
    InitSound();
    dir_ = MakeTempFolder("control-sound");
    const std::string presentation = (dir_ / "show.qdk").string();
    context_.fileName =
        static_cast<char*>(CopyDataMem(presentation.c_str(), 0, static_cast<int32_t>(presentation.size() + 1)));
    context_.window = &window_;
    host_script_ = std::make_unique<EngineScriptHost>(&context_);
    script_.host = host_script_.get();
  }
  void TearDown() override {
    StopAllSounds();
    SetSoundSystem(nullptr);
    media::StopMediaEngine();
    OwnFreeMem(context_.fileName);
    SetWindowPlatform(nullptr);
    RemoveFakes();
    fs::remove_all(dir_);
  }

  // A sound of the list: name, kind (0: none), file name (null: none).
  void AddSound(const std::string& name, uint32_t kind, const char* file) {
    OwnedBlock desc(CreateEmptyDesc());
    OwnedBlock text(MakeQdkText(name.c_str()));
    ASSERT_EQ(InsertDescParam(desc.Address(), kSoundProp0, QdkValue(static_cast<const void*>(text)), kDescSound),
              kSuccess);
    if (kind != 0) {
      ASSERT_EQ(InsertDescParam(desc.Address(), kSoundProp1, QdkValue(kind), kDescSound), kSuccess);
    }
    if (file != nullptr) {
      OwnedBlock f(MakeQdkText(file));
      ASSERT_EQ(InsertDescParam(desc.Address(), kSoundProp5, QdkValue(static_cast<const void*>(f)), kDescSound),
                kSuccess);
    }
    const uint8_t* bytes = static_cast<const uint8_t*>(desc.Get());
    entries_.insert(entries_.end(), bytes, bytes + LoadLe32(bytes) + 4);  // the length word, then its bytes
    list_.assign(4, 0);
    StoreLe32(list_.data(), static_cast<uint32_t>(entries_.size()));
    list_.insert(list_.end(), entries_.begin(), entries_.end());
    context_.soundList = list_.data();
  }
  // A file beside the presentation, as the sound list names it.
  std::string Place(const std::string& source, const std::string& name) {
    fs::copy_file(source, dir_ / name, fs::copy_options::overwrite_existing);
    return name;
  }

  int32_t PlaySound(const char* name, const int32_t* start = nullptr) {
    script::ArgSlot n{reinterpret_cast<uintptr_t>(name), 1}, s{start ? uint32_t(*start) : 0u, 1};
    auto f = reinterpret_cast<int32_t(SCRIPT_CALL*)(script::ScriptContext*, void*, script::ArgSlot*, script::ArgSlot*)>(
        kPlaySoundCommand.handler);
    return f(&script_, nullptr, name ? &n : nullptr, start ? &s : nullptr);
  }
  int32_t NoArgs(const script::CommandEntry& entry) {
    auto f = reinterpret_cast<int32_t(SCRIPT_CALL*)(script::ScriptContext*, void*)>(entry.handler);
    return f(&script_, nullptr);
  }
  int32_t SetVolume(const int32_t* left, const int32_t* right) {
    script::ArgSlot l{left ? uint32_t(*left) : 0u, 1}, r{right ? uint32_t(*right) : 0u, 1};
    auto f = reinterpret_cast<int32_t(SCRIPT_CALL*)(script::ScriptContext*, void*, script::ArgSlot*, script::ArgSlot*)>(
        kSetVolumeCommand.handler);
    return f(&script_, nullptr, left ? &l : nullptr, right ? &r : nullptr);
  }

  // Plays the output's buffers back one at a time, handing each posted message to the window's
  // handler, until the output has stopped. The bytes written, in order.
  std::vector<uint8_t> PlayOut() {
    std::vector<uint8_t> played;
    for (int guard = 0; guard < 100000 && !system_.queue.empty(); ++guard) {
      WaveBuffer* b = system_.queue.front();
      system_.queue.pop_front();
      played.insert(played.end(), b->data, b->data + b->length);
      system_.done(&system_.output, b);
      for (const Post& p : TakePosts()) HandleSoundMessage(&context_, &window_, p.message, p.wParam, p.lParam);
    }
    return played;
  }

  HeldSoundHost host_;
  RecordingSystem system_;
  WindowPlatform window_;
  PresentationContext context_{};
  std::unique_ptr<EngineScriptHost> host_script_;
  script::ScriptContext script_;
  fs::path dir_;
  std::vector<uint8_t> entries_, list_;
};

TEST_F(SoundTest, LookupsAndTheirMessages) {
  AddSound("Gong", kSoundKindMp3, "gong.mp3");
  AddSound("ohne Datei", kSoundKindWave, nullptr);
  AddSound("ohne Art", 0, "x.wav");
  AddSound("Fremd", 0x103, "x.xyz");
  EXPECT_EQ(PlaySound(nullptr), kMsgSoundMissing);
  EXPECT_EQ(PlaySound(""), kMsgSoundMissing);
  EXPECT_EQ(PlaySound("Glocke"), kMsgSoundNotFound);
  EXPECT_EQ(PlaySound("gong"), kMsgSoundNotFound);  // names compare exactly
  EXPECT_EQ(PlaySound("ohne Datei"), kMsgSoundMissing);
  EXPECT_EQ(PlaySound("ohne Art"), kMsgSoundNotFound);
  EXPECT_EQ(PlaySound("Fremd"), kMsgSoundUnknownKind);
  // The file is missing: the warning box names it, and the sound cannot be reached.
  EXPECT_EQ(PlaySound("Gong"), kMsgSoundNoAccess);
  ASSERT_FALSE(Log().empty());
  EXPECT_NE(Log().back().find("gong.mp3"), std::string::npos) << Log().back();
  // Without an audio device nothing is even looked up.
  system_.devices = 0;
  InitSound();
  EXPECT_EQ(PlaySound("Glocke"), 0);
  EXPECT_EQ(PlaySound(nullptr), 0);
  const int32_t left = 10;
  EXPECT_EQ(SetVolume(&left, nullptr), 0);
  EXPECT_TRUE(system_.volumes.empty());
}

TEST_F(SoundTest, Mp3PlaysThroughTwoBuffersAndDrains) {
  if (!media::mediatest::HaveTool("ffmpeg") || !media::mediatest::HaveTool("mpg123")) GTEST_SKIP() << "tools missing";
  // 2.3 s of stereo MPEG-1 at 44.1 kHz from LAME, behind the ID3v2 tag ffmpeg writes.
  const std::string mp3 =
      MakeMedia("stereo.mp3",
                "-f lavfi -i sine=frequency=440:sample_rate=44100 -f lavfi -i sine=frequency=660:sample_rate=44100 "
                "-filter_complex '[0][1]amerge' -t 2.3 -c:a libmp3lame -b:a 128k");
  ASSERT_FALSE(mp3.empty());
  ASSERT_EQ(ReadFileBytes(mp3)[0], 'I');
  AddSound("Musik", kSoundKindMp3, Place(mp3, "musik.mp3").c_str());
  ASSERT_EQ(PlaySound("Musik"), 0);
  EXPECT_EQ(system_.format.channels, 2u);
  EXPECT_EQ(system_.format.sampleRate, 44100u);
  EXPECT_EQ(system_.format.bytesPerSecond, 44100u * 4);
  EXPECT_EQ(system_.format.blockAlign, 4u);
  SoundStatus status = GetSoundStatus();
  EXPECT_EQ(status.flags & kSoundMp3Playing, kSoundMp3Playing);
  EXPECT_EQ(status.bufferSize, 4 * kMp3MonoHalfRateBufferBytes);
  EXPECT_EQ(status.savedVolume, 0x80004000u);
  ASSERT_EQ(system_.writes.size(), 2u);  // both buffers queued at once
  EXPECT_NE(system_.writes[0].buffer, system_.writes[1].buffer);

  const std::vector<uint8_t> played = PlayOut();
  status = GetSoundStatus();
  EXPECT_EQ(status.flags & kSoundMp3Playing, 0u);
  EXPECT_EQ(system_.outputs, 0);
  EXPECT_EQ(system_.prepared, 0);
  EXPECT_EQ(system_.mappings, 0);
  // Every buffer but the last is whole; the last holds only the frames decoded.
  ASSERT_GE(system_.writes.size(), 3u);
  for (size_t i = 0; i + 1 < system_.writes.size(); ++i) ASSERT_EQ(system_.writes[i].bytes.size(), 92160u) << i;
  EXPECT_LT(system_.writes.back().bytes.size(), 92160u);
  EXPECT_EQ(system_.writes.back().bytes.size() % 4608, 0u);

  // The decoded samples against mpg123's (without gapless trimming: every frame's samples).
  const std::string raw = media::mediatest::Tmp("stereo.raw");
  ASSERT_TRUE(media::mediatest::RunCommand("mpg123 -q --no-gapless -e s16 -s " + mp3 + " > " + raw));
  const std::vector<int16_t> reference = media::mediatest::ReadPcm16(raw);
  // LAME's first frame is its information frame: it decodes to silence here and mpg123 leaves it out.
  ASSERT_EQ(played.size() / 2, reference.size() + 2304);
  for (size_t i = 0; i < 2 * 2304; ++i) ASSERT_EQ(played[i], 0) << i;
  double signal = 0, noise = 0;
  for (size_t i = 0; i < reference.size(); ++i) {
    const size_t k = i + 2304;
    const int16_t s = static_cast<int16_t>(played[2 * k] | played[2 * k + 1] << 8);
    signal += double(reference[i]) * reference[i];
    noise += double(s - reference[i]) * (s - reference[i]);
  }
  EXPECT_GT(10 * std::log10(signal / std::max(noise, 1.0)), 60.0);
}

TEST_F(SoundTest, BufferSizesByVersionAndChannels) {
  if (!media::mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  struct Case {
    const char* name;
    const char* args;
    uint32_t channels, rate, buffer;
  } cases[] = {
      {"mono2.mp3", "-ac 1 -ar 22050", 1, 22050, 23040},
      {"stereo2.mp3", "-ac 2 -ar 16000", 2, 16000, 46080},
      {"mono1.mp3", "-ac 1 -ar 32000", 1, 32000, 46080},
      {"stereo1.mp3", "-ac 2 -ar 48000", 2, 48000, 92160},
  };
  for (const Case& c : cases) {
    const std::string mp3 = MakeMedia(
        c.name, std::string("-f lavfi -i sine=frequency=500:sample_rate=48000 -t 3 -c:a libmp3lame ") + c.args);
    ASSERT_FALSE(mp3.empty()) << c.name;
    AddSound(c.name, kSoundKindMp3, Place(mp3, c.name).c_str());
    system_.writes.clear();
    ASSERT_EQ(PlaySound(c.name), 0) << c.name;
    EXPECT_EQ(system_.format.channels, c.channels) << c.name;
    EXPECT_EQ(system_.format.sampleRate, c.rate) << c.name;
    EXPECT_EQ(GetSoundStatus().bufferSize, c.buffer) << c.name;
    ASSERT_EQ(system_.writes.size(), 2u);
    EXPECT_EQ(system_.writes[0].bytes.size(), c.buffer);
    PlayOut();
    EXPECT_EQ(GetSoundStatus().flags & kSoundMp3Playing, 0u) << c.name;
  }
}

TEST_F(SoundTest, ForeignBufferMessagesAreIgnored) {
  if (!media::mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string mp3 =
      MakeMedia("long.mp3", "-f lavfi -i sine=frequency=500:sample_rate=44100 -t 3 -c:a libmp3lame");
  AddSound("Lang", kSoundKindMp3, Place(mp3, "lang.mp3").c_str());
  ASSERT_EQ(PlaySound("Lang"), 0);
  ASSERT_EQ(system_.writes.size(), 2u);
  WaveBuffer stranger{nullptr, 0, nullptr};
  int otherOutput = 0;
  HandleSoundMessage(&context_, &window_, PM_AUDIO_BUFFER_DONE, reinterpret_cast<uintptr_t>(&system_.output),
                     reinterpret_cast<intptr_t>(&stranger));
  HandleSoundMessage(&context_, &window_, PM_AUDIO_BUFFER_DONE, reinterpret_cast<uintptr_t>(&otherOutput),
                     reinterpret_cast<intptr_t>(system_.writes[0].buffer));
  EXPECT_EQ(system_.writes.size(), 2u);
  // SetVolume on the playing MP3: from the volume saved at opening, each channel's word value << 8.
  const int32_t full = 255, low = -5, high = 300;
  SetVolume(&full, nullptr);
  SetVolume(&low, &high);
  SetVolume(nullptr, nullptr);  // unchanged: nothing
  EXPECT_EQ(system_.volumes, (std::vector<uint32_t>{0x8000FF00u, 0xFF000000u}));
  // Stopping returns the queued buffers without posting anything.
  TakePosts();
  EXPECT_EQ(NoArgs(kStopSoundCommand), 0);
  EXPECT_TRUE(TakePosts().empty());
  EXPECT_EQ(system_.outputs, 0);
  EXPECT_EQ(system_.mappings, 0);
}

TEST(SoundMp3Start, RefusedHeads) {
  auto head = [](std::vector<uint8_t> b) {
    Mp3Start s{};
    const int32_t rc = ParseMp3Start(b.data(), b.size(), &s);
    return rc == 0 ? int64_t{s.firstFrame} << 32 | s.sampleRate << 2 | s.channels << 1 | (s.mpeg1 ? 1 : 0) : -rc;
  };
  // MPEG-1 Layer III 44.1 kHz stereo; MPEG-2 22.05 kHz mono.
  EXPECT_EQ(head({0xFF, 0xFB, 0x90, 0x00}), 44100 << 2 | 2 << 1 | 1);
  EXPECT_EQ(head({0xFF, 0xF3, 0x80, 0xC0}), 22050 << 2 | 1 << 1);
  // Behind an ID3v2 tag of 0x81 bytes (synchsafe 0x01 0x01).
  std::vector<uint8_t> tagged = {'I', 'D', '3', 4, 0, 0, 0, 0, 1, 1};
  tagged.resize(10 + 0x81, 0);
  tagged.insert(tagged.end(), {0xFF, 0xFB, 0x90, 0x00});
  EXPECT_EQ(head(tagged), int64_t{10 + 0x81} << 32 | 44100 << 2 | 2 << 1 | 1);
  const int64_t refused = -int64_t{kMsgSoundNoDevice};
  EXPECT_EQ(head({0x12, 0x34, 0x56, 0x78}), refused);                          // no sync
  EXPECT_EQ(head({0xFF, 0xFB, 0x90}), refused);                                // too short
  EXPECT_EQ(head({'I', 'D', '3', 4, 0, 0, 0x7F, 0x7F, 0x7F, 0x7F}), refused);  // tag beyond the file
  EXPECT_EQ(head({0xFF, 0xFB, 0x9C, 0x00}), refused);                          // reserved rate
  EXPECT_EQ(head({0xFF, 0xFD, 0x90, 0x00}), refused);                          // Layer II
  EXPECT_EQ(head({0xFF, 0xFF, 0x90, 0x00}), refused);                          // Layer I
  EXPECT_EQ(head({}), refused);
  tagged.resize(10 + 0x81 + 2);
  EXPECT_EQ(head(tagged), refused);  // the header cut after the tag
}

TEST(SoundVolume, Composition) {
  const int32_t v255 = 255, vNeg = -5, v300 = 300, v1 = 1;
  EXPECT_EQ(ComposeVolume(0x12345678u, &v255, nullptr), 0x1234FF00u);
  EXPECT_EQ(ComposeVolume(0x12345678u, nullptr, &v1), 0x01005678u);
  EXPECT_EQ(ComposeVolume(0x12345678u, &vNeg, &v300), 0xFF000000u);
  EXPECT_EQ(ComposeVolume(0x12345678u, nullptr, nullptr), 0x12345678u);
}

TEST_F(SoundTest, Mp3HeadsThatCannotPlay) {
  if (!media::mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string mp2 = MakeMedia("layer2.mp2", "-f lavfi -i sine=frequency=500:sample_rate=44100 -t 0.3 -c:a mp2");
  AddSound("Layer2", kSoundKindMp3, Place(mp2, "layer2.mp3").c_str());
  EXPECT_EQ(PlaySound("Layer2"), kMsgSoundNoDevice);
  EXPECT_EQ(system_.mappings, 0);
  const std::string mp3 =
      MakeMedia("ok.mp3", "-f lavfi -i sine=frequency=500:sample_rate=44100 -t 0.3 -c:a libmp3lame");
  AddSound("Ok", kSoundKindMp3, Place(mp3, "ok.mp3").c_str());
  system_.openFails = true;
  EXPECT_EQ(PlaySound("Ok"), kMsgSoundNoDevice);
  EXPECT_EQ(system_.mappings, 0);
  EXPECT_EQ(GetSoundStatus().flags & kSoundMp3Playing, 0u);
}

TEST_F(SoundTest, MidiThroughMci) {
  AddSound("Midi", kSoundKindMidi, "lied.mid");
  system_.mciOpenFails = true;
  EXPECT_EQ(PlaySound("Midi"), kMsgSoundNoAccess);
  ASSERT_FALSE(Log().empty());
  EXPECT_NE(Log().back().find("lied.mid"), std::string::npos);
  system_.mciOpenFails = false;
  system_.mciPlayFails = true;
  EXPECT_EQ(PlaySound("Midi"), kMsgSoundPlayFailed);
  system_.mciPlayFails = false;
  EXPECT_EQ(PlaySound("Midi"), 0);
  EXPECT_EQ(GetSoundStatus().flags & kSoundMciOpen, kSoundMciOpen);
  EXPECT_EQ(PlaySound("Midi"), 0);  // the open one is closed first
  EXPECT_EQ(NoArgs(kStopSoundCommand), 0);
  EXPECT_EQ(GetSoundStatus().flags & kSoundMciOpen, 0u);
  ASSERT_EQ(system_.mci.size(), 10u);
  EXPECT_EQ(system_.mci[2], "play 7");
  EXPECT_EQ(system_.mci[3], "close 7");
  EXPECT_EQ(system_.mci[6], "close 7");
  EXPECT_EQ(system_.mci[9], "close 7");
}

TEST_F(SoundTest, WaveThroughAMoviePlayerPausedAndStopped) {
  if (!media::mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string wav = MakeMedia("ton.wav", "-f lavfi -i sine=frequency=500:sample_rate=22050 -t 1 -c:a pcm_s16le");
  AddSound("Ton", kSoundKindWave, Place(wav, "ton.wav").c_str());
  AddSound("Fehlt", kSoundKindWave, "fehlt.wav");
  EXPECT_EQ(PlaySound("Fehlt"), 0);  // plays nothing, no error
  EXPECT_EQ(GetSoundStatus().mediaPlayer, nullptr);
  ASSERT_EQ(PlaySound("Ton"), 0);
  EXPECT_NE(GetSoundStatus().mediaPlayer, nullptr);
  EXPECT_EQ(GetSoundStatus().flags & kSoundMediaPlaying, kSoundMediaPlaying);
  EXPECT_EQ(media::EngineSoundDevice()->PlayingVoices(), 1u);
  EXPECT_EQ(NoArgs(kPauseSoundCommand), 0);
  EXPECT_EQ(GetSoundStatus().flags & (kSoundMediaPlaying | kSoundResumePending), kSoundResumePending);
  EXPECT_EQ(media::EngineSoundDevice()->AllocatedVoices(), 0u);
  ASSERT_EQ(PlaySound("Ton"), 0);  // resumes (from the start)
  EXPECT_EQ(GetSoundStatus().flags & (kSoundMediaPlaying | kSoundResumePending), kSoundMediaPlaying);
  EXPECT_EQ(NoArgs(kStopSoundCommand), 0);
  EXPECT_EQ(GetSoundStatus().flags & kSoundMediaPlaying, 0u);
  EXPECT_EQ(GetSoundStatus().mediaPlayer, nullptr);
}

#ifdef _WIN32
// The system's waveOut, with every buffer written to it recorded on the way.
class TeeSystem : public SoundSystem {
 public:
  explicit TeeSystem(SoundSystem& real) : real_(real) {}
  std::vector<uint8_t> written;

  uint32_t WaveDeviceCount() override { return real_.WaveDeviceCount(); }
  int32_t OpenWave(const WaveFormat& f, WaveDoneCallback d, void** out) override { return real_.OpenWave(f, d, out); }
  uint32_t GetWaveVolume(void* out) override { return real_.GetWaveVolume(out); }
  int32_t SetWaveVolume(void* out, uint32_t volume) override { return real_.SetWaveVolume(out, volume); }
  int32_t PrepareWave(void* out, WaveBuffer* buffer) override { return real_.PrepareWave(out, buffer); }
  int32_t WriteWave(void* out, WaveBuffer* buffer) override {
    written.insert(written.end(), buffer->data, buffer->data + buffer->length);
    return real_.WriteWave(out, buffer);
  }
  void UnprepareWave(void* out, WaveBuffer* buffer) override { real_.UnprepareWave(out, buffer); }
  void ResetWave(void* out) override { real_.ResetWave(out); }
  void CloseWave(void* out) override { real_.CloseWave(out); }
  int32_t OpenMci(const char* path, uint32_t* device) override { return real_.OpenMci(path, device); }
  int32_t PlayMci(uint32_t device) override { return real_.PlayMci(device); }
  void CloseMci(uint32_t device) override { real_.CloseMci(device); }
  int32_t MapFile(const char* path, const uint8_t** data, uint64_t* size, void** mapping) override {
    return real_.MapFile(path, data, size, mapping);
  }
  void UnmapFile(void* mapping) override { real_.UnmapFile(mapping); }

 private:
  SoundSystem& real_;
};

// A path the build names (a Unix path in the environment variable) on Wine's Z: drive; empty when unset.
std::string WinePath(const char* variable) {
  char value[MAX_PATH] = "";
  const DWORD n = GetEnvironmentVariableA(variable, value, sizeof value);
  if (n == 0 || n >= sizeof value) return {};
  std::string path = std::string("Z:") + value;
  std::replace(path.begin(), path.end(), '/', '\\');
  return path;
}

// The system's waveOut under Wine (ALSA's file plugin records what the driver plays): a one-second
// stereo MP3 made by ffmpeg plays through both buffers, the driver's thread posts each finished one,
// this thread refills them as the window would, and the output drains and closes by itself. The
// recording holds every byte written to the output, in order, with only silence around it.
TEST_F(SoundTest, Mp3ThroughTheSystemsWaveOut) {
  const std::string folder = WinePath("SANDREL_SOUND_FIXTURES");
  if (folder.empty()) GTEST_SKIP() << "SANDREL_SOUND_FIXTURES is not set";
  const std::string capture = WinePath("SANDREL_ALSA_CAPTURE");
  if (!capture.empty()) DeleteFileA(capture.c_str());
  TeeSystem tee(Win32SoundSystem());
  struct Uninstall {
    ~Uninstall() {
      StopAllSounds();
      SetSoundSystem(nullptr);
    }
  } uninstall;
  SetSoundSystem(&tee);
  InitSound();
  if ((GetSoundStatus().flags & kSoundHaveDevice) == 0) GTEST_SKIP() << "no waveform output";
  AddSound("Musik", kSoundKindMp3, (folder + "\\sound.mp3").c_str());  // a full path stays as it is
  ASSERT_EQ(PlaySound("Musik"), 0);
  ASSERT_NE(GetSoundStatus().flags & kSoundMp3Playing, 0u);
  int refills = 0;
  EXPECT_TRUE(WaitUntil(
      "the output to drain", [] { return (GetSoundStatus().flags & kSoundMp3Playing) == 0; }, kPatience,
      [&] {
        for (const Post& p : TakePosts()) {
          refills += p.message == PM_AUDIO_BUFFER_DONE;
          HandleSoundMessage(&context_, &window_, p.message, p.wParam, p.lParam);
        }
      }));
  EXPECT_GE(refills, 3);
  // The whole second was written, in whole decoded frames (1152 stereo samples each).
  EXPECT_GE(tee.written.size(), 44100u * 4);
  EXPECT_EQ(tee.written.size() % 4608, 0u);
  if (!capture.empty()) {
    EXPECT_TRUE(RecordingHoldsAmidSilence(ReadFileBytes(capture), tee.written, 4));
  }
}

// Whether the system's ddraw.dll makes a DirectDraw object (Wine's does).
bool SystemHasDirectDraw() {
  char folder[MAX_PATH];
  const UINT n = GetSystemDirectoryA(folder, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  HMODULE module = LoadLibraryA((std::string(folder, n) + "\\ddraw.dll").c_str());
  if (module == nullptr) return false;
  using Create = HRESULT(WINAPI*)(GUID*, LPDIRECTDRAW*, IUnknown*);
  auto create = reinterpret_cast<Create>(reinterpret_cast<void*>(GetProcAddress(module, "DirectDrawCreate")));
  IDirectDraw* object = nullptr;
  const bool made = create != nullptr && SUCCEEDED(create(nullptr, &object, nullptr)) && object != nullptr;
  if (object != nullptr) object->Release();
  FreeLibrary(module);
  return made;
}

// The control's media engine (started by its sound services) shows an element movie through DirectDraw
// where the system offers it (an off-screen surface: element movies take no YUY2), else through GDI; the
// pictures reach the screen either way (under Wine with its GDI renderer for DirectDraw, which the test
// prefix sets).
TEST(ControlMediaEngine, MoviesGoThroughDirectDrawWhereTheSystemOffersIt) {
  const std::string folder = WinePath("SANDREL_SOUND_FIXTURES");
  if (folder.empty()) GTEST_SKIP() << "SANDREL_SOUND_FIXTURES is not set";
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(ReadFileInto(folder + "\\solid.mpg", &bytes) && !bytes.empty());
  media::MemoryMedium medium{bytes.data(), bytes.size()};
  ControlServices services;
  AddSoundServices(&services);
  ASSERT_EQ(services.startMediaEngine(), kSuccess);
  WNDCLASSA wc = {};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "SandrelControlMovieTest";
  wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(WS_EX_TOPMOST, wc.lpszClassName, "movie", WS_POPUP | WS_VISIBLE, 40, 30, 300, 240,
                                nullptr, nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  DispatchWaitingMessages();
  const media::VideoRect rect = {40 + 20, 30 + 10, 176, 144};  // screen coordinates inside the window
  std::atomic<int> ends{0};
  auto onEnd = [](media::MoviePlayer*, uint32_t, void* context) -> int32_t {
    ++*static_cast<std::atomic<int>*>(context);
    return 0;
  };
  media::MoviePlayer* player = nullptr;
  ASSERT_EQ(media::CreateMoviePlayer(window, media::ReadMemoryMedium, &medium, onEnd, &ends, &rect, kMoviePlayerFlags,
                                     &player),
            0);
  const media::VideoDisplay* display = media::GetPlayerDisplay(player);
  ASSERT_NE(display, nullptr);
  EXPECT_EQ(display->type, SystemHasDirectDraw() ? media::kDisplayOffscreen : media::kDisplayGdi);
  ASSERT_EQ(media::Play(player), 0);
  EXPECT_TRUE(PumpUntil("the end callback", [&] { return ends > 0; }));
  const std::array<double, 3> want = media::mediatest::EngineColourOfFfmpegRgb(0x3366CC);
  COLORREF c = 0;
  EXPECT_TRUE(PumpUntil("the picture's colour on the screen",
                        [&] {
                          HDC screen = GetDC(nullptr);
                          c = GetPixel(screen, rect.left + 88, rect.top + 72);
                          ReleaseDC(nullptr, screen);
                          return std::abs(GetRValue(c) - want[0]) <= 4 && std::abs(GetGValue(c) - want[1]) <= 4 &&
                                 std::abs(GetBValue(c) - want[2]) <= 4;
                        }))
      << std::hex << c;
  media::DestroyMoviePlayer(player);
  services.stopMediaEngine();
  DestroyWindow(window);
}
#endif

}  // namespace
