// TrueType reader: font directory, table reading, the table parsers, opening and closing, character
// maps, metrics and names. Glyph outlines are in truetype_glyph.cpp.
#include "render/truetype.h"

#include <algorithm>
#include <atomic>
#include <fstream>
#include <new>

#include "base/byte_reader.h"
#include "base/memblock.h"
#include "render/codepages.h"

namespace render {

namespace {

// FindFontTable compares tags as big-endian 32-bit words, and the version word is read the same
// way, so "true" can be tested as a number.
constexpr uint32_t kSfntVersion1 = 0x00010000;
constexpr uint32_t kSfntVersionTrue = FontTag("true");
constexpr uint32_t kDirectoryHeaderSize = 12;
constexpr uint32_t kTableRecordSize = 16;

// The tables every font must have, in the order they are checked.
constexpr uint32_t kRequiredTables[] = {FontTag("cmap"), FontTag("glyf"), FontTag("head"), FontTag("hhea"),
                                        FontTag("hmtx"), FontTag("loca"), FontTag("maxp"), FontTag("name"),
                                        FontTag("OS/2"), FontTag("post")};

// Stands in while no cache is installed, so g_cacheHooks is non-null from start-up and its callers
// need no check.
const TrueTypeFontCacheHooks kNoCache{};
const TrueTypeFontCacheHooks* g_cacheHooks = &kNoCache;

// A table read into an OwnMemBlock, freed when the holder goes.
struct TableBlock {
  void* block = nullptr;
  uint32_t length = 0;
  // Lets LoadTables return from the middle of a block on an error without freeing what it has read
  // so far.
  ~TableBlock() { base::OwnFreeMem(block); }
  const uint8_t* Data() const { return static_cast<const uint8_t*>(block); }
};

// Pass a fresh holder: ReadFontTable overwrites the block pointer first, so a block already held
// would leak.
base::StatusCode ReadTable(base::ByteSource& source, const std::vector<FontTableRecord>& records, uint64_t offset,
                           uint32_t tag, TableBlock* table) {
  return ReadFontTable(source, records.data(), static_cast<uint32_t>(records.size()), offset, tag, &table->block,
                       &table->length);
}

// A ByteSource over a file opened with the standard library (shared read).
class FileByteSource final : public base::ByteSource {
 public:
  explicit FileByteSource(const char* name) : file_(name, std::ios::binary) {
    if (file_) {
      // The size is taken once here and bounds each later read. A failed tellg gives -1, which
      // counts as an empty file.
      file_.seekg(0, std::ios::end);
      std::streamoff end = file_.tellg();
      size_ = end > 0 ? static_cast<uint64_t>(end) : 0;
    }
  }
  // Reports the stream's present state, not just whether the open worked, so ask before the first
  // Read: a short read would turn it false.
  bool IsOpen() const { return static_cast<bool>(file_); }
  bool Read(uint64_t offset, void* buffer, uint32_t count) override {
    // Testing the offset first keeps size_ - offset from wrapping. With 100 bytes, offset 90 and
    // count 20, 20 > 10 refuses the read.
    if (offset > size_ || count > size_ - offset) return false;
    // A read that came up short leaves the stream failed, and seekg does nothing on a failed
    // stream. Clearing the state lets the next read work.
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(offset));
    file_.read(static_cast<char*>(buffer), count);
    return static_cast<uint64_t>(file_.gcount()) == count;
  }
  uint64_t Size() const override { return size_; }

 private:
  std::ifstream file_;
  uint64_t size_ = 0;
};

}  // namespace

// Numbers start at 1, so 0 can mean "no font". Relaxed order is enough because threads need
// distinct values here, not an ordering of other memory.
uint64_t NextTrueTypeFontSerial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}

// glyf is the one raw block the font owns. LoadTables moves it in last, so a font whose loading
// failed earlier still has its initial pointer here.
TrueTypeFont::~TrueTypeFont() { base::OwnFreeMem(glyf); }

// The pointer is kept, not the struct it points to, so the hooks must outlive their use. Null puts
// the do-nothing set back.
void SetTrueTypeFontCacheHooks(const TrueTypeFontCacheHooks* hooks) {
  g_cacheHooks = hooks != nullptr ? hooks : &kNoCache;
}

// --- Directory and tables ---

base::StatusCode ReadFontDirectory(base::ByteSource& source, uint64_t fontOffset,
                                   std::vector<FontTableRecord>* records) {
  if (records == nullptr) return base::kInvalidArg;
  // Cleared before the first check and filled only after both reads succeed, so a failure past
  // this point leaves an empty list.
  records->clear();
  const uint64_t size = source.Size();
  if (fontOffset > size || size - fontOffset < kDirectoryHeaderSize) return base::kFail;
  uint8_t header[kDirectoryHeaderSize];
  if (!source.Read(fontOffset, header, kDirectoryHeaderSize)) return kTrueTypeReadFault;
  base::ByteReader r(header, kDirectoryHeaderSize);
  uint32_t version = r.U32Be();
  uint32_t count = r.U16Be();
  // Fonts with PostScript outlines ("OTTO") and collection headers ("ttcf") stop here; for a font
  // inside a collection the caller has to pass the offset of its own directory.
  if (version != kSfntVersion1 && version != kSfntVersionTrue) return base::kFail;
  if (count == 0) return base::kFail;
  // The count is 16 bits, so this is at most 65,535 * 16 = 1,048,560 bytes and the later casts to
  // 32 bits lose nothing.
  const uint64_t bytes = uint64_t{count} * kTableRecordSize;
  if (bytes > size - fontOffset - kDirectoryHeaderSize) return base::kFail;
  std::vector<uint8_t> raw(static_cast<size_t>(bytes));
  if (!source.Read(fontOffset + kDirectoryHeaderSize, raw.data(), static_cast<uint32_t>(bytes))) {
    return kTrueTypeReadFault;
  }
  base::ByteReader t(raw.data(), static_cast<uint32_t>(bytes));
  records->resize(count);
  for (FontTableRecord& record : *records) {
    record.tag = t.U32Be();
    record.checksum = t.U32Be();
    record.offset = t.U32Be();
    record.length = t.U32Be();
  }
  return base::kSuccess;
}

base::StatusCode FindFontTable(const FontTableRecord* records, uint32_t count, uint64_t fontSize, uint32_t tag,
                               uint32_t* offset, uint32_t* length) {
  if (records == nullptr) return base::kFail;
  for (uint32_t i = 0; i < count; ++i) {
    // The first record with the tag decides. If its range is bad the search fails and a later
    // duplicate is not tried.
    if (records[i].tag != tag) continue;
    // Summed in 64 bits: offset 0xFFFFFFF0 with length 0x20 gives 0x100000010 and fails, where a
    // 32-bit sum would wrap to 0x10 and pass.
    if (uint64_t{records[i].offset} + records[i].length > fontSize) return base::kFail;
    if (offset != nullptr) *offset = records[i].offset;
    if (length != nullptr) *length = records[i].length;
    return base::kSuccess;
  }
  return base::kFail;
}

// Tests presence and range only, before anything is allocated. An empty table passes here and is
// refused later by ReadFontTable if it is loaded. "name" is required although LoadTables doesn't
// read it; GetFaceName and GetFontNotice get its bytes from their caller.
base::StatusCode CheckRequiredTables(const FontTableRecord* records, uint32_t count, uint64_t fontSize) {
  for (uint32_t tag : kRequiredTables) {
    if (FindFontTable(records, count, fontSize, tag, nullptr, nullptr) != base::kSuccess) return base::kFail;
  }
  return base::kSuccess;
}

// On success the caller owns the block and frees it with OwnFreeMem. On failure *block is null and
// the length 0, and nothing is left allocated.
base::StatusCode ReadFontTable(base::ByteSource& source, const FontTableRecord* records, uint32_t count,
                               uint64_t fontOffset, uint32_t tag, void** block, uint32_t* length) {
  if (block == nullptr) return base::kInvalidArg;
  *block = nullptr;
  if (length != nullptr) *length = 0;
  const uint64_t size = source.Size();
  if (fontOffset > size) return base::kFail;
  uint32_t tableOffset = 0;
  uint32_t tableLength = 0;
  // Record offsets are counted from fontOffset, so the range is checked against the bytes from
  // there to the end of the source. That also keeps fontOffset + tableOffset inside the source for
  // the read below.
  if (FindFontTable(records, count, size - fontOffset, tag, &tableOffset, &tableLength) != base::kSuccess)
    return base::kFail;
  if (tableLength == 0) return base::kFail;
  if (tableLength > base::kMemBlockMaxSize) return kTrueTypeOutOfMemory;
  void* data = base::OwnAllocMem(tableLength);
  if (data == nullptr) return kTrueTypeOutOfMemory;
  if (!source.Read(fontOffset + tableOffset, data, tableLength)) {
    base::OwnFreeMem(data);
    return kTrueTypeReadFault;
  }
  *block = data;
  if (length != nullptr) *length = tableLength;
  return base::kSuccess;
}

// --- Table parsers ---

base::StatusCode ParseHeadTable(TrueTypeFont* font, const uint8_t* data, uint32_t length) {
  // Reads run through to the end without checks between them; the reader remembers a read past the
  // end, and the single Failed() test below covers them together.
  base::ByteReader r(data, length);
  r.Seek(18);
  font->unitsPerEm = r.U16Be();
  r.Seek(36);
  font->xMin = r.I16Be();
  font->yMin = r.I16Be();
  font->xMax = r.I16Be();
  font->yMax = r.I16Be();
  r.Seek(50);
  // ParseLocaTable picks 4-byte or 2-byte entries by this flag, so head has to be parsed before
  // loca.
  font->longOffsets = r.I16Be() == 1 ? 1 : 0;
  // Every scaling divides by the units per em: a font without them cannot be drawn.
  if (r.Failed() || font->unitsPerEm == 0) return base::kFail;
  return base::kSuccess;
}

base::StatusCode ParseMaxpTable(TrueTypeFont* font, const uint8_t* data, uint32_t length) {
  base::ByteReader r(data, length);
  font->maxpVersion = r.U32Be();
  font->numGlyphs = r.U16Be();
  if (r.Failed()) return base::kFail;
  // The short form of the table (version 0.5) ends after the glyph count. The 13 limits that
  // follow take 13 * 2 = 26 bytes, and are read as a whole or left at their initial values.
  if (font->maxpVersion >= 0x00010000 && r.Has(26)) {
    font->maxPoints = r.U16Be();
    font->maxContours = r.U16Be();
    font->maxCompositePoints = r.U16Be();
    font->maxCompositeContours = r.U16Be();
    font->maxZones = r.U16Be();
    font->maxTwilightPoints = r.U16Be();
    font->maxStorage = r.U16Be();
    font->maxFunctionDefs = r.U16Be();
    font->maxInstructionDefs = r.U16Be();
    font->maxStackElements = r.U16Be();
    font->maxSizeOfInstructions = r.U16Be();
    font->maxComponentElements = r.U16Be();
    font->maxComponentDepth = r.U16Be();
  }
  // Covers both a table without the limits and one that states 0.
  if (font->maxFunctionDefs == 0) font->maxFunctionDefs = 64;
  return base::kSuccess;
}

namespace {

// Reads a format-4 subtable of `length` bytes at `data`. false when it is damaged.
bool ParseCmapFormat4(const uint8_t* data, uint32_t length, CmapFormat4* map) {
  base::ByteReader r(data, length);
  r.Skip(6);  // format, length, language
  map->segCountX2 = r.U16Be();
  map->searchRange = r.U16Be();
  map->entrySelector = r.U16Be();
  map->rangeShift = r.U16Be();
  // The file stores twice the segment count, and the halving drops an odd low bit. The array
  // positions below are built from this halved value, not from the stored one.
  const uint32_t segCount = map->segCountX2 / 2;
  // end codes, pad, start codes, deltas, range offsets: 8 bytes per segment and 2 more.
  if (r.Failed() || segCount == 0 || !r.Has(uint64_t{segCount} * 8 + 2)) return false;
  map->segments.assign(segCount, CmapSegment{});
  // Positions of the parallel arrays. With 2 segments: ends at 14, starts at 14 + 4 + 2 = 20 (past
  // the pad word), deltas at 24, range offsets at 28, and glyph ids from 32.
  const uint32_t ends = 14;
  const uint32_t starts = ends + segCount * 2 + 2;
  const uint32_t deltas = starts + segCount * 2;
  const uint32_t ranges = deltas + segCount * 2;
  // Stays true only if each end code is greater than the one before. MapCharToGlyph needs that for
  // its binary search; otherwise it scans the segments in file order.
  map->endsAscending = true;
  for (uint32_t i = 0; i < segCount; ++i) {
    CmapSegment& s = map->segments[i];
    r.Seek(ends + 2 * i);
    s.endCode = r.U16Be();
    r.Seek(starts + 2 * i);
    s.startCode = r.U16Be();
    r.Seek(deltas + 2 * i);
    s.idDelta = r.I16Be();
    r.Seek(ranges + 2 * i);
    s.idRangeOffset = r.U16Be();
    if (i > 0 && s.endCode <= map->segments[i - 1].endCode) map->endsAscending = false;
  }
  const uint32_t arrayStart = ranges + segCount * 2;
  // The format states no length for the glyph id array, so it takes whatever follows the range
  // offsets. It may be empty when the segments map by delta alone.
  const uint32_t count = length > arrayStart ? (length - arrayStart) / 2 : 0;
  map->glyphIds.resize(count);
  r.Seek(arrayStart);
  for (uint32_t i = 0; i < count; ++i) map->glyphIds[i] = r.U16Be();
  return !r.Failed();
}

}  // namespace

// First reads the headers of the subtables, then picks the maps to use. Success means that at
// least one of the two formats was loaded; a font with neither can't be opened.
base::StatusCode ParseCmapTable(TrueTypeFont* font, const uint8_t* data, uint32_t length) {
  base::ByteReader r(data, length);
  r.U16Be();  // version
  const uint32_t count = r.U16Be();
  if (r.Failed() || !r.Has(uint64_t{count} * 8)) return base::kFail;
  font->cmapSubtables.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    CmapSubtable& s = font->cmapSubtables[i];
    r.Seek(4 + uint64_t{i} * 8);
    s.platform = r.U16Be();
    s.encoding = r.U16Be();
    s.offset = r.U32Be();
    // A second reader keeps a bad subtable offset from marking r as failed, so one damaged
    // subtable doesn't spoil the records after it.
    base::ByteReader sub(data, length);
    sub.Seek(s.offset);
    s.format = sub.U16Be();
    // From format 8 on, the header has a reserved word after the format, and length and language
    // are 32 bits wide instead of 16.
    if (s.format >= 8) {
      sub.U16Be();
      s.length = sub.U32Be();
      s.language = sub.U32Be();
    } else {
      s.length = sub.U16Be();
      s.language = sub.U16Be();
    }
    if (sub.Failed()) s.format = 0xFFFFFFFFu;  // header outside the table: not usable
  }
  // Walk in file order: format 0 tables until the first usable format 4, which ends the walk.
  for (const CmapSubtable& s : font->cmapSubtables) {
    // The subtable's bytes, cut to what the table holds.
    const uint64_t available = length - std::min<uint64_t>(s.offset, length);
    // A subtable at 1000 that claims 500 bytes in a table of 1200 gets 200. One that starts past
    // the end gets 0, and both parsers below then pass over it.
    const uint32_t subLength = static_cast<uint32_t>(std::min<uint64_t>(s.length, available));
    if (s.format == 0) {
      // A 6-byte header and one glyph byte for each of the 256 codes; a cut table is skipped
      // rather than read in part.
      if (subLength < 6 + 256) continue;
      std::copy(data + s.offset + 6, data + s.offset + 6 + 256, font->format0);
      font->hasFormat0 = true;
    } else if (s.format == 4) {
      CmapFormat4 map;
      // Parsed into a local map, so a damaged subtable leaves the font untouched and the walk can
      // go on to the next one.
      if (!ParseCmapFormat4(data + s.offset, subLength, &map)) continue;
      font->format4 = std::move(map);
      font->hasFormat4 = true;
      break;
    }
  }
  return font->hasFormat0 || font->hasFormat4 ? base::kSuccess : base::kFail;
}

base::StatusCode ParsePostTable(TrueTypeFont* font, const uint8_t* data, uint32_t length) {
  base::ByteReader r(data, length);
  font->postVersion = r.U32Be();
  font->italicAngle = r.I32Be();
  font->underlinePosition = r.I16Be();
  font->underlineThickness = r.I16Be();
  font->isFixedPitch = r.U32Be();
  return r.Failed() ? base::kFail : base::kSuccess;
}

// Serves both directions: hhea with hmtx, and vhea with vmtx, whose layouts match. The glyph count
// comes from maxp, so that table must be parsed first.
base::StatusCode ParseMetricsTables(FontMetricsTable* table, uint32_t numGlyphs, const uint8_t* header,
                                    uint32_t headerLength, const uint8_t* metrics, uint32_t metricsLength) {
  base::ByteReader h(header, headerLength);
  MetricsHeader& m = table->header;
  m.version = h.I32Be();
  m.ascender = h.I16Be();
  m.descender = h.I16Be();
  m.lineGap = h.I16Be();
  m.advanceMax = h.U16Be();
  m.minLeadingBearing = h.I16Be();
  m.minTrailingBearing = h.I16Be();
  m.extentMax = h.I16Be();
  m.caretSlopeRise = h.I16Be();
  m.caretSlopeRun = h.I16Be();
  m.caretOffset = h.I16Be();
  // Skips the reserved words and the metric format, from byte 24 to 34.
  h.Seek(34);
  m.numberOfMetrics = h.U16Be();
  if (h.Failed()) return base::kFail;
  // Glyphs past the last pair take its advance: without any pair there is none to take.
  if (m.numberOfMetrics > numGlyphs || (m.numberOfMetrics == 0 && numGlyphs > 0)) return base::kFail;
  base::ByteReader r(metrics, metricsLength);
  if (!r.Has(uint64_t{m.numberOfMetrics} * 4)) return base::kFail;
  table->metrics.resize(m.numberOfMetrics);
  for (LongMetric& pair : table->metrics) {
    pair.advance = r.U16Be();
    pair.sideBearing = r.I16Be();
  }
  // Fonts often cut the trailing side bearings short; missing ones read as 0.
  table->extraBearings.resize(numGlyphs - m.numberOfMetrics);
  for (int32_t& bearing : table->extraBearings) bearing = r.Has(2) ? r.I16Be() : 0;
  return base::kSuccess;
}

base::StatusCode ParseOs2Table(TrueTypeFont* font, const uint8_t* data, uint32_t length) {
  // Version 0 tables of 68 bytes (early Macintosh fonts) lack the typographic and Windows values:
  // reads past the end give 0.
  base::ByteReader r(data, length);
  if (length < 2) return base::kFail;
  // The gaps between the seeks (header fields, family class, classification bytes, vendor and
  // selection fields) are not kept.
  r.Seek(10);
  font->subscriptXSize = r.I16Be();
  font->subscriptYSize = r.I16Be();
  font->subscriptXOffset = r.I16Be();
  font->subscriptYOffset = r.I16Be();
  font->superscriptXSize = r.I16Be();
  font->superscriptYSize = r.I16Be();
  font->superscriptXOffset = r.I16Be();
  font->superscriptYOffset = r.I16Be();
  font->strikeoutSize = r.I16Be();
  font->strikeoutPosition = r.I16Be();
  r.Seek(42);
  font->unicodeRange1 = r.U32Be();
  r.Seek(68);
  font->typoAscender = r.I16Be();
  font->typoDescender = r.I16Be();
  font->typoLineGap = r.I16Be();
  font->winAscent = r.U16Be();
  font->winDescent = r.U16Be();
  // Succeeds without asking Failed(), unlike the other parsers, because a short table is accepted
  // here.
  return base::kSuccess;
}

base::StatusCode ParseLocaTable(TrueTypeFont* font, const uint8_t* data, uint32_t length) {
  // numGlyphs + 1 entries; a shorter table leaves the glyphs past its end empty.
  const uint32_t entrySize = font->longOffsets ? 4 : 2;
  // Bounding by the table's own length also limits the allocation. A table of 100 bytes with
  // 2-byte entries gives at most 50 offsets, whatever maxp claims.
  const uint32_t count = std::min<uint32_t>(font->numGlyphs + 1, length / entrySize);
  base::ByteReader r(data, length);
  font->loca.resize(count);
  // Short entries hold half the byte offset, so 0x0150 becomes 0x02A0. After this, loca holds byte
  // offsets into glyf in both forms.
  for (uint32_t i = 0; i < count; ++i) font->loca[i] = font->longOffsets ? r.U32Be() : uint32_t{r.U16Be()} * 2;
  return r.Failed() ? base::kFail : base::kSuccess;
}

// --- Opening ---

namespace {

// Order matters: head gives the offset size for loca, and maxp the glyph count for the metrics and
// loca. Each block scope frees its raw tables before the next are read. An error leaves the font
// partly filled, and LoadTrueTypeFont deletes it.
base::StatusCode LoadTables(base::ByteSource& source, uint64_t offset, TrueTypeFont* font) {
  std::vector<FontTableRecord> records;
  base::StatusCode status = ReadFontDirectory(source, offset, &records);
  if (status != base::kSuccess) return status;
  const uint32_t count = static_cast<uint32_t>(records.size());
  if ((status = CheckRequiredTables(records.data(), count, source.Size() - offset)) != base::kSuccess) return status;
  {
    TableBlock head;
    if ((status = ReadTable(source, records, offset, FontTag("head"), &head)) != base::kSuccess) return status;
    if ((status = ParseHeadTable(font, head.Data(), head.length)) != base::kSuccess) return status;
  }
  {
    TableBlock maxp;
    if ((status = ReadTable(source, records, offset, FontTag("maxp"), &maxp)) != base::kSuccess) return status;
    if ((status = ParseMaxpTable(font, maxp.Data(), maxp.length)) != base::kSuccess) return status;
  }
  {
    TableBlock cmap;
    if ((status = ReadTable(source, records, offset, FontTag("cmap"), &cmap)) != base::kSuccess) return status;
    if ((status = ParseCmapTable(font, cmap.Data(), cmap.length)) != base::kSuccess) return status;
  }
  {
    TableBlock post;
    if ((status = ReadTable(source, records, offset, FontTag("post"), &post)) != base::kSuccess) return status;
    if ((status = ParsePostTable(font, post.Data(), post.length)) != base::kSuccess) return status;
  }
  {
    TableBlock hhea, hmtx;
    if ((status = ReadTable(source, records, offset, FontTag("hhea"), &hhea)) != base::kSuccess) return status;
    if ((status = ReadTable(source, records, offset, FontTag("hmtx"), &hmtx)) != base::kSuccess) return status;
    status = ParseMetricsTables(&font->horizontal, font->numGlyphs, hhea.Data(), hhea.length, hmtx.Data(), hmtx.length);
    if (status != base::kSuccess) return status;
  }
  // Vertical metrics are optional, but a font that has vhea must also have a readable vmtx, or the
  // whole load fails.
  if (FindFontTable(records.data(), count, source.Size() - offset, FontTag("vhea"), nullptr, nullptr) ==
      base::kSuccess) {
    TableBlock vhea, vmtx;
    if ((status = ReadTable(source, records, offset, FontTag("vhea"), &vhea)) != base::kSuccess) return status;
    if ((status = ReadTable(source, records, offset, FontTag("vmtx"), &vmtx)) != base::kSuccess) return status;
    status = ParseMetricsTables(&font->vertical, font->numGlyphs, vhea.Data(), vhea.length, vmtx.Data(), vmtx.length);
    if (status != base::kSuccess) return status;
    font->hasVertical = true;
  }
  {
    TableBlock os2;
    if ((status = ReadTable(source, records, offset, FontTag("OS/2"), &os2)) != base::kSuccess) return status;
    if ((status = ParseOs2Table(font, os2.Data(), os2.length)) != base::kSuccess) return status;
  }
  {
    TableBlock loca;
    if ((status = ReadTable(source, records, offset, FontTag("loca"), &loca)) != base::kSuccess) return status;
    if ((status = ParseLocaTable(font, loca.Data(), loca.length)) != base::kSuccess) return status;
  }
  // Read without a TableBlock because the font keeps these bytes and its destructor frees them.
  void* glyf = nullptr;
  uint32_t glyfLength = 0;
  status = ReadFontTable(source, records.data(), count, offset, FontTag("glyf"), &glyf, &glyfLength);
  if (status != base::kSuccess) return status;
  font->glyf = static_cast<uint8_t*>(glyf);
  font->glyfLength = glyfLength;
  return base::kSuccess;
}

}  // namespace

base::StatusCode LoadTrueTypeFont(base::ByteSource& source, uint64_t offset, TrueTypeFont** font) {
  if (font == nullptr) return base::kInvalidArg;
  *font = nullptr;
  if (offset > source.Size()) return base::kFail;
  TrueTypeFont* made = new (std::nothrow) TrueTypeFont();
  if (made == nullptr) return kTrueTypeOutOfMemory;
  base::StatusCode status;
  // The vectors in the parsers throw when memory runs out. Caught here, that becomes a status like
  // any other, and the half-built font is deleted below.
  try {
    status = LoadTables(source, offset, made);
  } catch (const std::bad_alloc&) {
    status = kTrueTypeOutOfMemory;
  }
  if (status != base::kSuccess) {
    delete made;
    return status;
  }
  *font = made;
  return base::kSuccess;
}

// A face found by the hook is returned without opening the file, so fileName and offset are then
// not looked at, though an empty file name is still refused. This function doesn't put a newly
// loaded font into the cache.
base::StatusCode OpenTrueTypeFont(const char* faceName, const char* fileName, uint64_t offset, TrueTypeFont** font) {
  if (font == nullptr) return base::kInvalidArg;
  *font = nullptr;
  if (fileName == nullptr || fileName[0] == 0) return base::kInvalidArg;
  if (faceName != nullptr) {
    if (TrueTypeFont* cached = g_cacheHooks->findFace(faceName, g_cacheHooks->user)) {
      *font = cached;
      return base::kSuccess;
    }
  }
  FileByteSource file(fileName);
  if (!file.IsOpen()) return kTrueTypeReadFault;
  return LoadTrueTypeFont(file, offset, font);
}

void CloseFont(TrueTypeFont* font) {
  if (font == nullptr) return;
  // A font the cache holds stays alive, since OpenTrueTypeFont can hand the same pointer to
  // several callers. Any other font is deleted at once.
  if (g_cacheHooks->holdsFont(font, g_cacheHooks->user)) {
    return;
  }
  delete font;
}

// --- Character map and metrics ---

base::StatusCode MapCharToGlyph(const TrueTypeFont* font, uint32_t character, uint32_t* glyph) {
  if (glyph == nullptr) return base::kInvalidArg;
  *glyph = 0;
  if (font == nullptr) return base::kInvalidArg;
  // Both maps cover 16 bits at most, so higher bits are dropped: 0x10041 is looked up as 0x0041.
  character &= 0xFFFF;
  if (character == 0) return base::kSuccess;
  if (font->hasFormat4) {
    const CmapFormat4& map = font->format4;
    const size_t segCount = map.segments.size();
    size_t index = segCount;
    if (map.endsAscending) {
      // The first segment whose end is at or past c is the only one that can hold it.
      auto it = std::lower_bound(map.segments.begin(), map.segments.end(), character,
                                 [](const CmapSegment& s, uint32_t c) { return s.endCode < c; });
      // The search compares end codes only, so the character may still lie in the gap before this
      // segment. Then index stays segCount, meaning not found.
      if (it != map.segments.end() && it->startCode <= character)
        index = static_cast<size_t>(it - map.segments.begin());
    } else {
      for (size_t i = 0; i < segCount; ++i) {
        if (map.segments[i].startCode <= character && character <= map.segments[i].endCode) {
          index = i;
          break;
        }
      }
    }
    if (index == segCount) return base::kSuccess;
    const CmapSegment& s = map.segments[index];
    // The delta is added modulo 65,536, hence the mask: character 65 with delta -29 gives glyph
    // 36.
    if (s.idRangeOffset == 0) {
      *glyph = static_cast<uint32_t>(character + s.idDelta) & 0xFFFF;
      return base::kSuccess;
    }
    // The range offset counts bytes from its own place in the offset array, so the segments left
    // in that array are taken off. With 3 segments, segment 1 starting at 65, range offset 4 and
    // character 67: 67 + 2 + 1 - 65 - 3 = 2, the third glyph id.
    const int64_t at = int64_t{character} + s.idRangeOffset / 2 + int64_t(index) - s.startCode - int64_t(segCount);
    // Signed 64-bit arithmetic above lets a damaged offset come out negative, and this test turns
    // that, or a place past the array, into glyph 0.
    if (at < 0 || at >= static_cast<int64_t>(map.glyphIds.size())) return base::kSuccess;
    const uint32_t value = map.glyphIds[static_cast<size_t>(at)];
    // A stored 0 means no glyph and must not be shifted by the delta into a real one.
    if (value != 0) *glyph = static_cast<uint32_t>(value + s.idDelta) & 0xFFFF;
    return base::kSuccess;
  }
  // Used only when no format 4 map was loaded. The low byte picks the entry, so 0x0141 finds the
  // same glyph as 0x41.
  if (font->hasFormat0) *glyph = font->format0[character & 0xFF];
  return base::kSuccess;
}

// Values are in font units. Either output may be null when the caller wants just the other one.
base::StatusCode GetGlyphMetrics(const TrueTypeFont* font, uint32_t glyph, uint32_t* advance, int32_t* sideBearing) {
  if (font == nullptr || glyph >= font->numGlyphs) return base::kInvalidArg;
  const FontMetricsTable& h = font->horizontal;
  if (h.metrics.empty()) return base::kInvalidArg;
  LongMetric pair;
  // A face marked as fixed pitch gives its first pair for every glyph.
  if (font->isFixedPitch == 1) {
    pair = h.metrics.front();
  } else if (glyph < h.metrics.size()) {
    pair = h.metrics[glyph];
  } else {
    // With 4 pairs, glyph 7 takes the advance of pair 3 and the bearing at extra index 7 - 4 = 3.
    pair.advance = h.metrics.back().advance;
    const size_t extra = glyph - h.metrics.size();
    pair.sideBearing = extra < h.extraBearings.size() ? h.extraBearings[extra] : 0;
  }
  if (advance != nullptr) *advance = pair.advance;
  if (sideBearing != nullptr) *sideBearing = pair.sideBearing;
  return base::kSuccess;
}

// --- Names ---

namespace {

constexpr uint32_t kPlatformMacintosh = 1;
constexpr uint32_t kPlatformWindows = 3;
constexpr uint32_t kLanguageUsEnglish = 0x0409;
constexpr uint32_t kNameRecordSize = 12;

// Walks the name records for `nameId`. Writes at most size - 1 bytes and a zero into out (cleared
// first). Macintosh records (kept, the walk goes on) give kind 3, a US-English Windows record with
// encoding 0 or 1 ends the walk with kind 2 or 1.
base::StatusCode FindNameText(const uint8_t* table, uint32_t length, uint32_t nameId, char* out, uint32_t size,
                              uint32_t macMax, uint32_t* kind) {
  if (table == nullptr || out == nullptr || size == 0) return base::kInvalidArg;
  // Clearing first means that a search that finds nothing leaves an empty string.
  std::fill(out, out + size, 0);
  base::ByteReader r(table, length);
  r.U16Be();  // format
  const uint32_t count = r.U16Be();
  const uint32_t stringOffset = r.U16Be();
  if (r.Failed() || !r.Has(uint64_t{count} * kNameRecordSize)) return base::kFail;
  uint32_t found = 0;
  for (uint32_t i = 0; i < count; ++i) {
    r.Seek(6 + uint64_t{i} * kNameRecordSize);
    const uint32_t platform = r.U16Be();
    const uint32_t encoding = r.U16Be();
    const uint32_t language = r.U16Be();
    const uint32_t id = r.U16Be();
    const uint32_t textLength = r.U16Be();
    // Added in 64 bits; the range test below checks this offset before subtracting it from the
    // length, so the subtraction can't wrap.
    const uint64_t textOffset = uint64_t{stringOffset} + r.U16Be();
    if (id != nameId) continue;
    if (textOffset > length || textLength > length - textOffset) continue;  // text outside the table
    const uint8_t* text = table + textOffset;
    if (platform == kPlatformMacintosh) {
      // Limited by the text, by the caller's Macintosh limit and by the buffer less one byte for
      // the zero.
      const uint32_t n = std::min({textLength, macMax, size - 1});
      // An earlier record may have left a longer text: without this, "Arial" written over "Arial
      // Narrow" would still read "Arial Narrow".
      std::fill(out, out + size, 0);
      std::copy(text, text + n, out);
      found = kNameKindMacintosh;
    } else if (platform == kPlatformWindows && language == kLanguageUsEnglish && encoding <= 1) {
      std::vector<uint16_t> wide(textLength / 2);
      // The text is big-endian UTF-16, so the first byte of each pair is the high one. An odd last
      // byte is dropped by the division above.
      for (size_t k = 0; k < wide.size(); ++k) wide[k] = static_cast<uint16_t>((text[2 * k] << 8) | text[2 * k + 1]);
      std::fill(out, out + size, 0);
      Utf16ToCodePage(kCodePageAnsi, wide.data(), static_cast<uint32_t>(wide.size()), out, size, '?');
      found = encoding == 0 ? kNameKindSymbol : kNameKindUnicode;
      break;
    }
  }
  if (found == 0) return base::kFail;
  if (kind != nullptr) *kind = found;
  return base::kSuccess;
}

}  // namespace

// Name 4 is the full font name. The buffer must hold kFaceNameSize bytes, since no size is passed
// in.
base::StatusCode GetFaceName(const uint8_t* nameTable, uint32_t length, char* name, uint32_t* kind) {
  return FindNameText(nameTable, length, 4, name, kFaceNameSize, kMacFaceNameMax, kind);
}

base::StatusCode GetFontNotice(const uint8_t* nameTable, uint32_t length, char* text, uint32_t size) {
  return FindNameText(nameTable, length, 0, text, size, UINT32_MAX, nullptr);
}

}  // namespace render
