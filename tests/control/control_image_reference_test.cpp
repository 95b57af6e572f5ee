// The picture decoders against files and pixels made by tools nobody here wrote
// (make_picture_references.py: ImageMagick, Pillow, libtiff's tiffcp, gifsicle, netpbm's ppmtotga):
// every colour type, bit depth and interlace of PNG, plain, interlaced and animated GIF (each frame
// against ImageMagick's coalesced frame), TIFF in every compression, predictor, strip layout and byte
// order the decoder reads, TGA of every type. Pixels must be equal (CMYK within 2 levels, 16-bit TGA by
// its 5-bit fields), larger GIF and LZW TIFF pictures (full code tables and clear codes) likewise, and
// every truncated prefix of each file is refused with the format's message (a TGA
// 2.0 file's footer, which follows the picture and is not read, excepted; a PNG cut inside its image
// data shows what the data reaches, and damaged PNG framing is checked against ImageMagick's pixels).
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
      if (c.format == "png" && result == 0) {
        // A PNG cut after its first image data shows what that data reaches (checked below).
        render::FreeDecodedImage(&image);
        continue;
      }
      ASSERT_TRUE(IsFormatMessage(c.format, result)) << c.fixture << " prefix " << n << " gave " << result;
      ASSERT_EQ(image.pixels, nullptr);
    }
  }
}

namespace {

struct PngChunkBytes {
  std::string type;
  std::vector<uint8_t> body;
};

std::vector<PngChunkBytes> SplitPng(const std::vector<uint8_t>& png) {
  std::vector<PngChunkBytes> chunks;
  for (size_t p = 8; p + 12 <= png.size();) {
    const uint32_t n = uint32_t{png[p]} << 24 | uint32_t{png[p + 1]} << 16 | uint32_t{png[p + 2]} << 8 | png[p + 3];
    chunks.push_back({std::string(png.begin() + p + 4, png.begin() + p + 8),
                      std::vector<uint8_t>(png.begin() + p + 8, png.begin() + p + 8 + n)});
    p += 12 + n;
  }
  return chunks;
}

// The file again from its chunks (CRCs computed afresh), with the joined image data given as one IDAT.
std::vector<uint8_t> JoinPng(const std::vector<PngChunkBytes>& chunks, const std::vector<uint8_t>& imageData,
                             bool withEnd) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  bool dataWritten = false;
  for (const PngChunkBytes& c : chunks) {
    if (c.type == "IEND" && !withEnd) continue;
    if (c.type == "IDAT") {
      if (!dataWritten) PutChunk(png, "IDAT", imageData);
      dataWritten = true;
      continue;
    }
    PutChunk(png, c.type.c_str(), c.body);
  }
  return png;
}

std::vector<uint8_t> ImageData(const std::vector<PngChunkBytes>& chunks) {
  std::vector<uint8_t> data;
  for (const PngChunkBytes& c : chunks)
    if (c.type == "IDAT") data.insert(data.end(), c.body.begin(), c.body.end());
  return data;
}

}  // namespace

// PNG files as ImageMagick writes them, damaged the ways Go's PngSuite-style invalid files are: without
// IEND, with a damaged zlib header or Adler-32 trailer (or none), cut inside the image data, or with too
// little image data before IEND. The picture is shown: whole where the data is whole, and as far as
// the data reaches otherwise (rows equal to ImageMagick's as far as zlib decodes the cut stream), the
// rest zero. Go's own files are decoded too when a Go source tree is installed.
TEST(ControlImagePngReference, CutAndDamagedFilesShowWhatTheirDataReaches) {
  if (!HaveTools({"convert", "python3"})) GTEST_SKIP() << "ImageMagick or Python missing";
  TempDir dir;
  struct Source {
    const char* name;
    const char* options;
    bool interlaced;
    uint32_t bytesPerPixel;  // as ImageMagick writes it: 8-bit samples
  } sources[] = {
      {"rgb", "", false, 3}, {"palette", "-colors 16 PNG8:", false, 1}, {"adam7", "-interlace PNG ", true, 3}};
  for (const Source& s : sources) {
    SCOPED_TRACE(s.name);
    const std::string png = dir / (std::string(s.name) + ".png"), raw = dir / (std::string(s.name) + ".rgba");
    ASSERT_TRUE(RunCommand(std::string("convert rose: ") + s.options + png));
    ASSERT_TRUE(RunCommand("convert " + png + " -depth 8 rgba:" + raw));
    const std::vector<uint8_t> file = tests::ReadFileBytes(png), reference = tests::ReadFileBytes(raw);
    const std::vector<PngChunkBytes> chunks = SplitPng(file);
    const std::vector<uint8_t> data = ImageData(chunks);
    ASSERT_GT(data.size(), 100u);
    auto decode = [](const std::vector<uint8_t>& bytes, Rgba* out) {
      render::DecodedImage image{};
      const uint32_t result = DecodePng(bytes.data(), bytes.size(), &image);
      if (result == 0) *out = ToRgba(image);
      render::FreeDecodedImage(&image);
      return result;
    };
    Rgba whole;
    ASSERT_EQ(decode(file, &whole), 0u);
    ASSERT_EQ(whole.bytes, reference);
    const uint32_t width = whole.width, height = whole.height;

    // Damaged framing: the whole picture.
    std::vector<uint8_t> badHeader = data, badTrailer = data, noTrailer(data.begin(), data.end() - 4);
    badHeader[0] = 0, badHeader[1] = 0;
    for (size_t k = data.size() - 4; k < data.size(); ++k) badTrailer[k] ^= 0x5A;
    const std::pair<const char*, std::vector<uint8_t>> wholeCases[] = {
        {"no IEND", JoinPng(chunks, data, false)},
        {"zlib header", JoinPng(chunks, badHeader, true)},
        {"Adler-32", JoinPng(chunks, badTrailer, true)},
        {"no Adler-32", JoinPng(chunks, noTrailer, true)},
    };
    for (const auto& [name, bytes] : wholeCases) {
      Rgba got;
      ASSERT_EQ(decode(bytes, &got), 0u) << name;
      EXPECT_EQ(got.bytes, reference) << name;
    }

    // Cut image data: the file ends inside IDAT, or IDAT holds too little and IEND follows. What zlib
    // decodes of each cut stream (one run of Python for all).
    const size_t keeps[] = {data.size() / 10, data.size() / 2, data.size() - 40};
    std::string cutFiles;
    for (size_t k = 0; k < 3; ++k) {
      const std::string cut = dir / ("cut" + std::to_string(k) + ".z");
      ASSERT_TRUE(tests::WriteFileBytes(cut, std::vector<uint8_t>(data.begin(), data.begin() + keeps[k])));
      cutFiles += " " + cut;
    }
    const std::string counts = dir / "counts.txt";
    ASSERT_TRUE(
        RunCommand("python3 -c \"import sys, zlib; print(*(len(zlib.decompressobj().decompress(open(f, 'rb')"
                   ".read())) for f in sys.argv[1:]))\"" +
                   cutFiles + " > " + counts));
    std::istringstream reachedBytes(tests::ReadFileString(counts));
    for (size_t keep : keeps) {
      size_t reached = 0;
      ASSERT_TRUE(reachedBytes >> reached);
      const std::vector<uint8_t> part(data.begin(), data.begin() + keep);
      const std::vector<uint8_t> full = JoinPng(chunks, data, true);
      const size_t idat = std::search(full.begin(), full.end(), data.begin(), data.begin() + 8) - full.begin();
      const std::pair<std::string, std::vector<uint8_t>> cutCases[] = {
          {"file cut", std::vector<uint8_t>(full.begin(), full.begin() + idat + keep)},
          {"short data", JoinPng(chunks, part, true)},
      };
      for (const auto& [name, bytes] : cutCases) {
        SCOPED_TRACE(name + " at " + std::to_string(keep));
        Rgba got;
        ASSERT_EQ(decode(bytes, &got), 0u);
        ASSERT_EQ(got.bytes.size(), reference.size());
        const size_t rowBytes = got.bytes.size() / height;
        if (s.interlaced) {
          // A tenth of the data does not reach the last pass (every odd row): those rows stay zero.
          if (keep == data.size() / 10) {
            for (uint32_t y = 1; y < height; y += 2)
              for (uint32_t x = 0; x < width; ++x) ASSERT_EQ(got.bytes[y * rowBytes + x * 4], 0) << x << "," << y;
          }
          continue;
        }
        const size_t pngRow = 1 + size_t{width} * s.bytesPerPixel;  // the filter byte and the pixels
        const size_t fullRows = reached / pngRow;
        ASSERT_LT(fullRows, height);
        for (size_t y = 0; y < fullRows; ++y)
          ASSERT_TRUE(std::equal(got.bytes.begin() + y * rowBytes, got.bytes.begin() + (y + 1) * rowBytes,
                                 reference.begin() + y * rowBytes))
              << "row " << y;
        // Zero bytes: black, or the palette's first colour.
        uint8_t zero[3] = {0, 0, 0};
        for (const PngChunkBytes& c : chunks)
          if (c.type == "PLTE") std::copy(c.body.begin(), c.body.begin() + 3, zero);
        for (size_t y = fullRows + 1; y < height; ++y)
          for (uint32_t x = 0; x < width; ++x)
            ASSERT_TRUE(std::equal(zero, zero + 3, got.bytes.begin() + y * rowBytes + x * 4)) << x << "," << y;
      }
    }
  }
  // Go's own files, when a Go source tree is there.
  for (const auto& root : {"/usr/share/go", "/usr/lib/go"}) {
    for (const char* name : {"invalid-noend.png", "invalid-trunc.png", "invalid-zlib.png"}) {
      const std::filesystem::path path = std::filesystem::path(root) / "src/image/png/testdata" / name;
      if (!std::filesystem::exists(path)) continue;
      const std::vector<uint8_t> bytes = tests::ReadFileBytes(path);
      render::DecodedImage image{};
      EXPECT_EQ(DecodePng(bytes.data(), bytes.size(), &image), 0u) << path;
      render::FreeDecodedImage(&image);
    }
  }
}
