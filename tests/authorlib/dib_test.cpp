// Device-independent bitmaps: header checks, RLE8 decoding (small cases, every prefix of a file, and
// ImageMagick's own RLE8 files decoded to ImageMagick's pixels), and bitmap files read back by
// ImageMagick at 1, 4, 8 and 24 bits.
#include "authorlib/dib.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/byte_order.h"
#include "base/memblock.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"

using namespace authorlib;

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<uint8_t>;

Bytes InfoHeader(int32_t width, int32_t height, uint16_t bits, uint32_t compression, uint32_t clrUsed,
                 uint32_t sizeImage = 0) {
  Bytes h(40);
  base::StoreLe32(h.data(), 40);
  base::StoreLe32(h.data() + 4, static_cast<uint32_t>(width));
  base::StoreLe32(h.data() + 8, static_cast<uint32_t>(height));
  base::StoreLe16(h.data() + 12, 1);
  base::StoreLe16(h.data() + 14, bits);
  base::StoreLe32(h.data() + 16, compression);
  base::StoreLe32(h.data() + 20, sizeImage);
  base::StoreLe32(h.data() + 32, clrUsed);
  return h;
}

Bytes Decode(const Bytes& runs, uint32_t width, uint32_t height) {
  Bytes pixels(DibRowBytes(width, 8) * height, 0);
  EXPECT_TRUE(DecodeRle8(runs.data(), runs.size(), width, height, pixels.data(), pixels.size()));
  return pixels;
}

TEST(Rle8, Runs) {
  // Row 0: a run of three 5s; end of line; row 1: two 7s; end of bitmap. Rows are 4 bytes.
  EXPECT_EQ(Decode({3, 5, 0, 0, 2, 7, 0, 1}, 4, 2), (Bytes{5, 5, 5, 0, 7, 7, 0, 0}));
  // A literal run of three, padded to an even count, then a run.
  EXPECT_EQ(Decode({0, 3, 1, 2, 3, 0, 1, 9, 0, 1}, 4, 1), (Bytes{1, 2, 3, 9}));
  // Delta: one right and one up.
  EXPECT_EQ(Decode({0, 2, 1, 1, 1, 9, 0, 1}, 3, 2), (Bytes{0, 0, 0, 0, 0, 9, 0, 0}));
  // A run longer than the row is cut at the row's end (the padding stays untouched).
  EXPECT_EQ(Decode({16, 4}, 3, 1), (Bytes{4, 4, 4, 0}));
  // A literal run cut off by the end of the data writes nothing.
  EXPECT_EQ(Decode({2, 6, 0, 5, 1, 2}, 4, 1), (Bytes{6, 6, 0, 0}));
  // Deltas and lines beyond the bitmap end the decoding.
  EXPECT_EQ(Decode({0, 2, 200, 200, 3, 3}, 2, 1), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Decode({0, 0, 0, 0, 0, 0, 5, 5}, 2, 1), (Bytes{0, 0, 0, 0}));
  EXPECT_EQ(Decode({}, 2, 1), (Bytes{0, 0, 0, 0}));
  Bytes small(3);
  EXPECT_FALSE(DecodeRle8(nullptr, 0, 4, 1, small.data(), small.size()));  // the buffer holds no row of 4
}

TEST(DibHeader, Counts) {
  DibHeader h;
  Bytes bytes = InfoHeader(3, 2, 8, kBiRgb, 0);
  ASSERT_TRUE(ReadDibHeader(bytes.data(), bytes.size(), &h));
  EXPECT_EQ(DibPaletteEntries(h), 256u);
  h.clrUsed = 16;
  EXPECT_EQ(DibPaletteEntries(h), 16u);
  h.clrUsed = 1000;  // held to 2^bits
  EXPECT_EQ(DibPaletteEntries(h), 256u);
  EXPECT_EQ(DibColourTableEntries(h), 1000u);
  h.bitCount = 24;
  h.clrUsed = 0;
  EXPECT_EQ(DibPaletteEntries(h), 0u);
  EXPECT_EQ(DibColourTableEntries(h), 0u);
  h.clrUsed = 7;
  EXPECT_EQ(DibColourTableEntries(h), 7u);
  EXPECT_EQ(DibRowBytes(3, 1), 4u);
  EXPECT_EQ(DibRowBytes(33, 1), 8u);
  EXPECT_EQ(DibRowBytes(5, 24), 16u);
  EXPECT_FALSE(ReadDibHeader(bytes.data(), 39, &h));
  Bytes core = bytes;
  base::StoreLe32(core.data(), 12);  // the oldest header version
  EXPECT_FALSE(ReadDibHeader(core.data(), core.size(), &h));
}

TEST(DibHeader, ResourceChecks) {
  struct Case {
    Bytes header;
    size_t pixelBytes;
    DibCheck expected;
  };
  const Case cases[] = {
      {InfoHeader(3, 2, 8, kBiRgb, 0), 256 * 4 + 8, DibCheck::kOk},
      {InfoHeader(3, 2, 8, kBiRgb, 0), 256 * 4 + 7, DibCheck::kTruncated},
      {InfoHeader(3, -2, 8, kBiRgb, 2), 2 * 4 + 8, DibCheck::kOk},      // top-down rows
      {InfoHeader(3, -2, 8, kBiRle8, 2), 100, DibCheck::kUnsupported},  // RLE rows are bottom-up only
      {InfoHeader(3, 2, 24, kBiRle8, 0), 100, DibCheck::kUnsupported},
      {InfoHeader(3, 2, 7, kBiRgb, 0), 100, DibCheck::kUnsupported},
      {InfoHeader(0, 2, 8, kBiRgb, 0), 2000, DibCheck::kBadHeader},
      {InfoHeader(-3, 2, 8, kBiRgb, 0), 2000, DibCheck::kBadHeader},
      {InfoHeader(30000, 30000, 32, kBiRgb, 0), 100, DibCheck::kTooLarge},  // 3.6 GB of pixels
      {InfoHeader(40000, 1, 8, kBiRgb, 0), 100, DibCheck::kTooLarge},
      {InfoHeader(2, 2, 32, kBiBitfields, 0), 12 + 16, DibCheck::kOk},
      {InfoHeader(2, 2, 32, kBiBitfields, 0), 12 + 15, DibCheck::kTruncated},
      {InfoHeader(8, 2, 4, kBiRle4, 0, 20), 64 + 20, DibCheck::kOk},
      {InfoHeader(8, 2, 4, kBiRle4, 0, 21), 64 + 20, DibCheck::kTruncated},
      {InfoHeader(8, 2, 8, 4, 0), 2000, DibCheck::kUnsupported},  // JPEG inside a bitmap
  };
  for (const Case& c : cases) {
    Bytes resource = c.header;
    resource.resize(resource.size() + c.pixelBytes, 0);
    DibLayout layout;
    EXPECT_EQ(CheckBitmapResource(resource.data(), resource.size(), &layout), c.expected)
        << "case with " << c.pixelBytes << " pixel bytes";
  }
  Bytes rle = InfoHeader(3, 2, 8, kBiRle8, 300);  // used colours beyond 256: held, the table is 1 KB
  rle.resize(40 + 1024 + 2);
  DibLayout layout;
  ASSERT_EQ(CheckBitmapResource(rle.data(), rle.size(), &layout), DibCheck::kOk);
  EXPECT_EQ(layout.paletteEntries, 256u);
  EXPECT_EQ(layout.pixelBytes, 2u);
  EXPECT_EQ(layout.pixels, rle.data() + 40 + 1024);
}

// ImageMagick's convert, run through the shell; false when it fails or is missing.
bool Shell(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

Bytes ReadRgb(const fs::path& file) {
  fs::path out = file;
  out += ".rgb";
  if (!Shell("/usr/bin/convert '" + file.string() + "' -depth 8 rgb:'" + out.string() + "'")) return {};
  return tests::ReadFileBytes(out);
}

fs::path TempDir() {
  fs::path dir = fs::temp_directory_path() / ("authorlib_dib_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// Our decoding of a BMP file with RLE8 data, as top-down RGB bytes.
Bytes DecodeFileRgb(const Bytes& file, uint32_t* width, uint32_t* height) {
  DibLayout layout;
  EXPECT_EQ(CheckBitmapResource(file.data() + 14, file.size() - 14, &layout), DibCheck::kOk);
  *width = static_cast<uint32_t>(layout.header.width);
  *height = layout.rows;
  uint64_t stride = layout.rowBytes;
  Bytes indexes(stride * layout.rows, 0);
  EXPECT_TRUE(DecodeRle8(layout.pixels, layout.pixelBytes, *width, *height, indexes.data(), indexes.size()));
  Bytes rgb;
  for (uint32_t y = *height; y-- > 0;) {
    for (uint32_t x = 0; x < *width; ++x) {
      const uint8_t* entry = layout.colours + 4 * indexes[y * stride + x];
      rgb.insert(rgb.end(), {entry[2], entry[1], entry[0]});
    }
  }
  return rgb;
}

TEST(Rle8, DecodesImageMagickFilesToImageMagicksPixels) {
  if (!fs::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
  fs::path dir = TempDir();
  const std::string pictures[] = {
      "-size 97x41 -seed 3 plasma:fractal -colors 30",
      "-size 300x20 xc:#336699 -fill white -draw 'line 0,10 299,10' -fill red -draw 'point 7,3'",
      "-size 257x3 gradient:black-white -colors 200",
      "-size 1x1 xc:yellow",
  };
  int index = 0;
  for (const std::string& picture : pictures) {
    fs::path file = dir / ("rle" + std::to_string(index++) + ".bmp");
    ASSERT_TRUE(Shell("/usr/bin/convert " + picture + " -type Palette -compress RLE BMP3:'" + file.string() + "'"));
    Bytes bytes = tests::ReadFileBytes(file);
    ASSERT_GT(bytes.size(), 54u);
    ASSERT_EQ(base::LoadLe32(bytes.data() + 30), kBiRle8) << picture;
    uint32_t width = 0, height = 0;
    Bytes ours = DecodeFileRgb(bytes, &width, &height);
    Bytes reference = ReadRgb(file);
    ASSERT_EQ(reference.size(), size_t{width} * height * 3) << picture;
    EXPECT_EQ(ours, reference) << picture;
    // Every prefix of the file's pixel data decodes without reading or writing outside.
    size_t pixelStart = base::LoadLe32(bytes.data() + 10);
    for (size_t cut = pixelStart; cut < bytes.size(); cut += 7) {
      Bytes pixels(DibRowBytes(width, 8) * height, 0);
      DecodeRle8(bytes.data() + pixelStart, cut - pixelStart, width, height, pixels.data(), pixels.size());
    }
  }
  fs::remove_all(dir);
}

// A packed bitmap of width x height at `bits` with a pattern and its expected top-down RGB.
struct Packed {
  Bytes bytes;
  Bytes rgb;
};

Packed MakePacked(int32_t width, int32_t height, uint16_t bits) {
  std::mt19937 random(bits * 31 + width);
  uint32_t entries = bits <= 8 ? 1u << bits : 0;
  Packed p;
  p.bytes = InfoHeader(width, height, bits, kBiRgb, 0);
  Bytes palette;
  for (uint32_t i = 0; i < entries; ++i) {
    palette.insert(palette.end(),
                   {static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), static_cast<uint8_t>(random()), 0});
  }
  p.bytes.insert(p.bytes.end(), palette.begin(), palette.end());
  uint64_t stride = DibRowBytes(static_cast<uint32_t>(width), bits);
  Bytes pixels(stride * height, 0);
  std::vector<Bytes> rows(height);
  for (int32_t y = 0; y < height; ++y) {  // y = storage row (bottom-up)
    for (int32_t x = 0; x < width; ++x) {
      uint8_t* row = pixels.data() + stride * y;
      uint8_t r, g, b;
      if (bits <= 8) {
        uint32_t index = random() % entries;
        int shift = 8 - bits - (x * bits) % 8;
        row[x * bits / 8] |= static_cast<uint8_t>(index << shift);
        b = palette[index * 4];
        g = palette[index * 4 + 1];
        r = palette[index * 4 + 2];
      } else {
        b = row[3 * x] = static_cast<uint8_t>(random());
        g = row[3 * x + 1] = static_cast<uint8_t>(random());
        r = row[3 * x + 2] = static_cast<uint8_t>(random());
      }
      rows[height - 1 - y].insert(rows[height - 1 - y].end(), {r, g, b});
    }
  }
  p.bytes.insert(p.bytes.end(), pixels.begin(), pixels.end());
  for (const Bytes& row : rows) p.rgb.insert(p.rgb.end(), row.begin(), row.end());
  return p;
}

TEST(BitmapFile, ThreeByTwoAtOneBit) {
  Packed p = MakePacked(3, 2, 1);
  tests::OwnedBlock file(BuildBitmapFile(p.bytes.data()));
  ASSERT_NE(file.Get(), nullptr);
  const auto* b = file.As<uint8_t>();
  // 4 bytes a row, 8 bytes of pixels, 2 colour entries.
  EXPECT_EQ(base::LoadLe32(b), 14u + 40 + 8 + 8);
  EXPECT_EQ(b[4], 'B');
  EXPECT_EQ(b[5], 'M');
  EXPECT_EQ(base::LoadLe32(b + 6), 70u);
  EXPECT_EQ(base::LoadLe32(b + 10), 0u);
  EXPECT_EQ(base::LoadLe32(b + 14), 14u + 40 + 8);
  EXPECT_EQ(0, std::memcmp(b + 4 + 14, p.bytes.data(), p.bytes.size()));
  EXPECT_EQ(base::OwnMemSize(file), 74);
}

TEST(BitmapFile, ImageMagickReadsItBack) {
  if (!fs::exists("/usr/bin/convert")) GTEST_SKIP() << "ImageMagick is not installed";
  fs::path dir = TempDir();
  for (uint16_t bits : {1, 4, 8, 24}) {
    Packed p = MakePacked(13, 7, bits);
    tests::OwnedBlock file(BuildBitmapFile(p.bytes.data()));
    ASSERT_NE(file.Get(), nullptr);
    const auto* b = file.As<uint8_t>();
    fs::path path = dir / ("packed" + std::to_string(bits) + ".bmp");
    ASSERT_TRUE(tests::WriteFileBytes(path, {b + 4, base::LoadLe32(b)}));
    EXPECT_EQ(ReadRgb(path), p.rgb) << bits << " bits";
  }
  fs::remove_all(dir);
}

TEST(BitmapFile, RefusesDamagedHeaders) {
  Bytes h = InfoHeader(30000, 30000, 32, kBiRgb, 0);
  EXPECT_EQ(BuildBitmapFile(h.data()), nullptr);
  h = InfoHeader(4, 4, 3, kBiRgb, 0);
  EXPECT_EQ(BuildBitmapFile(h.data()), nullptr);
  EXPECT_EQ(BuildBitmapFile(nullptr), nullptr);
  // RLE data count their size-image field; bit-field masks are copied with the header.
  Packed rle;
  rle.bytes = InfoHeader(2, 1, 8, kBiRle8, 1, 4);
  rle.bytes.insert(rle.bytes.end(), {1, 2, 3, 0, 2, 0, 0, 1});
  tests::OwnedBlock file(BuildBitmapFile(rle.bytes.data()));
  ASSERT_NE(file.Get(), nullptr);
  EXPECT_EQ(base::LoadLe32(file.As<uint8_t>()), 14u + 40 + 4 + 4);
  Bytes fields = InfoHeader(1, 1, 32, kBiBitfields, 0);
  fields.resize(40 + 12 + 4, 0xAB);
  tests::OwnedBlock withMasks(BuildBitmapFile(fields.data()));
  ASSERT_NE(withMasks.Get(), nullptr);
  EXPECT_EQ(base::LoadLe32(withMasks.As<uint8_t>() + 4 + 10), 14u + 40 + 12);
}

}  // namespace
