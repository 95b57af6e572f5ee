// The 8-bit palette over a forced 8-bit off-screen view: a page of up to 256 colours (5-6-5 cell
// centres) shows every colour exactly after the palette is built; after a page switch or a system
// palette the colour mapping follows the new table (no stale cache entry); the logical palette and
// the DIB's colour table follow the view's table; views above 8 bits keep no palette. Natively the
// view lives in plain memory; under Wine it is a real 8-bit DIB section with GDI palettes.
#include "engine/view_palette.h"

#include <gtest/gtest.h>

#include <array>
#include <set>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/memblock.h"
#include "engine/appl_side.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "render/raster.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/support/owned_block.h"
#include "tools/mkqdk/mkqdk.h"
#ifdef _WIN32
#include <windows.h>

#include "engine/win/palette_win.h"
#include "engine/win/player_platform_win.h"
#else
#include <map>
#endif

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tools;
using namespace tests;

namespace {

// The colour of cell i of a 16 x 16 grid: 256 distinct 5-6-5 cells, each colour its cell's centre.
uint32_t GridColour(uint32_t i) {
  const uint32_t r5 = i & 31, g6 = (i >> 5) * 8 + (i * 5) % 8, b5 = (i * 11) & 31;
  return ((r5 * 8 + 4) << 16) | ((g6 * 4 + 2) << 8) | (b5 * 8 + 4);
}

std::string Hex(uint32_t v) {
  char text[16];
  std::snprintf(text, sizeof text, "0x%06X", v);
  return text;
}

// One page of `cells` x `cells` elements with the given colours (pages of 64 x 64 pixels).
std::string GridPage(const std::string& name, uint32_t cells, const std::vector<uint32_t>& colours) {
  std::string page = "page " + name + "\n";
  const double step = 1.0 / cells;
  for (uint32_t i = 0; i < cells * cells; ++i) {
    char geometry[128];
    std::snprintf(geometry, sizeof geometry, " left %.6f\n top %.6f\n width %.6f\n height %.6f\n", (i % cells) * step,
                  (i / cells) * step, step, step);
    page += "element UNIV\n" + std::string(geometry) + " bgcolor " + Hex(colours[i]) + "\n";
  }
  return page;
}

// The nearest entry as the raster defines it: squared RGB distance at the colour's 5-6-5 cell centre,
// lowest index of equals.
uint32_t NearestEntry(const uint32_t table[256], uint32_t colour) {
  const int32_t r = static_cast<int32_t>(((colour >> 16) & 0xF8) + 4);
  const int32_t g = static_cast<int32_t>(((colour >> 8) & 0xFC) + 2);
  const int32_t b = static_cast<int32_t>((colour & 0xF8) + 4);
  uint32_t best = 0;
  int64_t bestDistance = INT64_MAX;
  for (uint32_t i = 0; i < 256; ++i) {
    const int32_t dr = r - static_cast<int32_t>((table[i] >> 16) & 0xFF);
    const int32_t dg = g - static_cast<int32_t>((table[i] >> 8) & 0xFF);
    const int32_t db = b - static_cast<int32_t>(table[i] & 0xFF);
    const int64_t d = int64_t{dr} * dr + int64_t{dg} * dg + int64_t{db} * db;
    if (d < bestDistance) {
      bestDistance = d;
      best = i;
    }
  }
  return best;
}

#ifndef _WIN32
// Plain-memory devices: DIBs, logical palettes and the DIB's colour table are recorded.
struct FakeDevices {
  std::map<void*, std::vector<uint8_t>> dibs;
  uintptr_t handles = 0;
  std::set<void*> palettes;  // live logical palettes
  std::map<void*, LogicalPalette> paletteBlocks;
  std::array<uint32_t, 256> dibColours{};
  int dibColourWrites = 0;
  bool systemReadable = true;
  std::array<PaletteEntry, 256> system{};
};
FakeDevices* g_dev = nullptr;

void InstallDevices() {
  static ViewPlatform view = [] {
    ViewPlatform p;
    p.createMemoryDc = [](void*) -> void* { return reinterpret_cast<void*>(1); };
    p.createDib = [](void*, const ViewBitmapInfo* info, uint8_t** bits, void** previous) -> void* {
      void* handle = reinterpret_cast<void*>(++g_dev->handles);
      auto& memory = g_dev->dibs[handle];
      memory.assign(info->imageSize, 0);
      *bits = memory.data();
      *previous = nullptr;
      return handle;
    };
    p.freeDib = [](void*, void* dib, void*) { g_dev->dibs.erase(dib); };
    p.deletePalette = [](void* palette) {
      EXPECT_EQ(g_dev->palettes.erase(palette), 1u) << "a palette deleted twice or never made";
    };
    return p;
  }();
  static PalettePlatform palette = [] {
    PalettePlatform p;
    p.createPalette = [](const LogicalPalette* block, void** made) {
      void* handle = reinterpret_cast<void*>(0x10000 + ++g_dev->handles);
      g_dev->palettes.insert(handle);
      g_dev->paletteBlocks[handle] = *block;
      *made = handle;
      return true;
    };
    p.setDibColorTable = [](void*, const uint32_t table[256]) {
      std::copy(table, table + 256, g_dev->dibColours.begin());
      ++g_dev->dibColourWrites;
    };
    p.readSystemPalette = [](void*, PaletteEntry entries[256]) {
      if (!g_dev->systemReadable) return false;
      std::copy(g_dev->system.begin(), g_dev->system.end(), entries);
      return true;
    };
    return p;
  }();
  SetViewPlatform(&view);
  SetPalettePlatform(&palette);
}
#endif

class ViewPaletteTest : public ::testing::Test {
 protected:
  void SetUp() override {
#ifdef _WIN32
    SetViewPlatform(&Win32ViewPlatform());
    SetPalettePlatform(&Win32PalettePlatform());
#else
    g_dev = &dev_;
    InstallDevices();
#endif
    SetElementTables(&PlayerElementTables());
    ASSERT_EQ(CreateRasterTables(), kSuccess);
  }
  void TearDown() override {
    Close();
    FreeRasterTables();
    RemoveEngineTables();
#ifndef _WIN32
    EXPECT_TRUE(dev_.palettes.empty()) << "the view frees its palette";
    EXPECT_TRUE(dev_.dibs.empty());
    g_dev = nullptr;
#endif
  }

  // Opens the presentation over an off-screen view of the given depth and shows its start page.
  PresentationContext* Open(const std::string& description, uint32_t bitsPerPixel) {
    context_ = BuildAndOpen(description, &file_);
    if (context_ == nullptr) return nullptr;
    ViewSurface* view = nullptr;
    EXPECT_EQ(CreateOffscreenView(64, 64, bitsPerPixel, &view), kSuccess);
    context_->view = view;
    EXPECT_EQ(AttachPresentation(context_, context_->presentationChunk, nullptr), kSuccess);
    return context_;
  }
  void Close() {
    if (context_ == nullptr) return;
    LeavePresentation(context_);
    ForgetElementWalks(context_);
    ViewSurface* view = context_->view;
    context_->view = nullptr;
    if (view != nullptr) FreeOffscreenView(view);
    ClosePresentation(context_);
    context_ = nullptr;
  }
  void ShowPage(const char* name) {
    SetCurrentPageName(context_, name);
    ShowCurrentPage(context_, 0, kViewDefaultSpeed);
  }
  // The colour shown at a pixel: the colour-table entry of the 8-bit index.
  uint32_t Shown(int32_t x, int32_t y) {
    PixelSurface s = ViewPixels(context_->view);
    return ReadSurfacePixel(&s, x, y);
  }
  // The view's table, the logical palette and the DIB's colour table agree.
  void ExpectTablesAgree() {
    const ViewSurface* view = context_->view;
    ASSERT_NE(view->palette, nullptr);
#ifdef _WIN32
    std::array<PALETTEENTRY, 256> logical{};
    ASSERT_EQ(GetPaletteEntries(static_cast<HPALETTE>(view->palette), 0, 256, logical.data()), 256u);
    std::array<RGBQUAD, 256> dib{};
    ASSERT_EQ(GetDIBColorTable(static_cast<HDC>(view->memoryDc), 0, 256, dib.data()), 256u);
    for (uint32_t i = 0; i < 256; ++i) {
      const uint32_t c = view->info.colors[i];
      EXPECT_EQ(RGB(logical[i].peRed, logical[i].peGreen, logical[i].peBlue), RGB(c >> 16, (c >> 8) & 0xFF, c & 0xFF))
          << i;
      EXPECT_EQ((uint32_t{dib[i].rgbRed} << 16) | (uint32_t{dib[i].rgbGreen} << 8) | dib[i].rgbBlue, c) << i;
    }
#else
    ASSERT_EQ(dev_.palettes.count(view->palette), 1u);
    const LogicalPalette& logical = dev_.paletteBlocks[view->palette];
    EXPECT_EQ(logical.version, kLogicalPaletteVersion);
    EXPECT_EQ(logical.count, 256);
    for (uint32_t i = 0; i < 256; ++i) {
      const PaletteEntry& e = logical.entries[i];
      EXPECT_EQ((uint32_t{e.red} << 16) | (uint32_t{e.green} << 8) | e.blue, view->info.colors[i]) << i;
      EXPECT_EQ(e.flags, 0);
      EXPECT_EQ(dev_.dibColours[i], view->info.colors[i]) << i;
    }
    EXPECT_EQ(dev_.palettes.size(), 1u) << "the old palette is deleted";
#endif
  }
#ifdef _WIN32
  // The pixel as GDI shows it: the 8-bit DIB copied into a 24-bit DIB section by BitBlt.
  uint32_t Blitted(int32_t x, int32_t y) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = 64;
    info.bmiHeader.biHeight = -64;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* bits = nullptr;
    HDC dc = CreateCompatibleDC(static_cast<HDC>(context_->view->memoryDc));
    HBITMAP target = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ old = SelectObject(dc, target);
    BitBlt(dc, 0, 0, 64, 64, static_cast<HDC>(context_->view->memoryDc), 0, 0, SRCCOPY);
    GdiFlush();
    const uint32_t pixel = static_cast<const uint32_t*>(bits)[y * 64 + x] & 0xFFFFFF;
    SelectObject(dc, old);
    DeleteObject(target);
    DeleteDC(dc);
    return pixel;
  }
#endif

#ifndef _WIN32
  FakeDevices dev_;
#endif
  OwnedBlock file_;
  PresentationContext* context_ = nullptr;
};

std::vector<uint32_t> GridColours(uint32_t count, uint32_t offset = 0) {
  std::vector<uint32_t> colours;
  for (uint32_t i = 0; i < count; ++i) colours.push_back(GridColour((i + offset) & 255));
  return colours;
}

const std::string kHeader = "presentation\n width 64\n height 64\n bgcolor 0x000000\n";

TEST_F(ViewPaletteTest, PageOfDistinctColoursShowsEveryColourExactly) {
  const std::vector<uint32_t> colours = GridColours(256);
  ASSERT_NE(Open(kHeader + GridPage("Grid", 16, colours), 8), nullptr);
  ASSERT_EQ(context_->view->bitsPerPixel, 8u);
  // Every colour is an entry and every cell of 4 x 4 pixels shows its colour.
  const std::set<uint32_t> table(context_->view->info.colors, context_->view->info.colors + 256);
  EXPECT_EQ(table, std::set<uint32_t>(colours.begin(), colours.end()));
  for (uint32_t i = 0; i < 256; ++i) {
    const int32_t x = static_cast<int32_t>(i % 16) * 4, y = static_cast<int32_t>(i / 16) * 4;
    EXPECT_EQ(Shown(x, y), colours[i]) << i;
    EXPECT_EQ(Shown(x + 3, y + 3), colours[i]) << i;
#ifdef _WIN32
    EXPECT_EQ(Blitted(x + 1, y + 2), colours[i]) << i;
#endif
  }
  ExpectTablesAgree();
}

TEST_F(ViewPaletteTest, FewColoursFillTheRestWithBlack) {
  // Four colours (quadrants): four entries, the other 252 black.
  const std::vector<uint32_t> colours{0xFC0204, 0x04FE04, 0x0402FC, 0x7C7E7C};
  ASSERT_NE(Open(kHeader + GridPage("Four", 2, colours), 8), nullptr);
  const uint32_t* table = context_->view->info.colors;
  EXPECT_EQ(std::set<uint32_t>(table, table + 4), std::set<uint32_t>(colours.begin(), colours.end()));
  for (uint32_t i = 4; i < 256; ++i) EXPECT_EQ(table[i], 0u) << i;
  EXPECT_EQ(Shown(10, 10), colours[0]);
  EXPECT_EQ(Shown(50, 10), colours[1]);
  EXPECT_EQ(Shown(10, 50), colours[2]);
  EXPECT_EQ(Shown(50, 50), colours[3]);
  ExpectTablesAgree();
}

TEST_F(ViewPaletteTest, PageSwitchRemapsEveryColourAgainstTheNewTable) {
  const std::vector<uint32_t> first = GridColours(256);
  const std::vector<uint32_t> second = GridColours(64, 100);
  ASSERT_NE(Open(kHeader + GridPage("First", 16, first) + GridPage("Second", 8, second), 8), nullptr);
  PixelSurface s = ViewPixels(context_->view);
  // Fill the cache with the first table's answers for a spread of colours.
  std::vector<uint32_t> probes;
  for (uint32_t c = 0; c < 0x1000000; c += 0x030507) probes.push_back(c);
  for (uint32_t p : probes) ASSERT_EQ(ColorToPaletteIndex(&s, p), NearestEntry(context_->view->info.colors, p)) << p;
  ShowPage("Second");
  const uint32_t* table = context_->view->info.colors;
  EXPECT_EQ(std::set<uint32_t>(table, table + 64), std::set<uint32_t>(second.begin(), second.end()));
  s = ViewPixels(context_->view);
  for (uint32_t p : probes) EXPECT_EQ(ColorToPaletteIndex(&s, p), NearestEntry(table, p)) << Hex(p);
  for (uint32_t i = 0; i < 64; ++i) {
    EXPECT_EQ(Shown(static_cast<int32_t>(i % 8) * 8 + 3, static_cast<int32_t>(i / 8) * 8 + 4), second[i]) << i;
  }
  ExpectTablesAgree();
  // And back: the first page's colours are exact again.
  ShowPage("First");
  for (uint32_t i = 0; i < 256; ++i) {
    EXPECT_EQ(Shown(static_cast<int32_t>(i % 16) * 4 + 2, static_cast<int32_t>(i / 16) * 4 + 1), first[i]) << i;
  }
}

TEST_F(ViewPaletteTest, ViewsAboveEightBitsKeepNoPalette) {
  for (uint32_t bits : {16u, 24u, 32u}) {
    ASSERT_NE(Open(kHeader + GridPage("Grid", 2, GridColours(4)), bits), nullptr);
    EXPECT_EQ(context_->view->palette, nullptr) << bits;
    for (uint32_t c : context_->view->info.colors) ASSERT_EQ(c, 0u) << bits;
    UseViewSystemPalette(context_);
    EXPECT_EQ(context_->view->palette, nullptr) << bits;
    Close();
  }
}

TEST_F(ViewPaletteTest, SystemPaletteIsAdoptedOrTheOldOneStays) {
  ASSERT_NE(Open(kHeader + GridPage("Four", 2, {0xFC0204, 0x04FE04, 0x0402FC, 0x7C7E7C}), 8), nullptr);
  std::array<uint32_t, 256> before{};
  std::copy(context_->view->info.colors, context_->view->info.colors + 256, before.begin());
  PixelSurface s = ViewPixels(context_->view);
  EXPECT_EQ(ColorToPaletteIndex(&s, 0xFC0204),
            0u + static_cast<uint32_t>(std::find(before.begin(), before.end(), 0xFC0204u) - before.begin()));
#ifdef _WIN32
  // The system palette as GDI reads it (none on a display above 8 bits: then the palette stays).
  HDC screen = GetDC(nullptr);
  std::array<PALETTEENTRY, 256> system{};
  const UINT read = GetSystemPaletteEntries(screen, 0, 256, system.data());
  ReleaseDC(nullptr, screen);
  UseViewSystemPalette(context_);
  if (read != 256) {
    EXPECT_TRUE(std::equal(before.begin(), before.end(), context_->view->info.colors));
    ExpectTablesAgree();
    return;
  }
  std::array<uint32_t, 256> expected{};
  for (uint32_t i = 0; i < 256; ++i) {
    expected[i] = (uint32_t{system[i].peRed} << 16) | (uint32_t{system[i].peGreen} << 8) | system[i].peBlue;
  }
#else
  // An unreadable system palette leaves everything as it was.
  dev_.systemReadable = false;
  UseViewSystemPalette(context_);
  EXPECT_TRUE(std::equal(before.begin(), before.end(), context_->view->info.colors));
  ExpectTablesAgree();
  // A grey ramp with flags set: adopted with the flags cleared.
  dev_.systemReadable = true;
  std::array<uint32_t, 256> expected{};
  for (uint32_t i = 0; i < 256; ++i) {
    dev_.system[i] =
        PaletteEntry{static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), static_cast<uint8_t>(i / 2), 4};
    expected[i] = (i << 16) | ((255 - i) << 8) | (i / 2);
  }
  UseViewSystemPalette(context_);
#endif
  EXPECT_TRUE(std::equal(expected.begin(), expected.end(), context_->view->info.colors));
  ExpectTablesAgree();
  s = ViewPixels(context_->view);
  for (uint32_t p = 0; p < 0x1000000; p += 0x050309) {
    ASSERT_EQ(ColorToPaletteIndex(&s, p), NearestEntry(context_->view->info.colors, p)) << Hex(p);
  }
}

}  // namespace

namespace {

// The element side of the QueryElementPalette walk.
StatusCode Answer(ElementInstance*, PresentationContext*, int32_t* wants) {
  *wants = 1;
  return kSuccess;
}
StatusCode NotImplemented(ElementInstance*, PresentationContext*, int32_t* wants) {
  *wants = 1;
  return kNotImpl;
}

TEST(QueryElementPalette, OnlyASuccessfulNonZeroAnswerCounts) {
  ElementMethods answers{};
  answers.queryPalette = Answer;
  ElementMethods refuses{};
  refuses.queryPalette = NotImplemented;
  ElementMethods none{};
  ElementInstance e;
  e.methods = &answers;
  EXPECT_TRUE(ElementSuppliesPalette(&e, nullptr));
  e.methods = &refuses;
  EXPECT_FALSE(ElementSuppliesPalette(&e, nullptr));
  e.methods = &none;
  EXPECT_FALSE(ElementSuppliesPalette(&e, nullptr));
  EXPECT_FALSE(ElementSuppliesPalette(nullptr, nullptr));
}

}  // namespace
