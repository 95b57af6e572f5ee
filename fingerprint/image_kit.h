// The image operations of the fingerprint pipeline: in-place channel swap of 3-channel 8-bit images,
// RGB to gray, RGB to HSV, even-bin histograms of three 8-bit channels and cubic resize of 1- and
// 3-channel 8-bit images.
//
// Each follows the published definition of the image-kit operation of the same purpose:
// - gray: Y = 0.299 R + 0.587 G + 0.114 B, rounded to the nearest level;
// - HSV: V = max(R, G, B); S = (V - min) / V (0 when V is 0); H from the colour differences in
//   degrees (0 for grays), each scaled to the full 8-bit range (H x 255 / 360, S x 255) and rounded;
// - even levels: level 0 is the lower level, and bins of width (upper - lower) / bins, the remainder
//   of that division spread one by one over the first bins; a value v falls in bin k when
//   level k <= v < level k + 1 (the upper level is exclusive);
// - cubic resize: every destination pixel centre maps to xS = (xD + 0.5) / factor - 0.5 in the source;
//   the value is the cubic polynomial through the four source samples around it (int(xS) - 1 to
//   int(xS) + 2, Lagrange form), first along x in four rows, then along y; samples outside the
//   source region repeat its edge; the result is rounded and limited to 0-255.
//
// All images are interleaved, rows `step` bytes apart, top row first; no operation allocates or keeps
// memory: the caller owns every pixel buffer. Results are status codes (kKitOk or a negative error).
#pragma once
#include <cstdint>

namespace fingerprint {

struct KitSize {
  int width = 0;
  int height = 0;
};

struct KitRect {
  int x = 0;
  int y = 0;
  int width = 0;
  int height = 0;
};

enum KitStatus : int {
  kKitOk = 0,
  kKitSizeError = -6,
  kKitNullPointer = -8,
  kKitStepError = -14,
  kKitFactorError = -23,
  kKitChannelError = -53,
  kKitLevelError = -101,
};

// Largest side of any image the kit works on; keeps every offset within 64-bit arithmetic and every
// step within an int.
inline constexpr int kKitMaxSide = 1 << 16;

// Exchanges the channels of every pixel in place: new channel i = old channel order[i].
int KitSwapChannels8uC3(uint8_t* pixels, int step, KitSize roi, const int order[3]);
int KitRGBToGray8uC3C1(const uint8_t* source, int sourceStep, uint8_t* gray, int grayStep, KitSize roi);
int KitRGBToHSV8uC3(const uint8_t* source, int sourceStep, uint8_t* hsv, int hsvStep, KitSize roi);
// Fills levelCount levels evenly from lower to upper (see the header).
int KitEvenLevels(int32_t* levels, int levelCount, int32_t lower, int32_t upper);
// Per channel c: counts[c] receives levelCount[c] - 1 bin counts over the region. A null counts[c]
// leaves channel c out (its levels are not filled either).
int KitHistogramEven8uC3(const uint8_t* source, int step, KitSize roi, int32_t* const counts[3],
                         int32_t* const levels[3], const int levelCount[3], const int32_t lower[3],
                         const int32_t upper[3]);
// Cubic resize of the source region into the destination's top-left dstSize pixels.
int KitResizeCubic8u(const uint8_t* source, KitSize sourceSize, int sourceStep, KitRect sourceRoi, uint8_t* destination,
                     int destinationStep, KitSize destinationSize, double xFactor, double yFactor, int channels);

}  // namespace fingerprint
