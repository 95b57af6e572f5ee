// Scaled image blit: the listed edge cases, every source format to every surface depth against a
// plainly written model of the stepping and sampling rules, blending, clipping and refusals.
#include "render/blit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "render/raster.h"
#include "tests/render/raster_surface_util.h"

using namespace base;
using namespace render;

using namespace raster_test;

namespace {

::testing::Environment* const kTables = ::testing::AddGlobalTestEnvironment(new RasterTables);

// A picture with its own pixel memory of exactly stride * height bytes.
struct TestImage {
  // The image points straight into the heap memory of these two vectors. Tests may overwrite bytes
  // or table entries in place, but a resize would leave the pointers dangling, and a copied
  // TestImage would still point at the memory of the one it was copied from.
  std::vector<uint8_t> pixels;
  std::vector<uint32_t> table;
  DecodedImage image{};

  TestImage(uint32_t width, uint32_t height, uint32_t bits, uint32_t seed = 1, uint32_t stride = 0) {
    image.width = width;
    image.height = height;
    image.bitsPerPixel = static_cast<uint16_t>(bits);
    // Rows are rounded up to whole 32-bit words unless a stride is given: 5 pixels of 24 bits are
    // 120 bits, (120 + 31) / 32 = 4 words, so 16 bytes. A given stride is taken as it is, which
    // lets a test ask for tightly packed rows.
    image.stride = stride ? stride : ((width * bits + 31) / 32) * 4;
    pixels.resize(static_cast<size_t>(image.stride) * height);
    std::mt19937 rng(seed);
    // The output of mt19937 is fixed by the standard, so a seed gives the same pixels on every
    // platform and a failing case can be repeated.
    for (auto& v : pixels) v = static_cast<uint8_t>(rng());
    table = RandomTable(seed + 100);
    image.pixels = pixels.data();
    image.colorTable = table.data();
  }
  // The row is counted in memory order. For a blit without kBlitTopDown, stored row 0 is therefore
  // the bottom line of the picture.
  uint8_t* Row(uint32_t stored) { return pixels.data() + static_cast<size_t>(stored) * image.stride; }
};

// The colour of stored pixel (c, r) as the nearest path reads it without blending.
uint32_t ModelColor(const DecodedImage& im, const uint32_t* table, int64_t c, int64_t r) {
  const uint8_t* row = static_cast<const uint8_t*>(im.pixels) + r * im.stride;
  const uint32_t bits = im.bitsPerPixel;
  if (bits <= 8) {
    // Packed pixels start at the high bits of a byte. With 4 bits, pixel 3 begins at bit 12: byte
    // 1, shift 8 - 4 - 4 = 0, the low nibble. The top byte of the table entry is masked off
    // because it is no part of the colour.
    const int64_t bit = c * bits;
    const uint32_t index = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    return table[index] & 0xFFFFFF;
  }
  const uint8_t* p = row + c * (bits / 8);
  if (bits == 16) {
    // Five bits per channel, red highest, with bit 15 ignored. Each channel is moved up by three
    // bits and the low bits stay 0, so 0x7FFF becomes 0xF8F8F8 and not 0xFFFFFF.
    const uint32_t v = p[0] | p[1] << 8;
    return (((v >> 10) & 0x1F) << 19) | (((v >> 5) & 0x1F) << 11) | ((v & 0x1F) << 3);
  }
  return static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
}

// As the smooth path reads it: 0xAARRGGBB.
uint32_t ModelArgb(const DecodedImage& im, int64_t c, int64_t r) {
  const uint8_t* row = static_cast<const uint8_t*>(im.pixels) + r * im.stride;
  if (im.bitsPerPixel <= 8) {
    // Indexed pixels use the image's own table here, and the whole entry is kept, since the top
    // byte is interpolated like a colour channel when blending.
    const int64_t bit = c * im.bitsPerPixel;
    return im.colorTable[(row[bit / 8] >> (8 - im.bitsPerPixel - bit % 8)) & ((1u << im.bitsPerPixel) - 1)];
  }
  if (im.bitsPerPixel == 32) {
    const uint8_t* p = row + 4 * c;
    return static_cast<uint32_t>(p[3]) << 24 | p[2] << 16 | p[1] << 8 | p[0];
  }
  // Only 16 and 24 bits arrive here, so ModelColor does not touch the null table, and the top byte
  // of the result is 0.
  return ModelColor(im, nullptr, c, r);
}

// Samples one channel, chosen by shift, at a 16.16 fixed-point position. Positions outside the
// picture are allowed: -0x4000 >> 16 is -1, so both columns clamp to 0 and the edge pixel is mixed
// with itself.
uint32_t ModelBilinear(const DecodedImage& im, int64_t x, int64_t y, int shift) {
  auto clampTo = [](int64_t v, int64_t n) { return std::clamp<int64_t>(v, 0, n - 1); };
  const int64_t c0 = clampTo(x >> 16, im.width), c1 = clampTo((x >> 16) + 1, im.width);
  const int64_t r0 = clampTo(y >> 16, im.height), r1 = clampTo((y >> 16) + 1, im.height);
  // The upper eight bits of the fraction are the weight of the right or lower neighbour. At x =
  // 0x8000 that is 128, leaving 255 - 128 = 127 for the left one, so the two weights add up to
  // 255.
  const uint32_t fx = (x >> 8) & 0xFF, fy = (y >> 8) & 0xFF;
  auto ch = [&](int64_t c, int64_t r) { return (ModelArgb(im, c, r) >> shift) & 0xFF; };
  // The mix goes across both rows first and then down. The tests compare for equality and the
  // intermediate values are integers, so another order could round differently and fail.
  const uint32_t top = Mul(255 - fx, ch(c0, r0)) + Mul(fx, ch(c1, r0));
  const uint32_t bottom = Mul(255 - fx, ch(c0, r1)) + Mul(fx, ch(c1, r1));
  return Mul(255 - fy, top) + Mul(fy, bottom);
}

// The colour a surface of `bits` shows for a written colour.
uint32_t Shown(const TestSurface& t, uint32_t rgb) {
  // Narrow surfaces cannot hold the full colour, so the expectation is reduced in the same way: to
  // five bits per channel, or to the palette entry that ColorToPaletteIndex picks. At 24 and 32
  // bits the colour is expected unchanged.
  if (t.s.bitsPerPixel == 16) return As555(rgb);
  if (t.s.bitsPerPixel == 8) return t.table[ColorToPaletteIndex(&t.s, rgb)] & 0xFFFFFF;
  return rgb;
}

TestSurface MakeSurface(int32_t w, int32_t h, uint32_t bits) {
  TestSurface t(w, h, bits);
  // The fixed seed gives all 8-bit surfaces the same palette, so results do not depend on which
  // case created the surface.
  if (bits == 8) {
    std::vector<uint32_t> table = RandomTable(77);
    std::copy(table.begin(), table.end(), t.table.begin());
  }
  return t;
}

class Blit : public ::testing::Test {
 protected:
  // The cache is cleared without naming a surface, so it is shared between surfaces. Clearing it
  // first keeps a test independent of the tests that ran before.
  void SetUp() override { ClearColorCache(); }
};

}  // namespace

// The step is (4 << 16) / 2 = 0x20000, so the two destination pixels read columns 0 and 2. Columns
// 1 and 3 are skipped, not averaged in.
TEST_F(Blit, HalvingTakesColumnsZeroAndTwo) {
  TestImage im(4, 1, 24);
  TestSurface t(2, 1, 24);
  RasterRect dest{0, 0, 2, 1}, src{0, 0, 4, 1};
  ASSERT_EQ(StretchImageSmooth(&dest, &src, &t.s, &im.image, 0, nullptr), kSuccess);
  EXPECT_EQ(t.Color(0, 0), ModelColor(im.image, nullptr, 0, 0));
  EXPECT_EQ(t.Color(1, 0), ModelColor(im.image, nullptr, 2, 0));
}

TEST_F(Blit, SourceRectangleIsClampedInPlace) {
  TestImage im(5, 4, 24);
  TestSurface t(5, 4, 24);
  // The source spans columns -3 to 5 and rows -2 to 4. Cut to the 5 x 4 picture it becomes 0, 0,
  // 5, 4, the size of the destination, so the copy is one to one. The call writes the cut
  // rectangle back, which is why src is not const.
  RasterRect dest{0, 0, 5, 4}, src{-3, -2, 9, 7};
  ASSERT_EQ(StretchImageSmooth(&dest, &src, &t.s, &im.image, 0, nullptr), kSuccess);
  EXPECT_EQ(src.x, 0);
  EXPECT_EQ(src.y, 0);
  EXPECT_EQ(src.width, 5);
  EXPECT_EQ(src.height, 4);
  // Bottom-up storage: the top row of the picture is the last stored row.
  for (int y = 0; y < 4; ++y) {
    for (int x = 0; x < 5; ++x) EXPECT_EQ(t.Color(x, y), ModelColor(im.image, nullptr, x, 3 - y));
  }
  // A source lying beyond the picture reads only its edge (source indexes stay inside the image).
  RasterRect far{100, 100, 5, 4};
  // With kBlitTopDown the rows count from the first stored one, so the clamped position is column
  // 4 of stored row 3, the last pixel in memory.
  ASSERT_EQ(StretchImageSmooth(&dest, &far, &t.s, &im.image, kBlitTopDown, nullptr), kSuccess);
  EXPECT_EQ(t.Color(0, 0), ModelColor(im.image, nullptr, 4, 3));
}

TEST_F(Blit, NearestFromEverySourceToEverySurface) {
  for (uint32_t srcBits : {1u, 2u, 4u, 8u, 16u, 24u, 32u}) {
    for (uint32_t dstBits : {8u, 16u, 24u, 32u}) {
      for (uint32_t flags : {0u, kBlitTopDown}) {
        ClearColorCache();
        TestImage im(13, 9, srcBits, srcBits * 7 + dstBits);
        im.image.smoothing = kSmoothingBilinear;  // equal sizes copy pixel for pixel even so
        // Without kBlitBlend an indexed source is coloured by the caller's table. It is seeded
        // differently from the image's own table, so a mix-up of the two would show.
        std::vector<uint32_t> callerTable = RandomTable(srcBits);
        TestSurface t = MakeSurface(24, 20, dstBits);
        struct Case {
          RasterRect dest, src;
        };
        // The three cases are an equal-sized copy, a reduction of 9 x 7 to 7 x 5 and an
        // enlargement of 11 x 8 to 23 x 19. The last two start inside the source, so its offset is
        // tested too.
        const Case cases[] = {
            {{2, 3, 13, 9}, {0, 0, 13, 9}}, {{0, 0, 7, 5}, {3, 2, 9, 7}}, {{1, 1, 23, 19}, {2, 1, 11, 8}}};
        for (const Case& c : cases) {
          // A fresh copy for each call, because the blit may change the source rectangle.
          RasterRect src = c.src;
          const bool same = c.dest.width == src.width && c.dest.height == src.height;
          // Unequal sizes must use the nearest setting here: with bilinear smoothing the blit
          // would interpolate, and this model does not.
          im.image.smoothing = same ? kSmoothingBilinear : kSmoothingNearest;
          ASSERT_EQ(StretchImageSmooth(&c.dest, &src, &t.s, &im.image, flags, callerTable.data()), kSuccess);
          // The step is truncated once and then multiplied, not recomputed for each pixel.
          // Reducing 9 columns to 7 gives 84260, so pixel 6 reads column 3 + (6 * 84260 >> 16) = 3
          // + 7 = 10.
          const int64_t sx = (int64_t{src.width} << 16) / c.dest.width;
          const int64_t sy = (int64_t{src.height} << 16) / c.dest.height;
          for (int j = 0; j < c.dest.height; ++j) {
            const int64_t step = (j * sy) >> 16;
            // Bottom-up pictures are walked backwards through memory. For src.y = 2 and height 9
            // the first line is stored row 9 - 2 - 1 = 6, and the next one in the reduced case is
            // row 5.
            const int64_t row = (flags & kBlitTopDown) ? src.y + step : int64_t{im.image.height} - src.y - 1 - step;
            for (int i = 0; i < c.dest.width; ++i) {
              const int64_t col = std::min<int64_t>(src.x + ((i * sx) >> 16), im.image.width - 1);
              const uint32_t expect = Shown(t, ModelColor(im.image, callerTable.data(), col, row));
              ASSERT_EQ(t.Color(c.dest.x + i, c.dest.y + j), expect)
                  << srcBits << "->" << dstBits << " flags " << flags << " at " << i << "," << j;
            }
          }
        }
      }
    }
  }
}

TEST_F(Blit, BilinearFromEverySourceToEverySurface) {
  for (uint32_t srcBits : {1u, 2u, 4u, 8u, 16u, 24u, 32u}) {
    for (uint32_t dstBits : {8u, 16u, 24u, 32u}) {
      ClearColorCache();
      TestImage im(7, 6, srcBits, srcBits + 3 * dstBits);
      im.image.smoothing = kSmoothingBilinear;
      TestSurface t = MakeSurface(30, 20, dstBits);
      for (uint32_t flags : {0u, kBlitTopDown}) {
        const RasterRect dest{1, 2, 29, 17};  // enlarging: the last columns and rows sample the edge
        RasterRect src{1, 1, 6, 5};
        // No caller table is passed: the smooth path colours indexed pixels from the image's own
        // table, as ModelArgb does.
        ASSERT_EQ(StretchImageSmooth(&dest, &src, &t.s, &im.image, flags, nullptr), kSuccess);
        const int64_t sx = (int64_t{src.width} << 16) / dest.width;
        const int64_t sy = (int64_t{src.height} << 16) / dest.height;
        const bool topDown = flags & kBlitTopDown;
        const int64_t first = topDown ? src.y : int64_t{im.image.height} - src.y - 1;
        for (int j = 0; j < dest.height; ++j) {
          const int64_t y = (first << 16) + (topDown ? 1 : -1) * j * sy;
          for (int i = 0; i < dest.width; ++i) {
            const int64_t x = (int64_t{src.x} << 16) + i * sx;
            // The channels are interpolated at eight bits and only the finished colour goes
            // through Shown. Reducing the source pixels first would give other results on 8-bit
            // and 16-bit surfaces.
            const uint32_t rgb = ModelBilinear(im.image, x, y, 16) << 16 | ModelBilinear(im.image, x, y, 8) << 8 |
                                 ModelBilinear(im.image, x, y, 0);
            ASSERT_EQ(t.Color(dest.x + i, dest.y + j), Shown(t, rgb))
                << srcBits << "->" << dstBits << " flags " << flags << " at " << i << "," << j;
          }
        }
      }
    }
  }
}

TEST_F(Blit, BilinearEdgeRepeatsTheLastPixel) {
  TestImage im(2, 2, 24);
  std::fill(im.pixels.begin(), im.pixels.end(), 255);
  im.image.smoothing = kSmoothingBilinear;
  TestSurface t(9, 9, 24);
  // The step is (2 << 16) / 9 = 14563, so the last pixel samples at about 1.78. Its right
  // neighbour would be column 2, which does not exist, and column 1 is repeated instead. The limit
  // of 254 leaves room for rounding in the weighted sums.
  RasterRect dest{0, 0, 9, 9}, src{0, 0, 2, 2};
  ASSERT_EQ(StretchImageSmooth(&dest, &src, &t.s, &im.image, 0, nullptr), kSuccess);
  for (int y = 0; y < 9; ++y) {
    for (int x = 0; x < 9; ++x) EXPECT_GE(t.Color(x, y) & 0xFF, 254u) << x << "," << y;  // no black border
  }
}

TEST_F(Blit, BlendingByTransparencyAndOpacity) {
  // 32-bit: opacity 0 leaves the surface, 255 replaces it, between blends; on both paths.
  for (uint32_t smoothing : {kSmoothingNearest, kSmoothingBilinear}) {
    TestImage im(3, 1, 32);
    uint8_t* p = im.Row(0);
    // Stored as blue, green, red, opacity: an invisible pixel, an opaque 0x3C3228 and a 0x5A5046
    // of opacity 100.
    const uint8_t px[12] = {10, 20, 30, 0, 40, 50, 60, 255, 70, 80, 90, 100};
    std::memcpy(p, px, 12);
    im.image.smoothing = smoothing;
    for (uint32_t dstBits : {16u, 24u, 32u}) {
      TestSurface t(3, 1, dstBits);
      // 0x80 has its low three bits clear, so this grey survives the five bits per channel of the
      // 16-bit surface and can be compared directly.
      for (int x = 0; x < 3; ++x) t.Put(x, 0, 0x808080);
      // The fourth byte of a 32-bit surface pixel is not part of the blend. The marker must still
      // be there afterwards, even under the opaque pixel.
      if (dstBits == 32) t.At(0, 0)[3] = 0x77;
      RasterRect dest{0, 0, 3, 1}, src{0, 0, 3, 1};
      ASSERT_EQ(StretchImageSmooth(&dest, &src, &t.s, &im.image, kBlitBlend, nullptr), kSuccess);
      EXPECT_EQ(t.Color(0, 0), 0x808080u) << dstBits;
      EXPECT_EQ(t.Color(1, 0), Shown(t, 0x3C3228u)) << dstBits;
      // BlendFormula takes a transparency while the pixel stores an opacity, hence 255 - 100 =
      // 155.
      EXPECT_EQ(t.Color(2, 0), Shown(t, BlendFormula(0x808080, 0x5A5046, 255 - 100))) << dstBits;
      if (dstBits == 32) {
        EXPECT_EQ(t.At(0, 0)[3], 0x77);
      }
    }
  }
  // 8-bit: the image's own table, top byte a transparency (0 opaque).
  TestImage im8(3, 1, 8);
  im8.table[1] = 0x00112233;
  im8.table[2] = 0xFF445566;
  im8.table[3] = 0x40778899;
  im8.Row(0)[0] = 1;
  im8.Row(0)[1] = 2;
  im8.Row(0)[2] = 3;
  // An all-white caller table shows which table was read: with kBlitBlend no pixel may turn white,
  // and without the flag they must.
  std::vector<uint32_t> caller(256, 0x00FFFFFF);
  TestSurface t(3, 1, 24);
  RasterRect dest{0, 0, 3, 1}, src{0, 0, 3, 1};
  ASSERT_EQ(StretchImageSmooth(&dest, &src, &t.s, &im8.image, kBlitBlend, caller.data()), kSuccess);
  EXPECT_EQ(t.Color(0, 0), 0x112233u);
  EXPECT_EQ(t.Color(1, 0), 0u);
  // The table's top byte already is a transparency and goes into the formula as it is, unlike the
  // opacity of a 32-bit pixel.
  EXPECT_EQ(t.Color(2, 0), BlendFormula(0, 0x778899, 0x40));
  // Without the flag the caller's table serves.
  ASSERT_EQ(StretchImageSmooth(&dest, &src, &t.s, &im8.image, 0, caller.data()), kSuccess);
  EXPECT_EQ(t.Color(1, 0), 0xFFFFFFu);
  // 16-bit with the flag: an index into the image's table and an opacity.
  TestImage im16(2, 1, 16);
  im16.table[9] = 0x00A0B0C0;
  // The low byte is the index 9 in both pixels and the high byte the opacity. 64 becomes a
  // transparency of 255 - 64 = 191.
  const uint8_t px16[4] = {9, 255, 9, 64};
  std::memcpy(im16.Row(0), px16, 4);
  TestSurface u(2, 1, 24);
  RasterRect d2{0, 0, 2, 1}, s2{0, 0, 2, 1};
  ASSERT_EQ(StretchImageSmooth(&d2, &s2, &u.s, &im16.image, kBlitBlend, nullptr), kSuccess);
  EXPECT_EQ(u.Color(0, 0), 0xA0B0C0u);
  EXPECT_EQ(u.Color(1, 0), BlendFormula(0, 0xA0B0C0, 255 - 64));
  // 24-bit sources are not drawn with the flag on the nearest path.
  TestImage im24(2, 1, 24);
  TestSurface v(2, 1, 24);
  ASSERT_EQ(StretchImageSmooth(&d2, &s2, &v.s, &im24.image, kBlitBlend, nullptr), kSuccess);
  // The call reports success although the surface keeps its initial zero bytes, so a caller cannot
  // tell from the result that nothing was drawn.
  EXPECT_TRUE(std::all_of(v.bits.begin(), v.bits.end(), [](uint8_t b) { return b == 0; }));
}

TEST_F(Blit, SmoothBlendingInterpolatesAlpha) {
  TestImage im(2, 1, 8);
  im.table[0] = 0x00FF0000;  // opaque red
  im.table[1] = 0xFF0000FF;  // invisible blue
  im.Row(0)[0] = 0;
  im.Row(0)[1] = 1;
  im.image.smoothing = kSmoothingBilinear;
  TestSurface t(4, 1, 32);
  RasterRect dest{0, 0, 4, 1}, src{0, 0, 2, 1};
  ASSERT_EQ(StretchImageSmooth(&dest, &src, &t.s, &im.image, kBlitBlend, nullptr), kSuccess);
  for (int i = 0; i < 4; ++i) {
    // The step is 0x8000, so the samples lie at 0, 0.5, 1 and 1.5. The second mixes both pixels
    // about evenly in colour and in transparency. The last two see the invisible pixel alone,
    // because column 2 clamps to 1.
    const int64_t x = int64_t{i} * ((2 << 16) / 4);
    const uint32_t a = 255 - ModelBilinear(im.image, x, 0, 24);
    // Colour is interpolated without weighting it by opacity, so the invisible blue still tints
    // the half-transparent pixel between the two.
    const uint32_t rgb = ModelBilinear(im.image, x, 0, 16) << 16 | ModelBilinear(im.image, x, 0, 8) << 8 |
                         ModelBilinear(im.image, x, 0, 0);
    EXPECT_EQ(t.Color(i, 0), BlendFormula(0, rgb, 255 - a)) << i;
  }
  EXPECT_EQ(t.Color(0, 0), 0xFF0000u);
}

TEST_F(Blit, DestinationIsCutToTheSurface) {
  for (uint32_t smoothing : {kSmoothingNearest, kSmoothingBilinear}) {
    TestImage im(11, 7, 24);
    im.image.smoothing = smoothing;
    // The reference: the whole destination on a large surface.
    TestSurface big(60, 40, 24);
    RasterRect bigDest{20, 10, 31, 23}, src{1, 1, 10, 6};
    ASSERT_EQ(StretchImageSmooth(&bigDest, &src, &big.s, &im.image, 0, nullptr), kSuccess);
    TestSurface small(20, 15, 24);
    // The visible part starts 7 columns and 5 rows into the destination. Steps must come from the
    // full 31 x 23 size: pixel (0, 0) here has to equal (20 + 7, 10 + 5) = (27, 15) on the large
    // surface.
    RasterRect dest{-7, -5, 31, 23}, src2{1, 1, 10, 6};
    ASSERT_EQ(StretchImageSmooth(&dest, &src2, &small.s, &im.image, 0, nullptr), kSuccess);
    for (int y = 0; y < 15; ++y) {
      for (int x = 0; x < 20; ++x) ASSERT_EQ(small.Color(x, y), big.Color(x + 27, y + 15)) << x << "," << y;
    }
    // A destination wholly outside the surface is not an error.
    RasterRect away{100, 100, 5, 5}, src3{0, 0, 5, 5};
    EXPECT_EQ(StretchImageSmooth(&away, &src3, &small.s, &im.image, 0, nullptr), kSuccess);
  }
}

TEST_F(Blit, RefusalsAndNothingToDraw) {
  TestImage im(4, 4, 24);
  TestSurface t(4, 4, 24);
  // The sizes differ on purpose, because the smoothing setting matters only when the picture is
  // scaled.
  RasterRect dest{0, 0, 4, 4}, src{0, 0, 2, 2};
  EXPECT_EQ(StretchImageSmooth(nullptr, &src, &t.s, &im.image, 0, nullptr), kInvalidArg);
  EXPECT_EQ(StretchImageSmooth(&dest, nullptr, &t.s, &im.image, 0, nullptr), kInvalidArg);
  RasterRect flat{0, 0, 4, 0};
  EXPECT_EQ(StretchImageSmooth(&flat, &src, &t.s, &im.image, 0, nullptr), kInvalidArg);
  RasterRect negative{0, 0, -4, 4};
  EXPECT_EQ(StretchImageSmooth(&negative, &src, &t.s, &im.image, 0, nullptr), kInvalidArg);
  // Neither nearest nor bilinear: refused when scaling, but not looked at in the equal-sized call
  // below.
  im.image.smoothing = 2;
  EXPECT_EQ(StretchImageSmooth(&dest, &src, &t.s, &im.image, 0, nullptr), kFail);
  RasterRect same{0, 0, 4, 4};
  EXPECT_EQ(StretchImageSmooth(&dest, &same, &t.s, &im.image, 0, nullptr), kSuccess);  // equal sizes: nearest
  im.image.smoothing = 0;
  // A stride smaller than a row is refused.
  im.image.stride = 11;
  EXPECT_EQ(StretchImageSmooth(&dest, &src, &t.s, &im.image, 0, nullptr), kInvalidArg);
  im.image.stride = 12;
  // Nothing to draw: no surface pixels, no image pixels, a zero-sized picture or source, an odd depth.
  std::fill(t.bits.begin(), t.bits.end(), 0x5C);
  PixelSurface none{};
  EXPECT_EQ(StretchImageSmooth(&dest, &src, &none, &im.image, 0, nullptr), kSuccess);
  DecodedImage empty = im.image;
  empty.width = 0;
  EXPECT_EQ(StretchImageSmooth(&dest, &src, &t.s, &empty, 0, nullptr), kSuccess);
  empty = im.image;
  empty.pixels = nullptr;
  EXPECT_EQ(StretchImageSmooth(&dest, &src, &t.s, &empty, 0, nullptr), kSuccess);
  empty = im.image;
  empty.bitsPerPixel = 12;
  EXPECT_EQ(StretchImageSmooth(&dest, &src, &t.s, &empty, 0, nullptr), kSuccess);
  // An empty source means nothing to draw and succeeds, while an empty destination, as in flat
  // above, is an invalid argument.
  RasterRect zero{0, 0, 0, 3};
  EXPECT_EQ(StretchImageSmooth(&dest, &zero, &t.s, &im.image, 0, nullptr), kSuccess);
  EXPECT_TRUE(std::all_of(t.bits.begin(), t.bits.end(), [](uint8_t b) { return b == 0x5C; }));
}

TEST_F(Blit, SingleBilinearSample) {
  TestImage im(3, 3, 24);
  TestSurface t(1, 1, 16);
  // In pixels: 0, 0.5, 1.75, 3 and -0.25. Column 3 lies past the last one and -0.25 before the
  // first, so both ends of the clamping are covered. The row is 1.25.
  for (int64_t x : {0, 0x8000, 0x1C000, 0x30000, -0x4000}) {
    const int64_t y = 0x14000;
    uint8_t out[4] = {};
    // The result is the number of bytes for the requested output depth, here 32 bits, although the
    // surface has 16. A result of 0 means the depth or the image was refused.
    ASSERT_EQ(SampleImageBilinear(&t.s, &im.image, static_cast<int32_t>(x), static_cast<int32_t>(y), out, 24, 32, 0),
              4u);
    const uint32_t rgb = ModelBilinear(im.image, x, y, 16) << 16 | ModelBilinear(im.image, x, y, 8) << 8 |
                         ModelBilinear(im.image, x, y, 0);
    EXPECT_EQ(static_cast<uint32_t>(out[2]) << 16 | out[1] << 8 | out[0], rgb) << x;
    EXPECT_EQ(SampleImageBilinear(&t.s, &im.image, 0, 0, out, 24, 16, 0), 2u);
  }
  uint8_t out[4] = {};
  EXPECT_EQ(SampleImageBilinear(&t.s, &im.image, 0, 0, out, 24, 15, 0), 0u);
  EXPECT_EQ(SampleImageBilinear(&t.s, &im.image, 0, 0, out, 3, 24, 0), 0u);
  TestImage packed(3, 3, 24, 1, 9);  // rows of 9 bytes hold no 32-bit row
  // Read as 32 bits, a row of three pixels would need 12 bytes.
  EXPECT_EQ(SampleImageBilinear(&t.s, &packed.image, 0, 0, out, 32, 24, 0), 0u);
}
