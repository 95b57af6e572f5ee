// The movie player in a real window under Wine: pictures shown on the screen through the GDI kind
// (and through DirectDraw where Wine offers it), every picture of ffmpeg-made clips (shown, or dropped
// as late where a loaded machine fell behind the clock), one end callback, and destruction while
// playing. Sound goes to waveOut (ALSA's file plugin, set up by the build).
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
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
#include "tests/media/media_test_util.h"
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
  // ffmpeg turned 0x3366CC into studio-range Y'CbCr; the engine turns that back.
  const std::array<double, 3> want = mediatest::EngineColourOfFfmpegRgb(0x3366CC);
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

// Whether Wine draws DirectDraw through its GDI renderer (the test prefix's setting): it cannot blit
// an 8-bit surface onto a primary surface of another depth ("Cannot convert WINED3DFMT_P8_UINT to
// WINED3DFMT_B8G8R8X8_UNORM"), which only an 8-bit screen, where the engine makes 8-bit surfaces,
// never asks of it.
bool WineGdiRenderer() {
  char value[16] = {};
  DWORD size = sizeof value;
  return RegGetValueA(HKEY_CURRENT_USER, "Software\\Wine\\Direct3D", "renderer", RRF_RT_REG_SZ, nullptr, value,
                      &size) == ERROR_SUCCESS &&
         std::strcmp(value, "gdi") == 0;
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
    if (k.type != kDisplayGdi && factory->ScreenDepth() != 8 && WineGdiRenderer()) {
      std::printf("%s: Wine's GDI renderer does not blit 8 bits onto this screen\n", k.name);
      delete d;
      continue;
    }
    // The place starts black again (the window's background), so that each kind shows its own picture.
    InvalidateRect(window, nullptr, TRUE);
    UpdateWindow(window);
    ASSERT_TRUE(tests::PumpUntil("the window's black background", [&] {
      return ScreenColour(40 + 8 + 32, 30 + 8 + 16) == RGB(0, 0, 0);
    })) << k.name;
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

// A DirectDraw display's destination is in screen coordinates; when its window moves, or a window that
// holds it (as a container places its control's child window after the page was first shown), the
// picture follows the window: the next present lands at the same place in the window's client area.
TEST_F(MovieWindow, TheDirectDrawPictureFollowsItsWindow) {
  Start(true);
  if (!host.HasDirectDraw()) GTEST_SKIP() << "no DirectDraw under this Wine";
  HWND child = CreateWindowExA(0, "SandrelMovieTest", "child", WS_CHILD | WS_VISIBLE, 50, 40, 200, 150, window, nullptr,
                               GetModuleHandleA(nullptr), nullptr);
  ASSERT_NE(child, nullptr);
  tests::DispatchWaitingMessages();
  std::unique_ptr<DisplayFactory> factory = host.OpenWindow(child);
  ASSERT_NE(factory, nullptr);
  if (factory->ScreenDepth() != 32) GTEST_SKIP() << "the screen is not of 32 bits";
  // The picture's place in the child's client area, and a point inside it.
  const POINT inside = {8 + 32, 8 + 16};
  auto onScreen = [&](POINT client) {
    ClientToScreen(child, &client);
    return client;
  };
  const POINT first = onScreen({8, 8});
  VideoDisplay* d = nullptr;
  ASSERT_EQ(factory->CreateDisplaySurface(kDisplayOffscreen, 32, 64, 32, {first.x, first.y, 64, 32}, &d), 0);
  ASSERT_EQ(d->type, static_cast<uint32_t>(kDisplayOffscreen));
  d->SetSourceRect({0, 0, 64, 32});
  uint8_t* bits = nullptr;
  ptrdiff_t pitch = 0;
  uint32_t format = 0;
  ASSERT_EQ(d->Lock(&bits, &pitch, &format), 0);
  for (int y = 0; y < 32; ++y) {
    for (int x = 0; x < 64; ++x) std::memcpy(bits + y * pitch + 4 * x, "\x40\xA0\x20\x00", 4);  // blue, green, red
  }
  d->Unlock();
  const COLORREF want = RGB(0x20, 0xA0, 0x40);
  struct Move {
    const char* name;
    HWND moved;
    int x, y;
  } moves[] = {{"where it was made", nullptr, 0, 0},
               {"the window itself", child, 120, 90},
               {"the window that holds it", window, 300, 260}};
  for (const Move& m : moves) {
    if (m.moved) SetWindowPos(m.moved, nullptr, m.x, m.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    tests::DispatchWaitingMessages();
    const POINT at = onScreen(inside);
    // The window is painted black again first: a move may carry the window's old pixels along.
    InvalidateRect(child, nullptr, TRUE);
    UpdateWindow(child);
    ASSERT_TRUE(tests::PumpUntil("the window's black background", [&] { return ScreenColour(at.x, at.y) == 0; }))
        << m.name;
    COLORREF c = 0;
    EXPECT_TRUE(tests::PumpUntil(std::string("the picture in the window after moving ") + m.name,
                                 [&] {
                                   if (d->Present(factory->WindowDc()) != 0) return false;
                                   c = ScreenColour(at.x, at.y);
                                   return c == want;
                                 }))
        << std::hex << c;
    EXPECT_EQ(d->dest.left, at.x - 32) << m.name;  // the screen place it was shown at
    EXPECT_EQ(d->dest.top, at.y - 16) << m.name;
  }
  delete d;
  DestroyWindow(child);
}
