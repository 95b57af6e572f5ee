// What the video display kinds share, and the choice among them (see video_display.h).
#include "media/video_display.h"

#include <algorithm>
#include <cstdio>

#include "media/stream_source.h"

namespace media {

namespace {

constexpr int32_t kInvalidArg = static_cast<int32_t>(0x80070057u);  // E_INVALIDARG

// Sums are taken in 64 bits so that a large left plus width cannot overflow. A rectangle that
// touches the right or bottom edge still counts as inside, while an empty one does not.
bool Inside(const VideoRect& r, uint32_t w, uint32_t h) {
  if (r.left < 0 || r.top < 0 || r.width <= 0 || r.height <= 0) return false;
  return int64_t{r.left} + r.width <= int64_t{w} && int64_t{r.top} + r.height <= int64_t{h};
}

const char* KindName(uint32_t type) {
  switch (type) {
    case kDisplayGdi: return "bitblit";
    case kDisplayOverlay: return "overlay";
    case kDisplayOffscreen: return "ddraw";
    default: return "none";
  }
}

}  // namespace

// Width must be set before this call, since pitch is derived from it: a width of 640 gives 1280
// bytes for YUY2 and 1920 at depth 24. An unsupported depth returns before any field changes.
int32_t VideoDisplay::SetDisplayFormat(uint32_t formatOrDepth, const uint8_t* pal) {
  // An overlay is YUY2 whatever the caller asks for; an off-screen surface is YUY2 only on
  // request.
  if (type == kDisplayOverlay || (type == kDisplayOffscreen && formatOrDepth == kVideoFormatYuy2)) {
    format = kVideoFormatYuy2;
    depth = 16;
    pitch = static_cast<ptrdiff_t>(width) * 2;
    return kMediaOk;
  }
  switch (formatOrDepth) {
    case 8:
      format = kVideoFormat8;
      palette = pal;
      break;
    case 16: format = kVideoFormat16; break;
    case 24: format = kVideoFormat24; break;
    case 32: format = kVideoFormat32; break;
    default: return kMediaFail;
  }
  depth = formatOrDepth;
  pitch = static_cast<ptrdiff_t>(width) * (formatOrDepth / 8);
  return kMediaOk;
}

int32_t VideoDisplay::SetSourceRect(const VideoRect& r) {
  if (Inside(r, width, height)) {
    source = r;
  } else {
    // The position is dropped and only the size survives, limited to the surface. On a 640 by 480
    // surface, a 100 by 100 request at left 600 becomes 100 by 100 at the origin; negative sizes
    // become 0.
    source = {0, 0, static_cast<int32_t>(std::min<int64_t>(std::max(r.width, 0), width)),
              static_cast<int32_t>(std::min<int64_t>(std::max(r.height, 0), height))};
  }
  return kMediaOk;
}

int32_t VideoDisplay::SetDestRect(const VideoRect& r) {
  dest = r;
  return kMediaOk;
}

uint32_t VideoDisplay::FormatInfo(char* text, size_t size) const {
  // Also protects the size - 1 at the end, which would wrap around for a size of 0.
  if (!text || size == 0) return 0;
  const char* pixel = format >= kVideoFormat8 && format <= kVideoFormat32 ? "RGB"
                      : format == kVideoFormatYuy2                        ? "YUY2"
                                                                          : "unknown";
  int n = std::snprintf(text, size,
                        "Display Information\r\n\r\ndisplay: %s   type: %s  depth: %d\r\nsrc width: %d  src height: "
                        "%d  pitch: %d\r\ndst width: %d  dst height: %d\r\n",
                        KindName(type), pixel, static_cast<int>(depth), source.width, source.height,
                        static_cast<int>(pitch), dest.width, dest.height);
  if (n < 0) return 0;
  // snprintf returns the length the full text would have had, so a truncated text must be capped
  // to what was really written.
  return static_cast<uint32_t>(std::min<size_t>(static_cast<size_t>(n), size - 1));
}

void DisplaySurfaceSize(const VideoSequenceInfo& info, uint32_t* width, uint32_t* height) {
  *width = info.codedWidth;
  *height = info.progressiveSequence ? info.codedHeight : info.codedHeight / 2;
}

int32_t CreateVideoDisplay(const VideoDecoder* decoder, DisplayFactory* factory, const VideoRect& rect, uint32_t flags,
                           VideoDisplay** out) {
  if (!out) return kMediaFail;
  *out = nullptr;
  if (!decoder) return kInvalidArg;
  if (!factory) return kMediaFail;
  VideoSequenceInfo info;
  GetVideoSequenceInfo(decoder, &info);
  uint32_t w, h;
  DisplaySurfaceSize(info, &w, &h);
  VideoDisplay* display = nullptr;
  // Starting as a failure lets each later attempt run when the earlier ones were skipped by a flag
  // or by the platform, not just when they were tried and failed.
  int32_t rc = kMediaFail;
  if (factory->HasDirectDraw()) {
    if (factory->HasYuy2Surface() && !(flags & kPlayerNoYuy2Surface)) {
      rc = factory->CreateDisplaySurface(kDisplayOverlay, kVideoFormatYuy2, w, h, rect, &display);
      if (rc != kMediaOk) rc = factory->CreateDisplaySurface(kDisplayOffscreen, kVideoFormatYuy2, w, h, rect, &display);
    }
    if (rc != kMediaOk && !(flags & kPlayerNoRgbSurface))
      rc = factory->CreateDisplaySurface(kDisplayOffscreen, factory->ScreenDepth(), w, h, rect, &display);
  }
  if (rc != kMediaOk) {
    // The GDI display takes client coordinates, the others the rectangle as passed. The conversion
    // works in place, hence the copy.
    VideoRect client = rect;
    factory->ScreenToClient(&client);
    rc = factory->CreateDisplaySurface(kDisplayGdi, factory->ScreenDepth(), w, h, client, &display);
  }
  if (rc != kMediaOk || !display) return kMediaFail;
  // The surface has the coded size, but only the real picture is shown. An interlaced sequence
  // with coded height 1088 and height 1080 gets a surface of 544 lines and a source of 540.
  uint32_t pictureHeight = info.progressiveSequence ? info.height : info.height / 2;
  display->SetSourceRect({0, 0, static_cast<int32_t>(info.width), static_cast<int32_t>(pictureHeight)});
  *out = display;
  return kMediaOk;
}

}  // namespace media
