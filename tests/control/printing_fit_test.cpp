// The geometry of a printed page: the rectangle a view is stretched into on the sheet (its own aspect,
// the whole width or height, centred the other way, 64-bit products for every size a device may
// report), the rows turned bottom-up, and the bitmap header the printer is given.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <limits>
#include <vector>

#include "control/printing.h"
#include "engine/view.h"

using namespace control;

namespace {

struct FitCase {
  const char* what;
  int32_t viewWidth, viewHeight, printableWidth, printableHeight;
  int32_t x, y, width, height;
};

// The expected rectangles follow the 16.16 ratios (rounded down at each step).
const FitCase kFitCases[] = {
    // rx = 8738, ry = 4766: the width limits; height 6600 * 4766 / 8738.
    {"640x480 on a portrait sheet fills its width", 640, 480, 4800, 6600, 0, 1500, 4800, 3599},
    // rx = 6355, ry = 6553: the height limits; width 6600 * 6355 / 6553.
    {"640x480 on a landscape sheet fills its height", 640, 480, 6600, 4800, 100, 0, 6400, 4800},
    {"the same aspect fills the sheet", 640, 480, 1024, 768, 0, 0, 1024, 768},
    {"a portrait page on a landscape sheet", 480, 640, 6600, 4800, 1500, 0, 3599, 4800},
    // rx = 65, ry = 32: a small view's ratios are coarse (height 2000 * 32 / 65).
    {"a one-pixel view on a sheet", 1, 1, 1000, 2000, 0, 508, 1000, 984},
    // 16384 << 16 is 2^30 and 100000 * rx needs more than 32 bits.
    {"a huge view on a fine printer", 16384, 8192, 100000, 140000, 0, 45004, 100000, 49991},
    // 2^31 - 1 device pixels: every product stays inside 64 bits.
    {"the largest device sizes", 0x7FFFFFFF, 1, 0x7FFFFFFF, 0x7FFFFFFF, 0, 1073741823, 0x7FFFFFFF, 1},
    // rx = (1 << 16) / 100000 rounds to 0: the exact products decide.
    {"a view 65536 times smaller than the sheet", 1, 2, 100000, 100000, 25000, 0, 50000, 100000},
    {"an empty printable area", 640, 480, 0, 6600, 0, 0, 0, 0},
    {"a negative device size", 640, 480, -4800, 6600, 0, 0, 0, 0},
    {"an empty view", 0, 480, 4800, 6600, 0, 0, 0, 0},
};

TEST(PrintingFitTest, RectangleTable) {
  for (const FitCase& c : kFitCases) {
    SCOPED_TRACE(c.what);
    engine::PixelRect r = FitPrintRect(c.viewWidth, c.viewHeight, c.printableWidth, c.printableHeight);
    EXPECT_EQ(r.x, c.x);
    EXPECT_EQ(r.y, c.y);
    EXPECT_EQ(r.width, c.width);
    EXPECT_EQ(r.height, c.height);
  }
}

TEST(PrintingFitTest, FitsTheSheetAndKeepsTheAspect) {
  // Over a spread of sizes: inside the sheet, one side whole, centred to a pixel, aspect within 0.5%.
  const int32_t views[][2] = {{640, 480}, {800, 600}, {1024, 768}, {300, 900}, {1920, 1080}, {100, 75}};
  const int32_t sheets[][2] = {{4800, 6600}, {6600, 4800}, {2480, 3508}, {9921, 14031}, {1000, 1000}};
  for (const auto& v : views) {
    for (const auto& s : sheets) {
      engine::PixelRect r = FitPrintRect(v[0], v[1], s[0], s[1]);
      SCOPED_TRACE(testing::Message() << v[0] << "x" << v[1] << " on " << s[0] << "x" << s[1]);
      ASSERT_GT(r.width, 0);
      ASSERT_GT(r.height, 0);
      EXPECT_LE(int64_t{r.x} + r.width, s[0]);
      EXPECT_LE(int64_t{r.y} + r.height, s[1]);
      EXPECT_TRUE(r.width == s[0] || r.height == s[1]);
      EXPECT_LE(std::abs(2 * int64_t{r.x} + r.width - s[0]), 1);
      EXPECT_LE(std::abs(2 * int64_t{r.y} + r.height - s[1]), 1);
      const double want = double(v[0]) / v[1], got = double(r.width) / r.height;
      EXPECT_NEAR(got / want, 1.0, 0.005);
    }
  }
}

TEST(PrintingFitTest, ReverseRows) {
  for (int32_t height : {0, 1, 2, 3, 6, 7}) {
    const int32_t pitch = 8;
    std::vector<uint8_t> rows(static_cast<size_t>(pitch) * height);
    for (size_t i = 0; i < rows.size(); ++i) rows[i] = static_cast<uint8_t>(i / pitch * 16 + i % pitch);
    std::vector<uint8_t> reversed = rows;
    ReverseRows(reversed.data(), pitch, height);
    for (int32_t y = 0; y < height; ++y) {
      for (int32_t x = 0; x < pitch; ++x) {
        ASSERT_EQ(reversed[y * pitch + x], rows[(height - 1 - y) * pitch + x]) << height << " rows";
      }
    }
  }
}

TEST(PrintingFitTest, HeaderOfABottomUpBitmap) {
  engine::ViewSurface view;
  view.rect = engine::PixelRect{0, 0, 101, 30};
  view.bitsPerPixel = 24;
  view.pitch = 304;
  view.info.imageSize = 304 * 30;
  PrintBitmapHeader h = PrintHeaderOf(&view);
  EXPECT_EQ(h.size, 40u);
  EXPECT_EQ(h.width, 101);
  EXPECT_EQ(h.height, 30) << "positive: bottom-up";
  EXPECT_EQ(h.planes, 1);
  EXPECT_EQ(h.bitCount, 24);
  EXPECT_EQ(h.compression, 0u);
  EXPECT_EQ(h.imageSize, 304u * 30);
  EXPECT_EQ(h.xPelsPerMeter, 16384);
  EXPECT_EQ(h.yPelsPerMeter, 16384);
  EXPECT_EQ(h.clrUsed, 0u);
}

TEST(PrintingFitTest, WithoutAPrinterNothingIsChosen) {
  SetPrinterPlatform(nullptr);
  void* dc = reinterpret_cast<void*>(1);
  EXPECT_EQ(ChoosePrinter(nullptr, &dc), base::kAbort);
  EXPECT_EQ(dc, nullptr);
  EXPECT_EQ(ChoosePrinter(nullptr, nullptr), base::kInvalidArg);
  DeletePrinterDc(&dc);
  DeletePrinterDc(nullptr);
}

}  // namespace
