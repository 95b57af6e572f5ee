// Fuzz target: the scaled blit and the raster primitives over random geometry. The input chooses the
// surface and picture sizes and depths, flags, smoothing, destination, source and clip rectangles,
// shapes and a polygon point list (the only stored bytes the primitives parse); the rest of it is
// pixel data. Surface and picture memory are exactly as large as their records say, so any access
// outside them shows up under the sanitizers.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/memblock.h"
#include "render/blit.h"
#include "render/raster.h"

using namespace base;
using namespace render;

namespace {

// Reads the input front to back; past its end every read gives 0.
struct Input {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  uint32_t U8() { return at < size ? data[at++] : 0; }
  uint32_t U16() { return U8() | U8() << 8; }
  int32_t S16() { return static_cast<int16_t>(U16()); }
  int32_t S32() { return static_cast<int32_t>(U16() | U16() << 16); }
  RasterRect Rect() { return {S16(), S16(), S16(), S16()}; }
};

const bool kTablesMade = CreateRasterTables() == kSuccess;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!kTablesMade) return 0;
  Input in{data, size};
  static const uint32_t kSurfaceBits[4] = {8, 16, 24, 32};
  static const uint32_t kImageBits[8] = {1, 2, 4, 8, 16, 24, 32, 12};
  const uint32_t surfaceBits = kSurfaceBits[in.U8() & 3];
  const int32_t sw = static_cast<int32_t>(in.U8() % 64) + 1;
  const int32_t sh = static_cast<int32_t>(in.U8() % 64) + 1;
  const uint32_t imageBits = kImageBits[in.U8() & 7];
  const uint32_t iw = in.U8() % 64;  // 0 allowed: a zero-sized picture
  const uint32_t ih = in.U8() % 64;
  const int64_t strideWanted = int64_t{(iw * imageBits + 7) / 8} + in.U8() % 8 - 2;  // sometimes too small
  const uint32_t stride = static_cast<uint32_t>(strideWanted < 0 ? 0 : strideWanted);
  const uint32_t flags = in.U8() & (kBlitBlend | kBlitTopDown);
  const uint32_t smoothing = in.U8() % 3;
  RasterRect dest = in.Rect();
  RasterRect source = in.Rect();
  RasterRect clip = in.Rect();

  std::vector<uint32_t> surfaceTable(256);
  for (uint32_t i = 0; i < 256; ++i) surfaceTable[i] = (i * 0x9E3779B1u) & 0xFFFFFF;
  std::vector<uint8_t> surfaceBitsMemory(static_cast<size_t>(SurfacePitchFor(sw, surfaceBits)) * sh);
  PixelSurface surface = MakePixelSurface(surfaceBitsMemory.data(), sw, sh, surfaceBits, surfaceTable.data());

  std::vector<uint8_t> pixels(static_cast<size_t>(stride) * ih);
  for (size_t i = 0; i < pixels.size(); ++i) pixels[i] = static_cast<uint8_t>(in.U8() ^ (i * 31));
  std::vector<uint32_t> imageTable(256);
  for (uint32_t i = 0; i < 256; ++i) imageTable[i] = i * 0x01030507u;
  DecodedImage image{};
  image.width = iw;
  image.height = ih;
  image.stride = stride;
  image.bitsPerPixel = static_cast<uint16_t>(imageBits);
  image.pixels = pixels.empty() ? nullptr : pixels.data();
  image.colorTable = imageTable.data();
  image.smoothing = smoothing;
  StretchImageSmooth(&dest, &source, &surface, &image, flags, surfaceTable.data());
  uint8_t sample[4] = {};
  SampleImageBilinear(&surface, &image, in.S32(), in.S32(), sample, imageBits, surfaceBits, flags);
  SampleBilinearWrapped(&surface, &image, in.S32(), in.S32(), sample, imageBits, surfaceBits);

  // Primitives over the same surface.
  const uint32_t argb = in.U16() | in.U16() << 16;
  RasterBox box{in.S32() % 0x10000, in.S32() % 0x10000, in.S32() % 0x10000, in.S32() % 0x10000};
  FillRectArgb(&surface, argb, &box, &clip);
  RasterRect shape = in.Rect();
  FillRectArgbDirect(&surface, argb, &shape, &clip);
  FillEllipse(&surface, argb, &shape, &clip);
  InvertEllipse(&surface, &shape, nullptr);
  InvertRect(&surface, &shape, &clip);
  RasterLine line{};
  const int32_t x0 = in.S16(), y0 = in.S16(), x1 = in.S16(), y1 = in.S16();
  const RasterRect whole{0, 0, sw - 1, sh - 1};
  if (ClipLineToRect(&line, x0, y0, x1, y1, &whole)) DrawLineArgb(&surface, argb, line.x0, line.y0, line.x1, line.y1);
  DrawLineArgb(&surface, argb, x0, y0, x1, y1);
  DotGrid grid{in.S32(), in.S32(), in.S32(), in.S32(), argb};
  DrawDotGrid(&surface, &grid, &clip);
  void* rowsA = nullptr;
  void* rowsB = nullptr;
  if (CopySurfaceRect(&surface, &shape, &rowsA) == kSuccess && CopySurfaceRect(&surface, &shape, &rowsB) == kSuccess) {
    CrossFadeRows(&surface, static_cast<uint8_t*>(rowsA), static_cast<uint8_t*>(rowsB), &shape, in.U8());
  }
  OwnFreeMem(rowsA);
  OwnFreeMem(rowsB);
  // The rest of the input is a stored point list.
  const uint8_t* list = data + (in.at < size ? in.at : size);
  const uint32_t available = static_cast<uint32_t>(size - (in.at < size ? in.at : size));
  FillPolygonSpans(&surface, argb, list, available, &shape, &clip);
  InvertPolygon(&surface, list, available, &shape, nullptr);
  return 0;
}
