// Text drawing and measuring (see text_draw.h).
#include "render/text_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "base/fpu.h"
#include "base/strutil.h"
#include "render/aa_raster.h"
#include "render/codepages.h"
#include "render/font_manager.h"
#include "render/glyph_cache.h"

namespace render {

namespace {

using Real = long double;

constexpr Real kPpp = static_cast<Real>(kPixelsPerPoint);
constexpr Real kReduce = static_cast<Real>(kSmallCapsScale);
constexpr Real kShear = static_cast<Real>(kItalicShear);

// Matrix entries of the 4 x 4 row-major matrix.
constexpr int kM00 = 0, kM01 = 1, kM10 = 4, kM11 = 5, kT0 = 12, kT1 = 13;

int32_t RoundToInt(Real value) { return RoundExtendedToInt(value); }

Real TruncReal(Real value) { return std::isnan(value) ? 0 : std::trunc(value); }

Real Upem(const TrueTypeFont* font) { return font->unitsPerEm != 0 ? static_cast<Real>(font->unitsPerEm) : 1; }

// The x ratio of a glyph: 0.7 for small capitals, the sub- or superscript x size over units per em.
Real XRatio(const TrueTypeFont* font, uint32_t glyphFlags) {
  Real ratio = 1;
  if (glyphFlags & kGlyphReduced) ratio *= kReduce;
  if (glyphFlags & kGlyphSuperscript) {
    ratio *= font->superscriptXSize / Upem(font);
  } else if (glyphFlags & kGlyphSubscript) {
    ratio *= font->subscriptXSize / Upem(font);
  }
  return ratio;
}

// A copy of the format with its sizes bounded.
CharFormat BoundedFormat(const CharFormat* format) {
  CharFormat f = *format;
  f.height = std::clamp(f.height, 0, kMaxTextPoints);
  f.width = std::clamp(f.width, 0, kMaxTextPoints);
  return f;
}

// The roundings of a placement that a whole-pixel translation of the text could change: the final
// x and y of each point (TransformGlyphPoint adds the translation last, then rounds). A value v and a
// translation t (a multiple of 256 below kShiftLimit) round to round(v) + t when v lies below
// kShiftLimit and further than kTieMargin from a tie: the sum of the two is then formed with an error
// below that margin (extended precision keeps 64 bits; the margin also covers 53).
constexpr Real kShiftLimit = Real{1} * (int64_t{1} << 29);
constexpr Real kTieMargin = 4 * Real{1} * (int64_t{1} << 30) * std::numeric_limits<Real>::epsilon();

class PlacementProbe {
 public:
  void Note(Real value) {
    if (!(std::fabs(value) < kShiftLimit) || std::fabs(value - std::nearbyint(value)) > Real{0.5} - kTieMargin) {
      shiftable_ = false;
    }
  }
  bool Shiftable() const { return shiftable_; }

 private:
  bool shiftable_ = true;
};

// The first step of TransformGlyphPoint: the point scaled to the format's size (u along the text,
// pen position included; v down from the top), in 1/256 point before the matrix.
void PlaceUV(const TrueTypeFont* font, const CharFormat* format, uint32_t glyphFlags, int32_t x, int32_t y,
             int32_t penX, Real* outU, Real* outV) {
  const Real upem = Upem(font);
  Real X = x;
  Real Y = -static_cast<Real>(y);
  if (glyphFlags & kGlyphReduced) {
    X *= kReduce;
    Y *= kReduce;
  }
  if (glyphFlags & kGlyphSuperscript) {
    Y = (Y - font->superscriptYOffset) * font->superscriptYSize / upem;
    X = X * font->superscriptXSize / upem;
  } else if (glyphFlags & kGlyphSubscript) {
    Y = (Y + font->subscriptYOffset) * font->subscriptYSize / upem;
    X = X * font->subscriptXSize / upem;
  }
  *outU = X * format->width * 256 / upem + penX;
  *outV = (Y + static_cast<Real>(font->winAscent)) * format->height * 256 / upem;
}

// The second step: the matrix and the translation, before rounding (device units).
Real DeviceX(const CharFormat* format, Real u, Real v) {
  const float* m = format->matrix;
  return u * m[kM00] * kPpp + v * m[kM01] + m[kT0];
}
Real DeviceY(const CharFormat* format, Real u, Real v) {
  const float* m = format->matrix;
  return u * m[kM10] + v * m[kM11] * kPpp + m[kT1];
}

// TransformGlyphPoint before its rounding: the placed x and y in device units.
void PlacePoint(const TrueTypeFont* font, const CharFormat* format, uint32_t glyphFlags, int32_t x, int32_t y,
                int32_t penX, Real* outX, Real* outY) {
  Real u = 0, v = 0;
  PlaceUV(font, format, glyphFlags, x, y, penX, &u, &v);
  *outX = DeviceX(format, u, v);
  *outY = DeviceY(format, u, v);
}

// The device x of the pen (TransformGlyphPoint of the point (0, 0)) for the pen positions of one
// text: u is the pen position itself (0 scaled is 0), and v is worked out once per glyph-flag
// combination.
class PenOrigin {
 public:
  PenOrigin(const TrueTypeFont* font, const CharFormat* format) : font_(font), format_(format) {}
  int32_t X(uint32_t glyphFlags, int32_t pen) {
    const uint32_t at = glyphFlags & kFlagCombinations;
    if (!known_[at]) {
      Real u = 0;
      PlaceUV(font_, format_, at, 0, 0, 0, &u, &v_[at]);
      known_[at] = true;
    }
    return RoundToInt(DeviceX(format_, static_cast<Real>(pen), v_[at]));
  }

 private:
  static constexpr uint32_t kFlagCombinations = kGlyphReduced | kGlyphSuperscript | kGlyphSubscript;
  const TrueTypeFont* font_;
  const CharFormat* format_;
  bool known_[kFlagCombinations + 1] = {};
  Real v_[kFlagCombinations + 1] = {};
};

// TransformGlyphPoint, telling the probe (when given) of its roundings.
void PlaceAndRound(const TrueTypeFont* font, const CharFormat* format, uint32_t glyphFlags, int32_t x, int32_t y,
                   int32_t penX, int32_t* outX, int32_t* outY, PlacementProbe* probe) {
  Real px = 0, py = 0;
  PlacePoint(font, format, glyphFlags, x, y, penX, &px, &py);
  if (probe != nullptr) {
    probe->Note(px);
    probe->Note(py);
  }
  *outX = RoundToInt(px);
  *outY = RoundToInt(py);
}

// Cells of the shared buffer, or of the call's own when the font manager has not made one.
class CellsForCall {
 public:
  CellsForCall() : cells_(SharedCoverageCells()) {
    if (cells_ == nullptr) {
      own_ = new (std::nothrow) CoverageCellBuffer;
      if (own_ != nullptr && !own_->Reserve(kCoverageCellsInitial)) {
        delete own_;
        own_ = nullptr;
      }
      cells_ = own_;
    }
  }
  ~CellsForCall() { delete own_; }
  CellsForCall(const CellsForCall&) = delete;
  CellsForCall& operator=(const CellsForCall&) = delete;
  CoverageCellBuffer* Get() const { return cells_; }

 private:
  CoverageCellBuffer* cells_;
  CoverageCellBuffer* own_ = nullptr;
};

// A rectangle of device units added as one closed contour, turning as the outer contours of
// TrueType glyphs do once placed, so that overlapping ink adds up instead of cancelling.
void AddRectangle(PathSink& sink, int32_t x0, int32_t top, int32_t x1, int32_t thickness) {
  const int32_t bottom = static_cast<int32_t>(std::clamp<int64_t>(int64_t{top} + thickness, INT32_MIN, INT32_MAX));
  sink.MoveTo(x0, top);
  sink.LineTo(x1, top);
  sink.LineTo(x1, bottom);
  sink.LineTo(x0, bottom);
  sink.LineTo(x0, top);
}

// Up to the next whole pixel (1/256 pixel units).
int32_t CeilPixel(int32_t v) {
  return static_cast<int32_t>(std::min<int64_t>((int64_t{v} + 255) & ~int64_t{255}, INT32_MAX & ~255));
}

// Adds an underline or strikeout bar: its top the placed point (0, position), its thickness the
// vertical scaling of `size`, its length the glyph's advance plus the extra spacing.
void AddBar(PathSink& sink, const TrueTypeFont* font, const CharFormat* f, uint32_t glyphFlags, uint32_t placeFlags,
            int32_t position, int32_t size, int32_t advance, int32_t penX, int32_t bbox[4], PlacementProbe* probe) {
  int32_t x = 0, y = 0;
  PlaceAndRound(font, f, placeFlags, 0, position, penX, &x, &y, probe);
  const int32_t thickness = ScaleVertical(font, f, size);
  const int32_t length = ScaleHorizontal(font, f, glyphFlags, advance + f->extraSpacing);
  const int32_t x0 = CeilPixel(x);
  const int32_t x1 = CeilPixel(static_cast<int32_t>(std::clamp<int64_t>(int64_t{x} + length, INT32_MIN, INT32_MAX)));
  AddRectangle(sink, x0, y, x1, thickness);
  bbox[0] = std::min({bbox[0], x0, x1});
  bbox[2] = std::max({bbox[2], x0, x1});
  bbox[1] = std::min({bbox[1], y, y + std::min(thickness, 0)});
  bbox[3] = std::max({bbox[3], y, y + std::max(thickness, 0)});
}

// The pixel rectangle that can be drawn: bounds cut to clip; false when empty.
bool DrawWindow(const PixelSurface* surface, const RasterRect* bounds, const RasterRect* clip, RasterBox* window) {
  int64_t left = 0, top = 0, right = surface->width, bottom = surface->height;
  for (const RasterRect* r : {bounds, clip}) {
    if (r == nullptr) continue;
    left = std::max<int64_t>(left, r->x);
    top = std::max<int64_t>(top, r->y);
    right = std::min<int64_t>(right, int64_t{r->x} + r->width);
    bottom = std::min<int64_t>(bottom, int64_t{r->y} + r->height);
  }
  if (left >= right || top >= bottom) return false;
  *window = RasterBox{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right),
                      static_cast<int32_t>(bottom)};
  return true;
}

// A glyph drawn straight onto a surface: the pixels that can be drawn (DrawWindow).
struct GlyphTarget {
  const PixelSurface* surface;
  RasterBox window;
};

// Adds the glyph's placed outline and its underline and strikeout to the rasterizer, and their box
// (1/256 pixel) to bbox. *loaded false: the outline could not be loaded (nothing is drawn then).
// With a target, a glyph without bars is clipped to the part of its box inside the target's window
// and, that part being of a glyph's size, summed per pixel as it is built (the same pixels).
base::StatusCode AddGlyphPath(CoverageRasterizer& raster, const TrueTypeFont* font, const CharFormat* f, uint32_t glyph,
                              uint32_t glyphFlags, int32_t penX, int32_t bbox[4], PlacementProbe* probe, bool* loaded,
                              const GlyphTarget* target = nullptr) {
  *loaded = false;
  GlyphOutline outline;
  try {
    if (LoadGlyphOutline(font, &outline, glyph) != base::kSuccess) return base::kSuccess;
    if (f->effects & kEffectBold) EmboldenOutline(&outline, static_cast<int32_t>(font->unitsPerEm));
  } catch (const std::bad_alloc&) {
    return base::kErrorOutOfMemory;
  }
  *loaded = true;
  for (GlyphPoint& p : outline.points) {
    int32_t x = p.x;
    if (f->effects & kEffectItalic) {
      x = RoundToInt(static_cast<Real>(x) + RoundToInt(static_cast<Real>(p.y) * kShear));
    }
    PlaceAndRound(font, f, glyphFlags, x, p.y, penX, &p.x, &p.y, probe);
    bbox[0] = std::min(bbox[0], p.x);
    bbox[1] = std::min(bbox[1], p.y);
    bbox[2] = std::max(bbox[2], p.x);
    bbox[3] = std::max(bbox[3], p.y);
  }
  raster.Reset();
  if (target != nullptr && (f->effects & (kEffectUnderline | kEffectStrikeout)) == 0 && outline.numPoints > 0) {
    // The pixels the placed points reach (curves stay within their points), cut to the window.
    const int64_t left = std::max<int64_t>(target->window.left, bbox[0] >> 8);
    const int64_t top = std::max<int64_t>(target->window.top, bbox[1] >> 8);
    const int64_t right = std::min<int64_t>(target->window.right, (int64_t{bbox[2]} >> 8) + 1);
    const int64_t bottom = std::min<int64_t>(target->window.bottom, (int64_t{bbox[3]} >> 8) + 1);
    if (left < right && top < bottom) {
      const RasterRect box{static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
                           static_cast<int32_t>(bottom - top)};
      raster.ClipToGrid(target->surface, &box);
    }
  }
  if (outline.numContours > 0 && outline.numPoints > 0) {
    OutlineToPath(raster, outline.contourEnds.data(), outline.numContours, outline.points.data(), outline.numPoints);
  }
  if (f->effects & (kEffectUnderline | kEffectStrikeout)) {
    uint32_t advance = 0;
    int32_t bearing = 0;
    GetGlyphMetrics(font, glyph, &advance, &bearing);
    const int32_t adv = static_cast<int32_t>(std::min<uint32_t>(advance, 0xFFFF));
    if (f->effects & kEffectUnderline) {
      AddBar(raster, font, f, glyphFlags, glyphFlags, font->underlinePosition, font->underlineThickness, adv, penX,
             bbox, probe);
    }
    if (f->effects & kEffectStrikeout) {
      AddBar(raster, font, f, glyphFlags, glyphFlags & ~kGlyphReduced, font->strikeoutPosition, font->strikeoutSize,
             adv, penX, bbox, probe);
    }
  }
  return base::kSuccess;
}

// Nothing of the box (1/256 pixel) over the window: the glyph's cells need not be swept.
bool OutsideWindow(const int64_t bbox[4], const RasterBox& window) {
  return (bbox[2] >> 8) < window.left - 1 || (bbox[0] >> 8) >= window.right || (bbox[3] >> 8) < window.top - 1 ||
         (bbox[1] >> 8) >= window.bottom;
}

base::StatusCode DrawUncachedGlyph(const PixelSurface* surface, const TrueTypeFont* font, const CharFormat* f,
                                   uint32_t glyph, uint32_t glyphFlags, int32_t penX, const RasterRect* bounds,
                                   const RasterRect* clip, const RasterBox& window, CoverageCellBuffer* cells) {
  int32_t bbox[4] = {INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  CoverageRasterizer raster(cells);
  bool loaded = false;
  const GlyphTarget target{surface, window};
  const base::StatusCode status =
      AddGlyphPath(raster, font, f, glyph, glyphFlags, penX, bbox, nullptr, &loaded, &target);
  if (status != base::kSuccess || !loaded || !raster.HasPieces()) return status;
  const int64_t box[4] = {bbox[0], bbox[1], bbox[2], bbox[3]};
  if (OutsideWindow(box, window)) return base::kSuccess;
  raster.Fill(surface, f->color, bounds, clip);
  return base::kSuccess;
}

// The whole-pixel translation of the format (its translation in 1/256 pixel), when the cache can
// serve it: multiples of 256 below the shift limit.
bool CacheShift(const CharFormat* f, int32_t* dx, int32_t* dy) {
  const Real t[2] = {f->matrix[kT0], f->matrix[kT1]};
  for (Real v : t) {
    if (!(std::fabs(v) < kShiftLimit) || v != std::floor(v / 256) * 256) return false;
  }
  *dx = static_cast<int32_t>(t[0] / 256);
  *dy = static_cast<int32_t>(t[1] / 256);
  return true;
}

// The key of the format's glyphs (glyph, glyph flags and pen position left at 0).
GlyphCacheKey FormatKeyOf(const TrueTypeFont* font, const CharFormat* f) {
  GlyphCacheKey key{};
  key.fontSerial = font->serial;
  key.flags = (f->effects & (kEffectBold | kEffectItalic | kEffectUnderline | kEffectStrikeout)) << 8;
  key.height = f->height;
  key.width = f->width;
  // The spacing only lengthens the bars.
  key.extraSpacing = (f->effects & (kEffectUnderline | kEffectStrikeout)) ? f->extraSpacing : 0;
  const int matrix[4] = {kM00, kM01, kM10, kM11};
  for (int i = 0; i < 4; ++i) std::memcpy(&key.matrix[i], &f->matrix[matrix[i]], sizeof(float));
  return key;
}

// What one drawing call shares between its glyphs: the surface, font and format, the drawing window,
// the cell buffer, the cache (with the format's key and whole-pixel translation) and the blender of
// the colour, bounds and clip.
class GlyphDrawing {
 public:
  GlyphDrawing(const PixelSurface* surface, const TrueTypeFont* font, const CharFormat* f, const RasterRect* bounds,
               const RasterRect* clip)
      : surface_(surface), font_(font), f_(f), bounds_(bounds), clip_(clip), blender_(surface, bounds, clip, f->color) {
    visible_ = DrawWindow(surface, bounds, clip, &window_);
    cached_ = cache_.Held() && CacheShift(f, &dx_, &dy_);
    if (cached_) {
      key_ = FormatKeyOf(font, f);
      origin_ = *f;
      origin_.matrix[kT0] = 0;
      origin_.matrix[kT1] = 0;
    }
  }
  CoverageCellBuffer* Cells() const { return cells_.Get(); }
  bool Visible() const { return visible_; }
  const GlyphCacheLock& Cache() const { return cache_; }

  base::StatusCode Draw(uint32_t glyph, uint32_t glyphFlags, int32_t penX) {
    if (!visible_) return base::kSuccess;
    if (cached_) {
      const GlyphCacheEntry* entry = Cached(glyph, glyphFlags, penX);
      if (entry != nullptr && !entry->drawUncached) {
        if (entry->empty) return base::kSuccess;
        const int64_t box[4] = {int64_t{entry->bbox[0]} + dx_ * 256, int64_t{entry->bbox[1]} + dy_ * 256,
                                int64_t{entry->bbox[2]} + dx_ * 256, int64_t{entry->bbox[3]} + dy_ * 256};
        if (!OutsideWindow(box, window_)) blender_.Blend(*entry, dx_, dy_);
        return base::kSuccess;
      }
    }
    return DrawUncachedGlyph(surface_, font_, f_, glyph, glyphFlags, penX, bounds_, clip_, window_, cells_.Get());
  }

 private:
  // The cache's entry of the glyph, made at translation 0 on a miss; null when the glyph cannot be
  // kept (it is then drawn uncached).
  const GlyphCacheEntry* Cached(uint32_t glyph, uint32_t glyphFlags, int32_t penX) {
    GlyphCacheKey key = key_;
    key.glyph = glyph;
    key.flags |= glyphFlags & 0xFF;
    key.penX = penX;
    if (const GlyphCacheEntry* found = cache_.Find(key)) return found;
    GlyphCacheEntry entry;
    std::fill(entry.bbox, entry.bbox + 2, INT32_MAX);
    std::fill(entry.bbox + 2, entry.bbox + 4, INT32_MIN);
    CoverageRasterizer raster(cells_.Get());
    PlacementProbe probe;
    bool loaded = false;
    if (AddGlyphPath(raster, font_, &origin_, glyph, glyphFlags, penX, entry.bbox, &probe, &loaded) != base::kSuccess ||
        PathCellsDropped(&raster.State())) {
      return nullptr;
    }
    if (loaded && raster.CellCount() > 0) {
      CoverageCell* first = cells_.Get()->Cells();
      CoverageCell* end = first + raster.CellCount();
      SortCoverageCells(first, end);
      entry.drawUncached = !probe.Shiftable() || !MakeGlyphWeights(first, end, &entry);
      if (entry.drawUncached) entry.weights.reset();
    }
    return cache_.Insert(key, std::move(entry));
  }

  const PixelSurface* surface_;
  const TrueTypeFont* font_;
  const CharFormat* f_;
  const RasterRect* bounds_;
  const RasterRect* clip_;
  CellsForCall cells_;
  GlyphCacheLock cache_;
  GlyphBlender blender_;
  RasterBox window_{};
  bool visible_ = false;
  bool cached_ = false;
  int32_t dx_ = 0, dy_ = 0;
  GlyphCacheKey key_{};
  CharFormat origin_{};
};

template <typename Char>
uint16_t CharacterOf(Char c, int32_t charset);
template <>
uint16_t CharacterOf<char>(char c, int32_t charset) {
  uint16_t ch = 0;
  CharsetToUnicode(static_cast<uint8_t>(c), &ch, charset);
  return ch;
}
template <>
uint16_t CharacterOf<uint16_t>(uint16_t c, int32_t /*charset*/) {
  return c;
}

template <typename Char>
uint32_t TextLengthOf(const Char* text, int32_t length) {
  if (length >= 0) return static_cast<uint32_t>(length);
  uint32_t n = 0;
  while (text[n] != 0 && n < INT32_MAX) ++n;
  return n;
}

// What DrawText and MeasureText work out for one character of a text under one format, translation
// aside: the character after case mapping, its glyph flags and glyph, its measured advance (1/256
// pixel, MeasureText's) and its pen step (1/256 point, DrawText's).
struct CharFacts {
  uint16_t character;
  uint32_t flags;
  uint32_t glyph;
  int32_t measured;
  int32_t penStep;
};

// `origin`: the bounded format with its translation at 0.
template <typename Char>
CharFacts FactsOf(const TrueTypeFont* font, const CharFormat* origin, Char c) {
  CharFacts facts{};
  facts.character = CharacterOf<Char>(c, origin->charset);
  ApplyCaseMapping(origin, &facts.character, &facts.flags);
  MapCharToGlyph(font, facts.character, &facts.glyph);
  uint32_t advance = 0;
  int32_t bearing = 0;
  GetGlyphMetrics(font, facts.glyph, &advance, &bearing);
  int32_t y = 0;
  const int64_t step = int64_t{advance} + origin->extraSpacing;
  TransformGlyphPoint(font, origin, facts.flags, static_cast<int32_t>(std::clamp<int64_t>(step, INT32_MIN, INT32_MAX)),
                      0, 0, &facts.measured, &y);
  facts.penStep = ScaleAdvance(font, origin, facts.flags, static_cast<int32_t>(advance));
  return facts;
}

// Everything FactsOf reads of a format and its font.
struct FactsSignature {
  uint64_t fontSerial;
  uint32_t effects;
  int32_t charset;
  int32_t height;
  int32_t width;
  int32_t extraSpacing;
  uint32_t matrix[4];  // bits of m00, m01, m10, m11
};

FactsSignature SignatureOf(const TrueTypeFont* font, const CharFormat* origin) {
  FactsSignature s{};
  s.fontSerial = font->serial;
  s.effects = origin->effects;
  s.charset = origin->charset;
  s.height = origin->height;
  s.width = origin->width;
  s.extraSpacing = origin->extraSpacing;
  const int matrix[4] = {kM00, kM01, kM10, kM11};
  for (int i = 0; i < 4; ++i) std::memcpy(&s.matrix[i], &origin->matrix[matrix[i]], sizeof(float));
  return s;
}

// The facts of the 256 byte values under one format, filled as the bytes come.
struct ByteFactsTable {
  bool used = false;
  FactsSignature signature{};
  bool known[256] = {};
  CharFacts facts[256] = {};
  bool heightKnown = false;
  int32_t height = 0;  // GetFontHeight of the format
};

// Formats whose byte facts are kept (a page of text uses a few); the tables are used under the glyph
// cache's lock, and the oldest one is refilled for a new format.
constexpr uint32_t kByteFactsTables = 8;
ByteFactsTable g_byteFacts[kByteFactsTables];
uint32_t g_byteFactsNext = 0;

// The facts of a text's characters: from the table of the format for byte text while the cache is
// held, else worked out each time.
template <typename Char>
class CharFactsSource {
 public:
  CharFactsSource(const TrueTypeFont* font, const CharFormat* origin, const GlyphCacheLock& cache)
      : font_(font), origin_(origin) {
    if constexpr (sizeof(Char) == 1) {
      if (!cache.Held()) return;
      const FactsSignature signature = SignatureOf(font, origin);
      for (ByteFactsTable& t : g_byteFacts) {
        if (t.used && std::memcmp(&t.signature, &signature, sizeof signature) == 0) {
          table_ = &t;
          return;
        }
      }
      table_ = &g_byteFacts[g_byteFactsNext];
      g_byteFactsNext = (g_byteFactsNext + 1) % kByteFactsTables;
      table_->used = true;
      table_->signature = signature;
      std::fill(std::begin(table_->known), std::end(table_->known), false);
      table_->heightKnown = false;
    }
  }
  CharFacts Get(Char c) {
    if (table_ == nullptr) return FactsOf<Char>(font_, origin_, c);
    const uint8_t byte = static_cast<uint8_t>(c);
    if (!table_->known[byte]) {
      table_->facts[byte] = FactsOf<Char>(font_, origin_, c);
      table_->known[byte] = true;
    }
    return table_->facts[byte];
  }
  // GetFontHeight of the format.
  int32_t FontHeight() {
    if (table_ != nullptr && table_->heightKnown) return table_->height;
    int32_t height = 0;
    GetFontHeight(font_, origin_, &height);
    if (table_ != nullptr) {
      table_->height = height;
      table_->heightKnown = true;
    }
    return height;
  }

 private:
  const TrueTypeFont* font_;
  const CharFormat* origin_;
  ByteFactsTable* table_ = nullptr;
};

template <typename Char>
base::StatusCode DrawTextT(const PixelSurface* surface, const Char* text, int32_t length, const TrueTypeFont* font,
                           const CharFormat* format, const TextRect* rect, const RasterBox* clip) {
  if (surface == nullptr || text == nullptr || font == nullptr || format == nullptr || rect == nullptr) {
    return base::kInvalidArg;
  }
  base::X87ExtendedPrecisionScope precision;
  CharFormat f = BoundedFormat(format);
  const int32_t left = RoundToInt(rect->left), top = RoundToInt(rect->top);
  const int32_t right = RoundToInt(rect->right), bottom = RoundToInt(rect->bottom);
  f.matrix[kT0] = static_cast<float>(static_cast<Real>(left) * 256);
  f.matrix[kT1] = static_cast<float>(static_cast<Real>(top) * 256);
  const RasterRect bounds{left, top, static_cast<int32_t>(std::clamp<int64_t>(int64_t{right} - left, 0, INT32_MAX)),
                          static_cast<int32_t>(std::clamp<int64_t>(int64_t{bottom} - top, 0, INT32_MAX))};
  RasterRect clipRect{};
  if (clip != nullptr) {
    clipRect = RasterRect{clip->left, clip->top,
                          static_cast<int32_t>(std::clamp<int64_t>(int64_t{clip->right} - clip->left, 0, INT32_MAX)),
                          static_cast<int32_t>(std::clamp<int64_t>(int64_t{clip->bottom} - clip->top, 0, INT32_MAX))};
  }
  const RasterRect* clipArg = clip != nullptr ? &clipRect : nullptr;
  GlyphDrawing drawing(surface, font, &f, &bounds, clipArg);
  if (drawing.Cells() == nullptr) return base::kErrorOutOfMemory;
  if (!drawing.Visible()) return base::kSuccess;  // no glyph can draw a pixel
  CharFormat origin = f;
  origin.matrix[kT0] = 0;
  origin.matrix[kT1] = 0;
  CharFactsSource<Char> facts(font, &origin, drawing.Cache());
  PenOrigin penOrigin(font, &f);
  const uint32_t count = TextLengthOf(text, length);
  int32_t pen = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const CharFacts c = facts.Get(text[i]);
    const int32_t pixel = penOrigin.X(c.flags, pen) >> 8;
    if (pixel >= right || (clip != nullptr && pixel >= clip->right)) break;
    const base::StatusCode status = drawing.Draw(c.glyph, c.flags, pen);
    if (status != base::kSuccess) return status;
    pen = static_cast<int32_t>(std::clamp<int64_t>(int64_t{pen} + c.penStep, INT32_MIN, INT32_MAX));
  }
  return base::kSuccess;
}

template <typename Char>
base::StatusCode MeasureTextT(const TrueTypeFont* font, const Char* text, int32_t length, int32_t* advances,
                              const CharFormat* format, TextExtent* extent) {
  if (font == nullptr || format == nullptr || extent == nullptr) return base::kInvalidArg;
  *extent = TextExtent{};
  if (text == nullptr && length != 0) return base::kInvalidArg;
  base::X87ExtendedPrecisionScope precision;
  CharFormat f = BoundedFormat(format);
  f.matrix[kT0] = 0;
  f.matrix[kT1] = 0;
  const uint32_t count = text != nullptr ? TextLengthOf(text, length) : 0;
  GlyphCacheLock cache;
  CharFactsSource<Char> facts(font, &f, cache);
  int64_t total = 0;
  for (uint32_t i = 0; i < count; ++i) {
    const int32_t x = facts.Get(text[i]).measured;
    if (advances != nullptr) advances[i] = x;
    total += x;
  }
  const int32_t height = facts.FontHeight();
  extent->width = static_cast<int32_t>(std::clamp<int64_t>(total, INT32_MIN, INT32_MAX));
  extent->height = static_cast<int32_t>((int64_t{height} + 128) >> 8);
  return base::kSuccess;
}

}  // namespace

// --- Scaling ---

int32_t RoundExtendedToInt(long double value) {
  if (std::isnan(value)) return 0;
  constexpr Real kLow = std::numeric_limits<int32_t>::min();
  constexpr Real kHigh = std::numeric_limits<int32_t>::max();
  value = std::clamp(value, kLow, kHigh);
#if defined(__i386__) || defined(__x86_64__)
  // The x87 rounds to the nearest integer, ties to even, in its default rounding mode (the libm
  // call saves and restores the control word on every call: most of the glyph time).
  long double rounded;
  __asm__("frndint" : "=t"(rounded) : "0"(value));
  return static_cast<int32_t>(rounded);
#else
  return static_cast<int32_t>(std::nearbyint(value));
#endif
}

void TransformGlyphPoint(const TrueTypeFont* font, const CharFormat* format, uint32_t glyphFlags, int32_t x, int32_t y,
                         int32_t penX, int32_t* outX, int32_t* outY) {
  PlaceAndRound(font, format, glyphFlags, x, y, penX, outX, outY, nullptr);
}

int32_t ScaleHorizontal(const TrueTypeFont* font, const CharFormat* format, uint32_t glyphFlags, int32_t distance) {
  const Real h =
      TruncReal(static_cast<Real>(distance) * format->width * 256 / Upem(font)) * kPpp * XRatio(font, glyphFlags);
  return RoundToInt(h * format->matrix[kM00]);
}

int32_t ScaleVertical(const TrueTypeFont* font, const CharFormat* format, int32_t distance) {
  return RoundToInt(TruncReal(static_cast<Real>(distance) * format->height * 256 / Upem(font)) * kPpp *
                    format->matrix[kM11]);
}

int32_t ScaleAdvance(const TrueTypeFont* font, const CharFormat* format, uint32_t glyphFlags, int32_t advance) {
  const Real step = (static_cast<Real>(advance) + format->extraSpacing) * format->width * 256 / Upem(font);
  return RoundToInt(step * XRatio(font, glyphFlags));
}

// --- Drawing ---

base::StatusCode DrawGlyph(const PixelSurface* surface, const TrueTypeFont* font, const CharFormat* format,
                           uint16_t character, uint32_t glyphFlags, int32_t penX, const RasterRect* bounds,
                           const RasterRect* clip) {
  if (surface == nullptr || font == nullptr || format == nullptr) return base::kInvalidArg;
  base::X87ExtendedPrecisionScope precision;
  const CharFormat f = BoundedFormat(format);
  GlyphDrawing drawing(surface, font, &f, bounds, clip);
  if (drawing.Cells() == nullptr) return base::kErrorOutOfMemory;
  uint32_t glyph = 0;
  MapCharToGlyph(font, character, &glyph);
  return drawing.Draw(glyph, glyphFlags, penX);
}

base::StatusCode DrawTextAnsi(const PixelSurface* surface, const char* text, int32_t length, const TrueTypeFont* font,
                              const CharFormat* format, const TextRect* rect, const RasterBox* clip) {
  return DrawTextT<char>(surface, text, length, font, format, rect, clip);
}

base::StatusCode DrawTextWide(const PixelSurface* surface, const uint16_t* text, int32_t length,
                              const TrueTypeFont* font, const CharFormat* format, const TextRect* rect,
                              const RasterBox* clip) {
  return DrawTextT<uint16_t>(surface, text, length, font, format, rect, clip);
}

// --- Measuring ---

base::StatusCode MeasureTextAnsi(const PixelSurface* /*surface*/, const TrueTypeFont* font, const char* text,
                                 int32_t length, int32_t* advances, const CharFormat* format, TextExtent* extent) {
  return MeasureTextT<char>(font, text, length, advances, format, extent);
}

base::StatusCode MeasureTextWide(const PixelSurface* /*surface*/, const TrueTypeFont* font, const uint16_t* text,
                                 int32_t length, int32_t* advances, const CharFormat* format, TextExtent* extent) {
  return MeasureTextT<uint16_t>(font, text, length, advances, format, extent);
}

base::StatusCode GetFontHeight(const TrueTypeFont* font, const CharFormat* format, int32_t* height) {
  if (font == nullptr || format == nullptr || height == nullptr) return base::kInvalidArg;
  base::X87ExtendedPrecisionScope precision;
  const CharFormat f = BoundedFormat(format);
  const int64_t units = int64_t{font->typoAscender} + std::llabs(int64_t{font->typoDescender}) + font->typoLineGap;
  *height = ScaleVertical(font, &f, static_cast<int32_t>(std::clamp<int64_t>(units, INT32_MIN, INT32_MAX)));
  return base::kSuccess;
}

base::StatusCode GetFontMetrics(const TrueTypeFont* font, const CharFormat* format, float metrics[3]) {
  if (font == nullptr || format == nullptr || metrics == nullptr) return base::kInvalidArg;
  base::X87ExtendedPrecisionScope precision;
  const CharFormat f = BoundedFormat(format);
  const auto clampUnits = [](uint32_t v) { return static_cast<int32_t>(std::min<uint32_t>(v, INT32_MAX)); };
  metrics[0] = static_cast<float>(static_cast<Real>(ScaleVertical(font, &f, clampUnits(font->winAscent))) / 256);
  metrics[1] = static_cast<float>(static_cast<Real>(ScaleVertical(font, &f, clampUnits(font->winDescent))) / 256);
  metrics[2] = 0;
  return base::kSuccess;
}

// --- Samples ---

base::StatusCode DrawFontSample(const PixelSurface* surface, const char* faceName, int32_t points, uint32_t color,
                                const TextRect* rect, const RasterBox* clip, uint32_t* unicodeRange) {
  if (surface == nullptr || faceName == nullptr || rect == nullptr) return base::kInvalidArg;
  uint32_t at = 0;
  const base::StatusCode found = FindRegisteredFont(faceName, nullptr, &at);
  if (found != base::kSuccess) return found;
  FontRegistryEntry entry{};
  GetRegistryEntry(at, &entry);
  const bool symbol = entry.nameKind == kNameKindSymbol;
  TrueTypeFont* font = nullptr;
  base::StatusCode status = OpenFontByName(faceName, &font);
  if (status != base::kSuccess) return status;
  CharFormat format = DefaultCharFormat(color);
  format.effects = 0;
  format.height = format.width = points;
  format.charset = symbol ? static_cast<int32_t>(kCharsetSymbol) : 0;
  if (!symbol) {
    status = DrawTextAnsi(surface, faceName, -1, font, &format, rect, clip);
  } else {
    TrueTypeFont* arial = nullptr;
    status = OpenFontByName("Arial", &arial);
    if (status == base::kSuccess) {
      CharFormat nameFormat = format;
      nameFormat.charset = 0;
      status = DrawTextAnsi(surface, faceName, -1, arial, &nameFormat, rect, clip);
      int32_t height = 0;
      GetFontHeight(arial, &nameFormat, &height);
      ReleaseFont(&arial);
      TextRect next = *rect;
      next.top += static_cast<float>(height) / 256.0f;
      if (status == base::kSuccess) status = DrawTextAnsi(surface, "AaBbCc", -1, font, &format, &next, clip);
    }
  }
  if (unicodeRange != nullptr) *unicodeRange = font->unicodeRange1 | (symbol ? 0x80000000u : 0);
  ReleaseFont(&font);
  return status;
}

}  // namespace render
