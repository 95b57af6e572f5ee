// Text benchmarks (run by hand): parsing 1 MB of RTF (goal under 50 ms), and loading unscaled glyph
// outlines of DejaVu Sans against FreeType's FT_Load_Glyph with FT_LOAD_NO_SCALE.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <string>

#include "base/memblock.h"
#include "render/rtf.h"
#include "render/truetype.h"

using namespace base;
using namespace render;

namespace {

const char* const kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Whole paragraphs are appended until the text reaches 1,048,576 bytes, so it overshoots by less
// than one paragraph; the last brace closes the group opened by "{\rtf1".
std::string MegabyteOfRtf() {
  std::string rtf =
      "{\\rtf1\\ansi\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Arial;}{\\f1\\froman Times New Roman;}}"
      "{\\colortbl;\\red255\\green0\\blue0;\\red0\\green0\\blue255;}";
  // Its braces balance and \cf0 undoes \cf1, so repeating it neither deepens the nesting nor
  // carries the colour over.
  const std::string paragraph =
      "\\pard\\qj\\fi360\\li0\\f0\\fs24 Lorem ipsum dolor sit amet, {\\b consectetur} adipiscing elit, sed do "
      "{\\i eiusmod tempor} incididunt ut labore et \\cf1 dolore magna\\cf0  aliqua. Ut enim ad minim veniam, quis "
      "nostrud exercitation ullamco laboris nisi ut aliquip ex ea commodo consequat \\'e4\\'f6\\'fc.\\par\n";
  while (rtf.size() < (1u << 20)) rtf += paragraph;
  return rtf + "}";
}

// The input is built once, outside the timed loop, but freeing the document is timed along with
// parsing it.
void BM_ParseRtf1MB(benchmark::State& state) {
  const std::string rtf = MegabyteOfRtf();
  const RtfContext context{nullptr, 0};
  for (auto _ : state) {
    RichTextDocument document{};
    benchmark::DoNotOptimize(ParseRtf(&context, rtf.data(), static_cast<uint32_t>(rtf.size()), &document, nullptr));
    FreeRichText(&document);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(rtf.size()));
}
BENCHMARK(BM_ParseRtf1MB)->Unit(benchmark::kMillisecond);

// Parsing happens once before the loop, so only writing and releasing the output block are timed.
void BM_WriteRtf1MB(benchmark::State& state) {
  const std::string rtf = MegabyteOfRtf();
  const RtfContext context{nullptr, 0};
  RichTextDocument document{};
  ParseRtf(&context, rtf.data(), static_cast<uint32_t>(rtf.size()), &document, nullptr);
  for (auto _ : state) {
    void* block = nullptr;
    benchmark::DoNotOptimize(WriteRtf(&document, &block));
    // The block belongs to the caller; releasing it on each pass keeps memory from growing with
    // the iteration count.
    OwnFreeMem(block);
  }
  FreeRichText(&document);
}
BENCHMARK(BM_WriteRtf1MB)->Unit(benchmark::kMillisecond);

void BM_OutlinesOurs(benchmark::State& state) {
  TrueTypeFont* font = nullptr;
  if (OpenTrueTypeFont(nullptr, kFont, 0, &font) != kSuccess) {
    state.SkipWithError("DejaVu Sans is not installed");
    // SkipWithError does not leave the function, so the return keeps the null font from being
    // used.
    return;
  }
  GlyphOutline outline;
  for (auto _ : state) {
    for (uint32_t g = 0; g < font->numGlyphs; ++g) {
      // One outline serves all glyphs, so it is emptied before each load.
      outline.Clear();
      benchmark::DoNotOptimize(LoadGlyphOutline(font, &outline, g));
    }
  }
  // Reads the font's glyph count, so it must come before CloseFont.
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * font->numGlyphs);
  CloseFont(font);
}
BENCHMARK(BM_OutlinesOurs)->Unit(benchmark::kMillisecond);

void BM_OutlinesFreeType(benchmark::State& state) {
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFont, 0, &face) != 0) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  for (auto _ : state) {
    for (FT_Long g = 0; g < face->num_glyphs; ++g) {
      // Unscaled loading needs no size set on the face; each call overwrites the face's glyph
      // slot, so there is nothing to free per glyph.
      benchmark::DoNotOptimize(FT_Load_Glyph(face, static_cast<FT_UInt>(g), FT_LOAD_NO_SCALE));
    }
  }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations()) * face->num_glyphs);
  // The face goes first, since FT_Done_FreeType also destroys the library's remaining faces.
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_OutlinesFreeType)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
