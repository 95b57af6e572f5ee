// The control's picture loader, portable part: which format a picture's bytes are (by the element's
// source kind, the linked file's extension or the bytes' signature), the dispatch to the decoders of
// JPEG (render/jpeg.h), PNG, GIF, TIFF and TGA (this folder), the limits they share and the German
// texts of their message numbers.
//
// Sniffing: FF D8 is JPEG, "BM" a Windows bitmap, 89 "PNG" PNG, "II" 2A 00 or "MM" 00 2A TIFF, "GIF8"
// GIF; anything else is tried as TGA, which has no signature. Bitmaps are not decoded: the element
// describes them in place (render/bmp.h), so DecodePicture refuses them like an unknown kind.
//
// Memory: DecodePicture hands the pixel and colour-table blocks (and a GIF's frames) to the record,
// whose owner frees them with render::FreeDecodedImage; on failure the record is left empty.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/decoded_image.h"

namespace control {

// Largest picture a decoder accepts, in pixels, all frames of an animation together: 16384 x 8192,
// the size of the largest equirectangular panoramas that cameras stitch; 512 MB at 32 bits per pixel.
inline constexpr uint64_t kPictureMaxPixels = uint64_t{1} << 27;

// Message numbers of the picture loader and its decoders (texts: PictureMessageText).
inline constexpr uint32_t kPictureMsgUnknownFormat = 20200;   // no decoder for the picture's kind
inline constexpr uint32_t kPngMsgUnsupported = 20210;         // 16-bit samples, unknown colour type, too large
inline constexpr uint32_t kPngMsgLoad = 20211;                // not a PNG, or damaged or truncated data
inline constexpr uint32_t kTgaMsgNoData = 20212;              // image type 0
inline constexpr uint32_t kTgaMsgLoad = 20213;                // unknown type, bad header, damaged data
inline constexpr uint32_t kTiffMsgNoData = 20214;             // no bytes
inline constexpr uint32_t kTiffMsgUnknown = 20215;            // not a TIFF, or a damaged directory or strip
inline constexpr uint32_t kTiffMsgUnsupported = 20216;        // a compression, layout or colour model not read
inline constexpr uint32_t kTiffMsgGeneral = 20217;            // out of memory
inline constexpr uint32_t kGifMsgNoData = 20218;              // no bytes
inline constexpr uint32_t kGifMsgUnknown = 20219;             // not a GIF, or damaged or truncated data
inline constexpr uint32_t kGifMsgGeneral = 20221;             // out of memory
inline constexpr uint32_t kPanoramaMsgTooFewColours = 20222;  // a panorama picture below 8 bits per pixel

// Source kinds of the image and panorama elements' chunks (0 and 1-6 are also picture kinds).
inline constexpr uint32_t kPictureSourceSniff = 0;
inline constexpr uint32_t kPictureSourceLinked = 0x1000;

// The picture kind (render::kImageKind...) that the bytes' signature names; TGA when none matches
// (also for fewer bytes than a signature).
uint32_t SniffPictureKind(const uint8_t* data, size_t size);

// The picture kind an element's source kind gives: 0 sniffs `data`; 1-6 are the kinds themselves;
// kPictureSourceLinked takes the kind from `linkedName`'s extension (base::GetFileTypeByExt, codes 1-6).
// 0 when the source kind or the extension names no picture format (the loader shows 20200).
uint32_t ResolvePictureKind(uint32_t sourceKind, const char* linkedName, const uint8_t* data, size_t size);

// Decodes a JPEG, PNG, TGA, TIFF or GIF picture into `image` (zeroed by the caller): 0 or a message
// number; 20200 for a bitmap or any other kind.
uint32_t DecodePicture(uint32_t kind, const uint8_t* data, size_t size, render::DecodedImage* image);

// The picture (frame 0) or its frame n (1-based) as R, G, B, A bytes, top row first, left to right:
// width x height x 4 bytes at `out`. Indexed pixels through the colour table (a transparent entry gives
// alpha 0), 16-bit pixels of a PNG as grey and alpha, of other kinds 5-5-5 (fields shifted left by 3),
// 24-bit blue, green, red, 32-bit blue, green, red, alpha; the row order and direction from the flags.
// false (nothing written) for a frame that does not exist or a record without pixels.
bool PictureToRgba(const render::DecodedImage& image, uint32_t frame, uint8_t* out);

// German text of a message number of the picture loader or its decoders (JPEG's included) in
// Windows-1252, the code page of the programs' own texts; or null.
const char* PictureMessageText(uint32_t message);

}  // namespace control
