// The movie player (see movie_player.h).
#include "media/movie_player.h"

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "media/bitreader.h"
#include "media/stream_choice.h"
#include "media/video/video_decoder.h"

namespace media {

namespace {

constexpr uint32_t kExtractChunk = 4096;  // bytes copied per read by ExtractStream
constexpr StreamInfo kVideoElementary = {3, 3, kCodingMpegVideo, 0x1E0, 0, 0, 0, 0};

}  // namespace

struct MoviePlayerCore {
  MoviePlayer handle{};
  std::shared_ptr<MoviePlayerCore> self;  // the caller's reference, dropped by DestroyMoviePlayer

  SoundDevice* sound = nullptr;
  uint32_t screenDepth = 0;
  uint32_t containerType = 0;
  MediaReadCallback read = nullptr;
  void* readContext = nullptr;
  PlayerEndCallback end = nullptr;
  void* endContext = nullptr;
  void* window = nullptr;
  std::unique_ptr<DisplayFactory> windowFactory;  // holds the window DC
  uint32_t flags = 0;
  PlaybackWaiter* waiter = nullptr;

  // Video path, under the player's lock.
  std::mutex lock;
  StreamSource* videoSource = nullptr;
  BitReader* videoReader = nullptr;
  VideoDecoder* decoder = nullptr;
  VideoDisplay* display = nullptr;
  bool pictureDecoded = false;

  // Audio path.
  AudioPath audio;
  MixerVoice* voice = nullptr;

  StreamChoice streams;

  // The playback thread.
  PlayerSignals signals;
  std::thread thread;
  bool threadEnded = true;  // under signals.mutex
  std::mutex callbackMutex;
  bool destroyed = false;  // under callbackMutex: no end callback afterwards

  PlayerCounters counters;  // under lock

  ~MoviePlayerCore() {
    CloseVideoPath();
    CloseAudio();
  }

  void CloseVideoPath() {
    DestroyBitReader(videoReader);
    videoReader = nullptr;
    DestroyStreamSource(videoSource);
    videoSource = nullptr;
    DestroyVideoDecoder(decoder);
    decoder = nullptr;
    delete display;
    display = nullptr;
    windowFactory.reset();
  }

  // The voice goes first, so the feeder can no longer call into the decoder.
  void CloseAudio() {
    if (voice && sound) sound->RemoveVoice(voice);
    voice = nullptr;
    CloseAudioPath(&audio);
  }

  int32_t OpenAudio() {
    if (!sound) return kMediaFail;
    int32_t rc = OpenAudioPath(read, readContext, containerType, streams.audio, &audio);
    if (rc != kMediaOk) return rc;
    const uint32_t bits = streams.audio.coding == kCodingMpegAudio ? 16 : audio.decoder->bitsPerSample;
    MixerVoice v = DescribeVoice(audio.decoder, bits);
    rc = sound->AddVoice(v, &voice);
    if (rc != kMediaOk) voice = nullptr;
    return rc;
  }

  int32_t OpenVideoPath() {
    if (streams.video.coding == kCodingOtherVideo) return kMediaFail;  // only MPEG video plays
    if (streams.video.coding != kCodingMpegVideo) return kMediaNoData;
    int32_t rc = OpenStreamSource(read, readContext, containerType, &videoSource);
    if (rc == kMediaOk) rc = videoSource->SelectStream(streams.video);
    if (rc == kMediaOk) rc = CreateBitReader(kVideoReaderSize, videoSource, &videoReader);
    if (rc == kMediaOk) rc = videoReader->Refill(kVideoReaderSize);
    if (rc == kMediaOk) rc = CreateVideoDecoder(videoReader, &decoder);
    return rc;
  }

  // ---- The playback thread ----

  enum class Poll { kGoOn, kStop, kPaused };

  Poll PollEvents() {
    std::lock_guard<std::mutex> g(signals.mutex);
    if (signals.stop) return Poll::kStop;
    return signals.run ? Poll::kGoOn : Poll::kPaused;
  }

  // Idle: false when stop came.
  bool WaitForRun() {
    std::unique_lock<std::mutex> g(signals.mutex);
    signals.changed.wait(g, [&] { return signals.stop || signals.run; });
    return !signals.stop;
  }

  void NotifyEnd() {
    std::lock_guard<std::mutex> g(callbackMutex);
    if (destroyed || !end) return;
    {
      std::lock_guard<std::mutex> l(lock);
      ++counters.endCallbacks;
    }
    end(&handle, kEndOfVideo, endContext);
  }

  static constexpr int32_t kLockFailed = -2;

  // Converts the picture to show now (current: the newest) into the locked display: 0 when converted,
  // 1 when there was nothing to show, -1 when the picture would not fit the surface (made for the
  // stream's first geometry), kLockFailed when the surface could not be locked. Under the lock.
  int32_t ConvertIntoDisplay(int current) {
    VideoPicture picture;
    uint32_t mode;
    if (!GetDisplayPicture(decoder, current, &picture, &mode)) return 1;
    const uint32_t rows = mode == kConvertFrame ? picture.height : picture.height / 2;
    if (picture.width > display->width || rows > display->height) return -1;
    uint8_t* pixels = nullptr;
    ptrdiff_t pitch = 0;
    uint32_t format = 0;
    if (display->Lock(&pixels, &pitch, &format) != 0) return kLockFailed;
    const int32_t converted = ConvertPicture(picture, pixels, pitch, mode, format);
    display->Unlock();
    return converted;
  }

  // A DirectDraw display whose lock or blit failed hands the movie to GDI: a GDI display of the same
  // size at the same place in the window takes its place (the failed picture is skipped, the next ones
  // go through GDI). false when there is nothing to hand over or the GDI display cannot be made (the
  // DirectDraw display then stays and each failing picture is skipped). Under the lock.
  bool FallBackToGdi() {
    if (!display || display->type == kDisplayGdi || !windowFactory) return false;
    VideoRect client = display->dest;
    windowFactory->ScreenToClient(&client);
    VideoDisplay* gdi = nullptr;
    if (windowFactory->CreateDisplaySurface(kDisplayGdi, windowFactory->ScreenDepth(), display->width, display->height,
                                            client, &gdi) != kMediaOk ||
        !gdi)
      return false;
    gdi->SetSourceRect(display->source);
    delete display;
    display = gdi;
    ++counters.fallbacks;
    return true;
  }

  // Converts the picture to show now and presents the display: 0 when presented, 1 when there was no
  // picture (the display is then presented as it is only when `always`), else the failure. A failed
  // lock or present of a DirectDraw display falls back to GDI. Under the lock.
  int32_t Show(int current, bool always) {
    const int32_t converted = ConvertIntoDisplay(current);
    if (converted == kLockFailed) FallBackToGdi();
    if (converted < 0) return kMediaFail;
    if (converted == 1 && !always) return 1;
    if (display->Present(windowFactory ? windowFactory->WindowDc() : nullptr) == 0) return kMediaOk;
    FallBackToGdi();
    return kMediaFail;
  }

  // Shows the picture to show now (or, at the end, the last one); counts what was shown.
  void Present(int endFlag) {
    std::lock_guard<std::mutex> g(lock);
    if (Show(endFlag, false) == kMediaOk) ++counters.shown;
  }

  void PlaybackThread() {
    if (!decoder) return;
    waiter->BeginResolution();
    VideoSequenceInfo info;
    {
      std::lock_guard<std::mutex> g(lock);
      GetVideoSequenceInfo(decoder, &info);
    }
    const double rate = info.frameRate > 0 ? info.frameRate : kDefaultFrameRate;
    const double period = 1000.0 / rate;
    bool stop = false;
    while (!stop && WaitForRun()) {
      double due = waiter->NowMs();
      for (;;) {
        // Decode.
        int32_t rc;
        int repeat = 0;
        {
          std::lock_guard<std::mutex> g(lock);
          rc = DecodePicture(decoder);
          if (rc == kMediaOk) {
            pictureDecoded = true;
            ++counters.decoded;
            repeat = GetRepeatFirstField(decoder);
          } else if (rc != kMediaEndOfVideo) {
            ++counters.errors;
          }
        }
        Poll p;
        if (rc != kMediaOk && rc != kMediaEndOfVideo) {
          p = PollEvents();
          if (p == Poll::kStop) stop = true;
          if (p != Poll::kGoOn) break;
        } else {
          const bool atEnd = rc == kMediaEndOfVideo;
          due += repeat ? 1.5 * period : period;
          const double dueRounded = std::nearbyint(due);
          p = PollEvents();
          if (p == Poll::kStop) stop = true;
          if (p != Poll::kGoOn) break;
          if (static_cast<double>(waiter->NowMs()) > dueRounded && !atEnd) {
            // Late: not shown, the next one is decoded at once. Only a picture that was due to show counts
            // as late: the first reference picture of a stream and the first field of a pair show nothing.
            std::lock_guard<std::mutex> g(lock);
            VideoPicture picture;
            if (GetDisplayPicture(decoder, 0, &picture, nullptr)) ++counters.late;
            continue;
          }
          Present(atEnd ? 1 : 0);
          if (atEnd) {
            signals.Set(&PlayerSignals::run, false);
            NotifyEnd();
            break;
          }
        }
        if ((flags & kPlayerNoPacing) || static_cast<double>(waiter->NowMs()) > due) continue;
        p = PollEvents();
        if (p == Poll::kStop) stop = true;
        if (p != Poll::kGoOn) break;
        double wait = due - static_cast<double>(waiter->NowMs());
        if (wait <= kShortestWaitMs) continue;
        if (!waiter->Wait(static_cast<uint32_t>(wait), signals)) {
          stop = true;
          break;
        }
      }
    }
    waiter->EndResolution();
  }

  static void ThreadMain(std::shared_ptr<MoviePlayerCore> core) {
    core->PlaybackThread();
    std::lock_guard<std::mutex> g(core->signals.mutex);
    core->threadEnded = true;
    core->signals.changed.notify_all();
  }

  // ---- Pictures for the caller ----

  int32_t RenderFrame(uint32_t bpp, ptrdiff_t pitch, uint8_t* pixels) {
    std::lock_guard<std::mutex> g(lock);
    if (!decoder) return kMediaFail;
    if (!pixels) return kMediaFail;
    if (!pictureDecoded) {
      int32_t rc = DecodePicture(decoder);
      if (rc != kMediaOk) return rc;
      pictureDecoded = true;
    }
    uint32_t format = bpp == 8    ? kVideoFormat8
                      : bpp == 16 ? kVideoFormat16
                      : bpp == 24 ? kVideoFormat24
                                  : kVideoFormat32;
    uint32_t bytesPerPixel = format == kVideoFormat32 ? 4 : format;
    VideoPicture picture;
    uint32_t mode;
    if (!GetDisplayPicture(decoder, 1, &picture, &mode)) return kMediaFail;
    // Convert the coded picture into scratch, then copy only the visible part into the caller's bitmap.
    const bool field = mode != kConvertFrame;
    const uint32_t codedRows = field ? picture.height / 2 : picture.height;
    const size_t scratchPitch = size_t{picture.width} * bytesPerPixel;
    std::vector<uint8_t> scratch(scratchPitch * codedRows);
    if (ConvertPicture(picture, scratch.data(), static_cast<ptrdiff_t>(scratchPitch), mode, format) != 0)
      return kMediaFail;
    VideoSequenceInfo info;
    GetVideoSequenceInfo(decoder, &info);
    const uint32_t rows = std::min(field ? info.height / 2 : info.height, codedRows);
    const size_t rowBytes = size_t{std::min(info.width, picture.width)} * bytesPerPixel;
    for (uint32_t y = 0; y < rows; ++y)
      std::memcpy(pixels + static_cast<ptrdiff_t>(y) * pitch, scratch.data() + y * scratchPitch, rowBytes);
    return kMediaOk;
  }
};

namespace {

MoviePlayerCore* CoreOf(MoviePlayer* player) { return player ? player->core : nullptr; }

int32_t OpReserved1(MoviePlayer*) { return kMediaOk; }
int32_t OpReserved2(MoviePlayer*, uintptr_t) { return kMediaOk; }

const MoviePlayerOps kPlayerOps = {
    {nullptr, nullptr, nullptr},
    RenderFrame,
    Play,
    Pause,
    OpReserved1,
    SetVideoRect,
    GetVideoSize,
    ExtractStream,
    OpReserved2,
    GetPalette,
};

// Stops the thread; false when it did not end within the wait (it is then left to end on its own).
bool StopThread(MoviePlayerCore* c) {
  if (!c->thread.joinable()) return true;
  {
    std::lock_guard<std::mutex> g(c->callbackMutex);
    c->destroyed = true;
  }
  bool ended;
  {
    std::unique_lock<std::mutex> g(c->signals.mutex);
    c->signals.stop = true;
    c->signals.changed.notify_all();
    ended =
        c->signals.changed.wait_for(g, std::chrono::milliseconds(kPlayerThreadWaitMs), [&] { return c->threadEnded; });
  }
  if (ended) {
    c->thread.join();
  } else {
    c->thread.detach();
  }
  return ended;
}

}  // namespace

int32_t CreateMoviePlayer(void* window, MediaReadCallback read, void* readContext, PlayerEndCallback end,
                          void* endContext, const VideoRect* rect, uint32_t flags, MoviePlayer** out) {
  if (!read || !out) return kMediaFail;
  *out = nullptr;
  std::shared_ptr<MoviePlayerCore> core;
  try {
    core = std::make_shared<MoviePlayerCore>();
  } catch (...) {
    return kMediaFail;
  }
  MoviePlayerCore& c = *core;
  c.handle = {&kPlayerOps, &c};
  c.sound = EngineSoundDevice();
  c.read = read;
  c.readContext = readContext;
  c.end = end;
  c.endContext = endContext;
  c.flags = flags;
  c.window = window;
  MediaHost* host = EngineHost();
  if (SniffContainerType(read, readContext, &c.containerType) != kMediaOk || c.containerType == 0) return kMediaFail;
  c.counters.containerType = c.containerType;
  if (ChooseStreams(read, readContext, c.containerType, &c.streams) != kMediaOk) return kMediaFail;
  if (c.streams.audio.containerType != 0) {
    if (c.OpenAudio() == kMediaOk) {
      c.counters.hasAudio = true;
    } else {
      c.CloseAudio();  // the player goes on without sound
    }
  }
  if (c.streams.video.containerType != 0) {
    c.counters.hasVideo = true;
    if (!host) return kMediaFail;
    c.waiter = &host->Waiter();
    c.windowFactory = host->OpenWindow(window);
    if (!c.windowFactory) return kMediaFail;
    c.screenDepth = c.windowFactory->ScreenDepth();
    if (c.OpenVideoPath() != kMediaOk) return kMediaFail;
    VideoRect r = rect ? *rect : VideoRect{0, 0, 0, 0};
    if (CreateVideoDisplay(c.decoder, c.windowFactory.get(), r, flags, &c.display) != kMediaOk) return kMediaFail;
    c.threadEnded = false;
    try {
      c.thread = std::thread(MoviePlayerCore::ThreadMain, core);
    } catch (...) {
      c.threadEnded = true;
      return kMediaFail;
    }
  }
  c.self = core;
  *out = &c.handle;
  return kMediaOk;
}

void DestroyMoviePlayer(MoviePlayer* player) {
  MoviePlayerCore* c = CoreOf(player);
  if (!c) return;
  std::shared_ptr<MoviePlayerCore> owner = std::move(c->self);
  const bool ended = StopThread(c);
  // The voice goes now whatever the thread does: the feeder must not call into the audio path again.
  c->CloseAudio();
  if (!ended) return;  // orphaned: the thread holds the last reference and frees the player
  // owner's release frees the video path, the display and the window DC.
}

int32_t RenderFrame(MoviePlayer* player, uint32_t bitsPerPixel, ptrdiff_t pitch, uint8_t* pixels) {
  MoviePlayerCore* c = CoreOf(player);
  return c ? c->RenderFrame(bitsPerPixel, pitch, pixels) : kMediaFail;
}

int32_t Play(MoviePlayer* player) {
  MoviePlayerCore* c = CoreOf(player);
  if (!c) return kMediaFail;
  if (c->decoder) c->signals.Set(&PlayerSignals::run, true);
  if (c->voice) return c->sound->StartVoice(c->voice);
  return kMediaOk;
}

int32_t Pause(MoviePlayer* player) {
  MoviePlayerCore* c = CoreOf(player);
  if (!c) return kMediaFail;
  if (c->decoder) c->signals.Set(&PlayerSignals::run, false);
  if (c->voice) return c->sound->StopVoice(c->voice, 1);
  return kMediaOk;
}

int32_t SetVideoRect(MoviePlayer* player, const VideoRect* rect, int32_t redraw) {
  MoviePlayerCore* c = CoreOf(player);
  if (!c || !c->display || !c->decoder || !rect) return kMediaFail;
  std::lock_guard<std::mutex> g(c->lock);
  VideoRect r = *rect;
  if (c->display->type == kDisplayGdi) c->windowFactory->ScreenToClient(&r);
  c->display->SetDestRect(r);
  if (!redraw) return kMediaOk;
  return c->Show(1, true);
}

int32_t GetVideoSize(MoviePlayer* player, uint32_t options, VideoRect* out) {
  MoviePlayerCore* c = CoreOf(player);
  if (!c || !c->decoder || !out) return kMediaFail;
  VideoSequenceInfo info;
  {
    std::lock_guard<std::mutex> g(c->lock);
    GetVideoSequenceInfo(c->decoder, &info);
  }
  uint64_t w = info.width, h = info.height;
  if (options & kSizeApplyAspect) {
    if (info.aspectFactor > 0x10000)
      w = (w * info.aspectFactor) >> 16;
    else
      h = (h * info.aspectFactor) >> 16;
  } else if ((options & kSizeFieldHeight) && !info.progressiveSequence) {
    h /= 2;
  }
  *out = {0, 0, static_cast<int32_t>(w), static_cast<int32_t>(h)};
  return kMediaOk;
}

int32_t ExtractStream(MoviePlayer* player, const char* fileName) {
  MoviePlayerCore* c = CoreOf(player);
  if (!c || !fileName || !*fileName) return kMediaFail;
  StreamSource* source = nullptr;
  if (OpenStreamSource(c->read, c->readContext, c->containerType, &source) != kMediaOk) return kMediaFail;
  int32_t rc = source->SelectStream(kVideoElementary);
  std::filesystem::path target(fileName), partial(std::string(fileName) + ".part");
  uint64_t written = 0;
  bool writeFailed = false;
  if (rc == kMediaOk) {
    std::ofstream file(partial, std::ios::binary | std::ios::trunc);
    if (!file) {
      rc = kMediaFail;
    } else {
      std::vector<uint8_t> chunk(kExtractChunk);
      for (;;) {
        uint32_t n = source->Read(chunk.data(), kExtractChunk);
        if (n == 0) break;
        if (!file.write(reinterpret_cast<const char*>(chunk.data()), n)) {
          writeFailed = true;
          break;
        }
        written += n;
      }
      file.close();
      if (file.fail()) writeFailed = true;
    }
  }
  DestroyStreamSource(source);
  std::error_code ec;
  if (rc != kMediaOk || writeFailed || written == 0) {
    std::filesystem::remove(partial, ec);
    return kMediaFail;
  }
  std::filesystem::rename(partial, target, ec);
  if (ec) {
    std::filesystem::remove(partial, ec);
    return kMediaFail;
  }
  return kMediaOk;
}

int32_t GetPalette(MoviePlayer* player, const uint8_t** palette) {
  if (!player || !palette) return kMediaFail;
  const ColourTables* tables = EngineColourTables();
  if (tables && tables->palette) *palette = tables->palette;
  return kMediaOk;
}

void GetPlayerCounters(MoviePlayer* player, PlayerCounters* counters) {
  MoviePlayerCore* c = CoreOf(player);
  if (!c || !counters) return;
  std::lock_guard<std::mutex> g(c->lock);
  *counters = c->counters;
}

const VideoDisplay* GetPlayerDisplay(MoviePlayer* player) {
  MoviePlayerCore* c = CoreOf(player);
  return c ? c->display : nullptr;
}

}  // namespace media
