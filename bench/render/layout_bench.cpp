// Glyphs at 16 pixels (12 points) drawn by the engine (outline, placement, rasterizer, blend into a
// 32-bit surface) against FreeType's load + render of the same glyph (goal: within 3x), and the layout
// of 10 KB of text in a 400-pixel box (goal: under 5 ms). Needs fonts-dejavu-core and libfreetype-dev.
// Run by hand from a non-sanitized build.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <benchmark/benchmark.h>
#include <string>
#include <vector>

#include "render/aa_raster.h"
#include "render/raster.h"
#include "render/richtext_layout.h"
#include "render/text_draw.h"

using namespace base;
using namespace render;

namespace {

const char kFontPath[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The static local makes the first call do the setup and later calls return the same pointer. A
// null result is kept too, so each benchmark checks for it before drawing or laying out.
TrueTypeFont* Font() {
  static TrueTypeFont* font = [] {
    TrueTypeFont* f = nullptr;
    OpenTrueTypeFont(nullptr, kFontPath, 0, &f);
    CreateRasterTables();
    CreateSharedCoverageCells();
    return f;
  }();
  return font;
}

void BM_EngineGlyphs16px(benchmark::State& state) {
  TrueTypeFont* font = Font();
  if (font == nullptr) return state.SkipWithError("DejaVuSans.ttf missing");
  std::vector<uint8_t> pixels(64 * 64 * 4, 0xFF);
  const PixelSurface surface = MakePixelSurface(pixels.data(), 64, 64, 32);
  CharFormat format = DefaultCharFormat(0);
  format.effects = 0;
  format.matrix[12] = format.matrix[13] = 8 * 256;
  const RasterRect bounds{0, 0, 64, 64};
  int64_t glyphs = 0;
  for (auto _ : state) {
    // Codes 0x21 to 0x7E, 94 glyphs per iteration. The surface is not cleared in between, so they
    // blend over one another at one spot.
    for (uint16_t c = 0x21; c < 0x7F; ++c) DrawGlyph(&surface, font, &format, c, 0, 0, &bounds, nullptr);
    glyphs += 0x7F - 0x21;
  }
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_EngineGlyphs16px);

void BM_FreeTypeGlyphs16px(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  // The || opens the face only once the library is up.
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFontPath, 0, &face) != 0) {
    return state.SkipWithError("FreeType or DejaVuSans.ttf missing");
  }
  // The size is in 1/64 point: 12 * 64 = 768, and at 96 dpi 12 * 96 / 72 gives 16 pixels. Width 0
  // means the same as the height.
  FT_Set_Char_Size(face, 0, 12 * 64, 96, 96);
  int64_t glyphs = 0;
  for (auto _ : state) {
    for (uint16_t c = 0x21; c < 0x7F; ++c) {
      FT_Load_Char(face, c, FT_LOAD_NO_HINTING | FT_LOAD_RENDER);
      benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
    }
    glyphs += 0x7F - 0x21;
  }
  state.counters["glyphs/s"] = benchmark::Counter(static_cast<double>(glyphs), benchmark::Counter::kIsRate);
  // The face goes first, since closing the library destroys the faces it still holds.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeGlyphs16px);

// Hands out the one shared font whatever face is asked for.
StatusCode OpenBenchFont(const char* /*face*/, TrueTypeFont** font, void* /*user*/) {
  *font = Font();
  return *font != nullptr ? kSuccess : kFail;
}
// Only clears the caller's pointer: the font is shared by all iterations and must outlive each
// document.
void ReleaseBenchFont(TrueTypeFont** font, void* /*user*/) { *font = nullptr; }

// 10 KB of words in paragraphs of about 600 characters.
std::string TenKilobytes() {
  static const char* const kWords[] = {"layout", "of",      "rich", "text",  "breaks", "lines",       "at",    "spaces",
                                       "tabs",   "advance", "to",   "stops", "every",  "forty-eight", "pixels"};
  std::string text;
  // 7 and 15 share no factor, so the index visits all 15 words (0, 7, 14, 6, ...) before
  // repeating. They average 5 letters, so 97 words with separators come to about 580 characters.
  for (int i = 0; text.size() < 10240; ++i) {
    text += kWords[(i * 7) % 15];
    text += (i % 97 == 96) ? "\r\n" : " ";
  }
  return text;
}

void BM_Layout10KBIn400px(benchmark::State& state) {
  if (Font() == nullptr) return state.SkipWithError("DejaVuSans.ttf missing");
  static const RtfFontServices services{OpenBenchFont, ReleaseBenchFont, nullptr};
  const RtfContext context{&services, 0};
  const std::string text = TenKilobytes();
  const RasterRect box{0, 0, 400, 300};
  CharFormat format = DefaultCharFormat(0);
  for (auto _ : state) {
    // Each iteration lays out a freshly built document; building and freeing it stay off the
    // clock.
    state.PauseTiming();
    RichTextDocument document{};
    // The + 1 counts the terminating NUL.
    PlainTextToRuns(&context, text.c_str(), static_cast<uint32_t>(text.size() + 1), &document, &format, nullptr,
                    "DejaVu Sans", 0);
    state.ResumeTiming();
    int32_t lines = 0;
    MeasureRuns(nullptr, &document);
    LayoutRichText(nullptr, &document, &box, 1.0f, &lines);
    PlaceRichTextLines(nullptr, &document, &box, 1.0f);
    benchmark::DoNotOptimize(lines);
    state.PauseTiming();
    FreeRichText(&document);
    state.ResumeTiming();
  }
}
// Milliseconds, to read directly against the 5 ms goal.
BENCHMARK(BM_Layout10KBIn400px)->Unit(benchmark::kMillisecond);

}  // namespace

// Expands to main, so it must stand outside the unnamed namespace.
BENCHMARK_MAIN();
