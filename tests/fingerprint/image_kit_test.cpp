// The image operations against their published definitions and against OpenCV and numpy on a real
// photo (skimage's sample pictures; skipped where python3 with cv2 and numpy is missing).
#include "fingerprint/image_kit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

#include "tests/fingerprint/fp_test_util.h"

using namespace fingerprint;

namespace {

using fptest::Bytes;

// Checks the image operations in two ways. Small hand-made inputs with known results cover
// histogram levels and counts, colour conversion, channel swapping, cubic resizing and the error
// codes for bad arguments. A fixture then runs a Python script once, loads the picture it decoded
// as raw RGB, and compares gray, HSV, histograms and resized pictures with the files the script
// left in a temporary directory. Tests of that fixture are skipped where Python or the picture is
// missing, but fail if the script itself does.
TEST(ImageKit, EvenLevelsSpreadTheRemainderOverTheFirstBins) {
  // The level count is one more than the bin count. For 13 levels, 255 over 12 bins is 21 with
  // remainder 3, so the first three bins are 22 wide and the others 21.
  struct Case {
    int levels;
    std::vector<int32_t> expected;
  } cases[] = {
      {17, {0, 16, 32, 48, 64, 80, 96, 112, 128, 144, 160, 176, 192, 208, 224, 240, 255}},
      {5, {0, 64, 128, 192, 255}},
      {13, {0, 22, 44, 66, 87, 108, 129, 150, 171, 192, 213, 234, 255}},  // the vendor's worked example
      {2, {0, 255}},
  };
  for (const Case& c : cases) {
    std::vector<int32_t> levels(size_t(c.levels));
    ASSERT_EQ(KitEvenLevels(levels.data(), c.levels, 0, 255), kKitOk);
    EXPECT_EQ(levels, c.expected) << c.levels;
  }
  // One level encloses no bin, so it is refused.
  int32_t one[1];
  EXPECT_EQ(KitEvenLevels(one, 1, 0, 255), kKitLevelError);
}

TEST(ImageKit, HistogramUpperLevelIsExclusive) {
  // 4 pixels: 0, 63, 64, 255 in every channel.
  const uint8_t pixels[12] = {0, 0, 0, 63, 63, 63, 64, 64, 64, 255, 255, 255};
  // Five levels bound four bins: 0, 64, 128, 192, 255. A value equal to an inner level belongs to
  // the bin that starts there, which is why 63 and 64 are counted apart.
  int32_t counts[3][4], levels[3][5];
  int32_t* cp[3] = {counts[0], counts[1], counts[2]};
  int32_t* lp[3] = {levels[0], levels[1], levels[2]};
  const int n[3] = {5, 5, 5};
  const int32_t lo[3] = {0, 0, 0}, hi[3] = {255, 255, 255};
  ASSERT_EQ(KitHistogramEven8uC3(pixels, 12, {4, 1}, cp, lp, n, lo, hi), kKitOk);
  for (int c = 0; c < 3; ++c) {
    EXPECT_EQ(counts[c][0], 2);  // 0 and 63
    EXPECT_EQ(counts[c][1], 1);  // 64
    EXPECT_EQ(counts[c][2], 0);
    EXPECT_EQ(counts[c][3], 0);  // 255 lies above the last bin
  }
}

TEST(ImageKit, ColourConversionsOfKnownColours) {
  // Gray weighs the channels by 0.299, 0.587 and 0.114: pure green gives 149.7, rounded to 150.
  // Hue maps 360 degrees to 255, so 329.9 degrees gives 233.7, rounded to 234.
  struct Case {
    uint8_t rgb[3];
    uint8_t gray;
    uint8_t hsv[3];
  } cases[] = {
      {{255, 0, 0}, 76, {0, 255, 255}},      // red: hue 0
      {{0, 255, 0}, 150, {85, 255, 255}},    // green: 120 degrees = 85
      {{0, 0, 255}, 29, {170, 255, 255}},    // blue: 240 degrees = 170
      {{255, 255, 255}, 255, {0, 0, 255}},   // white
      {{0, 0, 0}, 0, {0, 0, 0}},             // black: S and H 0
      {{128, 128, 128}, 128, {0, 0, 128}},   // gray
      {{255, 0, 128}, 91, {234, 255, 255}},  // 329.9 degrees
  };
  for (const Case& c : cases) {
    uint8_t gray = 0, hsv[3] = {};
    ASSERT_EQ(KitRGBToGray8uC3C1(c.rgb, 3, &gray, 1, {1, 1}), kKitOk);
    ASSERT_EQ(KitRGBToHSV8uC3(c.rgb, 3, hsv, 3, {1, 1}), kKitOk);
    EXPECT_EQ(gray, c.gray) << int(c.rgb[0]) << "," << int(c.rgb[1]) << "," << int(c.rgb[2]);
    EXPECT_EQ(hsv[0], c.hsv[0]);
    EXPECT_EQ(hsv[1], c.hsv[1]);
    EXPECT_EQ(hsv[2], c.hsv[2]);
  }
}

TEST(ImageKit, SwapChannelsAndRefusals) {
  uint8_t p[6] = {1, 2, 3, 4, 5, 6};
  // Each entry names the source channel for that position, so this order reverses every pixel in
  // place.
  const int order[3] = {2, 1, 0};
  ASSERT_EQ(KitSwapChannels8uC3(p, 6, {2, 1}, order), kKitOk);
  EXPECT_EQ(fptest::AsString(Bytes(p, p + 6)), fptest::AsString(fptest::B({3, 2, 1, 6, 5, 4})));
  EXPECT_EQ(KitSwapChannels8uC3(nullptr, 6, {2, 1}, order), kKitNullPointer);
  // Two pixels of three bytes need a step of at least 6.
  EXPECT_EQ(KitSwapChannels8uC3(p, 5, {2, 1}, order), kKitStepError);
  EXPECT_EQ(KitSwapChannels8uC3(p, 6, {0, 1}, order), kKitSizeError);
  // Channel indexes run from 0 to 2.
  const int bad[3] = {0, 1, 3};
  EXPECT_EQ(KitSwapChannels8uC3(p, 6, {2, 1}, bad), kKitChannelError);
  uint8_t out[4];
  EXPECT_EQ(KitResizeCubic8u(p, {2, 1}, 6, {0, 0, 2, 1}, out, 4, {1, 1}, 0.0, 0.0, 3), kKitFactorError);
  // The source rectangle starts at x = 1 and is 2 wide, so it ends beyond the 2-pixel picture.
  EXPECT_EQ(KitResizeCubic8u(p, {2, 1}, 6, {1, 0, 2, 1}, out, 4, {1, 1}, 0.5, 0.5, 3), kKitSizeError);
  // The other tests resize with 1 and 3 channels; 2 is refused.
  EXPECT_EQ(KitResizeCubic8u(p, {2, 1}, 6, {0, 0, 2, 1}, out, 4, {1, 1}, 0.5, 0.5, 2), kKitChannelError);
}

TEST(ImageKit, ResizeKeepsFlatImagesAndReproducesCubics) {
  // A flat picture stays flat at any factor.
  std::vector<uint8_t> flat(40 * 30, 77), out(100 * 75);
  // 40 x 30 times 2.5 is exactly 100 x 75, so every output pixel is written and can be checked.
  ASSERT_EQ(KitResizeCubic8u(flat.data(), {40, 30}, 40, {0, 0, 40, 30}, out.data(), 100, {100, 75}, 2.5, 2.5, 1),
            kKitOk);
  for (uint8_t v : out) ASSERT_EQ(v, 77);
  // A linear ramp (well inside the picture) stays a ramp: cubic interpolation is exact on cubics.
  std::vector<uint8_t> ramp(64);
  // The largest value is 3 * 63 = 189, so the ramp never wraps in a byte.
  for (int x = 0; x < 64; ++x) ramp[size_t(x)] = uint8_t(3 * x);
  std::vector<uint8_t> doubled(128);
  ASSERT_EQ(KitResizeCubic8u(ramp.data(), {64, 1}, 64, {0, 0, 64, 1}, doubled.data(), 128, {128, 1}, 2.0, 2.0, 1),
            kKitOk);
  // Positions 8 to 119 map to 3.75 up to 59.25 in the source, so the four samples around each lie
  // inside the ramp and edge handling plays no part.
  for (int x = 8; x < 120; ++x) {
    // Pixel centres are aligned: x = 8 maps to 8.5 / 2 - 0.5 = 3.75, where the ramp is 11.25. The
    // tolerance of 0.51 leaves room for rounding to a whole level.
    double s = (x + 0.5) / 2.0 - 0.5;
    EXPECT_NEAR(doubled[size_t(x)], 3 * s, 0.51) << x;
  }
  // Scale 1 copies.
  std::vector<uint8_t> same(64);
  ASSERT_EQ(KitResizeCubic8u(ramp.data(), {64, 1}, 64, {0, 0, 64, 1}, same.data(), 64, {64, 1}, 1.0, 1.0, 1), kKitOk);
  EXPECT_EQ(same, ramp);
}

// --- Against OpenCV and numpy on a real photo ---

// The reference outputs are made once for the whole suite (python with OpenCV takes a while to start).
struct ResizeCase {
  int outW, outH;
  double factor;
};
// The sizes are those of a 512 x 512 picture times the factor. The order matters: the script gets
// the cases in this order and numbers its output files by it.
constexpr ResizeCase kResizeCases[] = {{256, 256, 0.5}, {333, 333, 333.0 / 512.0}, {700, 700, 700.0 / 512.0}};

class KitReference : public ::testing::Test {
 protected:
  // Returns early when something is missing and leaves ready false; SetUp then decides between
  // skipping and failing.
  static void SetUpTestSuite() {
    python = fptest::FindPython("cv2, numpy");
    picture = "/usr/lib/python3/dist-packages/skimage/data/astronaut.png";
    if (python.empty() || !std::filesystem::exists(picture)) return;
    dir = new fptest::TempDir();
    std::string script = std::string(SANDREL_SOURCE_DIR) + "/tests/fingerprint/kit_reference.py";
    std::ostringstream cmd;
    cmd << python << " " << script << " " << picture << " " << dir->path.string();
    for (const ResizeCase& c : kResizeCases) cmd << " " << c.outW << "," << c.outH << "," << c.factor;
    if (fptest::RunCommand(cmd.str()) != 0) return;
    std::ifstream size(*dir / "input.txt");
    size >> width >> height;
    input = fptest::ReadFile(*dir / "input.rgb");
    // The raw picture must match its stated size exactly, as the tests index it by width and
    // height.
    ready = width > 0 && input.size() == size_t(width) * height * 3;
  }
  static void TearDownTestSuite() {
    // Deleting the object also removes the directory with the reference files. The pointer is
    // still null if the setup stopped early, which delete accepts.
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    // A missing tool or picture skips the test, while a script that ran and failed is an error.
    // Both keep the test body from running.
    if (python.empty()) GTEST_SKIP() << "python3 with cv2 and numpy not found";
    if (!std::filesystem::exists(picture)) GTEST_SKIP() << "skimage sample pictures (python3-skimage) not installed";
    ASSERT_TRUE(ready) << "kit_reference.py failed";
  }

  static inline std::string python;
  static inline std::string picture;
  static inline fptest::TempDir* dir = nullptr;
  static inline int width = 0, height = 0;
  static inline Bytes input;
  static inline bool ready = false;
};

TEST_F(KitReference, GrayHsvAndHistogramsAgreeWithOpenCVAndNumpy) {
  const KitSize roi{width, height};
  Bytes gray(size_t(width) * height), hsv(input.size());
  ASSERT_EQ(KitRGBToGray8uC3C1(input.data(), width * 3, gray.data(), width, roi), kKitOk);
  ASSERT_EQ(KitRGBToHSV8uC3(input.data(), width * 3, hsv.data(), width * 3, roi), kKitOk);
  Bytes grayCv = fptest::ReadFile(*dir / "gray_cv.raw"), hsvCv = fptest::ReadFile(*dir / "hsv_cv.raw");
  // The sizes must agree before the loops below index both pictures with one counter.
  ASSERT_EQ(grayCv.size(), gray.size());
  ASSERT_EQ(hsvCv.size(), hsv.size());
  int grayMax = 0, satMax = 0, valMax = 0, hueMax = 0;
  for (size_t i = 0; i < gray.size(); ++i) grayMax = std::max(grayMax, std::abs(gray[i] - grayCv[i]));
  for (size_t i = 0; i < hsv.size(); i += 3) {
    // OpenCV spreads hue over 256 steps (wrapping at 256), the published rule over 255: compare circularly.
    int dh = std::abs(hsv[i] - hsvCv[i]);
    // Hue is a circle: 254 against 1 differs by 253 directly but by only 3 the short way round.
    hueMax = std::max(hueMax, std::min(dh, 256 - dh));
    satMax = std::max(satMax, std::abs(hsv[i + 1] - hsvCv[i + 1]));
    valMax = std::max(valMax, std::abs(hsv[i + 2] - hsvCv[i + 2]));
  }
  EXPECT_LE(grayMax, 1);
  EXPECT_LE(hueMax, 2);
  EXPECT_LE(satMax, 1);
  // Value is simply the largest of the three channels, so no rounding can excuse a difference.
  EXPECT_EQ(valMax, 0);

  // Histogram levels are exact: count OpenCV's HSV picture and compare with numpy's counts.
  std::ifstream hist(*dir / "hist.txt");
  for (int bins : {16, 4}) {
    // Sized for the 16-bin round; the 4-bin round uses only the front of each row.
    int32_t counts[3][16], levels[3][17];
    int32_t* cp[3] = {counts[0], counts[1], counts[2]};
    int32_t* lp[3] = {levels[0], levels[1], levels[2]};
    const int n[3] = {bins + 1, bins + 1, bins + 1};
    const int32_t lo[3] = {0, 0, 0}, hi[3] = {255, 255, 255};
    // Counts OpenCV's HSV bytes, not our own, so small conversion differences cannot disturb the
    // exact comparison.
    ASSERT_EQ(KitHistogramEven8uC3(hsvCv.data(), width * 3, roi, cp, lp, n, lo, hi), kKitOk);
    for (int c = 0; c < 3; ++c)
      for (int k = 0; k < bins; ++k) {
        // The file is read in the order bins, channel, bin. If it runs out, -1 remains, which no
        // count can equal.
        int expected = -1;
        hist >> expected;
        EXPECT_EQ(counts[c][k], expected) << "bins " << bins << " channel " << c << " bin " << k;
      }
  }
}

TEST_F(KitReference, CubicResizeFollowsThePublishedRule) {
  // Picks the reference files and must advance in step with kResizeCases.
  int i = 0;
  for (const ResizeCase& c : kResizeCases) {
    Bytes out(size_t(c.outW) * c.outH * 3);
    ASSERT_EQ(KitResizeCubic8u(input.data(), {width, height}, width * 3, {0, 0, width, height}, out.data(), c.outW * 3,
                               {c.outW, c.outH}, c.factor, c.factor, 3),
              kKitOk);
    Bytes reference = fptest::ReadFile(*dir / ("resize_ref" + std::to_string(i) + ".raw"));
    Bytes opencv = fptest::ReadFile(*dir / ("resize_cv" + std::to_string(i) + ".raw"));
    ++i;
    ASSERT_EQ(reference.size(), out.size());
    ASSERT_EQ(opencv.size(), out.size());
    int maxRef = 0;
    double sumCv = 0;
    for (size_t k = 0; k < out.size(); ++k) {
      maxRef = std::max(maxRef, std::abs(out[k] - reference[k]));
      sumCv += std::abs(out[k] - opencv[k]);
    }
    // The script's own resize must match within 2 levels at every byte, whereas OpenCV is held
    // only to an average.
    EXPECT_LE(maxRef, 2) << c.outW;
    // OpenCV's cubic (a = -0.75) differs near edges; on average the two stay within a level or two.
    EXPECT_LT(sumCv / double(out.size()), 2.0) << c.outW;
  }
}

}  // namespace
