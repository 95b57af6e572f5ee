// What item properties mean: kinds from type flags, the walk's filter, the thumbnail bitmap (against
// ImageMagick's BMP reader and writer) and the item time.
#include "acquire/item_values.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "tests/support/files.h"

#ifndef _WIN32
#include <unistd.h>
#endif

using namespace acquire;

namespace {

// Checks value conversions against hand-worked cases: type flags to an item kind or to the walk's
// yes or no, thumbnail sides to a byte count, pixel bytes to a bitmap with its header, and words
// to a time. The tests share no state and need no order among themselves. Outside Windows a last
// test sends four thumbnails through ImageMagick and back, by way of files in a temporary folder,
// and compares the decoded pixels.
TEST(ItemKind, FromTypeFlagsInTheirOrder) {
  struct Case {
    uint32_t flags;
    int32_t kind;
  };
  // A folder or device flag wins over the file flag, and a media flag counts only together with
  // the file flag, so kItemTypeImage alone is kItemKindOther.
  const Case cases[] = {
      {kItemTypeFile | kItemTypeImage, kItemKindImage},
      {kItemTypeFile | kItemTypeVPanorama, kItemKindImage},
      {kItemTypeFile | kItemTypeVideo, kItemKindVideo},
      {kItemTypeFile | kItemTypeAudio, kItemKindAudio},
      {kItemTypeFile | kItemTypeAudio | kItemTypeImage, kItemKindAudio},      // audio is tested before image
      {kItemTypeFile | kItemTypeVideo | kItemTypeAudio, kItemKindVideo},      // video before audio
      {kItemTypeFile | kItemTypeVPanorama | kItemTypeVideo, kItemKindImage},  // panorama first
      {kItemTypeFile, kItemKindOther},
      {kItemTypeFile | kItemTypeFolder, kItemKindContainer},
      {kItemTypeFolder, kItemKindContainer},
      {kItemTypeRoot, kItemKindContainer},
      {kItemTypeDevice, kItemKindContainer},
      {kItemTypeStorage, kItemKindContainer},
      {kItemTypeImage, kItemKindOther},  // not a file
      {kItemTypeImage | kItemTypeFolder, kItemKindContainer},
      {0, kItemKindOther},
      {kItemTypeRemoved | kItemTypeDeleted, kItemKindOther},
  };
  for (const Case& c : cases) EXPECT_EQ(ItemKindFromFlags(c.flags), c.kind) << std::hex << c.flags;
}

// Either the file or the folder bit is enough, whatever other bits are set; root and device bits
// alone do not qualify.
TEST(ItemKind, TheWalkHandsOutFilesAndFolders) {
  EXPECT_TRUE(IsWalkedItem(kItemTypeFile));
  EXPECT_TRUE(IsWalkedItem(kItemTypeFolder));
  EXPECT_TRUE(IsWalkedItem(kItemTypeFile | kItemTypeImage));
  EXPECT_FALSE(IsWalkedItem(kItemTypeRoot | kItemTypeDevice));
  EXPECT_FALSE(IsWalkedItem(0x4000));  // generated
  EXPECT_FALSE(IsWalkedItem(0));
}

// A row is three bytes per pixel rounded up to a multiple of four: width 5 gives 15, padded to 16,
// and two rows make 32. A zero or negative side gives 0 instead of a huge unsigned product.
TEST(Thumbnail, ByteCountHasPaddedRowsIn64Bits) {
  EXPECT_EQ(ThumbnailByteCount(160, 120), 57600u);
  EXPECT_EQ(ThumbnailByteCount(1, 1), 4u);
  EXPECT_EQ(ThumbnailByteCount(2, 1), 8u);
  EXPECT_EQ(ThumbnailByteCount(3, 1), 12u);
  EXPECT_EQ(ThumbnailByteCount(5, 2), 32u);
  EXPECT_EQ(ThumbnailByteCount(0, 10), 0u);
  EXPECT_EQ(ThumbnailByteCount(10, 0), 0u);
  EXPECT_EQ(ThumbnailByteCount(-4, 10), 0u);
  EXPECT_EQ(ThumbnailByteCount(10, -4), 0u);
  // The largest sides: (2^31 - 1) x (3 x (2^31 - 1) + 3), beyond 32 bits.
  const uint64_t side = 0x7FFFFFFF;
  // Three times the side leaves remainder 1 when divided by 4, hence the three padding bytes; the
  // product still fits in 64 bits.
  EXPECT_EQ(ThumbnailByteCount(0x7FFFFFFF, 0x7FFFFFFF), side * (3 * side + 3));
}

TEST(Thumbnail, BitmapOnlyAtTheExactSize) {
  std::vector<uint8_t> bytes(57600);
  for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 13);
  const std::vector<uint8_t> dib = BuildThumbnailDib(160, 120, bytes);
  ASSERT_EQ(dib.size(), kDibHeaderSize + bytes.size());
  // The offsets are those of BITMAPINFOHEADER, read as little-endian bytes so that the check needs
  // no Windows header: size, width, height, planes, bits per pixel, compression and image size.
  EXPECT_EQ(base::LoadLe32(&dib[0]), 40u);
  EXPECT_EQ(base::LoadLe32(&dib[4]), 160u);
  EXPECT_EQ(base::LoadLe32(&dib[8]), 120u);
  EXPECT_EQ(base::LoadLe16(&dib[12]), 1u);
  EXPECT_EQ(base::LoadLe16(&dib[14]), 24u);
  EXPECT_EQ(base::LoadLe32(&dib[16]), 0u);
  EXPECT_EQ(base::LoadLe32(&dib[20]), 57600u);
  for (size_t offset = 24; offset < kDibHeaderSize; ++offset) EXPECT_EQ(dib[offset], 0) << offset;
  EXPECT_TRUE(std::equal(bytes.begin(), bytes.end(), dib.begin() + kDibHeaderSize));

  std::vector<uint8_t> longer = bytes;
  longer.push_back(0);
  EXPECT_TRUE(BuildThumbnailDib(160, 120, longer).empty());
  EXPECT_TRUE(BuildThumbnailDib(160, 120, std::span(bytes).first(57599)).empty());
  // Zero sides need zero bytes, so the size comparison alone would accept this; the sides must be
  // refused for themselves.
  EXPECT_TRUE(BuildThumbnailDib(0, 0, {}).empty());
  EXPECT_TRUE(BuildThumbnailDib(-160, 120, bytes).empty());
  EXPECT_TRUE(BuildThumbnailDib(160, -120, bytes).empty());
}

TEST(ItemTime, ExactlyEightWords) {
  // The day of the week is the third word and the day of the month the fourth, so their different
  // values 6 and 14 would show a swap.
  const uint16_t words[9] = {2004, 5, 6, 14, 9, 30, 15, 250, 7};
  SystemTime time{};
  ASSERT_TRUE(ItemTimeFromWords(std::span(words).first(8), &time));
  EXPECT_EQ(time.year, 2004);
  EXPECT_EQ(time.month, 5);
  EXPECT_EQ(time.dayOfWeek, 6);
  EXPECT_EQ(time.day, 14);
  EXPECT_EQ(time.hour, 9);
  EXPECT_EQ(time.minute, 30);
  EXPECT_EQ(time.second, 15);
  EXPECT_EQ(time.milliseconds, 250);
  EXPECT_FALSE(ItemTimeFromWords(std::span(words), &time));
  EXPECT_FALSE(ItemTimeFromWords(std::span(words).first(7), &time));
  EXPECT_FALSE(ItemTimeFromWords(std::span(words).first(8), nullptr));
}

#ifndef _WIN32
bool RunQuietly(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }

// A thumbnail as a device delivers it is the pixel part of a 24-bit BMP: ImageMagick writes one of a
// picture, the bitmap made from its pixels becomes a BMP file again, and ImageMagick must read the
// same pixels from it. Widths of every padding (w & 3 = 0 to 3).
TEST(Thumbnail, ImageMagickReadsTheBitmapAsThePicture) {
  if (!RunQuietly("command -v convert")) GTEST_SKIP() << "ImageMagick (convert) missing";
  // The process id in the name keeps runs at the same time out of each other's files.
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() / ("sandrel_acquire_" + std::to_string(::getpid()));
  std::filesystem::create_directories(folder);
  // The rows take 108, 111, 114 and 117 bytes, so they need 0, 1, 2 and 3 bytes of padding.
  for (int32_t width : {36, 37, 38, 39}) {
    const int32_t height = 23;
    const std::string name = std::to_string(width);
    const std::string source = (folder / (name + "_source.bmp")).string();
    // The exclamation mark makes ImageMagick ignore the aspect ratio, so the picture has exactly
    // the width and height passed on below.
    ASSERT_TRUE(RunQuietly("convert rose: -resize " + name + "x23! -type TrueColor BMP3:" + source));
    const std::vector<uint8_t> file = tests::ReadFileBytes(source);
    ASSERT_GT(file.size(), 54u);
    const uint32_t pixelsAt = base::LoadLe32(&file[10]);
    // Without this bound the subtraction in the next statement could wrap to a huge size.
    ASSERT_LE(pixelsAt, file.size());
    const std::span<const uint8_t> pixels(file.data() + pixelsAt, file.size() - pixelsAt);
    const std::vector<uint8_t> dib = BuildThumbnailDib(width, height, pixels);
    ASSERT_FALSE(dib.empty()) << width << " x " << height << ": " << pixels.size() << " bytes";

    // The 14 bytes are the BMP file header: signature, file size at 2 and pixel offset at 10. The
    // reserved bytes between them stay zero.
    std::vector<uint8_t> rebuilt(14);
    rebuilt[0] = 'B';
    rebuilt[1] = 'M';
    base::StoreLe32(&rebuilt[2], static_cast<uint32_t>(14 + dib.size()));
    base::StoreLe32(&rebuilt[10], 14 + kDibHeaderSize);
    rebuilt.insert(rebuilt.end(), dib.begin(), dib.end());
    const std::string made = (folder / (name + "_made.bmp")).string();
    ASSERT_TRUE(tests::WriteFileBytes(made, rebuilt));
    const std::string expected = (folder / (name + "_expected.rgb")).string();
    const std::string actual = (folder / (name + "_actual.rgb")).string();
    // Raw RGB output has neither header nor row padding, so equal bytes mean equal pixels.
    ASSERT_TRUE(RunQuietly("convert " + source + " -depth 8 rgb:" + expected));
    ASSERT_TRUE(RunQuietly("convert " + made + " -depth 8 rgb:" + actual)) << width;
    const std::vector<uint8_t> want = tests::ReadFileBytes(expected);
    // Keeps two empty files from passing as equal; width 37 must give 37 x 23 x 3 = 2553 bytes.
    EXPECT_EQ(want.size(), static_cast<size_t>(width * height * 3));
    EXPECT_EQ(tests::ReadFileBytes(actual), want) << width;
  }
  std::filesystem::remove_all(folder);
}
#endif

}  // namespace
