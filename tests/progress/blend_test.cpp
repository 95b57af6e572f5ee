// The blend loops against the per-channel formula base + floor((over - base) x a / 256), exhaustively
// over every channel pair and weight, and their clipping against every plane involved.
#include "progress/blend.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

using namespace progress;

namespace {

// The formula, one channel at a time.
uint32_t Expected(uint32_t over, uint32_t base, uint32_t weight) {
  // The loop ends after shift 16, so the top byte of the result stays 0 whatever the two inputs
  // carry there.
  uint32_t out = 0;
  for (int shift = 0; shift < 24; shift += 8) {
    int32_t o = (over >> shift) & 0xFF;
    int32_t b = (base >> shift) & 0xFF;
    int32_t product = (o - b) * static_cast<int32_t>(weight);
    // C++ division truncates towards zero, so a negative product is floored by rounding its
    // magnitude up: -1 gives -((1 + 255) / 256) = -1, where a plain -1 / 256 would give 0.
    int32_t floored = product >= 0 ? product / 256 : -((-product + 255) / 256);
    out |= static_cast<uint32_t>(b + floored) << shift;
  }
  return out;
}

// Owns the pixel bytes, which start at zero, and a plane that points into them. Resizing the
// vector could leave the plane dangling, and a copied Picture would carry a plane that still
// points at the original's bytes.
struct Picture {
  Picture(int32_t width, int32_t height, int32_t bytesPerPixel)
      : pixels(static_cast<size_t>(width) * height * bytesPerPixel) {
    plane = PixelPlane{pixels.data(), width, height, width * bytesPerPixel, bytesPerPixel};
  }
  // Indexes whole 32-bit pixels, so it suits pictures with 4 bytes per pixel; the tests reach the
  // one-byte masks through pixels instead.
  uint32_t& At(int32_t x, int32_t y) { return reinterpret_cast<uint32_t*>(pixels.data())[y * plane.width + x]; }
  std::vector<uint8_t> pixels;
  PixelPlane plane;
};

// Three channels of one pixel from one value each: every channel runs through all 256 values as v does.
uint32_t Spread(uint32_t v) { return (v << 16) | ((255 - v) << 8) | (v ^ 0xA5); }

}  // namespace

TEST(BlendTest, BlendBitmapsMatchesTheFormulaForEveryAlphaAndChannelPair) {
  Picture first(256, 256, 4), second(256, 256, 4), out(256, 256, 4);
  for (uint32_t alpha = 0; alpha < 256; ++alpha) {
    for (int32_t y = 0; y < 256; ++y) {
      for (int32_t x = 0; x < 256; ++x) {
        // Spread runs each channel through a permutation of 0..255, so x and y together cover all
        // 65,536 channel pairs for one alpha.
        first.At(x, y) = (alpha << 24) | Spread(static_cast<uint32_t>(x));
        // The second picture's own alpha varies with x but does not enter the expected value: the
        // first picture's alpha alone sets the weight.
        second.At(x, y) = (static_cast<uint32_t>(x) << 24) | Spread(static_cast<uint32_t>(y) ^ 0x3C);
      }
    }
    BlendBitmaps(out.plane, 0, 0, 256, 256, first.plane, 0, 0, second.plane, 0, 0);
    for (int32_t y = 0; y < 256; ++y) {
      for (int32_t x = 0; x < 256; ++x) {
        // Adding alpha >> 7 stretches 0..255 to 0..256, so that full alpha is a full weight: 127
        // stays 127, 128 becomes 129 and 255 becomes 256.
        uint32_t want = Expected(first.At(x, y), second.At(x, y), alpha + (alpha >> 7));
        // FAIL returns from the test at the first mismatch; without that, a wrong formula could
        // report up to 16,777,216 pixels.
        if (out.At(x, y) != want)
          FAIL() << "alpha " << alpha << " at " << x << "," << y << ": " << std::hex << out.At(x, y) << " != " << want;
      }
    }
  }
}

TEST(BlendTest, BlendColorThroughMaskMatchesTheFormulaForEveryWeightAndChannelPair) {
  Picture out(256, 256, 4), mask(256, 256, 1);
  for (uint32_t colourValue = 0; colourValue < 256; ++colourValue) {
    uint32_t colour = 0xFF000000u | Spread(colourValue);
    for (int32_t y = 0; y < 256; ++y) {
      for (int32_t x = 0; x < 256; ++x) {
        // The blend writes into its own base, so the destination is refilled for each colour. Its
        // top byte 0x7F has to come back as 0, even in row 0 where the weight is 0.
        out.At(x, y) = 0x7F000000u | Spread(static_cast<uint32_t>(x));
        mask.pixels[y * 256 + x] = static_cast<uint8_t>(y);
      }
    }
    BlendColorThroughMask(out.plane, 0, 0, 256, 256, colour, mask.plane, 0, 0);
    for (int32_t y = 0; y < 256; ++y) {
      for (int32_t x = 0; x < 256; ++x) {
        // The base is computed again from x because the blend has already overwritten it in out.
        uint32_t want = Expected(colour, Spread(static_cast<uint32_t>(x)), static_cast<uint32_t>(y) + (y >> 7));
        if (out.At(x, y) != want) FAIL() << "colour " << colourValue << " weight " << y << " over " << x;
      }
    }
  }
}

TEST(BlendTest, FullAndNoAlphaGiveExactlyOneSource) {
  Picture first(2, 1, 4), second(2, 1, 4), out(2, 1, 4);
  first.At(0, 0) = 0xFF123456u;
  first.At(1, 0) = 0x00123456u;
  second.At(0, 0) = second.At(1, 0) = 0xAAFEDCBAu;
  BlendBitmaps(out.plane, 0, 0, 2, 1, first.plane, 0, 0, second.plane, 0, 0);
  // Weight 256 makes the formula exact: base + (over - base) * 256 / 256 is over. Neither the 0xFF
  // of the first source nor the 0xAA of the second reaches the result.
  EXPECT_EQ(out.At(0, 0), 0x00123456u);
  EXPECT_EQ(out.At(1, 0), 0x00FEDCBAu);
}

// A 4 x 4 destination, sources whose pixels name their own position, a rectangle that sticks out.
struct ClipCase {
  const char* what;
  int32_t x, y, width, height, firstX, firstY;
  int32_t firstWidth;  // the first source's width (4 unless the case cuts against it)
  // per destination row: the first source pixel written there (10 x column + row), -1 untouched
  std::vector<std::vector<int>> written;
};

// Cutting an edge of one plane has to shift the origins in the others by the same amount. With x =
// y = -1, destination (0, 0) takes source pixel (1, 1), listed as 11; with firstX = -2, source
// column 0 lands on destination column 2.
TEST(BlendTest, ClipsTheRectangleAgainstEveryPlaneAndMovesTheOtherOrigins) {
  const ClipCase cases[] = {
      {"left and top cut in the destination",
       -1,
       -1,
       3,
       3,
       0,
       0,
       4,
       {{11, 21, -1, -1}, {12, 22, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}},
      {"right and bottom cut in the destination",
       2,
       2,
       5,
       5,
       0,
       0,
       4,
       {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, 0, 10}, {-1, -1, 1, 11}}},
      {"left cut in the first source moves the destination",
       0,
       0,
       3,
       1,
       -2,
       0,
       4,
       {{-1, -1, 0, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}},
      {"right cut in a narrow first source",
       0,
       0,
       4,
       1,
       1,
       0,
       2,
       {{10, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}},
      {"wholly outside", 4, 0, 2, 2, 0, 0, 4, {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}},
      {"empty width", 0, 0, 0, 2, 0, 0, 4, {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}},
      {"huge rectangle",
       -2147483647,
       -2147483647,
       2147483647,
       2147483647,
       0,
       0,
       4,
       {{-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}, {-1, -1, -1, -1}}},
  };
  for (const ClipCase& c : cases) {
    SCOPED_TRACE(c.what);
    // The second picture stays all zero and the first has full alpha, so a written pixel equals
    // the first source's low 24 bits, which hold its position.
    Picture first(c.firstWidth, 4, 4), second(4, 4, 4), out(4, 4, 4);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < c.firstWidth; ++x) first.At(x, y) = 0xFF000000u | static_cast<uint32_t>(x * 10 + y);
      for (int32_t x = 0; x < 4; ++x) out.At(x, y) = 0xFFFFFFFFu;
    }
    BlendBitmaps(out.plane, c.x, c.y, c.width, c.height, first.plane, c.firstX, c.firstY, second.plane, 0, 0);
    for (int32_t y = 0; y < 4; ++y) {
      for (int32_t x = 0; x < 4; ++x) {
        int want = c.written[y][x];
        if (want < 0) {
          // 0xFFFFFFFF marks an untouched pixel without ambiguity, because a blended pixel has 0
          // in its top byte.
          EXPECT_EQ(out.At(x, y), 0xFFFFFFFFu) << x << "," << y;
        } else {
          EXPECT_EQ(out.At(x, y), static_cast<uint32_t>(want)) << x << "," << y;
        }
      }
    }
  }
}

TEST(BlendTest, MaskOriginMovesWithACutDestinationEdge) {
  Picture out(4, 1, 4), mask(4, 1, 1);
  for (int32_t x = 0; x < 4; ++x) {
    out.At(x, 0) = 0;
    mask.pixels[x] = static_cast<uint8_t>(x == 1 ? 255 : 0);
  }
  // Destination x -1 is cut: the mask's column 1 lands on destination column 0.
  BlendColorThroughMask(out.plane, -1, 0, 4, 1, 0x00FFFFFFu, mask.plane, 0, 0);
  // The colour's top byte is 0 and the colour still arrives in full, so the mask alone gives the
  // weight.
  EXPECT_EQ(out.At(0, 0), 0x00FFFFFFu);
  EXPECT_EQ(out.At(1, 0), 0u);
}

TEST(BlendTest, AlphaRampRisesTowards128) {
  Picture mask(300, 2, 1);
  FillAlphaRamp(mask.plane, 100);
  // The ramp counts in 16.16 fixed point: 8388608 / 100 = 83886. Column 99 gives 99 * 83886 >> 16
  // = 126, so the ramp stops short of 128.
  uint32_t step = (128u << 16) / 100;
  for (int32_t row = 0; row < 2; ++row) {
    for (int32_t j = 0; j < 100; ++j) EXPECT_EQ(mask.pixels[row * 300 + j], (j * step) >> 16);
    // The first column past the ramp keeps the zero it started with.
    EXPECT_EQ(mask.pixels[row * 300 + 100], 0);
  }
  EXPECT_EQ(mask.pixels[99], 126);
  Picture untouched(4, 1, 1);
  FillAlphaRamp(untouched.plane, 0);
  // Zero and negative widths must leave the mask as it was; a division by such a width has to be
  // avoided.
  FillAlphaRamp(untouched.plane, -5);
  for (uint8_t v : untouched.pixels) EXPECT_EQ(v, 0);
}
