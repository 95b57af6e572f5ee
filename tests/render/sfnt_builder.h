// A small builder of TrueType fonts for tests: tables are given as big-endian byte strings, the
// builder writes the directory (tables in tag order, 4-byte aligned, no padding after the last one)
// and offers helpers for the usual tables.
#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace render {

namespace sfnt {

using Bytes = std::vector<uint8_t>;

// Appends the high byte first. Bits above the low 16 are dropped by the casts: 0x12345 is stored
// as 23 45.
inline void Put16(Bytes& b, uint32_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}
inline void Put32(Bytes& b, uint32_t v) {
  Put16(b, v >> 16);
  Put16(b, v & 0xFFFF);
}
// Overwrites two bytes in place, so at + 1 must lie inside b. It fills single fields of tables
// created as zeros.
inline void Set16(Bytes& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}

// Coordinates are absolute font units; SimpleGlyph turns them into deltas. on marks a point on the
// curve, as opposed to a control point.
struct Point {
  int32_t x, y;
  bool on;
};

// A simple glyph: contours of points.
inline Bytes SimpleGlyph(const std::vector<std::vector<Point>>& contours) {
  Bytes b;
  int32_t xMin = 0, yMin = 0, xMax = 0, yMax = 0;
  // Lets the first point set all four bounds. Without it a glyph spanning x 100 to 200 would get
  // xMin 0. With no points the box stays zero.
  bool first = true;
  for (const auto& c : contours) {
    for (const Point& p : c) {
      if (first || p.x < xMin) xMin = p.x;
      if (first || p.y < yMin) yMin = p.y;
      if (first || p.x > xMax) xMax = p.x;
      if (first || p.y > yMax) yMax = p.y;
      first = false;
    }
  }
  Put16(b, static_cast<uint32_t>(contours.size()));
  Put16(b, xMin & 0xFFFF);
  Put16(b, yMin & 0xFFFF);
  Put16(b, xMax & 0xFFFF);
  Put16(b, yMax & 0xFFFF);
  uint32_t end = 0;
  for (const auto& c : contours) {
    // The format stores the index of the last point of each contour: contours of 4 and 3 points
    // give 3 and 6. A first contour without points would wrap to 0xFFFF.
    end += static_cast<uint32_t>(c.size());
    Put16(b, end - 1);
  }
  Put16(b, 0);  // no instructions
  std::vector<Point> all;
  for (const auto& c : contours) all.insert(all.end(), c.begin(), c.end());
  for (const Point& p : all) b.push_back(p.on ? 1 : 0);  // long x and y deltas
  int32_t x = 0, y = 0;
  for (const Point& p : all) {
    // Deltas run on across contours and start from 0: x values 100, 300, 100 are stored as 100,
    // 200, -200, the last as FF38. All x deltas precede the y deltas.
    Put16(b, (p.x - x) & 0xFFFF);
    x = p.x;
  }
  for (const Point& p : all) {
    Put16(b, (p.y - y) & 0xFFFF);
    y = p.y;
  }
  return b;
}

// The number of scales must agree with the scale bits in extraFlags, because a reader finds the
// next component by those flags.
struct Component {
  uint32_t glyph;
  int32_t dx, dy;
  uint32_t extraFlags;          // scale flags
  std::vector<int16_t> scales;  // F2Dot14 values in file order
};

inline Bytes CompositeGlyph(const std::vector<Component>& parts, bool argsAsPoints = false) {
  Bytes b;
  Put16(b, 0xFFFF);  // -1 contours
  for (int i = 0; i < 4; ++i) Put16(b, 0);
  for (size_t i = 0; i < parts.size(); ++i) {
    const Component& c = parts[i];
    // Bit 0x1 makes both arguments 16 bits wide. Bit 0x2 makes them x and y offsets; without it dx
    // and dy are read as point numbers.
    uint32_t flags = 0x1 | (argsAsPoints ? 0 : 0x2) | c.extraFlags;
    // 0x20 announces another component, so it is set on all but the last one.
    if (i + 1 < parts.size()) flags |= 0x20;
    Put16(b, flags);
    Put16(b, c.glyph);
    Put16(b, c.dx & 0xFFFF);
    Put16(b, c.dy & 0xFFFF);
    for (int16_t s : c.scales) Put16(b, static_cast<uint16_t>(s));
  }
  return b;
}

// A format-4 subtable from (start, end, delta, rangeOffset) segments and a glyph id array.
struct Segment {
  uint32_t start, end;
  int32_t delta;
  uint32_t rangeOffset;
};
inline Bytes CmapFormat4(const std::vector<Segment>& segs, const std::vector<uint16_t>& glyphIds) {
  Bytes b;
  const uint32_t n = static_cast<uint32_t>(segs.size());
  Put16(b, 4);
  // 14 header bytes, 2 bytes of padding after the end codes and four 16-bit arrays of n entries,
  // then the glyph ids: two segments without ids give 32.
  Put16(b, 16 + 8 * n + 2 * static_cast<uint32_t>(glyphIds.size()));
  Put16(b, 0);
  Put16(b, n * 2);
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, 0);
  // Segments are written as given: the caller sorts them by end code and supplies the closing
  // 0xFFFF segment.
  for (const auto& s : segs) Put16(b, s.end);
  Put16(b, 0);
  for (const auto& s : segs) Put16(b, s.start);
  for (const auto& s : segs) Put16(b, s.delta & 0xFFFF);
  // A range offset counts bytes from its own slot, so the glyph ids must follow directly. With two
  // segments, 4 in the first slot reaches glyphIds[0].
  for (const auto& s : segs) Put16(b, s.rangeOffset);
  for (uint16_t g : glyphIds) Put16(b, g);
  return b;
}
inline Bytes CmapFormat0(const uint8_t (&map)[256]) {
  Bytes b;
  Put16(b, 0);
  Put16(b, 262);
  Put16(b, 0);
  b.insert(b.end(), map, map + 256);
  return b;
}
// A cmap table of subtables (platform, encoding, bytes).
struct Subtable {
  uint32_t platform, encoding;
  Bytes data;
};
inline Bytes Cmap(const std::vector<Subtable>& subs) {
  Bytes b;
  Put16(b, 0);
  Put16(b, static_cast<uint32_t>(subs.size()));
  // Offsets count from the start of the cmap table, past the 4-byte header and 8 bytes per record.
  // Two subtables, the first of 262 bytes, start at 20 and 282.
  uint32_t offset = 4 + 8 * static_cast<uint32_t>(subs.size());
  for (const auto& s : subs) {
    Put16(b, s.platform);
    Put16(b, s.encoding);
    Put32(b, offset);
    offset += static_cast<uint32_t>(s.data.size());
  }
  for (const auto& s : subs) b.insert(b.end(), s.data.begin(), s.data.end());
  return b;
}

struct NameRecord {
  uint32_t platform, encoding, language, nameId;
  Bytes text;  // as stored
};
// Writes code units, not characters, so a surrogate pair takes four bytes.
inline Bytes Utf16Be(const std::u16string& s) {
  Bytes b;
  for (char16_t c : s) Put16(b, c);
  return b;
}
inline Bytes NameTable(const std::vector<NameRecord>& records) {
  Bytes b;
  Put16(b, 0);
  Put16(b, static_cast<uint32_t>(records.size()));
  // Start of the string storage; the offsets in the records count from there. Two records put it
  // at 30, and a first text of 18 bytes gives the second record offset 18.
  Put16(b, 6 + 12 * static_cast<uint32_t>(records.size()));
  uint32_t offset = 0;
  for (const auto& r : records) {
    Put16(b, r.platform);
    Put16(b, r.encoding);
    Put16(b, r.language);
    Put16(b, r.nameId);
    Put16(b, static_cast<uint32_t>(r.text.size()));
    Put16(b, offset);
    offset += static_cast<uint32_t>(r.text.size());
  }
  for (const auto& r : records) b.insert(b.end(), r.text.begin(), r.text.end());
  return b;
}

// A whole font: glyphs, advances (one per glyph), cmap; the other tables filled with plain values.
struct FontSpec {
  std::vector<Bytes> glyphs;
  std::vector<uint16_t> advances;
  std::vector<int16_t> sideBearings;  // optional, one per glyph
  uint32_t numberOfHMetrics = 0;      // 0: one per glyph
  Bytes cmap;
  Bytes name;
  uint32_t unitsPerEm = 1000;
  bool longLoca = false;
  bool fixedPitch = false;
  uint32_t version = 0x00010000;
};

inline std::map<std::string, Bytes> Tables(const FontSpec& spec) {
  std::map<std::string, Bytes> t;
  const uint32_t numGlyphs = static_cast<uint32_t>(spec.glyphs.size());
  Bytes glyf, loca;
  // Runs once past the last glyph, since a glyph's length is the difference between its loca entry
  // and the next. An empty glyph repeats the same offset.
  for (uint32_t g = 0; g <= numGlyphs; ++g) {
    if (spec.longLoca)
      Put32(loca, static_cast<uint32_t>(glyf.size()));
    else
      Put16(loca, static_cast<uint32_t>(glyf.size() / 2));
    if (g == numGlyphs) break;
    glyf.insert(glyf.end(), spec.glyphs[g].begin(), spec.glyphs[g].end());
    // Short loca entries hold half the offset, so glyphs must start at even bytes. Sizes 10 and 7
    // give offsets 0, 10, 18, stored as 0, 5, 9.
    if (glyf.size() % 2) glyf.push_back(0);
  }
  t["glyf"] = glyf;
  t["loca"] = loca;
  Bytes head(54, 0);
  Set16(head, 0, 1);
  Set16(head, 18, spec.unitsPerEm);
  Set16(head, 50, spec.longLoca ? 1 : 0);
  t["head"] = head;
  Bytes maxp;
  Put32(maxp, 0x00010000);
  Put16(maxp, numGlyphs);
  for (int i = 0; i < 13; ++i) Put16(maxp, 0);
  t["maxp"] = maxp;
  const uint32_t metrics = spec.numberOfHMetrics ? spec.numberOfHMetrics : numGlyphs;
  Bytes hhea(36, 0);
  Set16(hhea, 0, 1);
  Set16(hhea, 4, 800);
  Set16(hhea, 6, static_cast<uint32_t>(-200) & 0xFFFF);
  Set16(hhea, 34, metrics);
  t["hhea"] = hhea;
  Bytes hmtx;
  for (uint32_t g = 0; g < numGlyphs; ++g) {
    const int16_t lsb = g < spec.sideBearings.size() ? spec.sideBearings[g] : 0;
    // Glyphs from index metrics on store only a side bearing and share the last advance. Three
    // glyphs with metrics 1 take 4 + 2 + 2 bytes.
    if (g < metrics) Put16(hmtx, g < spec.advances.size() ? spec.advances[g] : 0);
    Put16(hmtx, static_cast<uint16_t>(lsb));
  }
  t["hmtx"] = hmtx;
  t["cmap"] = spec.cmap;
  t["name"] = spec.name.empty()
                  ? NameTable({{3, 1, 0x409, 4, Utf16Be(u"Test Face")}, {3, 1, 0x409, 0, Utf16Be(u"Notice")}})
                  : spec.name;
  Bytes os2(78, 0);
  Set16(os2, 26, 50);   // strikeout size
  Set16(os2, 28, 300);  // strikeout position
  Set16(os2, 68, 800);
  Set16(os2, 70, static_cast<uint32_t>(-200) & 0xFFFF);
  Set16(os2, 74, 900);
  // The Windows descent is a positive distance below the baseline, unlike the negative typographic
  // descent at 70.
  Set16(os2, 76, 250);
  t["OS/2"] = os2;
  Bytes post(32, 0);
  Set16(post, 0, 3);
  Set16(post, 8, static_cast<uint32_t>(-100) & 0xFFFF);
  Set16(post, 10, 50);
  // The fixed-pitch field is 32 bits wide at offset 12, so its lowest byte is at 15.
  post[15] = spec.fixedPitch ? 1 : 0;
  t["post"] = post;
  return t;
}

// Separate from Tables so that a caller can change or remove tables before the directory is
// written. The map's key order gives the tag order, and each tag must have four characters.
inline Bytes Assemble(const std::map<std::string, Bytes>& tables, uint32_t version = 0x00010000) {
  Bytes b;
  Put32(b, version);
  Put16(b, static_cast<uint32_t>(tables.size()));
  Put16(b, 0);
  Put16(b, 0);
  Put16(b, 0);
  uint32_t offset = 12 + 16 * static_cast<uint32_t>(tables.size());
  std::vector<uint32_t> offsets;
  for (const auto& [tag, data] : tables) {
    offsets.push_back(offset);
    // Rounds each size up to a multiple of 4, so a 54-byte table moves the next one by 56. The
    // directory still records the unpadded length.
    offset += (static_cast<uint32_t>(data.size()) + 3) & ~3u;
  }
  size_t i = 0;
  for (const auto& [tag, data] : tables) {
    for (char c : tag) b.push_back(static_cast<uint8_t>(c));
    Put32(b, 0);
    Put32(b, offsets[i++]);
    Put32(b, static_cast<uint32_t>(data.size()));
  }
  i = 0;
  for (const auto& [tag, data] : tables) {
    b.insert(b.end(), data.begin(), data.end());
    // Padding must match the rounding used for the offsets. It can go by b.size() because the
    // directory itself, 12 + 16 bytes per table, is a multiple of 4.
    if (++i < tables.size()) {
      while (b.size() % 4) b.push_back(0);
    }
  }
  return b;
}

inline Bytes Build(const FontSpec& spec) { return Assemble(Tables(spec), spec.version); }

}  // namespace sfnt

}  // namespace render
