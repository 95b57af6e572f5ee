// The video decoder's parts on their own: IDCT accuracy (IEEE 1180-1990), plain and SSE2 routines,
// stores, colour conversion formulas and palette, decoder behaviour on small committed streams
// (output hashes, truncated prefixes, bad headers, size changes, display order).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>

#include "media/video/colour.h"
#include "media/video/idct.h"
#include "media/video/predict.h"
#include "media/video/video_internal.h"
#include "tests/media/video/video_test_util.h"
#include "tests/support/files.h"
#include "tests/support/source_dir.h"

using namespace base;
using namespace media;
using namespace media::videotest;
using namespace tests;

using namespace media::mpegvideo;

namespace {

// Checks the decoder from its smallest routines up to whole streams. The inverse transform is
// measured against a double-precision one, each plain store and prediction routine against its
// SIMD twin on identical input, and the colour converters against integer formulas written out
// again here. Whole-stream tests read small files from the fuzzing corpus and either decode them
// in one go or open a medium, decode picture by picture, show and close, in that order. Random
// input comes from generators with fixed starting values, so a failure can be repeated.
std::string CorpusPath(const char* name) { return (SourceDir() / "fuzz/corpus/fuzz_media_video" / name).string(); }

// --- IDCT: IEEE 1180-1990 ---

struct Ieee1180Random {
  // Each combination of range and sign starts a new generator at 1, so all of them draw from the
  // same sequence.
  uint32_t x = 1;
  // Gives a whole number from -low to high, both included; low is passed as a magnitude. The first
  // call of Next(256, 255) makes x 1103527590, about 0.5139 of the full scale, so v is about 263.1
  // and the result 263 - 256 = 7.
  int Next(int low, int high) {
    // The unsigned product wraps modulo 2 to the 32nd, which the sequence relies on; signed
    // arithmetic would overflow.
    x = x * 1103515245u + 12345u;
    uint32_t i = x & 0x7ffffffeu;
    double v = double(i) / double(0x7fffffff) * double(low + high + 1);
    return int(v) - low;
  }
};

// Works in two passes, rows into tmp and then columns into out. The basis is orthonormal, so the
// inverse is the same sum with the table indices exchanged. A flat block of 255 gets a first
// coefficient of 8 x 255 = 2040.
void ReferenceTransform(const double in[64], double out[64], bool inverse) {
  static double c[8][8];
  static bool ready = false;
  // The table is filled by the first call and kept for the tens of thousands of later ones.
  if (!ready) {
    for (int u = 0; u < 8; ++u)
      for (int x = 0; x < 8; ++x)
        c[u][x] = (u ? 0.5 : 0.5 / std::sqrt(2.0)) * std::cos((2 * x + 1) * u * 3.14159265358979323846 / 16);
    ready = true;
  }
  double tmp[64];
  for (int r = 0; r < 8; ++r)
    for (int k = 0; k < 8; ++k) {
      double s = 0;
      for (int j = 0; j < 8; ++j) s += inverse ? c[j][k] * in[8 * r + j] : c[k][j] * in[8 * r + j];
      tmp[8 * r + k] = s;
    }
  for (int col = 0; col < 8; ++col)
    for (int k = 0; k < 8; ++k) {
      double s = 0;
      for (int j = 0; j < 8; ++j) s += inverse ? c[j][k] * tmp[8 * j + col] : c[k][j] * tmp[8 * j + col];
      out[8 * k + col] = s;
    }
}

TEST(VideoIdct, MeetsIeee1180) {
  // Each pair is the lower magnitude and the upper bound for Next, so the first one means -256 to
  // 255.
  const int ranges[3][2] = {{256, 255}, {5, 5}, {300, 300}};
  for (const auto& range : ranges) {
    for (int sign : {1, -1}) {
      Ieee1180Random rnd;
      double errSum[64] = {}, sqSum[64] = {};
      int peak = 0;
      const int kBlocks = 10000;
      for (int b = 0; b < kBlocks; ++b) {
        double pixels[64], coef[64], ref[64];
        // The sign is applied after drawing, so the second run sees the same blocks negated.
        for (double& p : pixels) p = sign * rnd.Next(range[0], range[1]);
        ReferenceTransform(pixels, coef, false);
        int16_t block[64];
        double rounded[64];
        for (int i = 0; i < 64; ++i) {
          double v = std::floor(coef[i] + 0.5);
          // Keeps the coefficients in 12 bits. A flat block of 300 would otherwise reach 2400.
          v = std::min(2047.0, std::max(-2048.0, v));
          rounded[i] = v;
          block[i] = static_cast<int16_t>(v);
        }
        // The reference starts from the rounded coefficients, the same input as the routine under
        // test. Starting from the exact ones would charge the rounding loss to the routine.
        ReferenceTransform(rounded, ref, true);
        // Works in place: block holds coefficients before the call and samples after it.
        InverseDct8x8(block);
        for (int i = 0; i < 64; ++i) {
          // Both results are limited to -256 to 255 before they are compared, so differences
          // beyond that range do not count.
          int r = int(std::min(255.0, std::max(-256.0, std::floor(ref[i] + 0.5))));
          int t = std::min(255, std::max(-256, int(block[i])));
          int e = t - r;
          peak = std::max(peak, std::abs(e));
          // Signed errors show a bias, squares show the size of the error; both are kept per
          // position, so one bad position cannot hide in the average of the block.
          errSum[i] += e;
          sqSum[i] += e * e;
        }
      }
      double totalErr = 0, totalSq = 0, worstMse = 0, worstMean = 0;
      for (int i = 0; i < 64; ++i) {
        totalErr += errSum[i];
        totalSq += sqSum[i];
        worstMse = std::max(worstMse, sqSum[i] / kBlocks);
        worstMean = std::max(worstMean, std::fabs(errSum[i] / kBlocks));
      }
      SCOPED_TRACE(testing::Message() << "range " << range[0] << " sign " << sign);
      // Since no error may exceed 1, the next limits amount to counts: at most 600 wrong samples
      // among the 10000 at one position, and at most 12800 among all 640000. The limits on the
      // mean allow a net drift of 150 at one position and 960 overall.
      EXPECT_LE(peak, 1);
      EXPECT_LE(worstMse, 0.06);
      EXPECT_LE(totalSq / (64.0 * kBlocks), 0.02);
      EXPECT_LE(worstMean, 0.015);
      EXPECT_LE(std::fabs(totalErr) / (64.0 * kBlocks), 0.0015);
    }
  }
  // A block of zeros has to stay exactly zero; an error of one is not accepted here.
  int16_t zero[64] = {};
  InverseDct8x8(zero);
  for (int16_t v : zero) EXPECT_EQ(v, 0);
}

TEST(VideoIdct, WildCoefficientsStayDefined) {
  int16_t block[64];
  for (int16_t fill : {int16_t(32767), int16_t(-32768), int16_t(2047), int16_t(-2048)}) {
    // Alternates the value with its bitwise complement, for example 32767 with -32768. Plain
    // negation of -32768 would not fit in 16 bits.
    for (int i = 0; i < 64; ++i) block[i] = (i & 1) ? fill : static_cast<int16_t>(-fill - 1);
    InverseDct8x8(block);  // UBSan checks the arithmetic
  }
}

// --- Stores and prediction: plain against SSE2 ---

TEST(VideoStore, ClampsAsTheEdgeCasesSay) {
  // An intra store adds 128 to the coefficient and ignores the prediction: -10 gives 118, and 600
  // gives 728, cut to 255. The other store adds to the prediction: -20 + 5 = -15, cut to 0.
  struct Case {
    int16_t coefficient;
    uint8_t prediction;
    bool intra;
    uint8_t expected;
  } cases[] = {{-10, 0, true, 118}, {20, 250, false, 255},
               {-20, 5, false, 0},  {600, 0, true, 255},  // above 511: saturates, never wraps to black
               {-700, 0, true, 0},  {300, 200, false, 255}};
  for (const Case& c : cases) {
    for (int simd = 0; simd < 2; ++simd) {
      int16_t block[64];
      uint8_t pixels[64];
      for (int i = 0; i < 64; ++i) block[i] = c.coefficient, pixels[i] = c.prediction;
      if (c.intra)
        (simd ? PutBlockSimd : PutBlockPlain)(block, pixels, 8);
      else
        (simd ? AddBlockSimd : AddBlockPlain)(block, pixels, 8);
      EXPECT_EQ(pixels[0], c.expected) << c.coefficient << " simd " << simd;
      // Together with pixel 0 this covers both ends of the block, so a routine that stops early is
      // noticed.
      EXPECT_EQ(pixels[63], c.expected);
    }
  }
}

TEST(VideoStore, PlainAndSimdAgreeOnRandomBlocks) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> coef(-32768, 32767), small(-600, 600), byte(0, 255);
  for (int n = 0; n < 2000; ++n) {
    int16_t block[64];
    uint8_t a[8 * 24], b[8 * 24];
    // Odd rounds use the full 16-bit range to reach saturation, even rounds smaller values where
    // many results are not clamped.
    for (int i = 0; i < 64; ++i) block[i] = static_cast<int16_t>(n & 1 ? coef(rng) : small(rng));
    // Both buffers start with the same noise and are compared whole, so a write outside the eight
    // columns of the block shows up too.
    for (int i = 0; i < int(sizeof a); ++i) a[i] = b[i] = static_cast<uint8_t>(byte(rng));
    PutBlockPlain(block, a, 24);
    PutBlockSimd(block, b, 24);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof a));
    // The add goes on top of the rows just stored, which serve as its prediction.
    AddBlockPlain(block, a, 24);
    AddBlockSimd(block, b, 24);
    ASSERT_EQ(0, std::memcmp(a, b, sizeof a));
  }
}

TEST(VideoPredict, PlainAndSimdAgreeOnRandomInput) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(0, 255);
  const int stride = 40;
  // Half-pixel prediction reads one line and one column past the block, so 16 lines need 17 lines
  // of source.
  std::vector<uint8_t> src(stride * 18), dst0(stride * 17), dst1(stride * 17);
  for (int round = 0; round < 200; ++round) {
    for (auto& v : src) v = static_cast<uint8_t>(byte(rng));
    for (auto& v : dst0) v = static_cast<uint8_t>(byte(rng));
    for (int entry = 0; entry < 8; ++entry) {
      for (int width : {16, 8}) {
        const PredictRoutine* table = width == 16 ? kPredict16 : kPredict8;
        for (int lines : {4, 8, 16}) {
          // Both sides must start from the same destination, because the averaging entries also
          // read it. Comparing the whole vectors also catches writes beyond the block.
          dst1 = dst0;
          std::vector<uint8_t> plain = dst0;
          table[entry](src.data(), plain.data(), stride, lines);
          // The table holds the plain routines at 0 to 7 and their SIMD twins eight places further
          // on.
          table[entry + 8](src.data(), dst1.data(), stride, lines);
          ASSERT_EQ(plain, dst1) << "entry " << entry << " width " << width << " lines " << lines;
        }
      }
    }
  }
}

TEST(VideoPredict, AveragesRoundUp) {
  // A bidirectional half-xy prediction: (p + ((a + b + c + d + 2) >> 2) + 1) >> 1.
  uint8_t src[2 * 17] = {};
  src[0] = 10, src[1] = 11, src[17] = 12, src[18] = 14;  // (10 + 11 + 12 + 14 + 2) >> 2 = 12
  // A stride of 17 is the narrowest that fits 16 pixels and the extra column read for the
  // horizontal half step.
  uint8_t dst[2 * 17] = {};
  dst[0] = 15;
  for (int simd = 0; simd < 2; ++simd) {
    uint8_t out[2 * 17];
    std::memcpy(out, dst, sizeof out);
    kPredict16[7 + 8 * simd](src, out, 17, 1);
    EXPECT_EQ(out[0], 14);  // (15 + 12 + 1) >> 1
  }
}

// --- Colour conversion ---

const ColourTables& Tables() { return *SharedColourTables(); }

// The argument carries 8 fraction bits, which are cut off, not rounded, before clamping. For Y
// 235, 219 x 298 = 65262 gives 254; for Y 236, 65560 gives 256, clamped to 255.
uint8_t Formula(int v) { return static_cast<uint8_t>(std::min(255, std::max(0, v >> 8))); }

TEST(VideoColour, TablesFollowTheFormulas) {
  const ColourTables& t = Tables();
  EXPECT_EQ(t.clamp[5], 5);
  EXPECT_EQ(t.clamp[300], 255);
  // Negative values reach the table through a 10-bit mask: -3 becomes index 1021, so the upper
  // part of the table has to hold zeros for them.
  EXPECT_EQ(t.clamp[(-3) & 0x3FF], 0);
  struct Case {
    int y, cb, cr;
    uint8_t r, g, b;
  } cases[] = {{16, 128, 128, 0, 0, 0},
               {235, 128, 128, 254, 254, 254},
               {236, 128, 128, 255, 255, 255},
               {255, 128, 128, 255, 255, 255}};
  for (const Case& c : cases) {
    uint8_t y[4] = {uint8_t(c.y), uint8_t(c.y), uint8_t(c.y), uint8_t(c.y)}, cb[1] = {uint8_t(c.cb)},
            cr[1] = {uint8_t(c.cr)};
    // The final zero is the mmx member, which selects the plain routines.
    VideoPicture p{y, cb, cr, 2, 2, 1, 1, 1, 0};
    uint8_t out[2 * 2 * 3];
    ASSERT_EQ(ConvertPicture(p, out, 6, kConvertFrame, kVideoFormat24), 0);
    // Pixels are stored blue first.
    EXPECT_EQ(out[0], c.b);
    EXPECT_EQ(out[1], c.g);
    EXPECT_EQ(out[2], c.r);
  }
}

TEST(VideoColour, RandomPicturesMatchTheFormulasExactly) {
  std::mt19937 rng(3);
  std::uniform_int_distribution<int> byte(0, 255);
  for (uint32_t chroma : {1u, 2u}) {
    const uint32_t w = 32, h = 16, cw = 16, ch = chroma == 1 ? 8 : 16;
    std::vector<uint8_t> y(w * h), cb(cw * ch), cr(cw * ch);
    for (auto* plane : {&y, &cb, &cr})
      for (auto& v : *plane) v = static_cast<uint8_t>(byte(rng));
    VideoPicture p{y.data(), cb.data(), cr.data(), w, h, cw, ch, chroma, 0};
    for (uint32_t mode : {kConvertFrame, kConvertTopField, kConvertBottomField}) {
      // A field conversion gives half as many lines as a frame conversion.
      uint32_t lines = mode == kConvertFrame ? h : h / 2;
      std::vector<uint8_t> rgb32(w * lines * 4, 0xEE), rgb24(w * lines * 3), rgb16(w * lines * 2), yuy2(w * lines * 2);
      ASSERT_EQ(ConvertPicture(p, rgb32.data(), w * 4, mode, kVideoFormat32), 0);
      ASSERT_EQ(ConvertPicture(p, rgb24.data(), w * 3, mode, kVideoFormat24), 0);
      ASSERT_EQ(ConvertPicture(p, rgb16.data(), w * 2, mode, kVideoFormat16), 0);
      ASSERT_EQ(ConvertPicture(p, yuy2.data(), w * 2, mode, kVideoFormatYuy2), chroma == 1 ? 0 : -1);
      for (uint32_t k = 0; k < lines; ++k) {
        uint32_t ly = mode == kConvertFrame ? k : 2 * k + (mode == kConvertBottomField);
        uint32_t cy = chroma == 2 ? ly : mode == kConvertFrame ? k / 2 : 2 * (k / 2) + (mode == kConvertBottomField);
        for (uint32_t x = 0; x < w; ++x) {
          // The factors are scaled by 256, which Formula removes again. Two neighbouring pixels
          // share one chroma sample, hence x / 2.
          int l = (y[ly * w + x] - 16) * 298, u = cb[cy * cw + x / 2] - 128, v = cr[cy * cw + x / 2] - 128;
          uint8_t r = Formula(l + 359 * v), g = Formula(l - 183 * v - 88 * u), b = Formula(l + 454 * u);
          const uint8_t* q = &rgb32[(k * w + x) * 4];
          ASSERT_EQ(q[0], b);
          ASSERT_EQ(q[1], g);
          ASSERT_EQ(q[2], r);
          ASSERT_EQ(q[3], 0xEE);  // the fourth byte is not written
          const uint8_t* t = &rgb24[(k * w + x) * 3];
          ASSERT_EQ(t[0], b);
          ASSERT_EQ(t[2], r);
          uint16_t s = static_cast<uint16_t>(rgb16[(k * w + x) * 2] | (rgb16[(k * w + x) * 2 + 1] << 8));
          // Five bits per colour with blue lowest; bit 15 stays clear, so white is 0x7FFF.
          ASSERT_EQ(s, (b >> 3) | ((g >> 3) << 5) | ((r >> 3) << 10));
          if (chroma == 1) {
            // Two pixels take four bytes: luma, cb, luma, cr. Luma therefore sits at even offsets
            // and the shared chroma at 1 and 3 of each group.
            ASSERT_EQ(yuy2[k * w * 2 + 2 * x], y[ly * w + x]);
            ASSERT_EQ(yuy2[k * w * 2 + 4 * (x / 2) + 1], cb[cy * cw + x / 2]);
            ASSERT_EQ(yuy2[k * w * 2 + 4 * (x / 2) + 3], cr[cy * cw + x / 2]);
          }
        }
      }
      // The SSE2 YUY2 routine gives the same bytes; 4:2:2 YUY2 exists only there.
      std::vector<uint8_t> simd(w * lines * 2);
      VideoPicture ps = p;
      ps.mmx = HasMmx();
      if (ps.mmx) {
        ASSERT_EQ(ConvertPicture(ps, simd.data(), w * 2, mode, kVideoFormatYuy2), 0);
        // For 4:2:2 there is no plain output to compare with, so only the return value counts.
        if (chroma == 1) {
          EXPECT_EQ(simd, yuy2);
        }
      }
    }
  }
}

TEST(VideoColour, SixteenBitGreenOvershootStaysInItsField) {
  // Y 255, Cb 0, Cr 0: green overshoots (255 + 183/256 x 128 + 88/256 x 128) and red is low.
  uint8_t y[4] = {255, 255, 255, 255}, cb[1] = {0}, cr[1] = {0};
  VideoPicture p{y, cb, cr, 2, 2, 1, 1, 1, 0};
  uint8_t out[8];
  ASSERT_EQ(ConvertPicture(p, out, 4, kConvertFrame, kVideoFormat16), 0);
  uint16_t v = static_cast<uint16_t>(out[0] | (out[1] << 8));
  EXPECT_EQ((v >> 5) & 31, 31);
  // Red is (71222 - 45952) >> 8 = 98, so its field holds 12. Unclamped green would be 413 >> 3 =
  // 51, whose sixth bit would spill into red and make it 13.
  int red = Formula((255 - 16) * 298 + 359 * -128);
  EXPECT_EQ((v >> 10) & 31, red >> 3);
  EXPECT_EQ(v & 0x8000, 0);
}

TEST(VideoColour, PaletteAndDither) {
  const ColourTables& t = Tables();
  // The colours start after two 16-bit little-endian words, which the next two checks read.
  const uint8_t* entries = t.palette + 4;
  EXPECT_EQ(t.palette[0] | (t.palette[1] << 8), 0x300);
  EXPECT_EQ(t.palette[2] | (t.palette[3] << 8), 256);
  // Index 16 + 4 x 1 + 2: Y 24, U -16, V 16.
  int i = 16 + 4 + 2;
  // These factors carry 16 fraction bits, and adding 0x8000 rounds to the nearest value. For this
  // index yf is 610472, which gives red 35, green 3 and a negative blue that is clipped to 0.
  int64_t yf = int64_t(24 - 16) * 76309;
  auto clip = [](int64_t v) { return int(std::min<int64_t>(255, std::max<int64_t>(0, v))); };
  EXPECT_EQ(entries[4 * i], clip((yf + 104597 * 16 + 0x8000) >> 16));
  EXPECT_EQ(entries[4 * i + 1], clip((yf - 25675 * -16 - 53279 * 16 + 0x8000) >> 16));
  EXPECT_EQ(entries[4 * i + 2], clip((yf + 132201 * -16 + 0x8000) >> 16));
  // This second copy of the colours begins each entry with blue, where the first begins with red.
  const uint8_t* quads = t.palette + kVideoPaletteQuadsOffset;
  EXPECT_EQ(quads[4 * i], entries[4 * i + 2]);
  for (int k : {0, 15, 240, 255}) EXPECT_EQ(entries[4 * k] | entries[4 * k + 1] | entries[4 * k + 2], 0);
  // Luma levels 1 to 14 take the high four bits of an index and chroma the low four, so 0 to 15
  // and 240 to 255 are not produced. The tables are indexed by sample plus dither, which reaches
  // 255 + 15 = 270 for luma and, as chroma is halved first, 127 + 15 = 142 for chroma.
  EXPECT_EQ(t.lumaIndex[0], 16);
  EXPECT_EQ(t.lumaIndex[271], 14 * 16);
  EXPECT_EQ(t.cbIndex[143], 12);
  EXPECT_EQ(t.crIndex[0], 0);
  // 8-bit conversion: index = luma | cb | cr levels with the ordered dither of the output line.
  uint8_t y[16], cb[4], cr[4];
  std::memset(y, 100, sizeof y);
  std::memset(cb, 90, sizeof cb);
  std::memset(cr, 200, sizeof cr);
  VideoPicture p{y, cb, cr, 4, 4, 2, 2, 1, 0};
  uint8_t out[16];
  ASSERT_EQ(ConvertPicture(p, out, 4, kConvertFrame, kVideoFormat8), 0);
  // Holds each threshold from 0 to 15 once. Row 1, column 0 adds 12, so that pixel combines
  // lumaIndex[112], cbIndex[57] and crIndex[112].
  const uint8_t d[4][4] = {{0, 8, 2, 10}, {12, 4, 14, 6}, {3, 11, 1, 9}, {15, 7, 13, 5}};
  for (int r = 0; r < 4; ++r)
    for (int c = 0; c < 4; ++c)
      EXPECT_EQ(out[4 * r + c], t.lumaIndex[100 + d[r][c]] | t.cbIndex[45 + d[r][c]] | t.crIndex[100 + d[r][c]]);
  // 4:2:2 has no 8-bit routine: the target keeps its content.
  VideoPicture p422{y, cb, cr, 4, 2, 2, 2, 2, 0};
  uint8_t keep[8];
  std::memset(keep, 0x5A, sizeof keep);
  EXPECT_EQ(ConvertPicture(p422, keep, 4, kConvertFrame, kVideoFormat8), -1);
  EXPECT_EQ(keep[0], 0x5A);
  VideoPicture p444{y, cb, cr, 4, 2, 4, 2, 3, 0};
  // The 32-bit target accepts 4:2:0 and 4:2:2, so the refusal is due to chroma format 3. It has to
  // come before any write, since keep has 8 bytes and the picture would need 32.
  EXPECT_EQ(ConvertPicture(p444, keep, 4, kConvertFrame, kVideoFormat32), -1);
}

// --- Decoder on committed streams ---

uint64_t Fnv(const DecodedVideo& v) {
  uint64_t h = 1469598103934665603ull;
  for (const auto& f : v.frames)
    for (uint8_t b : f) h = (h ^ b) * 1099511628211ull;
  return h;
}

struct Fixture {
  const char* file;
  uint32_t width, height, chromaFormat, pictures;
  uint64_t hash;  // FNV-1a of all pictures, cropped planar YUV (checked against ffmpeg natively)
};

const Fixture kFixtures[] = {
    {"interlaced_mpeg2.m2v", 64, 48, 1, 8, 0x6ab72aa951d990d5ull},
    {"odd_mpeg1.m1v", 50, 34, 1, 8, 0xe564c8bb857240b2ull},
    {"chroma422.m2v", 48, 32, 2, 6, 0xb442d2f64e898a78ull},
    {"dualprime.m2v", 64, 64, 1, 6, 0x954e0490996e8cffull},
};

TEST(VideoDecoderFixtures, DecodeToTheRecordedPictures) {
  for (const Fixture& f : kFixtures) {
    std::vector<uint8_t> bytes = ReadFileBytes(CorpusPath(f.file));
    ASSERT_FALSE(bytes.empty()) << f.file;
    // Forcing the plain routines here and the SIMD ones in the next line makes both paths answer
    // to the same hash.
    DecodedVideo plain = DecodeBytes(bytes, 0);
    DecodedVideo simd = DecodeBytes(bytes, 1);
    ASSERT_TRUE(plain.opened) << f.file;
    EXPECT_EQ(plain.width, f.width);
    EXPECT_EQ(plain.height, f.height);
    EXPECT_EQ(plain.chromaFormat, f.chromaFormat);
    EXPECT_EQ(plain.frames.size(), f.pictures) << f.file;
    EXPECT_EQ(plain.stats.errors, 0u);
    EXPECT_EQ(Fnv(plain), Fnv(simd)) << f.file;
    std::printf("%s %016llx\n", f.file, static_cast<unsigned long long>(Fnv(plain)));
    // A hash of 0 leaves this comparison out, and the line printed above shows the value to record
    // for a new stream.
    if (f.hash) {
      EXPECT_EQ(Fnv(plain), f.hash) << f.file;
    }
  }
}

TEST(VideoDecoderFixtures, TruncatedPrefixesAreRefusedCleanly) {
  for (const Fixture& f : kFixtures) {
    std::vector<uint8_t> bytes = ReadFileBytes(CorpusPath(f.file));
    ASSERT_FALSE(bytes.empty());
    // Every prefix through the headers and the first slices, then every seventh byte.
    for (size_t n = 0; n < bytes.size(); n += n < 700 ? 1 : 7) {
      // A copy, not just a shorter length over the full data, puts the end of the input at the end
      // of its own buffer, where a memory checker can notice a read beyond it.
      std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + n);
      DecodedVideo v = DecodeBytes(prefix, -1, 1 << 14);
      // A prefix too short to open has no pictures and meets the bound as well.
      EXPECT_LE(v.frames.size(), f.pictures);
    }
  }
}

TEST(VideoDecoderFixtures, MutatedStreamsDecodeWithoutHarm) {
  std::mt19937 rng(5);
  for (const Fixture& f : kFixtures) {
    std::vector<uint8_t> bytes = ReadFileBytes(CorpusPath(f.file));
    for (int round = 0; round < 60; ++round) {
      // Starts from the intact stream each round, so damage does not pile up.
      std::vector<uint8_t> m = bytes;
      // Flips one to eight bits, depending on the round. No result is checked: the test passes if
      // every decode returns without a crash or a sanitizer report.
      for (int k = 0; k < 1 + round % 8; ++k) m[rng() % m.size()] ^= static_cast<uint8_t>(1u << (rng() % 8));
      DecodeBytes(m, -1, 1 << 14);
    }
  }
}

std::vector<uint8_t> Fixture0() { return ReadFileBytes(CorpusPath("interlaced_mpeg2.m2v")); }

TEST(VideoDecoderHeaders, StreamMustBeginWithASequenceHeader) {
  std::vector<uint8_t> bytes = Fixture0();
  // Drop the sequence header: the stream now begins with its extension or group header.
  size_t gop = 4;
  while (gop + 4 < bytes.size() &&
         !(bytes[gop] == 0 && bytes[gop + 1] == 0 && bytes[gop + 2] == 1 && bytes[gop + 3] == 0xB8))
    ++gop;
  std::vector<uint8_t> noSequence(bytes.begin() + gop, bytes.end());
  EXPECT_FALSE(DecodeBytes(noSequence).opened);
  // Marker bit of the sequence header cleared (bit 2 of byte 10): 1010 at creation.
  std::vector<uint8_t> marker = bytes;
  // The start code takes 4 bytes, the two sizes 3, aspect and frame rate 1, and the 18-bit bit
  // rate ends two bits into byte 10. The marker is the next bit, counted from the top, which is
  // mask 0x20.
  marker[10] &= ~0x20;
  EXPECT_FALSE(DecodeBytes(marker).opened);
  // Zero width.
  std::vector<uint8_t> zero = bytes;
  zero[4] = 0;
  // The 12-bit width ends in the upper half of byte 5; the lower half belongs to the height and is
  // kept, so only the width becomes zero.
  zero[5] &= 0x0F;
  EXPECT_FALSE(DecodeBytes(zero).opened);
}

TEST(VideoDecoderHeaders, FrameRatesAndInformationText) {
  std::vector<uint8_t> bytes = Fixture0();
  MemoryMedium medium{bytes.data(), bytes.size()};
  VideoMedium m;
  ASSERT_EQ(OpenVideoMedium(ReadMemoryMedium, &medium, &m), 0);
  VideoSequenceInfo info;
  GetVideoSequenceInfo(m.decoder, &info);
  EXPECT_FLOAT_EQ(info.frameRate, 25.0f);
  EXPECT_EQ(info.progressiveSequence, 0);
  // Fails because no picture has been decoded yet.
  EXPECT_EQ(ShowPicture(m.decoder, nullptr, nullptr, 0), static_cast<int32_t>(kFail));
  ASSERT_EQ(DecodePicture(m.decoder), 0);
  // The first reference picture is not shown before the next one: nothing decoded to show yet.
  VideoPicture p;
  EXPECT_FALSE(GetDisplayPicture(m.decoder, 0, &p, nullptr));
  // With 1 as second argument the picture held back is handed out at once.
  EXPECT_TRUE(GetDisplayPicture(m.decoder, 1, &p, nullptr));
  char text[2048];
  uint32_t n = FormatInfo(m.decoder, text, sizeof text);
  EXPECT_EQ(n, std::strlen(text));
  // The text gives the coded size. The displayed height is 48, but an interlaced sequence rounds
  // up to a multiple of 32, so that each field has whole macroblock rows.
  EXPECT_NE(std::string(text).find("Frame Information\r\n\r\nMPEG2  64 x 64 pixel\r\nframe rate: 25 fps\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(std::string(text).find("profile and level: Main Main\r\n"), std::string::npos) << text;
  EXPECT_NE(std::string(text).find("progseq: no\r\n"), std::string::npos);
  EXPECT_NE(std::string(text).find(std::string("MMX support: ") + (HasMmx() ? "yes" : "no")), std::string::npos);
  char small[20];
  // A short buffer cuts the text and still gets its terminator: 19 characters fit in 20 bytes, and
  // the return value counts what was written.
  EXPECT_EQ(FormatInfo(m.decoder, small, sizeof small), 19u);
  EXPECT_STREQ(small, "Frame Information\r\n");
  CloseVideoMedium(&m);
}

// Stands in for the screen with plain memory. Lock hands out the pixel buffer, so the test must
// size it for pitch times lines before the first show; Present only counts its calls.
class FakeTarget : public VideoOutputTarget {
 public:
  std::vector<uint8_t> pixels;
  int presents = 0;
  uint32_t format = kVideoFormatYuy2;
  ptrdiff_t pitch = 64 * 2;
  int32_t Lock(uint8_t** p, ptrdiff_t* pitchOut, uint32_t* formatOut) override {
    *p = pixels.data();
    *pitchOut = pitch;
    *formatOut = format;
    return 0;
  }
  void Unlock() override {}
  int32_t Present(void*) override { return ++presents, 0; }
};

TEST(VideoDecoderDisplay, InterlacedPicturesShowOneField) {
  std::vector<uint8_t> bytes = Fixture0();
  MemoryMedium medium{bytes.data(), bytes.size()};
  VideoMedium m;
  ASSERT_EQ(OpenVideoMedium(ReadMemoryMedium, &medium, &m), 0);
  FakeTarget target;
  // Room for one field of the 64 coded lines, filled with a value that shows whether anything was
  // drawn.
  target.pixels.assign(64 * 2 * 32, 0x77);
  ASSERT_EQ(DecodePicture(m.decoder), 0);
  ASSERT_EQ(ShowPicture(m.decoder, &target, nullptr, 0), 0);
  EXPECT_EQ(target.pixels[0], 0x77);  // the first picture is not on screen yet
  ASSERT_EQ(DecodePicture(m.decoder), 0);
  ASSERT_EQ(ShowPicture(m.decoder, &target, nullptr, 0), 0);
  // Both shows reach Present, even the first one, which left the pixels untouched.
  EXPECT_EQ(target.presents, 2);
  // Mode 2: 64 x 32 lines of YUY2 (half height), from the top field.
  VideoPicture p;
  uint32_t mode = 0;
  ASSERT_TRUE(GetDisplayPicture(m.decoder, 0, &p, &mode));
  EXPECT_EQ(mode, kConvertTopField);
  for (int k = 0; k < 32; ++k) ASSERT_EQ(target.pixels[k * 128 + 2], p.y[2 * k * 64 + 1]);
  CloseVideoMedium(&m);
}

TEST(VideoDecoderHeaders, LaterSequenceOfAnotherSizeEndsTheStream) {
  std::vector<uint8_t> a = ReadFileBytes(CorpusPath("interlaced_mpeg2.m2v"));
  std::vector<uint8_t> b = ReadFileBytes(CorpusPath("dualprime.m2v"));
  std::vector<uint8_t> both = a;
  both.insert(both.end(), b.begin(), b.end());  // 64 x 48 then 64 x 64 pictures
  DecodedVideo v = DecodeBytes(both);
  DecodedVideo first = DecodeBytes(a);
  ASSERT_TRUE(v.opened);
  EXPECT_EQ(v.width, 64u);
  EXPECT_EQ(v.height, 48u);
  // The change of size counts as the end of the stream, not as an error, and the size reported
  // stays that of the first header.
  EXPECT_EQ(v.stats.errors, 0u);
  EXPECT_EQ(v.frames.size(), first.frames.size());  // the pictures of the first stream, then the end
}

TEST(VideoDecoderReference, FieldModesMatchFfmpegFieldFilter) {
  if (!HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
  TempDir dir;
  std::string in = CorpusPath("interlaced_mpeg2.m2v");
  for (const char* field : {"top", "bottom"}) {
    std::string ref = dir / (std::string(field) + ".yuv");
    ASSERT_TRUE(videotest::Run("ffmpeg -y -v error -i " + in + " -vf field=" + field +
                               " -fps_mode passthrough -f rawvideo -pix_fmt yuv420p " + ref));
    std::vector<uint8_t> expected = ReadFileBytes(ref);
    std::vector<uint8_t> bytes = ReadFileBytes(in);
    MemoryMedium medium{bytes.data(), bytes.size()};
    VideoMedium m;
    ASSERT_EQ(OpenVideoMedium(ReadMemoryMedium, &medium, &m), 0);
    uint32_t mode = std::strcmp(field, "top") == 0 ? kConvertTopField : kConvertBottomField;
    // One field of the 64 x 48 picture: 64 x 24 luma and two chroma planes of 32 x 12, 2304 bytes
    // in all.
    const size_t frameBytes = 64 * 24 + 2 * 32 * 12;
    size_t index = 0;
    // The two start at opposite ends because worst keeps the lowest value of the right field and
    // wrongBest the highest of the wrong one.
    double worst = 99, wrongBest = 0;
    DecodeAllPictures(
        m.decoder,
        [&](const VideoPicture& p) {
          std::vector<uint8_t> yuy2(size_t(p.width) * p.height);  // coded size: 64 x 32 field lines
          // A failed ASSERT leaves only this callback, not the test, and decoding goes on with the
          // next picture.
          ASSERT_EQ(ConvertPicture(p, yuy2.data(), 128, mode, kVideoFormatYuy2), 0);
          std::vector<uint8_t> fromYuy2;  // back to planar field pictures
          // Takes 24 of the 32 lines, as the rest is padding of the coded height that ffmpeg does
          // not output.
          for (int k = 0; k < 24; ++k)
            for (int x = 0; x < 64; ++x) fromYuy2.push_back(yuy2[k * 128 + 2 * x]);
          // Offset 1 is cb and 3 is cr. Each chroma line of a 4:2:0 field serves two output lines,
          // so every second one is enough to rebuild the plane.
          for (int c : {1, 3})
            for (int k = 0; k < 24; k += 2)
              for (int x = 0; x < 32; ++x) fromYuy2.push_back(yuy2[k * 128 + 4 * x + c]);
          ASSERT_LE((index + 1) * frameBytes, expected.size());
          worst = std::min(worst, Psnr(fromYuy2.data(), expected.data() + index * frameBytes, frameBytes));
          std::vector<uint8_t> other(size_t(p.width) * p.height);
          // Converts the opposite field as a counter-check and compares its luma alone with the
          // same reference picture.
          ConvertPicture(p, other.data(), 128, mode == kConvertTopField ? kConvertBottomField : kConvertTopField,
                         kVideoFormatYuy2);
          std::vector<uint8_t> otherY;
          for (int k = 0; k < 24; ++k)
            for (int x = 0; x < 64; ++x) otherY.push_back(other[k * 128 + 2 * x]);
          wrongBest = std::max(wrongBest, Psnr(otherY.data(), expected.data() + index * frameBytes, 64 * 24));
          ++index;
        },
        nullptr);
    CloseVideoMedium(&m);
    // Every reference picture must have been used, none missing and none left over.
    EXPECT_EQ(index * frameBytes, expected.size());
    EXPECT_GE(worst, 50.0) << field;
    EXPECT_LT(wrongBest, 40.0) << field;  // the other field is clearly different: the check has teeth
  }
}

}  // namespace
