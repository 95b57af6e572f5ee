// The median cut against ImageMagick's colour reduction (`+dither -colors 256`) on pictures that
// ImageMagick makes and on scikit-image's sample photographs: the page sample (256 x 256) mapped to the
// nearest entry of our palette. On the photographs and the photo-like plasmas the mean squared error
// must be within 1.5 times ImageMagick's.
// Flat-colour pictures (a drawing, a texture of few colours) are held to a looser bound: ImageMagick
// keeps their few colours exactly, while the 5-6-5 histogram can give at best the centre of each cell
// (an error of about 4 on its own: (8^2 + 4^2 + 8^2) / 12 / 3).
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "render/palette.h"
#include "tests/render/raster_surface_util.h"
#include "tests/render/render_test_util.h"
#include "tests/support/files.h"

using namespace base;
using namespace render;
using namespace tests;

namespace {

using render_test::HaveTools;
using render_test::TempDir;

struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

// Reads a binary PPM (P6, maxval 255) as ImageMagick writes it.
bool ReadPpm(const std::string& path, Picture* out) {
  const auto bytes = ReadFileBytes(path);
  size_t pos = 0;
  auto token = [&]() -> std::string {
    while (pos < bytes.size()) {
      if (bytes[pos] == '#') {
        while (pos < bytes.size() && bytes[pos] != '\n') ++pos;
      } else if (isspace(bytes[pos])) {
        ++pos;
      } else {
        break;
      }
    }
    std::string t;
    while (pos < bytes.size() && !isspace(bytes[pos])) t += static_cast<char>(bytes[pos++]);
    return t;
  };
  if (token() != "P6") return false;
  out->width = std::stoi(token());
  out->height = std::stoi(token());
  if (token() != "255") return false;
  ++pos;
  const size_t size = static_cast<size_t>(out->width) * out->height * 3;
  if (bytes.size() < pos + size) return false;
  out->rgb.assign(bytes.begin() + static_cast<std::ptrdiff_t>(pos),
                  bytes.begin() + static_cast<std::ptrdiff_t>(pos + size));
  return true;
}

double MeanSquaredError(const Picture& a, const Picture& b) {
  double sum = 0;
  for (size_t i = 0; i < a.rgb.size(); ++i) {
    const double d = double(a.rgb[i]) - double(b.rgb[i]);
    sum += d * d;
  }
  return sum / static_cast<double>(a.rgb.size());
}

// Each pixel replaced by the nearest palette entry (plain squared RGB distance).
Picture MapToPalette(const Picture& p, const LogicalPalette& palette, uint32_t entries) {
  Picture out = p;
  for (size_t i = 0; i < p.rgb.size(); i += 3) {
    int best = 1 << 30;
    uint32_t index = 0;
    for (uint32_t k = 0; k < entries; ++k) {
      const auto& e = palette.entries[k];
      const int dr = p.rgb[i] - e.red, dg = p.rgb[i + 1] - e.green, db = p.rgb[i + 2] - e.blue;
      const int d = dr * dr + dg * dg + db * db;
      if (d < best) {
        best = d;
        index = k;
      }
    }
    out.rgb[i] = palette.entries[index].red;
    out.rgb[i + 1] = palette.entries[index].green;
    out.rgb[i + 2] = palette.entries[index].blue;
  }
  return out;
}

struct Source {
  const char* name;
  const char* convertInput;  // ImageMagick's source arguments
  bool photo;
};

TEST(MedianCutReference, WithinOneAndAHalfTimesImageMagicksError) {
  if (!HaveTools({"convert"})) GTEST_SKIP() << "ImageMagick's convert is not installed";
  std::vector<Source> sources = {
      {"rose photograph", "rose:", true},
      {"plasma 7", "-size 256x256 -seed 7 plasma:fractal", true},
      {"plasma 31", "-size 256x256 -seed 31 plasma:fractal -blur 0x1", true},
      {"wizard drawing", "wizard:", false},
      {"granite texture", "granite:", false},
  };
  // Real photographs from scikit-image's sample pictures (python3-skimage), where installed.
  static const char* const kPhotos[][2] = {
      {"astronaut photograph", "/usr/lib/python3/dist-packages/skimage/data/astronaut.png"},
      {"cat photograph", "/usr/lib/python3/dist-packages/skimage/data/chelsea.png"},
      {"coffee photograph", "/usr/lib/python3/dist-packages/skimage/data/coffee.png"},
      {"motorcycle photograph", "/usr/lib/python3/dist-packages/skimage/data/motorcycle_left.png"},
  };
  for (const auto& photo : kPhotos) {
    if (std::filesystem::exists(photo[1])) sources.push_back(Source{photo[0], photo[1], true});
  }
  TempDir dir;
  for (const auto& src : sources) {
    const std::string sample = dir / "sample.ppm";
    const std::string reduced = dir / "reduced.ppm";
    ASSERT_TRUE(
        render_test::Run(std::string("convert ") + src.convertInput + " -resize 256x256! -depth 8 ppm:" + sample))
        << src.name;
    ASSERT_TRUE(render_test::Run("convert " + sample + " +dither -colors 256 -depth 8 ppm:" + reduced)) << src.name;
    Picture picture, theirs;
    ASSERT_TRUE(ReadPpm(sample, &picture)) << src.name;
    ASSERT_TRUE(ReadPpm(reduced, &theirs)) << src.name;
    ASSERT_EQ(picture.width, 256);
    ASSERT_EQ(picture.height, 256);
    ASSERT_EQ(theirs.rgb.size(), picture.rgb.size());

    raster_test::TestSurface s(256, 256, 24);
    for (int y = 0; y < 256; ++y) {
      for (int x = 0; x < 256; ++x) {
        const uint8_t* p = &picture.rgb[(static_cast<size_t>(y) * 256 + x) * 3];
        s.Put(x, y, (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2]);
      }
    }
    LogicalPalette palette;
    uint32_t boxes = 0;
    ASSERT_EQ(MedianCutPalette(&s.s, &palette, &boxes), kSuccess);
    const double ours = MeanSquaredError(picture, MapToPalette(picture, palette, boxes));
    const double imagemagick = MeanSquaredError(picture, theirs);
    constexpr double kCellFloor = 4.0;
    const double bound = src.photo ? 1.5 * imagemagick : 3.0 * imagemagick + kCellFloor;
    EXPECT_LE(ours, bound) << src.name << ": ours " << ours << ", ImageMagick " << imagemagick;
    RecordProperty(std::string("mse_ratio_x100_") + std::to_string(&src - sources.data()),
                   static_cast<int>(100 * ours / std::max(imagemagick, 1e-9)));
    std::printf("%s: %u entries, mean squared error %.2f (ImageMagick %.2f)\n", src.name, boxes, ours, imagemagick);
  }
}

}  // namespace
