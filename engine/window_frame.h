// The portable rules of the frame around a presentation window that the player, the screen saver and
// the control share: where the window goes on the desktop for the page size and style of a
// presentation, and the conversion of the system's colours to the operating system's order. The
// Win32 frame (window class, background window) is engine/win/window_frame_win.h.
//
// Memory: nothing is allocated.
#pragma once
#include <cstdint>

#include "engine/platform.h"

namespace engine {

struct PresentationInfo;

// The desktop rectangle and the system's frame and caption sizes that the placement uses.
struct DesktopMetrics {
  int32_t width;
  int32_t height;
  int32_t frameWidth;
  int32_t frameHeight;
  int32_t captionHeight;
};
// x, y, width, height of the presentation window for the page size and style of `info`: the page
// centred on the desktop (with frame and caption when the style asks for them), clamped to it.
void ComputeWindowPlacement(const PresentationInfo& info, const DesktopMetrics& desktop, PixelRect* rect);

// The system's 0x00RRGGBB colour as a COLORREF (0x00BBGGRR).
uint32_t ColourToColorRef(uint32_t rgb);

}  // namespace engine
