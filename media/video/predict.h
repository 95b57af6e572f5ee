// Motion-compensated prediction routines of MPEG video (ISO/IEC 11172-2 and 13818-2 half-sample
// interpolation and bidirectional averaging).
//
// A routine forms a block of 16 or 8 pixels per line from a reference position: a copy, a
// horizontal, vertical or two-dimensional half-sample interpolation, each optionally averaged into
// the pixels already in the destination (second prediction of a B macroblock or of dual prime).
// Routines are found in a table of 16 per width at index
//   (horizontal half bit) + 2 x (vertical half bit) + 4 (averaging) + 8 (SSE2).
// The SSE2 routines (the engine's "MMX" variants) give exactly the bytes of the plain ones.
//
// The source must be readable for (width + 1) x (lines + 1) pixels where the half bits ask for it;
// the caller guarantees that (edge positions are read from a clamped copy).
//
// Memory: works on caller buffers only.
#pragma once
#include <cstdint>

namespace media {

namespace mpegvideo {

using PredictRoutine = void (*)(const uint8_t* src, uint8_t* dst, int stride, int lines);

// Tables of 16 routines for 16-pixel (luma) and 8-pixel (chroma) blocks.
extern const PredictRoutine kPredict16[16];
extern const PredictRoutine kPredict8[16];

}  // namespace mpegvideo

}  // namespace media
