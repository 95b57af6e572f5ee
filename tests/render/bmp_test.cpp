// BMP reader: hand-made headers for the layout rules (palette after the header's own size, pixels at
// the file's pixel offset, core headers with 3-byte entries, top-down rows, bit fields), refusals and
// truncation; and, natively, every pixel against ImageMagick's reading of files ImageMagick wrote.
#include "render/bmp.h"

#include <gtest/gtest.h>

#include <cstring>

#include "tests/render/render_test_util.h"

using namespace render;

namespace {

// Little-endian, as BMP stores its numbers. Higher bits of v are dropped, and the bytes must
// already exist, since the vector does not grow.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v), b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

// A bitmap with an info header of `headerSize` bytes, `paletteBytes` of palette (plus `gap` spare bytes)
// and `pixelBytes` of zeroed pixels.
std::vector<uint8_t> MakeBmp(uint32_t headerSize, int32_t width, int32_t height, uint16_t bits, uint32_t compression,
                             size_t paletteBytes, size_t gap, size_t pixelBytes) {
  std::vector<uint8_t> b(14 + headerSize + paletteBytes + gap + pixelBytes, 0);
  b[0] = 'B', b[1] = 'M';
  // Offsets 2, 10 and 14 hold the file size, the start of the pixels and the header size. The gap
  // is counted into the pixel offset, so a reader that assumes pixels right after the palette
  // lands on the spare bytes.
  Put32(b, 2, static_cast<uint32_t>(b.size()));
  Put32(b, 10, static_cast<uint32_t>(14 + headerSize + paletteBytes + gap));
  Put32(b, 14, headerSize);
  // The 12-byte core header has 16-bit dimensions and no compression field, so that argument has
  // no effect here.
  if (headerSize == 12) {
    Put16(b, 18, static_cast<uint32_t>(width)), Put16(b, 20, static_cast<uint32_t>(height));
    Put16(b, 22, 1), Put16(b, 24, bits);
  } else {
    // A negative height is stored as its two's complement, which the reader takes as a top-down
    // picture. Fields not set here, such as the number of palette colours, stay 0.
    Put32(b, 18, static_cast<uint32_t>(width)), Put32(b, 22, static_cast<uint32_t>(height));
    Put16(b, 26, 1), Put16(b, 28, bits), Put32(b, 30, compression);
  }
  return b;
}

TEST(Bmp, OneBitThreePixelsWideHasStrideFour) {
  std::vector<uint8_t> b = MakeBmp(40, 3, 2, 1, 0, 8, 0, 8);
  // The palette starts at 14 + 40 = 54 and its two entries end at 62, where the pixels begin. Each
  // row holds 3 bits, padded to 4 bytes.
  Put32(b, 54, 0x000000), Put32(b, 58, 0xFFFFFF);
  b[62] = 0xA0;  // bottom row: 1 0 1
  BmpView v;
  ASSERT_EQ(ReadBmp(b.data(), b.size(), &v), 0u);
  EXPECT_EQ(v.stride, 4u);
  // The first stored row is the bottom one, y = 1. The stored fourth palette byte is 0, yet the
  // pixel comes out opaque.
  EXPECT_EQ(BmpPixel(v, 0, 1), 0xFFFFFFFFu);
  EXPECT_EQ(BmpPixel(v, 1, 1), 0xFF000000u);
  EXPECT_EQ(BmpPixel(v, 2, 1), 0xFFFFFFFFu);
  EXPECT_EQ(BmpPixel(v, 0, 0), 0xFF000000u);
}

TEST(Bmp, CoreHeaderHasThreeBytePaletteEntries) {
  // The palette starts at 14 + 12 = 26, and two entries of three bytes put the pixels at 32.
  // Stepping by four bytes would read entry 1 from the wrong place.
  std::vector<uint8_t> b = MakeBmp(12, 2, 1, 1, 0, 6, 0, 4);
  b[26] = 0x10, b[27] = 0x20, b[28] = 0x30;  // entry 0: blue, green, red
  b[29] = 0x40, b[30] = 0x50, b[31] = 0x60;  // entry 1
  b[32] = 0x40;                              // pixels 0 1
  BmpView v;
  ASSERT_EQ(ReadBmp(b.data(), b.size(), &v), 0u);
  // Blue comes first in the file, so 10 20 30 reads as red 30, green 20, blue 10.
  EXPECT_EQ(BmpPixel(v, 0, 0), 0xFF302010u);
  EXPECT_EQ(BmpPixel(v, 1, 0), 0xFF605040u);
}

TEST(Bmp, PixelsStartAtTheFilesPixelOffsetAndNegativeHeightIsTopDown) {
  // 24 bits, two rows, 16 spare bytes between header and pixels; rows stored top row first.
  std::vector<uint8_t> b = MakeBmp(40, 1, -2, 24, 0, 0, 16, 8);
  const size_t pixels = 14 + 40 + 16;
  b[pixels + 0] = 1, b[pixels + 1] = 2, b[pixels + 2] = 3;
  // One 24-bit pixel takes 3 bytes and is padded to 4, so the second row starts at pixels + 4.
  b[pixels + 4] = 4, b[pixels + 5] = 5, b[pixels + 6] = 6;
  BmpView v;
  ASSERT_EQ(ReadBmp(b.data(), b.size(), &v), 0u);
  EXPECT_TRUE(v.topDown);
  EXPECT_EQ(v.height, 2u);
  EXPECT_EQ(BmpPixel(v, 0, 0), 0xFF030201u);
  EXPECT_EQ(BmpPixel(v, 0, 1), 0xFF060504u);
}

TEST(Bmp, PaletteFollowsTheHeadersOwnSizeAndIsPaddedTo256) {
  // A 124-byte (V5) header with a 2-entry palette (biClrUsed 2) and an 8-bit pixel indexing entry 200.
  std::vector<uint8_t> b = MakeBmp(124, 2, 1, 8, 0, 8, 0, 4);
  // The colour count lies 32 bytes into the header. Left at 0 it would stand for the full 256
  // entries of an 8-bit picture.
  Put32(b, 14 + 32, 2);
  Put32(b, 14 + 124, 0x00112233), Put32(b, 14 + 128, 0x00445566);
  const size_t pixels = 14 + 124 + 8;
  b[pixels] = 1, b[pixels + 1] = 200;
  BmpView v;
  ASSERT_EQ(ReadBmp(b.data(), b.size(), &v), 0u);
  EXPECT_EQ(v.paletteCount, 2u);
  EXPECT_EQ(BmpPixel(v, 0, 0), 0xFF445566u);
  // Index 200 is beyond the two stored entries. It must give opaque black and not bytes read from
  // behind the palette.
  EXPECT_EQ(BmpPixel(v, 1, 0), 0xFF000000u);
}

TEST(Bmp, BitFieldsAfterAFortyByteHeader) {
  // 16 bits 5-6-5 with the three masks behind the header.
  std::vector<uint8_t> b = MakeBmp(40, 1, 1, 16, 3, 12, 0, 4);
  Put32(b, 54, 0xF800), Put32(b, 58, 0x07E0), Put32(b, 62, 0x001F);
  Put16(b, 66, 0xF81F);  // red and blue full, green 0
  BmpView v;
  ASSERT_EQ(ReadBmp(b.data(), b.size(), &v), 0u);
  // Five set bits must widen to 0xFF, not 0xF8.
  EXPECT_EQ(BmpPixel(v, 0, 0), 0xFFFF00FFu);
}

TEST(Bmp, RefusesWhatItCannotRead) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t expected = kBmpInvalid;
  };
  std::vector<Case> cases;
  cases.push_back({"RLE8", MakeBmp(40, 2, 2, 8, 1, 1024, 0, 16), kBmpUnsupportedCompression});
  cases.push_back({"RLE4", MakeBmp(40, 2, 2, 4, 2, 64, 0, 16), kBmpUnsupportedCompression});
  cases.push_back({"JPEG inside", MakeBmp(40, 2, 2, 0, 4, 0, 0, 16), kBmpUnsupportedCompression});
  cases.push_back({"3 bits per pixel", MakeBmp(40, 2, 2, 3, 0, 32, 0, 8)});
  cases.push_back({"width 0", MakeBmp(40, 0, 2, 24, 0, 0, 0, 8)});
  cases.push_back({"height 0", MakeBmp(40, 2, 0, 24, 0, 0, 0, 8)});
  // The size is patched after building, so the file keeps its 40-byte layout. Patches go through
  // cases.back() and must directly follow their own push_back.
  cases.push_back({"header size 20", MakeBmp(40, 2, 2, 24, 0, 0, 0, 16)});
  Put32(cases.back().bytes, 14, 20);
  // Eight bits with a colour count of 0 ask for 256 * 4 = 1024 palette bytes, but 8 follow the
  // header.
  cases.push_back({"palette past the end", MakeBmp(40, 2, 2, 8, 0, 0, 0, 8)});
  // Two pixels are 6 bytes, padded to 8, so three rows need 24 bytes where 16 are present.
  cases.push_back({"pixels past the end", MakeBmp(40, 2, 3, 24, 0, 0, 0, 16)});
  cases.push_back({"pixel offset inside the header", MakeBmp(40, 1, 1, 24, 0, 0, 0, 4)});
  Put32(cases.back().bytes, 10, 20);
  cases.push_back({"huge size", MakeBmp(40, 0x7FFFFFFF, 0x7FFFFFFF, 24, 0, 0, 0, 16), kBmpTooLarge});
  // One column more than 8192 x 8192. These files are short as well, so the size limit must be
  // tested before the missing pixels to give kBmpTooLarge.
  cases.push_back({"8193 x 8192", MakeBmp(40, 8193, 8192, 24, 0, 0, 0, 16), kBmpTooLarge});
  cases.push_back({"not BM", MakeBmp(40, 1, 1, 24, 0, 0, 0, 4)});
  cases.back().bytes[1] = 'A';
  for (const Case& c : cases) {
    BmpView v;
    EXPECT_EQ(ReadBmp(c.bytes.data(), c.bytes.size(), &v), c.expected) << c.what;
  }
  BmpView v;
  EXPECT_EQ(ReadBmp(nullptr, 100, &v), kBmpInvalid);
  // Relies on the RLE8 case being first. The compression is filled in even when the file is
  // refused, so that a caller can name it.
  ASSERT_EQ(ReadBmp(cases[0].bytes.data(), cases[0].bytes.size(), &v), kBmpUnsupportedCompression);
  EXPECT_STREQ(BmpCompressionName(v.compression), "RLE8");
}

TEST(Bmp, EveryTruncatedPrefixIsRefused) {
  const std::filesystem::path corpus = render_test::SourceDir() / "fuzz" / "corpus" / "fuzz_render_bmp";
  int files = 0;
  for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
    std::vector<uint8_t> bytes = render_test::ReadAll(entry.path());
    BmpView v;
    // Cutting makes sense only for files that are accepted whole.
    if (ReadBmp(bytes.data(), bytes.size(), &v) != 0) continue;  // the refused seeds (RLE)
    ++files;
    for (size_t n = 0; n < bytes.size(); ++n) {
      // The prefix is a copy of exactly n bytes, so the reader cannot find the rest of the file
      // behind it. Cutting even the last byte must be noticed, so an accepted corpus file may not
      // end in spare bytes.
      std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
      ASSERT_EQ(ReadBmp(prefix.data(), prefix.size(), &v), kBmpInvalid) << entry.path() << " cut at " << n;
    }
  }
  // Without this, a corpus with no readable files would pass with nothing tested.
  EXPECT_GE(files, 5);
}

#ifndef _WIN32
// Every pixel as ImageMagick reads the same file (PAM output, 8 bits per channel).
TEST(BmpReference, PixelsMatchImageMagick) {
  if (!render_test::HaveTools({"convert"})) GTEST_SKIP() << "convert (imagemagick) missing";
  render_test::TempDir dir;
  // At a width of 37, rows need padding: 24 bits give 111 bytes, padded to 112. The seed keeps the
  // picture the same from run to run.
  ASSERT_TRUE(render_test::Run("convert -size 37x23 -seed 5 plasma:fractal " + (dir / "src.ppm")));
  const std::pair<const char*, const char*> kinds[] = {
      {"BMP3:", ""},                                          // 24 bits, 40-byte header
      {"BMP2:", ""},                                          // core header
      {"BMP3:", "-colors 200 -type palette -compress None"},  // 8 bits with palette
      {"BMP3:", "-colors 12 -type palette -compress None"},   // 4 bits
      {"BMP3:", "-monochrome"},                               // 1 bit
      {"BMP:", "-define bmp:subtype=RGB565"},                 // V5 header, 16-bit bit fields
      {"BMP:", "-define bmp:subtype=ARGB4444"},               // 16 bits with alpha
      {"BMP:", "-alpha set -channel A -fx 'i/w' +channel"},   // V5, 32 bits with alpha
      {"BMP:", "-flip -define bmp:top-down=true"},            // written top-down where supported
  };
  int index = 0;
  for (const auto& [prefix, options] : kinds) {
    SCOPED_TRACE(std::string(prefix) + " " + options);
    const std::string bmp = dir / ("k" + std::to_string(index) + ".bmp");
    // Both names must carry the same number, so the index moves on only here, in the second one.
    const std::string pam = dir / ("k" + std::to_string(index++) + ".pam");
    ASSERT_TRUE(render_test::Run("convert " + (dir / "src.ppm") + " " + options + " " + prefix + bmp));
    // The reference is read back from the BMP and not from src.ppm, because reducing the colours
    // has already changed the picture.
    ASSERT_TRUE(render_test::Run("convert " + bmp + " -depth 8 -alpha on PAM:" + pam));
    std::vector<uint8_t> bytes = render_test::ReadAll(bmp);
    BmpView v;
    ASSERT_EQ(ReadBmp(bytes.data(), bytes.size(), &v), 0u);
    std::vector<uint8_t> ref = render_test::ReadAll(pam);
    // The PAM header is text in front of binary pixels, so only the beginning of the file is
    // searched.
    const std::string header(ref.begin(), ref.begin() + static_cast<ptrdiff_t>(std::min<size_t>(ref.size(), 200)));
    const size_t end = header.find("ENDHDR\n");
    ASSERT_NE(end, std::string::npos);
    ASSERT_NE(header.find("DEPTH 4"), std::string::npos);
    // 7 is the length of the end marker with its line break.
    const uint8_t* p = ref.data() + end + 7;
    // Checked before the loop, which moves p through the reference without a bound of its own.
    ASSERT_EQ(ref.size() - (end + 7), static_cast<size_t>(v.width) * v.height * 4);
    for (uint32_t y = 0; y < v.height; ++y) {
      for (uint32_t x = 0; x < v.width; ++x, p += 4) {
        // PAM stores red, green, blue, alpha, while BmpPixel returns 0xAARRGGBB.
        uint32_t expected = static_cast<uint32_t>(p[3]) << 24 | p[0] << 16 | p[1] << 8 | p[2];
        ASSERT_EQ(BmpPixel(v, x, y), expected) << x << "," << y;
      }
    }
  }
}
#endif

}  // namespace
