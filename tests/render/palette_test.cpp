// 8-bit palette: the median cut on hand-made samples, and BuildPalette / UseSystemPalette through a
// recording view.
#include "render/palette.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <vector>

#include "tests/render/raster_surface_util.h"

using namespace base;
using namespace render;

namespace {

using raster_test::TestSurface;

::testing::Environment* const kTables = ::testing::AddGlobalTestEnvironment(new raster_test::RasterTables);

// Packs an entry as 0xRRGGBB and drops its flags, so entries can be compared directly with the
// sample colours and the colour table.
uint32_t EntryRgb(const PaletteEntry& e) { return (uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue; }

// The centre of a colour's 5-6-5 histogram cell.
uint32_t CellCentre(uint32_t rgb) {
  // Red and blue keep their top 5 bits (cells 8 wide, centre +4), green its top 6 (cells 4 wide,
  // centre +2). 0x3366CC gives 0x30 + 4, 0x64 + 2 and 0xC8 + 4, that is 0x3466CC. The largest
  // results are 252 and 254, so no channel carries into the next.
  const uint32_t r = ((rgb >> 16) & 0xF8) + 4, g = ((rgb >> 8) & 0xFC) + 2, b = (rgb & 0xF8) + 4;
  return (r << 16) | (g << 8) | b;
}

// A 256 x 256 24-bit sample whose pixels cycle through the colours.
TestSurface Sample(const std::vector<uint32_t>& colours) {
  TestSurface s(kPaletteSampleSize, kPaletteSampleSize, 24);
  size_t i = 0;
  for (int y = 0; y < kPaletteSampleSize; ++y) {
    // The index runs on from row to row, so the counts of the colours differ by at most one over
    // the 65536 pixels. The list must not be empty, because its size is the divisor.
    for (int x = 0; x < kPaletteSampleSize; ++x) s.Put(x, y, colours[i++ % colours.size()]);
  }
  return s;
}

TEST(MedianCut, FlatPageGivesOneEntryAtTheCellCentre) {
  LogicalPalette palette;
  uint32_t boxes = 0;
  const TestSurface white = Sample({0xFFFFFF});
  ASSERT_EQ(MedianCutPalette(&white.s, &palette, &boxes), kSuccess);
  EXPECT_EQ(boxes, 1u);
  EXPECT_EQ(palette.version, kLogicalPaletteVersion);
  // The count stays at 256 however few boxes were made; only the third argument tells how many
  // entries are in use.
  EXPECT_EQ(palette.count, 256);
  // White comes back as the centre of its cell, not as 255: 0xF8 + 4 = 252 for red and blue, 0xFC
  // + 2 = 254 for green.
  EXPECT_EQ(palette.entries[0].red, 252);
  EXPECT_EQ(palette.entries[0].green, 254);
  EXPECT_EQ(palette.entries[0].blue, 252);
  // Entries past the last box are black.
  for (uint32_t i = 1; i < 256; ++i) {
    EXPECT_EQ(EntryRgb(palette.entries[i]), 0u) << i;
    EXPECT_EQ(palette.entries[i].flags, 0) << i;
  }
}

TEST(MedianCut, ColoursOfOneCellShareAnEntry) {
  LogicalPalette palette;
  uint32_t boxes = 0;
  // 0x101010 and 0x141312 fall in the same 5-6-5 cell; 0x808080 does not.
  const TestSurface s = Sample({0x101010, 0x141312, 0x808080});
  ASSERT_EQ(MedianCutPalette(&s.s, &palette, &boxes), kSuccess);
  EXPECT_EQ(boxes, 2u);
  // A set, since the order of the boxes is not part of what is tested.
  std::set<uint32_t> got = {EntryRgb(palette.entries[0]), EntryRgb(palette.entries[1])};
  EXPECT_EQ(got, (std::set<uint32_t>{CellCentre(0x101010), CellCentre(0x808080)}));
}

TEST(MedianCut, AtMost256CellsAppearExactly) {
  std::mt19937 rng(17);
  for (uint32_t cells : {2u, 37u, 200u, 256u}) {
    std::set<uint32_t> centres;
    std::vector<uint32_t> colours;
    while (centres.size() < cells) {
      const uint32_t c = rng() & 0xFFFFFF;
      // A colour whose cell is already present is dropped, so each colour kept stands for a cell
      // of its own and the expected number of boxes is exactly the number of cells.
      if (centres.insert(CellCentre(c)).second) colours.push_back(c);
    }
    LogicalPalette palette;
    uint32_t boxes = 0;
    const TestSurface s = Sample(colours);
    ASSERT_EQ(MedianCutPalette(&s.s, &palette, &boxes), kSuccess);
    EXPECT_EQ(boxes, cells);
    std::set<uint32_t> got;
    // Only the entries in use are gathered: the black ones after them would add 0, which is no
    // cell's centre (the lowest is 0x040204).
    for (uint32_t i = 0; i < boxes; ++i) got.insert(EntryRgb(palette.entries[i]));
    EXPECT_EQ(got, centres) << cells << " cells";
  }
}

TEST(MedianCut, ManyColoursFillEveryEntryWithCountWeightedMeans) {
  // A gradient over far more than 256 cells: all 256 boxes are made, every entry lies inside the
  // gradient's range, and the means follow the counts (a colour that fills most of the page is met
  // closely).
  std::vector<uint32_t> colours;
  // 128 reds fall into 32 cells and 16 greens into 16, so the gradient alone covers 512 cells,
  // twice what the palette can hold.
  for (uint32_t r = 0; r < 256; r += 2) {
    for (uint32_t g = 0; g < 256; g += 16) colours.push_back((r << 16) | (g << 8) | 0x40);
  }
  TestSurface s = Sample(colours);
  // The upper half becomes one colour that is its own cell centre (0x38 + 4, 0x78 + 2, 0x40 + 4).
  // The gradient repeats every 8 rows, so the lower half still holds all of it, 16 times over.
  for (int y = 0; y < 128; ++y) {
    for (int x = 0; x < 256; ++x) s.Put(x, y, 0x3C7A44);
  }
  LogicalPalette palette;
  uint32_t boxes = 0;
  ASSERT_EQ(MedianCutPalette(&s.s, &palette, &boxes), kSuccess);
  EXPECT_EQ(boxes, 256u);
  int nearest = 1 << 30;
  for (const auto& e : palette.entries) {
    EXPECT_EQ(e.blue, 0x44);  // every cell has blue index 8: centre 68
    // The flat colour has 32768 pixels against 64 for a gradient cell. If its box also took in a
    // cell 8 away in green, a mean weighted by counts would move by only about 0.02, while an
    // unweighted one would move by 4.
    nearest = std::min(nearest, std::abs(e.red - 0x3C) + std::abs(e.green - 0x7A));
  }
  EXPECT_LE(nearest, 1);
}

TEST(MedianCut, Refusals) {
  LogicalPalette palette;
  EXPECT_EQ(MedianCutPalette(nullptr, &palette), kInvalidArg);
  // A valid sample, so that the missing palette is the only reason left to refuse.
  const TestSurface s = Sample({1});
  EXPECT_EQ(MedianCutPalette(&s.s, nullptr), kInvalidArg);
}

TEST(MedianCut, TableFollowsThePaletteWithRedAndBlueSwapped) {
  LogicalPalette palette;
  InitLogicalPalette(&palette);
  palette.entries[3] = PaletteEntry{0x12, 0x34, 0x56, 0x04};
  uint32_t table[256];
  PaletteToColorTable(&palette, table);
  // Red ends up in bits 16 to 23 and blue in the lowest byte; the entry's flags (0x04) do not
  // reach the table.
  EXPECT_EQ(table[3], 0x123456u);
  EXPECT_EQ(table[0], 0u);
}

// --- BuildPalette and UseSystemPalette through a recording view ---

class FakeView : public PaletteViewHost {
 public:
  uint32_t bits = 8;
  bool elementPalette = false;
  bool mediaPalette = false;
  StatusCode paintResult = kSuccess;
  uint32_t pageColour = 0x3366CC;
  int paints = 0, installs = 0, systemReads = 0;
  LogicalPalette installed{};
  std::vector<uint32_t> table = std::vector<uint32_t>(256, 0);

  uint32_t ViewBitsPerPixel() override { return bits; }
  bool QueryElementPalettes() override { return elementPalette; }
  bool MediaDisplayPalette(LogicalPalette* palette) override {
    // Returning false leaves the palette untouched, and BuildPalette then goes on to sample the
    // page.
    if (!mediaPalette) return false;
    for (uint32_t i = 0; i < 256; ++i) palette->entries[i] = PaletteEntry{uint8_t(i), 0, uint8_t(255 - i), 0};
    return true;
  }
  StatusCode PaintPageSample(const PixelSurface& sample) override {
    ++paints;
    EXPECT_EQ(sample.width, 256);
    EXPECT_EQ(sample.height, 256);
    EXPECT_EQ(sample.bitsPerPixel, 24u);
    // The call is counted before it fails, and no pixel has been written by then.
    if (paintResult != kSuccess) return paintResult;
    for (int y = 0; y < sample.height; ++y) {
      for (int x = 0; x < sample.width; ++x) {
        uint8_t* p = sample.bits + y * sample.pitch + 3 * x;
        // Two colours from different cells, half the page each, so the cut gives exactly two
        // boxes.
        const uint32_t c = x < 128 ? pageColour : 0xF0F0F0;
        p[0] = uint8_t(c);
        p[1] = uint8_t(c >> 8);
        p[2] = uint8_t(c >> 16);
      }
    }
    return kSuccess;
  }
  StatusCode ReadSystemPalette(PaletteEntry entries[256]) override {
    ++systemReads;
    // The three channels run differently and the flags are not zero, so a swapped channel or a
    // flag left set shows up in the installed palette.
    for (uint32_t i = 0; i < 256; ++i) entries[i] = PaletteEntry{uint8_t(255 - i), uint8_t(i), uint8_t(i / 2), 2};
    return kSuccess;
  }
  StatusCode InstallPalette(const LogicalPalette& palette, const uint32_t colorTable[256]) override {
    ++installs;
    installed = palette;
    // The vector already holds 256 entries, so this needs no new storage. The cache test depends
    // on that: its surface keeps a raw pointer to this table across the install.
    table.assign(colorTable, colorTable + 256);
    return kSuccess;
  }
};

TEST(BuildPalette, DeepViewsAndNoViewAreLeftAlone) {
  for (uint32_t bits : {0u, 16u, 24u, 32u}) {
    FakeView view;
    view.bits = bits;
    EXPECT_EQ(BuildPalette(&view, 0), kSuccess);
    EXPECT_EQ(UseSystemPalette(&view), kSuccess);
    // The counters only go up, so a sum of zero means that none of the three calls was made.
    EXPECT_EQ(view.paints + view.installs + view.systemReads, 0) << bits;
  }
}

TEST(BuildPalette, PageSampleIsCutAndInstalledAndTheCacheCleared) {
  FakeView view;
  // An 8-bit surface over the view's table: the cache is filled against the old (black) table.
  TestSurface s(4, 1, 8);
  s.s.colorTable = view.table.data();
  // With every entry black the nearest one is index 0, and this answer is now in the cache.
  ASSERT_EQ(ColorToPaletteIndex(&s.s, 0x3366CC), 0u);
  ASSERT_EQ(BuildPalette(&view, 0x1234), kSuccess);
  EXPECT_EQ(view.paints, 1);
  EXPECT_EQ(view.installs, 1);
  EXPECT_EQ(view.installed.version, kLogicalPaletteVersion);
  std::set<uint32_t> colours(view.table.begin(), view.table.begin() + 2);
  EXPECT_EQ(colours, (std::set<uint32_t>{CellCentre(0x3366CC), CellCentre(0xF0F0F0)}));
  for (uint32_t i = 2; i < 256; ++i) EXPECT_EQ(view.table[i], 0u);
  // After the install every colour is mapped against the new table.
  const uint32_t page = view.table[0] == CellCentre(0x3366CC) ? 0u : 1u;
  EXPECT_EQ(ColorToPaletteIndex(&s.s, 0x3366CC), page);
  // The cache is not tied to one surface, so it is emptied before the table it was filled from
  // goes away.
  ClearColorCache();
}

TEST(BuildPalette, AnElementsMediaPaletteIsTakenAsItIs) {
  FakeView view;
  view.elementPalette = true;
  view.mediaPalette = true;
  ASSERT_EQ(BuildPalette(&view, 0), kSuccess);
  EXPECT_EQ(view.paints, 0);
  // Entry 10 is {10, 0, 245}. Had it gone through the cut, its channels would have moved to cell
  // centres.
  EXPECT_EQ(view.table[10], (10u << 16) | 245u);
  // Without a media palette (the player) the page is sampled as usual.
  FakeView player;
  player.elementPalette = true;
  ASSERT_EQ(BuildPalette(&player, 0), kSuccess);
  EXPECT_EQ(player.paints, 1);
  ClearColorCache();
}

TEST(BuildPalette, AFailedSampleKeepsTheOldPalette) {
  FakeView view;
  view.paintResult = kFail;
  EXPECT_EQ(BuildPalette(&view, 0), kFail);
  EXPECT_EQ(view.installs, 0);
}

TEST(UseSystemPalette, AdoptsTheSystemEntriesWithFlagsCleared) {
  FakeView view;
  ASSERT_EQ(UseSystemPalette(&view), kSuccess);
  EXPECT_EQ(view.systemReads, 1);
  EXPECT_EQ(view.installs, 1);
  EXPECT_EQ(view.installed.entries[7].red, 248);
  EXPECT_EQ(view.installed.entries[7].flags, 0);
  // Entry 7 is 255 - 7 = 248, 7 and 7 / 2 = 3, unchanged by any rounding to cells.
  EXPECT_EQ(view.table[7], (248u << 16) | (7u << 8) | 3u);
  ClearColorCache();
}

}  // namespace
