// Video display surfaces: where a movie player's pictures go. A display is a surface that the colour
// conversion writes into while it is locked and that is then presented into the player's rectangle.
// Three kinds exist: 1 a GDI DIB section stretched into the window ("bitblit"), 2 a DirectDraw YUY2
// overlay ("overlay"), 3 a DirectDraw off-screen surface in YUY2 or the screen's RGB format
// ("ddraw"). This header holds what the kinds share (format choice, rectangles, the information
// text) and the choice order among them; the kinds themselves live in media/win/ and are made by the
// engine's host.
//
// Memory: the player owns its display; a display does not own the palette it was given.
#pragma once
#include <cstddef>
#include <cstdint>

#include "media/video/video_decoder.h"

namespace media {

struct VideoRect {
  int32_t left, top, width, height;
};

enum : uint32_t {
  kDisplayGdi = 1,
  kDisplayOverlay = 2,
  kDisplayOffscreen = 3,
};

// CreateMoviePlayer's caller flags that steer the display choice.
inline constexpr uint32_t kPlayerNoRgbSurface = 0x1;   // no DirectDraw off-screen surface in RGB
inline constexpr uint32_t kPlayerNoYuy2Surface = 0x2;  // no DirectDraw YUY2 surface
inline constexpr uint32_t kPlayerNoPacing = 0x10;      // decode the next picture at once

class VideoDisplay : public VideoOutputTarget {
 public:
  ~VideoDisplay() override = default;

  // Sets format, depth and pitch for the kind and the format word (256 YUY2) or depth (8-32):
  // 0, or E_FAIL for another depth. The 8-bit formats take `palette`.
  int32_t SetDisplayFormat(uint32_t formatOrDepth, const uint8_t* palette);
  // A rectangle inside the surface is kept; otherwise the whole surface (clipped to the rectangle's
  // size) becomes the source.
  int32_t SetSourceRect(const VideoRect& r);
  // Stores the destination (a kind whose destination follows its window also notes where the window
  // is now).
  virtual int32_t SetDestRect(const VideoRect& r);
  // The information text; returns its length (at most size - 1 bytes and a zero are written).
  uint32_t FormatInfo(char* text, size_t size) const;

  uint32_t type = 0;
  uint32_t format = 0;
  uint32_t depth = 0;
  uint32_t width = 0, height = 0;
  ptrdiff_t pitch = 0;
  VideoRect source{};
  VideoRect dest{};
  const uint8_t* palette = nullptr;
};

// What the choice of a display needs from the platform.
class DisplayFactory {
 public:
  virtual bool HasDirectDraw() = 0;
  // 1 when the driver's FourCC list holds "YUY2".
  virtual bool HasYuy2Surface() = 0;
  // Makes a surface of the kind at the format word or depth: 0 and the display, or E_FAIL.
  virtual int32_t CreateDisplaySurface(uint32_t type, uint32_t formatOrDepth, uint32_t width, uint32_t height,
                                       const VideoRect& dest, VideoDisplay** out) = 0;
  // Turns the rectangle's first point from screen into window client coordinates.
  virtual void ScreenToClient(VideoRect* r) = 0;
  virtual uint32_t ScreenDepth() = 0;
  // The window's device context, handed to Present (opaque here).
  virtual void* WindowDc() = 0;

  virtual ~DisplayFactory() = default;
};

// The surface size of a sequence: the coded size, the height halved for an interlaced sequence.
void DisplaySurfaceSize(const VideoSequenceInfo& info, uint32_t* width, uint32_t* height);

// Chooses and creates the display for the decoder's pictures (overlay, off-screen YUY2, off-screen
// RGB, then GDI, as the flags and the platform allow) and sets its source to the picture: 0,
// E_FAIL, or E_INVALIDARG without a decoder.
int32_t CreateVideoDisplay(const VideoDecoder* decoder, DisplayFactory* factory, const VideoRect& rect, uint32_t flags,
                           VideoDisplay** out);

}  // namespace media
