// TrueType reader against FreeType and fontTools on Debian's DejaVu and Liberation fonts: character maps
// over the whole BMP, advances, unscaled glyph points (composites included), side bearings and names;
// fonts made and damaged with fontTools. Needs fonts-dejavu-core, fonts-liberation, libfreetype-dev
// and python3-fonttools; parts whose tool or fonts are missing are skipped.
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H
#include FT_ADVANCES_H

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/memblock.h"
#include "render/truetype.h"

using namespace base;
using namespace render;

namespace {

namespace fs = std::filesystem;

// Either folder may be absent, since the scan in ReferenceFonts passes over a folder it cannot
// open.
const char* const kFontFolders[] = {"/usr/share/fonts/truetype/dejavu", "/usr/share/fonts/truetype/liberation"};

// Opening a missing folder sets `error` instead of throwing and yields an end iterator, so that
// folder simply adds nothing. With neither folder present the result is empty, which the callers
// take as the reason to skip.
std::vector<std::string> ReferenceFonts() {
  std::vector<std::string> fonts;
  for (const char* folder : kFontFolders) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(folder, error)) {
      const std::string name = entry.path().filename().string();
      // Liberation and the DejaVu families of fonts-dejavu-core (and -extra when present).
      if (entry.path().extension() == ".ttf" && (name.rfind("DejaVu", 0) == 0 || name.rfind("Liberation", 0) == 0)) {
        fonts.push_back(entry.path().string());
      }
    }
  }
  // Directory order is unspecified; sorting keeps the order of fonts, and so of failures, the same
  // from run to run.
  std::sort(fonts.begin(), fonts.end());
  return fonts;
}

// When the fixed path does not exist, the bare name leaves the search to the shell's PATH.
std::string Python() {
  for (const char* candidate : {"/usr/bin/python3"}) {
    if (fs::exists(candidate)) return candidate;
  }
  return "python3";
}

std::string Script() { return std::string(SANDREL_SOURCE_DIR) + "/tests/render/fonttools_fonts.py"; }

// The function-local static runs the shell command once per process, however many tests ask. A
// missing interpreter gives a non-zero status just as a failed import does, so both read as "not
// installed".
bool HaveFontTools() {
  static const bool have = std::system((Python() + " -c 'import fontTools' 2>/dev/null").c_str()) == 0;
  return have;
}

// Returns what the command wrote to standard output. A pipe that cannot be opened gives an empty
// string and the exit status is not passed on, so callers judge success by the output or by the
// files the command should have made.
std::string RunCommand(const std::string& command) {
  std::string out;
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[65536];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  pclose(pipe);
  return out;
}

// Splits each line at its first space only, so a value may hold spaces itself: "lsb 0 12 -5"
// becomes key "lsb" with value "0 12 -5". Lines without a space are dropped, and a repeated key
// keeps its last value.
std::map<std::string, std::string> DumpLines(const std::string& text) {
  std::map<std::string, std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) {
    const size_t space = line.find(' ');
    if (space != std::string::npos) lines[line.substr(0, space)] = line.substr(space + 1);
  }
  return lines;
}

// Lower-case hex lets names with spaces or bytes above 0x7F be compared with the dump byte for
// byte: "Az" gives "417a". An empty string gives "-", never an empty result.
std::string Hex(const std::string& bytes) {
  static const char* digits = "0123456789abcdef";
  std::string out;
  // The loop variable must be unsigned: a negative char shifted right by 4 would index before the
  // start of `digits`.
  for (unsigned char c : bytes) {
    out += digits[c >> 4];
    out += digits[c & 15];
  }
  return out.empty() ? "-" : out;
}

// Deleter for unique_ptr, so that an ASSERT returning early from a test still closes the font.
// unique_ptr does not call it for a null pointer, as after a refused font.
struct FontCloser {
  void operator()(TrueTypeFont* f) const { CloseFont(f); }
};

class FreeTypeLibrary {
 public:
  FreeTypeLibrary() { ok_ = FT_Init_FreeType(&library_) == 0; }
  ~FreeTypeLibrary() {
    // Only an initialised library may be released. FreeType also discards the faces still open on
    // it, which covers a test that returns before its FT_Done_Face.
    if (ok_) FT_Done_FreeType(library_);
  }
  FT_Library Get() const { return library_; }
  bool Ok() const { return ok_; }

 private:
  FT_Library library_ = nullptr;
  bool ok_ = false;
};

// Compares one glyph's unscaled outline; `tolerance` allows for the rounding of transformed points.

void ExpectSameOutline(FT_Face face, const TrueTypeFont* font, uint32_t glyph, int tolerance,
                       const std::string& where) {
  // Without scaling FreeType gives points in font units, the same units as the reader's outline. A
  // failed ASSERT here returns from this helper only; the caller's loop goes on with the next
  // glyph.
  ASSERT_EQ(FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING), 0) << where;
  const FT_Outline& ft = face->glyph->outline;
  GlyphOutline outline;
  ASSERT_EQ(LoadGlyphOutline(font, &outline, glyph), kSuccess) << where;
  // The counts must agree before any point is compared, because the shift and the loop below index
  // FreeType's points with the reader's count.
  ASSERT_EQ(outline.numPoints, ft.n_points) << where;
  ASSERT_EQ(outline.numContours, ft.n_contours) << where;
  // FreeType moves an unscaled outline so that its left edge lies at the side bearing of hmtx: by the
  // glyph header's xMin minus that side bearing, or a component's when it lends its metrics. That
  // whole-glyph translation (a unit or two in these fonts) is the only difference allowed.
  const int32_t shift = outline.numPoints > 0 ? outline.points[0].x - static_cast<int32_t>(ft.points[0].x) : 0;
  // Taking the shift from the first point alone would hide a glyph placed wrongly as a whole, so
  // it is capped. With first points at x 102 and 100 the shift is 2, and a later pair 350 and 348
  // then differs by 0. The y coordinates get no such allowance.
  ASSERT_LE(std::abs(shift), 2) << where;
  for (int32_t i = 0; i < outline.numPoints; ++i) {
    ASSERT_LE(std::abs(outline.points[i].x - shift - ft.points[i].x), tolerance) << where << " point " << i;
    ASSERT_LE(std::abs(outline.points[i].y - ft.points[i].y), tolerance) << where << " point " << i;
    // Bit 0 marks an on-curve point in both libraries; the other bits differ in meaning and are
    // masked off.
    ASSERT_EQ(outline.points[i].flags & 1, ft.tags[i] & 1) << where << " point " << i;
  }
}

TEST(TrueTypeReference, MapsAdvancesAndOutlinesEqualFreeType) {
  const std::vector<std::string> fonts = ReferenceFonts();
  if (fonts.empty()) GTEST_SKIP() << "no DejaVu or Liberation fonts installed";
  FreeTypeLibrary library;
  ASSERT_TRUE(library.Ok());
  uint64_t glyphsCompared = 0;
  for (const std::string& path : fonts) {
    SCOPED_TRACE(path);
    TrueTypeFont* raw = nullptr;
    ASSERT_EQ(OpenTrueTypeFont(nullptr, path.c_str(), 0, &raw), kSuccess);
    std::unique_ptr<TrueTypeFont, FontCloser> font(raw);
    FT_Face face = nullptr;
    ASSERT_EQ(FT_New_Face(library.Get(), path.c_str(), 0, &face), 0);
    // FT_Get_Char_Index looks in the selected character map, so the Unicode one has to be chosen
    // before the loop below.
    ASSERT_EQ(FT_Select_Charmap(face, FT_ENCODING_UNICODE), 0);
    ASSERT_EQ(font->numGlyphs, static_cast<uint32_t>(face->num_glyphs));
    ASSERT_EQ(font->unitsPerEm, face->units_per_EM);
    // Character map over the whole BMP.
    for (uint32_t c = 1; c <= 0xFFFF; ++c) {
      // Reset for each character, because the returned status is not looked at: an unmapped
      // character has to compare equal to FreeType's 0, not to the glyph found before it.
      uint32_t glyph = 0;
      MapCharToGlyph(font.get(), c, &glyph);
      ASSERT_EQ(glyph, FT_Get_Char_Index(face, c)) << "U+" << std::hex << c;
    }
    // Advances (for a fixed-pitch font the first pair serves every glyph) and outlines of every glyph.
    FT_Fixed firstAdvance = 0;
    // With FT_LOAD_NO_SCALE the advance comes in font units rather than 16.16 pixels, so it
    // compares directly with the reader's value.
    FT_Get_Advance(face, 0, FT_LOAD_NO_SCALE, &firstAdvance);
    for (uint32_t g = 0; g < font->numGlyphs; ++g) {
      uint32_t advance = 0;
      ASSERT_EQ(GetGlyphMetrics(font.get(), g, &advance, nullptr), kSuccess);
      FT_Fixed ftAdvance = 0;
      ASSERT_EQ(FT_Get_Advance(face, g, FT_LOAD_NO_SCALE, &ftAdvance), 0);
      ASSERT_EQ(advance, static_cast<uint32_t>(font->isFixedPitch == 1 ? firstAdvance : ftAdvance)) << "glyph " << g;
      // Tolerance 0: apart from the whole-glyph shift, each point has to match exactly, composites
      // included.
      ExpectSameOutline(face, font.get(), g, 0, "glyph " + std::to_string(g));
      ++glyphsCompared;
    }
    FT_Done_Face(face);
  }
  EXPECT_GT(glyphsCompared, 0u);
  std::printf("%zu fonts, %llu glyphs compared\n", fonts.size(), static_cast<unsigned long long>(glyphsCompared));
}

TEST(TrueTypeReference, NamesAndSideBearingsEqualFontTools) {
  const std::vector<std::string> fonts = ReferenceFonts();
  if (fonts.empty()) GTEST_SKIP() << "no DejaVu or Liberation fonts installed";
  if (!HaveFontTools()) GTEST_SKIP() << "python3-fonttools is not installed";
  for (const std::string& path : fonts) {
    SCOPED_TRACE(path);
    auto dump = DumpLines(RunCommand(Python() + " " + Script() + " dump '" + path + "'"));
    // Checked before use, since operator[] on the map would quietly insert an empty string for a
    // missing key. A script that failed stops the test here.
    ASSERT_TRUE(dump.count("name4") && dump.count("lsb"));
    // The name table as the reader sees it.
    std::ifstream file(path, std::ios::binary);
    // The extra parentheses around the first iterator keep this from being parsed as a function
    // declaration.
    std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    MemoryByteSource source(bytes.data(), bytes.size());
    std::vector<FontTableRecord> records;
    ASSERT_EQ(ReadFontDirectory(source, 0, &records), kSuccess);
    void* name = nullptr;
    uint32_t nameLength = 0;
    ASSERT_EQ(ReadFontTable(source, records.data(), static_cast<uint32_t>(records.size()), 0, FontTag("name"), &name,
                            &nameLength),
              kSuccess);
    char face[kFaceNameSize];
    uint32_t kind = 0;
    ASSERT_EQ(GetFaceName(static_cast<uint8_t*>(name), nameLength, face, &kind), kSuccess);
    // The conversion to std::string ends at the terminating zero, so the unused rest of the buffer
    // is not compared.
    EXPECT_EQ(Hex(face), dump["name4"]) << face;
    EXPECT_EQ(kind, kNameKindUnicode);
    std::vector<char> notice(1024);
    ASSERT_EQ(GetFontNotice(static_cast<uint8_t*>(name), nameLength, notice.data(), 1024), kSuccess);
    EXPECT_EQ(Hex(notice.data()), dump["name0"]);
    // The table buffer belongs to this test; it can go now because the face name and the notice
    // were written into buffers of their own.
    OwnFreeMem(name);

    TrueTypeFont* raw = nullptr;
    ASSERT_EQ(LoadTrueTypeFont(source, 0, &raw), kSuccess);
    std::unique_ptr<TrueTypeFont, FontCloser> font(raw);
    EXPECT_EQ(std::to_string(font->isFixedPitch), dump["fixed"]);
    if (font->isFixedPitch == 1) continue;  // the first pair serves every glyph
    std::istringstream lsbs(dump["lsb"]);
    int32_t expected = 0;
    uint32_t g = 0;
    // The loop ends when no further number can be read, which leaves `g` as the count of side
    // bearings read.
    for (; lsbs >> expected; ++g) {
      int32_t lsb = 0;
      ASSERT_EQ(GetGlyphMetrics(font.get(), g, nullptr, &lsb), kSuccess);
      ASSERT_EQ(lsb, expected) << "glyph " << g;
    }
    // Without this check a dump cut short would pass, as only the listed glyphs are compared.
    EXPECT_EQ(g, font->numGlyphs);
  }
}

// Each test gets its own freshly made set of fonts. The script writes them into `folder_` and
// prints the expected points of the composite glyphs, which are kept in `coordinates_`.
class MadeFonts : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!HaveFontTools()) GTEST_SKIP() << "python3-fonttools is not installed";
    // The process id keeps test programs running at the same time out of each other's folder.
    folder_ = fs::temp_directory_path() / ("sandrel_truetype_" + std::to_string(::getpid()));
    fs::create_directories(folder_);
    coordinates_ = RunCommand(Python() + " " + Script() + " make '" + folder_.string() + "'");
    ASSERT_TRUE(fs::exists(folder_ / "made.ttf"));
  }
  void TearDown() override {
    std::error_code error;
    // This also runs after a skip in SetUp, when `folder_` is still empty and there is nothing to
    // remove; the error code keeps a failed removal from throwing.
    fs::remove_all(folder_, error);
  }
  fs::path folder_;
  std::string coordinates_;
};

TEST_F(MadeFonts, CompositeTransformsEqualFontToolsAndFreeType) {
  TrueTypeFont* raw = nullptr;
  const std::string path = (folder_ / "made.ttf").string();
  ASSERT_EQ(OpenTrueTypeFont("Made Test", path.c_str(), 0, &raw), kSuccess);
  std::unique_ptr<TrueTypeFont, FontCloser> font(raw);
  std::istringstream lines(coordinates_);
  std::string line;
  int glyphs = 0;
  while (std::getline(lines, line)) {
    // "made.ttf <glyph>:<x,y;x,y...>"
    const size_t colon = line.find(':');
    // "made.ttf " is 9 characters long, so the glyph number runs from index 9 to the colon: in
    // "made.ttf 12:0,0" the colon is at 11 and two characters, "12", are taken.
    const uint32_t glyph = static_cast<uint32_t>(std::stoul(line.substr(9, colon - 9)));
    std::vector<std::pair<int, int>> points;
    std::istringstream list(line.substr(colon + 1));
    std::string pair;
    while (std::getline(list, pair, ';')) {
      const size_t comma = pair.find(',');
      // For "500,-20" the comma is at 3, giving the point (500, -20).
      points.emplace_back(std::stoi(pair.substr(0, comma)), std::stoi(pair.substr(comma + 1)));
    }
    GlyphOutline outline;
    ASSERT_EQ(LoadGlyphOutline(font.get(), &outline, glyph), kSuccess);
    ASSERT_EQ(outline.numPoints, static_cast<int32_t>(points.size())) << glyph;
    for (size_t i = 0; i < points.size(); ++i) {
      // fontTools rounds the transformed coordinates once; the reader rounds each 16.16 product.
      EXPECT_LE(std::abs(outline.points[i].x - points[i].first), 1) << glyph << " point " << i;
      EXPECT_LE(std::abs(outline.points[i].y - points[i].second), 1) << glyph << " point " << i;
    }
    ++glyphs;
  }
  // Guards against an empty or shortened listing, with which the loop above would pass without
  // comparing enough.
  EXPECT_EQ(glyphs, 8);
  FreeTypeLibrary library;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library.Get(), path.c_str(), 0, &face), 0);
  // Here every glyph is compared, not just those listed by the script, and a difference of 1 is
  // allowed because the two libraries may round transformed points differently.
  for (uint32_t g = 0; g < font->numGlyphs; ++g)
    ExpectSameOutline(face, font.get(), g, 1, "glyph " + std::to_string(g));
  FT_Done_Face(face);
}

TEST_F(MadeFonts, DamagedFontsAreRefusedCleanly) {
  struct Case {
    const char* file;
    bool loads;        // the font opens (the damage is in a glyph or a table read later)
    int failingGlyph;  // a glyph that must fail to load, or -1
  } cases[] = {
      {"broken_loca_past_glyf.ttf", true, 2},   {"broken_cmap_segments.ttf", false, -1},
      {"broken_hmetrics_count.ttf", false, -1}, {"broken_self_reference.ttf", true, 4},
      {"broken_contour_count.ttf", true, 2},    {"broken_end_points.ttf", true, 2},
      {"broken_table_offset.ttf", false, -1},   {"broken_units_per_em.ttf", false, -1},
      {"broken_name_count.ttf", true, -1},      {"broken_truncated.ttf", false, -1},
      {"broken_version.ttf", false, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const std::string path = (folder_ / c.file).string();
    TrueTypeFont* raw = nullptr;
    const StatusCode status = OpenTrueTypeFont(nullptr, path.c_str(), 0, &raw);
    std::unique_ptr<TrueTypeFont, FontCloser> font(raw);
    // Compares two truth values, so a font that loads against expectation fails the test as surely
    // as one that is refused against it.
    ASSERT_EQ(status == kSuccess, c.loads) << std::hex << status;
    if (!c.loads) {
      EXPECT_EQ(raw, nullptr);
      continue;
    }
    // Glyphs other than the failing one are loaded too, without a check of their status: they only
    // have to return without crashing. For a case with -1 no glyph matches and all are treated
    // this way.
    for (uint32_t g = 0; g < font->numGlyphs; ++g) {
      GlyphOutline outline;
      const StatusCode glyphStatus = LoadGlyphOutline(font.get(), &outline, g);
      if (static_cast<int>(g) == c.failingGlyph) {
        EXPECT_EQ(glyphStatus, kFail);
        // A failed load has to leave the outline empty, so that a caller cannot pick up points of
        // a half-read glyph.
        EXPECT_EQ(outline.numPoints, 0);
      }
      uint32_t glyph = 0;
      // Looks up 'A' and the characters after it just to exercise the map of a damaged font; the
      // result is not compared.
      MapCharToGlyph(font.get(), 0x41 + g, &glyph);
    }
  }
  // The name table with a record count past its end gives no face name.
  std::ifstream file((folder_ / "broken_name_count.ttf").string(), std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  MemoryByteSource source(bytes.data(), bytes.size());
  std::vector<FontTableRecord> records;
  ASSERT_EQ(ReadFontDirectory(source, 0, &records), kSuccess);
  void* name = nullptr;
  uint32_t length = 0;
  // Reading the table still succeeds, since the damage lies in its contents; it shows only when
  // GetFaceName goes through the records.
  ASSERT_EQ(
      ReadFontTable(source, records.data(), static_cast<uint32_t>(records.size()), 0, FontTag("name"), &name, &length),
      kSuccess);
  char face[kFaceNameSize];
  uint32_t kind = 0;
  EXPECT_EQ(GetFaceName(static_cast<uint8_t*>(name), length, face, &kind), kFail);
  OwnFreeMem(name);
}

}  // namespace
