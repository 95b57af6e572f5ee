// JPEG decoder against libjpeg-turbo (the reference library) on files made at test time by
// libjpeg-turbo's cjpeg and jpegtran and by ImageMagick, from a real photo (ImageMagick's built-in
// "rose:", enlarged) and a synthetic picture (gradients, hard edges, fine lines, noise; odd size).
//
// Tolerances:
// - entropy decoding: quantised coefficients equal libjpeg's jpeg_read_coefficients exactly;
// - greyscale pixels within 1 level of libjpeg's float inverse DCT;
// - colour pixels within 3 levels of libjpeg's component planes (float inverse DCT, pixel
//   replication) put through this decoder's colour conversion: the planes are rounded to integers
//   before the conversion, which the coefficients (up to 2.02) magnify to at most 2 levels. Pixels
//   where a libjpeg Y, Cb, Cr plane is saturated (0 or 255) are left out: libjpeg limits each plane before any
//   conversion, this decoder converts the unlimited values, so overshoot near edges differs there;
//   the share left out is checked to stay below two thirds (pure colour bars in CMYK are all 0 or 255);
// - lossless recodings of one picture (progressive, optimised, restart markers) decode to identical
//   bytes.
// Native only (links libjpeg); skipped when cjpeg, jpegtran or convert is missing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <jpeglib.h>
#include <map>
#include <string>
#include <tuple>

#include "render/jpeg.h"
#include "tests/render/render_test_util.h"
#include "tests/support/files.h"

using namespace render;
using namespace tests;

namespace {

using render_test::HaveTools;
using render_test::TempDir;

// --- libjpeg access -----------------------------------------------------------------------------------

struct ErrorManager {
  jpeg_error_mgr base;
  jmp_buf jump;
};

void ErrorExit(j_common_ptr cinfo) { longjmp(reinterpret_cast<ErrorManager*>(cinfo->err)->jump, 1); }

struct Coefficients {
  int components = 0;
  std::vector<uint32_t> blocksWide, blocksHigh;
  std::vector<std::vector<int16_t>> blocks;  // per component, row-major blocks of 64 (natural order)
};

bool LibjpegCoefficients(const std::vector<uint8_t>& bytes, Coefficients* out) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = ErrorExit;
  err.base.emit_message = [](j_common_ptr, int) {};
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  jvirt_barray_ptr* arrays = jpeg_read_coefficients(&cinfo);
  out->components = cinfo.num_components;
  for (int c = 0; c < cinfo.num_components; ++c) {
    jpeg_component_info* info = &cinfo.comp_info[c];
    out->blocksWide.push_back(info->width_in_blocks);
    out->blocksHigh.push_back(info->height_in_blocks);
    std::vector<int16_t> all(static_cast<size_t>(info->width_in_blocks) * info->height_in_blocks * 64);
    for (JDIMENSION row = 0; row < info->height_in_blocks; ++row) {
      JBLOCKARRAY blockRow =
          (*cinfo.mem->access_virt_barray)(reinterpret_cast<j_common_ptr>(&cinfo), arrays[c], row, 1, FALSE);
      for (JDIMENSION col = 0; col < info->width_in_blocks; ++col) {
        std::memcpy(&all[(static_cast<size_t>(row) * info->width_in_blocks + col) * 64], blockRow[0][col],
                    64 * sizeof(int16_t));
      }
    }
    out->blocks.push_back(std::move(all));
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// The decoded component planes, without colour conversion, chroma replicated to full size.
struct Planes {
  uint32_t width = 0, height = 0;
  int components = 0;
  J_COLOR_SPACE colourSpace = JCS_UNKNOWN;  // libjpeg's reading of the markers
  std::vector<uint8_t> samples;             // interleaved, top-down
};

bool LibjpegPlanes(const std::vector<uint8_t>& bytes, Planes* out) {
  jpeg_decompress_struct cinfo;
  ErrorManager err;
  cinfo.err = jpeg_std_error(&err.base);
  err.base.error_exit = ErrorExit;
  err.base.emit_message = [](j_common_ptr, int) {};
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    return false;
  }
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, bytes.data(), static_cast<unsigned long>(bytes.size()));
  jpeg_read_header(&cinfo, TRUE);
  cinfo.out_color_space = cinfo.jpeg_color_space;
  cinfo.do_fancy_upsampling = FALSE;
  cinfo.do_block_smoothing = FALSE;
  cinfo.dct_method = JDCT_FLOAT;
  jpeg_start_decompress(&cinfo);
  out->width = cinfo.output_width;
  out->height = cinfo.output_height;
  out->components = cinfo.output_components;
  out->colourSpace = cinfo.jpeg_color_space;
  out->samples.resize(static_cast<size_t>(out->width) * out->height * out->components);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = &out->samples[static_cast<size_t>(cinfo.output_scanline) * out->width * out->components];
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  return true;
}

// This decoder's colour rule applied to integer planes: blue, green, red. RGB planes are taken as
// they are; inverted CMYK becomes red = cyan x black / 255 as djpeg writes it.
void ConvertSamples(const uint8_t* s, J_COLOR_SPACE colourSpace, uint8_t bgr[3]) {
  auto clamp = [](double v) {
    long r = std::lrint(v) + 128;
    return static_cast<uint8_t>(r < 0 ? 0 : (r > 255 ? 255 : r));
  };
  if (colourSpace == JCS_GRAYSCALE) {
    bgr[0] = bgr[1] = bgr[2] = s[0];
    return;
  }
  if (colourSpace == JCS_RGB || colourSpace == JCS_CMYK) {
    for (int i = 0; i < 3; ++i)
      bgr[2 - i] = colourSpace == JCS_RGB ? s[i] : static_cast<uint8_t>(std::lrint(s[i] * s[3] / 255.0));
    return;
  }
  double y = s[0] - 128.0, cb = s[1] - 128.0, cr = s[2] - 128.0;
  bgr[0] = clamp(y + 2.0172321f * cb);
  bgr[1] = clamp(y - 0.3917660f * cb - 0.8129700f * cr);
  bgr[2] = clamp(y + 1.5960259f * cr);
  if (colourSpace == JCS_YCCK) {
    for (int i = 0; i < 3; ++i) bgr[i] = static_cast<uint8_t>((s[3] * (255u - bgr[i])) >> 8);
  }
}

// --- This decoder -------------------------------------------------------------------------------------

struct Ours {
  uint32_t result = 0;
  DecodedImage image{};
  std::map<std::tuple<uint32_t, uint32_t, uint32_t>, std::vector<int32_t>> blocks;
  ~Ours() { FreeDecodedImage(&image); }
};

void DecodeOurs(const std::vector<uint8_t>& bytes, Ours* out) {
  JpegInspector inspector{out, [](void* user, uint32_t c, uint32_t x, uint32_t y, const int32_t coef[64]) {
                            static_cast<Ours*>(user)->blocks[{c, x, y}] = std::vector<int32_t>(coef, coef + 64);
                          }};
  out->result = DecodeJpegInspect(bytes.data(), bytes.size(), &out->image, &inspector);
}

// --- Fixtures -------------------------------------------------------------------------------------------

// A synthetic picture: smooth gradients, saturated bars with hard edges, one-pixel lines and noise.
void WriteSyntheticPpm(const std::string& path, uint32_t w, uint32_t h) {
  std::string ppm = "P6\n" + std::to_string(w) + " " + std::to_string(h) + "\n255\n";
  uint32_t seed = 12345;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < w; ++x) {
      seed = seed * 1103515245u + 12345u;
      int noise = static_cast<int>((seed >> 16) % 21) - 10;
      int r = static_cast<int>(x * 255 / w), g = static_cast<int>(y * 255 / h), b = 128;
      if (y < h / 4) {  // colour bars
        static const int bars[8][3] = {{255, 255, 255}, {255, 255, 0}, {0, 255, 255}, {0, 255, 0},
                                       {255, 0, 255},   {255, 0, 0},   {0, 0, 255},   {0, 0, 0}};
        const int* c = bars[x * 8 / w];
        r = c[0], g = c[1], b = c[2];
      } else if (y > h / 2 && (x % 7 == 0 || y % 5 == 0)) {  // fine lines
        r = g = b = (x / 7) % 2 ? 20 : 235;
      } else {
        r += noise, g += noise, b += noise;
      }
      auto c8 = [](int v) { return static_cast<char>(v < 0 ? 0 : (v > 255 ? 255 : v)); };
      ppm += {c8(r), c8(g), c8(b)};
    }
  }
  WriteFileBytes(path, ppm);
}

class JpegReference : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    tools_ = HaveTools({"cjpeg", "jpegtran", "convert"});
    if (!tools_) return;
    dir_ = new TempDir;
    WriteSyntheticPpm(Path("synthetic.ppm"), 211, 173);
    ok_ = render_test::Run("convert rose: -resize 250% " + Path("photo.ppm"));
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (!tools_) GTEST_SKIP() << "cjpeg, jpegtran or convert (libjpeg-turbo-progs, imagemagick) missing";
    ASSERT_TRUE(ok_);
  }
  static std::string Path(const std::string& name) { return *dir_ / name; }
  // Runs `command` with {in} and {out} replaced; returns the output file's bytes.
  static std::vector<uint8_t> Make(const std::string& command, const std::string& in, const std::string& out) {
    std::string c = command;
    for (auto [key, value] : {std::pair<std::string, std::string>{"{in}", Path(in)}, {"{out}", Path(out)}}) {
      for (size_t at; (at = c.find(key)) != std::string::npos;) c.replace(at, key.size(), value);
    }
    EXPECT_TRUE(render_test::Run(c)) << c;
    return ReadFileBytes(Path(out));
  }

  static inline bool tools_ = false;
  static inline bool ok_ = false;
  static inline TempDir* dir_ = nullptr;
};

// Pillow writes CMYK as Adobe's programs do: inverted, with an Adobe marker saying transform 0.
constexpr const char* kPillowCmyk =
    "/usr/bin/python3 -c 'import sys; from PIL import Image; "
    "Image.open(sys.argv[1]).convert(\"CMYK\").save(sys.argv[2], quality=90)' {in} {out}";

struct Variant {
  const char* name;
  const char* command;
};

const Variant kVariants[] = {
    {"cjpeg 4:4:4", "cjpeg -sample 1x1 -quality 90 {in} > {out}"},
    {"cjpeg 4:2:2", "cjpeg -sample 2x1 -quality 90 {in} > {out}"},
    {"cjpeg 4:2:0", "cjpeg -sample 2x2 -quality 75 {in} > {out}"},
    {"cjpeg 4:4:0", "cjpeg -sample 1x2 -quality 80 {in} > {out}"},
    {"cjpeg luma 1x1, chroma 2x2", "cjpeg -sample 1x1,2x2,2x2 -quality 85 {in} > {out}"},
    {"cjpeg greyscale", "cjpeg -grayscale -quality 80 {in} > {out}"},
    {"cjpeg progressive", "cjpeg -progressive -quality 80 {in} > {out}"},
    {"cjpeg progressive greyscale", "cjpeg -progressive -grayscale {in} > {out}"},
    {"cjpeg optimised", "cjpeg -optimize -quality 60 {in} > {out}"},
    {"cjpeg restart every MCU row", "cjpeg -restart 1 {in} > {out}"},
    {"cjpeg restart every 3 blocks", "cjpeg -restart 3B -sample 1x1 {in} > {out}"},
    {"cjpeg restart, progressive", "cjpeg -restart 2B -progressive {in} > {out}"},
    {"cjpeg quantisers 128-255 (quality 15, baseline)", "cjpeg -quality 15 -baseline {in} > {out}"},
    {"cjpeg 16-bit quantisation tables (quality 2)", "cjpeg -quality 2 {in} > {out}"},
    {"ImageMagick quality 92 (4:4:4)", "convert {in} -quality 92 {out}"},
    {"ImageMagick progressive 4:2:0", "convert {in} -sampling-factor 2x2 -interlace Plane -quality 70 {out}"},
    {"ImageMagick greyscale", "convert {in} -colorspace Gray -quality 85 {out}"},
    {"ImageMagick CMYK (Adobe transform 2, YCCK)", "convert {in} -colorspace CMYK -quality 85 {out}"},
    {"cjpeg RGB (Adobe transform 0)", "cjpeg -rgb -quality 90 {in} > {out}"},
    {"cjpeg RGB progressive", "cjpeg -rgb -progressive -quality 80 {in} > {out}"},
    {"Pillow CMYK (Adobe transform 0, inverted)", kPillowCmyk},
};

TEST_F(JpegReference, CoefficientsAndPixelsMatchLibjpeg) {
  for (const char* source : {"photo.ppm", "synthetic.ppm"}) {
    int index = 0;
    for (const Variant& v : kVariants) {
      SCOPED_TRACE(std::string(source) + ": " + v.name);
      std::vector<uint8_t> bytes = Make(v.command, source, "v" + std::to_string(index++) + ".jpg");
      ASSERT_FALSE(bytes.empty());
      Ours ours;
      DecodeOurs(bytes, &ours);
      ASSERT_EQ(ours.result, 0u);

      Coefficients ref;
      ASSERT_TRUE(LibjpegCoefficients(bytes, &ref));
      size_t compared = 0;
      for (int c = 0; c < ref.components; ++c) {
        for (uint32_t by = 0; by < ref.blocksHigh[c]; ++by) {
          for (uint32_t bx = 0; bx < ref.blocksWide[c]; ++bx) {
            auto it = ours.blocks.find({static_cast<uint32_t>(c), bx, by});
            ASSERT_NE(it, ours.blocks.end()) << "component " << c << " block " << bx << "," << by;
            const int16_t* expected = &ref.blocks[c][(static_cast<size_t>(by) * ref.blocksWide[c] + bx) * 64];
            for (int k = 0; k < 64; ++k) {
              ASSERT_EQ(it->second[k], expected[k]) << "component " << c << " block " << bx << "," << by << " k " << k;
            }
            ++compared;
          }
        }
      }
      EXPECT_GT(compared, 0u);

      DecodedImage plain{};
      ASSERT_EQ(DecodeJpegPlain(bytes.data(), bytes.size(), &plain), 0u);
      EXPECT_EQ(0, std::memcmp(plain.pixels, ours.image.pixels, static_cast<size_t>(plain.stride) * plain.height))
          << "fast and plain arithmetic differ";
      FreeDecodedImage(&plain);

      Planes planes;
      ASSERT_TRUE(LibjpegPlanes(bytes, &planes));
      ASSERT_EQ(ours.image.width, planes.width);
      ASSERT_EQ(ours.image.height, planes.height);
      const int tolerance = planes.components == 1 ? 1 : 3;
      int worst = 0;
      size_t saturated = 0;
      const uint8_t* pixels = static_cast<const uint8_t*>(ours.image.pixels);
      for (uint32_t y = 0; y < planes.height; ++y) {
        const uint8_t* mine = pixels + static_cast<size_t>(planes.height - 1 - y) * ours.image.stride;
        for (uint32_t x = 0; x < planes.width; ++x) {
          const uint8_t* s = &planes.samples[(static_cast<size_t>(y) * planes.width + x) * planes.components];
          bool limited = false;
          // RGB and CMYK samples are limited one by one here as in libjpeg: nothing to leave out.
          const bool transformed = planes.colourSpace == JCS_YCbCr || planes.colourSpace == JCS_YCCK;
          for (int i = 0; i < planes.components && transformed; ++i) limited |= s[i] == 0 || s[i] == 255;
          if (limited) {
            ++saturated;
            continue;
          }
          uint8_t expected[3];
          ConvertSamples(s, planes.colourSpace, expected);
          for (int i = 0; i < 3; ++i) worst = std::max(worst, std::abs(mine[3 * x + i] - expected[i]));
        }
      }
      EXPECT_LE(worst, tolerance);
      EXPECT_LT(saturated, static_cast<size_t>(planes.width) * planes.height * 2 / 3);
      RecordProperty(std::string(source) + " " + v.name, worst);
    }
  }
}

// Peak signal-to-noise ratio of our picture (bottom-up BGR) against a binary PPM (top-down RGB).
double PsnrAgainstPpm(const DecodedImage& image, const std::vector<uint8_t>& ppm) {
  unsigned w = 0, h = 0, maxval = 0;
  int offset = 0;
  std::string text(ppm.begin(), ppm.begin() + std::min<size_t>(ppm.size(), 64));
  if (std::sscanf(text.c_str(), "P6 %u %u %u%n", &w, &h, &maxval, &offset) != 3) return 0;
  ++offset;  // the single white-space byte after the header
  if (w != image.width || h != image.height || ppm.size() < offset + size_t{w} * h * 3) return 0;
  double squares = 0;
  const uint8_t* pixels = static_cast<const uint8_t*>(image.pixels);
  for (unsigned y = 0; y < h; ++y) {
    const uint8_t* mine = pixels + static_cast<size_t>(h - 1 - y) * image.stride;
    const uint8_t* theirs = &ppm[offset + static_cast<size_t>(y) * w * 3];
    for (unsigned x = 0; x < w; ++x) {
      for (int i = 0; i < 3; ++i) {
        double d = mine[3 * x + i] - theirs[3 * x + 2 - i];
        squares += d * d;
      }
    }
  }
  double mse = squares / (static_cast<double>(w) * h * 3);
  return mse == 0 ? 99 : 10 * std::log10(255.0 * 255.0 / mse);
}

TEST_F(JpegReference, RgbAndCmykPicturesHaveDjpegsColours) {
  // Pictures whose components are not Y, Cb, Cr decode to djpeg's colours (a Y, Cb, Cr reading of
  // their components gives 6 to 8 dB). Y, Cb, Cr pictures keep this decoder's own coefficients, so
  // they are compared through libjpeg's planes above.
  int index = 0;
  for (const char* command : {"cjpeg -rgb -quality 90 {in} > {out}", kPillowCmyk}) {
    SCOPED_TRACE(command);
    const std::string name = "colour" + std::to_string(index++);
    std::vector<uint8_t> bytes = Make(command, "photo.ppm", name + ".jpg");
    std::vector<uint8_t> reference = Make("djpeg -dct float -nosmooth -ppm {in} > {out}", name + ".jpg", name + ".ppm");
    DecodedImage image{};
    ASSERT_EQ(DecodeJpeg(bytes.data(), bytes.size(), &image), 0u);
    EXPECT_GE(PsnrAgainstPpm(image, reference), 45.0);
    FreeDecodedImage(&image);
  }
}

TEST_F(JpegReference, LosslessRecodingsDecodeToIdenticalBytes) {
  for (const char* source : {"photo.ppm", "synthetic.ppm"}) {
    std::vector<uint8_t> base = Make("cjpeg -sample 2x2 -quality 80 {in} > {out}", source, "base.jpg");
    Ours reference;
    DecodeOurs(base, &reference);
    ASSERT_EQ(reference.result, 0u);
    const size_t bytes = static_cast<size_t>(reference.image.stride) * reference.image.height;
    for (const char* recode : {"jpegtran -progressive {in} > {out}", "jpegtran -optimize {in} > {out}",
                               "jpegtran -restart 1 {in} > {out}", "jpegtran -restart 5B -progressive {in} > {out}",
                               "jpegtran -optimize -progressive -restart 2 {in} > {out}"}) {
      SCOPED_TRACE(std::string(source) + ": " + recode);
      std::vector<uint8_t> other = Make(recode, "base.jpg", "recoded.jpg");
      ASSERT_NE(other, base);
      Ours ours;
      DecodeOurs(other, &ours);
      ASSERT_EQ(ours.result, 0u);
      ASSERT_EQ(ours.image.width, reference.image.width);
      ASSERT_EQ(ours.image.height, reference.image.height);
      EXPECT_EQ(0, std::memcmp(ours.image.pixels, reference.image.pixels, bytes));
    }
  }
}

TEST_F(JpegReference, FastPathsGiveThePlainBytesOnANoisyPhoto) {
  // Noisy photos: a few blocks and rows in every file lie near a rounding boundary, where the fast
  // passes and colour conversions must leave the sums to extended precision. One has an odd size
  // (partial MCUs at the right and bottom edges, and an odd number of 8-pixel MCUs per row, so that
  // the last pair of MCUs converted together has one). The vector paths, their scalar forms and the
  // plain arithmetic must give the same bytes, for the whole file and for files cut short (in the
  // middle of a pair of MCUs, of a restart interval, of a progressive scan). DecodeJpeg takes the AVX2
  // forms where the processor has them, DecodeJpegSse2 the SSE2 forms.
  ASSERT_TRUE(
      render_test::Run("convert rose: -resize '480x320!' -seed 3 -attenuate 0.4 +noise Gaussian " + Path("noisy.ppm")));
  ASSERT_TRUE(render_test::Run("convert rose: -resize '333x211!' -seed 5 -attenuate 0.6 +noise Gaussian " +
                               Path("noisy_odd.ppm")));
  int index = 0;
  for (const char* source : {"noisy.ppm", "noisy_odd.ppm"}) {
    for (const char* command : {"cjpeg -quality 30 {in} > {out}",
                                "cjpeg -sample 1x1 -quality 75 {in} > {out}",
                                "cjpeg -sample 1x1 -quality 90 {in} > {out}",
                                "cjpeg -sample 2x1 -quality 90 {in} > {out}",
                                "cjpeg -sample 2x2 -quality 90 {in} > {out}",
                                "cjpeg -sample 1x2 -quality 95 {in} > {out}",
                                "cjpeg -restart 2B -quality 90 {in} > {out}",
                                "cjpeg -grayscale -quality 30 {in} > {out}",
                                "cjpeg -grayscale -quality 95 {in} > {out}",
                                "cjpeg -progressive -sample 2x1 -quality 95 {in} > {out}",
                                "cjpeg -progressive -restart 1 -quality 90 {in} > {out}",
                                "convert {in} -sampling-factor 2x2 -quality 90 {out}",
                                "convert {in} -colorspace CMYK -quality 30 {out}",
                                "convert {in} -colorspace CMYK -quality 95 {out}",
                                "convert {in} -colorspace CMYK -sampling-factor 2x2 -quality 90 {out}",
                                "convert {in} -colorspace CMYK -interlace Plane -quality 75 {out}",
                                "cjpeg -restart 3B -sample 1x1 -quality 95 {in} > {out}",
                                "cjpeg -restart 1B -grayscale -quality 90 {in} > {out}",
                                "cjpeg -restart 5B -sample 1x2 -quality 75 {in} > {out}",
                                "cjpeg -progressive -sample 1x1 -quality 95 {in} > {out}",
                                "cjpeg -progressive -grayscale -quality 75 {in} > {out}"}) {
      SCOPED_TRACE(std::string(source) + ": " + command);
      const std::vector<uint8_t> whole = Make(command, source, "noisy" + std::to_string(index++) + ".jpg");
      for (size_t length : {whole.size(), whole.size() * 7 / 10, whole.size() * 4 / 10}) {
        SCOPED_TRACE("first " + std::to_string(length) + " bytes");
        const std::vector<uint8_t> bytes(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(length));
        DecodedImage fast{}, sse2{}, scalar{}, plain{};
        ASSERT_EQ(DecodeJpeg(bytes.data(), bytes.size(), &fast), 0u);
        ASSERT_EQ(DecodeJpegSse2(bytes.data(), bytes.size(), &sse2), 0u);
        ASSERT_EQ(DecodeJpegScalar(bytes.data(), bytes.size(), &scalar), 0u);
        ASSERT_EQ(DecodeJpegPlain(bytes.data(), bytes.size(), &plain), 0u);
        const size_t size = static_cast<size_t>(plain.stride) * plain.height;
        EXPECT_EQ(0, std::memcmp(plain.pixels, fast.pixels, size)) << "vector paths";
        EXPECT_EQ(0, std::memcmp(plain.pixels, sse2.pixels, size)) << "SSE2 paths";
        EXPECT_EQ(0, std::memcmp(plain.pixels, scalar.pixels, size)) << "scalar paths";
        FreeDecodedImage(&fast);
        FreeDecodedImage(&sse2);
        FreeDecodedImage(&scalar);
        FreeDecodedImage(&plain);
      }
    }
  }
}

TEST_F(JpegReference, DataEndingAtARestartMarkerKeepsTheMcusBeforeIt) {
  // 4:4:4 MCUs are converted two at a time; a restart interval of 3 MCUs ends inside such a pair.
  // Cut just before the first restart marker, the first three MCUs are decoded and shown as in the
  // whole file, the rest is black.
  const std::vector<uint8_t> whole =
      Make("cjpeg -sample 1x1 -restart 3B -quality 90 {in} > {out}", "photo.ppm", "r3.jpg");
  size_t marker = 0;
  for (size_t i = 2; i + 1 < whole.size() && !marker; ++i) {
    if (whole[i] == 0xFF && whole[i + 1] == 0xD0) marker = i;
  }
  ASSERT_GT(marker, 0u);
  const std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<ptrdiff_t>(marker));
  for (auto decode : {DecodeJpeg, DecodeJpegSse2, DecodeJpegScalar, DecodeJpegPlain}) {
    DecodedImage full{}, part{};
    ASSERT_EQ(decode(whole.data(), whole.size(), &full), 0u);
    ASSERT_EQ(decode(cut.data(), cut.size(), &part), 0u);
    ASSERT_GE(full.width, 32u);
    for (uint32_t y = 0; y < 8; ++y) {
      const size_t row = static_cast<size_t>(full.height - 1 - y) * full.stride;
      const uint8_t* got = static_cast<const uint8_t*>(part.pixels) + row;
      EXPECT_EQ(0, std::memcmp(got, static_cast<const uint8_t*>(full.pixels) + row, 24 * 3)) << "row " << y;
      for (uint32_t x = 24 * 3; x < 32 * 3; ++x) EXPECT_EQ(got[x], 0) << "row " << y << " byte " << x;
    }
    FreeDecodedImage(&full);
    FreeDecodedImage(&part);
  }
}

TEST_F(JpegReference, ProgressiveCoefficientsBeyond16BitsAreKeptWhole) {
  // Progressive coefficients are kept in 16 bits, enough for every valid 8-bit picture. A damaged
  // point transform (the first DC scan's Al raised from 1 to 13) makes DC values far beyond 16 bits:
  // they must reach the inverse DCT whole, as the inspector sees them, and every arithmetic agrees.
  std::vector<uint8_t> bytes = Make("cjpeg -progressive -quality 90 {in} > {out}", "photo.ppm", "big_dc.jpg");
  size_t sos = 0;
  for (size_t i = 2; i + 1 < bytes.size() && !sos; ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDA) sos = i;
  }
  ASSERT_GT(sos, 0u);
  const size_t ahAl = sos + 4 + 1 + 2 * bytes[sos + 4] + 2;
  ASSERT_EQ(bytes[ahAl - 2], 0);  // Ss: a DC scan
  ASSERT_EQ(bytes[ahAl], 0x01);
  bytes[ahAl] = 0x0D;
  int32_t largest = 0;
  JpegInspector inspector{};
  inspector.user = &largest;
  inspector.block = [](void* user, uint32_t, uint32_t, uint32_t, const int32_t* coef) {
    int32_t& most = *static_cast<int32_t*>(user);
    most = std::max(most, coef[0] < 0 ? -coef[0] : coef[0]);
  };
  DecodedImage fast{}, sse2{}, scalar{}, plain{};
  ASSERT_EQ(DecodeJpegInspect(bytes.data(), bytes.size(), &fast, &inspector), 0u);
  EXPECT_GT(largest, 1 << 17);
  EXPECT_EQ(largest % (1 << 13), 0);
  ASSERT_EQ(DecodeJpegSse2(bytes.data(), bytes.size(), &sse2), 0u);
  ASSERT_EQ(DecodeJpegScalar(bytes.data(), bytes.size(), &scalar), 0u);
  ASSERT_EQ(DecodeJpegPlain(bytes.data(), bytes.size(), &plain), 0u);
  const size_t size = static_cast<size_t>(plain.stride) * plain.height;
  EXPECT_EQ(0, std::memcmp(plain.pixels, fast.pixels, size));
  EXPECT_EQ(0, std::memcmp(plain.pixels, sse2.pixels, size));
  EXPECT_EQ(0, std::memcmp(plain.pixels, scalar.pixels, size));
  FreeDecodedImage(&fast);
  FreeDecodedImage(&sse2);
  FreeDecodedImage(&scalar);
  FreeDecodedImage(&plain);
}

TEST_F(JpegReference, ArithmeticCodingGivesItsMessage) {
  Make("cjpeg {in} > {out}", "photo.ppm", "plain.jpg");
  for (const char* recode : {"jpegtran -arithmetic {in} > {out}", "jpegtran -arithmetic -progressive {in} > {out}"}) {
    std::vector<uint8_t> bytes = Make(recode, "plain.jpg", "arith.jpg");
    DecodedImage image{};
    EXPECT_EQ(DecodeJpeg(bytes.data(), bytes.size(), &image), kJpegMsgArithmetic) << recode;
    EXPECT_EQ(image.pixels, nullptr);
  }
}

TEST_F(JpegReference, SixteenBitTablesAreReallyWritten) {
  // Guards the 16-bit variant above: cjpeg at quality 2 writes DQT entries with precision 1.
  std::vector<uint8_t> bytes = Make("cjpeg -quality 2 {in} > {out}", "photo.ppm", "q2.jpg");
  bool sixteen = false;
  for (size_t i = 0; i + 4 < bytes.size(); ++i) {
    if (bytes[i] == 0xFF && bytes[i + 1] == 0xDB && (bytes[i + 4] >> 4) == 1) sixteen = true;
  }
  EXPECT_TRUE(sixteen);
}

}  // namespace
