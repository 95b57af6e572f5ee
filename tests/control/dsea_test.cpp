// The DSEA element: bitmaps written by ImageMagick (24-bit, 8-bit palette, 4-bit, 1-bit, 32-bit, and
// the 12-byte core header with its 3-byte colour table) painted 1:1 equal ImageMagick's own pixels;
// a bitmap larger than 64 x 64 shows its top-left 64 x 64 stretched over the element; a repaint of
// part of the element draws the matching part; damaged bitmaps (every truncated prefix, sizes that
// the data cannot hold) draw nothing. Skipped without ImageMagick.
#include "control/dsea.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/raster.h"
#include "tests/control/element_chunk_util.h"
#include "tests/engine/engine_fakes.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"

using namespace base;
using namespace qdk;
using namespace engine;
using namespace control;
using namespace tests;

namespace fs = std::filesystem;

namespace {

bool HaveConvert() { return std::system("command -v convert > /dev/null 2>&1") == 0; }

class DseaTest : public ::testing::Test {
 protected:
  static constexpr int32_t kWidth = 200;
  static constexpr int32_t kHeight = 120;
  static constexpr uint32_t kGrey = 0x808080;

  void SetUp() override {
    if (!HaveConvert()) GTEST_SKIP() << "ImageMagick (convert) is not installed";
    InstallFakes();
    ASSERT_EQ(render::CreateRasterTables(), kSuccess);
    MakePixelsView(&view_, &pixels_, kWidth, kHeight, kGrey);
    context_.view = &view_;
    folder_ = MakeTempFolder("dsea");
    instance_.tag = kTagDSEA;
    begun_ = true;
  }
  void TearDown() override {
    if (!begun_) return;
    fs::remove_all(folder_);
    render::FreeRasterTables();
    RemoveFakes();
  }

  // A bitmap made by ImageMagick from `source` with `options`, and ImageMagick's RGB pixels of it.
  bool Make(const std::string& source, const std::string& options, const std::string& format, std::vector<uint8_t>* bmp,
            std::vector<uint8_t>* rgb) {
    const std::string path = (folder_ / "picture.bmp").string();
    const std::string raw = (folder_ / "picture.rgb").string();
    const std::string make = "convert " + source + " " + options + " " + format + ":" + path + " 2>/dev/null";
    const std::string read = "convert " + path + " -depth 8 rgb:" + raw + " 2>/dev/null";
    if (std::system(make.c_str()) != 0 || std::system(read.c_str()) != 0) return false;
    *bmp = ReadFileBytes(path);
    *rgb = ReadFileBytes(raw);
    return !bmp->empty() && !rgb->empty();
  }
  void Paint(const std::vector<uint8_t>& bmp, PixelRect rect, PixelRect clip) {
    chunk_ = OwnedBlock();
    ASSERT_EQ(CreateQdkObject(kTagDSEA, chunk_.Address()), kSuccess);
    if (!bmp.empty()) element_test::PutChunkBytes(chunk_.Address(), ids::kDseaProp11, bmp.data(), bmp.size());
    instance_.rect = rect;
    instance_.chunk = chunk_.Get();
    ASSERT_EQ(DseaElementType().methods.paint(&instance_, &context_, chunk_.Get(), &view_, clip), kSuccess);
  }
  uint32_t Pixel(int32_t x, int32_t y) const { return pixels_[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF; }
  void Clear() { std::fill(pixels_.begin(), pixels_.end(), kGrey); }
  // Pixels of the view that differ from ImageMagick's (w x h at x0, y0).
  int32_t Differences(const std::vector<uint8_t>& rgb, int32_t x0, int32_t y0, int32_t w, int32_t h) {
    int32_t bad = 0;
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * w + x)];
        const uint32_t want = uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
        if (Pixel(x0 + x, y0 + y) != want) {
          if (bad == 0)
            ADD_FAILURE() << "first at " << x << "," << y << ": " << std::hex << Pixel(x0 + x, y0 + y) << " want "
                          << want;
          ++bad;
        }
      }
    }
    return bad;
  }

  ViewSurface view_{};
  std::vector<uint32_t> pixels_;
  PresentationContext context_{};
  OwnedBlock chunk_;
  ElementInstance instance_{};
  fs::path folder_;
  bool begun_ = false;
};

// ImageMagick's built-in rose picture cut to 64 x 40, and a palette picture of 16 and 2 colours.
const char kRose[] = "rose: -crop 64x40+0+0 +repage";

TEST_F(DseaTest, ImageMagickBitmapsPaintExactly) {
  struct Case {
    const char* what;
    std::string options;
    const char* format;
  };
  const Case cases[] = {
      {"24 bits", "-type TrueColor", "BMP3"},
      {"8-bit palette", "-type Palette -compress none", "BMP3"},
      {"4-bit palette", "-colors 16 -type Palette", "BMP3"},
      {"1 bit", "-monochrome", "BMP3"},
      {"32 bits", "-type TrueColorAlpha -alpha off -define bmp:format=bmp4", "BMP"},
      {"core header, 24 bits", "-type TrueColor", "BMP2"},
      {"core header, 8-bit palette (3-byte entries)", "-type Palette -compress none", "BMP2"},
      {"top-down rows", "-type TrueColor -define bmp:top-down=true", "BMP3"},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bmp, rgb;
    ASSERT_TRUE(Make(kRose, c.options, c.format, &bmp, &rgb)) << c.what;
    ASSERT_EQ(rgb.size(), 64u * 40 * 3) << c.what;
    Clear();
    Paint(bmp, PixelRect{30, 20, 64, 40}, view_.rect);
    EXPECT_EQ(Differences(rgb, 30, 20, 64, 40), 0) << c.what;
    // Nothing outside the element.
    EXPECT_EQ(Pixel(29, 30), kGrey) << c.what;
    EXPECT_EQ(Pixel(94, 30), kGrey) << c.what;
    EXPECT_EQ(Pixel(50, 60), kGrey) << c.what;
  }
}

TEST_F(DseaTest, ShowsTheTopLeft64PixelsStretched) {
  std::vector<uint8_t> bmp, rgb;
  // 128 x 80: the element shows the top-left 64 x 64, doubled onto 128 x 128.
  ASSERT_TRUE(Make("rose: -resize 128x80! -type TrueColor", "", "BMP3", &bmp, &rgb));
  Paint(bmp, PixelRect{0, 0, 128, 118}, PixelRect{0, 0, 128, 118});
  // Each pixel is the picture's pixel at its place in the top-left 64 x 64 (nearest sampling: one
  // of the neighbours where the roundings meet).
  auto source = [&](int32_t x, int32_t y) {
    const uint8_t* p = &rgb[3 * (static_cast<size_t>(y) * 128 + x)];
    return uint32_t{p[0]} << 16 | uint32_t{p[1]} << 8 | p[2];
  };
  int32_t bad = 0;
  for (int32_t y = 0; y < 118; ++y) {
    for (int32_t x = 0; x < 128; ++x) {
      const int32_t sx = x * 64 / 128, sy = y * 64 / 118;
      bool found = false;
      for (int32_t dy = -1; dy <= 1 && !found; ++dy) {
        for (int32_t dx = -1; dx <= 1 && !found; ++dx) {
          const int32_t u = std::clamp(sx + dx, 0, 63), v = std::clamp(sy + dy, 0, 63);
          found = Pixel(x, y) == source(u, v);
        }
      }
      if (!found) ++bad;
    }
  }
  EXPECT_EQ(bad, 0);
  // A repaint of the right half draws the picture's right half, not the whole squeezed.
  const std::vector<uint32_t> whole = pixels_;
  Clear();
  Paint(bmp, PixelRect{0, 0, 128, 118}, PixelRect{64, 0, 64, 118});
  for (int32_t y = 0; y < 118; y += 9) {
    EXPECT_EQ(Pixel(20, y), kGrey);
    for (int32_t x = 64; x < 128; x += 7) EXPECT_EQ(Pixel(x, y), whole[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF);
  }
}

TEST_F(DseaTest, DamagedBitmapsDrawNothing) {
  std::vector<uint8_t> bmp, rgb;
  // ImageMagick's 8-bit bitmaps are run-length coded by default: not read, nothing drawn.
  ASSERT_TRUE(Make(kRose, "-type Palette", "BMP3", &bmp, &rgb));
  Paint(bmp, PixelRect{30, 20, 64, 40}, view_.rect);
  EXPECT_EQ(Pixel(40, 30), kGrey);
  ASSERT_TRUE(Make(kRose, "-type Palette -compress none", "BMP3", &bmp, &rgb));
  for (size_t n = 0; n < bmp.size(); n += (n < 64 ? 1 : 97)) {
    std::vector<uint8_t> prefix(bmp.begin(), bmp.begin() + static_cast<std::ptrdiff_t>(n));
    Clear();
    Paint(prefix, PixelRect{30, 20, 64, 40}, view_.rect);
    EXPECT_EQ(Pixel(40, 30), kGrey) << n;
  }
  // Sizes the data cannot hold: the pixel offset past the end, a width of 2^31.
  std::vector<uint8_t> bad = bmp;
  bad[10] = bad[11] = bad[12] = 0xFF;
  Clear();
  Paint(bad, PixelRect{30, 20, 64, 40}, view_.rect);
  EXPECT_EQ(Pixel(40, 30), kGrey);
  bad = bmp;
  bad[18 + 3] = 0x80;
  Paint(bad, PixelRect{30, 20, 64, 40}, view_.rect);
  EXPECT_EQ(Pixel(40, 30), kGrey);
  // No property: nothing.
  Paint({}, PixelRect{30, 20, 64, 40}, view_.rect);
  EXPECT_EQ(Pixel(40, 30), kGrey);
}

}  // namespace
