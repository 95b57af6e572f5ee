// Fuzz target: the DSEA element painting arbitrary bytes as its bitmap into a 32-bit view, whole
// and through a clip rectangle, 1:1 and stretched; every pixel row it reads must lie in the input.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "base/memblock.h"
#include "control/dsea.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/raster.h"

namespace {

constexpr int32_t kViewWidth = 96;
constexpr int32_t kViewHeight = 72;

struct Setup {
  Setup() { render::CreateRasterTables(); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A function-local static is built on the first call only, so the raster tables exist before the
  // first paint and are not rebuilt for each input.
  static Setup setup;
  if (size > (1u << 20)) return 0;
  // The view borrows this memory, which is exactly 96 * 72 pixels, so a paint past the last row
  // leaves the allocation.
  std::vector<uint32_t> pixels(static_cast<size_t>(kViewWidth) * kViewHeight, 0x808080);
  engine::ViewSurface view;
  view.bits = reinterpret_cast<uint8_t*>(pixels.data());
  view.rect = engine::PixelRect{0, 0, kViewWidth, kViewHeight};
  view.pitch = kViewWidth * 4;
  view.bitsPerPixel = 32;
  view.bytesPerPixel = 4;
  engine::PresentationContext context;
  context.view = &view;
  void* chunk = nullptr;
  if (qdk::CreateQdkObject(qdk::kTagDSEA, &chunk) != base::kSuccess) return 0;
  void* value = qdk::MakeQdkData(data, static_cast<uint32_t>(size));
  // The insert gets the address of chunk and may change the pointer, so the instance takes chunk
  // only afterwards.
  if (value != nullptr && qdk::InsertTagParam(&chunk, qdk::ids::kDseaProp11,
                                              qdk::QdkValue(static_cast<const void*>(value))) == base::kSuccess) {
    engine::ElementInstance instance;
    instance.tag = qdk::kTagDSEA;
    instance.chunk = static_cast<qdk::QdkObject*>(chunk);
    const engine::ElementMethods& m = control::DseaElementType().methods;
    // The first rectangle lies wholly inside the view; the second spans x from -10 to 86, so its
    // left ten columns are cut off.
    for (const engine::PixelRect& rect : {engine::PixelRect{4, 4, 64, 64}, engine::PixelRect{-10, 2, 97, 40}}) {
      instance.rect = rect;
      m.paint(&instance, &context, instance.chunk, &view, view.rect);
      // This clip covers rows 10 to 42, one row beyond the second rectangle, which ends at row 41.
      m.paint(&instance, &context, instance.chunk, &view, engine::PixelRect{30, 10, 20, 33});
    }
  }
  // Reached whether or not the insert succeeded, so value can be null here.
  base::OwnFreeMem(value);
  base::OwnFreeMem(chunk);
  return 0;
}
