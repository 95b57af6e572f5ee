// The media host without a screen or a sound card (see headless_host.h).
#include "media/headless_host.h"

#include "media/stream_source.h"

namespace media {

namespace {

class MemoryWindow : public DisplayFactory {
 public:
  explicit MemoryWindow(uint32_t depth) : depth_(depth) {}
  bool HasDirectDraw() override { return false; }
  bool HasYuy2Surface() override { return false; }
  int32_t CreateDisplaySurface(uint32_t type, uint32_t formatOrDepth, uint32_t w, uint32_t h, const VideoRect& dest,
                               VideoDisplay** out) override {
    auto d = std::make_unique<MemorySurface>();
    d->type = type;
    d->width = w;
    d->height = h;
    // Must precede the allocation below, which is sized from the pitch. On failure the unique_ptr
    // frees the surface and *out is left unset.
    if (d->SetDisplayFormat(formatOrDepth, nullptr) != kMediaOk) return kMediaFail;
    d->bits.assign(static_cast<size_t>(d->pitch) * h, 0);
    d->SetDestRect(dest);
    *out = d.release();
    return kMediaOk;
  }
  // Leaves the rectangle unchanged, so screen and client coordinates coincide.
  void ScreenToClient(VideoRect*) override {}
  uint32_t ScreenDepth() override { return depth_; }
  void* WindowDc() override { return nullptr; }

 private:
  uint32_t depth_;
};

}  // namespace

int32_t MemorySurface::Lock(uint8_t** pixels, ptrdiff_t* p, uint32_t* f) {
  // Without storage there is no pixel pointer to hand out, and the outputs stay untouched.
  if (bits.empty()) return kMediaFail;
  *pixels = bits.data();
  *p = pitch;
  *f = format;
  return kMediaOk;
}

std::unique_ptr<AudioSink> HeadlessHost::CreateAudioSink() {
  if (!withSound_) return nullptr;
  auto sink = std::make_unique<CaptureSink>(true);
  // Keeps a non-owning pointer before ownership passes to the caller; it is valid only while that
  // sink lives, and a later call replaces it.
  capture_ = sink.get();
  return sink;
}

// The window handle is ignored; only the depth chosen at construction matters.
std::unique_ptr<DisplayFactory> HeadlessHost::OpenWindow(void*) { return std::make_unique<MemoryWindow>(depth_); }

}  // namespace media
