// The picture decoders against files and pixels made by tools nobody here wrote
// (make_picture_references.py: ImageMagick, Pillow, libtiff's tiffcp, gifsicle, netpbm's ppmtotga):
// every colour type, bit depth and interlace of PNG, plain, interlaced and animated GIF (each frame
// against ImageMagick's coalesced frame), TIFF in every compression, predictor, strip layout and byte
// order the decoder reads, TGA of every type. Pixels must be equal (CMYK within 2 levels, 16-bit TGA by
// its 5-bit fields), larger GIF and LZW TIFF pictures (full code tables and clear codes) likewise, and
// every truncated prefix of each file is refused with the format's message (a TGA
// 2.0 file's footer, which follows the picture and is not read, excepted).
// Native only; skipped when Pillow or ImageMagick is missing.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "control/image/gif.h"
#include "control/image/picture.h"
#include "control/image/png.h"
#include "control/image/tga.h"
#include "control/image/tiff.h"
#include "tests/control/image_test_util.h"
#include "tests/support/files.h"
#include "tests/support/source_dir.h"

using namespace control;
using namespace control::image_test;

namespace {

std::string Python() { return std::filesystem::exists("/usr/bin/python3") ? "/usr/bin/python3" : "python3"; }

struct Check {
  std::string format, fixture, reference, mode;
  uint32_t width = 0, height = 0, frame = 0;
};

// The messages a truncated file of each format may give.
bool IsFormatMessage(const std::string& format, uint32_t m) {
  if (format == "png") return m == kPngMsgLoad;
  if (format == "gif") return m == kGifMsgNoData || m == kGifMsgUnknown;
  if (format == "tif") return m == kTiffMsgNoData || m == kTiffMsgUnknown;
  return m == kTgaMsgLoad;
}

using Decoder = uint32_t (*)(const uint8_t*, size_t, render::DecodedImage*);
Decoder DecoderOf(const std::string& format) {
  if (format == "png") return DecodePng;
  if (format == "gif") return DecodeGif;
  if (format == "tif") return DecodeTiff;
  return DecodeTga;
}

class ControlImageReference : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    if (!HaveTools({"convert"}) || !RunCommand(Python() + " -c 'import PIL'")) return;
    dir_ = new TempDir;
    const std::string script = (tests::SourceDir() / "tests" / "control" / "make_picture_references.py").string();
    if (!RunCommand(Python() + " " + script + " " + dir_->Path().string())) return;
    ReadManifest("manifest.txt", checks_);
    ReadManifest("manifest_large.txt", largeChecks_);
  }
  static void ReadManifest(const std::string& name, std::vector<Check>* checks) {
    std::ifstream manifest(*dir_ / name);
    std::string line;
    while (std::getline(manifest, line)) {
      std::istringstream in(line);
      Check c;
      in >> c.format >> c.fixture >> c.reference >> c.width >> c.height >> c.mode;
      if (!(in >> c.frame)) c.frame = 0;
      if (!c.fixture.empty()) checks->push_back(c);
    }
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override {
    if (checks_->empty()) GTEST_SKIP() << "ImageMagick or Pillow missing";
  }
  static std::vector<uint8_t> Bytes(const std::string& name) { return tests::ReadFileBytes(*dir_ / name); }
  // Decodes the fixture and compares its pixels (of the check's frame) with the reference's.
  static void ExpectPixelsEqual(const Check& c) {
    const std::vector<uint8_t> file = Bytes(c.fixture);
    const std::vector<uint8_t> expected = Bytes(c.reference);
    ASSERT_EQ(expected.size(), size_t{c.width} * c.height * 4) << c.reference;
    render::DecodedImage image{};
    const uint32_t result = DecodePicture(SniffPictureKind(file.data(), file.size()), file.data(), file.size(), &image);
    ASSERT_EQ(result, 0u) << c.fixture << ": " << (PictureMessageText(result) ? PictureMessageText(result) : "");
    ASSERT_EQ(image.width, c.width) << c.fixture;
    ASSERT_EQ(image.height, c.height) << c.fixture;
    ASSERT_LE(c.frame, image.frameCount) << c.fixture;
    const Rgba got = ToRgba(image, c.frame);
    size_t bad = 0, firstBad = 0;
    for (size_t i = 0; i < expected.size(); i += 4) {
      const uint8_t* e = &expected[i];
      const uint8_t* g = &got.bytes[i];
      bool ok = true;
      if (c.mode == "exact") {
        ok = std::memcmp(e, g, 4) == 0;
      } else if (c.mode == "rgb") {
        ok = std::memcmp(e, g, 3) == 0;
      } else if (c.mode == "cmyk") {
        for (int k = 0; k < 3; ++k) ok = ok && std::abs(int{e[k]} - int{g[k]}) <= 2;
      } else if (c.mode == "field5") {
        for (int k = 0; k < 3; ++k) ok = ok && (e[k] >> 3) == (g[k] >> 3);
      } else if (c.mode == "gif") {
        ok = e[3] == 0 ? g[3] == 0 : (e[3] == 255 && std::memcmp(e, g, 4) == 0);
      }
      if (!ok && bad++ == 0) firstBad = i / 4;
    }
    EXPECT_EQ(bad, 0u) << c.fixture << " frame " << c.frame << ": first difference at pixel " << firstBad % c.width
                       << "," << firstBad / c.width;
    render::FreeDecodedImage(&image);
  }
  // Every check of the list; the number of fixtures of each format.
  static std::map<std::string, int> ExpectAllPixelsEqual(const std::vector<Check>& checks) {
    std::map<std::string, int> perFormat;
    for (const Check& c : checks) {
      ExpectPixelsEqual(c);
      ++perFormat[c.format];
    }
    return perFormat;
  }

  static inline TempDir* dir_ = nullptr;
  static inline std::vector<Check>* checks_ = new std::vector<Check>;
  static inline std::vector<Check>* largeChecks_ = new std::vector<Check>;
};

}  // namespace

TEST_F(ControlImageReference, PixelsEqualTheReferences) {
  std::map<std::string, int> perFormat = ExpectAllPixelsEqual(*checks_);
  // Every format had its fixtures.
  EXPECT_GE(perFormat["png"], 20);
  EXPECT_GE(perFormat["gif"], 5);
  EXPECT_GE(perFormat["tif"], 20);
  EXPECT_GE(perFormat["tga"], 8);
}

TEST_F(ControlImageReference, LargerLzwPicturesEqualTheReferences) {
  std::map<std::string, int> perFormat = ExpectAllPixelsEqual(*largeChecks_);
  EXPECT_GE(perFormat["gif"], 2);
  EXPECT_GE(perFormat["tif"], 2);
}

TEST_F(ControlImageReference, EveryTruncatedPrefixIsRefusedWithTheFormatsMessage) {
  std::map<std::string, bool> seen;
  for (const Check& c : *checks_) {
    if (seen[c.fixture]) continue;  // a GIF's frames share one file
    seen[c.fixture] = true;
    const std::vector<uint8_t> file = Bytes(c.fixture);
    const Decoder decode = DecoderOf(c.format);
    // A TGA 2.0 file ends in a 26-byte footer after the picture, which the decoder does not read: a
    // prefix that lacks only (part of) it still holds the whole picture.
    const size_t footer =
        c.format == "tga" && file.size() >= 18 && std::memcmp(&file[file.size() - 18], "TRUEVISION-XFILE.", 17) == 0
            ? 26
            : 0;
    for (size_t n = 0; n < file.size() - footer; ++n) {
      render::DecodedImage image{};
      const uint32_t result = decode(file.data(), n, &image);
      ASSERT_TRUE(IsFormatMessage(c.format, result)) << c.fixture << " prefix " << n << " gave " << result;
      ASSERT_EQ(image.pixels, nullptr);
    }
  }
}
