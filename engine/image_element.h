// The IMAG element type: a JPEG or BMP picture, embedded in the element's chunk or named as a linked
// file, kept decoded and painted into the element's rectangle in one of four modes (clip, scale, tile,
// zoom) through the scaled blit (render/blit.h), with optional bilinear smoothing.
//
// Standards: ITU-T T.81 through render/jpeg.h; the Windows bitmap file through render/bmp.h (core,
// info and V4/V5 headers, bit fields, top-down rows). Supported: embedded bytes (type 1 JPEG, 2 BMP, 0
// sniffed by their first bytes), linked files (type 0x1000, the type from the name's extension), the
// hosted placeholder picture (program resource 200) and the fallback picture shown after a decoder or
// file error (program resource 201), the frame fields of animated pictures (the player's own
// pictures have no further frames; the control's loaders fill them). Left out: other formats (the
// control's loader).
//
// Rules of the drawing (all divisions rounded half up, in 64 bits): see ForEachImageBlit. A picture,
// element, page or view of zero size draws nothing.
//
// Memory: the type state (ImagState) is an OwnMemBlock owned by the instance. It owns the picture's
// pixels (JPEG), the bytes of a linked BMP file or a built-in picture (flag kImageFlagPixelsInHolder),
// a converted copy of a bit-field bitmap, and the frames. An embedded BMP is drawn from the chunk's
// own bytes, located again at every paint because chunks move when they change.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "engine/element.h"
#include "render/decoded_image.h"

namespace engine {

// Chunk properties of IMAG.
using qdk::ids::kImagFlags;
using qdk::ids::kImagMediaType;
using qdk::ids::kImagOriginX;
using qdk::ids::kImagOriginY;
using qdk::ids::kImagPicture;
inline constexpr uint32_t kImagPictureMask = 1u << kImagPicture;

// Image flags: bit 0 smoothing, bits 8-10 the mode.
inline constexpr uint32_t kImagDefaultFlags = 0x100;
inline constexpr uint32_t kImageSmoothing = 0x1;
inline constexpr uint32_t kImageModeMask = 0x700;
inline constexpr uint32_t kImageClip = 0x100;
inline constexpr uint32_t kImageScale = 0x200;
inline constexpr uint32_t kImageTile = 0x300;
inline constexpr uint32_t kImageZoom = 0x400;

// Media type codes of property 14.
inline constexpr uint32_t kImagTypeSniff = 0;
inline constexpr uint32_t kImagTypeJpeg = 1;
inline constexpr uint32_t kImagTypeBmp = 2;
inline constexpr uint32_t kImagTypeLinked = 0x1000;

// RCDATA resources of the program file, and the title of the error boxes.
inline constexpr uint32_t kImagPlaceholderResource = 200;
inline constexpr uint32_t kImagFallbackResource = 201;
inline constexpr uint32_t kImagErrorTitle = 20001;

struct ImagState {
  render::DecodedImage image;  // the picture or its first frame
  uint32_t blitFlags;          // kBlitTopDown for top-down bitmaps
  void* converted;             // OwnMemBlock: 32-bit copy of a bitmap whose layout the blit does not take
  uint32_t palette[256];       // colour table of an indexed bitmap (image.colorTable points here)
};

extern const ElementType kImagType;
extern const InputInterface kImagInput;

// Where one picture is painted: rectangles in view pixels; the origin in page pixels; page and
// view sizes for the clip mode's scaling.
struct ImageDrawGeometry {
  PixelRect element;
  PixelRect visible;  // element ∩ clip ∩ view
  int32_t originX;
  int32_t originY;
  int32_t pageWidth;
  int32_t pageHeight;
  int32_t viewWidth;
  int32_t viewHeight;
};

// The blits of one picture by mode: callback(destination in view pixels, source in picture pixels)
// for every visible part. Returns the number of parts (0 for an unknown mode or an empty geometry).
//   clip  the picture keeps its page size scaled to the view, picture point (origin) at the element's
//         top left;
//   scale the whole picture stretched over the element;
//   tile  unscaled tiles from (element - origin) rightwards and downwards while they start before the
//         element's right and bottom edges;
//   zoom  the scale mode over the largest box of the picture's aspect ratio at the element's top left.
using ImageBlitCallback = void (*)(const PixelRect& dest, const PixelRect& source, void* user);
int32_t ForEachImageBlit(uint32_t pictureWidth, uint32_t pictureHeight, uint32_t mode,
                         const ImageDrawGeometry& geometry, ImageBlitCallback callback, void* user);

// Paints one picture record into the view by mode. 0.
base::StatusCode DrawImageInto(const render::DecodedImage* picture, ViewSurface* view, uint32_t mode,
                               const ImageDrawGeometry& geometry, uint32_t blitFlags);

// Loads BMP file bytes into a picture record (kind 2; the pixels inside the bytes or, for bit-field
// layouts the blit does not take, in state->converted). false when the bytes are not a bitmap.
bool LoadBitmapInto(ImagState* state, const uint8_t* bytes, uint32_t length);

}  // namespace engine
