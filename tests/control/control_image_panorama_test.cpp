// The panorama projection: its tables and integer angles at their edges, the rotation matrix, and
// drawing: a picture whose pixels encode their own column and row must show, at every pixel, the
// position the float projection gives (within a pixel on the sphere); top-down and bottom-up pictures give the same
// view; a clipped drawing equals that part of the whole; every surface depth; bad arguments; the
// bilinear blend equals its plain form; whole frames of noise pictures keep their recorded bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "control/panorama.h"
#include "render/raster.h"

using namespace control;

namespace {

constexpr double kPi = 3.14159265358979323846;

// A 24-bit picture whose pixel at (column, row from the top) holds the column in its low 12 bits and
// the row in its high 12 bits (blue, green, red bytes in memory).
struct CoordinatePicture {
  std::vector<uint8_t> pixels;
  render::DecodedImage image{};
  CoordinatePicture(uint32_t w, uint32_t h, bool topDown) {
    const uint32_t stride = (w * 3 + 3) & ~3u;
    pixels.assign(size_t{stride} * h, 0);
    for (uint32_t y = 0; y < h; ++y) {
      const uint32_t stored = topDown ? y : h - 1 - y;
      for (uint32_t x = 0; x < w; ++x) {
        const uint32_t v = x | y << 12;
        uint8_t* p = &pixels[size_t{stored} * stride + 3 * x];
        p[0] = static_cast<uint8_t>(v), p[1] = static_cast<uint8_t>(v >> 8), p[2] = static_cast<uint8_t>(v >> 16);
      }
    }
    image.kind = render::kImageKindTiff;
    image.width = w;
    image.height = h;
    image.stride = stride;
    image.bitsPerPixel = 24;
    image.pixels = pixels.data();
    image.flags = topDown ? render::kImageFlagTopDown : 0;
  }
};

struct Surface {
  std::vector<uint8_t> bits;
  std::vector<uint32_t> table;
  render::PixelSurface s;
  Surface(int32_t w, int32_t h, uint32_t depth) : table(256) {
    for (uint32_t i = 0; i < 256; ++i) table[i] = i * 0x010101u;
    bits.assign(static_cast<size_t>(render::SurfacePitchFor(w, depth)) * h, 0xCD);
    s = render::MakePixelSurface(bits.data(), w, h, depth, table.data());
  }
  uint32_t Pixel24(int32_t x, int32_t y) const {
    const uint8_t* p = &bits[static_cast<size_t>(y) * s.pitch + x * (s.bitsPerPixel / 8)];
    return p[0] | p[1] << 8 | p[2] << 16;
  }
};

// The float projection of pixel (col, row) of an element at the surface's origin: the picture column
// and row from the top (not rounded). The rotation is the projection's own 8.8 matrix (that rounding is
// part of the method); the angles are exact.
void FloatProjection(const PanoramaView& v, int32_t w, int32_t h, int32_t viewWidth, int32_t col, int32_t row,
                     uint32_t pw, uint32_t ph, double* column, double* fromTop) {
  float m[3][3];
  BuildRotationMatrix(static_cast<float>(v.pitch * 2 * kPi / 360), static_cast<float>(v.yaw * 2 * kPi / 360), 0, m, 1);
  double mi[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) mi[i][j] = std::nearbyint(m[i][j] * 256.0f);
  }
  const double fov = static_cast<float>(v.zoom * 2 * kPi / 360);
  const double f = viewWidth / (2 * std::tan(fov / 2));
  const double ray[3] = {static_cast<double>(col - w / 2), static_cast<double>(row - h / 2), f};
  double d[3] = {};
  for (int j = 0; j < 3; ++j) {
    for (int i = 0; i < 3; ++i) d[j] += ray[i] * mi[i][j];
  }
  const double lon = std::atan2(d[0], d[2]), lat = std::atan2(d[1], std::hypot(d[0], d[2]));
  const double s = pw / (2 * kPi);
  *column = lon * s + pw / 2;
  *fromTop = lat * s + ph / 2;
}

// The distance on the sphere, in picture pixels, between two positions (column, row from the top) of an
// equirectangular picture of width pw and height ph.
double SphereDistance(double c1, double r1, double c2, double r2, uint32_t pw, uint32_t ph) {
  const double s = pw / (2 * kPi);
  const double lon1 = (c1 - pw / 2.0) / s, lat1 = (r1 - ph / 2.0) / s;
  const double lon2 = (c2 - pw / 2.0) / s, lat2 = (r2 - ph / 2.0) / s;
  const double x = std::cos(lat1) * std::cos(lon1) * std::cos(lat2) * std::cos(lon2) +
                   std::cos(lat1) * std::sin(lon1) * std::cos(lat2) * std::sin(lon2) + std::sin(lat1) * std::sin(lat2);
  return std::acos(std::clamp(x, -1.0, 1.0)) * s;
}

}  // namespace

TEST(ControlImagePanorama, TablesAtTheirEdges) {
  ASSERT_EQ(PanoClassInit(), 1u);
  const int32_t* atan = PanoramaAtanTable();
  const int32_t* root = PanoramaSqrtTable();
  EXPECT_EQ(atan[0], 0);
  EXPECT_EQ(atan[1024], 411775);  // pi/4 x 2^19
  EXPECT_EQ(root[0], 1 << 19);
  EXPECT_EQ(root[2048], 741455);  // sqrt(2) x 2^19
  for (int i = 1; i < 2048; ++i) ASSERT_GT(atan[i], atan[i - 1]);
  PanoClassTerm();
}

TEST(ControlImagePanorama, AnglesAndLengths) {
  const int32_t* t = PanoramaAtanTable();
  EXPECT_EQ(PanoramaAtan2(0, 0), -kPanoramaHalfPi);
  EXPECT_EQ(PanoramaAtan2(5, 0), kPanoramaHalfPi);
  EXPECT_EQ(PanoramaAtan2(-5, 0), -kPanoramaHalfPi);
  EXPECT_EQ(PanoramaAtan2(7, 7), t[1024]);
  EXPECT_EQ(PanoramaAtan2(-7, 7), -t[1024]);
  EXPECT_EQ(PanoramaAtan2(-7, -7), t[1024] - kPanoramaPi);
  EXPECT_EQ(PanoramaAtan2(7, -7), kPanoramaPi - t[1024]);
  EXPECT_EQ(PanoramaAtan2(0, -3), kPanoramaPi);
  EXPECT_EQ(PanoramaHypot(0, 0), 0);
  EXPECT_EQ(PanoramaHypot(0, 9), 9 << 11);
  EXPECT_EQ(PanoramaHypot(9, 0), 9 << 11);
  EXPECT_NEAR(PanoramaHypot(3000, 4000), 5000 << 11, 5000 * 2048 / 1000);
  // Large rays stay exact in 64 bits: a row's Y times 2048 passes 2^31.
  EXPECT_NEAR(static_cast<double>(PanoramaAtan2(int64_t{1} << 40, int64_t{1} << 40)), 411775, 1);
  for (double angle = -3.1; angle < 3.1; angle += 0.05) {
    const int64_t a = std::llround(std::sin(angle) * 1e6), b = std::llround(std::cos(angle) * 1e6);
    EXPECT_NEAR(PanoramaAtan2(a, b) / 524288.0, std::atan2(static_cast<double>(a), static_cast<double>(b)), 1e-3);
  }
}

TEST(ControlImagePanorama, RotationMatrix) {
  float m[3][3];
  BuildRotationMatrix(0, 0, 0, m, 1);
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(m[i][j], i == j ? 1.0f : 0.0f);
  }
  const float p = 0.3f, y = -1.1f;
  BuildRotationMatrix(p, y, 0, m, 1);
  // Rx(p) x Ry(y) written out.
  const float expected[3][3] = {{std::cos(y), 0, -std::sin(y)},
                                {std::sin(p) * std::sin(y), std::cos(p), std::sin(p) * std::cos(y)},
                                {std::cos(p) * std::sin(y), -std::sin(p), std::cos(p) * std::cos(y)}};
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_NEAR(m[i][j], expected[i][j], 1e-6) << i << j;
  }
  // With a roll the order matters: Rz x Rx differs from Rx x Rz.
  float a[3][3], b[3][3];
  BuildRotationMatrix(0.4f, 0.2f, 0.7f, a, 1);
  BuildRotationMatrix(0.4f, 0.2f, 0.7f, b, 0);
  EXPECT_GT(std::fabs(a[0][1] - b[0][1]) + std::fabs(a[2][0] - b[2][0]), 1e-3);
  float twice[3][3];
  MultiplyMatrix3(a, a, twice);
  MultiplyMatrix3(a, a, a);  // in place
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) EXPECT_FLOAT_EQ(a[i][j], twice[i][j]);
  }
}

TEST(ControlImagePanorama, CoordinatePictureFollowsTheFloatProjection) {
  const uint32_t pw = 1440, ph = 720;
  CoordinatePicture picture(pw, ph, false);
  const PanoramaView views[] = {
      {0, 0, 110, 0}, {30, 10, 90, 0}, {-135, -40, 70, 0}, {179, 60, 140, 0}, {90, -89, 60, 0}};
  for (const PanoramaView& v : views) {
    Surface out(160, 120, 32);
    const render::RasterRect all{0, 0, 160, 120};
    ASSERT_EQ(RenderPanorama(v, &picture.image, &out.s, all, all, 160), base::kSuccess);
    int far = 0;
    for (int32_t row = 0; row < 120; ++row) {
      for (int32_t col = 0; col < 160; ++col) {
        double column = 0, fromTop = 0;
        FloatProjection(v, 160, 120, 160, col, row, pw, ph, &column, &fromTop);
        const uint32_t got = out.Pixel24(col, row);
        if (SphereDistance(got & 0xFFF, got >> 12, column, std::clamp(fromTop, 0.0, ph - 1.0), pw, ph) > 1.0) ++far;
      }
    }
    EXPECT_EQ(far, 0) << "yaw " << v.yaw << " pitch " << v.pitch << " fov " << v.zoom;
  }
}

TEST(ControlImagePanorama, TopDownPicturesGiveTheSameView) {
  CoordinatePicture bottomUp(720, 360, false), topDown(720, 360, true);
  for (uint32_t flags : {0u, kPanoramaSmooth}) {
    const PanoramaView v{40, 25, 100, flags};
    Surface a(96, 64, 24), b(96, 64, 24);
    const render::RasterRect all{0, 0, 96, 64};
    ASSERT_EQ(RenderPanorama(v, &bottomUp.image, &a.s, all, all, 96), base::kSuccess);
    ASSERT_EQ(RenderPanorama(v, &topDown.image, &b.s, all, all, 96), base::kSuccess);
    EXPECT_EQ(a.bits, b.bits) << flags;
  }
}

TEST(ControlImagePanorama, ClippedDrawingAndSurfaceDepths) {
  CoordinatePicture picture(720, 360, true);
  const PanoramaView v{-20, 5, 80, kPanoramaSmooth};
  const render::RasterRect element{10, 6, 100, 70};
  Surface whole(120, 80, 32);
  ASSERT_EQ(RenderPanorama(v, &picture.image, &whole.s, element, element, 400), base::kSuccess);
  Surface part(120, 80, 32);
  const render::RasterRect clip{40, 30, 25, 17};
  ASSERT_EQ(RenderPanorama(v, &picture.image, &part.s, element, clip, 400), base::kSuccess);
  for (int32_t y = 0; y < 80; ++y) {
    for (int32_t x = 0; x < 120; ++x) {
      const bool inside = x >= 40 && x < 65 && y >= 30 && y < 47;
      if (inside) {
        ASSERT_EQ(part.Pixel24(x, y), whole.Pixel24(x, y)) << x << "," << y;
      } else {
        ASSERT_EQ(part.Pixel24(x, y), 0xCDCDCDu) << x << "," << y;  // untouched
      }
    }
  }
  // 24 and 16 bits hold the same colours as 32 (16 bits by their 5-bit fields).
  Surface s24(120, 80, 24), s16(120, 80, 16);
  ASSERT_EQ(RenderPanorama(v, &picture.image, &s24.s, element, element, 400), base::kSuccess);
  ASSERT_EQ(RenderPanorama(v, &picture.image, &s16.s, element, element, 400), base::kSuccess);
  for (int32_t y = element.y; y < element.y + element.height; ++y) {
    for (int32_t x = element.x; x < element.x + element.width; ++x) {
      const uint32_t c = whole.Pixel24(x, y);
      ASSERT_EQ(s24.Pixel24(x, y), c);
      const uint8_t* p = &s16.bits[static_cast<size_t>(y) * s16.s.pitch + 2 * x];
      const uint32_t v16 = p[0] | p[1] << 8;
      ASSERT_EQ(v16, ((c >> 19) & 31) << 10 | ((c >> 11) & 31) << 5 | ((c >> 3) & 31));
    }
  }
  // 8 bits go through the surface's colour table (a grey ramp here).
  ASSERT_EQ(render::CreateRasterTables(), base::kSuccess);
  render::ClearColorCache();
  Surface s8(120, 80, 8);
  ASSERT_EQ(RenderPanorama(v, &picture.image, &s8.s, element, element, 400), base::kSuccess);
  EXPECT_NE(s8.bits[40 * s8.s.pitch + 50], 0xCD);
  render::FreeRasterTables();
}

TEST(ControlImagePanorama, PicturesAndArguments) {
  CoordinatePicture picture(64, 32, false);
  Surface out(8, 8, 32);
  const render::RasterRect all{0, 0, 8, 8};
  const PanoramaView v{0, 0, 110, 0};
  EXPECT_EQ(RenderPanorama(v, nullptr, &out.s, all, all, 8), base::kInvalidArg);
  EXPECT_EQ(RenderPanorama(v, &picture.image, nullptr, all, all, 8), base::kInvalidArg);
  EXPECT_EQ(RenderPanorama(v, &picture.image, &out.s, all, render::RasterRect{4, 4, 8, 8}, 8), base::kInvalidArg);
  EXPECT_EQ(RenderPanorama(v, &picture.image, &out.s, all, render::RasterRect{0, 0, 0, 8}, 8), base::kSuccess);
  // Fewer than 8 bits per pixel: not usable, nothing drawn.
  render::DecodedImage four = picture.image;
  four.bitsPerPixel = 4;
  EXPECT_FALSE(PanoramaPictureUsable(&four));
  EXPECT_TRUE(PanoramaPictureUsable(&picture.image));
  EXPECT_EQ(RenderPanorama(v, &four, &out.s, all, all, 8), base::kSuccess);
  EXPECT_EQ(out.Pixel24(3, 3), 0xCDCDCDu);
  // A PNG's 16-bit grey and alpha pixels show their grey through the table.
  std::vector<uint8_t> ga(64 * 32 * 2, 0);
  for (size_t i = 0; i < ga.size(); i += 2) ga[i] = 0x40, ga[i + 1] = 0x80;
  std::vector<uint32_t> ramp(256);
  for (uint32_t i = 0; i < 256; ++i) ramp[i] = i * 0x010101u;
  render::DecodedImage grey{};
  grey.kind = render::kImageKindPng;
  grey.width = 64, grey.height = 32, grey.stride = 128, grey.bitsPerPixel = 16;
  grey.pixels = ga.data();
  grey.colorTable = ramp.data();
  grey.flags = render::kImageFlagTopDown | render::kImageFlagAlpha;
  ASSERT_EQ(RenderPanorama(v, &grey, &out.s, all, all, 8), base::kSuccess);
  EXPECT_EQ(out.Pixel24(3, 3), 0x404040u);
  // A huge element: rays far from the centre stay in range.
  const render::RasterRect huge{-30000, -20000, 60000, 40000};
  CoordinatePicture big(1440, 720, false);
  ASSERT_EQ(RenderPanorama(PanoramaView{10, 20, 150, 0}, &big.image, &out.s, huge, all, 60000), base::kSuccess);
  double column = 0, fromTop = 0;
  FloatProjection(PanoramaView{10, 20, 150, 0}, 60000, 40000, 60000, 30000, 20000, 1440, 720, &column, &fromTop);
  EXPECT_LE(SphereDistance(out.Pixel24(0, 0) & 0xFFF, out.Pixel24(0, 0) >> 12, column, fromTop, 1440, 720), 1.0);
}

TEST(ControlImagePanorama, BlendAgreesWithThePlainForm) {
  // Every pair of fractions with the extreme colours, then random colours at random fractions.
  const uint32_t colours[] = {0x000000, 0xFFFFFF, 0xFF00FF, 0x00FF00, 0x808080, 0x7F017F, 0x0180FE};
  for (uint32_t fx = 0; fx < 256; ++fx) {
    for (uint32_t fy = 0; fy < 256; ++fy) {
      const uint32_t a = colours[(fx + fy) % 7], b = colours[fx % 7], c = colours[fy % 7], d = colours[(fx * fy) % 7];
      ASSERT_EQ(PanoramaBlend(a, b, c, d, fx, fy), PanoramaBlendPlain(a, b, c, d, fx, fy)) << fx << " " << fy;
    }
  }
  std::mt19937 rng(17);
  for (int i = 0; i < 200000; ++i) {
    const uint32_t a = rng() & 0xFFFFFF, b = rng() & 0xFFFFFF, c = rng() & 0xFFFFFF, d = rng() & 0xFFFFFF;
    const uint32_t fx = rng() & 0xFF, fy = rng() & 0xFF;
    ASSERT_EQ(PanoramaBlend(a, b, c, d, fx, fy), PanoramaBlendPlain(a, b, c, d, fx, fy)) << i;
  }
  // Halfway between black and white: M[128][255] + M[127][0] = 128 per channel.
  EXPECT_EQ(PanoramaBlendPlain(0xFFFFFF, 0, 0xFFFFFF, 0, 127, 0), 0x808080u);
}

namespace {

// A picture of noise (the standard Mersenne twister, the same bytes everywhere; bytes from `lowest`
// up) with `slack` bytes after each row, and a colour table for 8-bit and grey pixels.
struct NoisePicture {
  std::vector<uint8_t> pixels;
  std::vector<uint32_t> table;
  render::DecodedImage image{};
  NoisePicture(uint32_t w, uint32_t h, uint32_t bits, bool greyAlpha, bool topDown, uint32_t slack, uint32_t seed,
               uint32_t lowest = 0)
      : table(256) {
    std::mt19937 rng(seed);
    for (uint32_t& entry : table) entry = 0xFF000000u | (rng() & 0xFFFFFF);
    const uint32_t stride = (w * bits + 7) / 8 + slack;
    pixels.resize(size_t{stride} * h);
    for (uint8_t& b : pixels) b = static_cast<uint8_t>(lowest + rng() % (256 - lowest));
    image.kind = greyAlpha ? render::kImageKindPng : render::kImageKindTiff;
    image.width = w;
    image.height = h;
    image.stride = stride;
    image.bitsPerPixel = static_cast<uint16_t>(bits);
    image.pixels = pixels.data();
    image.colorTable = table.data();
    image.flags = topDown ? render::kImageFlagTopDown : 0;
  }
};

// FNV-1a over bytes, continuing from `hash`.
uint64_t Fnv1a(uint64_t hash, const uint8_t* p, size_t n) {
  for (size_t i = 0; i < n; ++i) hash = (hash ^ p[i]) * 0x100000001B3u;
  return hash;
}

}  // namespace

// Whole frames, byte for byte as recorded before the projection's pixel loops were sped up: each case
// draws a noise picture (depth, PNG grey and alpha, top-down, size, bytes after each row) into a
// surface (depth, size) through every view below, with the nearest pixel and with bilinear sampling,
// and hashes the surface after each drawing; the plain per-pixel drawing must give the same bytes. A
// change to the projection, the sampling, the blend or a pixel format shows here.
TEST(ControlImagePanorama, FramesKeepTheirBytes) {
  struct Case {
    const char* name;
    uint32_t bits;
    bool greyAlpha, topDown;
    uint32_t pw, ph, slack;
    uint32_t surfaceBits;
    int32_t sw, sh;
    render::RasterRect element, drawing;
    int32_t viewWidth;
    uint64_t digest;
  };
  const Case cases[] = {
      {"24>32", 24, false, true, 1031, 517, 1, 32, 133, 71, {0, 0, 133, 71}, {0, 0, 133, 71}, 133, 0xDB35B77EA45001BB},
      {"24>24 up", 24, false, false, 97, 51, 0, 24, 61, 37, {0, 0, 61, 37}, {0, 0, 61, 37}, 61, 0x3295A2E27733E64A},
      {"32>32", 32, false, false, 640, 320, 0, 32, 101, 67, {0, 0, 101, 67}, {0, 0, 101, 67}, 101, 0x86ECBB57762C8CCE},
      {"32>24 clip",
       32,
       false,
       true,
       255,
       129,
       4,
       24,
       90,
       60,
       {-7, 3, 120, 50},
       {5, 9, 71, 33},
       150,
       0xB84087F4DDC3729E},
      {"24>16", 24, false, true, 333, 167, 3, 16, 47, 45, {2, 1, 43, 41}, {2, 1, 43, 41}, 43, 0xA140ADFE7C81F8D4},
      {"16>32", 16, false, false, 201, 99, 2, 32, 65, 33, {0, 0, 65, 33}, {0, 0, 65, 33}, 65, 0x845DA6E80322626F},
      {"16 grey>24", 16, true, true, 150, 75, 0, 24, 40, 30, {0, 0, 40, 30}, {0, 0, 40, 30}, 40, 0xEB2303B9333C457A},
      {"8>32", 8, false, true, 413, 207, 1, 32, 77, 53, {0, 0, 77, 53}, {0, 0, 77, 53}, 77, 0x1874B878B2026123},
      {"8>8", 8, false, false, 129, 63, 3, 8, 35, 27, {0, 0, 35, 27}, {0, 0, 35, 27}, 35, 0xF0439B1DB2E20B2E},
      {"24 tiny>32", 24, false, true, 3, 2, 0, 32, 33, 9, {0, 0, 33, 9}, {0, 0, 33, 9}, 33, 0xF0BA538EF30B6C03},
  };
  const PanoramaView views[] = {{0, 0, 90, 0},       {37.5f, 15, 100, 0}, {-170, -60, 45, 0},  {179.9f, 85, 150, 0},
                                {90, -89.5f, 10, 0}, {-45, 30, 200, 0},   {250, -20, 0.5f, 0}, {12.25f, 44, 120, 0}};
  ASSERT_EQ(render::CreateRasterTables(), base::kSuccess);
  uint32_t seed = 1;
  for (const Case& c : cases) {
    NoisePicture picture(c.pw, c.ph, c.bits, c.greyAlpha, c.topDown, c.slack, seed++);
    Surface out(c.sw, c.sh, c.surfaceBits), plain(c.sw, c.sh, c.surfaceBits);
    out.s = render::MakePixelSurface(out.bits.data(), c.sw, c.sh, c.surfaceBits, picture.table.data());
    plain.s = render::MakePixelSurface(plain.bits.data(), c.sw, c.sh, c.surfaceBits, picture.table.data());
    render::ClearColorCache();
    uint64_t digest = 0xCBF29CE484222325u;
    for (const PanoramaView& v : views) {
      for (uint32_t flags : {0u, kPanoramaSmooth}) {
        PanoramaView view = v;
        view.flags = flags;
        ASSERT_EQ(RenderPanorama(view, &picture.image, &out.s, c.element, c.drawing, c.viewWidth), base::kSuccess);
        ASSERT_EQ(RenderPanoramaPlain(view, &picture.image, &plain.s, c.element, c.drawing, c.viewWidth),
                  base::kSuccess);
        ASSERT_EQ(out.bits, plain.bits) << c.name << ", yaw " << v.yaw << ", flags " << flags;
        digest = Fnv1a(digest, out.bits.data(), out.bits.size());
      }
    }
    EXPECT_EQ(digest, c.digest) << c.name << ": 0x" << std::hex << digest;
  }
  // Bright pictures: the blends' sums at their largest, drawn alike both ways.
  for (uint32_t bits : {24u, 32u}) {
    NoisePicture bright(301, 151, bits, false, true, 0, 99, 0xF8);
    Surface out(67, 43, 32), plain(67, 43, 32);
    const render::RasterRect all{0, 0, 67, 43};
    for (const PanoramaView& v : views) {
      const PanoramaView view{v.yaw, v.pitch, v.zoom, kPanoramaSmooth};
      ASSERT_EQ(RenderPanorama(view, &bright.image, &out.s, all, all, 67), base::kSuccess);
      ASSERT_EQ(RenderPanoramaPlain(view, &bright.image, &plain.s, all, all, 67), base::kSuccess);
      ASSERT_EQ(out.bits, plain.bits) << bits << " bits, yaw " << v.yaw;
    }
  }
  render::FreeRasterTables();
}
