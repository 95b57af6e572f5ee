// The movie player over a test host: a fake clock whose waits move time on, memory display surfaces
// that record when they were presented, and the capture sink as the sound output. Streams come from
// ffmpeg and mpeg2enc; picture counts are checked against ffprobe, pictures against ffmpeg's decoding.
#include "media/movie_player.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "media/video/video_decoder.h"
#include "tests/media/media_test_util.h"
#include "tests/support/wait.h"

using namespace media;

namespace {

// Time moves only when the player waits (by the wait), when a present costs time, or by `step` at every
// reading of the clock (a machine slower than the stream).
class FakeWaiter : public PlaybackWaiter {
 public:
  std::atomic<uint32_t> now{100000};
  std::atomic<uint32_t> step{0};
  uint32_t NowMs() override { return now += step; }
  bool Wait(uint32_t delayMs, PlayerSignals& signals) override {
    if (signals.Get(&PlayerSignals::stop)) return false;
    now += delayMs;
    return true;
  }
};

struct PresentLog {
  std::mutex mutex;
  std::vector<uint32_t> times;
  std::function<uint32_t(size_t)> cost;  // ms a present takes, by its index
  // A gate that holds presents (for the orphan test).
  std::mutex gateMutex;
  std::condition_variable gateChanged;
  bool gateClosed = false;
  bool inside = false;
  std::atomic<bool> displayFreed{false};
  // A stand-in for DirectDraw: the window offers it, and its displays' locks (or presents) fail from
  // the given count of pictures on (-1: never).
  bool directDraw = false;
  int failDirectDrawAt = -1;
  bool failLock = false;
  std::atomic<int> directDrawPictures{0};
  std::atomic<int> gdiPresents{0};

  std::vector<uint32_t> Times() {
    std::lock_guard<std::mutex> g(mutex);
    return times;
  }
};

class MemoryDisplay : public VideoDisplay {
 public:
  MemoryDisplay(PresentLog* log, FakeWaiter* waiter) : log_(log), waiter_(waiter) {}
  ~MemoryDisplay() override { log_->displayFreed = true; }
  int32_t Lock(uint8_t** pixels, ptrdiff_t* p, uint32_t* f) override {
    if (type != kDisplayGdi && log_->failLock && Failing()) return kMediaFail;
    *pixels = bits.data();
    *p = pitch;
    *f = format;
    return 0;
  }
  void Unlock() override {}
  int32_t Present(void*) override {
    if (type != kDisplayGdi && !log_->failLock && Failing()) return kMediaFail;
    if (type == kDisplayGdi) ++log_->gdiPresents;
    if (type != kDisplayGdi) ++log_->directDrawPictures;
    {
      std::unique_lock<std::mutex> g(log_->gateMutex);
      log_->inside = true;
      log_->gateChanged.notify_all();
      log_->gateChanged.wait(g, [&] { return !log_->gateClosed; });
      log_->inside = false;
    }
    std::lock_guard<std::mutex> g(log_->mutex);
    size_t index = log_->times.size();
    log_->times.push_back(waiter_ ? waiter_->NowMs() : 0);
    if (log_->cost && waiter_) waiter_->now += log_->cost(index);
    return 0;
  }
  std::vector<uint8_t> bits;

 private:
  bool Failing() const { return log_->failDirectDrawAt >= 0 && log_->directDrawPictures >= log_->failDirectDrawAt; }

  PresentLog* log_;
  FakeWaiter* waiter_;
};

class MemoryWindow : public DisplayFactory {
 public:
  MemoryWindow(PresentLog* log, FakeWaiter* waiter) : log_(log), waiter_(waiter) {}
  bool HasDirectDraw() override { return log_->directDraw; }
  bool HasYuy2Surface() override { return false; }
  int32_t CreateDisplaySurface(uint32_t type, uint32_t depth, uint32_t w, uint32_t h, const VideoRect& dest,
                               VideoDisplay** out) override {
    auto* d = new MemoryDisplay(log_, waiter_);
    d->type = type;
    d->width = w;
    d->height = h;
    if (d->SetDisplayFormat(depth, nullptr) != 0) {
      delete d;
      return kMediaFail;
    }
    d->bits.assign(static_cast<size_t>(d->pitch) * h, 0);
    d->SetDestRect(dest);
    *out = d;
    return 0;
  }
  void ScreenToClient(VideoRect* r) override {
    r->left -= 10;
    r->top -= 20;
  }
  uint32_t ScreenDepth() override { return 32; }
  void* WindowDc() override { return nullptr; }

 private:
  PresentLog* log_;
  FakeWaiter* waiter_;
};

class TestHost : public MediaHost {
 public:
  explicit TestHost(bool fakeClock) : fake_(fakeClock) {}
  std::unique_ptr<AudioSink> CreateAudioSink() override {
    auto sink = std::make_unique<CaptureSink>(true);
    capture = sink.get();
    return sink;
  }
  std::unique_ptr<DisplayFactory> OpenWindow(void*) override {
    return std::make_unique<MemoryWindow>(&log, fake_ ? &waiter : nullptr);
  }
  PlaybackWaiter& Waiter() override { return fake_ ? static_cast<PlaybackWaiter&>(waiter) : system; }

  FakeWaiter waiter;
  SystemWaiter system;
  PresentLog log;
  CaptureSink* capture = nullptr;

 private:
  bool fake_;
};

// The engine over a test host for the length of a test.
struct Engine {
  TestHost host;
  explicit Engine(bool fakeClock = true) : host(fakeClock) {
    SoundDeviceTiming t;
    t.drainMs = 10;
    SetEngineSoundTiming(t);
    EXPECT_EQ(StartMediaEngine(&host), 0);
  }
  ~Engine() { StopMediaEngine(); }
};

struct Medium {
  std::vector<uint8_t> bytes;
  MemoryMedium m{};
  explicit Medium(std::vector<uint8_t> b) : bytes(std::move(b)) { m = {bytes.data(), bytes.size()}; }
};

struct EndLog {
  std::atomic<int> calls{0};
  std::atomic<uint32_t> reason{0};
  static int32_t Callback(MoviePlayer*, uint32_t reason, void* context) {
    auto* e = static_cast<EndLog*>(context);
    e->reason = reason;
    ++e->calls;
    return 0;
  }
};

std::string Make(const std::string& name, const std::string& ffmpegArgs) {
  std::string path = mediatest::Tmp(name);
  if (!mediatest::RunCommand("ffmpeg -nostdin -y " + ffmpegArgs + " " + path)) return {};
  return path;
}

uint32_t FfprobeFrames(const std::string& path) {
  std::string out = path + ".count";
  mediatest::RunCommand(
      "ffprobe -v error -select_streams v:0 -count_frames -show_entries stream=nb_read_frames -of "
      "csv=p=0 " +
      path + " > " + out);
  return static_cast<uint32_t>(std::atoi(tests::ReadFileString(out).c_str()));
}

constexpr VideoRect kRect = {100, 100, 352, 288};

// A player over the medium (the end log receives its callbacks): null, and a failure, when it cannot.
MoviePlayer* Open(Medium& medium, EndLog* end, uint32_t flags = 0) {
  MoviePlayer* p = nullptr;
  EXPECT_EQ(
      CreateMoviePlayer(nullptr, ReadMemoryMedium, &medium.m, end ? EndLog::Callback : nullptr, end, &kRect, flags, &p),
      0);
  return p;
}

// Opens the medium, plays it and waits for its end: the player, or null (and a failure).
MoviePlayer* PlayToEnd(Medium& medium, EndLog* end) {
  MoviePlayer* p = Open(medium, end);
  if (!p) return nullptr;
  EXPECT_EQ(Play(p), 0);
  const ::testing::AssertionResult ended = tests::WaitUntil("the end of the stream", [&] { return end->calls > 0; });
  if (!ended) {
    ADD_FAILURE() << ended.message();
    DestroyMoviePlayer(p);
    return nullptr;
  }
  return p;
}

// Plays the stream to its end with the fake clock: when each picture was presented.
std::vector<uint32_t> PresentTimes(std::vector<uint8_t> bytes) {
  Engine engine;
  Medium medium(std::move(bytes));
  EndLog end;
  MoviePlayer* p = PlayToEnd(medium, &end);
  if (!p) return {};
  DestroyMoviePlayer(p);
  return engine.host.log.Times();
}

PlayerCounters CountersOf(MoviePlayer* p) {
  PlayerCounters c;
  GetPlayerCounters(p, &c);
  return c;
}

}  // namespace

TEST(MoviePlayer, RefusesWhatItCannotOpen) {
  Engine engine;
  Medium noise(std::vector<uint8_t>(4096, 0x11));
  MoviePlayer* p = reinterpret_cast<MoviePlayer*>(1);
  EXPECT_EQ(CreateMoviePlayer(nullptr, ReadMemoryMedium, &noise.m, nullptr, nullptr, &kRect, 0, &p), kMediaFail);
  EXPECT_EQ(p, nullptr);
  EXPECT_EQ(CreateMoviePlayer(nullptr, nullptr, &noise.m, nullptr, nullptr, &kRect, 0, &p), kMediaFail);
  EXPECT_EQ(CreateMoviePlayer(nullptr, ReadMemoryMedium, &noise.m, nullptr, nullptr, &kRect, 0, nullptr), kMediaFail);
  DestroyMoviePlayer(nullptr);
}

TEST(MoviePlayer, ContainersPlayEveryPictureWithOneEndCallback) {
  if (!mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string src =
      "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=frequency=440:sample_rate=48000 -t 1.2 ";
  struct Case {
    const char* name;
    std::string args;
    uint32_t container;
  } cases[] = {
      {"sys.mpg", src + "-c:v mpeg1video -c:a mp2 -f mpeg", 3},
      {"ps.vob", src + "-c:v mpeg2video -c:a mp2 -f vob", 3},
      {"dvd.vob", src + "-c:v mpeg2video -c:a ac3 -f dvd", 3},
      {"ts.ts", src + "-c:v mpeg2video -c:a mp2 -f mpegts", 5},
      {"vcd.mpg",
       "-f lavfi -i testsrc=size=352x288:rate=25 -f lavfi -i sine=frequency=440:sample_rate=44100 -t 1.2 "
       "-target pal-vcd",
       3},
      {"es.m2v", "-f lavfi -i testsrc=size=352x288:rate=25 -t 1.2 -c:v mpeg2video -f mpeg2video", 2},
  };
  for (const Case& c : cases) {
    std::string path = Make(c.name, c.args);
    ASSERT_FALSE(path.empty()) << c.name;
    uint32_t frames = FfprobeFrames(path);
    ASSERT_GT(frames, 20u) << c.name;
    Engine engine;
    Medium medium(tests::ReadFileBytes(path));
    EndLog end;
    MoviePlayer* p = nullptr;
    ASSERT_EQ(CreateMoviePlayer(nullptr, ReadMemoryMedium, &medium.m, EndLog::Callback, &end, &kRect, 0x2, &p), 0)
        << c.name;
    PlayerCounters counters = CountersOf(p);
    EXPECT_EQ(counters.containerType, c.container) << c.name;
    EXPECT_TRUE(counters.hasVideo);
    EXPECT_EQ(counters.hasAudio, std::string(c.name) != "es.m2v") << c.name;
    ASSERT_EQ(p->ops->Play(p), 0);
    ASSERT_TRUE(tests::WaitUntil("the end callback", [&] { return end.calls > 0; })) << c.name;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));  // (a second callback would come now)
    GetPlayerCounters(p, &counters);
    EXPECT_EQ(end.calls, 1) << c.name;
    EXPECT_EQ(end.reason, kEndOfVideo);
    EXPECT_EQ(counters.late, 0u);
    EXPECT_EQ(counters.shown, frames) << c.name;
    // A later Play meets the end again at once: one more callback, no rewind.
    ASSERT_EQ(p->ops->Play(p), 0);
    ASSERT_TRUE(tests::WaitUntil("a second end callback", [&] { return end.calls > 1; })) << c.name;
    DestroyMoviePlayer(p);
  }
}

// A DirectDraw display whose lock or blit fails hands the movie to a GDI display at the same place in
// the window (client coordinates) with the same source: the failing picture is skipped, every later one
// goes through GDI.
TEST(MoviePlayer, AFailingDirectDrawDisplayHandsTheMovieToGdi) {
  if (!mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  const std::string path =
      Make("fallback.m1v", "-f lavfi -i testsrc=size=352x288:rate=25 -t 0.6 -c:v mpeg1video -f mpeg1video");
  ASSERT_FALSE(path.empty());
  const int frames = static_cast<int>(FfprobeFrames(path));
  ASSERT_GT(frames, 10);
  struct Case {
    const char* name;
    int failAt;  // pictures DirectDraw shows before it fails
    bool lock;   // the lock fails, else the blit
  } cases[] = {
      {"the first blit", 0, false},
      {"a later blit", 5, false},
      {"a later lock", 5, true},
  };
  for (const Case& c : cases) {
    Engine engine;
    engine.host.log.directDraw = true;
    engine.host.log.failDirectDrawAt = c.failAt;
    engine.host.log.failLock = c.lock;
    Medium medium(tests::ReadFileBytes(path));
    EndLog end;
    MoviePlayer* p = Open(medium, &end, kPlayerNoYuy2Surface);
    ASSERT_NE(p, nullptr) << c.name;
    EXPECT_EQ(GetPlayerDisplay(p)->type, kDisplayOffscreen) << c.name;
    ASSERT_EQ(Play(p), 0);
    ASSERT_TRUE(tests::WaitUntil("the end callback", [&] { return end.calls > 0; })) << c.name;
    const PlayerCounters counters = CountersOf(p);
    EXPECT_EQ(counters.fallbacks, 1u) << c.name;
    EXPECT_EQ(counters.shown, static_cast<uint32_t>(frames - 1)) << c.name;
    EXPECT_EQ(engine.host.log.directDrawPictures, c.failAt) << c.name;
    EXPECT_EQ(engine.host.log.gdiPresents, frames - c.failAt - 1) << c.name;
    const VideoDisplay* d = GetPlayerDisplay(p);
    EXPECT_EQ(d->type, kDisplayGdi) << c.name;
    EXPECT_EQ(d->dest.left, kRect.left - 10) << c.name;  // the test window's client origin
    EXPECT_EQ(d->dest.top, kRect.top - 20) << c.name;
    EXPECT_EQ(d->dest.width, kRect.width) << c.name;
    EXPECT_EQ(d->source.width, 352) << c.name;
    EXPECT_EQ(d->source.height, 288) << c.name;
    // The rectangle set afterwards is turned into client coordinates for the GDI display.
    const VideoRect moved = {200, 150, 176, 144};
    EXPECT_EQ(SetVideoRect(p, &moved, 1), 0) << c.name;
    EXPECT_EQ(GetPlayerDisplay(p)->dest.left, 190) << c.name;
    EXPECT_EQ(GetPlayerDisplay(p)->dest.top, 130) << c.name;
    DestroyMoviePlayer(p);
  }
}

TEST(MoviePlayer, PacesByTheFrameRate) {
  if (!mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  struct Case {
    const char* rate;
    double period;
    uint8_t patchCode;  // a frame_rate_code written over the stream's, or 0
  } cases[] = {
      {"24000/1001", 1001.0 / 24, 0},
      {"25", 40.0, 0},
      {"30000/1001", 1001.0 / 30, 0},
      {"50", 20.0, 0},
      {"60", 1000.0 / 60, 0},
      {"25", 40.0, 9},  // reserved codes pace at 25 per second
      {"60", 40.0, 15},
  };
  for (const Case& c : cases) {
    std::string path = Make(
        std::string("rate") + std::to_string(c.patchCode) + ".m2v",
        std::string("-f lavfi -i testsrc=size=176x144:rate=") + c.rate + " -frames:v 30 -c:v mpeg2video -f mpeg2video");
    ASSERT_FALSE(path.empty());
    std::vector<uint8_t> bytes = tests::ReadFileBytes(path);
    if (c.patchCode) {
      for (size_t k = 0; k + 8 < bytes.size(); ++k)
        if (bytes[k] == 0 && bytes[k + 1] == 0 && bytes[k + 2] == 1 && bytes[k + 3] == 0xB3)
          bytes[k + 7] = static_cast<uint8_t>((bytes[k + 7] & 0xF0) | c.patchCode);
    }
    std::vector<uint32_t> times = PresentTimes(std::move(bytes));
    ASSERT_EQ(times.size(), 30u) << c.rate;
    for (size_t k = 1; k < times.size(); ++k)
      EXPECT_NEAR(times[k] - times[0], k * c.period, 1.0) << c.rate << " code " << int(c.patchCode) << " picture " << k;
  }
}

TEST(MoviePlayer, RepeatedFirstFieldsLastOneAndAHalfPeriods) {
  if (!mediatest::HaveTool("mpeg2enc") || !mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "mpeg2enc missing";
  std::string path = mediatest::Tmp("pulldown.m2v");
  ASSERT_TRUE(
      mediatest::RunCommand("ffmpeg -nostdin -y -f lavfi -i testsrc=size=352x480:rate=24000/1001 -frames:v 24 "
                            "-pix_fmt yuv420p -f yuv4mpegpipe - | mpeg2enc -v 0 -f 3 -p -b 3000 -o " +
                            path));
  std::vector<uint8_t> bytes = tests::ReadFileBytes(path);
  ASSERT_GT(bytes.size(), 8u);
  ASSERT_EQ(bytes[3], 0xB3);
  const double kRates[9] = {25, 24000.0 / 1001, 24, 25, 30000.0 / 1001, 30, 50, 60000.0 / 1001, 60};
  const uint32_t code = bytes[7] & 0xF;
  ASSERT_GE(code, 1u);
  ASSERT_LE(code, 8u);
  const double period = 1000.0 / kRates[code];
  std::vector<uint32_t> times = PresentTimes(std::move(bytes));
  ASSERT_EQ(times.size(), 24u);
  // mpeg2enc marks every other picture to repeat its first field (3:2 pull-down).
  int longOnes = 0;
  for (size_t k = 1; k < times.size(); ++k) {
    double d = times[k] - times[k - 1];
    bool isShort = std::fabs(d - period) <= 1.0, isLong = std::fabs(d - 1.5 * period) <= 1.0;
    EXPECT_TRUE(isShort || isLong) << "picture " << k << " after " << d << " ms";
    longOnes += isLong;
  }
  EXPECT_GE(longOnes, 10);
  EXPECT_LE(longOnes, 13);
}

// Plays 40 pictures of ffmpeg's test pattern at 25 per second to their end with the engine's fake clock;
// the counters, or nullopt (with a failure or a skip recorded) when there was nothing to play.
std::optional<PlayerCounters> PlayFortyPictures(Engine& engine, const char* name) {
  if (!mediatest::HaveTool("ffmpeg")) return std::nullopt;
  std::string path = Make(name, "-f lavfi -i testsrc=size=176x144:rate=25 -frames:v 40 -c:v mpeg2video -f mpeg2video");
  if (path.empty()) {
    ADD_FAILURE() << "ffmpeg could not make " << name;
    return std::nullopt;
  }
  Medium medium(tests::ReadFileBytes(path));
  EndLog end;
  MoviePlayer* p = PlayToEnd(medium, &end);
  if (p == nullptr) return std::nullopt;
  PlayerCounters counters = CountersOf(p);
  DestroyMoviePlayer(p);
  EXPECT_EQ(counters.decoded, 40u);
  return counters;
}

TEST(MoviePlayer, LatePicturesAreDecodedButNotShown) {
  if (!mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  Engine engine;
  engine.host.log.cost = [](size_t index) { return index == 5 ? 210u : 0u; };  // one slow present
  const std::optional<PlayerCounters> counters = PlayFortyPictures(engine, "late.m2v");
  ASSERT_TRUE(counters.has_value());
  // The slow present ends 210 ms after its picture's time, 170 ms after the next one's due: the four
  // pictures due in between are late, the fifth is due 10 ms after the present has ended.
  EXPECT_EQ(counters->late, 4u);
  EXPECT_EQ(counters->shown + counters->late, 40u);
  // Back on time: pictures after the gap are shown on the original schedule.
  std::vector<uint32_t> times = engine.host.log.Times();
  EXPECT_EQ(times.back() - times.front(), 39u * 40u);
}

TEST(MoviePlayer, OnAMachineSlowerThanTheStreamEveryPictureIsCountedOnce) {
  if (!mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  Engine engine;
  engine.host.waiter.step = 100;  // every reading of the clock is 100 ms on: every picture is late when due
  const std::optional<PlayerCounters> counters = PlayFortyPictures(engine, "slow.m2v");
  ASSERT_TRUE(counters.has_value());
  // The first picture had nothing to show yet (it is shown when the next reference comes), so it is not
  // late; the last one is shown at the end.
  EXPECT_EQ(counters->shown, 1u);
  EXPECT_EQ(counters->shown + counters->late, 40u);
}

TEST(MoviePlayer, PauseAndPlayStartTheClockAfresh) {
  if (!mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  std::string path =
      Make("pause.m2v", "-f lavfi -i testsrc=size=176x144:rate=25 -frames:v 20 -c:v mpeg2video -f mpeg2video");
  Engine engine;
  std::atomic<MoviePlayer*> player{nullptr};
  engine.host.log.cost = [&](size_t index) {
    if (index == 4) Pause(player);  // paused from the thread's own present: it stops after this one
    return 0u;
  };
  Medium medium(tests::ReadFileBytes(path));
  EndLog end;
  MoviePlayer* p = Open(medium, &end);
  ASSERT_NE(p, nullptr);
  player = p;
  ASSERT_EQ(Play(p), 0);
  ASSERT_TRUE(tests::WaitUntil("five presents", [&] { return engine.host.log.Times().size() >= 5; }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // (a sixth would come now)
  EXPECT_EQ(engine.host.log.Times().size(), 5u);
  engine.host.waiter.now += 5000;  // a long pause; nothing is late afterwards
  ASSERT_EQ(Play(p), 0);
  ASSERT_TRUE(tests::WaitUntil("the end callback", [&] { return end.calls > 0; }));
  PlayerCounters counters = CountersOf(p);
  EXPECT_EQ(counters.late, 0u);
  EXPECT_EQ(counters.shown, 20u);
  DestroyMoviePlayer(p);
}

TEST(MoviePlayer, DestroyWhilePlayingReturnsWithoutACallback) {
  if (!mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  std::string path = Make("long.mpg",
                          "-f lavfi -i testsrc=size=176x144:rate=25 -f lavfi -i sine=sample_rate=44100 "
                          "-t 20 -c:v mpeg1video -c:a mp2 -f mpeg");
  Engine engine(false);  // the real clock
  Medium medium(tests::ReadFileBytes(path));
  EndLog end;
  MoviePlayer* p = Open(medium, &end);
  ASSERT_NE(p, nullptr);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Play(p), 0);
  EXPECT_EQ(EngineSoundDevice()->AllocatedVoices(), 1u);
  EXPECT_TRUE(tests::WaitUntil("the sound at the output", [&] { return engine.host.capture->Writes() > 0; }));
  // It plays, paced in real time: one picture per 40 ms at most (the first due one period after Play).
  ASSERT_TRUE(tests::WaitUntil("three presents", [&] { return engine.host.log.Times().size() >= 3; }));
  DestroyMoviePlayer(p);
  const auto played = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  // The thread ended within the wait: the player and its display are gone with the call (an orphan's
  // thread would free them later).
  EXPECT_TRUE(engine.host.log.displayFreed);
  EXPECT_EQ(end.calls, 0);
  EXPECT_EQ(EngineSoundDevice()->AllocatedVoices(), 0u);
  EXPECT_LE(engine.host.log.Times().size(), static_cast<size_t>(played.count() / 40 + 2));
}

TEST(MoviePlayer, AThreadThatDoesNotEndIsOrphanedNotKilled) {
  if (!mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  std::string path =
      Make("orphan.m2v", "-f lavfi -i testsrc=size=176x144:rate=25 -frames:v 10 -c:v mpeg2video -f mpeg2video");
  auto* engine = new Engine;  // both outlive the orphaned thread
  auto* heapMedium = new Medium(tests::ReadFileBytes(path));
  Medium& medium = *heapMedium;
  PresentLog& log = engine->host.log;
  {
    std::lock_guard<std::mutex> g(log.gateMutex);
    log.gateClosed = true;
  }
  EndLog end;
  MoviePlayer* p = Open(medium, &end);
  ASSERT_NE(p, nullptr);
  ASSERT_EQ(Play(p), 0);
  {
    std::unique_lock<std::mutex> g(log.gateMutex);
    ASSERT_TRUE(log.gateChanged.wait_for(g, std::chrono::seconds(10), [&] { return log.inside; }));
  }
  auto t0 = std::chrono::steady_clock::now();
  DestroyMoviePlayer(p);  // the thread is stuck in a present, holding the player's lock
  auto waited = std::chrono::steady_clock::now() - t0;
  // It gave up after its wait (not at once, not never) and left the player to the thread.
  EXPECT_GE(waited, std::chrono::milliseconds(kPlayerThreadWaitMs - 50));
  EXPECT_LT(waited, std::chrono::milliseconds(kPlayerThreadWaitMs) + tests::kPatience);
  EXPECT_FALSE(log.displayFreed);
  {
    std::lock_guard<std::mutex> g(log.gateMutex);
    log.gateClosed = false;
    log.gateChanged.notify_all();
  }
  // The thread sees the stop after its present, ends and frees the player with its display.
  ASSERT_TRUE(tests::WaitUntil("the orphaned thread to free the display", [&] { return log.displayFreed.load(); }));
  EXPECT_EQ(end.calls, 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the thread's last steps after the free
  delete engine;
  delete heapMedium;
}

TEST(MoviePlayer, VideoSizeOfAnInterlacedStream) {
  if (!mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  std::string path = Make("pal.m2v",
                          "-f lavfi -i testsrc=size=720x576:rate=25 -frames:v 3 -c:v mpeg2video -flags "
                          "+ilme+ildct -aspect 16:9 -f mpeg2video");
  Engine engine;
  Medium medium(tests::ReadFileBytes(path));
  MoviePlayer* p = Open(medium, nullptr);
  ASSERT_NE(p, nullptr);
  VideoRect r;
  ASSERT_EQ(p->ops->GetVideoSize(p, kSizeFieldHeight, &r), 0);
  EXPECT_EQ(r.width, 720);
  EXPECT_EQ(r.height, 288);
  ASSERT_EQ(GetVideoSize(p, 0, &r), 0);
  EXPECT_EQ(r.height, 576);
  const VideoDisplay* d = GetPlayerDisplay(p);
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->type, kDisplayGdi);
  EXPECT_EQ(d->width, 720u);
  EXPECT_EQ(d->height, 288u);
  EXPECT_EQ(d->source.width, 720);
  EXPECT_EQ(d->source.height, 288);
  EXPECT_EQ(d->dest.left, 90);  // turned into client coordinates for the GDI kind
  VideoRect moved = {300, 300, 100, 50};
  ASSERT_EQ(SetVideoRect(p, &moved, 1), 0);
  EXPECT_EQ(d->dest.left, 290);
  EXPECT_EQ(d->dest.width, 100);
  char text[512];
  uint32_t n = d->FormatInfo(text, sizeof text);
  EXPECT_EQ(std::string(text, n),
            "Display Information\r\n\r\ndisplay: bitblit   type: RGB  depth: 32\r\nsrc width: 720  src height: 288  "
            "pitch: 2880\r\ndst width: 100  dst height: 50\r\n");
  DestroyMoviePlayer(p);
}

namespace {

// Renders the first picture of a 320 x 180 clip (coded as 320 x 192) into a 32-bit bitmap with a
// guard band and compares it with ffmpeg's decoding put through the engine's conversion: the largest
// difference in levels and the PSNR.
void RenderAgainstFfmpeg(const std::string& name, const std::string& source, int* worst, double* psnr) {
  std::string path = Make(name + ".m2v", "-f lavfi -i " + source + " -frames:v 2 -c:v mpeg2video -q:v 2 -f mpeg2video");
  std::string yuv = mediatest::Tmp(name + ".yuv");
  ASSERT_TRUE(
      mediatest::RunCommand("ffmpeg -nostdin -y -i " + path + " -frames:v 1 -f rawvideo -pix_fmt yuv420p " + yuv));
  std::vector<uint8_t> ref = tests::ReadFileBytes(yuv);
  ASSERT_EQ(ref.size(), 320u * 180 * 3 / 2);
  Engine engine;
  Medium medium(tests::ReadFileBytes(path));
  MoviePlayer* p = Open(medium, nullptr);
  ASSERT_NE(p, nullptr);
  const size_t pitch = 320 * 4 + 16;
  std::vector<uint8_t> bitmap(pitch * (180 + 16), 0xA5);
  ASSERT_EQ(p->ops->RenderFrame(p, 32, static_cast<ptrdiff_t>(pitch), bitmap.data()), 0);
  for (size_t y = 0; y < 180 + 16; ++y)
    for (size_t x = (y < 180 ? 320 * 4 : 0); x < pitch; ++x)
      ASSERT_EQ(bitmap[y * pitch + x], 0xA5) << "written outside the visible picture at line " << y;
  const uint8_t* Y = ref.data();
  const uint8_t* U = Y + 320 * 180;
  const uint8_t* V = U + 160 * 90;
  auto clamp = [](int v) { return v < 0 ? 0 : v > 255 ? 255 : v; };
  *worst = 0;
  double noise = 0;
  for (int y = 0; y < 180; ++y) {
    for (int x = 0; x < 320; ++x) {
      int l = (Y[y * 320 + x] - 16) * 298, cb = U[(y / 2) * 160 + x / 2] - 128, cr = V[(y / 2) * 160 + x / 2] - 128;
      int want[3] = {clamp((l + 454 * cb) >> 8), clamp((l - 88 * cb - 183 * cr) >> 8), clamp((l + 359 * cr) >> 8)};
      for (int c = 0; c < 3; ++c) {
        int d = std::abs(bitmap[y * pitch + x * 4 + c] - want[c]);
        *worst = std::max(*worst, d);
        noise += d * d;
      }
    }
  }
  *psnr = noise == 0 ? 99 : 10 * std::log10(255.0 * 255 * 320 * 180 * 3 / noise);
  // 8, 16 and 24 bits per pixel give their formats; other values give 32.
  std::vector<uint8_t> small(pitch * 180);
  for (uint32_t bpp : {8u, 16u, 24u, 12u})
    EXPECT_EQ(RenderFrame(p, bpp, static_cast<ptrdiff_t>(pitch), small.data()), 0);
  const uint8_t* palette = nullptr;
  EXPECT_EQ(GetPalette(p, &palette), 0);
  EXPECT_EQ(palette, EngineColourTables()->palette);
  DestroyMoviePlayer(p);
}

}  // namespace

TEST(MoviePlayer, RenderFrameWritesOnlyTheVisiblePicture) {
  if (!mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  int worst = 0;
  double psnr = 0;
  // Flat 16 x 16 blocks decode exactly in every decoder: the conversion must match within one level.
  RenderAgainstFfmpeg("flat",
                      "color=c=0xC03040:size=320x180:rate=25,drawbox=x=0:y=0:w=160:h=96:color=0x2080F0@1:t=fill,"
                      "drawbox=x=160:y=96:w=160:h=84:color=0x30D060@1:t=fill",
                      &worst, &psnr);
  EXPECT_LE(worst, 1);
  // A detailed picture: the two decoders' inverse transforms may differ by a level.
  RenderAgainstFfmpeg("detail", "testsrc2=size=320x180:rate=25", &worst, &psnr);
  EXPECT_GE(psnr, 45.0);
}

TEST(MoviePlayer, WaveFileHasNoThreadAndPlaysThroughItsVoice) {
  if (!mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  std::string path = Make("tone.wav", "-f lavfi -i sine=frequency=1000:sample_rate=22050 -t 0.5 -ac 2 -c:a pcm_s16le");
  Engine engine;
  Medium medium(tests::ReadFileBytes(path));
  MoviePlayer* p = nullptr;
  ASSERT_EQ(CreateMoviePlayer(nullptr, ReadMemoryMedium, &medium.m, nullptr, nullptr, nullptr, 0, &p), 0);
  PlayerCounters counters = CountersOf(p);
  EXPECT_FALSE(counters.hasVideo);
  EXPECT_TRUE(counters.hasAudio);
  VideoRect r;
  EXPECT_EQ(GetVideoSize(p, 0, &r), kMediaFail);
  EXPECT_EQ(RenderFrame(p, 32, 4, reinterpret_cast<uint8_t*>(&r)), kMediaFail);
  EXPECT_EQ(Pause(p), 0);
  ASSERT_EQ(Play(p), 0);
  ASSERT_TRUE(tests::WaitUntil("the voice to end", [&] { return EngineSoundDevice()->PlayingVoices() == 0; }));
  std::vector<int16_t> out = engine.host.capture->Samples();
  double energy = 0;
  for (int16_t s : out) energy += double(s) * s;
  EXPECT_GT(energy / out.size(), 1e6);  // the tone reached the output
  DestroyMoviePlayer(p);
}

TEST(MoviePlayer, ExtractStreamWritesTheVideoElementaryStream) {
  if (!mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  std::string path = Make("extract.mpg", "-f lavfi -i testsrc=size=176x144:rate=25 -t 1 -c:v mpeg1video -f mpeg");
  std::string es = mediatest::Tmp("extract-ref.m1v");
  ASSERT_TRUE(mediatest::RunCommand("ffmpeg -nostdin -y -i " + path + " -c:v copy -f mpeg1video " + es));
  Engine engine;
  Medium medium(tests::ReadFileBytes(path));
  MoviePlayer* p = Open(medium, nullptr);
  ASSERT_NE(p, nullptr);
  std::string out = mediatest::Tmp("extract.m1v");
  ASSERT_EQ(p->ops->ExtractStream(p, out.c_str()), 0);
  EXPECT_EQ(tests::ReadFileBytes(out), tests::ReadFileBytes(es));
  EXPECT_EQ(ExtractStream(p, (mediatest::Tmp("no-such-folder") + "/x.m1v").c_str()), kMediaFail);
  EXPECT_EQ(p->ops->Reserved1(p), 0);
  EXPECT_EQ(p->ops->empty[0], nullptr);
  DestroyMoviePlayer(p);
}

// Concatenated streams whose second sequence header changes the geometry the surfaces were made for
// (field structure, size, chroma format): the stream ends there cleanly. The display surface holds the
// pictures it was made for and RenderFrame writes only into a bitmap of the size GetVideoSize gave
// (a guard band around it stays untouched); under the sanitizers any write past either fails the test.
TEST(MoviePlayer, ASequenceChangeEndsTheStreamWithoutWritingPastItsSurfaces) {
  if (!mediatest::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg missing";
  struct Part {
    int width, height;
    bool interlaced;
    const char* pixels;
  };
  struct Case {
    const char* name;
    Part first, second;
  } cases[] = {
      {"interlaced then progressive", {720, 576, true, "yuv420p"}, {720, 576, false, "yuv420p"}},
      {"progressive then interlaced", {720, 576, false, "yuv420p"}, {720, 576, true, "yuv420p"}},
      {"small then large", {352, 288, false, "yuv420p"}, {720, 576, false, "yuv420p"}},
      {"large then small", {720, 576, true, "yuv420p"}, {352, 288, false, "yuv420p"}},
      {"4:2:0 then 4:2:2", {352, 288, false, "yuv420p"}, {352, 288, false, "yuv422p"}},
      {"4:2:2 then 4:2:0", {352, 288, true, "yuv422p"}, {352, 288, true, "yuv420p"}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes;
    uint32_t firstPictures = 0;
    for (const Part* part : {&c.first, &c.second}) {
      const std::string path =
          Make("change" + std::to_string(index++) + ".m2v",
               "-f lavfi -i testsrc=size=" + std::to_string(part->width) + "x" + std::to_string(part->height) +
                   ":rate=25 -frames:v 12 -c:v mpeg2video -pix_fmt " + part->pixels +
                   (part->interlaced ? " -flags +ildct+ilme" : "") + " -f mpeg2video");
      ASSERT_FALSE(path.empty());
      if (part == &c.first) firstPictures = FfprobeFrames(path);
      const std::vector<uint8_t> b = tests::ReadFileBytes(path);
      bytes.insert(bytes.end(), b.begin(), b.end());
    }
    ASSERT_EQ(firstPictures, 12u);
    Engine engine;
    Medium medium(bytes);
    EndLog end;
    MoviePlayer* p = PlayToEnd(medium, &end);
    ASSERT_NE(p, nullptr);
    const PlayerCounters counters = CountersOf(p);
    EXPECT_EQ(counters.decoded, firstPictures);
    EXPECT_EQ(counters.errors, 0u);
    EXPECT_EQ(counters.shown, firstPictures);
    EXPECT_EQ(end.calls, 1);
    VideoRect size;
    ASSERT_EQ(GetVideoSize(p, kSizeFieldHeight, &size), 0);
    EXPECT_EQ(size.width, c.first.width);
    EXPECT_EQ(size.height, c.first.interlaced ? c.first.height / 2 : c.first.height);
    constexpr size_t kGuard = 64;
    const size_t pitch = size_t(size.width) * 4 + kGuard;
    std::vector<uint8_t> bitmap(pitch * (size_t(size.height) + 8), 0xA5);
    ASSERT_EQ(RenderFrame(p, 32, static_cast<ptrdiff_t>(pitch), bitmap.data()), 0);
    for (size_t y = 0; y < size_t(size.height) + 8; ++y)
      for (size_t x = (y < size_t(size.height) ? size_t(size.width) * 4 : 0); x < pitch; ++x)
        ASSERT_EQ(bitmap[y * pitch + x], 0xA5) << "written outside the picture at line " << y;
    DestroyMoviePlayer(p);
  }
}
