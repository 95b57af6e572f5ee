// The BMP reader of the bitmap class on files built here: the accepted layouts, every header check
// with its message, and every truncated prefix refused.
#include "progress/bitmap_file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/progress/bitmap_test_util.h"

using namespace progress;
using namespace progress_test;

// Builds small BMP files in memory with MakeBitmapFile, changes single header fields or cuts the
// data short, and checks what ReadBitmapLayout makes of them. The layout it fills points into the
// caller's bytes instead of holding a copy, so each vector has to outlive the layout read from it.
// The third argument tells the reader whether the 14-byte file header is present.
TEST(BitmapFileTest, ReadsEveryDepthBottomUpAndTopDown) {
  for (uint16_t depth : {1, 2, 4, 8, 24, 32}) {
    for (bool bottomUp : {true, false}) {
      uint32_t colours = depth <= 8 ? (1u << depth) : 0;
      std::vector<uint8_t> file = MakeBitmapFile(13, 7, depth, colours, bottomUp);
      BitmapLayout layout;
      ASSERT_EQ(ReadBitmapLayout(file.data(), file.size(), true, &layout), BitmapError::kNone) << depth;
      EXPECT_EQ(layout.width, 13);
      EXPECT_EQ(layout.height, 7);
      EXPECT_EQ(layout.topDown, !bottomUp);
      EXPECT_EQ(layout.bitsPerPixel, depth);
      EXPECT_EQ(layout.colourCount, colours);
      EXPECT_EQ(layout.stride, BitmapStride(13, depth));
      // The rows follow the 14-byte file header, the 40-byte info header and 4 bytes for each
      // colour: at 8 bits, 54 + 256 * 4 = 1078.
      EXPECT_EQ(layout.pixels, file.data() + 54 + colours * 4);
      // The same bytes without the file header, as a resource holds them.
      BitmapLayout resource;
      // Without the file header there is no stored pixel offset, so the reader has to work out the
      // same address from the header size and the colour table.
      ASSERT_EQ(ReadBitmapLayout(file.data() + 14, file.size() - 14, false, &resource), BitmapError::kNone);
      EXPECT_EQ(resource.pixels, layout.pixels);
    }
  }
}

TEST(BitmapFileTest, ShortColourTableAndLongerHeader) {
  // 8 bits with 3 colours; a 52-byte header whose rest is skipped.
  std::vector<uint8_t> file = MakeBitmapFile(4, 2, 8, 3);
  BitmapLayout layout;
  ASSERT_EQ(ReadBitmapLayout(file.data(), file.size(), true, &layout), BitmapError::kNone);
  EXPECT_EQ(layout.colourCount, 3u);
  std::vector<uint8_t> longer = file;
  // Twelve filler bytes after the 40-byte info header make it 52 bytes long. The colour table
  // moves to 14 + 52 = 66, and the rows to 66 + 3 * 4 = 78, so the size and offset fields are
  // rewritten to match.
  longer.insert(longer.begin() + 54, 12, 0xEE);
  base::StoreLe32(longer.data() + 2, static_cast<uint32_t>(longer.size()));
  base::StoreLe32(longer.data() + 10, 54 + 12 + 12);
  base::StoreLe32(longer.data() + 14, 52);
  ASSERT_EQ(ReadBitmapLayout(longer.data(), longer.size(), true, &layout), BitmapError::kNone);
  EXPECT_EQ(layout.colours, longer.data() + 66);
  // 24 bits with a hint of 2 colours: skipped before the rows.
  std::vector<uint8_t> hinted = MakeBitmapFile(4, 2, 24, 2);
  ASSERT_EQ(ReadBitmapLayout(hinted.data() + 14, hinted.size() - 14, false, &layout), BitmapError::kNone);
  EXPECT_EQ(layout.colourCount, 0u);
  // The 2 hinted colours still take 2 * 4 = 8 bytes, although the layout reports no colour table.
  EXPECT_EQ(layout.pixels, hinted.data() + 54 + 8);
}

TEST(BitmapFileTest, RefusesBadHeadersWithTheirMessages) {
  struct Case {
    const char* what;
    size_t offset;  // where a 32-bit (or 16-bit for `narrow`) value is written
    uint32_t value;
    bool narrow;
    BitmapError error;
  };
  // Each row spoils one field of a valid file. Height -2^31 is singled out because a negative
  // height means top-down rows and its positive counterpart does not fit in 32 signed bits.
  const Case cases[] = {
      {"no BM signature", 0, 'B' | ('X' << 8), true, BitmapError::kNotBmp},
      {"file size one byte too large", 2, 0, false, BitmapError::kNotBmp},
      {"OS/2 core header", 14, 12, false, BitmapError::kNotBmp},
      {"RLE8", 30, 1, false, BitmapError::kUnsupported},
      {"bit fields", 30, 3, false, BitmapError::kUnsupported},
      {"16 bits", 28, 16, true, BitmapError::kUnsupported},
      {"0 bits", 28, 0, true, BitmapError::kUnsupported},
      {"width 0", 18, 0, false, BitmapError::kBadHeader},
      {"negative width", 18, 0xFFFFFFFF, false, BitmapError::kBadHeader},
      {"height 0", 22, 0, false, BitmapError::kBadHeader},
      {"height -2^31", 22, 0x80000000u, false, BitmapError::kBadHeader},
      {"257 colours at 8 bits", 46, 257, false, BitmapError::kBadHeader},
      {"pixel offset past the end", 10, 0x7FFFFFFF, false, BitmapError::kBadHeader},
      {"pixel offset inside the colour table", 10, 60, false, BitmapError::kBadHeader},
      {"more rows than the data", 22, 9, false, BitmapError::kTruncated},
      {"a huge width", 18, 0x7FFFFFFF, false, BitmapError::kTooLarge},
      {"header size past the end", 14, 0xFFFFFFF0u, false, BitmapError::kTruncated},
  };
  for (const Case& c : cases) {
    // With 16 colours the table covers bytes 54 to 117, so a pixel offset of 60 falls inside it. A
    // row of 5 pixels is padded to 8 bytes; 9 rows need 72 bytes where 3 rows supply 24.
    std::vector<uint8_t> file = MakeBitmapFile(5, 3, 8, 16);
    uint32_t value = c.value;
    // The table's 0 is only a placeholder here, since the wrong size depends on the file just
    // built.
    if (c.offset == 2) value = static_cast<uint32_t>(file.size()) + 1;
    // A 16-bit field is written alone so that its neighbour survives: 32 bits at offset 28 would
    // also overwrite the start of the compression field at 30.
    if (c.narrow) {
      base::StoreLe16(file.data() + c.offset, static_cast<uint16_t>(value));
    } else {
      base::StoreLe32(file.data() + c.offset, value);
    }
    BitmapLayout layout;
    EXPECT_EQ(ReadBitmapLayout(file.data(), file.size(), true, &layout), c.error) << c.what;
    EXPECT_EQ(layout.pixels, nullptr) << c.what;
  }
  EXPECT_STREQ(BitmapErrorText(BitmapError::kNotBmp), "LoadBitmapData(): File does not have BMP format.");
  EXPECT_STREQ(BitmapErrorText(BitmapError::kUnsupported),
               "LoadBitmapData()\nOnly uncompressed BMP files with 1, 2, 4, 8, 24 or 32 bpp are supported.");
}

TEST(BitmapFileTest, EveryTruncatedPrefixIsRefused) {
  for (uint16_t depth : {1, 8, 24, 32}) {
    std::vector<uint8_t> file = MakeBitmapFile(9, 4, depth, depth <= 8 ? 2 : 0);
    BitmapLayout layout;
    ASSERT_EQ(ReadBitmapLayout(file.data(), file.size(), true, &layout), BitmapError::kNone);
    // The last cuts remove only row padding at some depths, such as the 3 bytes after 9 pixels at
    // 8 bits, and must be refused too.
    for (size_t n = 0; n < file.size(); ++n) {
      // With the file header the size check refuses at once; without it the reader must find the end.
      EXPECT_NE(ReadBitmapLayout(file.data(), n, true, &layout), BitmapError::kNone) << n;
      // Below 14 the unsigned n - 14 would wrap round to a huge size.
      if (n >= 14) {
        EXPECT_NE(ReadBitmapLayout(file.data() + 14, n - 14, false, &layout), BitmapError::kNone) << n;
      }
    }
    EXPECT_EQ(ReadBitmapLayout(nullptr, 0, false, &layout), BitmapError::kNotBmp);
  }
}
