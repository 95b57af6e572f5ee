// TrueType reader: reads a TrueType font (a plain .ttf file, or a font stored inside another file at
// an offset), checks and parses its tables, maps characters to glyphs, loads glyph outlines (simple and
// composite), turns an outline into a path for the rasterizer and thickens outlines for synthetic bold.
//
// Standard: the sfnt / TrueType font format (ISO/IEC 14496-22 "Open Font Format", tables cmap, glyf,
// head, hhea, hmtx, loca, maxp, name, OS/2, post, vhea, vmtx). Supported: fonts with glyf outlines
// (version 0x00010000 or "true"); cmap formats 0 and 4; short and long loca; composite glyphs with
// word or byte arguments, one scale, x and y scales or a 2x2 transform (x' = a*x + c*y,
// y' = b*x + d*y with a, b, c, d in file order), offsets or point matching (placed without offset).
// Left out: CFF outlines, font collections (a caller passes the offset of one font), other cmap
// formats, hinting instructions (skipped), checksums (not verified).
//
// Hostile input: every table offset and length is checked against the font's extent in 64 bits; every
// count (tables, cmap segments, metrics, loca entries, glyph points and contours) against the bytes
// that hold it; glyph ids against the glyph count; loca offsets against glyf; contour end indices must
// increase; composite glyphs are bounded in depth (kMaxComponentDepth) and total size
// (kMaxOutlinePoints, kMaxOutlineContours, kMaxOutlineComponents) and refused on cycles. The maxp
// limits are kept for callers but not trusted: outline buffers grow with the glyph up to the caps.
// A glyph that is damaged or does not fit yields an empty outline and E_FAIL.
//
// Memory: OpenTrueTypeFont/LoadTrueTypeFont hand out a TrueTypeFont that CloseFont frees (unless the
// font cache holds it, see SetTrueTypeFontCacheHooks). ReadFontTable hands out an OwnMemBlock the
// caller frees. A GlyphOutline owns its arrays. A font's tables are read-only after loading, so one font
// may be read from several outlines; a single GlyphOutline must not be filled from two threads.
#pragma once
#include <cstdint>
#include <vector>

#include "base/byte_source.h"
#include "base/status.h"
#include "render/path.h"

namespace render {

// --- Limits ---
// Tables in a font directory: the directory's count field is 16 bits.
inline constexpr uint32_t kMaxFontTables = 0xFFFF;
// Points and contours of one outline, composites included: a simple glyph's counts are 16 bits; a
// composite may add up several glyphs, and these caps bound its work buffers.
inline constexpr uint32_t kMaxOutlinePoints = 65536;
inline constexpr uint32_t kMaxOutlineContours = 32768;
// Components read in one outline (all levels), and the nesting of composites (fonts use 1 to 3).
inline constexpr uint32_t kMaxOutlineComponents = 4096;
inline constexpr uint32_t kMaxComponentDepth = 16;
// Face names: 64-byte buffer (63 characters and a zero); Macintosh names are cut at 62 bytes.
inline constexpr uint32_t kFaceNameSize = 64;
inline constexpr uint32_t kMacFaceNameMax = 62;

// --- Errors beyond the StatusCode values ---
inline constexpr base::StatusCode kTrueTypeOutOfMemory = 14;  // ERROR_OUTOFMEMORY
inline constexpr base::StatusCode kTrueTypeReadFault = 30;    // ERROR_READ_FAULT: the file could not be read

// Four-character table tag as the big-endian number the directory stores.
constexpr uint32_t FontTag(const char (&t)[5]) {
  return (uint32_t(uint8_t(t[0])) << 24) | (uint32_t(uint8_t(t[1])) << 16) | (uint32_t(uint8_t(t[2])) << 8) |
         uint32_t(uint8_t(t[3]));
}

// One table record of the font directory (16 bytes in the file: tag, checksum, offset, length).
struct FontTableRecord {
  uint32_t tag;
  uint32_t checksum;
  uint32_t offset;  // from the font's start
  uint32_t length;
};

// One segment of a format-4 character map (16 bytes).
struct CmapSegment {
  uint32_t endCode;
  uint32_t startCode;
  int32_t idDelta;
  uint32_t idRangeOffset;
};

// A parsed format-4 subtable.
struct CmapFormat4 {
  uint32_t segCountX2 = 0;
  uint32_t searchRange = 0;
  uint32_t entrySelector = 0;
  uint32_t rangeShift = 0;
  std::vector<CmapSegment> segments;
  std::vector<uint32_t> glyphIds;  // the glyph id array as 32-bit values
  bool endsAscending = false;      // end codes strictly ascending: lookups may bisect
};

// One entry of the cmap subtable directory.
struct CmapSubtable {
  uint32_t platform;
  uint32_t encoding;
  uint32_t format;
  uint32_t length;
  uint32_t language;
  uint32_t offset;  // from the cmap table's start
};

// hhea / vhea values and the metrics of hmtx / vmtx.
struct MetricsHeader {
  int32_t version;
  int32_t ascender;
  int32_t descender;
  int32_t lineGap;
  uint32_t advanceMax;
  int32_t minLeadingBearing;   // left (hhea) or top (vhea) side bearing minimum
  int32_t minTrailingBearing;  // right or bottom
  int32_t extentMax;
  int32_t caretSlopeRise;
  int32_t caretSlopeRun;
  int32_t caretOffset;
  uint32_t numberOfMetrics;
};

struct LongMetric {
  uint32_t advance;
  int32_t sideBearing;
};

struct FontMetricsTable {
  MetricsHeader header{};
  std::vector<LongMetric> metrics;     // numberOfMetrics pairs
  std::vector<int32_t> extraBearings;  // side bearings of glyphs numberOfMetrics .. numGlyphs - 1
};

// A number no other font record of the process has had (1, 2, 3 ...): what caches of glyphs key on,
// since a freed font's address may come back for another face.
uint64_t NextTrueTypeFontSerial();

// The font record. Every table but glyf is parsed into native values when the font opens; glyf stays
// in memory whole (an OwnMemBlock) so that glyphs load without file access.
struct TrueTypeFont {
  uint64_t serial = NextTrueTypeFontSerial();
  // head
  uint32_t unitsPerEm = 0;
  int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  uint32_t longOffsets = 0;  // indexToLocFormat 1
  // maxp (kept as the file gives them; outline buffers do not trust them)
  uint32_t maxpVersion = 0;
  uint32_t numGlyphs = 0;
  uint32_t maxPoints = 0, maxContours = 0, maxCompositePoints = 0, maxCompositeContours = 0;
  uint32_t maxZones = 0, maxTwilightPoints = 0, maxStorage = 0, maxFunctionDefs = 0;
  uint32_t maxInstructionDefs = 0, maxStackElements = 0, maxSizeOfInstructions = 0;
  uint32_t maxComponentElements = 0, maxComponentDepth = 0;
  // cmap
  std::vector<CmapSubtable> cmapSubtables;
  bool hasFormat0 = false;
  uint8_t format0[256] = {};
  bool hasFormat4 = false;
  CmapFormat4 format4;
  // hhea/hmtx and vhea/vmtx (vertical empty without vhea)
  FontMetricsTable horizontal;
  FontMetricsTable vertical;
  bool hasVertical = false;
  // post
  uint32_t postVersion = 0;
  int32_t italicAngle = 0;  // 16.16
  int32_t underlinePosition = 0;
  int32_t underlineThickness = 0;
  uint32_t isFixedPitch = 0;
  // OS/2
  int32_t subscriptXSize = 0, subscriptYSize = 0, subscriptXOffset = 0, subscriptYOffset = 0;
  int32_t superscriptXSize = 0, superscriptYSize = 0, superscriptXOffset = 0, superscriptYOffset = 0;
  int32_t strikeoutSize = 0, strikeoutPosition = 0;
  uint32_t unicodeRange1 = 0;
  int32_t typoAscender = 0, typoDescender = 0, typoLineGap = 0;
  uint32_t winAscent = 0, winDescent = 0;
  // loca (byte offsets into glyf; short-format values doubled)
  std::vector<uint32_t> loca;
  // glyf, whole
  uint8_t* glyf = nullptr;  // OwnMemBlock
  uint32_t glyfLength = 0;

  TrueTypeFont() = default;
  ~TrueTypeFont();
  TrueTypeFont(const TrueTypeFont&) = delete;
  TrueTypeFont& operator=(const TrueTypeFont&) = delete;
};

// One outline point in font units (or device units after placing); flags bit 0 = on the curve.
struct GlyphPoint {
  int32_t flags;
  int32_t x;
  int32_t y;
};
static_assert(sizeof(GlyphPoint) == 12);
inline constexpr int32_t kGlyphPointOnCurve = 0x1;

// A loaded outline: contours, points and their end indices, bounding box of the (outermost) glyph.
struct GlyphOutline {
  int32_t numContours = 0;
  int32_t numPoints = 0;
  int32_t numComponents = 0;  // component records seen, all levels
  int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  std::vector<GlyphPoint> points;
  std::vector<int32_t> contourEnds;  // index of each contour's last point; strictly increasing

  void Clear();
};

// Composite flags (glyf component records).
inline constexpr uint32_t kArg1And2AreWords = 0x1;
inline constexpr uint32_t kArgsAreXyValues = 0x2;
inline constexpr uint32_t kWeHaveAScale = 0x8;
inline constexpr uint32_t kMoreComponents = 0x20;
inline constexpr uint32_t kWeHaveAnXAndYScale = 0x40;
inline constexpr uint32_t kWeHaveATwoByTwo = 0x80;
inline constexpr uint32_t kWeHaveInstructions = 0x100;

// --- Font directory and tables ---
// Reads the directory at fontOffset: 0 and the records; E_FAIL for a bad version, no tables or a
// directory that does not fit; kTrueTypeReadFault when reading fails.
base::StatusCode ReadFontDirectory(base::ByteSource& source, uint64_t fontOffset,
                                   std::vector<FontTableRecord>* records);
// 0 with the table's offset and length; E_FAIL when absent or when it does not lie inside fontSize
// (the bytes from the font's start to the end of the file).
base::StatusCode FindFontTable(const FontTableRecord* records, uint32_t count, uint64_t fontSize, uint32_t tag,
                               uint32_t* offset, uint32_t* length);
// 0 when cmap, glyf, head, hhea, hmtx, loca, maxp, name, OS/2 and post are all present and inside.
base::StatusCode CheckRequiredTables(const FontTableRecord* records, uint32_t count, uint64_t fontSize);
// 0 and a new OwnMemBlock with the table (and its length); E_FAIL for a missing or empty table;
// kTrueTypeOutOfMemory; kTrueTypeReadFault.
base::StatusCode ReadFontTable(base::ByteSource& source, const FontTableRecord* records, uint32_t count,
                               uint64_t fontOffset, uint32_t tag, void** block, uint32_t* length);

// --- Opening and closing ---
// Loads the font that starts at `offset` in the source (uncached). 0 and the font; otherwise the
// failing step's result, and nothing is handed out.
base::StatusCode LoadTrueTypeFont(base::ByteSource& source, uint64_t offset, TrueTypeFont** font);
// Opens the face from a file: asks the font cache first (when hooks are set), else loads it from the
// file at `offset` (0 for a plain font file). E_INVALIDARG without a file name or out variable.
base::StatusCode OpenTrueTypeFont(const char* faceName, const char* fileName, uint64_t offset, TrueTypeFont** font);
// Frees the font unless the font cache holds it. Null is ignored.
void CloseFont(TrueTypeFont* font);

// The font cache (kept by the font manager) plugs in here. Without one no face is cached and CloseFont
// frees every font.
struct TrueTypeFontCacheHooks {
  // The cached font of a face with one more reference, or null.
  TrueTypeFont* (*findFace)(const char* faceName, void* user) = [](const char*, void*) -> TrueTypeFont* {
    return nullptr;
  };
  // true when the cache holds the font (it is then freed by the cache, not by CloseFont).
  bool (*holdsFont)(const TrueTypeFont* font, void* user) = [](const TrueTypeFont*, void*) { return false; };
  void* user = nullptr;
};
// Sets (or with null clears) the hooks; the record must outlive its use.
void SetTrueTypeFontCacheHooks(const TrueTypeFontCacheHooks* hooks);

// --- Parsers of single tables (also used by the loader) ---
base::StatusCode ParseHeadTable(TrueTypeFont* font, const uint8_t* data, uint32_t length);
base::StatusCode ParseMaxpTable(TrueTypeFont* font, const uint8_t* data, uint32_t length);
base::StatusCode ParseCmapTable(TrueTypeFont* font, const uint8_t* data, uint32_t length);
base::StatusCode ParsePostTable(TrueTypeFont* font, const uint8_t* data, uint32_t length);
base::StatusCode ParseMetricsTables(FontMetricsTable* table, uint32_t numGlyphs, const uint8_t* header,
                                    uint32_t headerLength, const uint8_t* metrics, uint32_t metricsLength);
base::StatusCode ParseOs2Table(TrueTypeFont* font, const uint8_t* data, uint32_t length);
base::StatusCode ParseLocaTable(TrueTypeFont* font, const uint8_t* data, uint32_t length);

// --- Names ---
inline constexpr uint32_t kNameKindUnicode = 1;
inline constexpr uint32_t kNameKindSymbol = 2;
inline constexpr uint32_t kNameKindMacintosh = 3;
// The full font name (name record 4) into a 64-byte buffer: a Windows record (platform 3) of language
// 0x0409 with encoding 1 (kind 1) or 0 (kind 2), converted from UTF-16 to Windows-1252; else the bytes
// of a Macintosh record (kind 3, at most 62). E_FAIL when neither is there or the records do not fit.
base::StatusCode GetFaceName(const uint8_t* nameTable, uint32_t length, char* name, uint32_t* kind);
// The same walk for name record 0 (the copyright notice), at most size - 1 bytes and a zero.
base::StatusCode GetFontNotice(const uint8_t* nameTable, uint32_t length, char* text, uint32_t size);

// --- Glyphs ---
// 0 and the glyph of a UTF-16 character; glyph 0 for unmapped characters and for character 0.
base::StatusCode MapCharToGlyph(const TrueTypeFont* font, uint32_t character, uint32_t* glyph);
// Appends the glyph's contours and points to the outline (clear it first for a fresh glyph). 0, also
// for an empty glyph; E_INVALIDARG without font or outline or for a glyph id out of range; E_FAIL for
// damaged glyph data or a glyph beyond the caps (the outline is then left empty).
base::StatusCode LoadGlyphOutline(const TrueTypeFont* font, GlyphOutline* outline, uint32_t glyph);
// 0 with the glyph's advance and left side bearing in font units; E_INVALIDARG without font or for a
// glyph id out of range.
base::StatusCode GetGlyphMetrics(const TrueTypeFont* font, uint32_t glyph, uint32_t* advance, int32_t* sideBearing);
// Sends the contours (points already placed in 1/256 pixel) to the sink, every contour closed.
// E_INVALIDARG when the contour ends do not increase within numPoints.
base::StatusCode OutlineToPath(PathSink& sink, const int32_t* contourEnds, int32_t numContours,
                               const GlyphPoint* points, int32_t numPoints);
// Moves the points outward for synthetic bold by w = size / 60 and shifts every point by w in x and y.
void EmboldenOutline(GlyphOutline* outline, int32_t size);

}  // namespace render
