// The DSEA element of the control build: an element that only paints a bitmap stored in its chunk.
//
// Chunk property 11 holds a Windows bitmap file (BITMAPFILEHEADER, then a BITMAPINFOHEADER or its
// extensions, or a 12-byte BITMAPCOREHEADER whose colour table has 3-byte entries), read by
// render::ReadBmp, which checks every size, count and offset against the property's bytes. The
// element shows the picture's top-left part of at most kDseaSourceSize x kDseaSourceSize pixels
// stretched over its rectangle; a repaint of part of the element draws the matching part of the
// picture. A missing, damaged or unsupported bitmap draws nothing. No state, no scripts, no input.
//
// Memory: nothing is kept; the pixels are read inside the chunk while painting.
#pragma once
#include <cstdint>

#include "engine/element.h"
#include "render/bmp.h"
#include "render/decoded_image.h"

namespace control {

// The source rectangle of the picture the element shows: (0, 0, 64, 64), clamped to the picture.
inline constexpr int32_t kDseaSourceSize = 64;

// The bitmap record of a bitmap file: kind 2, sizes, depth, stride, pixels inside `data`, and the
// colour table (the view's palette entries) in `colours`. 0, or render::ReadBmp's code.
uint32_t DseaImageFromBitmap(const uint8_t* data, uint32_t size, render::DecodedImage* image, render::BmpView* view);

const engine::ElementType& DseaElementType();

}  // namespace control
