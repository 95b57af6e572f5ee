// The panorama projection against numpy and ffmpeg (tools nobody here wrote):
// - the arc-tangent and length tables equal numpy's results exactly (t accumulated in float32, the
//   functions in float64, rounded to the nearest integer, ties to even);
// - views of an equirectangular picture (ImageMagick's plasma fractal, 1024 x 512, blurred) equal
//   ffmpeg's v360 filter (equirectangular to flat, the same horizontal field of view and the vertical one
//   the view's height gives) at several yaws, pitches and fields of view: PSNR at least 30 dB with the
//   nearest pixel, 35 dB with bilinear sampling. The conventions agree: v360's yaw and pitch are ours
//   (checked once against the other three sign choices, which fall to 10-20 dB).
// Native only; skipped when numpy, ffmpeg or ImageMagick is missing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "control/image/picture.h"
#include "control/panorama.h"
#include "tests/control/image_test_util.h"
#include "tests/support/files.h"

using namespace control;
using namespace control::image_test;

namespace {

std::string Python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

std::string Capture(const std::string& command) {
  std::string out;
  FILE* p = popen(command.c_str(), "r");
  if (p == nullptr) return out;
  char buffer[4096];
  size_t n = 0;
  while ((n = fread(buffer, 1, sizeof buffer, p)) > 0) out.append(buffer, n);
  pclose(p);
  return out;
}

double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double sum = 0;
  for (size_t i = 0; i < a.size(); ++i) {
    const double d = static_cast<double>(a[i]) - static_cast<double>(b[i]);
    sum += d * d;
  }
  const double mse = sum / a.size();
  return mse == 0 ? 99.0 : 10 * std::log10(255.0 * 255.0 / mse);
}

}  // namespace

TEST(ControlImagePanoramaReference, TablesEqualNumpy) {
  if (!RunCommand(Python() + " -c 'import numpy'")) GTEST_SKIP() << "numpy missing";
  const std::string script =
      "import numpy as np\n"
      "t = np.cumsum(np.concatenate(([np.float32(0)], np.full(2047, 1 / 2048, np.float32))), dtype=np.float32)\n"
      "d = t.astype(np.float64)\n"
      "a = np.rint(np.arctan(d / (1 - d)) * 2**19).astype(np.int64)\n"
      "s = np.rint(np.sqrt(1 + d * d) * 2**19).astype(np.int64)\n"
      "print(' '.join(map(str, a)), int(np.rint(np.pi / 2 * 2**19)))\n"
      "print(' '.join(map(str, s)), int(np.rint(np.sqrt(2) * 2**19)))\n";
  TempDir dir;
  ASSERT_TRUE(tests::WriteFileBytes(dir / "tables.py", script));
  std::istringstream in(Capture(Python() + " " + (dir / "tables.py")));
  const int32_t* tables[2] = {PanoramaAtanTable(), PanoramaSqrtTable()};
  for (const int32_t* table : tables) {
    for (uint32_t i = 0; i < kPanoramaTableEntries; ++i) {
      int64_t value = 0;
      ASSERT_TRUE(static_cast<bool>(in >> value)) << i;
      ASSERT_EQ(table[i], value) << (table == tables[0] ? "atan" : "sqrt") << " entry " << i;
    }
  }
}

TEST(ControlImagePanoramaReference, ViewsMatchFfmpegV360) {
  if (!HaveTools({"ffmpeg", "convert"})) GTEST_SKIP() << "ffmpeg or ImageMagick missing";
  TempDir dir;
  const uint32_t pw = 1024, ph = 512;
  ASSERT_TRUE(RunCommand("convert -size " + std::to_string(pw) + "x" + std::to_string(ph) +
                         " -seed 7 plasma:fractal -blur 0x2 -depth 8 " + (dir / "pano.ppm")));
  // The picture as a 24-bit DecodedImage (via the TGA path: a raw top-down file made here).
  std::vector<uint8_t> rgb;
  ASSERT_TRUE(RunCommand("convert " + (dir / "pano.ppm") + " -depth 8 rgb:" + (dir / "pano.rgb")));
  rgb = tests::ReadFileBytes(dir / "pano.rgb");
  ASSERT_EQ(rgb.size(), size_t{pw} * ph * 3);
  std::vector<uint8_t> bgr(rgb.size());
  for (size_t i = 0; i < rgb.size(); i += 3) bgr[i] = rgb[i + 2], bgr[i + 1] = rgb[i + 1], bgr[i + 2] = rgb[i];
  render::DecodedImage picture{};
  picture.kind = render::kImageKindTga;
  picture.width = pw, picture.height = ph, picture.stride = pw * 3, picture.bitsPerPixel = 24;
  picture.pixels = bgr.data();
  picture.flags = render::kImageFlagTopDown;

  const int32_t w = 320, h = 240;
  struct View {
    float yaw, pitch, fov;
  };
  const View views[] = {{0, 0, 90}, {45, 10, 75}, {-120, -30, 100}, {170, 45, 60}, {-60, 70, 110}};
  for (const View& v : views) {
    const double kPi = 3.14159265358979323846;
    const double vfov = 2 * std::atan(h / 2.0 / (w / 2.0 / std::tan(v.fov * kPi / 360))) * 180 / kPi;
    for (bool smooth : {false, true}) {
      char filter[256];
      std::snprintf(filter, sizeof filter,
                    "v360=input=e:output=flat:yaw=%g:pitch=%g:h_fov=%g:v_fov=%.6f:w=%d:h=%d:interp=%s", v.yaw, v.pitch,
                    v.fov, vfov, w, h, smooth ? "line" : "near");
      const std::string out = dir / "view.rgb";
      ASSERT_TRUE(RunCommand("ffmpeg -v error -y -i " + (dir / "pano.ppm") + " -vf " + filter +
                             " -f rawvideo -pix_fmt rgb24 " + out));
      const std::vector<uint8_t> expected = tests::ReadFileBytes(out);
      ASSERT_EQ(expected.size(), size_t{w} * h * 3);
      std::vector<uint8_t> surfaceBits(static_cast<size_t>(render::SurfacePitchFor(w, 24)) * h);
      const render::PixelSurface surface = render::MakePixelSurface(surfaceBits.data(), w, h, 24);
      const render::RasterRect all{0, 0, w, h};
      const PanoramaView view{v.yaw, v.pitch, v.fov, smooth ? kPanoramaSmooth : 0};
      ASSERT_EQ(RenderPanorama(view, &picture, &surface, all, all, w), base::kSuccess);
      std::vector<uint8_t> got(expected.size());
      for (int32_t y = 0; y < h; ++y) {
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* p = &surfaceBits[static_cast<size_t>(y) * surface.pitch + 3 * x];
          uint8_t* q = &got[(static_cast<size_t>(y) * w + x) * 3];
          q[0] = p[2], q[1] = p[1], q[2] = p[0];
        }
      }
      const double psnr = Psnr(got, expected);
      EXPECT_GE(psnr, smooth ? 35.0 : 30.0)
          << "yaw " << v.yaw << " pitch " << v.pitch << " fov " << v.fov << (smooth ? " bilinear" : " nearest");
      std::printf("yaw %g pitch %g fov %g %s: PSNR %.2f dB\n", v.yaw, v.pitch, v.fov, smooth ? "bilinear" : "nearest",
                  psnr);
    }
  }
}
