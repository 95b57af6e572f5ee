// TrueType reader: glyph outlines (simple and composite), outline to path, synthetic bold.
#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

#include "base/byte_reader.h"
#include "render/truetype.h"

namespace render {

// Turns glyph data held in memory into contours of quadratic curves. LoadGlyphOutline starts a
// fresh stack of glyph ids and calls LoadGlyph, which looks up the byte range in loca and hands it
// to the simple or the composite loader; the composite loader calls LoadGlyph again for its
// components. The GlyphOutline is shared through the recursion: each level appends to it, and a
// failure at any level empties it at the top. EmboldenOutline and OutlineToPath work on a finished
// outline, so bolding has to come before the path is sent.
void GlyphOutline::Clear() {
  numContours = numPoints = numComponents = 0;
  xMin = yMin = xMax = yMax = 0;
  points.clear();
  contourEnds.clear();
}

namespace {

// Simple-glyph flag bits.
[[maybe_unused]] constexpr uint8_t kFlagOnCurve = 0x01;
constexpr uint8_t kFlagXShort = 0x02;
constexpr uint8_t kFlagYShort = 0x04;
constexpr uint8_t kFlagRepeat = 0x08;
// Has two meanings, as does its y twin. With the short bit set it is the sign of the one-byte
// delta (set = positive); without the short bit, set means that no bytes are stored and the
// coordinate repeats the previous one.
constexpr uint8_t kFlagXSameOrPositive = 0x10;
constexpr uint8_t kFlagYSameOrPositive = 0x20;

// Callers add up in 64 bits and clamp here, since nested composites can scale coordinates up level
// by level until they leave the 32-bit range.
int32_t Saturate(int64_t v) {
  return static_cast<int32_t>(
      std::clamp<int64_t>(v, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

// The arguments are an x/y offset when kArgsAreXyValues is set and point numbers otherwise, so
// they must be read together with flags.
struct ComponentRecord {
  uint32_t glyphIndex;
  uint32_t flags;
  int32_t argument1;
  int32_t argument2;
  int32_t matrix[4];  // a, b, c, d in 16.16
};

// The glyph ids being loaded, outermost first: a composite that names one of them is a cycle.
struct LoadStack {
  // Slots from depth upward are uninitialised, which is why Holds searches no further than depth.
  uint32_t glyphs[kMaxComponentDepth + 1];
  uint32_t depth = 0;
  bool Holds(uint32_t glyph) const { return std::find(glyphs, glyphs + depth, glyph) != glyphs + depth; }
};

// Declared ahead because LoadCompositeGlyph and LoadGlyph call each other.
base::StatusCode LoadGlyph(const TrueTypeFont* font, GlyphOutline* outline, uint32_t glyph, LoadStack* stack);

// Expects the reader just past the ten-byte glyph header. The counts in the outline are updated at
// the very end, so a failure in between leaves arrays and counts out of step until
// LoadGlyphOutline clears them.
base::StatusCode LoadSimpleGlyph(base::ByteReader& r, int32_t contourCount, GlyphOutline* outline) {
  const uint32_t contours = static_cast<uint32_t>(contourCount);
  // Points already in the outline from earlier components; the glyph's own indices start at 0 and
  // are moved up by this much.
  const uint32_t base = static_cast<uint32_t>(outline->numPoints);
  // Covers the contour end array and the two-byte instruction length that follows it.
  if (!r.Has(uint64_t{contours} * 2 + 2)) return base::kFail;
  if (outline->contourEnds.size() + contours > kMaxOutlineContours) return base::kFail;
  // Contour ends: strictly increasing.
  int64_t previous = -1;
  for (uint32_t i = 0; i < contours; ++i) {
    const int64_t end = r.U16Be();
    if (end <= previous) return base::kFail;
    previous = end;
    // With 4 points already loaded, an end index of 3 in the file is stored as 7.
    outline->contourEnds.push_back(static_cast<int32_t>(base + end));
  }
  // The last end index gives the point count, as the file stores no separate one: ends 3 and 7
  // mean 8 points.
  const uint32_t count = contours == 0 ? 0 : static_cast<uint32_t>(previous + 1);
  if (uint64_t{base} + count > kMaxOutlinePoints) return base::kFail;
  const uint32_t instructionLength = r.U16Be();
  r.Skip(instructionLength);
  if (r.Failed()) return base::kFail;
  // Every point needs at least one flag byte: refuse counts the data cannot hold before allocating.
  if (!r.Has(count)) return base::kFail;
  outline->points.resize(base + count);
  GlyphPoint* points = outline->points.data() + base;
  // A flag byte with the repeat bit is followed by a count of further points that share it: 0x09
  // then 3 fills four points. A run that would pass the last point is cut at count, so the writes
  // stay inside the array.
  for (uint32_t i = 0; i < count;) {
    const uint8_t flag = r.U8();
    uint32_t repeat = 1;
    if (flag & kFlagRepeat) repeat += r.U8();
    if (r.Failed()) return base::kFail;
    for (; repeat > 0 && i < count; --repeat) points[i++].flags = flag;
  }
  // The file stores all x deltas and then all y deltas, so two passes are needed. The raw flags
  // stay in the points until the y pass has used them.
  int32_t x = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t flag = static_cast<uint8_t>(points[i].flags);
    if (flag & kFlagXShort) {
      const int32_t d = r.U8();
      x = Saturate(int64_t{x} + ((flag & kFlagXSameOrPositive) ? d : -d));
    } else if (!(flag & kFlagXSameOrPositive)) {
      x = Saturate(int64_t{x} + r.I16Be());
    }
    points[i].x = x;
  }
  int32_t y = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t flag = static_cast<uint8_t>(points[i].flags);
    if (flag & kFlagYShort) {
      const int32_t d = r.U8();
      y = Saturate(int64_t{y} + ((flag & kFlagYSameOrPositive) ? d : -d));
    } else if (!(flag & kFlagYSameOrPositive)) {
      y = Saturate(int64_t{y} + r.I16Be());
    }
    points[i].y = y;
    // Drops the encoding bits now that both passes are done; the rest of the code sees just the
    // on-curve bit.
    points[i].flags &= kGlyphPointOnCurve;
  }
  if (r.Failed()) return base::kFail;
  outline->numPoints = static_cast<int32_t>(base + count);
  outline->numContours = static_cast<int32_t>(outline->contourEnds.size());
  return base::kSuccess;
}

// A 16.16 factor times a coordinate, rounded to the nearest integer (halves away from zero).
int64_t MulFixed(int32_t factor, int64_t value) {
  const int64_t product = int64_t{factor} * value;
  return product >= 0 ? (product + 0x8000) >> 16 : -((-product + 0x8000) >> 16);
}

// Going from 14 to 16 fraction bits is a factor of 4: 0x4000 (1.0) becomes 0x10000. The possible
// range is -2.0 to just under 2.0.
int32_t F2Dot14To16Dot16(int16_t v) { return int32_t{v} * 4; }

// Reads the whole list before any component is loaded. The cap is tested against the outline's
// running total, so it bounds all nesting levels together and also ends a chain whose
// kMoreComponents bit stays set.
base::StatusCode ReadComponents(base::ByteReader& r, GlyphOutline* outline, std::vector<ComponentRecord>* components) {
  uint32_t flags;
  do {
    if (static_cast<uint32_t>(outline->numComponents) >= kMaxOutlineComponents) return base::kFail;
    ComponentRecord c{};
    flags = r.U16Be();
    c.flags = flags;
    c.glyphIndex = r.U16Be();
    if (flags & kArg1And2AreWords) {
      c.argument1 = r.I16Be();
      c.argument2 = r.I16Be();
    } else {
      c.argument1 = r.I8();
      c.argument2 = r.I8();
    }
    // Identity by default; b and c stay zero unless a 2x2 transform follows. If several scale
    // flags are set, the first branch that matches decides how many bytes are read.
    c.matrix[0] = c.matrix[3] = 0x10000;
    if (flags & kWeHaveAScale) {
      c.matrix[0] = c.matrix[3] = F2Dot14To16Dot16(r.I16Be());
    } else if (flags & kWeHaveAnXAndYScale) {
      c.matrix[0] = F2Dot14To16Dot16(r.I16Be());
      c.matrix[3] = F2Dot14To16Dot16(r.I16Be());
    } else if (flags & kWeHaveATwoByTwo) {
      for (int32_t& m : c.matrix) m = F2Dot14To16Dot16(r.I16Be());
    }
    if (r.Failed()) return base::kFail;
    components->push_back(c);
    ++outline->numComponents;
  } while (flags & kMoreComponents);
  // Instructions after the last component (kWeHaveInstructions) are not used.
  return base::kSuccess;
}

base::StatusCode LoadCompositeGlyph(const TrueTypeFont* font, base::ByteReader& r, GlyphOutline* outline,
                                    LoadStack* stack) {
  std::vector<ComponentRecord> components;
  base::StatusCode status = ReadComponents(r, outline, &components);
  if (status != base::kSuccess) return status;
  // This composite is already on the stack, so depth is at least 1 here. A composite at level
  // kMaxComponentDepth is refused, while a simple glyph at that level still loads.
  if (stack->depth >= kMaxComponentDepth) return base::kFail;
  for (const ComponentRecord& c : components) {
    // The stack holds ancestors, not siblings: a glyph may be used twice side by side, but not
    // inside itself.
    if (c.glyphIndex >= font->numGlyphs || stack->Holds(c.glyphIndex)) return base::kFail;
    // Marks where this component's points begin, so that its transform leaves earlier components
    // alone. Points from deeper levels have been placed by their own parent by then and are
    // transformed again here, from the inside out.
    const size_t first = outline->points.size();
    if ((status = LoadGlyph(font, outline, c.glyphIndex, stack)) != base::kSuccess) return status;
    const bool scaled = (c.flags & (kWeHaveAScale | kWeHaveAnXAndYScale | kWeHaveATwoByTwo)) != 0;
    const int64_t dx = (c.flags & kArgsAreXyValues) ? c.argument1 : 0;
    const int64_t dy = (c.flags & kArgsAreXyValues) ? c.argument2 : 0;
    for (size_t i = first; i < outline->points.size(); ++i) {
      GlyphPoint& p = outline->points[i];
      int64_t x = p.x;
      int64_t y = p.y;
      if (scaled) {
        // x' = a*x + c*y, y' = b*x + d*y (the font format's order); each 16.16 product rounded.
        const int64_t nx = MulFixed(c.matrix[0], x) + MulFixed(c.matrix[2], y);
        const int64_t ny = MulFixed(c.matrix[1], x) + MulFixed(c.matrix[3], y);
        x = nx;
        y = ny;
      }
      // The offset is added after scaling and is not scaled itself.
      p.x = Saturate(x + dx);
      p.y = Saturate(y + dy);
    }
  }
  return base::kSuccess;
}

base::StatusCode LoadGlyph(const TrueTypeFont* font, GlyphOutline* outline, uint32_t glyph, LoadStack* stack) {
  if (glyph >= font->numGlyphs) return base::kFail;
  // A loca shorter than the glyph count leaves the glyphs past its end empty.
  if (size_t{glyph} + 1 >= font->loca.size()) return base::kSuccess;
  const uint32_t start = font->loca[glyph];
  const uint32_t end = font->loca[glyph + 1];
  // Equal offsets are the normal form of a glyph without an outline, such as a space, and succeed
  // without touching the outline.
  if (start == end) return base::kSuccess;
  // Must come before the reader is built: with start above end the unsigned length would wrap to a
  // huge value.
  if (start > end || end > font->glyfLength) return base::kFail;
  base::ByteReader r(font->glyf + start, end - start);
  const int32_t contourCount = r.I16Be();
  const int32_t xMin = r.I16Be();
  const int32_t yMin = r.I16Be();
  const int32_t xMax = r.I16Be();
  const int32_t yMax = r.I16Be();
  if (r.Failed()) return base::kFail;
  // The box belongs to the glyph asked for; without this test each component would overwrite it
  // with its own.
  if (stack->depth == 0) {
    outline->xMin = xMin;
    outline->yMin = yMin;
    outline->xMax = xMax;
    outline->yMax = yMax;
  }
  // Pushed for the time of the load so that components can detect a cycle. An exception skips the
  // pop, which does no harm because the stack ends with the LoadGlyphOutline call.
  stack->glyphs[stack->depth++] = glyph;
  base::StatusCode status =
      contourCount >= 0 ? LoadSimpleGlyph(r, contourCount, outline) : LoadCompositeGlyph(font, r, outline, stack);
  --stack->depth;
  return status;
}

}  // namespace

base::StatusCode LoadGlyphOutline(const TrueTypeFont* font, GlyphOutline* outline, uint32_t glyph) {
  if (font == nullptr || outline == nullptr) return base::kInvalidArg;
  // A bad id from the caller is an invalid argument, whereas the same fault in a component record
  // counts as damaged font data and gives kFail.
  if (glyph >= font->numGlyphs) return base::kInvalidArg;
  LoadStack stack;
  base::StatusCode status;
  try {
    status = LoadGlyph(font, outline, glyph, &stack);
  } catch (const std::bad_alloc&) {
    status = kTrueTypeOutOfMemory;
  }
  // Clears everything, including glyphs appended by earlier successful calls.
  if (status != base::kSuccess) outline->Clear();
  return status;
}

// --- Outline to path ---

namespace {

// Adds in 64 bits so that large coordinates cannot overflow; the shift rounds down, so -3 and 0
// give -2.
int32_t Mid(int32_t a, int32_t b) { return static_cast<int32_t>((int64_t{a} + b) >> 1); }

// Turns one contour's points into lines and quadratic curves. Call Start, then Point for each
// further point in order, then Close. An off-curve point is held back as the pending control until
// the next point shows where its curve ends.
class ContourWalker {
 public:
  explicit ContourWalker(PathSink& sink) : sink_(sink) {}

  void Start(int32_t x, int32_t y) {
    startX_ = x;
    startY_ = y;
    hasControl_ = false;
    sink_.MoveTo(x, y);
  }
  void Point(const GlyphPoint& p) {
    if (p.flags & kGlyphPointOnCurve) {
      if (hasControl_) {
        sink_.QuadTo(p.x, p.y, controlX_, controlY_);
      } else {
        sink_.LineTo(p.x, p.y);
      }
      hasControl_ = false;
      return;
    }
    // Two off-curve points in a row imply an on-curve point halfway: controls (10, 0) and (20, 10)
    // end the first curve at (15, 5).
    if (hasControl_) sink_.QuadTo(Mid(controlX_, p.x), Mid(controlY_, p.y), controlX_, controlY_);
    controlX_ = p.x;
    controlY_ = p.y;
    hasControl_ = true;
  }
  void Close() {
    if (hasControl_) {
      sink_.QuadTo(startX_, startY_, controlX_, controlY_);
    } else {
      sink_.LineTo(startX_, startY_);
    }
    hasControl_ = false;
  }

 private:
  PathSink& sink_;
  int32_t startX_ = 0, startY_ = 0;
  int32_t controlX_ = 0, controlY_ = 0;
  bool hasControl_ = false;
};

}  // namespace

base::StatusCode OutlineToPath(PathSink& sink, const int32_t* contourEnds, int32_t numContours,
                               const GlyphPoint* points, int32_t numPoints) {
  if (numContours <= 0) return base::kSuccess;
  if (contourEnds == nullptr || points == nullptr) return base::kInvalidArg;
  // All ends are checked before the first MoveTo, so a refused outline sends nothing to the sink.
  // Starting from -1 also ensures that each contour has at least one point, which the read of
  // points[first] relies on.
  int32_t previous = -1;
  for (int32_t c = 0; c < numContours; ++c) {
    if (contourEnds[c] <= previous || contourEnds[c] >= numPoints) return base::kInvalidArg;
    previous = contourEnds[c];
  }
  ContourWalker walker(sink);
  int32_t first = 0;
  for (int32_t c = 0; c < numContours; ++c) {
    const int32_t last = contourEnds[c];
    const GlyphPoint& p0 = points[first];
    if (p0.flags & kGlyphPointOnCurve) {
      walker.Start(p0.x, p0.y);
      for (int32_t i = first + 1; i <= last; ++i) walker.Point(points[i]);
    } else if (last > first && (points[first + 1].flags & kGlyphPointOnCurve)) {
      // Start on the second point; the first is the control of the closing curve.
      walker.Start(points[first + 1].x, points[first + 1].y);
      for (int32_t i = first + 2; i <= last; ++i) walker.Point(points[i]);
      walker.Point(p0);
    } else if (last > first) {
      // Two leading off-curve points: start at their midpoint.
      walker.Start(Mid(p0.x, points[first + 1].x), Mid(p0.y, points[first + 1].y));
      // The first point is sent last so that its curve runs back to the starting midpoint. Four
      // off-curve points thus give four curves, the last drawn by Close with p0 as its control.
      for (int32_t i = first + 1; i <= last; ++i) walker.Point(points[i]);
      walker.Point(p0);
    } else {
      walker.Start(p0.x, p0.y);  // a lone off-curve point
    }
    walker.Close();
    first = last + 1;
  }
  return base::kSuccess;
}

// --- Synthetic bold ---

namespace {

// Twice the signed area of all contours (y up): positive when they turn anticlockwise.
long double OutlineArea(const GlyphOutline& outline, const std::vector<GlyphPoint>& points) {
  long double area = 0;
  const int32_t numPoints = static_cast<int32_t>(points.size());
  int32_t first = 0;
  for (int32_t end : outline.contourEnds) {
    const int32_t last = std::min(end, numPoints - 1);
    for (int32_t i = first; i <= last; ++i) {
      const GlyphPoint& a = points[i];
      const GlyphPoint& b = points[i == last ? first : i + 1];
      area += static_cast<long double>(a.x) * b.y - static_cast<long double>(b.x) * a.y;
    }
    first = last + 1;
  }
  return area;
}

}  // namespace

void EmboldenOutline(GlyphOutline* outline, int32_t size) {
  if (outline == nullptr || outline->numContours <= 0) return;
  // Integer division: sizes from -59 to 59 give 0 and leave the shape as it was, while 120 gives
  // 2.
  const long double w = size / 60;
  // Edges are measured on this copy, because the outline's points move during the loop and a moved
  // neighbour would bend the next normal.
  const std::vector<GlyphPoint> original(outline->points);
  const int32_t numPoints = static_cast<int32_t>(original.size());
  // The offset runs along the negated edge normals, which point away from the ink for contours that
  // turn anticlockwise (y up). TrueType outer contours turn clockwise: there the offset is reversed so
  // that the points still move outward and the glyph grows.
  const long double offset = OutlineArea(*outline, original) < 0 ? -w : w;
  int32_t first = 0;
  for (int32_t c = 0; c < outline->numContours && c < static_cast<int32_t>(outline->contourEnds.size()); ++c) {
    const int32_t last = std::min(outline->contourEnds[c], numPoints - 1);
    for (int32_t i = first; i <= last; ++i) {
      const GlyphPoint& p = original[i];
      const GlyphPoint& prev = original[i == first ? last : i - 1];
      const GlyphPoint& next = original[i == last ? first : i + 1];
      const long double dx1 = static_cast<long double>(p.x) - prev.x;
      const long double dy1 = static_cast<long double>(p.y) - prev.y;
      const long double dx2 = static_cast<long double>(next.x) - p.x;
      const long double dy2 = static_cast<long double>(next.y) - p.y;
      const long double len1 = std::sqrt(dx1 * dx1 + dy1 * dy1);
      const long double len2 = std::sqrt(dx2 * dx2 + dy2 * dy2);
      if (len1 == 0 || len2 == 0) continue;
      // Unit normals of both edges, negated.
      const long double nax = dy1 / len1, nay = -dx1 / len1;
      const long double nbx = dy2 / len2, nby = -dx2 / len2;
      // The sine of the turn between the two edges; near 0 they are parallel and the division
      // below would blow up.
      const long double k = nax * nby - nay * nbx;
      long double x, y;
      if (std::fabs(k) > 0.01L) {
        // Intersects the two edges after each is moved by offset along its normal. For an
        // anticlockwise square from 0 to 100 with w = 2, the corners move to -2 and 102, and the
        // added w shifts them to 0 and 104, so the left and bottom sides stay in place.
        x = (k * p.x + (nby - nay) * offset) / k + w;
        y = (k * p.y + (nax - nbx) * offset) / k + w;
      } else {
        // For nearly parallel edges the mean of both normals replaces the intersection: a straight
        // run moves by the full offset, and where the path doubles back the normals cancel and
        // just the shift by w remains.
        x = p.x + (nax + nbx) * offset / 2 + w;
        y = p.y + (nay + nby) * offset / 2 + w;
      }
      constexpr long double kLow = std::numeric_limits<int32_t>::min();
      constexpr long double kHigh = std::numeric_limits<int32_t>::max();
      // Clamped before the cast, since converting a floating-point value outside the int32_t range
      // is undefined behaviour.
      outline->points[i].x = static_cast<int32_t>(std::nearbyint(std::clamp(x, kLow, kHigh)));
      outline->points[i].y = static_cast<int32_t>(std::nearbyint(std::clamp(y, kLow, kHigh)));
    }
    first = last + 1;
  }
}

}  // namespace render
