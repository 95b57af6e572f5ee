// media play: plays a medium through the engine's real movie player. On Windows the pictures go to a
// window of the picture's size and the sound to waveOut; elsewhere (and with --headless) the pictures
// go to a memory surface and the mixed sound can be written to a WAVE file. Prints what was played.
#include "tools/media/media_play.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "media/headless_host.h"
#include "media/movie_player.h"

#ifdef _WIN32
#include <windows.h>

#include "media/win/media_host_win.h"
#endif

namespace tools {

namespace {

using namespace media;

constexpr uint32_t kPlayTimeoutMs = 30 * 60 * 1000;  // a half-hour medium is the longest the tool waits for

std::atomic<int> g_ends{0};
#ifdef _WIN32
HWND g_window = nullptr;
constexpr UINT kEndMessage = WM_APP + 1;
#endif

int32_t OnEnd(MoviePlayer*, uint32_t, void*) {
  ++g_ends;
#ifdef _WIN32
  if (g_window) PostMessageA(g_window, kEndMessage, 0, 0);
#endif
  return 0;
}

bool WriteWave(const char* path, const std::vector<int16_t>& samples) {
  FILE* f = std::fopen(path, "wb");
  if (!f) return false;
  auto u32 = [&](uint32_t v) {
    uint8_t b[4] = {uint8_t(v), uint8_t(v >> 8), uint8_t(v >> 16), uint8_t(v >> 24)};
    std::fwrite(b, 1, 4, f);
  };
  auto u16 = [&](uint16_t v) {
    uint8_t b[2] = {uint8_t(v), uint8_t(v >> 8)};
    std::fwrite(b, 1, 2, f);
  };
  const uint32_t bytes = static_cast<uint32_t>(samples.size() * 2);
  std::fwrite("RIFF", 1, 4, f);
  u32(36 + bytes);
  std::fwrite("WAVEfmt ", 1, 8, f);
  u32(16);
  u16(1);
  u16(2);
  u32(kEngineSampleRate);
  u32(kEngineSampleRate * 4);
  u16(4);
  u16(16);
  std::fwrite("data", 1, 4, f);
  u32(bytes);
  std::fwrite(samples.data(), 2, samples.size(), f);
  return std::fclose(f) == 0;
}

#ifdef _WIN32
LRESULT CALLBACK PlayWindowProc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_DESTROY || m == kEndMessage) {
    PostQuitMessage(0);
    return 0;
  }
  return DefWindowProcA(w, m, wp, lp);
}
#endif

struct PlayOptions {
  const char* file = nullptr;
  const char* wav = nullptr;  // --wav: the mixed sound's WAVE file (plays headless)
  bool headless = false;
  bool gdiOnly = false;
  uint32_t flags = kPlayerNoYuy2Surface;
};

// media play FILE [--wav OUT] [--headless] [--nopace] [--gdi]
PlayOptions ParseOptions(int argc, char** argv) {
  PlayOptions o;
  o.file = argv[1];
  for (int k = 2; k < argc; ++k) {
    if (!std::strcmp(argv[k], "--wav") && k + 1 < argc) {
      o.wav = argv[++k];
      o.headless = true;
    } else if (!std::strcmp(argv[k], "--headless")) {
      o.headless = true;
    } else if (!std::strcmp(argv[k], "--nopace")) {
      o.flags |= kPlayerNoPacing;
    } else if (!std::strcmp(argv[k], "--gdi")) {
      o.gdiOnly = true;
    }
  }
#ifndef _WIN32
  o.headless = true;  // no window to play into
#endif
  return o;
}

bool ReadWholeFile(const char* path, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  uint8_t chunk[65536];
  for (size_t n; (n = std::fread(chunk, 1, sizeof chunk, f)) > 0;) bytes->insert(bytes->end(), chunk, chunk + n);
  std::fclose(f);
  return true;
}

// The window the pictures go to (none when headless or off Windows).
void* CreatePlayWindow(const PlayOptions& o, const VideoRect& rect) {
#ifdef _WIN32
  if (!o.headless) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = PlayWindowProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "SandrelMediaPlay";
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
    RegisterClassA(&wc);
    g_window = CreateWindowExA(0, "SandrelMediaPlay", o.file, WS_POPUP | WS_VISIBLE, 0, 0, rect.width, rect.height,
                               nullptr, nullptr, wc.hInstance, nullptr);
    return g_window;
  }
#else
  (void)o;
  (void)rect;
#endif
  return nullptr;
}

// The window takes the picture's size.
void FitWindowToVideo(MoviePlayer* player, bool video, const VideoRect& size) {
#ifdef _WIN32
  if (video && g_window) {
    SetWindowPos(g_window, nullptr, 0, 0, size.width, size.height, SWP_NOZORDER);
    VideoRect rect = {0, 0, size.width, size.height};
    SetVideoRect(player, &rect, 0);
  }
#else
  (void)player;
  (void)video;
  (void)size;
#endif
}

// Until the movie ends (video) or the voices stop (sound only), the window closes or the time runs
// out; gives the milliseconds played.
long long WaitForEnd(bool video) {
  const auto start = std::chrono::steady_clock::now();
  auto elapsed = [&] {
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
  };
  SoundDevice* sound = EngineSoundDevice();
  for (;;) {
    bool done = video ? g_ends > 0 : (!sound || sound->PlayingVoices() == 0);
    if (done || elapsed() > kPlayTimeoutMs) break;
#ifdef _WIN32
    MSG msg;
    bool quit = false;
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      if (msg.message == WM_QUIT) quit = true;
      DispatchMessageA(&msg);
    }
    if (quit) break;
#endif
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return static_cast<long long>(elapsed());
}

void PrintCounters(const PlayerCounters& c, bool video, const VideoRect& size, long long playedMs) {
  std::printf("container %u, video %s, audio %s\n", c.containerType, c.hasVideo ? "yes" : "no",
              c.hasAudio ? "yes" : "no");
  if (video)
    std::printf("%dx%d: %u pictures decoded, %u shown, %u late, %u skipped after errors\n", size.width, size.height,
                c.decoded, c.shown, c.late, c.errors);
  std::printf("played for %lld ms\n", playedMs);
}

// Plays an opened medium to its end and prints what was played; 0, or 1 when no picture was shown.
int PlayToEnd(MoviePlayer* player) {
  VideoRect size;
  const bool video = GetVideoSize(player, kSizeFieldHeight, &size) == 0;
  FitWindowToVideo(player, video, size);
  int32_t played = Play(player);
  if (played != 0) std::fprintf(stderr, "media play: the sound output did not start (%#x)\n", unsigned(played));
  const long long playedMs = WaitForEnd(video);
  PlayerCounters c;
  GetPlayerCounters(player, &c);
  PrintCounters(c, video, size, playedMs);
  return video && c.shown == 0 ? 1 : 0;
}

}  // namespace

int RunPlay(int argc, char** argv) {
  if (argc < 2) return 2;
  const PlayOptions o = ParseOptions(argc, argv);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(o.file, &bytes)) {
    std::fprintf(stderr, "media play: cannot open %s\n", o.file);
    return 1;
  }
  MemoryMedium medium{bytes.data(), bytes.size()};

  HeadlessHost headlessHost;
  MediaHost* host = &headlessHost;
#ifdef _WIN32
  WinMediaHost winHost;
  if (!o.headless) host = &winHost;
  winHost.DisableDirectDraw(o.gdiOnly);
#endif
  if (StartMediaEngine(host) != 0) {
    std::fprintf(stderr, "media play: the media engine did not start\n");
    return 1;
  }
  VideoRect rect = {0, 0, 640, 480};
  void* window = CreatePlayWindow(o, rect);
  MoviePlayer* player = nullptr;
  if (CreateMoviePlayer(window, ReadMemoryMedium, &medium, OnEnd, nullptr, &rect, o.flags, &player) != 0) {
    std::fprintf(stderr, "media play: %s is not a medium the player can open (container or streams not supported)\n",
                 o.file);
    StopMediaEngine();
    return 1;
  }
  const int noPicture = PlayToEnd(player);
  DestroyMoviePlayer(player);
  int rc = 0;
  if (o.wav && headlessHost.Capture()) {
    if (!WriteWave(o.wav, headlessHost.Capture()->Samples())) {
      std::fprintf(stderr, "media play: cannot write %s\n", o.wav);
      rc = 1;
    }
  }
  StopMediaEngine();
#ifdef _WIN32
  if (g_window) DestroyWindow(g_window);
#endif
  if (noPicture) {
    std::fprintf(stderr, "media play: no picture could be shown\n");
    rc = 1;
  }
  return rc;
}

}  // namespace tools
