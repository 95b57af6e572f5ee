// Test surfaces for the raster and blit tests: pixel memory of exactly the surface's image size (so
// the sanitizers see any write past it), colour tables, and the blend formula written out plainly.
#pragma once
#include <cstdint>
#include <cstring>
#include <random>
#include <vector>

#include "render/raster.h"
#include "render/surface.h"

namespace render {

namespace raster_test {

struct TestSurface {
  std::vector<uint8_t> bits;
  std::vector<uint32_t> table;
  PixelSurface s{};

  TestSurface(int32_t width, int32_t height, uint32_t bitsPerPixel, uint8_t fill = 0) {
    if (bitsPerPixel == 8) table.assign(256, 0);
    const int32_t pitch = SurfacePitchFor(width, bitsPerPixel);
    bits.assign(static_cast<size_t>(pitch) * height, fill);
    s = MakePixelSurface(bits.data(), width, height, bitsPerPixel, table.empty() ? nullptr : table.data());
  }
  uint8_t* At(int32_t x, int32_t y) {
    return bits.data() + static_cast<size_t>(y) * s.pitch + x * (s.bitsPerPixel / 8);
  }
  uint32_t Color(int32_t x, int32_t y) const { return ReadSurfacePixel(&s, x, y); }
  // Writes a colour as a converted pixel (8 bits: through the colour cache).
  void Put(int32_t x, int32_t y, uint32_t rgb) {
    uint8_t src[4] = {static_cast<uint8_t>(rgb), static_cast<uint8_t>(rgb >> 8), static_cast<uint8_t>(rgb >> 16), 0};
    ConvertPixelFormat(&s, nullptr, src, At(x, y), 32, s.bitsPerPixel);
  }
};

// The multiply table's formula, independent of the table.
inline uint32_t Mul(uint32_t a, uint32_t b) { return (a * b + 255) >> 8; }

// new = M[keep][old] + M[255 - keep][colour] per channel.
inline uint32_t BlendFormula(uint32_t old, uint32_t color, uint32_t keep) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    out |= (Mul(keep, (old >> shift) & 0xFF) + Mul(255 - keep, (color >> shift) & 0xFF)) << shift;
  }
  return out;
}

// The colour as a 16-bit 5-5-5 surface holds it.
inline uint32_t As555(uint32_t rgb) { return rgb & 0xF8F8F8; }

inline std::vector<uint32_t> RandomTable(uint32_t seed) {
  std::mt19937 rng(seed);
  std::vector<uint32_t> t(256);
  for (auto& e : t) e = rng() & 0xFFFFFF;
  return t;
}

// Tables made once per test program.
class RasterTables : public ::testing::Environment {
 public:
  void SetUp() override { ASSERT_EQ(CreateRasterTables(), base::kSuccess); }
  void TearDown() override { FreeRasterTables(); }
};

}  // namespace raster_test

}  // namespace render
