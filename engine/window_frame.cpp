/*
 * Computes window placement and colour order with plain arithmetic.
 */
#include "engine/window_frame.h"

#include <algorithm>

#include "engine/presentation.h"

namespace engine {

void ComputeWindowPlacement(const PresentationInfo& info, const DesktopMetrics& desktop, PixelRect* rect) {
  if (rect == nullptr) return;
  // In 64 bits the sums below cannot overflow.
  int64_t width = info.width, height = info.height;
  int64_t x = (int64_t{desktop.width} - width) >> 1;
  int64_t y = (int64_t{desktop.height} - height) >> 1;
  // The frame grows around the centred page. A 640 by 480 page on 1024 by 768, with frame 4 and
  // caption 19, moves from 192, 144 to 188, 121 and becomes 648 by 507.
  if ((info.style & kStyleFramed) != 0) {
    x -= desktop.frameWidth;
    width += 2 * int64_t{desktop.frameWidth};
    y -= int64_t{desktop.frameHeight} + desktop.captionHeight;
    height += 2 * int64_t{desktop.frameHeight} + desktop.captionHeight;
  }
  // Pages larger than the desktop start at 0.
  x = std::max<int64_t>(x, 0);
  y = std::max<int64_t>(y, 0);
  width = std::min<int64_t>(width, desktop.width);
  height = std::min<int64_t>(height, desktop.height);
  *rect = PixelRect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(width),
                    static_cast<int32_t>(height)};
}

// Swaps red and blue: 0x336699 becomes 0x996633.
uint32_t ColourToColorRef(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

}  // namespace engine
