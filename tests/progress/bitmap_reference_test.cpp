// The BMP reader of the bitmap class on files written by ImageMagick (true colour, 32 bits with
// alpha, palettes of 8, 4 and 1 bits, and the RLE and bit-field files it refuses), pixel for pixel
// against ImageMagick's own "txt:" dump of the same file. Skipped without `convert`.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "progress/bitmap_file.h"
#include "tests/progress/bitmap_test_util.h"
#include "tests/support/files.h"

using namespace progress;
using namespace progress_test;
namespace fs = std::filesystem;

namespace {

// Has ImageMagick draw a picture and convert it to several kinds of BMP, then reads each file with
// ReadBitmapLayout. For the accepted kinds, LayoutPixel is compared with the colours that Dump
// parses from ImageMagick's text output; for the refused kinds, the error and its message are
// checked. RunShell discards a command's output and reports success only for exit status 0, so a
// failed conversion stops the test before its file is read.
bool RunShell(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

bool HaveConvert() { return RunShell("command -v convert"); }

// The process number keeps test programs running at the same time out of each other's files. Both
// tests use this folder and remove it when they finish.
fs::path WorkFolder() {
  fs::path dir = fs::temp_directory_path() / ("progress_bmp_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// ImageMagick's dump: "x,y: (r,g,b...)  #RRGGBB..." lines after the header line, as 0xRRGGBB.
std::vector<uint32_t> Dump(const fs::path& file, int32_t width, int32_t height) {
  // No six-digit colour equals this start value, so a pixel absent from the dump shows up as a
  // mismatch.
  std::vector<uint32_t> pixels(static_cast<size_t>(width) * height, 0xFFFFFFFFu);
  fs::path text = file;
  text += ".txt";
  // The empty result fails the caller's size check before any pixel is looked up.
  if (!RunShell("convert '" + file.string() + "' txt:'" + text.string() + "'")) return {};
  std::istringstream in(tests::ReadFileString(text));
  std::string line;
  std::getline(in, line);
  while (std::getline(in, line)) {
    int x = 0, y = 0;
    unsigned rgb = 0;
    size_t hash = line.find('#');
    if (std::sscanf(line.c_str(), "%d,%d:", &x, &y) != 2 || hash == std::string::npos) continue;
    // At most six digits are read, which drops a trailing alpha value: #11223380 gives 0x112233.
    if (std::sscanf(line.c_str() + hash + 1, "%6x", &rgb) != 1) continue;
    if (x >= 0 && y >= 0 && x < width && y < height) pixels[static_cast<size_t>(y) * width + x] = rgb;
  }
  return pixels;
}

struct Made {
  const char* name;
  // Ends with the output format's prefix, which must stand directly before the quoted file name,
  // as in BMP3:'file'.
  const char* options;  // between the source picture and the output
  int32_t depth;
};

}  // namespace

TEST(BitmapReferenceTest, ImageMagickFilesReadPixelForPixel) {
  if (!HaveConvert()) GTEST_SKIP() << "convert (imagemagick) missing";
  fs::path dir = WorkFolder();
  fs::path source = dir / "source.ppm";
  // The fixed seed asks for the same picture on each run, and 8 bits per channel match what the
  // BMP files can hold.
  ASSERT_TRUE(RunShell("convert -size 37x23 -seed 5 plasma:fractal -depth 8 '" + source.string() + "'"));
  const Made made[] = {
      {"true24.bmp", "BMP3:", 24},
      {"alpha32.bmp", "-alpha set -channel A -fx i/w +channel -define bmp3:alpha=true BMP3:", 32},
      {"palette8.bmp", "-colors 200 -type palette -compress none BMP3:", 8},
      {"palette4.bmp", "-colors 12 -type palette -compress none BMP3:", 4},
      {"palette1.bmp", "-colors 2 -type palette -compress none BMP3:", 1},
  };
  for (const Made& m : made) {
    SCOPED_TRACE(m.name);
    fs::path file = dir / m.name;
    ASSERT_TRUE(RunShell("convert '" + source.string() + "' " + m.options + "'" + file.string() + "'"));
    // The layout points into these bytes, so they stay in scope until the last LayoutPixel call.
    std::vector<uint8_t> bytes = tests::ReadFileBytes(file);
    BitmapLayout layout;
    ASSERT_EQ(ReadBitmapLayout(bytes.data(), bytes.size(), true, &layout), BitmapError::kNone);
    EXPECT_EQ(layout.bitsPerPixel, m.depth);
    ASSERT_EQ(layout.width, 37);
    ASSERT_EQ(layout.height, 23);
    std::vector<uint32_t> reference = Dump(file, 37, 23);
    ASSERT_EQ(reference.size(), 37u * 23u);
    int wrong = 0;
    for (int32_t y = 0; y < 23; ++y) {
      // Row 0 is the top row in the dump, so LayoutPixel must count from the top even when the
      // file stores its rows bottom-up. Mismatches are summed to give one failure instead of up to
      // 37 * 23 = 851.
      for (int32_t x = 0; x < 37; ++x) wrong += LayoutPixel(layout, x, y) != reference[y * 37 + x];
    }
    EXPECT_EQ(wrong, 0);
  }
  fs::remove_all(dir);
}

TEST(BitmapReferenceTest, ImageMagickCompressedFilesAreRefusedWithTheirMessage) {
  if (!HaveConvert()) GTEST_SKIP() << "convert (imagemagick) missing";
  fs::path dir = WorkFolder();
  fs::path source = dir / "source.ppm";
  ASSERT_TRUE(RunShell("convert -size 37x23 -seed 7 plasma:fractal -depth 8 '" + source.string() + "'"));
  const Made refused[] = {
      {"rle8.bmp", "-colors 200 -type palette -compress RLE BMP3:", 8},
      {"bitfields.bmp", "-alpha set BMP:", 32},
  };
  for (const Made& m : refused) {
    SCOPED_TRACE(m.name);
    fs::path file = dir / m.name;
    // Checking that the conversion worked ensures that the refusal below is about the file's
    // compression and not about a file that was never written.
    ASSERT_TRUE(RunShell("convert '" + source.string() + "' " + m.options + "'" + file.string() + "'"));
    std::vector<uint8_t> bytes = tests::ReadFileBytes(file);
    BitmapLayout layout;
    BitmapError error = ReadBitmapLayout(bytes.data(), bytes.size(), true, &layout);
    EXPECT_EQ(error, BitmapError::kUnsupported);
    EXPECT_EQ(std::string(BitmapErrorText(error)),
              "LoadBitmapData()\nOnly uncompressed BMP files with 1, 2, 4, 8, 24 or 32 bpp are supported.");
  }
  fs::remove_all(dir);
}
