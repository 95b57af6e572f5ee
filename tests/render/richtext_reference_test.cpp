// The rich-text layout's line metrics against FreeType on Debian's DejaVu Sans: two-line RTF at 8, 12,
// 20 and 48 points is parsed with the font manager's fonts, measured, laid out and placed; every run's
// ascent and descent and the second line's top equal the Windows ascent and descent that FreeType
// scales to the same pixel size (points at 96 dots per inch).
// Needs fonts-dejavu-core and libfreetype-dev; skipped without the font.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "render/font_manager.h"
#include "render/raster.h"
#include "render/richtext_layout.h"
#include "render/rtf.h"

namespace render {

namespace {

const char kFolder[] = "/usr/share/fonts/truetype/dejavu/";

// Only the DejaVu folder, as the program's own font folder.
class DejaVuFolder final : public FontFolderLister {
 public:
  bool ProgramFontFolder(char* buffer, uint32_t size) const override {
    if (sizeof kFolder > size) return false;
    std::memcpy(buffer, kFolder, sizeof kFolder);
    return true;
  }
  bool SystemFontFolder(char*, uint32_t) const override { return false; }
  void ForEachFontFile(const char* folder, base::FileCallback callback, void* user) const override {
    SystemFontFolderLister()->ForEachFontFile(folder, callback, user);
  }
};

class RichTextReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(std::string(kFolder) + "DejaVuSans.ttf")) GTEST_SKIP() << "no DejaVu Sans";
    ASSERT_EQ(CreateRasterTables(), base::kSuccess);
    ASSERT_EQ(InitFonts(&folder_), base::kSuccess);
    ASSERT_EQ(FT_Init_FreeType(&library_), 0);
    ASSERT_EQ(FT_New_Face(library_, (std::string(kFolder) + "DejaVuSans.ttf").c_str(), 0, &face_), 0);
  }
  void TearDown() override {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
    TermFonts();
    FreeRasterTables();
  }

  DejaVuFolder folder_;
  FT_Library library_ = nullptr;
  FT_Face face_ = nullptr;
};

TEST_F(RichTextReferenceTest, LineMetricsOfTwoLinesMatchFreeType) {
  const TT_OS2* os2 = nullptr;
  for (int points : {8, 12, 20, 48}) {
    SCOPED_TRACE(std::to_string(points) + " points");
    // FreeType at the same size: points at 96 dots per inch; the Windows ascent and descent scaled
    // without rounding to whole pixels.
    ASSERT_EQ(FT_Set_Char_Size(face_, 0, points * 64, 96, 96), 0);
    os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face_, FT_SFNT_OS2));
    ASSERT_NE(os2, nullptr);
    const double scale = face_->size->metrics.y_scale / 65536.0 / 64.0;  // pixels per font unit
    const double ascent = os2->usWinAscent * scale;
    const double descent = os2->usWinDescent * scale;

    const std::string rtf =
        "{\\rtf1{\\fonttbl{\\f0 DejaVu Sans;}}\\f0\\fs" + std::to_string(points * 2) + " Hg\\par Hg}";
    const RtfContext context{FontManagerRtfServices(), 0};
    RichTextDocument doc{};
    ASSERT_EQ(ParseRtf(&context, rtf.c_str(), static_cast<uint32_t>(rtf.size()), &doc, nullptr), kRtfOk);
    const RasterRect box{0, 0, 2000, 2000};
    int32_t lines = 0;
    ASSERT_EQ(MeasureRuns(nullptr, &doc), base::kSuccess);
    ASSERT_EQ(LayoutRichText(nullptr, &doc, &box, 1.0f, &lines), base::kSuccess);
    ASSERT_EQ(PlaceRichTextLines(nullptr, &doc, &box, 1.0f), base::kSuccess);
    const TextRun* first = nullptr;
    const TextRun* second = nullptr;
    for (uint32_t i = 0; i < RichTextRunCount(&doc); ++i) {
      const TextRun* run = RichTextRunAt(&doc, i);
      if ((run->format.effects & (kRunParagraphEnd | kRunEndOfText)) != 0) continue;
      (first == nullptr ? first : second) = run;
    }
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // The font's scaling keeps 1/256 point: within a hundredth of a pixel of FreeType's.
    EXPECT_NEAR(first->ascent, ascent, 0.01);
    EXPECT_NEAR(first->descent, descent, 0.01);
    EXPECT_NEAR(first->lineAscent + first->lineDescent, ascent + descent, 0.02);
    EXPECT_FLOAT_EQ(first->y, 0.0f);
    EXPECT_NEAR(second->y, ascent + descent, 0.02);  // the second line starts below the first
    // The advances are those of the same size: "Hg" as wide as FreeType's unhinted advances.
    double advance = 0;
    for (char c : {'H', 'g'}) {
      ASSERT_EQ(FT_Load_Char(face_, static_cast<FT_ULong>(c), FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP), 0);
      advance += face_->glyph->linearHoriAdvance / 65536.0;
    }
    EXPECT_NEAR(first->width / 256.0, advance, 0.05);
    FreeRichText(&doc);
  }
}

}  // namespace

}  // namespace render
