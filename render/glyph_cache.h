// Glyph cache of the text drawer: the coverage of placed glyphs, kept so that a glyph drawn again at
// the same place in its line (the same font, size, matrix, effects, glyph flags and pen position) is
// blended from memory instead of being decoded, placed and swept once more.
//
// What an entry holds: the per-pixel weight index (coverage k of the sweep as (k * 255) >> 8, the row
// of the multiply table the sweep looks up) of the glyph placed with the text's translation at 0,
// over the box of its coverage cells, and the box of its placed points. The drawer uses an entry at
// any whole-pixel translation only when every rounding of the placement lies far enough from a tie
// that adding the translation cannot change it (GlyphPlacementProbe); the path rasterizer's cells
// move with whole-pixel translations, so the pixels are those of the uncached path. The weights are
// read from the rasterizer's own sweep (a white fill on a black scratch surface), and they are blended
// with the sweep's own rule (render/raster_pixels.h), for every surface depth.
//
// Limits: kGlyphCacheBytes of weights and records in all (least recently used entries go first);
// glyphs whose box exceeds kGlyphCacheMaxMaskBytes are never kept (they are drawn uncached).
//
// Memory and threads: the cache is process-wide and owns its entries. Every use goes through a
// GlyphCacheLock; a thread that finds the cache busy draws without it (same pixels), so drawing never
// waits on another thread's text. TermFonts empties it; fonts are told apart by their serial number,
// so entries of a closed font are never found again and age out.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>

#include "base/status.h"
#include "render/aa_raster.h"
#include "render/surface.h"

namespace render {

// --- Limits ---
// Bytes of weights and entry records kept: about 20,000 glyphs of body text, or several pages of
// text drawn at different pen positions.
inline constexpr size_t kGlyphCacheBytes = size_t{4} << 20;
// Largest weight box of one entry (a glyph of about 256 x 256 pixels, some 190 points): larger glyphs
// are rare and cheap to sweep compared with their blending.
inline constexpr size_t kGlyphCacheMaxMaskBytes = size_t{256} * 256;

// Identity of a placed glyph: everything the placement of its points reads except the translation.
struct GlyphCacheKey {
  uint64_t fontSerial;
  uint32_t glyph;
  uint32_t flags;  // glyph flags in the low byte, the format's effects above
  int32_t height;
  int32_t width;
  int32_t extraSpacing;
  int32_t penX;
  uint32_t matrix[4];  // bits of m00, m01, m10, m11
};

// A cached glyph. `empty`: nothing is drawn (no cells, or a glyph that failed to load).
// `drawUncached`: the glyph is drawn by the uncached path (some rounding of its placement is too near
// a tie for a translation to keep it, or its box is too big to keep).
struct GlyphCacheEntry {
  bool empty = true;
  bool drawUncached = false;
  int32_t bbox[4] = {};       // placed points, 1/256 pixel, translation 0 (left, top, right, bottom)
  int32_t left = 0, top = 0;  // pixel of the first weight, translation 0
  int32_t width = 0, height = 0;
  std::unique_ptr<uint8_t[]> weights;  // width * height, row by row
};

struct GlyphCacheStats {
  size_t bytes;
  size_t entries;
  uint64_t hits;
  uint64_t misses;
};

// --- Switches and state (tests, benchmarks) ---
// Off: every glyph is drawn uncached (the cache is kept). On by default.
void SetGlyphCacheEnabled(bool enabled);
bool GlyphCacheEnabled();
// A smaller limit (at most kGlyphCacheBytes; 0 restores it); entries beyond it go at once.
void SetGlyphCacheLimit(size_t bytes);
void ClearGlyphCache();
// Off: 32-bit pixels are blended by the plain table loop instead of the SSE2 one (same pixels).
void SetGlyphFastBlend(bool enabled);
GlyphCacheStats GetGlyphCacheStats();

// The holder of the cache for one drawing call: Held() false when the cache is off or another thread
// holds it.
class GlyphCacheLock {
 public:
  GlyphCacheLock();
  ~GlyphCacheLock();
  GlyphCacheLock(const GlyphCacheLock&) = delete;
  GlyphCacheLock& operator=(const GlyphCacheLock&) = delete;
  bool Held() const { return held_; }
  // The entry of a key (now the most recently used), or null.
  const GlyphCacheEntry* Find(const GlyphCacheKey& key);
  // Stores an entry under the key and hands back the stored one; null when memory runs out.
  const GlyphCacheEntry* Insert(const GlyphCacheKey& key, GlyphCacheEntry&& entry);

 private:
  bool held_ = false;
};

// --- Weights ---
// Turns sorted cells (translation 0) into an entry's weights and box; false when the box is too big
// for the cache or memory runs out (the glyph is then drawn uncached).
bool MakeGlyphWeights(const CoverageCell* first, const CoverageCell* end, GlyphCacheEntry* entry);
// Blends entries' weights with one colour inside `bounds` and `clip` (null: no cut) and the surface,
// as FillCoverageCells blends the glyphs' cells (each weight's table rows looked up once).
class GlyphBlender {
 public:
  GlyphBlender(const PixelSurface* surface, const RasterRect* bounds, const RasterRect* clip, uint32_t argb);
  // The entry's weights moved by (dx, dy) pixels.
  void Blend(const GlyphCacheEntry& entry, int32_t dx, int32_t dy) const;

  struct Weight {
    const uint8_t* keep = nullptr;  // M row 255 - F; null for F = 0 (nothing changes)
    const uint8_t* take = nullptr;  // M row F
    uint8_t part[3] = {};           // take[] of the colour's blue, green and red
    bool solid = false;             // F = 255: the colour itself
  };

 private:
  const PixelSurface* surface_;
  uint32_t rgb_;
  RasterRect draw_{};
  bool ready_ = false;
  uint8_t solidIndex_ = 0;
  const uint8_t* fastRow_ = nullptr;  // the weight row when the SSE2 blend of 32-bit pixels serves
  Weight table_[256];
};

}  // namespace render
