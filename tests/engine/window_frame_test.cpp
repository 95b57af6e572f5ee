// The placement of a presentation window on the desktop and the colour order of the frame.
#include "engine/window_frame.h"

#include <gtest/gtest.h>

#include "engine/presentation.h"

using namespace engine;

namespace {

// Checks by worked numbers that a window is centred on the desktop, grows by its frame and is cut
// to the desktop's size, and that the colour bytes are reversed.
TEST(WindowFrameTest, WindowPlacement) {
  DesktopMetrics desktop{1024, 768, 4, 4, 19};
  PresentationInfo info;
  info.width = 320;
  info.height = 240;
  PixelRect r;
  ComputeWindowPlacement(info, desktop, &r);
  EXPECT_EQ(r.x, 352);
  EXPECT_EQ(r.y, 264);
  EXPECT_EQ(r.width, 320);
  EXPECT_EQ(r.height, 240);
  info.style = kStyleFramed;
  ComputeWindowPlacement(info, desktop, &r);
  // The inner area stays centred and the frame grows outwards: x is 352 - 4, and the width 320 + 2
  // * 4.
  EXPECT_EQ(r.x, 348);
  EXPECT_EQ(r.y, 264 - 4 - 19);
  EXPECT_EQ(r.width, 328);
  EXPECT_EQ(r.height, 240 + 8 + 19);
  info.width = 2000;
  info.height = 1000;
  info.style = 0;
  ComputeWindowPlacement(info, desktop, &r);
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 0);
  EXPECT_EQ(r.width, 1024);
  EXPECT_EQ(r.height, 768);
}

TEST(WindowFrameTest, ColourOrder) { EXPECT_EQ(ColourToColorRef(0x123456), 0x563412u); }

}  // namespace
