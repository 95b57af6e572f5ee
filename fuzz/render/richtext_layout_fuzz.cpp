// Fuzz target: rich-text layout over random documents. The first bytes choose the box width, the
// scale and whether the rest is read as RTF or as plain text; every run gets a small font built here
// (a box glyph for the printable characters). The document is measured, laid out, placed, drawn into
// a small surface, purged and laid out again in a narrower box.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/byte_source.h"
#include "render/aa_raster.h"
#include "render/raster.h"
#include "render/richtext_layout.h"
#include "render/text_draw.h"
#include "tests/render/text_test_fonts.h"

using namespace base;
using namespace render;

namespace {

TrueTypeFont* Font() {
  static TrueTypeFont* font = [] {
    static const std::vector<uint8_t> bytes = text_test::BoxFont(u"Box");
    MemoryByteSource source(bytes.data(), bytes.size());
    TrueTypeFont* loaded = nullptr;
    LoadTrueTypeFont(source, 0, &loaded);
    CreateRasterTables();
    CreateSharedCoverageCells();
    return loaded;
  }();
  return font;
}

StatusCode OpenFont(const char* /*face*/, TrueTypeFont** font, void* /*user*/) {
  *font = Font();
  return *font != nullptr ? kSuccess : kFail;
}
void ReleaseFont(TrueTypeFont** font, void* /*user*/) { *font = nullptr; }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4 || size > (1u << 16)) return 0;
  static const RtfFontServices services{OpenFont, ReleaseFont, nullptr};
  const RtfContext context{&services, 0};
  const int32_t boxWidth = data[0] * 2 - 16;  // -16 .. 494 pixels
  const float scale = 0.25f + data[1] / 64.0f;
  const bool plain = (data[2] & 1) != 0;
  const char* text = reinterpret_cast<const char*>(data + 3);
  const uint32_t length = static_cast<uint32_t>(size - 3);
  RichTextDocument document{};
  uint32_t status;
  if (plain) {
    CharFormat format = DefaultCharFormat(0);
    format.height = format.width = 4 + (data[2] >> 2);
    status = PlainTextToRuns(&context, text, length, &document, &format, nullptr, "Box", 0);
  } else {
    status = ParseRtf(&context, text, length, &document, nullptr);
  }
  if (status == kRtfOk) {
    RasterRect box{0, 0, boxWidth, 100};
    int32_t lines = 0;
    MeasureRuns(nullptr, &document);
    if (LayoutRichText(nullptr, &document, &box, scale, &lines) == kSuccess) {
      PlaceRichTextLines(nullptr, &document, &box, scale);
      std::vector<uint8_t> pixels(64 * 32 * 4, 0xFF);
      const PixelSurface surface = MakePixelSurface(pixels.data(), 64, 32, 32);
      for (uint32_t i = 0; i < RichTextRunCount(&document) && i < 64; ++i) {
        const TextRun* run = RichTextRunAt(&document, i);
        const char* runText = RichTextRunText(&document, run);
        if (runText == nullptr || run->font == nullptr) continue;
        const TextRect rect{run->x / 256.0f, run->y, 64, 32};
        DrawTextAnsi(&surface, runText, static_cast<int32_t>(run->textLength), run->font, &run->format, &rect, nullptr);
      }
      PurgeLayoutRuns(&document);
      box.width /= 3;
      MeasureRuns(nullptr, &document);
      LayoutRichText(nullptr, &document, &box, scale, &lines);
      PlaceRichTextLines(nullptr, &document, &box, scale);
      RecomputeRunOffsets(&document);
    }
  }
  FreeRichText(&document);
  return 0;
}
