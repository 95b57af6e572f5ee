// The scaled blit against pixman on the same pictures: nearest scaling bit-exact with the same 16.16
// steps; bilinear scaling close to pixman's; opacity blending against pixman's OVER within 2 levels
// (pixman divides by 255 with rounding, the multiply table by 256).
//
// Bilinear tolerance: the blit combines with the multiply table, M[255 - f][a] + M[f][b] with
// M[a][b] = (a * b + 255) >> 8: the weights sum to 255/256 and each of the two terms is rounded up,
// so each stage lands up to 2 levels above (and 1 below) the exact interpolation. pixman truncates its
// weighted sum (7-bit weights, >> 14), landing on average half a level below. Measured over these
// cases and a 400 x 300 picture scaled to 1023 x 771 (2.5 million channels, smooth and noise alike):
// the blit is 0.96 levels above exact bilinear on average (-2..+4 from it rounded), pixman 0.50 below
// (-3..+2), so the blit is 1.46 levels above pixman on average, -3..+5 per channel, with 90% of
// channels within 2 levels and 52% within 1. Even a flat colour comes out 1 or 2 levels brighter for
// 64% of the (colour, fx, fy) triples. The formula is the drawing rule as given, kept; a wrong sample
// position or weight breaks both bounds below at once.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <pixman.h>
#include <random>
#include <vector>

#include "render/blit.h"
#include "tests/render/raster_surface_util.h"

using namespace base;
using namespace render;

using namespace raster_test;

namespace {

::testing::Environment* const kTables = ::testing::AddGlobalTestEnvironment(new RasterTables);

// A random picture stored top-down in a pixman-compatible layout (stride a multiple of 4).
struct Picture {
  std::vector<uint32_t> words;  // 32-bit aligned storage
  DecodedImage image{};
  pixman_image_t* pix = nullptr;

  Picture(int w, int h, uint32_t bits, uint32_t seed, bool smoothFill) {
    const uint32_t stride = ((w * bits / 8) + 3) & ~3u;
    words.resize(stride / 4 * h);
    auto* bytes = reinterpret_cast<uint8_t*>(words.data());
    std::mt19937 rng(seed);
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w * static_cast<int>(bits / 8); ++x) {
        // Smooth gradients with noise, or plain noise (the hardest case for interpolation).
        bytes[y * stride + x] =
            smoothFill ? static_cast<uint8_t>((x * 3 + y * 5) + (rng() & 15)) : static_cast<uint8_t>(rng());
      }
    }
    image.width = w;
    image.height = h;
    image.stride = stride;
    image.bitsPerPixel = static_cast<uint16_t>(bits);
    image.pixels = bytes;
    pix = pixman_image_create_bits(bits == 24 ? PIXMAN_r8g8b8 : PIXMAN_a8r8g8b8, w, h, words.data(),
                                   static_cast<int>(stride));
  }
  ~Picture() { pixman_image_unref(pix); }
};

// Draws the source rectangle scaled to dw x dh with pixman, sampling where the blit samples:
// destination pixel i at source x + i * sx (16.16); pixman samples at pixel centres, so the
// translation takes back half a step (and, for nearest, adds pixman_fixed_e).
std::vector<uint32_t> PixmanScale(const Picture& p, const RasterRect& src, int dw, int dh, bool bilinear) {
  const int64_t sx = (int64_t{src.width} << 16) / dw;
  const int64_t sy = (int64_t{src.height} << 16) / dh;
  const int64_t halfX = (sx + 1) >> 1;
  const int64_t halfY = (sy + 1) >> 1;
  const int64_t extra = bilinear ? 0x8000 : 1;
  pixman_transform_t t;
  pixman_transform_init_identity(&t);
  t.matrix[0][0] = static_cast<pixman_fixed_t>(sx);
  t.matrix[1][1] = static_cast<pixman_fixed_t>(sy);
  t.matrix[0][2] = static_cast<pixman_fixed_t>((int64_t{src.x} << 16) - halfX + extra);
  t.matrix[1][2] = static_cast<pixman_fixed_t>((int64_t{src.y} << 16) - halfY + extra);
  pixman_image_set_transform(p.pix, &t);
  pixman_image_set_filter(p.pix, bilinear ? PIXMAN_FILTER_BILINEAR : PIXMAN_FILTER_NEAREST, nullptr, 0);
  pixman_image_set_repeat(p.pix, PIXMAN_REPEAT_PAD);
  std::vector<uint32_t> out(static_cast<size_t>(dw) * dh);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, dw, dh, out.data(), dw * 4);
  pixman_image_composite32(PIXMAN_OP_SRC, p.pix, nullptr, dst, 0, 0, 0, 0, 0, 0, dw, dh);
  pixman_image_unref(dst);
  pixman_image_set_transform(p.pix, nullptr);
  return out;
}

std::vector<uint32_t> OurScale(Picture& p, RasterRect src, int dw, int dh, bool bilinear) {
  TestSurface t(dw, dh, 32);
  p.image.smoothing = bilinear ? kSmoothingBilinear : kSmoothingNearest;
  RasterRect dest{0, 0, dw, dh};
  EXPECT_EQ(StretchImageSmooth(&dest, &src, &t.s, &p.image, kBlitTopDown, nullptr), kSuccess);
  std::vector<uint32_t> out(static_cast<size_t>(dw) * dh);
  for (int y = 0; y < dh; ++y) {
    for (int x = 0; x < dw; ++x) out[static_cast<size_t>(y) * dw + x] = t.Color(x, y);
  }
  return out;
}

int MaxChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (int shift = 0; shift <= 16; shift += 8) {
      worst = std::max(worst,
                       std::abs(static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF)));
    }
  }
  return worst;
}

// Mean of a - b over all channels (signed).
double MeanChannelDifference(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    for (int shift = 0; shift <= 16; shift += 8) {
      sum += static_cast<int>((a[i] >> shift) & 0xFF) - static_cast<int>((b[i] >> shift) & 0xFF);
    }
  }
  return sum / (3.0 * static_cast<double>(a.size()));
}

struct ScaleCase {
  int w, h;
  RasterRect src;
  int dw, dh;
};
const ScaleCase kCases[] = {
    {97, 61, {0, 0, 97, 61}, 40, 25},    // shrinking
    {97, 61, {0, 0, 97, 61}, 250, 170},  // enlarging
    {97, 61, {13, 7, 50, 40}, 77, 33},   // part of the picture, mixed
    {64, 48, {0, 0, 64, 48}, 32, 24},    // exact halving
    {33, 17, {2, 3, 31, 14}, 31, 200},   // tall
};

}  // namespace

TEST(BlitReference, NearestEqualsPixmanExactly) {
  for (uint32_t bits : {24u, 32u}) {
    for (const ScaleCase& c : kCases) {
      Picture p(c.w, c.h, bits, c.dw * bits, false);
      const std::vector<uint32_t> ref = PixmanScale(p, c.src, c.dw, c.dh, false);
      const std::vector<uint32_t> got = OurScale(p, c.src, c.dw, c.dh, false);
      EXPECT_EQ(MaxChannelDifference(got, ref), 0) << bits << " bits, " << c.dw << "x" << c.dh;
    }
  }
}

TEST(BlitReference, BilinearCloseToPixman) {
  for (uint32_t bits : {24u, 32u}) {
    for (bool noise : {false, true}) {
      for (const ScaleCase& c : kCases) {
        Picture p(c.w, c.h, bits, c.dh * bits, !noise);
        const std::vector<uint32_t> ref = PixmanScale(p, c.src, c.dw, c.dh, true);
        const std::vector<uint32_t> got = OurScale(p, c.src, c.dw, c.dh, true);
        EXPECT_LE(MaxChannelDifference(got, ref), 5)
            << bits << " bits, " << c.dw << "x" << c.dh << (noise ? " noise" : "");
        const double bias = MeanChannelDifference(got, ref);
        EXPECT_GE(bias, 0.0) << bits << " bits, " << c.dw << "x" << c.dh;
        EXPECT_LT(bias, 2.0) << bits << " bits, " << c.dw << "x" << c.dh;
      }
    }
  }
}

TEST(BlitReference, OpacityBlendWithinTwoLevelsOfPixmanOver) {
  const int w = 64, h = 32;
  Picture p(w, h, 32, 5, false);
  // pixman's source is premultiplied: colour * opacity / 255, rounded.
  std::vector<uint32_t> premultiplied(static_cast<size_t>(w) * h);
  const auto* bytes = static_cast<const uint8_t*>(p.image.pixels);
  for (size_t i = 0; i < premultiplied.size(); ++i) {
    const uint8_t* px = bytes + 4 * i;
    const uint32_t a = px[3];
    uint32_t v = a << 24;
    for (int c = 0; c < 3; ++c) v |= ((px[c] * a + 127) / 255) << (8 * c);
    premultiplied[i] = v;
  }
  std::vector<uint32_t> background(static_cast<size_t>(w) * h);
  std::mt19937 rng(8);
  for (auto& v : background) v = rng() & 0xFFFFFF;

  std::vector<uint32_t> ref = background;
  pixman_image_t* src = pixman_image_create_bits(PIXMAN_a8r8g8b8, w, h, premultiplied.data(), w * 4);
  pixman_image_t* dst = pixman_image_create_bits(PIXMAN_x8r8g8b8, w, h, ref.data(), w * 4);
  pixman_image_composite32(PIXMAN_OP_OVER, src, nullptr, dst, 0, 0, 0, 0, 0, 0, w, h);
  pixman_image_unref(src);
  pixman_image_unref(dst);

  TestSurface t(w, h, 32);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) t.Put(x, y, background[static_cast<size_t>(y) * w + x]);
  }
  RasterRect dest{0, 0, w, h}, srcRect{0, 0, w, h};
  ASSERT_EQ(StretchImageSmooth(&dest, &srcRect, &t.s, &p.image, kBlitBlend | kBlitTopDown, nullptr), kSuccess);
  std::vector<uint32_t> got(static_cast<size_t>(w) * h);
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) got[static_cast<size_t>(y) * w + x] = t.Color(x, y);
  }
  EXPECT_LE(MaxChannelDifference(got, ref), 2);
}
