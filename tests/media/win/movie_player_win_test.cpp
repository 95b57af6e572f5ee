// The movie player in a real window under Wine: pictures shown on the screen through the GDI kind
// (and through DirectDraw where Wine offers it), every picture of ffmpeg-made clips (shown, or dropped
// as late where a loaded machine fell behind the clock), one end callback, and destruction while
// playing. Sound goes to waveOut (ALSA's file plugin, set up by the build).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "media/movie_player.h"
#include "media/win/media_host_win.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

using namespace media;

namespace {

std::string FixturePath(const std::string& name) {
  char buf[MAX_PATH];
  DWORD n = GetEnvironmentVariableA("SANDREL_MOVIE_FIXTURES", buf, sizeof buf);
  if (n == 0 || n >= sizeof buf) return {};
  std::string p = std::string("Z:") + buf + "/" + name;
  std::replace(p.begin(), p.end(), '/', '\\');
  return p;
}

struct Medium {
  std::vector<uint8_t> bytes;
  MemoryMedium m{};
  bool Load(const std::string& name) {
    std::string path = FixturePath(name);
    if (path.empty() || !tests::ReadFileInto(path, &bytes) || bytes.empty()) return false;
    m = {bytes.data(), bytes.size()};
    return true;
  }
  uint32_t Count(const std::string& name) {
    std::string text;
    if (!tests::ReadFileInto(FixturePath(name + ".count"), &text)) return 0;
    return static_cast<uint32_t>(std::atoi(text.c_str()));
  }
};

struct EndLog {
  std::atomic<int> calls{0};
  static int32_t Callback(MoviePlayer*, uint32_t, void* context) {
    ++static_cast<EndLog*>(context)->calls;
    return 0;
  }
};

// The colour the screen shows at (x, y).
COLORREF ScreenColour(int x, int y) {
  HDC screen = GetDC(nullptr);
  const COLORREF c = GetPixel(screen, x, y);
  ReleaseDC(nullptr, screen);
  return c;
}

class MovieWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = DefWindowProcA;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "SandrelMovieTest";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassA(&wc);
    window = CreateWindowExA(WS_EX_TOPMOST, "SandrelMovieTest", "movie", WS_POPUP | WS_VISIBLE, 40, 30, 400, 320,
                             nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window, nullptr);
    tests::DispatchWaitingMessages();
  }
  void TearDown() override {
    StopMediaEngine();
    if (window) DestroyWindow(window);
  }
  void Start(bool directDraw) {
    host.DisableDirectDraw(!directDraw);
    ASSERT_EQ(StartMediaEngine(&host), 0);
  }

  WinMediaHost host;
  HWND window = nullptr;
  const VideoRect rect = {40 + 20, 30 + 10, 176, 144};  // screen coordinates inside the window
};

}  // namespace

TEST_F(MovieWindow, SolidColourClipReachesTheScreen) {
  Start(false);
  Medium medium;
  ASSERT_TRUE(medium.Load("solid.m2v")) << "the clips are made by ffmpeg when the build is configured";
  EndLog end;
  MoviePlayer* p = nullptr;
  ASSERT_EQ(CreateMoviePlayer(window, ReadMemoryMedium, &medium.m, EndLog::Callback, &end, &rect, 0x2, &p), 0);
  ASSERT_NE(GetPlayerDisplay(p), nullptr);
  EXPECT_EQ(GetPlayerDisplay(p)->type, kDisplayGdi);
  EXPECT_EQ(GetPlayerDisplay(p)->dest.left, 20);  // client coordinates
  ASSERT_EQ(Play(p), 0);
  ASSERT_TRUE(tests::PumpUntil("the end callback", [&] { return end.calls > 0; }));
  // ffmpeg turned 0x3366CC into studio-range Y'CbCr (ITU-R BT.601); the engine turns that back with
  // its own coefficients, which put blue lower than the clip's source colour.
  const double r = 0x33, g = 0x66, b = 0xCC;
  const double y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
  const double cb = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
  const double cr = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
  const double l = 298 * (y - 16) / 256;
  const double want[3] = {l + 359 * (cr - 128) / 256, l - (88 * (cb - 128) + 183 * (cr - 128)) / 256,
                          l + 454 * (cb - 128) / 256};
  // The screen where the picture went, once the window system has caught up.
  COLORREF c = 0;
  EXPECT_TRUE(tests::PumpUntil("the picture's colour on the screen", [&] {
    c = ScreenColour(rect.left + 88, rect.top + 72);
    return std::abs(GetRValue(c) - want[0]) <= 4 && std::abs(GetGValue(c) - want[1]) <= 4 &&
           std::abs(GetBValue(c) - want[2]) <= 4;
  }));
  EXPECT_NEAR(GetRValue(c), want[0], 4);
  EXPECT_NEAR(GetGValue(c), want[1], 4);
  EXPECT_NEAR(GetBValue(c), want[2], 4);
  EXPECT_EQ(ScreenColour(rect.left + 200, rect.top + 72), RGB(0, 0, 0));  // nothing drawn beyond the rectangle
  PlayerCounters counters;
  GetPlayerCounters(p, &counters);
  EXPECT_EQ(counters.shown + counters.late, 10u);
  EXPECT_EQ(end.calls, 1);
  DestroyMoviePlayer(p);
}

TEST_F(MovieWindow, EveryPictureOfEachContainerIsShown) {
  Start(false);
  for (const char* name : {"sys.mpg", "ps.vob", "dvd.vob", "ts.ts", "vcd.mpg"}) {
    Medium medium;
    ASSERT_TRUE(medium.Load(name)) << name;
    uint32_t frames = medium.Count(name);
    ASSERT_GT(frames, 20u) << name;
    EndLog end;
    MoviePlayer* p = nullptr;
    VideoRect r = rect;
    ASSERT_EQ(CreateMoviePlayer(window, ReadMemoryMedium, &medium.m, EndLog::Callback, &end, &r, 0x2 | 0x10, &p), 0)
        << name;
    PlayerCounters counters;
    GetPlayerCounters(p, &counters);
    EXPECT_TRUE(counters.hasAudio) << name;
    ASSERT_EQ(Play(p), 0) << name;
    ASSERT_TRUE(tests::PumpUntil("the end callback", [&] { return end.calls > 0; })) << name;
    tests::PumpFor(50);  // (a second callback would come now)
    GetPlayerCounters(p, &counters);
    // Every picture was decoded and shown, but for those a loaded machine made late (dropped by design).
    EXPECT_EQ(counters.shown + counters.late, frames) << name;
    EXPECT_GT(counters.shown, 0u) << name;
    EXPECT_EQ(end.calls, 1) << name;
    DestroyMoviePlayer(p);
  }
}

TEST_F(MovieWindow, DestroyWhilePlayingReturnsWithinItsWait) {
  Start(false);
  Medium medium;
  ASSERT_TRUE(medium.Load("long.mpg"));
  EndLog end;
  MoviePlayer* p = nullptr;
  ASSERT_EQ(CreateMoviePlayer(window, ReadMemoryMedium, &medium.m, EndLog::Callback, &end, &rect, 0x2, &p), 0);
  const auto started = std::chrono::steady_clock::now();
  ASSERT_EQ(Play(p), 0);
  PlayerCounters counters;
  ASSERT_TRUE(tests::PumpUntil("four pictures shown", [&] {
    GetPlayerCounters(p, &counters);
    return counters.shown >= 4;
  }));
  // Paced in real time: one picture per 40 ms at most (the first at once).
  const auto played = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
  EXPECT_LE(counters.shown, static_cast<uint32_t>(played.count() / 40 + 2));
  auto t0 = std::chrono::steady_clock::now();
  DestroyMoviePlayer(p);
  EXPECT_LT(std::chrono::steady_clock::now() - t0, std::chrono::milliseconds(kPlayerThreadWaitMs));
  EXPECT_EQ(end.calls, 0);
  EXPECT_EQ(EngineSoundDevice()->AllocatedVoices(), 0u);
}

TEST_F(MovieWindow, DirectDrawWhereWineOffersIt) {
  Start(true);
  Medium medium;
  ASSERT_TRUE(medium.Load("sys.mpg"));
  uint32_t frames = medium.Count("sys.mpg");
  for (uint32_t flags : {0x10u, 0x2u | 0x10u, 0x1u | 0x2u | 0x10u}) {
    EndLog end;
    MoviePlayer* p = nullptr;
    ASSERT_EQ(CreateMoviePlayer(window, ReadMemoryMedium, &medium.m, EndLog::Callback, &end, &rect, flags, &p), 0);
    const VideoDisplay* d = GetPlayerDisplay(p);
    ASSERT_NE(d, nullptr);
    char text[512];
    d->FormatInfo(text, sizeof text);
    std::printf("DirectDraw %s, flags %#x:\n%s", host.HasDirectDraw() ? "present" : "missing", flags, text);
    if (!host.HasDirectDraw() || flags == (0x1u | 0x2u | 0x10u)) {
      EXPECT_EQ(d->type, kDisplayGdi);
    }
    if (flags & 0x2) {
      EXPECT_NE(d->format, static_cast<uint32_t>(kVideoFormatYuy2));
    }
    ASSERT_EQ(Play(p), 0);
    ASSERT_TRUE(tests::PumpUntil("the end callback", [&] { return end.calls > 0; }));
    PlayerCounters counters;
    GetPlayerCounters(p, &counters);
    EXPECT_EQ(counters.shown + counters.late, frames) << "flags " << flags;
    EXPECT_GT(counters.shown, 0u) << "flags " << flags;
    DestroyMoviePlayer(p);
  }
}

TEST_F(MovieWindow, EightBitSurfacesShowTheEnginePalette) {
  Start(true);
  std::unique_ptr<DisplayFactory> factory = host.OpenWindow(window);
  ASSERT_NE(factory, nullptr);
  const uint8_t* palette = EngineColourTables()->palette;
  const uint8_t* entry = palette + 4 + 4 * 22;  // index 16 + 4 x 1 + 2: red, green, blue, flags
  struct Kind {
    uint32_t type;
    const char* name;
  } kinds[] = {{kDisplayGdi, "GDI"}, {kDisplayOffscreen, "DirectDraw off-screen"}};
  for (const Kind& k : kinds) {
    VideoDisplay* d = nullptr;
    VideoRect dest = k.type == kDisplayGdi ? VideoRect{8, 8, 64, 32} : VideoRect{40 + 8, 30 + 8, 64, 32};
    if (factory->CreateDisplaySurface(k.type, 8, 64, 32, dest, &d) != 0) {
      ASSERT_NE(k.type, static_cast<uint32_t>(kDisplayGdi)) << "the GDI kind must take 8 bits";
      std::printf("%s: no 8-bit surface under this Wine\n", k.name);
      continue;
    }
    d->SetSourceRect({0, 0, 64, 32});
    uint8_t* bits = nullptr;
    ptrdiff_t pitch = 0;
    uint32_t format = 0;
    ASSERT_EQ(d->Lock(&bits, &pitch, &format), 0) << k.name;
    EXPECT_EQ(format, static_cast<uint32_t>(kVideoFormat8));
    for (int y = 0; y < 32; ++y) std::memset(bits + y * pitch, 22, 64);
    d->Unlock();
    ASSERT_EQ(d->Present(factory->WindowDc()), 0) << k.name;
    // The screen shows the frame once the window manager has caught up (slow on a loaded machine).
    COLORREF c = 0;
    EXPECT_TRUE(tests::PumpUntil(std::string("the palette entry on the screen (") + k.name + ")", [&] {
      c = ScreenColour(40 + 8 + 32, 30 + 8 + 16);
      return GetRValue(c) == entry[0] && GetGValue(c) == entry[1] && GetBValue(c) == entry[2];
    }));
    EXPECT_EQ(GetRValue(c), entry[0]) << k.name;
    EXPECT_EQ(GetGValue(c), entry[1]) << k.name;
    EXPECT_EQ(GetBValue(c), entry[2]) << k.name;
    delete d;
  }
}
