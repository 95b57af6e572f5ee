// Glyph cache of the text drawer (see glyph_cache.h).
#include "render/glyph_cache.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "render/raster.h"
#include "render/raster_pixels.h"
#include "render/raster_sse2.h"

namespace render {

namespace {

using raster_detail::MRow;

// Bookkeeping counted per entry beside its weights (the record, its slot and pointer).
constexpr size_t kEntryOverhead = 128;
// Slots of the first index; the index keeps at least twice as many slots as entries.
constexpr size_t kFirstSlots = 1024;
// Eviction goes down to this part of the limit at once, so that it runs seldom.
constexpr size_t kEvictToPercent = 75;

bool SameKey(const GlyphCacheKey& a, const GlyphCacheKey& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

uint64_t HashOf(const GlyphCacheKey& key) {
  static_assert(sizeof(GlyphCacheKey) % 8 == 0);
  uint64_t words[sizeof(GlyphCacheKey) / 8];
  std::memcpy(words, &key, sizeof key);
  uint64_t h = 0x9E3779B97F4A7C15ull;
  for (uint64_t w : words) {
    h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
    h ^= h >> 31;
  }
  return h;
}

struct Stored {
  GlyphCacheKey key;
  GlyphCacheEntry entry;
  size_t bytes;
  uint64_t lastUse;
};

// The cache: its entries and an open-addressing index of them (linear probing, a power-of-two
// number of slots holding entry number + 1, 0 for none). Each use stamps the entry; eviction drops
// the entries with the oldest stamps and rebuilds the index.
struct Cache {
  std::mutex mutex;
  bool enabled = true;
  size_t limit = kGlyphCacheBytes;
  size_t bytes = 0;
  uint64_t hits = 0;
  uint64_t misses = 0;
  uint64_t clock = 0;
  std::vector<std::unique_ptr<Stored>> items;
  std::vector<uint32_t> slots;
  // Scratch of MakeGlyphWeights (used under the lock).
  std::vector<CoverageCell> cells;
  std::vector<uint32_t> pixels;

  // The entry number of the key, or -1.
  int64_t Lookup(const GlyphCacheKey& key) const {
    if (slots.empty()) return -1;
    const size_t mask = slots.size() - 1;
    for (size_t i = HashOf(key) & mask; slots[i] != 0; i = (i + 1) & mask) {
      const uint32_t n = slots[i] - 1;
      if (SameKey(items[n]->key, key)) return n;
    }
    return -1;
  }
  void Place(std::vector<uint32_t>& table, uint32_t n) const {
    const size_t mask = table.size() - 1;
    size_t i = HashOf(items[n]->key) & mask;
    while (table[i] != 0) i = (i + 1) & mask;
    table[i] = n + 1;
  }
  // A new index of `count` slots (throws bad_alloc, the old index then stays).
  void Rebuild(size_t count) {
    std::vector<uint32_t> table(count, 0);
    for (uint32_t n = 0; n < items.size(); ++n) Place(table, n);
    slots.swap(table);
  }
  // Drops the least recently used entries until at most `target` bytes are kept.
  void Evict(size_t target) {
    if (bytes <= target) return;
    std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a->lastUse > b->lastUse; });
    while (bytes > target && !items.empty()) {
      bytes -= items.back()->bytes;
      items.pop_back();
    }
    slots.assign(slots.size(), 0);
    for (uint32_t n = 0; n < items.size(); ++n) Place(slots, n);
  }
  void Clear() {
    items.clear();
    slots.clear();
    bytes = 0;
  }
};

// The SSE2 blend of 32-bit pixels may be switched off (tests compare it with the plain one).
std::atomic<bool> g_fastBlend{true};

Cache& TheCache() {
  static Cache cache;
  return cache;
}

// The sweep's weights read back from a white fill on black: the pixel is M[255][j] (M[255 - F][0] +
// M[F][255] for a weight F between 0 and 255), which is j when the multiply table is the plain one.
bool TableReadsBack(const uint8_t* m) {
  for (uint32_t a = 0; a < 256; ++a) {
    if (m[255 * 256 + a] != a || m[a * 256] != 0 || m[a * 256 + 255] != a) return false;
  }
  return true;
}

bool CutTo(RasterRect* draw, const RasterRect* r) {
  if (r == nullptr) return true;
  const int64_t x0 = std::max<int64_t>(draw->x, r->x), y0 = std::max<int64_t>(draw->y, r->y);
  const int64_t x1 = std::min<int64_t>(int64_t{draw->x} + draw->width, int64_t{r->x} + r->width);
  const int64_t y1 = std::min<int64_t>(int64_t{draw->y} + draw->height, int64_t{r->y} + r->height);
  if (x0 >= x1 || y0 >= y1) return false;
  *draw = RasterRect{static_cast<int32_t>(x0), static_cast<int32_t>(y0), static_cast<int32_t>(x1 - x0),
                     static_cast<int32_t>(y1 - y0)};
  return true;
}

#if defined(__SSE2__)
// BlendWeights for 32-bit pixels with SSE2, two pixels per step: per channel M[255 - F][old] +
// M[F][colour] in 16-bit lanes, ((255 - F) * old + 255) >> 8 plus (F * colour + 255) >> 8 (the sum
// stays within 255). The spare byte's lanes take F = 0, which keeps it; F = 255 gives the colour and
// F = 0 the old pixel, as the sweep's store and skip do.
void BlendWeights32Sse2(const uint8_t* weightRow, uint32_t rgb, const PixelSurface* s, const GlyphCacheEntry& e,
                        int64_t left, int64_t top, int64_t x0, int64_t x1, int64_t y0, int64_t y1) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i colour = raster_detail::ColourLanes(rgb);
  const auto blendPair = [&](uint32_t f0, uint32_t f1, __m128i old) {
    const __m128i f = _mm_set_epi16(0, static_cast<int16_t>(f1), static_cast<int16_t>(f1), static_cast<int16_t>(f1), 0,
                                    static_cast<int16_t>(f0), static_cast<int16_t>(f0), static_cast<int16_t>(f0));
    return _mm_packus_epi16(raster_detail::BlendLanes(_mm_unpacklo_epi8(old, zero), f, colour), zero);
  };
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* w = e.weights.get() + (y - top) * e.width + (x0 - left);
    uint8_t* p = s->bits + y * s->pitch + x0 * 4;
    int64_t x = x0;
    for (; x + 2 <= x1; x += 2, w += 2, p += 8) {
      if ((w[0] | w[1]) == 0) continue;
      const __m128i out = blendPair(weightRow[w[0]], weightRow[w[1]], _mm_loadl_epi64(reinterpret_cast<__m128i*>(p)));
      _mm_storel_epi64(reinterpret_cast<__m128i*>(p), out);
    }
    if (x < x1 && *w != 0) {
      uint32_t old;
      std::memcpy(&old, p, 4);
      const __m128i out = blendPair(weightRow[*w], 0, _mm_cvtsi32_si128(static_cast<int>(old)));
      const uint32_t value = static_cast<uint32_t>(_mm_cvtsi128_si32(out));
      std::memcpy(p, &value, 4);
    }
  }
}
#endif

// Per pixel of the weight box inside the drawing rectangle: the sweep's choice for the weight
// F = row[j] (nothing at 0, the colour itself at 255, else the table blend), with each weight's rows
// and the colour's part looked up once per call (GlyphBlender's table).
template <int Bits>
void BlendWeights(const PixelSurface* s, const GlyphBlender::Weight* table, const uint8_t* fastRow, uint8_t solidIndex,
                  uint32_t rgb, const GlyphCacheEntry& e, int64_t left, int64_t top, const RasterRect& draw) {
  const int64_t x0 = std::max<int64_t>(left, draw.x);
  const int64_t x1 = std::min<int64_t>(left + e.width, int64_t{draw.x} + draw.width);
  const int64_t y0 = std::max<int64_t>(top, draw.y);
  const int64_t y1 = std::min<int64_t>(top + e.height, int64_t{draw.y} + draw.height);
  if (x0 >= x1 || y0 >= y1) return;
#if defined(__SSE2__)
  if constexpr (Bits == 32) {
    if (fastRow != nullptr) return BlendWeights32Sse2(fastRow, rgb, s, e, left, top, x0, x1, y0, y1);
  }
#endif
  for (int64_t y = y0; y < y1; ++y) {
    const uint8_t* w = e.weights.get() + (y - top) * e.width + (x0 - left);
    uint8_t* p = s->bits + y * s->pitch + x0 * (Bits / 8);
    for (int64_t x = x0; x < x1; ++x, ++w, p += Bits / 8) {
      const GlyphBlender::Weight& t = table[*w];
      if (t.keep == nullptr) continue;  // F = 0: M[255][old] is old
      if constexpr (Bits == 24 || Bits == 32) {
        if (t.solid) {
          raster_detail::Write24(p, rgb);
        } else {
          p[0] = static_cast<uint8_t>(t.keep[p[0]] + t.part[0]);
          p[1] = static_cast<uint8_t>(t.keep[p[1]] + t.part[1]);
          p[2] = static_cast<uint8_t>(t.keep[p[2]] + t.part[2]);
        }
      } else if (t.solid) {
        if constexpr (Bits == 8) *p = solidIndex;
        if constexpr (Bits == 16) raster_detail::Write16(p, rgb);
      } else {
        raster_detail::BlendPixel<Bits>(s, p, rgb, t.keep, t.take);
      }
    }
  }
}

}  // namespace

void SetGlyphFastBlend(bool enabled) { g_fastBlend.store(enabled, std::memory_order_relaxed); }

void SetGlyphCacheEnabled(bool enabled) {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> hold(c.mutex);
  c.enabled = enabled;
}

bool GlyphCacheEnabled() {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> hold(c.mutex);
  return c.enabled;
}

void SetGlyphCacheLimit(size_t bytes) {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> hold(c.mutex);
  c.limit = bytes == 0 ? kGlyphCacheBytes : std::min(bytes, kGlyphCacheBytes);
  c.Evict(c.limit);
}

void ClearGlyphCache() {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> hold(c.mutex);
  c.Clear();
  c.cells = std::vector<CoverageCell>();
  c.pixels = std::vector<uint32_t>();
  c.hits = c.misses = 0;
}

GlyphCacheStats GetGlyphCacheStats() {
  Cache& c = TheCache();
  std::lock_guard<std::mutex> hold(c.mutex);
  return GlyphCacheStats{c.bytes, c.items.size(), c.hits, c.misses};
}

GlyphCacheLock::GlyphCacheLock() {
  Cache& c = TheCache();
  held_ = c.mutex.try_lock();
  if (held_ && !c.enabled) {
    c.mutex.unlock();
    held_ = false;
  }
}

GlyphCacheLock::~GlyphCacheLock() {
  if (held_) TheCache().mutex.unlock();
}

const GlyphCacheEntry* GlyphCacheLock::Find(const GlyphCacheKey& key) {
  if (!held_) return nullptr;
  Cache& c = TheCache();
  const int64_t n = c.Lookup(key);
  if (n < 0) {
    ++c.misses;
    return nullptr;
  }
  ++c.hits;
  Stored& stored = *c.items[static_cast<size_t>(n)];
  stored.lastUse = ++c.clock;
  return &stored.entry;
}

const GlyphCacheEntry* GlyphCacheLock::Insert(const GlyphCacheKey& key, GlyphCacheEntry&& entry) {
  if (!held_) return nullptr;
  Cache& c = TheCache();
  const size_t bytes = kEntryOverhead + static_cast<size_t>(entry.width) * static_cast<size_t>(entry.height);
  if (bytes > c.limit) return nullptr;
  const int64_t old = c.Lookup(key);
  if (old >= 0) {  // a new entry for the key: the old one goes
    Stored& stored = *c.items[static_cast<size_t>(old)];
    c.bytes = c.bytes - stored.bytes + bytes;
    stored.entry = std::move(entry);
    stored.bytes = bytes;
    stored.lastUse = ++c.clock;
    return &stored.entry;
  }
  if (c.bytes + bytes > c.limit) c.Evict(std::min(c.limit - bytes, c.limit / 100 * kEvictToPercent));
  try {
    if (c.items.size() >= UINT32_MAX - 1) return nullptr;
    c.items.push_back(std::make_unique<Stored>(Stored{key, std::move(entry), bytes, ++c.clock}));
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  if ((c.items.size() + 1) * 2 > c.slots.size()) {
    try {
      c.Rebuild(std::max(kFirstSlots, c.slots.size() * 2));
    } catch (const std::bad_alloc&) {
      c.items.pop_back();
      return nullptr;
    }
  } else {
    c.Place(c.slots, static_cast<uint32_t>(c.items.size() - 1));
  }
  c.bytes += bytes;
  return &c.items.back()->entry;
}

bool MakeGlyphWeights(const CoverageCell* first, const CoverageCell* end, GlyphCacheEntry* entry) {
  const uint8_t* m = RasterMultiplyTable();
  if (m == nullptr || !TableReadsBack(m) || first == nullptr || end <= first) return false;
  int64_t minX = first->x, maxX = first->x;
  for (const CoverageCell* c = first; c < end; ++c) {
    minX = std::min<int64_t>(minX, c->x);
    maxX = std::max<int64_t>(maxX, c->x);
  }
  const int64_t minY = first->y, maxY = (end - 1)->y;  // sorted by row
  const int64_t width = maxX - minX + 1, height = maxY - minY + 1;
  if (width * height > static_cast<int64_t>(kGlyphCacheMaxMaskBytes)) return false;
  Cache& c = TheCache();
  try {
    c.cells.assign(first, end);
    c.pixels.assign(static_cast<size_t>(width * height), 0);
  } catch (const std::bad_alloc&) {
    return false;
  }
  // The cells moved to the scratch surface's corner (the sweep gives the same weights at any
  // whole-pixel place).
  for (CoverageCell& cell : c.cells) {
    cell.x = static_cast<int32_t>(cell.x - minX);
    cell.y = static_cast<int32_t>(cell.y - minY);
  }
  const PixelSurface scratch = MakePixelSurface(reinterpret_cast<uint8_t*>(c.pixels.data()),
                                                static_cast<int32_t>(width), static_cast<int32_t>(height), 32);
  if (FillCoverageCells(&scratch, c.cells.data(), c.cells.data() + c.cells.size(), nullptr, nullptr, 0x00FFFFFF) !=
      base::kSuccess) {
    return false;
  }
  // The box cut to the weights that are not 0 (weight 0 changes no pixel, whatever the colour).
  int64_t x0 = width, x1 = 0, y0 = height, y1 = 0;
  for (int64_t y = 0; y < height; ++y) {
    for (int64_t x = 0; x < width; ++x) {
      if ((c.pixels[static_cast<size_t>(y * width + x)] & 0xFF) == 0) continue;
      x0 = std::min(x0, x);
      x1 = std::max(x1, x + 1);
      y0 = std::min(y0, y);
      y1 = std::max(y1, y + 1);
    }
  }
  if (x0 >= x1) {  // nothing to draw
    entry->weights.reset();
    entry->width = entry->height = 0;
    return true;
  }
  uint8_t* out = new (std::nothrow) uint8_t[static_cast<size_t>((x1 - x0) * (y1 - y0))];
  if (out == nullptr) return false;
  entry->weights.reset(out);
  for (int64_t y = y0; y < y1; ++y) {
    for (int64_t x = x0; x < x1; ++x)
      *out++ = static_cast<uint8_t>(c.pixels[static_cast<size_t>(y * width + x)] & 0xFF);
  }
  entry->left = static_cast<int32_t>(minX + x0);
  entry->top = static_cast<int32_t>(minY + y0);
  entry->width = static_cast<int32_t>(x1 - x0);
  entry->height = static_cast<int32_t>(y1 - y0);
  entry->empty = false;
  return true;
}

GlyphBlender::GlyphBlender(const PixelSurface* surface, const RasterRect* bounds, const RasterRect* clip, uint32_t argb)
    : surface_(surface), rgb_(argb & 0xFFFFFF) {
  if (!SurfaceIsDrawable(surface) || RasterMultiplyTable() == nullptr) return;
  draw_ = RasterRect{0, 0, surface->width, surface->height};
  if (!CutTo(&draw_, bounds) || !CutTo(&draw_, clip)) return;
  const uint8_t* weightRow = MRow(255 - (argb >> 24));
  for (uint32_t j = 0; j < 256; ++j) {
    const uint32_t f = weightRow[j];
    Weight& t = table_[j];
    if (f == 0) continue;
    t.solid = f == 255;
    t.keep = MRow(255 - f);
    t.take = MRow(f);
    t.part[0] = t.take[rgb_ & 0xFF];
    t.part[1] = t.take[(rgb_ >> 8) & 0xFF];
    t.part[2] = t.take[(rgb_ >> 16) & 0xFF];
  }
  if (surface->bitsPerPixel == 8) solidIndex_ = static_cast<uint8_t>(ColorToPaletteIndex(surface, rgb_));
#if defined(__SSE2__)
  if (surface->bitsPerPixel == 32 && g_fastBlend.load(std::memory_order_relaxed) &&
      raster_detail::MultiplyTableIsRoundedProduct(RasterMultiplyTable())) {
    fastRow_ = weightRow;
  }
#endif
  ready_ = true;
}

void GlyphBlender::Blend(const GlyphCacheEntry& entry, int32_t dx, int32_t dy) const {
  if (!ready_ || entry.empty) return;
  const int64_t left = int64_t{entry.left} + dx, top = int64_t{entry.top} + dy;
  raster_detail::DispatchDepth(surface_->bitsPerPixel, [&]<int Bits>() {
    BlendWeights<Bits>(surface_, table_, fastRow_, solidIndex_, rgb_, entry, left, top, draw_);
  });
}

}  // namespace render
