// TrueType reader on fonts built here table by table: directory checks, character maps, metrics,
// outlines (simple, composite, transforms, damage), outline to path, synthetic bold and names.
#include "render/truetype.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "render/codepages.h"
#include "tests/render/sfnt_builder.h"

using namespace base;
using namespace render;

namespace {

using sfnt::Bytes;

// Releases through CloseFont instead of delete, because CloseFont leaves a font alive when the
// installed cache hooks claim it.
struct FontDeleter {
  void operator()(TrueTypeFont* f) const { CloseFont(f); }
};
using FontPtr = std::unique_ptr<TrueTypeFont, FontDeleter>;

// Reads a font from memory into *out. The reset runs on failure too, so a reused FontPtr closes
// its previous font and then holds whatever the loader handed back, which the tests expect to be
// null. The byte source dies on return, so a loaded font must not need it any more.
StatusCode Load(const Bytes& bytes, FontPtr* out, uint64_t offset = 0) {
  MemoryByteSource source(bytes.data(), bytes.size());
  TrueTypeFont* font = nullptr;
  StatusCode status = LoadTrueTypeFont(source, offset, &font);
  out->reset(font);
  return status;
}

// Glyph 0 .notdef (a box), 1 space (empty), 2 a triangle, 3 a square with an off-curve start.
sfnt::FontSpec BasicSpec() {
  sfnt::FontSpec spec;
  spec.glyphs.push_back(sfnt::SimpleGlyph({{{0, 0, true}, {0, 700, true}, {500, 700, true}, {500, 0, true}}}));
  spec.glyphs.push_back({});
  spec.glyphs.push_back(sfnt::SimpleGlyph({{{100, 0, true}, {300, 600, true}, {500, 0, true}}}));
  spec.glyphs.push_back(sfnt::SimpleGlyph({{{0, 100, false}, {0, 200, true}, {200, 200, true}, {200, 0, true}}}));
  // Entries run in glyph order, one per glyph. Tests that append glyphs extend the advances as
  // well.
  spec.advances = {500, 250, 600, 300};
  spec.sideBearings = {0, 0, 100, 0};
  // Format 4 adds the delta to the character code modulo 65536: 0x20 gives glyph 1, 'A' gives 2
  // and 'B' gives 3. The closing 0xFFFF segment is required by the format, and its delta of 1
  // wraps to glyph 0.
  spec.cmap = sfnt::Cmap(
      {{3, 1,
        sfnt::CmapFormat4(
            {{0x20, 0x20, int32_t(1 - 0x20), 0}, {0x41, 0x42, int32_t(2 - 0x41), 0}, {0xFFFF, 0xFFFF, 1, 0}}, {})}});
  return spec;
}

// Writes each path call as text, so a whole path can be compared with one string.
class RecordingSink : public PathSink {
 public:
  void MoveTo(int32_t x, int32_t y) override { log += "M" + P(x, y); }
  void LineTo(int32_t x, int32_t y) override { log += "L" + P(x, y); }
  // The end point arrives before the control point but is logged after it: Q(10,0)(10,10) has its
  // control at (10,0) and ends at (10,10).
  void QuadTo(int32_t ex, int32_t ey, int32_t cx, int32_t cy) override { log += "Q" + P(cx, cy) + P(ex, ey); }
  std::string log;

 private:
  static std::string P(int32_t x, int32_t y) { return "(" + std::to_string(x) + "," + std::to_string(y) + ")"; }
};

TEST(TrueTypeDirectory, RefusesBadVersionAndAcceptsTrue) {
  Bytes good = sfnt::Build(BasicSpec());
  FontPtr font;
  ASSERT_EQ(Load(good, &font), kSuccess);
  EXPECT_EQ(font->numGlyphs, 4u);
  EXPECT_EQ(font->unitsPerEm, 1000u);

  sfnt::FontSpec spec = BasicSpec();
  spec.version = FontTag("true");
  EXPECT_EQ(Load(sfnt::Build(spec), &font), kSuccess);

  // The font loaded just above is still in the pointer on the first pass, so the null check shows
  // that a refused load does not leave the earlier font behind.
  for (uint32_t version : {0x00020000u, FontTag("OTTO"), FontTag("ttcf"), 0u}) {
    spec.version = version;
    EXPECT_EQ(Load(sfnt::Build(spec), &font), kFail) << std::hex << version;
    EXPECT_EQ(font, nullptr);
  }
}

TEST(TrueTypeDirectory, RequiredTablesAndTheirExtent) {
  // Removes one table at a time from a font that otherwise loads, so each failure is due to that
  // table alone.
  for (const char* tag : {"cmap", "glyf", "head", "hhea", "hmtx", "loca", "maxp", "name", "OS/2", "post"}) {
    auto tables = sfnt::Tables(BasicSpec());
    tables.erase(tag);
    FontPtr font;
    EXPECT_EQ(Load(sfnt::Assemble(tables), &font), kFail) << tag;
  }
  // A table record that reaches past the end of the file.
  Bytes bytes = sfnt::Build(BasicSpec());
  std::vector<FontTableRecord> records;
  MemoryByteSource source(bytes.data(), bytes.size());
  ASSERT_EQ(ReadFontDirectory(source, 0, &records), kSuccess);
  ASSERT_EQ(records.size(), 10u);
  EXPECT_EQ(CheckRequiredTables(records.data(), 10, bytes.size()), kSuccess);
  // Works because one table reaches the very last byte of the built file. If the builder padded
  // the end, a size one byte smaller would still hold every table and this check would fail.
  EXPECT_EQ(CheckRequiredTables(records.data(), 10, bytes.size() - 1), kFail);
  uint32_t offset = 0, length = 0;
  EXPECT_EQ(FindFontTable(records.data(), 10, bytes.size(), FontTag("glyf"), &offset, &length), kSuccess);
  // An absent optional table is reported as a failure, with no need for a damaged directory.
  EXPECT_EQ(FindFontTable(records.data(), 10, bytes.size(), FontTag("vhea"), &offset, &length), kFail);
  // An offset near 2^32 must not wrap the sum.
  records[0].offset = 0xFFFFFFF0u;
  // In 32 bits the end would come out as 0xFFFFFFF0 + 0x20 = 0x10, which looks well inside the
  // file.
  records[0].length = 0x20;
  EXPECT_EQ(FindFontTable(records.data(), 10, bytes.size(), records[0].tag, &offset, &length), kFail);
  // A table count that the file cannot hold.
  Bytes big = bytes;
  // Bytes 4 and 5 of the header hold the table count. At 16 bytes a record, 65535 tables would
  // need about a megabyte of directory.
  sfnt::Set16(big, 4, 0xFFFF);
  MemoryByteSource bigSource(big.data(), big.size());
  EXPECT_EQ(ReadFontDirectory(bigSource, 0, &records), kFail);
  sfnt::Set16(big, 4, 0);
  EXPECT_EQ(ReadFontDirectory(bigSource, 0, &records), kFail);
}

TEST(TrueTypeDirectory, FontAtAnOffsetInsideAnotherFile) {
  Bytes font = sfnt::Build(BasicSpec());
  Bytes file(1000 + font.size(), 0xAB);
  // The font is copied unchanged, so its table offsets still count from its own start. The loader
  // has to add 1000 to each of them; without that it would read the 0xAB filler or the wrong
  // table.
  std::copy(font.begin(), font.end(), file.begin() + 1000);
  FontPtr loaded;
  ASSERT_EQ(Load(file, &loaded, 1000), kSuccess);
  uint32_t glyph = 0;
  MapCharToGlyph(loaded.get(), 'A', &glyph);
  EXPECT_EQ(glyph, 2u);
  // One byte early, the version field begins with the filler byte 0xAB and matches no accepted
  // version. The next call starts beyond the end of the file.
  EXPECT_EQ(Load(file, &loaded, 999), kFail);
  EXPECT_EQ(Load(file, &loaded, file.size() + 5), kFail);
}

TEST(TrueTypeDirectory, EveryTruncatedPrefixIsRefused) {
  Bytes bytes = sfnt::Build(BasicSpec());
  // Covers each length from 0 to one byte short of the full file. Any failure code will do, since
  // the cut may fall in the header, the directory or a table.
  for (size_t n = 0; n < bytes.size(); ++n) {
    Bytes prefix(bytes.begin(), bytes.begin() + static_cast<ptrdiff_t>(n));
    FontPtr font;
    ASSERT_NE(Load(prefix, &font), kSuccess) << n;
  }
}

TEST(TrueTypeDirectory, OpenByFileNameReportsAMissingFile) {
  // A non-null start value lets the check below prove that a call refused for its arguments still
  // clears the output.
  TrueTypeFont* font = reinterpret_cast<TrueTypeFont*>(1);
  EXPECT_EQ(OpenTrueTypeFont("X", nullptr, 0, &font), kInvalidArg);
  EXPECT_EQ(font, nullptr);
  // A file that cannot be opened has its own status, distinct from the one for a null path.
  EXPECT_EQ(OpenTrueTypeFont("X", "no such folder/none.ttf", 0, &font), kTrueTypeReadFault);
}

TEST(TrueTypeCache, CachedFacesAreReturnedAndNotFreedByClose) {
  Bytes bytes = sfnt::Build(BasicSpec());
  FontPtr owned;
  ASSERT_EQ(Load(bytes, &owned), kSuccess);
  struct State {
    TrueTypeFont* font;
    int finds = 0;
  } state{owned.get()};
  // The first hook looks a font up by face name and the second tells whether a font belongs to the
  // cache. Both receive the state pointer given as the last member.
  TrueTypeFontCacheHooks hooks{
      [](const char* face, void* user) -> TrueTypeFont* {
        auto* s = static_cast<State*>(user);
        ++s->finds;
        return std::strcmp(face, "Cached") == 0 ? s->font : nullptr;
      },
      [](const TrueTypeFont* font, void* user) { return font == static_cast<State*>(user)->font; }, &state};
  SetTrueTypeFontCacheHooks(&hooks);
  TrueTypeFont* font = nullptr;
  // The font can only come from the lookup hook, because the result must be the very object that
  // was loaded from memory above.
  EXPECT_EQ(OpenTrueTypeFont("Cached", "unused.ttf", 0, &font), kSuccess);
  EXPECT_EQ(font, owned.get());
  CloseFont(font);  // held by the cache: stays alive (ASan would report a double free below otherwise)
  EXPECT_EQ(owned->numGlyphs, 4u);
  // Must come before the end of the test. With the hooks still set, the deleter's CloseFont would
  // take the font for a cached one and not free it, and later tests would call hooks whose state
  // was on this stack.
  SetTrueTypeFontCacheHooks(nullptr);
}

TEST(TrueTypeCmap, Format4SegmentsDeltasAndRangeOffsets) {
  sfnt::FontSpec spec = BasicSpec();
  // Segment 0: 'a'..'c' through the glyph id array (range offset), segment 1: delta wrap, last 0xFFFF.
  // Range offset for segment i at array index k: (segCount - i + k) * 2.
  const uint32_t segCount = 3;
  // Segment 0's range offset is (3 - 0 + 0) * 2 = 6 bytes, counted from its own entry. That skips
  // the three range offset entries and lands on the first array value, so 'a', 'b' and 'c' read 3,
  // 0 and 2.
  spec.cmap = sfnt::Cmap(
      {{3, 1,
        sfnt::CmapFormat4({{0x61, 0x63, 0, (segCount - 0 + 0) * 2}, {0xF000, 0xFFFE, 4, 0}, {0xFFFF, 0xFFFF, 1, 0}},
                          {3, 0, 2})}});
  FontPtr font;
  ASSERT_EQ(Load(sfnt::Build(spec), &font), kSuccess);
  // In segment 1, 0xFFFE + 4 wraps to 2, while 0xF000 gives 0xF004, which is returned although the
  // font has only four glyphs: mapping does not check the glyph count. 0x10061 finds the same
  // glyph as 0x61, since only the low 16 bits are looked up.
  struct Case {
    uint32_t c, glyph;
  } cases[] = {{0x61, 3},   {0x62, 0},   {0x63, 2},        {0x60, 0}, {0x64, 0},
               {0xFFFF, 0}, {0xFFFE, 2}, {0xF000, 0xF004}, {0, 0},    {0x10061, 3}};
  for (const Case& c : cases) {
    // The 99 is no expected answer, so an unmapped character must really store 0. It still counts
    // as a success.
    uint32_t glyph = 99;
    EXPECT_EQ(MapCharToGlyph(font.get(), c.c, &glyph), kSuccess);
    EXPECT_EQ(glyph, c.glyph) << std::hex << c.c;
  }
}

TEST(TrueTypeCmap, RangeOffsetOutsideTheArrayGivesZero) {
  sfnt::FontSpec spec = BasicSpec();
  // The array holds a single value, while an offset of 0x7FFE bytes points far behind it. The
  // lookup must notice this and answer glyph 0 instead of reading there.
  spec.cmap = sfnt::Cmap({{3, 1, sfnt::CmapFormat4({{0x41, 0x5A, 0, 0x7FFE}, {0xFFFF, 0xFFFF, 1, 0}}, {1})}});
  FontPtr font;
  ASSERT_EQ(Load(sfnt::Build(spec), &font), kSuccess);
  uint32_t glyph = 99;
  MapCharToGlyph(font.get(), 0x41, &glyph);
  EXPECT_EQ(glyph, 0u);
}

TEST(TrueTypeCmap, UnsortedSegmentsAreScannedInOrder) {
  sfnt::FontSpec spec = BasicSpec();
  // The end codes 0x60, 0x55, 0xFFFF are out of order, which rules out a binary search for these
  // lookups.
  spec.cmap =
      sfnt::Cmap({{3, 1, sfnt::CmapFormat4({{0x50, 0x60, 1, 0}, {0x40, 0x55, 2, 0}, {0xFFFF, 0xFFFF, 1, 0}}, {})}});
  FontPtr font;
  ASSERT_EQ(Load(sfnt::Build(spec), &font), kSuccess);
  uint32_t glyph = 0;
  MapCharToGlyph(font.get(), 0x52, &glyph);
  EXPECT_EQ(glyph, 0x53u);  // the first segment in file order that holds it
  // Segment 0 ends at 0x60, above 0x45, but starts at 0x50. A search that stops at the first end
  // code not below the character would answer 0 here; the scan goes on to segment 1 and gets 0x45
  // + 2 = 0x47.
  MapCharToGlyph(font.get(), 0x45, &glyph);
  EXPECT_EQ(glyph, 0x47u);
}

TEST(TrueTypeCmap, Format0FallbackUsesTheLowByte) {
  sfnt::FontSpec spec = BasicSpec();
  uint8_t map[256] = {};
  map[0x41] = 2;
  map[0x20] = 1;
  // The two maps give 0x41 different glyphs, so the result tells which table was used.
  uint8_t other[256] = {};
  other[0x41] = 3;
  // Two format-0 tables and no format 4: the last one wins.
  spec.cmap = sfnt::Cmap({{1, 0, sfnt::CmapFormat0(other)}, {3, 0, sfnt::CmapFormat0(map)}});
  FontPtr font;
  ASSERT_EQ(Load(sfnt::Build(spec), &font), kSuccess);
  EXPECT_FALSE(font->hasFormat4);
  uint32_t glyph = 0;
  // 0x0141 is cut to 0x41 before the lookup. The answer 2 comes from the second table; the first
  // would give 3.
  MapCharToGlyph(font.get(), 0x0141, &glyph);
  EXPECT_EQ(glyph, 2u);
  MapCharToGlyph(font.get(), 0, &glyph);
  EXPECT_EQ(glyph, 0u);
  // The first format-4 table ends the walk: format 0 tables behind it are not read.
  spec.cmap = sfnt::Cmap({{3, 1, sfnt::CmapFormat4({{0xFFFF, 0xFFFF, 1, 0}}, {})}, {1, 0, sfnt::CmapFormat0(other)}});
  ASSERT_EQ(Load(sfnt::Build(spec), &font), kSuccess);
  EXPECT_FALSE(font->hasFormat0);
  // Nothing usable: the font is refused.
  spec.cmap = sfnt::Cmap({});
  EXPECT_EQ(Load(sfnt::Build(spec), &font), kFail);
  // Segment counts beyond the subtable are not usable either.
  Bytes broken = sfnt::CmapFormat4({{0xFFFF, 0xFFFF, 1, 0}}, {});
  // Byte 6 of a format 4 subtable holds twice the segment count, so this claims 32767 segments in
  // a subtable that has room for one.
  sfnt::Set16(broken, 6, 0xFFFE);
  spec.cmap = sfnt::Cmap({{3, 1, broken}});
  EXPECT_EQ(Load(sfnt::Build(spec), &font), kFail);
}

TEST(TrueTypeMetrics, PairsExtraBearingsAndFixedPitch) {
  sfnt::FontSpec spec = BasicSpec();
  // Glyphs 0 and 1 have full pairs, (500, 5) and (250, 6). Glyphs 2 and 3 have only the bare
  // bearings 7 and 8, stored behind the pairs, and share the last pair's advance.
  spec.numberOfHMetrics = 2;
  spec.sideBearings = {5, 6, 7, 8};
  FontPtr font;
  ASSERT_EQ(Load(sfnt::Build(spec), &font), kSuccess);
  uint32_t advance = 0;
  int32_t lsb = 0;
  ASSERT_EQ(GetGlyphMetrics(font.get(), 1, &advance, &lsb), kSuccess);
  EXPECT_EQ(advance, 250u);
  EXPECT_EQ(lsb, 6);
  ASSERT_EQ(GetGlyphMetrics(font.get(), 3, &advance, &lsb), kSuccess);
  EXPECT_EQ(advance, 250u);  // the last pair's advance
  EXPECT_EQ(lsb, 8);
  // With four glyphs the valid indices are 0 to 3, so 4 is the first one refused.
  EXPECT_EQ(GetGlyphMetrics(font.get(), 4, &advance, &lsb), kInvalidArg);
  EXPECT_EQ(GetGlyphMetrics(nullptr, 0, &advance, &lsb), kInvalidArg);

  spec.numberOfHMetrics = 0;
  spec.fixedPitch = true;
  ASSERT_EQ(Load(sfnt::Build(spec), &font), kSuccess);
  // Glyph 2 has an advance of 600 in the spec, so 500 shows that its own value is not used in a
  // fixed-pitch font.
  ASSERT_EQ(GetGlyphMetrics(font.get(), 2, &advance, &lsb), kSuccess);
  EXPECT_EQ(advance, 500u);  // the first pair serves every glyph

  // More metrics than glyphs, or none at all, are refused.
  auto tables = sfnt::Tables(BasicSpec());
  // Byte 34 of hhea is the number of full metric pairs. Five are more than the four glyphs, and
  // zero would leave no last pair to take an advance from.
  sfnt::Set16(tables["hhea"], 34, 5);
  EXPECT_EQ(Load(sfnt::Assemble(tables), &font), kFail);
  sfnt::Set16(tables["hhea"], 34, 0);
  EXPECT_EQ(Load(sfnt::Assemble(tables), &font), kFail);
  // A head without units per em cannot be scaled.
  tables = sfnt::Tables(BasicSpec());
  // Byte 18 of head is the units per em, the divisor when outlines are scaled.
  sfnt::Set16(tables["head"], 18, 0);
  EXPECT_EQ(Load(sfnt::Assemble(tables), &font), kFail);
}

TEST(TrueTypeGlyphs, SimpleGlyphAndEmptyGlyph) {
  // A short loca stores offsets divided by two in 16 bits and a long one stores them whole in 32
  // bits. The outlines must not depend on which is used.
  for (bool longLoca : {false, true}) {
    sfnt::FontSpec spec = BasicSpec();
    spec.longLoca = longLoca;
    FontPtr font;
    ASSERT_EQ(Load(sfnt::Build(spec), &font), kSuccess);
    GlyphOutline outline;
    ASSERT_EQ(LoadGlyphOutline(font.get(), &outline, 2), kSuccess);
    ASSERT_EQ(outline.numContours, 1);
    ASSERT_EQ(outline.numPoints, 3);
    EXPECT_EQ(outline.points[1].x, 300);
    EXPECT_EQ(outline.points[1].y, 600);
    EXPECT_EQ(outline.points[1].flags, 1);
    EXPECT_EQ(outline.xMax, 500);
    EXPECT_EQ(outline.yMax, 600);
    // The space: no contours, still an advance.
    outline.Clear();
    // Loading appends to the outline, so without the Clear above the triangle's contour and points
    // would still be counted here.
    ASSERT_EQ(LoadGlyphOutline(font.get(), &outline, 1), kSuccess);
    EXPECT_EQ(outline.numContours, 0);
    EXPECT_EQ(outline.numPoints, 0);
    uint32_t advance = 0;
    // The side bearing pointer may be null when only the advance is wanted.
    GetGlyphMetrics(font.get(), 1, &advance, nullptr);
    EXPECT_EQ(advance, 250u);
    EXPECT_EQ(LoadGlyphOutline(font.get(), &outline, 4), kInvalidArg);
  }
}

TEST(TrueTypeGlyphs, ShortAndRepeatedFlagsAndAppending) {
  // Flags with repeat and short deltas in both signs, written by hand.
  Bytes g;
  sfnt::Put16(g, 1);
  for (int i = 0; i < 4; ++i) sfnt::Put16(g, 0);
  // Contour ends are inclusive point indices, so an end of 3 means four points.
  sfnt::Put16(g, 3);  // four points
  sfnt::Put16(g, 2);  // two instruction bytes, skipped
  g.push_back(0xB0);
  g.push_back(0x01);
  // With a short delta, 0x10 and 0x20 give the sign: set means positive. 0x08 says that the next
  // byte is a repeat count.
  g.push_back(0x01 | 0x02 | 0x04 | 0x10 | 0x20 | 0x08);  // on, x short +, y short +, repeated
  g.push_back(1);                                        // once more: points 0 and 1
  // The same short deltas without the two sign bits, so the bytes that follow are subtracted.
  g.push_back(0x01 | 0x02 | 0x04);                       // x short -, y short -
  // Without the short bits, 0x10 and 0x20 mean that the coordinate repeats the previous one and
  // takes no bytes. That is why four points need only three x bytes and three y bytes.
  g.push_back(0x00 | 0x10 | 0x20);                       // off, x and y unchanged
  g.insert(g.end(), {10, 20, 5});                        // x: +10, +20, -5
  g.insert(g.end(), {1, 2, 3});                          // y: +1, +2, -3
  sfnt::FontSpec spec = BasicSpec();
  spec.glyphs[3] = g;
  FontPtr font;
  ASSERT_EQ(Load(sfnt::Build(spec), &font), kSuccess);
  GlyphOutline outline;
  ASSERT_EQ(LoadGlyphOutline(font.get(), &outline, 2), kSuccess);
  ASSERT_EQ(LoadGlyphOutline(font.get(), &outline, 3), kSuccess);  // appended behind the triangle
  ASSERT_EQ(outline.numPoints, 7);
  ASSERT_EQ(outline.numContours, 2);
  // The glyph's own end 3 is moved up by the three points already there: 3 + 3 = 6.
  EXPECT_EQ(outline.contourEnds[1], 6);
  // Each row is flag, x, y. The deltas add up from the glyph's origin, not from the triangle's
  // last point: x runs 10, 30, 25, 25 and y runs 1, 3, 0, 0.
  const int expected[4][3] = {{1, 10, 1}, {1, 30, 3}, {1, 25, 0}, {0, 25, 0}};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(outline.points[3 + i].flags, expected[i][0]) << i;
    EXPECT_EQ(outline.points[3 + i].x, expected[i][1]) << i;
    EXPECT_EQ(outline.points[3 + i].y, expected[i][2]) << i;
  }
}

TEST(TrueTypeGlyphs, CompositeOffsetsAndTransforms) {
  sfnt::FontSpec spec = BasicSpec();
  // Scales are signed fixed-point numbers with 14 fraction bits: 0x2000 / 0x4000 = 0.5, 0x4000 is
  // 1 and 0xC000 is -1.
  const int16_t half = 0x2000, one = 0x4000, minusOne = static_cast<int16_t>(0xC000);
  spec.glyphs.push_back(sfnt::CompositeGlyph({{2, 0, 0, 0, {}}, {2, 1000, 50, 0, {}}}));            // 4
  // The offset is added after scaling and is not scaled itself: (300, 600) becomes (150, 300) and
  // then (160, 320).
  spec.glyphs.push_back(sfnt::CompositeGlyph({{2, 10, 20, kWeHaveAScale, {half}}}));                // 5
  spec.glyphs.push_back(sfnt::CompositeGlyph({{2, 0, 0, kWeHaveAnXAndYScale, {minusOne, half}}}));  // 6
  // 2x2 (a, b, c, d) = (0, 1, 0.5, 0): x' = a*x + c*y = 0.5 y, y' = b*x + d*y = x.
  spec.glyphs.push_back(sfnt::CompositeGlyph({{2, 7, 0, kWeHaveATwoByTwo, {0, one, half, 0}}}));  // 7
  // Joins glyph 4 with its two triangles and glyph 5 with its one, so a component's own transform
  // must stay inside it and not reach its neighbours.
  spec.glyphs.push_back(sfnt::CompositeGlyph({{4, 0, 0, 0, {}}, {5, 0, 0, 0, {}}}));              // 8: nested
  // The last argument stores the two values as point numbers instead of offsets. The 3 must then
  // not move the triangle, which is expected at its original place.
  spec.glyphs.push_back(sfnt::CompositeGlyph({{2, 3, 0, 0, {}}}, true));                          // 9: points
  spec.advances.resize(spec.glyphs.size(), 100);
  FontPtr font;
  ASSERT_EQ(Load(sfnt::Build(spec), &font), kSuccess);
  // Triangle points: (100,0) (300,600) (500,0).
  struct Case {
    uint32_t glyph;
    std::vector<std::pair<int, int>> points;
    int contours;
  } cases[] = {
      {4, {{100, 0}, {300, 600}, {500, 0}, {1100, 50}, {1300, 650}, {1500, 50}}, 2},
      {5, {{60, 20}, {160, 320}, {260, 20}}, 1},
      {6, {{-100, 0}, {-300, 300}, {-500, 0}}, 1},
      {7, {{7, 100}, {307, 300}, {7, 500}}, 1},
      {8, {{100, 0}, {300, 600}, {500, 0}, {1100, 50}, {1300, 650}, {1500, 50}, {60, 20}, {160, 320}, {260, 20}}, 3},
      {9, {{100, 0}, {300, 600}, {500, 0}}, 1},
  };
  for (const Case& c : cases) {
    GlyphOutline outline;
    ASSERT_EQ(LoadGlyphOutline(font.get(), &outline, c.glyph), kSuccess) << c.glyph;
    ASSERT_EQ(outline.numPoints, static_cast<int32_t>(c.points.size())) << c.glyph;
    EXPECT_EQ(outline.numContours, c.contours);
    for (size_t i = 0; i < c.points.size(); ++i) {
      EXPECT_EQ(outline.points[i].x, c.points[i].first) << c.glyph << " point " << i;
      EXPECT_EQ(outline.points[i].y, c.points[i].second) << c.glyph << " point " << i;
    }
    // Each leaf component is the three-point triangle, so the rebased ends are 2, 5 and 8.
    for (int32_t k = 0; k < outline.numContours; ++k) EXPECT_EQ(outline.contourEnds[k], 3 * k + 2);
  }
  GlyphOutline nested;
  LoadGlyphOutline(font.get(), &nested, 8);
  // References are counted at every level: two in glyph 8, two in glyph 4 and one in glyph 5.
  EXPECT_EQ(nested.numComponents, 5);
}

TEST(TrueTypeGlyphs, DamagedGlyphsGiveAnEmptyOutline) {
  struct Case {
    const char* name;
    Bytes glyph;
  };
  Bytes decreasing = sfnt::SimpleGlyph({{{0, 0, true}, {1, 1, true}}, {{2, 2, true}, {3, 3, true}}});
  // The contour ends start behind the ten-byte glyph header, so byte 10 is the first end and byte
  // 12 the second.
  sfnt::Set16(decreasing, 12, 0);  // second contour end 0 after 1
  Bytes shortData = sfnt::SimpleGlyph({{{0, 0, true}, {10, 10, true}, {20, 0, true}}});
  shortData.resize(shortData.size() - 3);
  Bytes hugeCount = sfnt::SimpleGlyph({{{0, 0, true}}});
  // An end of 0xFFFE asks for 65535 points from a glyph that has data for one.
  sfnt::Set16(hugeCount, 10, 0xFFFE);
  Bytes instructions = sfnt::SimpleGlyph({{{0, 0, true}}});
  // With a single contour, the instruction length follows its one end at byte 12.
  sfnt::Set16(instructions, 12, 0xFFFF);
  Bytes manyContours = sfnt::SimpleGlyph({{{0, 0, true}}});
  // The largest positive count. A negative one would mark the glyph as a composite and take
  // another path through the reader.
  sfnt::Set16(manyContours, 0, 0x7FFF);
  Case cases[] = {
      {"decreasing ends", decreasing},
      {"short point data", shortData},
      {"point count beyond the data", hugeCount},
      {"instructions beyond the glyph", instructions},
      {"contours beyond the glyph", manyContours},
      {"self reference", sfnt::CompositeGlyph({{4, 0, 0, 0, {}}})},
      {"component out of range", sfnt::CompositeGlyph({{77, 0, 0, 0, {}}})},
      {"header only", Bytes{0, 1, 0, 0}},
  };
  for (const Case& c : cases) {
    sfnt::FontSpec spec = BasicSpec();
    spec.glyphs.push_back(c.glyph);
    spec.advances.push_back(0);
    FontPtr font;
    // The font itself still loads: glyph data is checked when an outline is asked for, not before.
    ASSERT_EQ(Load(sfnt::Build(spec), &font), kSuccess) << c.name;
    GlyphOutline outline;
    LoadGlyphOutline(font.get(), &outline, 2);  // something there already
    EXPECT_EQ(LoadGlyphOutline(font.get(), &outline, 4), kFail) << c.name;
    // A failure drops everything in the outline, including the triangle loaded before it. Callers
    // that append several glyphs lose the earlier ones too.
    EXPECT_EQ(outline.numPoints, 0) << c.name;
    EXPECT_EQ(outline.numContours, 0) << c.name;
    EXPECT_TRUE(outline.points.empty()) << c.name;
  }
}

TEST(TrueTypeGlyphs, CompositeCyclesDepthAndLoca) {
  sfnt::FontSpec spec = BasicSpec();
  spec.glyphs.push_back(sfnt::CompositeGlyph({{5, 0, 0, 0, {}}}));  // 4 -> 5
  spec.glyphs.push_back(sfnt::CompositeGlyph({{4, 0, 0, 0, {}}}));  // 5 -> 4: a cycle
  // A chain deeper than the limit: 6 -> 7 -> ... -> 6 + kMaxComponentDepth + 1 -> 2.
  const uint32_t chainStart = 6;
  const uint32_t chainLength = kMaxComponentDepth + 2;
  for (uint32_t i = 0; i < chainLength; ++i) {
    // The last composite in the chain points to the triangle, so depth is the only reason for
    // refusal.
    const uint32_t target = i + 1 < chainLength ? chainStart + i + 1 : 2;
    spec.glyphs.push_back(sfnt::CompositeGlyph({{target, 0, 0, 0, {}}}));
  }
  // A composite of many references to a big glyph: beyond the point cap.
  std::vector<std::vector<sfnt::Point>> big(1);
  for (int i = 0; i < 4000; ++i) big[0].push_back({i, i, true});
  const uint32_t bigGlyph = static_cast<uint32_t>(spec.glyphs.size());
  spec.glyphs.push_back(sfnt::SimpleGlyph(big));
  // Twenty references of 4000 points each add up to 80000 points, although the font data stays
  // small.
  std::vector<sfnt::Component> many(20, sfnt::Component{bigGlyph, 0, 0, 0, {}});
  const uint32_t manyGlyph = static_cast<uint32_t>(spec.glyphs.size());
  spec.glyphs.push_back(sfnt::CompositeGlyph(many));
  spec.advances.resize(spec.glyphs.size(), 0);
  FontPtr font;
  ASSERT_EQ(Load(sfnt::Build(spec), &font), kSuccess);
  GlyphOutline outline;
  EXPECT_EQ(LoadGlyphOutline(font.get(), &outline, 4), kFail);
  EXPECT_EQ(LoadGlyphOutline(font.get(), &outline, chainStart), kFail);
  // Starting three links further on leaves kMaxComponentDepth - 1 composites before the triangle.
  EXPECT_EQ(LoadGlyphOutline(font.get(), &outline, chainStart + 3), kSuccess);  // shallow enough
  outline.Clear();
  EXPECT_EQ(LoadGlyphOutline(font.get(), &outline, manyGlyph), kFail);
  EXPECT_EQ(outline.numPoints, 0);

  // loca entries that run backwards or past glyf.
  auto tables = sfnt::Tables(BasicSpec());
  // In a short loca, bytes 4 and 5 are entry 2, shared by two glyphs as end and start. 0x7FFF
  // stands for byte 65534. Glyph 1 thus runs past glyf, and glyph 2 starts behind its own end,
  // while glyph 0 uses entries 0 and 1 and stays readable.
  sfnt::Set16(tables["loca"], 4, 0x7FFF);  // glyph 1 ends (and glyph 2 starts) far past glyf
  ASSERT_EQ(Load(sfnt::Assemble(tables), &font), kSuccess);
  EXPECT_EQ(LoadGlyphOutline(font.get(), &outline, 1), kFail);
  EXPECT_EQ(LoadGlyphOutline(font.get(), &outline, 2), kFail);
  EXPECT_EQ(LoadGlyphOutline(font.get(), &outline, 0), kSuccess);
  // A loca shorter than the glyph count leaves the glyphs past its end empty.
  tables = sfnt::Tables(BasicSpec());
  // Six bytes are three short entries, enough to bound glyphs 0 and 1 only. Glyph 3 has neither
  // start nor end and is read as empty, not as damaged.
  tables["loca"].resize(6);
  ASSERT_EQ(Load(sfnt::Assemble(tables), &font), kSuccess);
  outline.Clear();
  EXPECT_EQ(LoadGlyphOutline(font.get(), &outline, 3), kSuccess);
  EXPECT_EQ(outline.numPoints, 0);
}

TEST(TrueTypePath, ContoursStartAndCloseAsTheOutlineSays) {
  auto pts = [](std::vector<GlyphPoint> p) { return p; };
  // Points are given as flag, x, y, with 1 for on the curve. Two neighbouring off-curve points
  // imply an on-curve point halfway: (10,0) and (20,10) meet at (15,5). A contour that begins off
  // the curve starts at its second point if that is on the curve, otherwise at the midpoint of the
  // first two, and the skipped first point becomes the control of the closing curve.
  struct Case {
    const char* name;
    std::vector<GlyphPoint> points;
    std::vector<int32_t> ends;
    const char* path;
  } cases[] = {
      {"all on", pts({{1, 0, 0}, {1, 10, 0}, {1, 10, 10}}), {2}, "M(0,0)L(10,0)L(10,10)L(0,0)"},
      {"curve then close", pts({{1, 0, 0}, {0, 10, 0}, {1, 10, 10}}), {2}, "M(0,0)Q(10,0)(10,10)L(0,0)"},
      {"two off between",
       pts({{1, 0, 0}, {0, 10, 0}, {0, 20, 10}, {1, 20, 20}}),
       {3},
       "M(0,0)Q(10,0)(15,5)Q(20,10)(20,20)L(0,0)"},
      {"last point off", pts({{1, 0, 0}, {1, 10, 0}, {0, 10, 10}}), {2}, "M(0,0)L(10,0)Q(10,10)(0,0)"},
      {"off then on start", pts({{0, 0, 0}, {1, 10, 0}, {1, 10, 10}}), {2}, "M(10,0)L(10,10)Q(0,0)(10,0)"},
      {"two off at start", pts({{0, 0, 0}, {0, 10, 0}, {1, 10, 10}}), {2}, "M(5,0)Q(10,0)(10,10)Q(0,0)(5,0)"},
      {"all off",
       pts({{0, 0, 0}, {0, 10, 0}, {0, 10, 10}, {0, 0, 10}}),
       {3},
       "M(5,0)Q(10,0)(10,5)Q(10,10)(5,10)Q(0,10)(0,5)Q(0,0)(5,0)"},
      {"two contours",
       pts({{1, 0, 0}, {1, 1, 0}, {1, 5, 5}, {1, 6, 5}}),
       {1, 3},
       "M(0,0)L(1,0)L(0,0)M(5,5)L(6,5)L(5,5)"},
  };
  for (const Case& c : cases) {
    RecordingSink sink;
    ASSERT_EQ(OutlineToPath(sink, c.ends.data(), static_cast<int32_t>(c.ends.size()), c.points.data(),
                            static_cast<int32_t>(c.points.size())),
              kSuccess);
    EXPECT_EQ(sink.log, c.path) << c.name;
  }
  RecordingSink sink;
  std::vector<GlyphPoint> p = pts({{1, 0, 0}, {1, 1, 1}});
  // Ends must strictly increase; a repeated end would make an empty contour. In the next case an
  // end of 2 needs three points, but there are two.
  int32_t badEnds[] = {1, 1};
  EXPECT_EQ(OutlineToPath(sink, badEnds, 2, p.data(), 2), kInvalidArg);
  int32_t pastEnd[] = {2};
  EXPECT_EQ(OutlineToPath(sink, pastEnd, 1, p.data(), 2), kInvalidArg);
  // The first contour of the first call was valid, yet nothing was drawn, so the ends are checked
  // before any output.
  EXPECT_EQ(sink.log, "");
}

TEST(TrueTypeBold, PointsMoveOutwardByTheOffsetAndShift) {
  // A square 0..600 in font-file winding (clockwise with y up): w = 600 / 60 = 10.
  GlyphOutline outline;
  outline.points = {{1, 0, 0}, {1, 0, 600}, {1, 600, 600}, {1, 600, 0}};
  outline.contourEnds = {3};
  outline.numPoints = 4;
  outline.numContours = 1;
  EmboldenOutline(&outline, 600);
  // Each corner moves out by 10 on both axes (a wider square), then every point shifts by (10, 10).
  const int expected[4][2] = {{0, 0}, {0, 620}, {620, 620}, {620, 0}};
  // For example, (600, 600) moves out to (610, 610) and is shifted to (620, 620), while (0, 0)
  // moves to (-10, -10) and returns to (0, 0).
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(outline.points[i].x, expected[i][0]) << i;
    EXPECT_EQ(outline.points[i].y, expected[i][1]) << i;
  }
  // A straight run: the middle point moves by the mean normal; a repeated point is left alone.
  GlyphOutline line;
  line.points = {{1, 0, 0}, {1, 0, 300}, {1, 0, 600}, {1, 0, 600}, {1, 600, 600}};
  line.contourEnds = {4};
  line.numPoints = 5;
  line.numContours = 1;
  EmboldenOutline(&line, 600);
  // The run goes up the left side of a clockwise shape, so outward is -x. The shift then cancels
  // the move in x, while y gets the shift alone.
  EXPECT_EQ(line.points[1].x, -10 + 10);
  EXPECT_EQ(line.points[1].y, 300 + 10);
  // Point 2 has the same place as point 3, so there is no direction towards its successor. It gets
  // neither the outward move nor the shift.
  EXPECT_EQ(line.points[2].x, 0);
  EXPECT_EQ(line.points[2].y, 600);
}

TEST(TrueTypeNames, WindowsMacintoshAndSymbolRecords) {
  using sfnt::NameRecord;
  using sfnt::Utf16Be;
  const Bytes mac = {'M', 'a', 'c', ' ', 'F', 'a', 'c', 'e'};
  struct Case {
    const char* name;
    // Records are platform, encoding, language, name id and text, and only id 4 serves as a face
    // name. The English Windows record wins even behind a Macintosh one, but a Windows record in
    // another language, 0x407, gives way to the Macintosh name. Characters outside code page 1252
    // become '?', while é becomes 0xE9.
    std::vector<NameRecord> records;
    StatusCode status;
    const char* face;
    uint32_t kind;
  } cases[] = {
      {"windows unicode",
       {{1, 0, 0, 4, mac}, {3, 1, 0x409, 4, Utf16Be(u"Caf\u00e9 \u0416 Sans")}},
       kSuccess,
       "Caf\xe9 ? Sans",
       kNameKindUnicode},
      {"windows symbol", {{3, 0, 0x409, 4, Utf16Be(u"Symbolic")}}, kSuccess, "Symbolic", kNameKindSymbol},
      {"macintosh only",
       {{1, 0, 0, 4, mac}, {3, 1, 0x407, 4, Utf16Be(u"Deutsch")}},
       kSuccess,
       "Mac Face",
       kNameKindMacintosh},
      {"no full name", {{3, 1, 0x409, 1, Utf16Be(u"Family")}}, kFail, "", 0},
  };
  for (const Case& c : cases) {
    Bytes table = sfnt::NameTable(c.records);
    char face[kFaceNameSize];
    uint32_t kind = 0;
    EXPECT_EQ(GetFaceName(table.data(), static_cast<uint32_t>(table.size()), face, &kind), c.status) << c.name;
    if (c.status == kSuccess) {
      EXPECT_STREQ(face, c.face) << c.name;
      EXPECT_EQ(kind, c.kind) << c.name;
    }
  }
  // Long names are cut: 63 bytes from Windows, 62 from a Macintosh record.
  std::u16string longName(100, u'x');
  Bytes table = sfnt::NameTable({{3, 1, 0x409, 4, Utf16Be(longName)}});
  char face[kFaceNameSize];
  uint32_t kind = 0;
  ASSERT_EQ(GetFaceName(table.data(), static_cast<uint32_t>(table.size()), face, &kind), kSuccess);
  EXPECT_EQ(std::strlen(face), 63u);
  table = sfnt::NameTable({{1, 0, 0, 4, Bytes(100, 'm')}});
  ASSERT_EQ(GetFaceName(table.data(), static_cast<uint32_t>(table.size()), face, &kind), kSuccess);
  EXPECT_EQ(std::strlen(face), 62u);
  // Records that run past the table; a text outside the table is passed over.
  table = sfnt::NameTable({{3, 1, 0x409, 4, Utf16Be(u"Face")}});
  // The header takes six bytes and a record twelve, so ten bytes end inside the first record.
  EXPECT_EQ(GetFaceName(table.data(), 10, face, &kind), kFail);
  // Record 0 starts at byte 6 and keeps its text offset in its bytes 10 and 11. The record itself
  // is still whole here.
  sfnt::Set16(table, 6 + 10, 0x4000);
  EXPECT_EQ(GetFaceName(table.data(), static_cast<uint32_t>(table.size()), face, &kind), kFail);
  // The notice: name record 0, cut to the buffer.
  table = sfnt::NameTable({{3, 1, 0x409, 0, Utf16Be(u"(c) Somebody")}});
  // Room for seven characters and the closing zero, which is written even when the text is cut.
  char notice[8];
  ASSERT_EQ(GetFontNotice(table.data(), static_cast<uint32_t>(table.size()), notice, sizeof notice), kSuccess);
  EXPECT_STREQ(notice, "(c) Som");
}

TEST(CodePages, TablesFromTheCodecs) {
  EXPECT_EQ(kCodePageTableCount, 10u);
  for (uint32_t page : {1250u, 1251u, 1252u, 1253u, 1254u, 1255u, 1256u, 1257u, 1258u, 10000u}) {
    EXPECT_NE(FindCodePage(page), nullptr) << page;
  }
  EXPECT_EQ(CodePageByteToUnicode(1253, 0xC1), 0x0391);  // Greek capital alpha
  EXPECT_EQ(CodePageByteToUnicode(1251, 0xC0), 0x0410);
  EXPECT_EQ(CodePageByteToUnicode(1252, 0x80), 0x20AC);
  EXPECT_EQ(CodePageByteToUnicode(1252, 0x81), 0);  // undefined
  EXPECT_EQ(CodePageByteToUnicode(10000, 0x80), 0x00C4);
  EXPECT_EQ(CodePageByteToUnicode(1252, 'A'), 'A');
  EXPECT_EQ(CodePageByteToUnicode(4242, 0xE9), 0x00E9);  // unknown pages read as 1252
  EXPECT_EQ(UnicodeToCodePageByte(1252, 0x20AC, '?'), 0x80);
  EXPECT_EQ(UnicodeToCodePageByte(1252, 0x0416, '?'), '?');
  EXPECT_EQ(UnicodeToCodePageByte(1251, 0x0416, '?'), 0xC6);
  // Charset numbers are the Windows ones, such as 204 for Russian and 161 for Greek. The default
  // charset 1 is read like the Western charset 0.
  EXPECT_EQ(CodePageOfCharset(204), 1251u);
  EXPECT_EQ(CodePageOfCharset(161), 1253u);
  EXPECT_EQ(CodePageOfCharset(238), 1250u);
  EXPECT_EQ(CodePageOfCharset(77), 10000u);
  EXPECT_EQ(CodePageOfCharset(0), 1252u);
  EXPECT_EQ(CodePageOfCharset(1), 1252u);
  // Every defined upper-half value of every page maps back to its byte.
  for (const CodePageTable& table : kCodePageTables) {
    for (uint32_t i = 0; i < 128; ++i) {
      const uint16_t u = table.upper[i];
      if (u == 0) continue;
      EXPECT_EQ(CodePageByteToUnicode(table.codePage, static_cast<uint8_t>(0x80 + i)), u);
      // The fallback 0 cannot pass for a hit, since the values searched for belong to bytes from
      // 0x80 up. The check compares characters, not bytes, so it would also hold if a page listed
      // one character twice.
      const uint8_t back = UnicodeToCodePageByte(table.codePage, u, 0);
      EXPECT_EQ(CodePageByteToUnicode(table.codePage, back), u) << table.codePage << " " << i;
    }
  }
}

}  // namespace
