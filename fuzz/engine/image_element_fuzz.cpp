// Fuzz target: the picture element's bitmap loading and its four draw modes. The first 20 bytes choose
// the mode, the element, visible, origin, page and view geometry; the rest is a bitmap file, loaded
// as the element loads it (converted copies of bit-field layouts included) and drawn into a small
// 32-bit view whose memory is exactly as large as its record says.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "base/memblock.h"
#include "engine/image_element.h"
#include "engine/view.h"
#include "render/raster.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;

namespace {

constexpr int32_t kViewSize = 48;
constexpr size_t kGeometryBytes = 20;

int32_t S8(const uint8_t* p) { return static_cast<int8_t>(*p); }

const bool kTablesMade = CreateRasterTables() == kSuccess;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (!kTablesMade || size < kGeometryBytes || size - kGeometryBytes > (uint64_t{1} << 20)) return 0;
  static const uint32_t kModes[8] = {kImageClip, kImageScale, kImageTile, kImageZoom, 0, 0x500, kImageClip, kImageTile};
  const uint32_t mode = kModes[data[0] & 7];
  ImageDrawGeometry g{};
  g.element = PixelRect{S8(data + 1), S8(data + 2), data[3], data[4]};
  g.visible = PixelRect{S8(data + 5), S8(data + 6), data[7], data[8]};
  g.originX = static_cast<int16_t>(data[9] | data[10] << 8) * 997;  // far origins too
  g.originY = static_cast<int16_t>(data[11] | data[12] << 8);
  g.pageWidth = data[13] | data[14] << 8;
  g.pageHeight = data[15];
  g.viewWidth = data[16];
  g.viewHeight = data[17];
  const uint32_t flags = data[18] & 1;  // smoothing

  std::vector<uint8_t> bytes(data + kGeometryBytes, data + size);  // exactly the file's length
  auto* state = static_cast<ImagState*>(OwnAllocMem(sizeof(ImagState)));
  if (state == nullptr) return 0;
  std::memset(state, 0, sizeof *state);
  if (LoadBitmapInto(state, bytes.data(), static_cast<uint32_t>(bytes.size()))) {
    state->image.smoothing = flags;
    std::vector<uint32_t> pixels(static_cast<size_t>(kViewSize) * kViewSize);
    ViewSurface view;
    view.bits = reinterpret_cast<uint8_t*>(pixels.data());
    view.rect = PixelRect{0, 0, kViewSize, kViewSize};
    view.pitch = kViewSize * 4;
    view.bitsPerPixel = 32;
    view.bytesPerPixel = 4;
    view.info.imageSize = static_cast<uint32_t>(pixels.size() * 4);
    DrawImageInto(&state->image, &view, mode, g, state->blitFlags);
  }
  OwnFreeMem(state->converted);
  OwnFreeMem(state);
  return 0;
}
