// Fuzz target: the TrueType reader on arbitrary bytes: directory and tables, then for an accepted font
// the character map, metrics, every glyph (bounded), outline to path, synthetic bold and the names.
#include <cstddef>
#include <cstdint>

#include "base/memblock.h"
#include "render/truetype.h"

using namespace base;
using namespace render;

namespace {

// Reads the name table straight from the directory, then loads the whole font, which is tried even
// when the first step fails. Each glyph goes through one reused outline, is emboldened and is sent
// as path calls to the sink. The sink folds coordinates into a sum that also takes the mapped
// glyph indices, so the results are used.
class CountingSink final : public PathSink {
 public:
  void MoveTo(int32_t x, int32_t y) override { sum += static_cast<uint32_t>(x ^ y); }
  void LineTo(int32_t x, int32_t y) override { sum += static_cast<uint32_t>(x + y); }
  void QuadTo(int32_t ex, int32_t ey, int32_t cx, int32_t cy) override {
    sum += static_cast<uint32_t>(ex + ey + cx + cy);
  }
  uint32_t sum = 0;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryByteSource source(data, size);
  std::vector<FontTableRecord> records;
  if (ReadFontDirectory(source, 0, &records) == kSuccess) {
    void* name = nullptr;
    uint32_t length = 0;
    if (ReadFontTable(source, records.data(), static_cast<uint32_t>(records.size()), 0, FontTag("name"), &name,
                      &length) == kSuccess) {
      char face[kFaceNameSize];
      char notice[256];
      uint32_t kind = 0;
      GetFaceName(static_cast<uint8_t*>(name), length, face, &kind);
      GetFontNotice(static_cast<uint8_t*>(name), length, notice, sizeof notice);
      OwnFreeMem(name);
    }
  }
  TrueTypeFont* font = nullptr;
  if (LoadTrueTypeFont(source, 0, &font) != kSuccess) return 0;
  CountingSink sink;
  // Steps of 0x55 spread 768 lookups over the 16-bit range, the last being 0x2FF * 0x55 = 0xFEAB.
  for (uint32_t c = 0; c < 0x300; ++c) {
    uint32_t glyph = 0;
    MapCharToGlyph(font, c * 0x55, &glyph);
    sink.sum += glyph;
  }
  // Bounded work: at most 512 glyphs.
  const uint32_t glyphs = font->numGlyphs < 512 ? font->numGlyphs : 512;
  GlyphOutline outline;
  for (uint32_t g = 0; g < glyphs; ++g) {
    uint32_t advance = 0;
    int32_t bearing = 0;
    GetGlyphMetrics(font, g, &advance, &bearing);
    // The outline is shared by all glyphs, so the previous one's points must go first.
    outline.Clear();
    // A glyph that fails to load is passed over, and the later ones are still tried.
    if (LoadGlyphOutline(font, &outline, g) != kSuccess) continue;
    EmboldenOutline(&outline, static_cast<int32_t>(font->unitsPerEm));
    OutlineToPath(sink, outline.contourEnds.data(), outline.numContours, outline.points.data(), outline.numPoints);
  }
  // The volatile store stops the optimiser from dropping the sum.
  volatile uint32_t keep = sink.sum;
  (void)keep;
  CloseFont(font);
  return 0;
}
