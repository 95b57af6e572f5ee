// GIF decoder: turns a GIF87a or GIF89a file held whole in memory into a DecodedImage of kind 6 with
// 8-bit indexed pixels, and an animated GIF into that picture plus whole-screen frames.
//
// Standard: GIF89a (CompuServe, 1990) and its LZW variant. Read: the logical screen descriptor, the
// global and local colour tables, image descriptors with interlacing, the graphic control extension
// (delay, disposal, transparent index) and the looping application extension ("NETSCAPE2.0" or
// "ANIMEXTS1.0", sub-block 1: flag kImageFlagLoop and the loop count). Other extensions are skipped.
//
// Output: the logical screen as the picture (stride = width, rows top-down: flag kImageFlagTopDown,
// reserved word 1), filled with the background index and then the first image at its place. Every later
// image makes a frame (render::ImageFrame): a copy of the previous whole screen after the previous
// image's disposal (2: its rectangle filled with the background index; 3: its rectangle restored to what
// it was before it), with the new image drawn over it, pixels of the transparent index left out. Delays
// are in milliseconds (hundredths x 10): the picture's in firstFrameDelay, each frame's in its record. A
// graphic control extension's disposal and transparency apply to the next image only; its delay is the
// current delay, kept for the later images that have no extension of their own. Colour tables hold 256 entries
// 0x00RRGGBB; the first image's transparent entry has the top byte 0xFF and sets kImageFlagAlpha (later images'
// transparent pixels are left out as they are drawn, their tables stay unmarked). The picture uses the first
// image's local table or else the global one; a frame with a local table owns it
// (render::kFrameFlagOwnsColorTable), others share the global one. Frames composite colour indexes, so
// an animation whose frames change local colour tables shows earlier pixels through the later table.
//
// Hostile input: every block, sub-block and table must lie inside the data and the trailer must be
// there (20219 otherwise: a truncated file is refused); images are clipped to the screen before
// anything is sized for them: the LZW row buffer holds only the stored rows that reach the screen and
// no more than the image's data can expand to, and the decoder ignores codes that are not yet defined;
// the screen and all frames together are capped by kPictureMaxPixels (20221).
//
// Re-entrant: all working state belongs to one call. Memory: on success the pixel blocks, colour tables
// and the frame array (OwnMemBlocks) pass to the record; on failure nothing is handed out.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/decoded_image.h"

namespace control {

// Decodes `size` bytes at `data` into `image`: 0, kGifMsgNoData (20218), kGifMsgUnknown (20219) or
// kGifMsgGeneral (20221).
uint32_t DecodeGif(const uint8_t* data, size_t size, render::DecodedImage* image);

// GIF LZW: expands `size` bytes of joined sub-block data with the given minimum code size (1-8) into at
// most `capacity` bytes at `out`. Returns the number of bytes written.
size_t DecodeGifLzw(const uint8_t* data, size_t size, uint32_t minCodeSize, uint8_t* out, size_t capacity);

}  // namespace control
