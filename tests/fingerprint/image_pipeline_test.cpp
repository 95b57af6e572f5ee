// The image pipeline: preprocessing sizes, the edge histogram's blocks and classes, the colour grid,
// pooling helpers, the fingerprint's layout and the extractor's input checks.
#include "fingerprint/image_pipeline.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

using namespace fingerprint;

namespace {

// A BGR picture filled by f(x, y) -> {b, g, r}.
template <class F>
std::vector<uint8_t> Picture(int w, int h, F f) {
  // Rows are packed without padding, so the stride to pass for such a picture is w * 3. Widening w
  // first makes the whole product size_t arithmetic.
  std::vector<uint8_t> p(size_t(w) * h * 3);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      auto c = f(x, y);
      uint8_t* q = &p[(size_t(y) * w + x) * 3];
      q[0] = c[0], q[1] = c[1], q[2] = c[2];
    }
  return p;
}

std::vector<uint8_t> Flat(int w, int h, uint8_t b, uint8_t g, uint8_t r) {
  return Picture(w, h, [&](int, int) { return std::array<uint8_t, 3>{b, g, r}; });
}

// The longer side becomes 256 and the other is scaled by the same factor and cut to a whole
// number: 1000 x 200 gives 200 * 256 / 1000 = 51.2, so 51. Smaller pictures are enlarged, as 100 x
// 50 to 256 x 128.
TEST(ImagePipeline, PreprocessingScalesTheLongerSideTo256) {
  struct Case {
    int w, h, outW, outH;
  } cases[] = {
      {256, 256, 256, 256}, {512, 384, 256, 192}, {384, 512, 192, 256}, {100, 50, 256, 128}, {1000, 200, 256, 51}};
  // One extractor serves all the cases, so its working region has to follow each new picture,
  // growing or shrinking, and not keep the size of the last one.
  CFeatureExtractor extractor(256, 256);
  for (const Case& c : cases) {
    std::vector<uint8_t> p = Flat(c.w, c.h, 10, 20, 30);
    extractor.extract(p.data(), c.w, c.h, c.w * 3);
    EXPECT_EQ(extractor.getWorking().roiWidth, c.outW) << c.w << "x" << c.h;
    EXPECT_EQ(extractor.getWorking().roiHeight, c.outH) << c.w << "x" << c.h;
    // Blue-green-red became red-green-blue.
    const uint8_t* first = extractor.getWorking().pixels;
    EXPECT_EQ(first[0], 30);
    EXPECT_EQ(first[2], 10);
  }
}

// A 256 x 51 region is brought to a shorter side of 70, and the longer side follows: 256 * 70 / 51
// = 351.4, cut to 351. The target starts as 1 x 1, so the resize itself has to give it the new
// size.
TEST(ImagePipeline, ThinPanoramaIsEnlargedBeforeTheEdgeHistogram) {
  CImageBuffer gray, enlarged;
  gray.create(256, 256, 1, 8, false, 2);
  std::memset(gray.pixels, 100, size_t(gray.size));
  gray.setRegion(256, 51);
  enlarged.create(1, 1, 1, 8, false, 2);
  ASSERT_EQ(IppiUtils_ResizeToFixedShorterSide(gray, enlarged, 70, kInterpolationCubic), 0);
  EXPECT_EQ(enlarged.roiWidth, 351);
  EXPECT_EQ(enlarged.roiHeight, 70);
  EXPECT_EQ(CEdgeHistogram::BlockSize(351, 70), 8);
  // The block does not simply grow with the area: 256 x 192 has twice the pixels of 351 x 70 but
  // gets the smaller block, 6 against 8.
  EXPECT_EQ(CEdgeHistogram::BlockSize(256, 192), 6);
  EXPECT_EQ(CEdgeHistogram::BlockSize(10, 10), 2);
  CImageBuffer three;
  three.create(4, 4, 3, 8, false, 2);
  EXPECT_EQ(IppiUtils_ResizeToFixedShorterSide(gray, three, 70, kInterpolationCubic), -1);  // channels differ
  // The whole extraction of such a panorama works.
  CFeatureExtractor extractor(256, 256);
  // Stripes 50 pixels wide alternate between 20 and 200, so the only brightness changes run across
  // x. Scaled to a width of 256, a stripe is still 12.8 pixels wide.
  std::vector<uint8_t> p = Picture(1000, 200, [](int x, int) {
    uint8_t v = (x / 50) % 2 ? 200 : 20;
    return std::array<uint8_t, 3>{v, v, v};
  });
  extractor.extract(p.data(), 1000, 200, 3000);
  float vertical = 0;
  // The edge record holds 6 classes for each of 16 sub-images, and class 0 is the vertical one.
  // The sum over all sub-images is tested because the place of the stripes in the blocks is not
  // fixed here.
  for (int s = 0; s < 16; ++s) vertical += extractor.getRecord().edge[s * 6 + 0];
  EXPECT_GT(vertical, 0.0f);
}

TEST(ImagePipeline, UniformPictureHasOnlyNoEdgeBlocks) {
  CFeatureExtractor extractor(256, 256);
  std::vector<uint8_t> p = Flat(300, 200, 90, 90, 90);
  extractor.extract(p.data(), 300, 200, 900);
  // Class 5 stands for no edge. The classes are shares of a sub-image's blocks, so a flat picture
  // gives exactly 1 there and 0 in the other five.
  for (int s = 0; s < 16; ++s)
    for (int k = 0; k < 6; ++k) EXPECT_EQ(extractor.getRecord().edge[s * 6 + k], k == 5 ? 1.0f : 0.0f) << s << "," << k;
}

TEST(ImagePipeline, VerticalBoundaryGivesVerticalEdges) {
  CFeatureExtractor extractor(256, 256);
  // At 256 x 256 no scaling moves the boundary. Each of the four sub-image columns is 64 pixels
  // wide, so x = 128 is the border between columns 1 and 2, and column 1 sees the edge only
  // through blocks that reach across it.
  std::vector<uint8_t> p = Picture(256, 256, [](int x, int) {
    uint8_t v = x < 128 ? 0 : 255;
    return std::array<uint8_t, 3>{v, v, v};
  });
  extractor.extract(p.data(), 256, 256, 768);
  const float* e = extractor.getRecord().edge;
  for (int row = 0; row < 4; ++row) {
    // Sub-images are numbered row by row, so row 2, column 1 is sub-image 9 and its classes start
    // at index 54.
    EXPECT_GT(e[(row * 4 + 1) * 6 + 0], 0.0f) << row;  // the sub-image left of the boundary
    EXPECT_EQ(e[(row * 4 + 0) * 6 + 0], 0.0f) << row;  // far from it: none
    EXPECT_EQ(e[(row * 4 + 0) * 6 + 5], 1.0f) << row;
    float sum = 0;
    for (int k = 0; k < 6; ++k) sum += e[(row * 4 + 1) * 6 + k];
    EXPECT_FLOAT_EQ(sum, 1.0f);
  }
}

// White has value 255, which falls outside the evenly spaced bins, so the value histogram stays at
// zero instead of filling its last bin. Its saturation and hue are both 0 and are counted in bin
// 0, which therefore holds the whole cell.
TEST(ImagePipeline, WhiteCellsHaveNoValueCounts) {
  CFeatureExtractor extractor(256, 256);
  std::vector<uint8_t> p = Flat(256, 256, 255, 255, 255);
  extractor.extract(p.data(), 256, 256, 768);
  const SFeatureRecord& r = extractor.getRecord();
  for (float v : r.val) EXPECT_EQ(v, 0.0f);
  for (int cell = 0; cell < 9; ++cell) {
    EXPECT_EQ(r.sat[cell * 4], 1.0f);   // saturation 0
    EXPECT_EQ(r.hue[cell * 16], 1.0f);  // hue 0
  }
}

// Cells are 256 / 3 = 85 columns wide, so the grid covers columns 0 to 254 and column 255 belongs
// to no cell. The 200 stored there would show up in the last of the four bins if the right-hand
// cells were stretched to the edge.
TEST(ImagePipeline, ColourGridLeavesRemainderPixelsOut) {
  CImageBuffer hsv;
  hsv.create(3, 256, 3, 8, false, 2);
  // Value 0 everywhere except the last column, which holds 200.
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 256; ++x) {
      // Rows are addressed through rowStep, since a row of the buffer may take more bytes than its
      // 256 * 3 bytes of pixels.
      uint8_t* p = hsv.pixels + y * hsv.rowStep + x * 3;
      p[0] = p[1] = 0;
      p[2] = x == 255 ? 200 : 0;
    }
  CColorGridHistogram value(3, 3, 4);
  float out[36];
  // The last argument selects the channel: 2 is the value, the third byte of each pixel.
  ASSERT_EQ(value.compute(hsv, out, 2), 0);
  for (int cell = 0; cell < 9; ++cell) {
    EXPECT_EQ(out[cell * 4 + 0], 1.0f) << cell;  // 85 x 1 pixels per cell, all of value 0
    EXPECT_EQ(out[cell * 4 + 3], 0.0f) << cell;
  }
  // A region too small for one pixel per cell gives zeros, not 0/0.
  hsv.setRegion(2, 3);
  // With 2 columns, 2 / 3 = 0 pixels fall to a cell. This still counts as success, and out has to
  // be overwritten, as it holds the ones of the previous call.
  ASSERT_EQ(value.compute(hsv, out, 2), 0);
  for (float v : out) EXPECT_EQ(v, 0.0f);
}

TEST(ImagePipeline, PoolingHelpers) {
  // 3 x 3 cells of 1 bin holding 1..9.
  const float cells[9] = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  float out[32] = {};
  // The last argument is how often the result is written, and the return value is the number of
  // floats written. Here the mean 45 / 9 = 5 appears twice.
  EXPECT_EQ(PoolGlobalMean(cells, 3, 3, 1, out, 2), 2);
  EXPECT_FLOAT_EQ(out[0], 5.0f);
  EXPECT_FLOAT_EQ(out[1], 5.0f);
  // Cells are stored row by row, so the first column is 1, 4, 7 with mean 4 and the last is 3, 6,
  // 9 with mean 6.
  EXPECT_EQ(PoolColumnMeans(cells, 3, 3, 1, out, 1), 3);
  EXPECT_FLOAT_EQ(out[0], 4.0f);
  EXPECT_FLOAT_EQ(out[2], 6.0f);
  EXPECT_EQ(PoolRowMeans(cells, 3, 3, 1, out, 1), 3);
  EXPECT_FLOAT_EQ(out[0], 2.0f);
  EXPECT_FLOAT_EQ(out[2], 8.0f);
  // Quadrants split at 1: top-left {1}, top-right {2,3}, bottom-left {4,7}, bottom-right {5,6,8,9}.
  EXPECT_EQ(PoolQuadrants(cells, 3, 3, 1, out, 1), 4);
  // The split is 3 / 2 = 1, so the quadrants differ in size and each is divided by its own cell
  // count, as 28 / 4 = 7 for the last one.
  EXPECT_FLOAT_EQ(out[0], 1.0f);
  EXPECT_FLOAT_EQ(out[1], 2.5f);
  EXPECT_FLOAT_EQ(out[2], 5.5f);
  EXPECT_FLOAT_EQ(out[3], 7.0f);
  // The centre of 3 x 3 cells holds no cell (integer quarters are 0): 0, not 0/0.
  EXPECT_EQ(PoolCentre(cells, 3, 3, 1, out, 1), 1);
  EXPECT_EQ(out[0], 0.0f);
  // The centre of 4 x 4 cells: cells (1..2, 1..2).
  float grid[16];
  for (int i = 0; i < 16; ++i) grid[i] = float(i);
  // A quarter of 4 is 1, which leaves out one cell on every side. As each cell holds its own
  // index, the mean of 5, 6, 9 and 10 is 7.5.
  PoolCentre(grid, 4, 4, 1, out, 1);
  EXPECT_FLOAT_EQ(out[0], (5 + 6 + 9 + 10) / 4.0f);
}

TEST(ImagePipeline, FingerprintLayout) {
  CFeatureExtractor extractor(256, 256);
  // The largest channel values are 252, 235 and 110, so the casts do not wrap and no pixel reaches
  // 255.
  std::vector<uint8_t> p = Picture(64, 48, [](int x, int y) {
    return std::array<uint8_t, 3>{uint8_t(x * 4), uint8_t(y * 5), uint8_t(x + y)};
  });
  CAudioSignMulti* sign = extractor.extract(p.data(), 64, 48, 64 * 3);
  ASSERT_TRUE(sign && sign->isValid());
  CSignDataMulti* content = sign->getSignData();
  char text[256];
  ASSERT_EQ(content->getMetaValue("VER", text, sizeof text), 0);
  EXPECT_STREQ(text, "V6");
  int32_t cuid = content->getMetaFrames().findIndex("Cuid");
  ASSERT_GE(cuid, 0);
  const SMetaFrame& frame = content->getMetaFrames().getFrame(cuid);
  // This has to stop the test on a wrong length, because the next check reads the fourth byte.
  ASSERT_EQ(frame.getValueLength(), 4u);
  EXPECT_EQ(frame.getValue()[3], 21);
  struct {
    const char* name;
    uint32_t columns;
    const char* param;
    int32_t value;
  } features[] = {
      {"EDG", 96, nullptr, 0}, {"HUE", 144, "H_SIZE", 256}, {"SAT", 36, "S_SIZE", 64}, {"VAL", 36, "V_SIZE", 64}};
  // The column counts follow from the record: 16 sub-images * 6 classes = 96, 9 cells * 16 hues =
  // 144, and 9 cells * 4 bins = 36. The edge feature has no size parameter to check.
  for (auto& f : features) {
    CFeatureObject<float>* object = content->getFeatureObject(f.name);
    ASSERT_NE(object, nullptr) << f.name;
    EXPECT_EQ(object->getId(), kImageFeatureId);
    EXPECT_EQ(object->getMatrix().getRows(), 1u);
    EXPECT_EQ(object->getMatrix().getColumns(), f.columns);
    if (f.param) {
      int32_t v = 0;
      EXPECT_TRUE(object->getIntParam(v, f.param, false));
      EXPECT_EQ(v, f.value);
    }
  }
  // Every cell histogram sums to at most 1 (values of 255 lie outside the even bins).
  for (int cell = 0; cell < 9; ++cell) {
    float sum = 0;
    for (int k = 0; k < 4; ++k) sum += extractor.getRecord().sat[cell * 4 + k];
    EXPECT_LE(sum, 1.0f + 1e-5f);
    EXPECT_GT(sum, 0.0f);
  }
  // A second extraction replaces the single row.
  extractor.extract(p.data(), 64, 48, 64 * 3);
  // The content pointer dates from the first extraction, so this also needs the extractor to
  // refill the same object rather than append to it or replace it.
  EXPECT_EQ(content->getFeatureObject("EDG")->getMatrix().getRows(), 1u);
}

// Each row breaks one rule, and errors arrive as thrown strings. A row of 16 pixels needs 48
// bytes, so a stride of 47 is just too short. The buffer holds only 16 x 16 pixels, so the
// 70000-wide case must be refused before any pixel is read.
TEST(ImagePipeline, ExtractorChecksItsInput) {
  CFeatureExtractor extractor(256, 256);
  std::vector<uint8_t> p = Flat(16, 16, 1, 2, 3);
  struct Case {
    const uint8_t* pixels;
    int w, h, stride;
    const char* error;
  } cases[] = {
      {nullptr, 16, 16, 48, "Invalid image: no pixels"}, {p.data(), 0, 16, 48, "Invalid image size"},
      {p.data(), 16, -1, 48, "Invalid image size"},      {p.data(), 70000, 1, 210000, "Invalid image size"},
      {p.data(), 16, 16, 47, "Invalid image stride"},    {p.data(), 16, 16, -48, "Invalid image stride"},
      {p.data(), 256, 0, 768, "Invalid image size"},
  };
  for (const Case& c : cases) {
    try {
      extractor.extract(c.pixels, c.w, c.h, c.stride);
      // Without this, an input that is wrongly accepted would pass unnoticed, since the text is
      // compared only in the catch block.
      ADD_FAILURE() << "no error for " << c.error;
    } catch (const std::string& text) {
      EXPECT_EQ(text, c.error);
    }
  }
  // A picture whose shorter side scales to 0 pixels cannot be preprocessed.
  std::vector<uint8_t> thin = Flat(600, 1, 1, 2, 3);
  try {
    // 600 x 1 with stride 1800 passes the size and stride checks. The failure comes later, because
    // 1 * 256 / 600 is cut to 0 rows.
    extractor.extract(thin.data(), 600, 1, 1800);
    ADD_FAILURE() << "no error";
  } catch (const std::string& text) {
    EXPECT_EQ(text, "Error preprocessing");
  }
}

}  // namespace
