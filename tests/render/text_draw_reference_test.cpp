// Glyph placement and glyph coverage against FreeType on Debian's DejaVu and Liberation fonts, at
// 12 and 30 points (16 and 40 pixels per em at 96 dots per inch):
// - every point of the outlines of the printable ASCII characters and some Latin-1, Greek and
//   Cyrillic ones, placed by TransformGlyphPoint, lies within 1/64 pixel of FreeType's unhinted
//   outline (its points in font units, side-bearing shift included, times FreeType's own scale for the
//   size, less the move of glyphs whose hmtx side bearing differs from their xMin, which FreeType puts
//   on the side bearing; FreeType's 26.6 outline adds up to 3/128 pixel of its own rounding); points of
//   composite glyphs, whose transformed components FreeType rounds to whole font units, within 1/32;
// - the coverage drawn by DrawGlyph matches FreeType's anti-aliased rendering of the same outline at
//   the same position: per face and size a PSNR of at least kMinPsnr16 / kMinPsnr40 dB, and the same
//   comparison with FreeType's outline moved by a quarter pixel falls below it, so a misplaced or
//   wrong outline fails.
// Needs fonts-dejavu-core, fonts-liberation and libfreetype-dev; skipped without the fonts.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string>
#include <vector>

#include "render/aa_raster.h"
#include "render/font_manager.h"
#include "render/raster.h"
#include "render/text_draw.h"

using namespace base;
using namespace render;

namespace {

namespace fs = std::filesystem;

// Stated tolerances: the coverage of our rasterizer and FreeType's smooth renderer differ only in
// rounding (area accumulation in 1/256 pixel against FreeType's 1/64 outline).
// Measured: at least 28.6 dB at 16 pixels and 33.3 dB at 40 pixels over every face; a quarter-pixel
// shift gives at most 17.2 and 20.3 dB.
constexpr double kMinPsnr16 = 26.0;
constexpr double kMinPsnr40 = 30.0;
constexpr double kPlacementTolerance = 1.0 / 64;
constexpr double kCompositeTolerance = 1.0 / 32;

std::vector<std::string> ReferenceFonts() {
  std::vector<std::string> fonts;
  for (const char* folder : {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"}) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      if (entry.path().extension() == ".ttf" && (name.rfind("DejaVu", 0) == 0 || name.rfind("Liberation", 0) == 0)) {
        fonts.push_back(entry.path().string());
      }
    }
  }
  std::sort(fonts.begin(), fonts.end());
  return fonts;
}

std::vector<uint16_t> Characters() {
  std::vector<uint16_t> chars;
  for (uint16_t c = 0x21; c < 0x7F; ++c) chars.push_back(c);
  for (uint16_t c : {0x00C4, 0x00DF, 0x00E9, 0x00E5, 0x0152, 0x20AC, 0x03A9, 0x03B1, 0x0416, 0x2026})
    chars.push_back(c);
  return chars;
}

class FreeTypeFace {
 public:
  FreeTypeFace(FT_Library library, const std::string& path) {
    ok_ = FT_New_Face(library, path.c_str(), 0, &face_) == 0;
  }
  ~FreeTypeFace() {
    if (ok_) FT_Done_Face(face_);
  }
  bool Ok() const { return ok_; }
  FT_Face Get() const { return face_; }

 private:
  FT_Face face_ = nullptr;
  bool ok_ = false;
};

class TextReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fonts_ = ReferenceFonts();
    if (fonts_.empty()) GTEST_SKIP() << "fonts-dejavu-core / fonts-liberation not installed";
    ASSERT_EQ(FT_Init_FreeType(&library_), 0);
    ASSERT_EQ(CreateRasterTables(), kSuccess);
    ASSERT_EQ(CreateSharedCoverageCells(), kSuccess);
  }
  void TearDown() override {
    if (library_ != nullptr) FT_Done_FreeType(library_);
    FreeSharedCoverageCells();
    FreeRasterTables();
  }
  std::vector<std::string> fonts_;
  FT_Library library_ = nullptr;
};

// The exact (unrounded) baseline of a format in pixels below the line's top.
long double AscentPixels(const TrueTypeFont* font, int32_t points) {
  return static_cast<long double>(font->winAscent) * points * 256 / font->unitsPerEm *
         static_cast<long double>(kPixelsPerPoint) / 256;
}

CharFormat Format(int32_t points) {
  CharFormat f = DefaultCharFormat(0);  // opaque black
  f.effects = 0;
  f.height = f.width = points;
  return f;
}

TEST_F(TextReferenceTest, PlacedPointsWithinOneSixtyFourthPixelOfFreeType) {
  const std::vector<uint16_t> chars = Characters();
  for (const std::string& path : fonts_) {
    TrueTypeFont* font = nullptr;
    ASSERT_EQ(OpenTrueTypeFont(nullptr, path.c_str(), 0, &font), kSuccess) << path;
    FreeTypeFace face(library_, path);
    ASSERT_TRUE(face.Ok()) << path;
    for (int32_t points : {12, 30}) {
      ASSERT_EQ(FT_Set_Char_Size(face.Get(), 0, points * 64, 96, 96), 0);
      const CharFormat format = Format(points);
      const long double ascent = AscentPixels(font, points);
      // FreeType's own scale (16.16, pixels * 64 per unit), applied without its rounding to 1/64.
      const long double xScale = face.Get()->size->metrics.x_scale / 65536.0L / 64;
      const long double yScale = face.Get()->size->metrics.y_scale / 65536.0L / 64;
      long double worstSimple = 0, worstComposite = 0;
      size_t compared = 0;
      for (uint16_t c : chars) {
        uint32_t glyph = 0;
        MapCharToGlyph(font, c, &glyph);
        if (glyph == 0) continue;
        ASSERT_EQ(glyph, FT_Get_Char_Index(face.Get(), c)) << path << " U+" << std::hex << c;
        GlyphOutline outline;
        ASSERT_EQ(LoadGlyphOutline(font, &outline, glyph), kSuccess);
        ASSERT_EQ(FT_Load_Glyph(face.Get(), glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
        const FT_Outline& ft = face.Get()->glyph->outline;
        ASSERT_EQ(outline.numPoints, ft.n_points) << path << " U+" << std::hex << c;
        // Composite glyphs: FreeType rounds transformed component points to whole font units.
        long double& worst = outline.numComponents > 0 ? worstComposite : worstSimple;
        // FreeType moves some glyphs whose hmtx side bearing differs from their xMin onto the side
        // bearing; the engine keeps the glyf coordinates: either placement may match.
        uint32_t advance = 0;
        int32_t bearing = 0;
        GetGlyphMetrics(font, glyph, &advance, &bearing);
        long double moved = static_cast<long double>(bearing) - outline.xMin;
        // Some glyphs FreeType moves by a unit or two otherwise (its phantom points); a move of the
        // whole glyph by at most two whole units is taken back as well.
        if (outline.numPoints > 0) {
          const long double first = static_cast<long double>(ft.points[0].x) - outline.points[0].x;
          if (std::fabs(first) <= 2 && std::fabs(first) > 0) moved = first;
        }
        long double kept = 0, onBearing = 0;  // the glyph's worst distance either way
        for (int32_t i = 0; i < outline.numPoints; ++i) {
          int32_t x = 0, y = 0;
          TransformGlyphPoint(font, &format, 0, outline.points[i].x, outline.points[i].y, 0, &x, &y);
          const long double dy = std::fabs(y / 256.0L - (ascent - ft.points[i].y * yScale));
          const long double dx = std::fabs(x / 256.0L - ft.points[i].x * xScale);
          const long double dxMoved = std::fabs(x / 256.0L - (ft.points[i].x - moved) * xScale);
          kept = std::max({kept, dx, dy});
          onBearing = std::max({onBearing, dxMoved, dy});
          ++compared;
        }
        worst = std::max(worst, std::min(kept, onBearing));
      }
      EXPECT_GT(compared, 1000u) << path;
      EXPECT_LE(worstSimple, kPlacementTolerance) << path << " at " << points << " points";
      EXPECT_LE(worstComposite, kCompositeTolerance) << path << " at " << points << " points";
    }
    CloseFont(font);
  }
}

// Coverage 0..255 of our glyph and of FreeType's, on a square of 3 em with the line's top left at
// (em / 2, em / 2); FreeType's outline moved by `shift` 1/64 pixel to the right.
struct Coverage {
  std::vector<uint8_t> ours;
  std::vector<uint8_t> reference;
};

Coverage Render(FT_Library library, FT_Face face, const TrueTypeFont* font, uint32_t glyph, uint16_t c, int32_t points,
                int32_t shift) {
  const int32_t em = points * 4 / 3;
  const int32_t size = 3 * em;
  const int32_t origin = em / 2;
  Coverage out;
  std::vector<uint8_t> pixels(size_t(size) * size * 4, 0xFF);
  PixelSurface surface = MakePixelSurface(pixels.data(), size, size, 32);
  CharFormat format = Format(points);
  format.matrix[12] = static_cast<float>(origin * 256);
  format.matrix[13] = static_cast<float>(origin * 256);
  const RasterRect bounds{0, 0, size, size};
  EXPECT_EQ(DrawGlyph(&surface, font, &format, c, 0, 0, &bounds, nullptr), kSuccess);
  out.ours.resize(size_t(size) * size);
  for (size_t i = 0; i < out.ours.size(); ++i) out.ours[i] = static_cast<uint8_t>(255 - pixels[i * 4]);

  out.reference.assign(size_t(size) * size, 0);
  FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP);
  FT_Outline* outline = &face->glyph->outline;
  const long double up = size - origin - AscentPixels(font, points);
  FT_Outline_Translate(outline, origin * 64 + shift, static_cast<FT_Pos>(std::lround(up * 64)));
  FT_Bitmap bitmap{};
  bitmap.rows = static_cast<unsigned>(size);
  bitmap.width = static_cast<unsigned>(size);
  bitmap.pitch = size;
  bitmap.buffer = out.reference.data();
  bitmap.num_grays = 256;
  bitmap.pixel_mode = FT_PIXEL_MODE_GRAY;
  EXPECT_EQ(FT_Outline_Get_Bitmap(library, outline, &bitmap), 0);
  return out;
}

double Psnr(double squaredError, double samples) {
  if (squaredError == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * samples / squaredError);
}

TEST_F(TextReferenceTest, GlyphCoverageCloseToFreeTypeRendering) {
  std::vector<uint16_t> chars;
  for (uint16_t c = 0x21; c < 0x7F; ++c) chars.push_back(c);
  for (const std::string& path : fonts_) {
    TrueTypeFont* font = nullptr;
    ASSERT_EQ(OpenTrueTypeFont(nullptr, path.c_str(), 0, &font), kSuccess) << path;
    FreeTypeFace face(library_, path);
    ASSERT_TRUE(face.Ok()) << path;
    for (int32_t points : {12, 30}) {
      ASSERT_EQ(FT_Set_Char_Size(face.Get(), 0, points * 64, 96, 96), 0);
      double error = 0, shiftedError = 0, samples = 0;
      for (uint16_t c : chars) {
        uint32_t glyph = 0;
        MapCharToGlyph(font, c, &glyph);
        if (glyph == 0) continue;
        const Coverage same = Render(library_, face.Get(), font, glyph, c, points, 0);
        const Coverage moved = Render(library_, face.Get(), font, glyph, c, points, 16);
        for (size_t i = 0; i < same.ours.size(); ++i) {
          const double d = double(same.ours[i]) - same.reference[i];
          const double e = double(same.ours[i]) - moved.reference[i];
          error += d * d;
          shiftedError += e * e;
        }
        // Only pixels near ink count as samples: the empty margins would flatter the figure.
        for (size_t i = 0; i < same.ours.size(); ++i) samples += (same.ours[i] | same.reference[i]) != 0;
      }
      const double limit = points == 12 ? kMinPsnr16 : kMinPsnr40;
      const double psnr = Psnr(error, samples);
      const double shifted = Psnr(shiftedError, samples);
      EXPECT_GE(psnr, limit) << path << " at " << points << " points";
      EXPECT_LT(shifted, limit) << path << " at " << points << " points: the quarter-pixel shift passes";
      RecordProperty((fs::path(path).stem().string() + "_" + std::to_string(points)).c_str(),
                     std::to_string(psnr) + " / shifted " + std::to_string(shifted));
    }
    CloseFont(font);
  }
}

}  // namespace
