/*
 * Paints an element from a bitmap file held in its chunk and leaves most other element methods as
 * stubs. DseaPaint cuts the repaint area to the element, the clip and the surface, has
 * DseaImageFromBitmap describe the bitmap without copying its pixels, maps the cut area back to
 * picture coordinates and stretches that part onto the surface. With no state between calls, each
 * paint that has something to draw reads the bitmap anew.
 */
#include "control/dsea.h"

#include <algorithm>

#include "base/byte_order.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/blit.h"
#include "render/raster.h"

namespace control {

namespace {

// The picture rows and columns that a destination part of the element shows, rounded.
int32_t MapBack(int64_t offset, int32_t source, int32_t element) {
  // Adding half the element's size rounds to the nearest pixel: offset 53 in an element 200 wide
  // over 64 source pixels gives (3392 + 100) / 200 = 17. The 64-bit offset keeps the product from
  // overflowing, and `element` must not be zero.
  return static_cast<int32_t>((offset * source + element / 2) / element);
}

base::StatusCode DseaPaint(engine::ElementInstance* instance, engine::PresentationContext* context,
                           qdk::QdkObject* chunk, engine::ViewSurface* view, const engine::PixelRect& clip) {
  const uint8_t* property = qdk::QueryTagParamExists(chunk, qdk::ids::kDseaProp11);
  if (property == nullptr || view == nullptr) return base::kSuccess;
  const render::RasterRect element{instance->rect.x, instance->rect.y, instance->rect.width, instance->rect.height};
  const render::PixelSurface surface = engine::ViewPixels(view);
  const render::RasterRect cut{clip.x, clip.y, clip.width, clip.height};
  const render::RasterRect bounds{0, 0, surface.width, surface.height};
  render::RasterRect inside{}, dest{};
  // The size tests also protect the divisions in MapBack. The element is cut first to the clip,
  // then to the surface, so `dest` lies inside all three.
  if (surface.bits == nullptr || element.width <= 0 || element.height <= 0 ||
      render::IntersectRects(&inside, &element, &cut) == 0 || render::IntersectRects(&dest, &inside, &bounds) == 0 ||
      dest.width <= 0 || dest.height <= 0) {
    return base::kSuccess;
  }
  render::DecodedImage image{};
  render::BmpView bmp{};
  // The property starts with its length in four little-endian bytes, and the bitmap file follows.
  if (DseaImageFromBitmap(property + 4, base::LoadLe32(property), &image, &bmp) != 0) return base::kSuccess;
  const int32_t sourceWidth = std::min<int32_t>(kDseaSourceSize, static_cast<int32_t>(image.width));
  const int32_t sourceHeight = std::min<int32_t>(kDseaSourceSize, static_cast<int32_t>(image.height));
  render::RasterRect source{MapBack(dest.x - element.x, sourceWidth, element.width),
                            MapBack(dest.y - element.y, sourceHeight, element.height),
                            MapBack(dest.width, sourceWidth, element.width),
                            MapBack(dest.height, sourceHeight, element.height)};
  // A thin strip can round to no source pixels: width 1 of 200 over 64 gives (64 + 100) / 200 = 0,
  // and nothing is drawn.
  if (source.width <= 0 || source.height <= 0) return base::kSuccess;
  const uint32_t flags = bmp.topDown ? render::kBlitTopDown : 0;
  engine::LockPresentation(context);
  render::StretchImageSmooth(&dest, &source, &surface, &image, flags, image.colorTable);
  engine::UnlockPresentation(context);
  return base::kSuccess;
}

base::StatusCode DseaNothing(engine::ElementInstance*, engine::PresentationContext*, qdk::QdkObject*) {
  return base::kSuccess;
}
base::StatusCode DseaHide(engine::ElementInstance*, engine::PresentationContext*, const engine::PixelRect&) {
  return base::kSuccess;
}
base::StatusCode DseaConstruct(engine::ElementInstance*, engine::PresentationContext*, qdk::QdkObject*, uint64_t) {
  return base::kSuccess;
}
base::StatusCode DseaChange(engine::ElementInstance*, engine::PresentationContext*, uint32_t, uint32_t) {
  return base::kSuccess;
}
base::StatusCode DseaQueryPalette(engine::ElementInstance*, engine::PresentationContext*, int32_t*) {
  return base::kNotImpl;
}
base::StatusCode DseaGetMethods(engine::ElementInstance*, const char**, const engine::ScriptMethodEntry**) {
  return base::kNotImpl;
}
base::StatusCode DseaGetProperties(engine::ElementInstance*, const char**, const engine::ScriptPropertyEntry**) {
  return base::kNotImpl;
}

const engine::ElementType kDseaType = {
    {0, 0, 0},
    nullptr,
    nullptr,
    {nullptr, 0, 0, DseaConstruct, DseaNothing, DseaPaint, DseaHide, engine::DefaultSettingChanged, nullptr,
     engine::DefaultAfterPresent, engine::DefaultResized, DseaChange, DseaChange, DseaQueryPalette, DseaGetMethods,
     DseaGetProperties},
};

}  // namespace

uint32_t DseaImageFromBitmap(const uint8_t* data, uint32_t size, render::DecodedImage* image, render::BmpView* view) {
  *image = render::DecodedImage{};
  const uint32_t rc = render::ReadBmp(data, size, view);
  if (rc != 0) return rc;
  image->kind = render::kImageKindBitmap;
  image->width = view->width;
  image->height = view->height;
  image->bitsPerPixel = view->bitCount;
  image->stride = view->stride;
  // Points into `data`, and the colour table comes from `view`, so both must outlive `image`. The
  // cast only fits the record's field type; nothing here writes the pixels.
  image->pixels = const_cast<uint8_t*>(view->pixels);
  image->colorTable = view->palette;
  image->flags = view->topDown ? render::kImageFlagTopDown : 0;
  image->smoothing = render::kSmoothingNearest;
  return 0;
}

const engine::ElementType& DseaElementType() { return kDseaType; }

}  // namespace control
