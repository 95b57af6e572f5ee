// Fuzz target: the anti-aliased path rasterizer over random paths, and the point-in-shape test over
// random shapes. The input chooses the surface depth and size, the colour, bounds and clip, a window
// or none, a coordinate scale (small shifts give coordinates anywhere in the 32-bit range), then
// commands: move, line or curve with their points. The surface memory is exactly as large as its record says,
// so any access outside it shows up under the sanitizers; the cell buffer's cap bounds memory. The
// grid sweep and the sort and sweep must give the same pixels from the path's cells, and with a window
// the path summed in a grid as it is built (ClipToGrid) the same pixels as the path kept as cells.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "render/aa_raster.h"
#include "render/path_hit_test.h"
#include "render/raster.h"

using namespace base;
using namespace render;

namespace {

// Reads the input front to back; past its end every read gives 0.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  bool More() const { return at < size; }
  uint32_t U8() { return at < size ? data[at++] : 0; }
  uint32_t U16() { return U8() | U8() << 8; }
  int32_t S16() { return static_cast<int16_t>(U16()); }
  int32_t S32() { return static_cast<int32_t>(U16() | U16() << 16); }
  RasterRect Rect() { return {S16(), S16(), S16(), S16()}; }
};

const bool kTablesMade = CreateRasterTables() == kSuccess;

// Paths of at most this many commands (each is a handful of bytes anyway).
constexpr int kMaxCommands = 4096;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!kTablesMade) return 0;
  Input in{data, size};
  static const uint32_t kBits[4] = {8, 16, 24, 32};
  const uint32_t bits = kBits[in.U8() & 3];
  const int32_t w = static_cast<int32_t>(in.U8() % 96) + 1;
  const int32_t h = static_cast<int32_t>(in.U8() % 96) + 1;
  const uint32_t argb = static_cast<uint32_t>(in.S32());
  const uint32_t flags = in.U8();
  const RasterRect bounds = in.Rect();
  const RasterRect clip = in.Rect();
  // Shift 0 keeps 32-bit coordinates; larger shifts keep them near the surface.
  const uint32_t shift = in.U8() % 24;
  std::vector<uint8_t> pixels(static_cast<size_t>(SurfacePitchFor(w, bits)) * h, 0x5A);
  std::vector<uint32_t> table(256);
  for (uint32_t i = 0; i < 256; ++i) table[i] = i * 0x010203u & 0xFFFFFF;
  const PixelSurface surface = MakePixelSurface(pixels.data(), w, h, bits, table.data());
  ClearColorCache();

  // The commands: {kind (0 move, 1 line, 2 curve), x, y, control x, control y}.
  struct Command {
    uint32_t kind;
    int32_t x, y, cx, cy;
  };
  std::vector<Command> commands;
  auto coord = [&]() { return in.S32() >> shift; };
  for (int n = 0; n < kMaxCommands && in.More(); ++n) {
    Command c{in.U8() % 3, 0, 0, 0, 0};
    c.x = coord();
    c.y = coord();
    if (c.kind == 2) {
      c.cx = coord();
      c.cy = coord();
    }
    commands.push_back(c);
  }
  auto build = [&](CoverageRasterizer& r) {
    for (const Command& c : commands) {
      if (c.kind == 0) r.MoveTo(c.x, c.y);
      if (c.kind == 1) r.LineTo(c.x, c.y);
      if (c.kind == 2) r.QuadTo(c.x, c.y, c.cx, c.cy);
    }
  };
  CoverageCellBuffer cells;
  CoverageRasterizer path(&cells);
  // Flag bits 4 and 5 together build the path without a window (every cell, up to the buffer's cap).
  const bool windowed = (flags & 0x30) != 0x30;
  const RasterRect* windowClip = (flags & 2) ? &clip : nullptr;
  if (windowed) path.ClipTo(&surface, windowClip);
  build(path);
  const RasterRect* fillBounds = (flags & 1) ? &bounds : nullptr;
  const RasterRect* fillClip = (flags & 2) ? &clip : nullptr;
  // The grid sweep against the sort and sweep over the same cells, from the same pixels: byte for byte
  // the same result (a difference stops the run).
  if (!PathCellsDropped(&path.State()) && path.CellCount() > 0) {
    std::vector<CoverageCell> sorted(path.Cells(), path.Cells() + path.CellCount());
    std::vector<uint8_t> gridPixels = pixels, plainPixels = pixels;
    const PixelSurface grid = MakePixelSurface(gridPixels.data(), w, h, bits, table.data());
    const PixelSurface plain = MakePixelSurface(plainPixels.data(), w, h, bits, table.data());
    StatusCode gridStatus = kSuccess;
    if (FillCoverageGrid(&grid, sorted.data(), sorted.data() + sorted.size(), fillBounds, fillClip, argb,
                         &gridStatus)) {
      SortCoverageCells(sorted.data(), sorted.data() + sorted.size());
      const StatusCode plainStatus =
          FillCoverageCells(&plain, sorted.data(), sorted.data() + sorted.size(), fillBounds, fillClip, argb);
      if (gridStatus != plainStatus || gridPixels != plainPixels) __builtin_trap();
    }
  }
  std::vector<uint8_t> summedPixels = pixels;
  const StatusCode status = path.Fill(&surface, argb, fillBounds, fillClip);
  if (windowed) {
    CoverageCellBuffer gridCells;
    CoverageRasterizer summed(&gridCells);
    summed.ClipToGrid(&surface, windowClip);
    build(summed);
    const PixelSurface other = MakePixelSurface(summedPixels.data(), w, h, bits, table.data());
    if (bits == 8) ClearColorCache();
    const StatusCode summedStatus = summed.Fill(&other, argb, fillBounds, fillClip);
    // A path over the cell buffer's cap draws nothing either way, but the two ways count differently
    // near the cap (the grid's pieces are not cells): only whole paths are compared.
    const bool whole = !PathCellsDropped(&path.State()) && !PathCellsDropped(&summed.State());
    if (whole && (summedStatus != status || summedPixels != pixels)) __builtin_trap();
  }

  // Point-in-shape over the same bytes read as a shape and a point list.
  ShapeHitInput shape{flags >> 2 & 3, bounds, data, static_cast<uint32_t>(size)};
  int32_t hit = 0;
  PointInShape(&shape, w, h, clip.x, clip.y, &hit);
  return 0;
}
