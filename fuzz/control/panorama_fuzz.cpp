// Fuzz target: the panorama projection. The input gives the view (yaw, pitch, zoom as 16-bit values,
// flags), the picture's size, depth, row order and stride slack, the surface's depth and size, the
// element and drawing rectangles and the view width; the rest of the bytes are the picture's pixels.
// Drawing must stay inside the surface and read only the picture's rows, and equal the plain
// per-pixel drawing byte for byte.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/byte_reader.h"
#include "control/panorama.h"

using namespace control;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  base::ByteReader r(data, size);
  PanoramaView view;
  view.yaw = static_cast<int16_t>(r.U16Le()) / 16.0f;
  view.pitch = static_cast<int16_t>(r.U16Le()) / 16.0f;
  view.zoom = r.U16Le() / 64.0f;
  view.flags = r.U8();
  const uint32_t depths[4] = {8, 16, 24, 32};
  const uint32_t bits = depths[r.U8() & 3];
  const uint32_t pw = 1 + r.U8() % 96, ph = 1 + r.U8() % 64;
  const uint32_t slack = r.U8() & 7;
  const uint32_t options = r.U8();
  const uint32_t surfaceBits = depths[options & 3];
  const int32_t sw = 1 + r.U8() % 48, sh = 1 + r.U8() % 48;
  const render::RasterRect element{static_cast<int8_t>(r.U8()), static_cast<int8_t>(r.U8()),
                                   static_cast<int16_t>(r.U16Le()), static_cast<int16_t>(r.U16Le())};
  render::RasterRect drawing{r.U8() % 48, r.U8() % 48, r.U8() % 49, r.U8() % 49};
  const int32_t viewWidth = static_cast<int16_t>(r.U16Le());
  if (r.Failed()) return 0;

  const uint32_t stride = (pw * bits + 7) / 8 + slack;
  std::vector<uint8_t> pixels(static_cast<size_t>(stride) * ph, 0);
  const size_t n = std::min(pixels.size(), r.Remaining());
  if (n != 0) std::memcpy(pixels.data(), r.Current(), n);
  std::vector<uint32_t> table(256);
  for (uint32_t i = 0; i < 256; ++i) table[i] = i * 0x010203u;
  render::DecodedImage picture{};
  picture.kind = (options & 4) ? render::kImageKindPng : render::kImageKindGif;
  picture.width = pw;
  picture.height = ph;
  picture.stride = stride;
  picture.bitsPerPixel = static_cast<uint16_t>(bits);
  picture.pixels = pixels.data();
  picture.colorTable = (options & 8) ? nullptr : table.data();
  picture.flags = (options & 16) ? render::kImageFlagTopDown : 0;

  std::vector<uint8_t> surfaceBitsStore(static_cast<size_t>(render::SurfacePitchFor(sw, surfaceBits)) * sh);
  const render::PixelSurface surface =
      render::MakePixelSurface(surfaceBitsStore.data(), sw, sh, surfaceBits, table.data());
  RenderPanorama(view, &picture, &surface, element, drawing, viewWidth);
  // The plain per-pixel drawing gives the same bytes.
  std::vector<uint8_t> plainStore(surfaceBitsStore.size());
  const render::PixelSurface plain = render::MakePixelSurface(plainStore.data(), sw, sh, surfaceBits, table.data());
  RenderPanoramaPlain(view, &picture, &plain, element, drawing, viewWidth);
  if (plainStore != surfaceBitsStore) __builtin_trap();
  return 0;
}
