// Raster primitives and colour mapping (see raster.h).
#include "render/raster.h"

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstring>

#include "base/fpu.h"
#include "base/memblock.h"
#include "qdk/qdk.h"
#include "render/raster_pixels.h"
#include "render/raster_sse2.h"

namespace render {

namespace raster_detail {
// 256 rows of 256 bytes: entry a * 256 + b holds (a * b + 255) >> 8. Null until CreateRasterTables
// has filled it and again after FreeRasterTables, so drawing code checks TablesReady before it
// takes a row.
uint8_t* g_multiply = nullptr;
}  // namespace raster_detail

using namespace raster_detail;

namespace {

// The colour cache block: entries (index + 1, 0 = not computed), then the scratch distances.
uint16_t* g_colorCache = nullptr;

// The scratch starts right behind the entries in the same allocation. The addition counts in
// uint16_t steps, so it has to come before the cast.
int32_t* CacheScratch() { return reinterpret_cast<int32_t*>(g_colorCache + kColorCacheEntries); }

// Both pointers are set and cleared together; the public drawing calls test this before they use a
// weight row or the colour cache.
bool TablesReady() { return g_multiply != nullptr && g_colorCache != nullptr; }

// Saturates instead of wrapping: the sum of two int32_t values can leave the 32-bit range.
int32_t ClampToInt32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// a ∩ b as {x, y, width, height}; false when it holds no pixel.
bool CutRect(const RasterRect& a, const RasterRect& b, RasterRect* out) {
  // The edges are 64-bit because x + width may exceed INT32_MAX. The results fit 32 bits again, as
  // the cut is no wider or higher than either input.
  int64_t left = std::max<int64_t>(a.x, b.x);
  int64_t top = std::max<int64_t>(a.y, b.y);
  int64_t right = std::min<int64_t>(int64_t{a.x} + a.width, int64_t{b.x} + b.width);
  int64_t bottom = std::min<int64_t>(int64_t{a.y} + a.height, int64_t{b.y} + b.height);
  // Also rejects inputs with zero or negative width or height. `out` is then left unwritten.
  if (left >= right || top >= bottom) return false;
  *out = {static_cast<int32_t>(left), static_cast<int32_t>(top), static_cast<int32_t>(right - left),
          static_cast<int32_t>(bottom - top)};
  return true;
}

// The surface rectangle cut to an optional clip and an optional shape rectangle.
bool DrawingRect(const PixelSurface* s, const RasterRect* shape, const RasterRect* clip, RasterRect* out) {
  // Starting from the surface rectangle keeps whatever comes out inside the pixel memory, so the
  // span writers need no bounds test of their own.
  RasterRect r{0, 0, s->width, s->height};
  // r is both input and output here. That works because CutRect reads all its edges into locals
  // before it writes the result.
  if (shape != nullptr && !CutRect(r, *shape, &r)) return false;
  if (clip != nullptr && !CutRect(r, *clip, &r)) return false;
  *out = r;
  return true;
}

// Precondition: x and y lie on the surface; nothing is checked here. The products are 64-bit so
// that a tall surface with a long pitch does not overflow.
inline uint8_t* PixelAddress(const PixelSurface* s, int32_t x, int32_t y) {
  return s->bits + static_cast<int64_t>(y) * s->pitch + static_cast<int64_t>(x) * (s->bitsPerPixel / 8);
}

// Fills [x0, x1) of row y (inside the surface) with an ARGB colour: solid for transparency 0, else
// blended with the old pixel keeping weight TT.
template <int Bits>
void FillSpanT(const PixelSurface* s, int32_t y, int32_t x0, int32_t x1, uint32_t argb) {
  uint8_t* p = PixelAddress(s, x0, y);
  const uint32_t tt = ArgbTransparency(argb);
  const uint32_t rgb = argb & 0xFFFFFF;
  const int32_t n = x1 - x0;
  // Solid colours skip the read of the old pixel and the two table lookups per channel.
  if (tt == 0) {
    if constexpr (Bits == 8) {
      std::memset(p, static_cast<int>(ColorToPaletteIndex(s, rgb)), static_cast<size_t>(n));
    } else if constexpr (Bits == 16) {
      // The two bytes are laid out low byte first and then copied as a unit, so the stored order
      // does not depend on the byte order of the host.
      const uint8_t v[2] = {static_cast<uint8_t>(Pack16(rgb)), static_cast<uint8_t>(Pack16(rgb) >> 8)};
      uint16_t word;
      std::memcpy(&word, v, 2);
      for (int32_t i = 0; i < n; ++i) std::memcpy(p + 2 * i, &word, 2);
    } else if constexpr (Bits == 24) {
      for (int32_t i = 0; i < n; ++i) Write24(p + 3 * i, rgb);
    } else {
      // All four bytes of argb are stored, the top one too, while the blended path below is given
      // only the three colour bytes.
      const uint8_t v[4] = {static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 8),
                            static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 24)};
      uint32_t word;  // the colour's bytes in memory order
      std::memcpy(&word, v, 4);
      for (int32_t i = 0; i < n; ++i) std::memcpy(p + 4 * i, &word, 4);
    }
    return;
  }
  // The two weights add up to 255. With the table's rounding the two products then add up to at
  // most (255 * 255 + 510) >> 8 = 255, so a channel cannot overflow its byte.
  const uint8_t* keep = MRow(tt);
  const uint8_t* take = MRow(255 - tt);
  for (int32_t i = 0; i < n; ++i) BlendPixel<Bits>(s, p + i * (Bits / 8), rgb, keep, take);
}

// Turns the run-time depth into the template argument once per span, so that the pixel loop has no
// depth test.
void FillSpan(const PixelSurface* s, int32_t y, int32_t x0, int32_t x1, uint32_t argb) {
  // An empty or reversed span must stop here: a negative length would become a huge size_t in the
  // memset of the 8-bit case.
  if (x0 >= x1) return;
  DispatchDepth(s->bitsPerPixel, [&]<int Bits>() { FillSpanT<Bits>(s, y, x0, x1, argb); });
}

// Blends [x0, x1) of row y with weight `take` for the colour (0..255) and 255 - take for the pixel.
void BlendSpan(const PixelSurface* s, int32_t y, int32_t x0, int32_t x1, uint32_t rgb, uint32_t take) {
  // Unlike FillSpan there is no solid shortcut: even weight 255 goes through the blend. That
  // weight gives the colour back exactly, since (255 * b + 255) >> 8 is b for b from 0 to 255.
  if (x0 >= x1) return;
  const uint8_t* keepRow = MRow(255 - take);
  const uint8_t* takeRow = MRow(take);
  DispatchDepth(s->bitsPerPixel, [&]<int Bits>() {
    uint8_t* p = PixelAddress(s, x0, y);
    for (int32_t i = 0; i < x1 - x0; ++i) BlendPixel<Bits>(s, p + i * (Bits / 8), rgb, keepRow, takeRow);
  });
}

// Inverts [x0, x1) of a row that lies on the surface. At 16, 24 and 32 bits a second call restores
// the pixels, as each bit is simply flipped.
void InvertSpan(const PixelSurface* s, int32_t y, int32_t x0, int32_t x1) {
  if (x0 >= x1) return;
  uint8_t* p = PixelAddress(s, x0, y);
  const int32_t n = x1 - x0;
  if (s->bitsPerPixel == 8) {
    for (int32_t i = 0; i < n; ++i) {
      // An index cannot be inverted by its bits, because neighbouring indices need not be related
      // colours. The table colour is inverted instead and the nearest entry looked up; the mask
      // drops the top byte that ~ has set.
      p[i] = static_cast<uint8_t>(ColorToPaletteIndex(s, ~s->colorTable[p[i]] & 0xFFFFFF));
    }
    return;
  }
  // Flipping whole bytes inverts each channel whatever the channel layout is; at 32 bits the
  // fourth byte is flipped as well.
  const int64_t bytes = static_cast<int64_t>(n) * (s->bitsPerPixel / 8);
  for (int64_t i = 0; i < bytes; ++i) p[i] = static_cast<uint8_t>(~p[i]);
}

}  // namespace

// ---------------------------------------------------------------------------------------------------
// Tables

base::StatusCode CreateRasterTables() {
  // A repeated call keeps the existing tables and the colours already cached.
  if (TablesReady()) return base::kSuccess;
  auto* multiply = static_cast<uint8_t*>(base::OwnAllocMem(kMultiplyTableSize));
  auto* cache = static_cast<uint16_t*>(base::OwnAllocMem(kColorCacheBytes));
  // Both blocks or neither: if one allocation fails the other is given back, and the globals stay
  // as they were.
  if (multiply == nullptr || cache == nullptr) {
    base::OwnFreeMem(multiply);
    base::OwnFreeMem(cache);
    return base::kErrorOutOfMemory;
  }
  for (uint32_t a = 0; a < 256; ++a) {
    // Adding 255 rounds up, so weight 255 returns b unchanged and weight 0 gives 0. Example:
    // weight 128 of 100 is (12800 + 255) >> 8 = 50.
    for (uint32_t b = 0; b < 256; ++b) multiply[a * 256 + b] = static_cast<uint8_t>((a * b + 255) >> 8);
  }
  std::memset(cache, 0, kColorCacheBytes);
  // The globals are set only after the tables are filled, so TablesReady does not report a
  // half-built table to this thread.
  g_multiply = multiply;
  g_colorCache = cache;
  return base::kSuccess;
}

// Clearing the pointers makes TablesReady false, so later drawing calls return early, and
// CreateRasterTables can build the tables again.
void FreeRasterTables() {
  base::OwnFreeMem(g_multiply);
  base::OwnFreeMem(g_colorCache);
  g_multiply = nullptr;
  g_colorCache = nullptr;
}

// Null before CreateRasterTables and after FreeRasterTables. The table stays owned by this module.
const uint8_t* RasterMultiplyTable() { return g_multiply; }

#if defined(__SSE2__)
// Compares all 65536 entries with the formula of CreateRasterTables, so that a caller may compute
// the product instead of looking it up. The last table that passed is remembered by its address,
// which makes repeated calls cheap.
bool raster_detail::MultiplyTableIsRoundedProduct(const uint8_t* m) {
  static std::atomic<const uint8_t*> checked{nullptr};
  if (m == nullptr) return false;
  if (checked.load(std::memory_order_acquire) == m) return true;
  for (uint32_t a = 0; a < 256; ++a) {
    for (uint32_t b = 0; b < 256; ++b) {
      if (m[a * 256 + b] != ((a * b + 255) >> 8)) return false;
    }
  }
  // Only a match is stored; a table that differs is compared again at the next call. Release here
  // pairs with the acquire load above.
  checked.store(m, std::memory_order_release);
  return true;
}
#endif

// ---------------------------------------------------------------------------------------------------
// Colour mapping

void ClearColorCache() {
  // Needed when the colour table changes: a cache entry is found by colour alone, so old entries
  // would go on answering for the old table. The scratch distances need no clearing, as each
  // search rewrites them.
  if (g_colorCache != nullptr) std::memset(g_colorCache, 0, kColorCacheEntries * sizeof(uint16_t));
}

// Fills 128 cache cells in one go: a block of 4 red x 8 green x 4 blue cells of the 5-6-5 colour
// cube, baseColor being the centre of its lowest cell. First it discards table entries that cannot
// be nearest anywhere in the block, then it measures the rest against each cell centre. Returns
// the number of entries measured, 0 if nothing could be done.
int32_t FindNearestColor(const PixelSurface* surface, uint32_t baseColor, uint32_t cacheKey) {
  if (!TablesReady() || surface == nullptr || surface->colorTable == nullptr) return 0;
  const uint32_t* table = surface->colorTable;
  const int32_t base[3] = {static_cast<int32_t>((baseColor >> 16) & 0xFF),
                           static_cast<int32_t>((baseColor >> 8) & 0xFF),
                           static_cast<int32_t>(baseColor & 0xFF)};  // red, green, blue
  // Distance from the first to the last cell centre of the block: 3 steps of 8 for red and blue, 7
  // steps of 4 for green.
  const int32_t span[3] = {24, 28, 24};
  int32_t* least = CacheScratch();
  // The smallest of the greatest distances. Some entry is at most this far from each point of the
  // block, so an entry whose least distance is larger cannot win a cell.
  int32_t smallestGreatest = INT32_MAX;
  for (int32_t i = 0; i < 256; ++i) {
    const int32_t entry[3] = {static_cast<int32_t>((table[i] >> 16) & 0xFF),
                              static_cast<int32_t>((table[i] >> 8) & 0xFF), static_cast<int32_t>(table[i] & 0xFF)};
    int32_t minDist = 0;
    int32_t maxDist = 0;
    for (int c = 0; c < 3; ++c) {
      const int32_t lo = base[c];
      const int32_t hi = lo + span[c];
      const int32_t centre = (lo + hi) / 2;
      const int32_t x = entry[c];
      // Below the block the near side is lo and the far side hi. With lo = 4 and hi = 28, a value
      // of 40 takes the next branch: least (40 - 28)² = 144, greatest (40 - 4)² = 1296.
      if (x < lo) {
        minDist += (x - lo) * (x - lo);
        maxDist += (x - hi) * (x - hi);
      } else if (x > hi) {
        minDist += (x - hi) * (x - hi);
        maxDist += (x - lo) * (x - lo);
      } else {
        // Inside the block's range the least distance grows by 0, and the far side is the one
        // across the centre. With lo = 4 and hi = 28, a value of 10 adds (10 - 28)² = 324.
        maxDist += x <= centre ? (x - hi) * (x - hi) : (x - lo) * (x - lo);
      }
    }
    least[i] = minDist;
    smallestGreatest = std::min(smallestGreatest, maxDist);
  }

  int32_t bestDist[128];
  uint8_t bestIndex[128] = {};
  // Starting at the maximum lets the first candidate take each cell.
  std::fill(bestDist, bestDist + 128, INT32_MAX);
  int32_t candidates = 0;
  for (int32_t i = 0; i < 256; ++i) {
    // The entry that set smallestGreatest passes this test itself, since its least distance is no
    // larger than its greatest. So at least one candidate remains.
    if (least[i] > smallestGreatest) continue;
    ++candidates;
    const int32_t dR = base[0] - static_cast<int32_t>((table[i] >> 16) & 0xFF);
    const int32_t dG = base[1] - static_cast<int32_t>((table[i] >> 8) & 0xFF);
    const int32_t dB = base[2] - static_cast<int32_t>(table[i] & 0xFF);
    // Incremental squared distance over the sub-cell centres: blue (4 x 8), green (8 x 4), red (4 x 8).
    int32_t dBlue = dB * dB + dG * dG + dR * dR;
    // Moving one step of 8 changes d² by 16 * d + 64, and that increment itself grows by 128 per
    // step. Example: d = 2 gives 4, then 4 + 96 = 100 = 10², then 100 + 224 = 324 = 18².
    int32_t incBlue = 16 * dB + 64;
    for (int32_t b = 0; b < 4; ++b) {
      int32_t dGreen = dBlue;
      // The same scheme for a step of 4: (d + 4)² - d² = 8 * d + 16, growing by 32 per step.
      int32_t incGreen = 8 * dG + 16;
      for (int32_t g = 0; g < 8; ++g) {
        int32_t d = dGreen;
        int32_t incRed = 16 * dR + 64;
        for (int32_t r = 0; r < 4; ++r) {
          const int32_t slot = b * 32 + g * 4 + r;
          // Strictly less, so that of two equally near entries the one with the lower index is
          // kept.
          if (d < bestDist[slot]) {
            bestDist[slot] = d;
            bestIndex[slot] = static_cast<uint8_t>(i);
          }
          d += incRed;
          incRed += 128;
        }
        dGreen += incGreen;
        incGreen += 32;
      }
      dBlue += incBlue;
      incBlue += 128;
    }
  }
  if (candidates == 0) return 0;
  // Keeps the top three bits of each field of the 5-6-5 key, which gives the block's first cell.
  // Key 0x64B9, for instance, belongs to the block at 0x6418.
  const uint32_t cell = cacheKey & 0xE71C;
  for (int32_t b = 0; b < 4; ++b) {
    for (int32_t g = 0; g < 8; ++g) {
      for (int32_t r = 0; r < 4; ++r) {
        // Red steps in bit 11, green in bit 5, blue in bit 0, as in the key of
        // ColorToPaletteIndex. The index is stored plus one because 0 marks a cell not yet
        // computed; index 255 becomes 256, which is why entries are 16 bits wide.
        g_colorCache[cell + r * 2048 + g * 32 + b] = static_cast<uint16_t>(bestIndex[b * 32 + g * 4 + r] + 1);
      }
    }
  }
  return candidates;
}

// Looks a 0x00RRGGBB colour up in the shared cache and has FindNearestColor fill the surrounding
// block on a miss. Colours that share a 5-6-5 cell get the same index, the one nearest to the
// cell's centre. Without tables or a colour table the result is 0.
uint32_t ColorToPaletteIndex(const PixelSurface* surface, uint32_t color) {
  if (!TablesReady() || surface == nullptr || surface->colorTable == nullptr) return 0;
  const uint32_t r = (color >> 16) & 0xFF;
  const uint32_t g = (color >> 8) & 0xFF;
  const uint32_t b = color & 0xFF;
  // Example: red 100, green 150, blue 200 give 12, 37 and 25, and the key (12 << 11) | (37 << 5) |
  // 25 = 0x64B9.
  const uint32_t key = ((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3);
  uint32_t entry = g_colorCache[key];
  if (entry != 0) return entry - 1;
  // Centre of the first cell of the 32-wide block: half a cell is 4 for red and blue, 2 for green.
  // Red 100, green 150, blue 200 give 100, 130, 196. It must match the cell mask in
  // FindNearestColor, or distances would be stored for the wrong cells.
  const uint32_t base = Rgb((r & 0xE0) + 4, (g & 0xE0) + 2, (b & 0xE0) + 4);
  FindNearestColor(surface, base, key);
  entry = g_colorCache[key];
  return entry != 0 ? entry - 1 : 0;
}

// ---------------------------------------------------------------------------------------------------
// Rectangle fills

// The coverage sweep of the path rasteriser for the two vertical edges of an axis-aligned rectangle:
// per row, a cell for each edge (area and cover as the rasteriser's cells would hold them), then the
// running cover over the columns between. Horizontal edges add no cells.
base::StatusCode FillRectArgb(const PixelSurface* surface, uint32_t argb, const RasterBox* rect,
                              const RasterRect* clip) {
  if (surface == nullptr || rect == nullptr) return base::kInvalidArg;
  if (!SurfaceIsDrawable(surface) || !TablesReady()) return base::kInvalidArg;
  RasterRect draw;
  // Nothing visible to draw counts as success, as does a rectangle without area.
  if (!DrawingRect(surface, nullptr, clip, &draw)) return base::kSuccess;
  if (rect->top == rect->bottom || rect->left == rect->right) return base::kSuccess;
  const uint32_t tt = ArgbTransparency(argb);
  const uint32_t rgb = argb & 0xFFFFFF;
  // Row of the colour's own weight; looking a coverage up in it multiplies the two.
  const uint8_t* weightRow = MRow(255 - tt);
  // The path runs (left, top) -> (right, top) -> (right, bottom) -> (left, bottom) -> (left, top): the
  // edge at `right` goes from top to bottom, the edge at `left` from bottom to top.
  struct Edge {
    int64_t x;
    bool down;  // going down the screen: negative cover
  };
  // Corners may come in either order. With top and bottom exchanged both covers change sign, which
  // the absolute values below undo.
  const bool rightDown = rect->top < rect->bottom;
  const Edge edges[2] = {{rect->right, rightDown}, {rect->left, !rightDown}};
  const int64_t yMin = std::min(rect->top, rect->bottom);
  const int64_t yMax = std::max(rect->top, rect->bottom);
  // Coordinates have 8 fraction bits. The first row is rounded down and the end row up, so partly
  // covered rows are included: a bottom of 0x280 (2.5) gives end row 3.
  const int64_t firstRow = std::max<int64_t>(yMin >> 8, draw.y);
  const int64_t endRow = std::min<int64_t>(((yMax + 255) >> 8), int64_t{draw.y} + draw.height);
  const int64_t drawRight = int64_t{draw.x} + draw.width;
  auto blend = [&](int64_t y, int64_t x0, int64_t x1, int64_t coverage) {
    x0 = std::max<int64_t>(x0, draw.x);
    x1 = std::min<int64_t>(x1, drawRight);
    if (x0 >= x1) return;
    // Coverage 0..256 is scaled to 0..255 to fit the table row. Full coverage gives 255, which
    // returns the colour's weight unchanged.
    const uint32_t f = weightRow[(coverage * 255) >> 8];
    BlendSpan(surface, static_cast<int32_t>(y), static_cast<int32_t>(x0), static_cast<int32_t>(x1), rgb, f);
  };
  for (int64_t row = firstRow; row < endRow; ++row) {
    // Height of the rectangle within this row in 1/256 pixel: 256 for a full row, 128 for the last
    // row of a rectangle that ends at 2.5.
    const int64_t dy = std::min(yMax, row * 256 + 256) - std::max(yMin, row * 256);
    if (dy <= 0) continue;
    struct Cell {
      int64_t column, area, cover;
    } cells[2];
    for (int e = 0; e < 2; ++e) {
      const int64_t frac = edges[e].x & 0xFF;
      cells[e].column = edges[e].x >> 8;
      cells[e].cover = edges[e].down ? -dy : dy;
      // An upward edge covers the part of its column to its right, 256 - frac; a downward one is
      // credited with the part to its left, frac.
      cells[e].area = edges[e].down ? frac * dy : (256 - frac) * dy;
    }
    // The sweep goes from left to right, while the right edge comes first in the list if left and
    // right are in normal order.
    if (cells[1].column < cells[0].column) std::swap(cells[0], cells[1]);
    int64_t v = 0;
    for (int i = 0; i < 2;) {
      // A group of cells of the same column.
      int64_t area = 0;
      int64_t positive = 0;
      const int64_t column = cells[i].column;
      for (; i < 2 && cells[i].column == column; ++i) {
        area += cells[i].area;
        if (cells[i].cover < 0) {
          // Negative cover counts already in the edge's own column, positive cover only from the
          // next column on. This goes with the two area formulas above.
          v += cells[i].cover;
        } else {
          positive += cells[i].cover;
        }
      }
      // Example, left 1.5 and right 3.25 in a full row: column 1 has area 128 * 256, so k = 128; v
      // becomes 256 and column 2 is full; in column 3 v falls back to 0 and area 64 * 256 gives k
      // = 64. If both edges share a column, both areas are summed first and k is their width.
      int64_t k = (area + 256 * v) >> 8;
      k = std::min<int64_t>(k < 0 ? -k : k, 256);
      blend(row, column, column + 1, k);
      v += positive;
      if (i < 2 && v != 0) blend(row, column + 1, cells[i].column, std::min<int64_t>(v < 0 ? -v : v, 256));
    }
  }
  return base::kSuccess;
}

// Whole-pixel counterpart of FillRectArgb: no edge coverage is computed, and an opaque colour is
// written without blending.
base::StatusCode FillRectArgbDirect(const PixelSurface* surface, uint32_t argb, const RasterRect* rect,
                                    const RasterRect* clip) {
  if (surface == nullptr || rect == nullptr) return base::kInvalidArg;
  if (!SurfaceIsDrawable(surface) || !TablesReady()) return base::kInvalidArg;
  RasterRect draw;
  if (!DrawingRect(surface, rect, clip, &draw)) return base::kSuccess;
  for (int32_t y = draw.y; y < draw.y + draw.height; ++y) FillSpan(surface, y, draw.x, draw.x + draw.width, argb);
  return base::kSuccess;
}

// ---------------------------------------------------------------------------------------------------
// Polygons

int32_t ComputePolygonSpans(const uint8_t* pointList, uint32_t available, int32_t* crossings, int32_t y,
                            int32_t viewWidth, int32_t viewHeight, const RasterRect* elementRect) {
  // The 4 bytes of the length word must be present before it is read; this also keeps available -
  // 4 from wrapping.
  if (pointList == nullptr || crossings == nullptr || elementRect == nullptr || available < 4) return 0;
  // The length word may claim more than is present, so the smaller value counts. Leftover bytes
  // that do not make up a full 8-byte point are ignored.
  const uint32_t byteCount = std::min(base::LoadLe32(pointList), available - 4);
  const uint32_t count = std::min(byteCount / 8, kPolygonMaxPoints);
  if (count == 0) return 0;
  const uint8_t* points = pointList + 4;
  // Scales a 16.16 fraction to view pixels, rounded to nearest. Example: 0x8000 (one half) in a
  // view 641 wide gives 321.
  auto point = [&](uint32_t i, int64_t* px, int64_t* py) {
    const int32_t fx = static_cast<int32_t>(base::LoadLe32(points + 8 * i));
    const int32_t fy = static_cast<int32_t>(base::LoadLe32(points + 8 * i + 4));
    *px = (int64_t{fx} * viewWidth + 0x8000) >> 16;
    *py = (int64_t{fy} * viewHeight + 0x8000) >> 16;
  };
  const int64_t left = elementRect->x;
  const int64_t right = int64_t{elementRect->x} + elementRect->width;
  uint32_t found = 0;
  int64_t prevX, prevY;
  // Starting with the last point as predecessor closes the outline.
  point(count - 1, &prevX, &prevY);
  for (uint32_t i = 0; i < count; ++i) {
    int64_t x, y0;
    point(i, &x, &y0);
    int64_t xa = prevX, ya = prevY, xb = x, yb = y0;
    prevX = x;
    prevY = y0;
    // Edges are taken from top to bottom. The divisor below is then positive, and an edge gives
    // the same x whichever way it is drawn.
    if (ya > yb) {
      std::swap(xa, xb);
      std::swap(ya, yb);
    }
    // The lower end is excluded, so a corner where the outline passes on downwards counts once,
    // and a peak counts twice or not at all. A closed outline therefore gives an even number of
    // crossings.
    if (!(ya <= y && y < yb)) continue;  // horizontal edges never cross
    if (found == kPolygonMaxCrossings) continue;
    // Example: the edge from (10, 0) to (20, 4) crosses row 1 at 10 + 10 * 1 / 4 = 12.
    int64_t cx = xa + (xb - xa) * (y - ya) / (yb - ya);
    // Crossings beyond the element are moved to its border, not dropped, since a missing one would
    // shift the pairing of the others. The inner max keeps the bounds in order for a negative
    // width, as std::clamp requires.
    cx = std::clamp(cx, left, std::max(left, right));
    crossings[found++] = ClampToInt32(cx);
  }
  // Sorted ascending (the buffer holds at most 32 values).
  for (uint32_t i = 1; i < found; ++i) {
    const int32_t v = crossings[i];
    uint32_t j = i;
    for (; j > 0 && crossings[j - 1] > v; --j) crossings[j] = crossings[j - 1];
    crossings[j] = v;
  }
  // Neighbouring crossings form a span, from 2 * i to 2 * i + 1, so the inside follows the
  // even-odd rule. `crossings` must have room for kPolygonMaxCrossings values.
  return static_cast<int32_t>(found / 2);
}

namespace {

// Shared by filling and inverting: it computes the spans row by row, cuts them to the visible part
// and hands them to `span` as half-open ranges. The surface's own size serves as the view size
// that scales the points.
template <typename SpanFn>
base::StatusCode WalkPolygon(const PixelSurface* surface, const uint8_t* pointList, uint32_t available,
                             const RasterRect* elementRect, const RasterRect* clip, SpanFn&& span) {
  RasterRect draw;
  if (!DrawingRect(surface, elementRect, clip, &draw)) return base::kSuccess;
  int32_t crossings[kPolygonMaxCrossings];
  for (int32_t y = draw.y; y < draw.y + draw.height; ++y) {
    // The element rectangle is passed, not the cut one, so a clip does not alter the polygon's
    // shape; it only shortens the spans below.
    const int32_t spans =
        ComputePolygonSpans(pointList, available, crossings, y, surface->width, surface->height, elementRect);
    for (int32_t i = 0; i < spans; ++i) {
      const int32_t x0 = std::max(crossings[2 * i], draw.x);
      const int32_t x1 = std::min(crossings[2 * i + 1], draw.x + draw.width);
      if (x0 < x1) span(y, x0, x1);
    }
  }
  return base::kSuccess;
}

}  // namespace

// Bad arguments give kFail here, whereas InvertPolygon answers kInvalidArg for the same
// conditions.
base::StatusCode FillPolygonSpans(const PixelSurface* surface, uint32_t argb, const uint8_t* pointList,
                                  uint32_t available, const RasterRect* elementRect, const RasterRect* clip) {
  if (surface == nullptr || pointList == nullptr || elementRect == nullptr) return base::kFail;
  if (!SurfaceIsDrawable(surface) || !TablesReady()) return base::kFail;
  return WalkPolygon(surface, pointList, available, elementRect, clip,
                     [&](int32_t y, int32_t x0, int32_t x1) { FillSpan(surface, y, x0, x1, argb); });
}

// Visits the same spans as FillPolygonSpans, so the inverted area matches the filled one pixel for
// pixel.
base::StatusCode InvertPolygon(const PixelSurface* surface, const uint8_t* pointList, uint32_t available,
                               const RasterRect* elementRect, const RasterRect* clip) {
  if (surface == nullptr || pointList == nullptr || elementRect == nullptr) return base::kInvalidArg;
  if (!SurfaceIsDrawable(surface) || !TablesReady()) return base::kInvalidArg;
  return WalkPolygon(surface, pointList, available, elementRect, clip,
                     [&](int32_t y, int32_t x0, int32_t x1) { InvertSpan(surface, y, x0, x1); });
}

// ---------------------------------------------------------------------------------------------------
// Ellipses

namespace {

// EllipseSpan without the precision guard (the callers hold one).
int32_t EllipseSpanExtended(int32_t y, const RasterRect& bounds, const RasterRect& clip, int32_t* startX,
                            int32_t* count) {
  // Odd sizes are halved downwards: a width of 11 gives a radius of 5 columns either side of the
  // centre.
  const int64_t rx = bounds.width >> 1;
  const int64_t ry = bounds.height >> 1;
  if (ry <= 0) return 0;  // one pixel high: nothing (no division by zero)
  const int64_t cx = int64_t{bounds.x} + rx;
  const int64_t dy = int64_t{y} - (int64_t{bounds.y} + ry);
  if (dy < -ry || dy > ry) return 0;  // outside the ellipse: no root of a negative number
  // Half width from the ellipse equation: rx * sqrt(1 - dy² / ry²). For a 10 x 10 ellipse at the
  // origin, row 2 has dy = -3, q = 16 and a half width of 4, so the span is 1 to 9 with the end
  // excluded.
  const long double q = (1.0L - static_cast<long double>(dy * dy) / static_cast<long double>(ry * ry)) *
                        static_cast<long double>(rx * rx);
  const int64_t hw = static_cast<int64_t>(std::nearbyint(std::sqrt(q)));
  const int64_t x0 = std::max<int64_t>(cx - hw, clip.x);
  const int64_t x1 = std::min<int64_t>(cx + hw, int64_t{clip.x} + clip.width);
  // Empty after the cut, or a row at the very top, where the half width is 0.
  if (x0 >= x1) return 0;
  if (startX != nullptr) *startX = static_cast<int32_t>(x0);
  if (count != nullptr) *count = static_cast<int32_t>(x1 - x0);
  return 1;
}

// One precision scope covers all rows, which is why the rows use EllipseSpanExtended and not
// EllipseSpan. `bounds` itself is left uncut, as it defines the curve; only the drawing area is
// clipped.
template <typename SpanFn>
void WalkEllipse(const PixelSurface* surface, const RasterRect& bounds, const RasterRect* clip, SpanFn&& span) {
  RasterRect draw;
  if (!DrawingRect(surface, &bounds, clip, &draw)) return;
  base::X87ExtendedPrecisionScope precision;  // the ellipse's square root
  for (int32_t y = draw.y; y < draw.y + draw.height; ++y) {
    int32_t x0 = 0;
    int32_t n = 0;
    if (EllipseSpanExtended(y, bounds, draw, &x0, &n)) span(y, x0, x0 + n);
  }
}

}  // namespace

// Here the clip is required, and it limits the columns only: y is not compared with the clip's
// rows. startX and count may be null if only the yes or no matters; they are written only when the
// result is 1.
int32_t EllipseSpan(int32_t y, const RasterRect* bounds, const RasterRect* clip, int32_t* startX, int32_t* count) {
  if (bounds == nullptr || clip == nullptr) return 0;
  base::X87ExtendedPrecisionScope precision;  // the ellipse's square root
  return EllipseSpanExtended(y, *bounds, *clip, startX, count);
}

base::StatusCode FillEllipse(const PixelSurface* surface, uint32_t argb, const RasterRect* bounds,
                             const RasterRect* clip) {
  if (surface == nullptr || bounds == nullptr) return base::kInvalidArg;
  if (!SurfaceIsDrawable(surface) || !TablesReady()) return base::kInvalidArg;
  WalkEllipse(surface, *bounds, clip, [&](int32_t y, int32_t x0, int32_t x1) { FillSpan(surface, y, x0, x1, argb); });
  return base::kSuccess;
}

// Uses the same walk as FillEllipse, so it inverts exactly the pixels that FillEllipse covers for
// the same bounds and clip.
base::StatusCode InvertEllipse(const PixelSurface* surface, const RasterRect* bounds, const RasterRect* clip) {
  if (surface == nullptr || bounds == nullptr) return base::kInvalidArg;
  if (!SurfaceIsDrawable(surface) || !TablesReady()) return base::kInvalidArg;
  WalkEllipse(surface, *bounds, clip, [&](int32_t y, int32_t x0, int32_t x1) { InvertSpan(surface, y, x0, x1); });
  return base::kSuccess;
}

// Rows and columns are whole pixels, cut to surface and clip. An invisible rectangle is a success
// without any change.
base::StatusCode InvertRect(const PixelSurface* surface, const RasterRect* rect, const RasterRect* clip) {
  if (surface == nullptr || rect == nullptr) return base::kInvalidArg;
  if (!SurfaceIsDrawable(surface) || !TablesReady()) return base::kInvalidArg;
  RasterRect draw;
  if (!DrawingRect(surface, rect, clip, &draw)) return base::kSuccess;
  for (int32_t y = draw.y; y < draw.y + draw.height; ++y) InvertSpan(surface, y, draw.x, draw.x + draw.width);
  return base::kSuccess;
}

// ---------------------------------------------------------------------------------------------------
// Lines

base::StatusCode DrawLineArgb(const PixelSurface* surface, uint32_t argb, int32_t x0, int32_t y0, int32_t x1,
                              int32_t y1) {
  if (surface == nullptr) return base::kInvalidArg;
  if (!SurfaceIsDrawable(surface) || !TablesReady()) return base::kInvalidArg;
  const int64_t dx = int64_t{x1} - x0;
  const int64_t dy = int64_t{y1} - y0;
  // Stepping along the longer direction leaves no gaps. An exact diagonal goes by columns.
  const bool byRows = (dx < 0 ? -dx : dx) < (dy < 0 ? -dy : dy);
  const int64_t major = byRows ? dy : dx;
  const int64_t minor = byRows ? dx : dy;
  const int64_t n = major < 0 ? -major : major;
  const int64_t majorStep = major < 0 ? -1 : 1;
  // Slope in 16.16 pixels per step. A line whose ends coincide has n = 0; it must not divide, and
  // draws its single point.
  const int64_t minorStep = n == 0 ? 0 : (minor * 65536) / n;
  const int64_t majorStart = byRows ? y0 : x0;
  const int64_t minorStart = byRows ? x0 : y0;
  const int64_t majorLimit = byRows ? surface->height : surface->width;
  const int64_t minorLimit = byRows ? surface->width : surface->height;
  // Only the pixels whose major coordinate lies on the surface are visited.
  int64_t first = 0;
  int64_t last = n;
  // Solves 0 <= majorStart + i * majorStep < majorLimit for i, so a very long line costs no more
  // steps than the surface has rows or columns. Example: a start at -3 going right begins with i =
  // 3.
  if (majorStep > 0) {
    first = std::max<int64_t>(first, -majorStart);
    last = std::min<int64_t>(last, majorLimit - 1 - majorStart);
  } else {
    first = std::max<int64_t>(first, majorStart - (majorLimit - 1));
    last = std::min<int64_t>(last, majorStart);
  }
  const uint32_t tt = ArgbTransparency(argb);
  const uint32_t rgb = argb & 0xFFFFFF;
  const uint8_t* keep = MRow(tt);
  const uint8_t* take = MRow(255 - tt);
  DispatchDepth(surface->bitsPerPixel, [&]<int Bits>() {
    // Both ends are included. From (0, 0) to (4, 2) the step is 0x8000, and the rows for columns 0
    // to 4 are 0, 1, 1, 2, 2.
    for (int64_t i = first; i <= last; ++i) {
      const int64_t m = minorStart + ((i * minorStep + 0x8000) >> 16);
      // The minor coordinate is tested per pixel, because a slanted line can enter and leave the
      // surface on that side.
      if (m < 0 || m >= minorLimit) continue;
      const int64_t a = majorStart + i * majorStep;
      const int32_t px = static_cast<int32_t>(byRows ? m : a);
      const int32_t py = static_cast<int32_t>(byRows ? a : m);
      BlendPixel<Bits>(surface, PixelAddress(surface, px, py), rgb, keep, take);
    }
  });
  return base::kSuccess;
}

// Cuts first along x, then along y, and returns 1 with the remaining piece. The right and bottom
// edges count as inside. The ends may come back in exchanged order, and `out` is written only on
// success.
int32_t ClipLineToRect(RasterLine* out, int32_t x0, int32_t y0, int32_t x1, int32_t y1, const RasterRect* rect) {
  if (out == nullptr || rect == nullptr) return 0;
  const int64_t left = rect->x;
  const int64_t right = int64_t{rect->x} + rect->width;
  const int64_t top = rect->y;
  const int64_t bottom = int64_t{rect->y} + rect->height;
  int64_t ax = x0, ay = y0, bx = x1, by = y1;
  // Reads ay and by at the time of the call, so the same test serves before and after the cut
  // along x.
  auto outsideY = [&] { return std::max(ay, by) < top || std::min(ay, by) > bottom; };
  if (std::max(ax, bx) < left || std::min(ax, bx) > right || outsideY()) return 0;
  // Along x.
  if (ax > bx) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  if (ax < left) {
    // No division by zero: ax is below left, while bx is known to reach at least left. Example:
    // the line from (0, 0) to (10, 10) cut at left = 2 gets ay = 10 * 2 / 10 = 2.
    ay += (by - ay) * (left - ax) / (bx - ax);
    ax = left;
  }
  if (bx > right) {
    by = ay + (by - ay) * (right - ax) / (bx - ax);
    bx = right;
  }
  // The cut may leave the line wholly above or below the rectangle (it passed a corner).
  if (outsideY()) return 0;
  // Along y.
  if (ay > by) {
    std::swap(ax, bx);
    std::swap(ay, by);
  }
  if (ay < top) {
    // The divisor is positive here, as the repeated outsideY test has shown that by reaches at
    // least top.
    ax += (bx - ax) * (top - ay) / (by - ay);
    ay = top;
  }
  if (by > bottom) {
    bx = ax + (bx - ax) * (bottom - ay) / (by - ay);
    by = bottom;
  }
  *out = {ClampToInt32(ax), ClampToInt32(ay), ClampToInt32(bx), ClampToInt32(by)};
  return 1;
}

// ---------------------------------------------------------------------------------------------------
// Rectangles

int32_t IntersectRects(RasterRect* out, const RasterRect* a, const RasterRect* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return 0;
  const int64_t aRight = int64_t{a->x} + a->width;
  const int64_t bRight = int64_t{b->x} + b->width;
  const int64_t aBottom = int64_t{a->y} + a->height;
  const int64_t bBottom = int64_t{b->y} + b->height;
  // Strict comparisons: rectangles that merely touch do intersect, with a width or height of 0.
  // Example: 0..10 and 10..20 give x = 10, width 0. CutRect, by contrast, rejects such a result.
  if (aRight < b->x || bRight < a->x || aBottom < b->y || bBottom < a->y) return 0;
  const int64_t x = std::max(a->x, b->x);
  const int64_t y = std::max(a->y, b->y);
  *out = {static_cast<int32_t>(x), static_cast<int32_t>(y), ClampToInt32(std::min(aRight, bRight) - x),
          ClampToInt32(std::min(aBottom, bBottom) - y)};
  return 1;
}

// Smallest rectangle around both. An empty input is not skipped, so its position still widens the
// result. `out` may be one of the inputs, since all edges are computed before it is written.
base::StatusCode UnionRects(RasterRect* out, const RasterRect* a, const RasterRect* b) {
  if (out == nullptr || a == nullptr || b == nullptr) return base::kInvalidArg;
  const int64_t x = std::min(a->x, b->x);
  const int64_t y = std::min(a->y, b->y);
  const int64_t right = std::max(int64_t{a->x} + a->width, int64_t{b->x} + b->width);
  const int64_t bottom = std::max(int64_t{a->y} + a->height, int64_t{b->y} + b->height);
  *out = {static_cast<int32_t>(x), static_cast<int32_t>(y), ClampToInt32(right - x), ClampToInt32(bottom - y)};
  return base::kSuccess;
}

// ---------------------------------------------------------------------------------------------------
// Pixels

uint32_t ReadSurfacePixel(const PixelSurface* surface, int32_t x, int32_t y) {
  // Points off the surface give 0, which cannot be told apart from a black pixel.
  if (!SurfaceIsDrawable(surface) || x < 0 || y < 0 || x >= surface->width || y >= surface->height) return 0;
  uint32_t color = 0;
  DispatchDepth(surface->bitsPerPixel,
                [&]<int Bits>() { color = ReadPixel<Bits>(surface, PixelAddress(surface, x, y)); });
  return color;
}

// Converts one pixel by way of 0x00RRGGBB and returns the bytes written at dest, so a caller can
// advance by the result; 0 means nothing was written. colorTable belongs to the source, while an
// 8-bit destination uses the surface's own table.
uint32_t ConvertPixelFormat(const PixelSurface* surface, const uint32_t* colorTable, const uint8_t* source,
                            uint8_t* dest, uint32_t sourceBits, uint32_t destBits) {
  if (source == nullptr || dest == nullptr) return 0;
  uint32_t rgb = 0;
  switch (sourceBits) {
    case 8: rgb = colorTable != nullptr ? colorTable[*source] & 0xFFFFFF : 0; break;
    case 16: rgb = Read16(source); break;
    case 24:
    // The fourth byte of a 32-bit source is not used.
    case 32: rgb = Read24(source); break;
    default: return 0;
  }
  switch (destBits) {
    case 8: *dest = static_cast<uint8_t>(ColorToPaletteIndex(surface, rgb)); return 1;
    case 16: Write16(dest, rgb); return 2;
    case 24: Write24(dest, rgb); return 3;
    case 32:
      Write24(dest, rgb);
      dest[3] = 0;
      return 4;
    default: return 0;
  }
}

namespace {

// Colour 0x00RRGGBB of column c of a stored row of a picture of `bits` per pixel.
uint32_t ReadImagePixel(const uint8_t* row, int64_t c, uint32_t bits, const uint32_t* table) {
  switch (bits) {
    case 1:
    case 2:
    case 4: {
      const int64_t bit = c * bits;
      // The leftmost pixel sits in the highest bits of its byte. Example: 2 bits, column 5: bit
      // 10, so byte 1 and a shift of 8 - 2 - 2 = 4.
      const uint32_t index = (row[bit >> 3] >> (8 - bits - (bit & 7))) & ((1u << bits) - 1);
      return table[index] & 0xFFFFFF;
    }
    case 8: return table[row[c]] & 0xFFFFFF;
    case 16: return Read16(row + 2 * c);
    case 24: return Read24(row + 3 * c);
    case 32: return Read24(row + 4 * c);
    default: return 0;
  }
}

// Stands in for a missing colour table, so that indexed pictures read as black and no null pointer
// is followed.
const uint32_t kZeroTable[256] = {};

// The % operator keeps the sign of v, so negative values need the correction: -1 with n = 4 gives
// 3. n must be positive.
int64_t Wrap(int64_t v, int64_t n) {
  v %= n;
  return v < 0 ? v + n : v;
}

}  // namespace

// Mixes the four neighbouring pixels of a picture that repeats in both directions. x and y have 8
// fraction bits and count from the picture's centre; y runs against the order of the stored rows.
// Returns the bytes written at dest, 0 if an argument does not fit.
uint32_t SampleBilinearWrapped(const PixelSurface* surface, const DecodedImage* image, int32_t x, int32_t y,
                               uint8_t* dest, uint32_t sourceBits, uint32_t destBits) {
  if (!TablesReady() || image == nullptr || image->pixels == nullptr || dest == nullptr) return 0;
  if (image->width == 0 || image->height == 0) return 0;
  if (sourceBits != 1 && sourceBits != 2 && sourceBits != 4 && sourceBits != 8 && sourceBits != 16 &&
      sourceBits != 24 && sourceBits != 32) {
    return 0;
  }
  if (destBits != 8 && destBits != 16 && destBits != 24 && destBits != 32) return 0;
  if (destBits == 8 && (surface == nullptr || surface->colorTable == nullptr)) return 0;
  const int64_t width = image->width;
  const int64_t height = image->height;
  if (image->stride < (width * sourceBits + 7) / 8) return 0;  // a stride must hold a row
  const uint32_t* table = image->colorTable != nullptr ? image->colorTable : kZeroTable;
  // Example: width 4 and x = -0x300 give -3 + 2 = -1, which wraps to column 3, and its right
  // neighbour wraps to column 0.
  const int64_t c0 = Wrap((int64_t{x} >> 8) + width / 2, width);
  const int64_t c1 = Wrap(c0 + 1, width);
  const int64_t r0 = Wrap(height - ((int64_t{y} >> 8) + height / 2) - 1, height);
  // The next row in y is the previous one in memory, because r0 falls as y grows.
  const int64_t r1 = Wrap(r0 - 1, height);
  const auto* pixels = static_cast<const uint8_t*>(image->pixels);
  const uint8_t* row0 = pixels + r0 * image->stride;
  const uint8_t* row1 = pixels + r1 * image->stride;
  const uint32_t p00 = ReadImagePixel(row0, c0, sourceBits, table);
  const uint32_t p01 = ReadImagePixel(row0, c1, sourceBits, table);
  const uint32_t p10 = ReadImagePixel(row1, c0, sourceBits, table);
  const uint32_t p11 = ReadImagePixel(row1, c1, sourceBits, table);
  // The low byte is the distance from the column found with >> 8, for negative values too: -64 is
  // column -1 plus 192/256.
  const uint32_t fx = static_cast<uint32_t>(x) & 0xFF;
  const uint32_t fy = static_cast<uint32_t>(y) & 0xFF;
  const uint8_t* lx = MRow(255 - fx);
  const uint8_t* rx = MRow(fx);
  const uint8_t* ty = MRow(255 - fy);
  const uint8_t* by = MRow(fy);
  uint32_t rgb = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    // The weights add up to 255, so h1 and h2 stay within 0..255 and may index the vertical rows.
    // Example: 200 and 100 with fx = 128 give 100 + 50 = 150.
    const uint32_t h1 = lx[(p00 >> shift) & 0xFF] + rx[(p01 >> shift) & 0xFF];
    const uint32_t h2 = lx[(p10 >> shift) & 0xFF] + rx[(p11 >> shift) & 0xFF];
    rgb |= ((ty[h1] + by[h2]) & 0xFF) << shift;
  }
  switch (destBits) {
    case 8: *dest = static_cast<uint8_t>(ColorToPaletteIndex(surface, rgb)); return 1;
    case 16: Write16(dest, rgb); return 2;
    case 24: Write24(dest, rgb); return 3;
    default:
      Write24(dest, rgb);
      dest[3] = 0;
      return 4;
  }
}

// ---------------------------------------------------------------------------------------------------
// Cross-fade, copies, grid, inner rectangle

namespace {

// The rectangle must be non-empty and lie wholly on the surface. Callers use it to refuse, not to
// cut, since their buffers are laid out for the full rectangle.
bool RectInsideSurface(const PixelSurface* s, const RasterRect* r) {
  return r->x >= 0 && r->y >= 0 && r->width > 0 && r->height > 0 && int64_t{r->x} + r->width <= s->width &&
         int64_t{r->y} + r->height <= s->height;
}

}  // namespace

// Writes a mix of two saved pictures of the rectangle to the surface: `weight` for rowsA, the rest
// of 255 for rowsB. Both must be in the surface's pixel format with rows packed without padding,
// as CopySurfaceRect stores them.
base::StatusCode CrossFadeRows(const PixelSurface* surface, const uint8_t* rowsA, const uint8_t* rowsB,
                               const RasterRect* rect, uint32_t weight) {
  if (surface == nullptr || rowsA == nullptr || rowsB == nullptr || rect == nullptr) return base::kInvalidArg;
  if (!SurfaceIsDrawable(surface) || !TablesReady()) return base::kInvalidArg;
  if (!RectInsideSurface(surface, rect)) return base::kInvalidArg;
  // Palette indices cannot be mixed by arithmetic, so an 8-bit surface is left as it is and
  // success is reported.
  if (surface->bitsPerPixel == 8) return base::kSuccess;
  const uint8_t* ma = MRow(std::min<uint32_t>(weight, 255));
  const uint8_t* mb = MRow(255 - std::min<uint32_t>(weight, 255));
  const int64_t bpp = surface->bitsPerPixel / 8;
  const int64_t rowBytes = rect->width * bpp;
  for (int32_t j = 0; j < rect->height; ++j) {
    uint8_t* d = PixelAddress(surface, rect->x, rect->y + j);
    const uint8_t* a = rowsA + j * rowBytes;
    const uint8_t* b = rowsB + j * rowBytes;
    // At 16 bits the channels do not fall on byte borders, so the pixels are unpacked, mixed and
    // packed again. The other depths are mixed byte by byte.
    if (bpp == 2) {
      for (int32_t i = 0; i < rect->width; ++i)
        Write16(d + 2 * i, BlendRgb(Read16(b + 2 * i), Read16(a + 2 * i), mb, ma));
    } else {
      for (int32_t i = 0; i < rect->width; ++i) {
        // Only three bytes per pixel are written; at 32 bits the fourth byte of the surface keeps
        // its value.
        for (int c = 0; c < 3; ++c) d[i * bpp + c] = static_cast<uint8_t>(ma[a[i * bpp + c]] + mb[b[i * bpp + c]]);
      }
    }
  }
  return base::kSuccess;
}

// On success the caller owns the block, which comes from base::OwnAllocMem. Its rows are packed to
// width times pixel size, without the surface's pitch. On failure *out is null, provided `out`
// itself was given.
base::StatusCode CopySurfaceRect(const PixelSurface* surface, const RasterRect* rect, void** out) {
  if (out == nullptr) return base::kInvalidArg;
  *out = nullptr;
  if (surface == nullptr || rect == nullptr) return base::kInvalidArg;
  if (!SurfaceIsDrawable(surface) || !RectInsideSurface(surface, rect)) return base::kFail;
  const int64_t rowBytes = int64_t{rect->width} * (surface->bitsPerPixel / 8);
  const int64_t total = rowBytes * rect->height;
  // Tested in 64 bits before the size is narrowed to uint32_t; otherwise a large size could be cut
  // to a small allocation.
  if (total > base::kMemBlockMaxSize) return base::kFail;
  auto* block = static_cast<uint8_t*>(base::OwnAllocMem(static_cast<uint32_t>(total)));
  if (block == nullptr) return base::kFail;
  for (int32_t j = 0; j < rect->height; ++j) {
    std::memcpy(block + j * rowBytes, PixelAddress(surface, rect->x, rect->y + j), static_cast<size_t>(rowBytes));
  }
  *out = block;
  return base::kSuccess;
}

base::StatusCode DrawDotGrid(const PixelSurface* surface, const DotGrid* grid, const RasterRect* clip) {
  if (surface == nullptr || grid == nullptr) return base::kInvalidArg;
  if (!SurfaceIsDrawable(surface) || !TablesReady()) return base::kInvalidArg;
  RasterRect draw;
  if (!DrawingRect(surface, nullptr, clip, &draw)) return base::kSuccess;
  // Positions in 16.16 pixels; a step below one pixel is taken as one pixel (bounded work).
  auto axis = [](int32_t offset, int32_t step, int32_t size, int32_t from, int64_t* start, int64_t* stride) {
    *stride = std::max<int64_t>(int64_t{step} * size, 0x10000);
    // Shifts by half a pixel and drops the fraction: an offset of 3.7 pixels starts at 3, one of
    // 3.2 at 2.
    int64_t s = (int64_t{offset} * size - 0x8000) & ~int64_t{0xFFFF};
    const int64_t target = int64_t{from} << 16;
    // Skips whole steps up to the clip, so the dots keep the places they have without a clip.
    // Example in pixels: start 0, step 2, clip from 5: (5 + 2 - 1) / 2 = 3 steps, so the first dot
    // is at 6.
    if (s < target) s += (target - s + *stride - 1) / *stride * *stride;
    *start = s;
  };
  int64_t x0, xStep, y0, yStep;
  axis(grid->xOffset, grid->xStep, surface->width, draw.x, &x0, &xStep);
  axis(grid->yOffset, grid->yStep, surface->height, draw.y, &y0, &yStep);
  const uint32_t tt = ArgbTransparency(grid->color);
  const uint32_t rgb = grid->color & 0xFFFFFF;
  const uint8_t* keep = MRow(tt);
  const uint8_t* take = MRow(255 - tt);
  const int64_t right = int64_t{draw.x} + draw.width;
  const int64_t bottom = int64_t{draw.y} + draw.height;
  DispatchDepth(surface->bitsPerPixel, [&]<int Bits>() {
    // The position keeps its fraction and is rounded only for drawing, so errors do not add up: a
    // step of 2.5 from 0 gives rows 0, 3, 5, 8.
    for (int64_t y = y0;; y += yStep) {
      const int64_t py = (y + 0x8000) >> 16;
      if (py >= bottom) break;
      if (py < draw.y) continue;
      for (int64_t x = x0;; x += xStep) {
        const int64_t px = (x + 0x8000) >> 16;
        if (px >= right) break;
        if (px < draw.x) continue;
        BlendPixel<Bits>(surface, PixelAddress(surface, static_cast<int32_t>(px), static_cast<int32_t>(py)), rgb, keep,
                         take);
      }
    }
  });
  return base::kSuccess;
}

// Shrinks the element rectangle by its border and returns whether anything is left. `out` is
// written in both cases, so after a 0 it may hold crossed edges. Without a border property, width
// field or view the outer rectangle is returned.
int32_t GetElementInnerRect(const PixelSurface* view, const void* elementChunk, const RasterRect* elementRect,
                            RasterBox* out) {
  if (elementRect == nullptr || out == nullptr) return 0;
  int64_t left = elementRect->x;
  int64_t top = elementRect->y;
  int64_t right = int64_t{elementRect->x} + elementRect->width;
  int64_t bottom = int64_t{elementRect->y} + elementRect->height;
  // The border's width: a 16.16 fraction of the view width.
  uint8_t* border = elementChunk != nullptr ? qdk::QueryTagParamExists(elementChunk, qdk::kPropBorder) : nullptr;
  uint8_t* widthField =
      border != nullptr ? qdk::QueryDescParamExists(border, qdk::ids::kBorderWidth, qdk::kDescBorder) : nullptr;
  if (widthField != nullptr && view != nullptr) {
    // The view's width scales the inset for all four sides, so the border is equally thick across
    // and down. Example: 328 in a view 800 wide gives (262400 + 0x8000) >> 16 = 4 pixels.
    const int64_t inset = (int64_t{static_cast<int32_t>(base::LoadLe32(widthField))} * view->width + 0x8000) >> 16;
    left += inset;
    top += inset;
    right -= inset;
    bottom -= inset;
  }
  *out = {ClampToInt32(left), ClampToInt32(top), ClampToInt32(right), ClampToInt32(bottom)};
  return left < right && top < bottom ? 1 : 0;
}

}  // namespace render
