// Glyph cache of the text drawer (see glyph_cache.h).
#include "render/glyph_cache.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <mutex>
#include <new>
#include <unordered_map>
#include <vector>

#include "render/raster.h"
#include "render/raster_pixels.h"

namespace render {

namespace {

using raster_detail::MRow;

// Bookkeeping counted per entry beside its weights (list and map nodes, the record).
constexpr size_t kEntryOverhead = 128;

bool operator==(const GlyphCacheKey& a, const GlyphCacheKey& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

struct KeyHash {
  size_t operator()(const GlyphCacheKey& key) const {
    static_assert(sizeof(GlyphCacheKey) % 8 == 0);
    uint64_t words[sizeof(GlyphCacheKey) / 8];
    std::memcpy(words, &key, sizeof key);
    uint64_t h = 0x9E3779B97F4A7C15ull;
    for (uint64_t w : words) {
      h = (h ^ w) * 0xBF58476D1CE4E5B9ull;
      h ^= h >> 31;
    }
    return static_cast<size_t>(h);
  }
};

struct KeyEqual {
  bool operator()(const GlyphCacheKey& a, const GlyphCacheKey& b) const { return a == b; }
};

struct Node {
  GlyphCacheKey key;
  GlyphCacheEntry entry;
  size_t bytes;
};

// The cache: a list from the most to the least recently used entry and a map into it.
struct Cache {
  std::mutex mutex;
  bool enabled = true;
  size_t limit = kGlyphCacheBytes;
  size_t bytes = 0;
  uint64_t hits = 0;
  uint64_t misses = 0;
  std::list<Node> order;
  std::unordered_map<GlyphCacheKey, std::list<Node>::iterator, KeyHash, KeyEqual> index;
  // Scratch of MakeGlyphWeights (used under the lock).
  std::vector<CoverageCell> cells;
  std::vector<uint32_t> pixels;

  void Trim(size_t target) {
    while (bytes > target && !order.empty()) {
      bytes -= order.back().bytes;
      index.erase(order.back().key);
      order.pop_back();
    }
  }
  void Clear() {
    index.clear();
    order.clear();
    bytes = 0;
  }
};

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

// Per pixel of the weight box inside the drawing rectangle: the sweep's choice for the weight
// F = row[j] (nothing at 0, the colour itself at 255, else the table blend), with each weight's rows
// and the colour's part looked up once per call (GlyphBlender's table).
template <int Bits>
void BlendWeights(const PixelSurface* s, const GlyphBlender::Weight* table, uint8_t solidIndex, uint32_t rgb,
                  const GlyphCacheEntry& e, int64_t left, int64_t top, const RasterRect& draw) {
  const int64_t x0 = std::max<int64_t>(left, draw.x);
  const int64_t x1 = std::min<int64_t>(left + e.width, int64_t{draw.x} + draw.width);
  const int64_t y0 = std::max<int64_t>(top, draw.y);
  const int64_t y1 = std::min<int64_t>(top + e.height, int64_t{draw.y} + draw.height);
  if (x0 >= x1 || y0 >= y1) return;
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
  c.Trim(c.limit);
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
  return GlyphCacheStats{c.bytes, c.index.size(), c.hits, c.misses};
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
  const auto found = c.index.find(key);
  if (found == c.index.end()) {
    ++c.misses;
    return nullptr;
  }
  ++c.hits;
  c.order.splice(c.order.begin(), c.order, found->second);
  return &found->second->entry;
}

const GlyphCacheEntry* GlyphCacheLock::Insert(const GlyphCacheKey& key, GlyphCacheEntry&& entry) {
  if (!held_) return nullptr;
  Cache& c = TheCache();
  const size_t bytes = kEntryOverhead + static_cast<size_t>(entry.width) * static_cast<size_t>(entry.height);
  if (bytes > c.limit) return nullptr;
  const auto old = c.index.find(key);
  if (old != c.index.end()) {
    c.bytes -= old->second->bytes;
    c.order.erase(old->second);
    c.index.erase(old);
  }
  c.Trim(c.limit - bytes);
  try {
    c.order.push_front(Node{key, std::move(entry), bytes});
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  try {
    c.index.emplace(key, c.order.begin());
  } catch (const std::bad_alloc&) {
    c.order.pop_front();
    return nullptr;
  }
  c.bytes += bytes;
  return &c.order.front().entry;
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
    entry->weights.reset(new uint8_t[static_cast<size_t>(width * height)]);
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
  for (size_t i = 0; i < c.pixels.size(); ++i) entry->weights[i] = static_cast<uint8_t>(c.pixels[i] & 0xFF);
  entry->left = static_cast<int32_t>(minX);
  entry->top = static_cast<int32_t>(minY);
  entry->width = static_cast<int32_t>(width);
  entry->height = static_cast<int32_t>(height);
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
  ready_ = true;
}

void GlyphBlender::Blend(const GlyphCacheEntry& entry, int32_t dx, int32_t dy) const {
  if (!ready_ || entry.empty) return;
  const int64_t left = int64_t{entry.left} + dx, top = int64_t{entry.top} + dy;
  raster_detail::DispatchDepth(surface_->bitsPerPixel, [&]<int Bits>() {
    BlendWeights<Bits>(surface_, table_, solidIndex_, rgb_, entry, left, top, draw_);
  });
}

}  // namespace render
