// DecodedImage: the output record of every picture decoder of the system (JPEG and bitmaps in the
// player; PNG, TGA, TIFF and GIF in the control build) and the input of the scaled blit.
//
// The record is zeroed by its creator (the image element's loader) and filled by a decoder. Memory:
// `pixels`, `colorTable`, `holder` and `frames` are OwnMemBlocks (base/memblock.h) owned by the
// record and released by FreeDecodedImage. With kImageFlagPixelsInHolder the pixels lie inside the
// holder block and are not freed on their own; a bitmap (kind kImageKindBitmap) keeps its pixels
// inside its file bytes (the holder, or the element's chunk when there is no holder). A PNG pixel
// block begins one byte before the pixel address.
#pragma once
#include <cstdint>

namespace render {

// Values of DecodedImage::kind.
inline constexpr uint32_t kImageKindJpeg = 1;
inline constexpr uint32_t kImageKindBitmap = 2;  // device-independent bitmap, pixels inside its bytes
inline constexpr uint32_t kImageKindPng = 3;
inline constexpr uint32_t kImageKindTga = 4;
inline constexpr uint32_t kImageKindTiff = 5;
inline constexpr uint32_t kImageKindGif = 6;

// Bits of DecodedImage::flags.
inline constexpr uint32_t kImageFlagAlpha = 0x01;           // an alpha channel or a transparent colour entry
inline constexpr uint32_t kImageFlagRightToLeft = 0x02;     // rows stored right to left (TGA)
inline constexpr uint32_t kImageFlagTopDown = 0x04;         // the first stored row is the top row
inline constexpr uint32_t kImageFlagLoop = 0x10;            // animation loops (GIF)
inline constexpr uint32_t kImageFlagPixelsInHolder = 0x08;  // pixels lie inside `holder`

// The top byte of a colour-table entry that marks it transparent (a GIF's transparent index).
inline constexpr uint32_t kColorEntryTransparent = 0xFF000000u;

// Bit of ImageFrame::flags: the frame owns its colour table.
inline constexpr uint32_t kFrameFlagOwnsColorTable = 0x01;

// Values of DecodedImage::smoothing.
inline constexpr uint32_t kSmoothingNearest = 0;
inline constexpr uint32_t kSmoothingBilinear = 1;

// One further frame of an animated picture (GIF); the first frame is the DecodedImage itself.
struct ImageFrame {
  uint32_t width;
  uint32_t height;
  uint32_t stride;
  uint16_t reserved;
  uint16_t bitsPerPixel;
  void* pixels;          // OwnMemBlock
  uint32_t* colorTable;  // OwnMemBlock of 0xAARRGGBB entries, owned when kFrameFlagOwnsColorTable
  uint32_t flags;
  uint32_t delay;  // milliseconds
  int32_t left;    // position inside the logical screen
  int32_t top;
  uint32_t disposal;
};

struct DecodedImage {
  uint32_t kind;            // kImageKind...
  uint32_t width;           // pixels
  uint32_t height;          // pixels
  uint32_t stride;          // bytes from one stored row to the next
  uint16_t reserved;        // 0 (1 from the GIF, TIFF and TGA decoders)
  uint16_t bitsPerPixel;    // 1, 2, 4, 8, 16, 24 or 32 (JPEG: 24, blue-green-red)
  void* pixels;             // rows bottom-up unless kImageFlagTopDown or the drawing caller says otherwise
  uint32_t* colorTable;     // 0xAARRGGBB entries for indexed pixels; null for JPEG
  uint32_t flags;           // kImageFlag...
  uint32_t smoothing;       // kSmoothingNearest or kSmoothingBilinear
  void* holder;             // block holding a bitmap file or a built-in picture
  uint32_t frameCount;      // further frames in `frames`
  ImageFrame* frames;       // OwnMemBlock array of frameCount records
  uint32_t animationTimer;  // element timer identifier, 0 when none runs
  uint32_t currentFrame;    // 0 = the record itself, n = frames[n - 1]
  uint32_t firstFrameDelay;
  uint32_t loopCount;
};

// Frees every block the record owns (as described above) and zeroes the record. Stopping the
// animation timer is the owner's task and happens before this call.
void FreeDecodedImage(DecodedImage* image);

}  // namespace render
