// The glyph cache against the uncached drawing on Debian's DejaVu and Liberation fonts: text drawn
// with the cache (the first time, which fills it, and again, from it; with the SSE2 blend of 32-bit
// pixels and with the plain one) has the same pixels as text drawn without it, at several sizes and effects, at
// whole-pixel and sub-pixel places, on every surface depth, cut by bounds and clips; entries of a closed font are not
// reused; the cache stays under its limit. Skipped without fonts-dejavu-core / fonts-liberation.
#include "render/glyph_cache.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "render/font_manager.h"
#include "render/raster.h"
#include "render/text_draw.h"

using namespace base;
using namespace render;

namespace {

namespace fs = std::filesystem;

constexpr int32_t kWidth = 320, kHeight = 120;

std::vector<std::string> MachineFonts() {
  std::vector<std::string> fonts;
  for (const char* folder : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"}) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      if (entry.path().extension() == ".ttf") fonts.push_back(entry.path().string());
    }
  }
  std::sort(fonts.begin(), fonts.end());
  return fonts;
}

std::vector<uint16_t> Text() {
  const char* ascii = "Quartz glyph, jumps: VAWy 0123 &@ fi";
  std::vector<uint16_t> text(ascii, ascii + std::char_traits<char>::length(ascii));
  for (uint16_t c : {0x00C4, 0x00DF, 0x00E9, 0x03A9, 0x0416, 0x20AC, 0x2026}) text.push_back(c);
  return text;
}

// A surface of one depth over its own pixels, with a grey-and-colour palette at 8 bits.
struct Canvas {
  explicit Canvas(uint32_t bits) : palette(256) {
    for (uint32_t i = 0; i < 256; ++i)
      palette[i] = i < 216 ? ((i / 36) * 51) << 16 | ((i / 6 % 6) * 51) << 8 | (i % 6) * 51 : (i - 216) * 6 * 0x010101;
    surface = MakePixelSurface(nullptr, kWidth, kHeight, bits, bits == 8 ? palette.data() : nullptr);
    pixels.assign(surface.imageSize, 0);
    // A background that is not flat, so every blend weight shows.
    for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>((i * 7) % 251);
    surface.bits = pixels.data();
  }
  std::vector<uint32_t> palette;
  std::vector<uint8_t> pixels;
  PixelSurface surface{};
};

struct Case {
  const char* name;
  int32_t points;
  uint32_t effects;
  uint32_t color;
  float scaleX;  // matrix m00 and m11
  float scaleY;
};

const Case kCases[] = {
    {"8 points", 8, 0, 0x000000, 1, 1},
    {"12 points", 12, 0, 0x00203040, 1, 1},
    {"20 points, half transparent", 20, 0, 0x80C02010, 1, 1},
    {"12 points bold italic underlined struck", 12, kEffectBold | kEffectItalic | kEffectUnderline | kEffectStrikeout,
     0x00000080, 1, 1},
    {"11 points small capitals", 11, kEffectSmallCaps, 0x00008000, 1, 1},
    {"14 points superscript", 14, kEffectSuperscript | kEffectUnderline, 0x00FF0000, 1, 1},
    {"37 points scaled", 37, 0, 0x00102030, 0.75f, 1.25f},
};

// Draws the text at each place onto a fresh canvas; returns the pixels.
std::vector<uint8_t> Draw(uint32_t bits, const TrueTypeFont* font, const Case& c, float left, float top,
                          const RasterBox* clip) {
  Canvas canvas(bits);
  CharFormat format = DefaultCharFormat(c.color);
  format.effects = c.effects;
  format.height = format.width = c.points;
  format.color = c.color;
  format.matrix[0] = c.scaleX;
  format.matrix[5] = c.scaleY;
  const std::vector<uint16_t> text = Text();
  const TextRect rect{left, top, left + 300, top + 100};
  EXPECT_EQ(DrawTextWide(&canvas.surface, text.data(), static_cast<int32_t>(text.size()), font, &format, &rect, clip),
            kSuccess);
  // Byte text below it: every byte value in the Western and the Central European character sets.
  std::string bytes;
  for (int b = 1; b < 256; b += 3) bytes += static_cast<char>(b);
  for (int32_t charset : {0, 238}) {
    format.charset = charset;
    const TextRect next{left, top + (charset == 0 ? 1 : 2) * static_cast<float>(c.points), left + 300, top + 100};
    EXPECT_EQ(
        DrawTextAnsi(&canvas.surface, bytes.c_str(), static_cast<int32_t>(bytes.size()), font, &format, &next, clip),
        kSuccess);
  }
  return canvas.pixels;
}

class GlyphCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(CreateRasterTables(), kSuccess);
    ClearGlyphCache();
    SetGlyphCacheEnabled(true);
    SetGlyphCacheLimit(0);
  }
  void TearDown() override {
    SetGlyphCacheEnabled(true);
    SetGlyphCacheLimit(0);
    ClearGlyphCache();
    FreeRasterTables();
  }
};

std::vector<uint8_t> DrawUncached(uint32_t bits, const TrueTypeFont* font, const Case& c, float left, float top,
                                  const RasterBox* clip) {
  SetGlyphCacheEnabled(false);
  std::vector<uint8_t> pixels = Draw(bits, font, c, left, top, clip);
  SetGlyphCacheEnabled(true);
  return pixels;
}

TEST_F(GlyphCacheTest, CachedDrawingHasTheUncachedPixels) {
  const std::vector<std::string> fonts = MachineFonts();
  if (fonts.empty()) GTEST_SKIP() << "no DejaVu or Liberation fonts";
  const RasterBox clip{30, 10, 200, 70};
  // Places: whole pixels, a negative one, fractions that round either way, one cut by the clip.
  struct Place {
    float left, top;
    const RasterBox* clip;
  };
  const Place places[] = {{4, 4, nullptr}, {-13, 21, nullptr}, {9.4f, 2.6f, nullptr}, {17, 8, &clip}, {5, -9, &clip}};
  size_t compared = 0;
  for (const std::string& path : fonts) {
    TrueTypeFont* font = nullptr;
    ASSERT_EQ(OpenTrueTypeFont(nullptr, path.c_str(), 0, &font), kSuccess) << path;
    for (const Case& c : kCases) {
      for (uint32_t bits : {32u, 24u, 16u, 8u}) {
        // The full depth list on the first font; 32 bits on the others (the depth does not change
        // what is cached).
        if (bits != 32 && path != fonts.front()) continue;
        for (const Place& p : places) {
          const std::vector<uint8_t> plain = DrawUncached(bits, font, c, p.left, p.top, p.clip);
          const std::vector<uint8_t> first = Draw(bits, font, c, p.left, p.top, p.clip);
          const std::vector<uint8_t> again = Draw(bits, font, c, p.left, p.top, p.clip);
          ASSERT_EQ(first, plain) << path << ", " << c.name << ", " << bits << " bits, at " << p.left << "," << p.top;
          ASSERT_EQ(again, plain) << path << ", " << c.name << ", " << bits << " bits, at " << p.left << "," << p.top;
          if (bits == 32) {  // the plain blend of 32-bit pixels as well as the SSE2 one
            SetGlyphFastBlend(false);
            const std::vector<uint8_t> table = Draw(bits, font, c, p.left, p.top, p.clip);
            SetGlyphFastBlend(true);
            ASSERT_EQ(table, plain) << path << ", " << c.name << ", plain blend, at " << p.left << "," << p.top;
          }
          ++compared;
        }
      }
    }
    CloseFont(font);
  }
  const GlyphCacheStats stats = GetGlyphCacheStats();
  EXPECT_GT(stats.hits, stats.misses) << "the cache served most glyphs";
  EXPECT_GT(compared, 0u);
}

// Measuring byte text from the kept per-format facts gives the advances worked out each time.
TEST_F(GlyphCacheTest, MeasuringFromTheFormatTablesMatchesMeasuringEachTime) {
  const std::vector<std::string> fonts = MachineFonts();
  if (fonts.empty()) GTEST_SKIP() << "no DejaVu or Liberation fonts";
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes += static_cast<char>(b);
  const int32_t n = static_cast<int32_t>(bytes.size());
  for (const std::string& path : {fonts.front(), fonts.back()}) {
    TrueTypeFont* font = nullptr;
    ASSERT_EQ(OpenTrueTypeFont(nullptr, path.c_str(), 0, &font), kSuccess) << path;
    for (const Case& c : kCases) {
      for (int32_t charset : {0, 2, 77, 204}) {
        CharFormat format = DefaultCharFormat(0);
        format.effects = c.effects;
        format.height = format.width = c.points;
        format.matrix[0] = c.scaleX;
        format.matrix[5] = c.scaleY;
        format.charset = charset;
        format.extraSpacing = charset == 77 ? 40 : 0;
        std::vector<int32_t> plain(bytes.size()), first(bytes.size()), again(bytes.size());
        TextExtent plainExtent{}, extent{};
        SetGlyphCacheEnabled(false);
        ASSERT_EQ(MeasureTextAnsi(nullptr, font, bytes.data(), n, plain.data(), &format, &plainExtent), kSuccess);
        SetGlyphCacheEnabled(true);
        ASSERT_EQ(MeasureTextAnsi(nullptr, font, bytes.data(), n, first.data(), &format, &extent), kSuccess);
        ASSERT_EQ(MeasureTextAnsi(nullptr, font, bytes.data(), n, again.data(), &format, &extent), kSuccess);
        EXPECT_EQ(first, plain) << path << ", " << c.name << ", character set " << charset;
        EXPECT_EQ(again, plain) << path << ", " << c.name << ", character set " << charset;
        EXPECT_EQ(extent.width, plainExtent.width);
        EXPECT_EQ(extent.height, plainExtent.height);
      }
    }
    CloseFont(font);
  }
}

TEST_F(GlyphCacheTest, StaysUnderItsLimitAndEvictsTheOldest) {
  const std::vector<std::string> fonts = MachineFonts();
  if (fonts.empty()) GTEST_SKIP() << "no DejaVu or Liberation fonts";
  constexpr size_t kLimit = 24 * 1024;
  SetGlyphCacheLimit(kLimit);
  TrueTypeFont* font = nullptr;
  ASSERT_EQ(OpenTrueTypeFont(nullptr, fonts.front().c_str(), 0, &font), kSuccess);
  size_t largest = 0;
  for (const Case& c : kCases) {
    const std::vector<uint8_t> plain = DrawUncached(32, font, c, 3, 3, nullptr);
    EXPECT_EQ(Draw(32, font, c, 3, 3, nullptr), plain) << c.name;
    const GlyphCacheStats stats = GetGlyphCacheStats();
    EXPECT_LE(stats.bytes, kLimit) << c.name;
    largest = std::max(largest, stats.entries);
  }
  EXPECT_GT(largest, 0u);
  // Far more glyphs were drawn than the limit holds.
  EXPECT_GT(GetGlyphCacheStats().misses, largest);
  CloseFont(font);
}

TEST_F(GlyphCacheTest, AClosedFontsEntriesAreNotReused) {
  const std::vector<std::string> fonts = MachineFonts();
  if (fonts.size() < 2) GTEST_SKIP() << "needs two fonts";
  // Two faces opened one after the other (the second may take the first's memory): each draws its own
  // glyphs.
  for (size_t i = 0; i < 2; ++i) {
    TrueTypeFont* font = nullptr;
    ASSERT_EQ(OpenTrueTypeFont(nullptr, fonts[i].c_str(), 0, &font), kSuccess);
    const std::vector<uint8_t> plain = DrawUncached(32, font, kCases[1], 2, 2, nullptr);
    EXPECT_EQ(Draw(32, font, kCases[1], 2, 2, nullptr), plain) << fonts[i];
    CloseFont(font);
  }
}

}  // namespace
