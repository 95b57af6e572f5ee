// Inverse DCT of MPEG video blocks and the storing of reconstructed blocks.
//
// InverseDct8x8 is the integer row-column transform of the ISO/IEC 13818-5 reference decoder
// (Chen-Wang butterflies, 11-bit constants), which meets the accuracy of IEEE 1180-1990. It works
// in place on 64 signed 16-bit coefficients in raster order and does not clip; the stores saturate
// to 0..255.
//
// Store routines: `put` writes an intra block (value + 128), `add` adds a residual to the predicted
// pixels. The plain routines and the SSE2 ones (the engine's "MMX" variants) give identical bytes.
//
// Memory: works on caller buffers only.
#pragma once
#include <cstdint>

namespace media {

namespace mpegvideo {

void InverseDct8x8(int16_t* block);

// 1 when the SSE2 routines are compiled in (x86 builds); the decoder's "MMX" flag.
int HasMmx();

// pixel = clamp(coefficient + 128), 8 x 8, `stride` bytes between lines.
void PutBlockPlain(const int16_t* block, uint8_t* dst, int stride);
// pixel = clamp(coefficient + pixel).
void AddBlockPlain(const int16_t* block, uint8_t* dst, int stride);
void PutBlockSimd(const int16_t* block, uint8_t* dst, int stride);
void AddBlockSimd(const int16_t* block, uint8_t* dst, int stride);

inline uint8_t ClampPixel(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

}  // namespace mpegvideo

}  // namespace media
