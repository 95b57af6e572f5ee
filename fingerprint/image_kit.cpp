/*
 * Works on 8-bit images with interleaved channels: reordering colours, converting to gray or HSV,
 * counting histograms and resampling with a cubic. The functions are independent of one another,
 * except that the histogram gets its bin limits from the level function, and nothing but a
 * constant table of reciprocals outlives a call. Bad arguments come back as status codes, with
 * null pointers tested first. Rows are reached through a step in bytes, so padded images and
 * regions inside larger ones work. Row offsets are computed in 64 bits because row number times
 * step can exceed an int.
 */
#include "fingerprint/image_kit.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

namespace fingerprint {

namespace {

bool ValidRoi(KitSize roi) {
  return roi.width > 0 && roi.height > 0 && roi.width <= kKitMaxSide && roi.height <= kKitMaxSide;
}

// A step must hold a row of the region.
bool ValidStep(int step, int width, int channels) { return step > 0 && int64_t(step) >= int64_t(width) * channels; }

// Lagrange weights of the cubic through the nodes -1, 0, 1, 2, evaluated at t in [0, 1).
void CubicWeights(double t, float w[4]) {
  // The weights sum to 1, so flat areas keep their value. At t = 0 they are 0, 1, 0, 0 and the
  // sample passes unchanged; at t = 0.5 they are -0.0625, 0.5625, 0.5625, -0.0625.
  w[0] = float(-t * (t - 1.0) * (t - 2.0) / 6.0);
  w[1] = float((t + 1.0) * (t - 1.0) * (t - 2.0) / 2.0);
  w[2] = float(-(t + 1.0) * t * (t - 2.0) / 2.0);
  w[3] = float((t + 1.0) * t * (t - 1.0) / 6.0);
}

// The four source positions and weights that produce one destination position along one axis.
// Positions may repeat at the region's edges.
struct Taps {
  int index[4];
  float weight[4];
};

// Taps of every destination position along one axis: source positions limited to [first, first + count).
std::vector<Taps> MakeTaps(int destinationCount, double factor, int first, int count) {
  std::vector<Taps> taps(static_cast<size_t>(destinationCount));
  for (int d = 0; d < destinationCount; ++d) {
    // Pixel centres are mapped, not corners, hence the two halves. With factor 2, destination 0
    // falls at 0.5 / 2 - 0.5 = -0.25, so base is -1 and t is 0.75.
    double s = (d + 0.5) / factor - 0.5;
    double base = std::floor(s);
    CubicWeights(s - base, taps[size_t(d)].weight);
    // base lies within [-1, count x factor); clamping keeps it inside the region's row or column.
    long long b = (long long)base;
    // Clamping repeats the edge sample: for base -1 in a region of 4, the positions -2, -1, 0, 1
    // become 0, 0, 0, 1.
    for (int k = 0; k < 4; ++k) {
      long long i = b - 1 + k;
      if (i < 0) i = 0;
      if (i > count - 1) i = count - 1;
      taps[size_t(d)].index[k] = first + int(i);
    }
  }
  return taps;
}

}  // namespace

// Rewrites the pixels in place: order[i] names the old channel that goes to position i, so {2, 1,
// 0} exchanges the first and last. Repeated entries are accepted and duplicate a channel.
int KitSwapChannels8uC3(uint8_t* pixels, int step, KitSize roi, const int order[3]) {
  if (!pixels || !order) return kKitNullPointer;
  if (!ValidRoi(roi)) return kKitSizeError;
  if (!ValidStep(step, roi.width, 3)) return kKitStepError;
  for (int i = 0; i < 3; ++i)
    if (order[i] < 0 || order[i] > 2) return kKitChannelError;
  for (int y = 0; y < roi.height; ++y) {
    uint8_t* p = pixels + int64_t(y) * step;
    for (int x = 0; x < roi.width; ++x, p += 3) {
      // The old pixel is copied first, since a channel already overwritten may still be needed for
      // a later position.
      uint8_t old[3] = {p[0], p[1], p[2]};
      p[0] = old[order[0]];
      p[1] = old[order[1]];
      p[2] = old[order[2]];
    }
  }
  return kKitOk;
}

int KitRGBToGray8uC3C1(const uint8_t* source, int sourceStep, uint8_t* gray, int grayStep, KitSize roi) {
  if (!source || !gray) return kKitNullPointer;
  if (!ValidRoi(roi)) return kKitSizeError;
  if (!ValidStep(sourceStep, roi.width, 3) || !ValidStep(grayStep, roi.width, 1)) return kKitStepError;
  // 0.299, 0.587 and 0.114 in 16-bit fractions (summing to 65536, so white stays 255).
  constexpr uint32_t kR = 19595, kG = 38470, kB = 7471;
  for (int y = 0; y < roi.height; ++y) {
    const uint8_t* s = source + int64_t(y) * sourceStep;
    uint8_t* d = gray + int64_t(y) * grayStep;
    // Adding 32768, half of 65536, rounds to nearest instead of down.
    for (int x = 0; x < roi.width; ++x, s += 3) d[x] = uint8_t((kR * s[0] + kG * s[1] + kB * s[2] + 32768) >> 16);
  }
  return kKitOk;
}

// Stores hue, saturation and value as bytes, hue scaled so that the full circle is 255. For
// example (200, 100, 50) has value 200 and delta 150, giving hue 50 x 42.5 / 150 = 14 and
// saturation 255 x 150 / 200 = 191.
int KitRGBToHSV8uC3(const uint8_t* source, int sourceStep, uint8_t* hsv, int hsvStep, KitSize roi) {
  if (!source || !hsv) return kKitNullPointer;
  if (!ValidRoi(roi)) return kKitSizeError;
  if (!ValidStep(sourceStep, roi.width, 3) || !ValidStep(hsvStep, roi.width, 3)) return kKitStepError;
  // 1 / n for the colour differences and values 1..255 (index 0 unused).
  static const std::array<float, 256> kInverse = [] {
    std::array<float, 256> t{};
    for (int n = 1; n < 256; ++n) t[size_t(n)] = 1.0f / float(n);
    return t;
  }();
  for (int y = 0; y < roi.height; ++y) {
    const uint8_t* s = source + int64_t(y) * sourceStep;
    uint8_t* d = hsv + int64_t(y) * hsvStep;
    for (int x = 0; x < roi.width; ++x, s += 3, d += 3) {
      const int r = s[0], g = s[1], b = s[2];
      const int v = std::max(r, std::max(g, b));
      const int delta = v - std::min(r, std::min(g, b));
      // Hue in degrees x 255 / 360: sectors of 60 degrees are 42.5 levels wide.
      float hue = 0.0f;
      // Grays have no hue and keep 0, which also avoids the unused table entry. When two channels
      // tie for the maximum, either branch gives the same hue, so the test order does not matter.
      if (delta != 0) {
        const float inverse = kInverse[size_t(delta)];
        if (r == v)
          hue = float(g - b) * 42.5f * inverse;
        else if (g == v)
          hue = 85.0f + float(b - r) * 42.5f * inverse;
        else
          hue = 170.0f + float(r - g) * 42.5f * inverse;
        // Only the first branch can go negative, when blue exceeds green; adding a full circle
        // brings it back into range.
        if (hue < 0.0f) hue += 255.0f;
      }
      d[0] = uint8_t(hue + 0.5f);
      d[1] = v == 0 ? 0 : uint8_t(255.0f * float(delta) * kInverse[size_t(v)] + 0.5f);
      d[2] = uint8_t(v);
    }
  }
  return kKitOk;
}

// Splits lower..upper into levelCount - 1 bins whose widths differ by at most one. The last level
// is exactly upper.
int KitEvenLevels(int32_t* levels, int levelCount, int32_t lower, int32_t upper) {
  if (!levels) return kKitNullPointer;
  if (levelCount < 2 || upper <= lower) return kKitLevelError;
  int64_t bins = levelCount - 1;
  int64_t range = int64_t(upper) - lower;
  int64_t width = range / bins;
  // The remainder widens the first bins by one each: 5 levels over 0..10 have width 2 and extra 2,
  // giving 0, 3, 6, 8, 10. With more bins than values the width is 0 and the last levels repeat.
  int64_t extra = range % bins;
  int64_t level = lower;
  levels[0] = lower;
  for (int k = 1; k < levelCount; ++k) {
    level += width + (extra > 0 ? 1 : 0);
    --extra;
    levels[k] = int32_t(level);
  }
  return kKitOk;
}

// Fills levels as well as counts, and counts start from zero on each call. The upper limit is
// exclusive, so counting the value 255 needs an upper of at least 256.
int KitHistogramEven8uC3(const uint8_t* source, int step, KitSize roi, int32_t* const counts[3],
                         int32_t* const levels[3], const int levelCount[3], const int32_t lower[3],
                         const int32_t upper[3]) {
  if (!source || !counts || !levels || !levelCount || !lower || !upper) return kKitNullPointer;
  if (!counts[0] && !counts[1] && !counts[2]) return kKitNullPointer;
  if (!ValidRoi(roi)) return kKitSizeError;
  if (!ValidStep(step, roi.width, 3)) return kKitStepError;
  // Maps each byte value to its bin, or -1 when outside the levels, so the pixel loop needs one
  // lookup per sample.
  int16_t binOf[3][256];
  bool counted[3];
  for (int c = 0; c < 3; ++c) {
    counted[c] = counts[c] != nullptr;  // a channel without a count array is left out
    if (!counted[c]) continue;
    if (!levels[c]) return kKitNullPointer;
    if (levelCount[c] > 257) return kKitLevelError;
    int status = KitEvenLevels(levels[c], levelCount[c], lower[c], upper[c]);
    if (status != kKitOk) return status;
    const int bins = levelCount[c] - 1;
    for (int k = 0; k < bins; ++k) counts[c][k] = 0;
    // Levels rise, so one walk over the values assigns every bin.
    int k = 0;
    for (int v = 0; v < 256; ++v) {
      while (k < bins && v >= levels[c][k + 1]) ++k;
      binOf[c][v] = int16_t(k < bins && v >= levels[c][k] ? k : -1);
    }
  }
  for (int c = 0; c < 3; ++c) {
    if (!counted[c]) continue;
    int32_t* out = counts[c];
    const int16_t* table = binOf[c];
    for (int y = 0; y < roi.height; ++y) {
      const uint8_t* p = source + int64_t(y) * step + c;
      for (int x = 0; x < roi.width; ++x, p += 3) {
        int k = table[*p];
        if (k >= 0) ++out[k];
      }
    }
  }
  return kKitOk;
}

// Filters in two passes, first along x into float rows, then along y across four of those rows.
// The factors set the sampling positions and destinationSize only the number of pixels, so pixels
// past the scaled region repeat its edge.
int KitResizeCubic8u(const uint8_t* source, KitSize sourceSize, int sourceStep, KitRect sourceRoi, uint8_t* destination,
                     int destinationStep, KitSize destinationSize, double xFactor, double yFactor, int channels) {
  if (!source || !destination) return kKitNullPointer;
  if (channels != 1 && channels != 3) return kKitChannelError;
  if (!ValidRoi(sourceSize) || !ValidRoi(destinationSize)) return kKitSizeError;
  if (sourceRoi.x < 0 || sourceRoi.y < 0 || sourceRoi.width <= 0 || sourceRoi.height <= 0 ||
      int64_t(sourceRoi.x) + sourceRoi.width > sourceSize.width ||
      int64_t(sourceRoi.y) + sourceRoi.height > sourceSize.height)
    return kKitSizeError;
  if (!ValidStep(sourceStep, sourceSize.width, channels) ||
      !ValidStep(destinationStep, destinationSize.width, channels))
    return kKitStepError;
  // Written as a negated comparison so that NaN is rejected too.
  if (!(xFactor > 0.0) || !(yFactor > 0.0) || !std::isfinite(xFactor) || !std::isfinite(yFactor))
    return kKitFactorError;

  const int dw = destinationSize.width;
  const int rowValues = dw * channels;
  std::vector<Taps> xTaps = MakeTaps(dw, xFactor, sourceRoi.x, sourceRoi.width);
  std::vector<Taps> yTaps = MakeTaps(destinationSize.height, yFactor, sourceRoi.y, sourceRoi.height);

  // Rows filtered along x, kept by source row so that enlargements reuse them.
  std::vector<float> rows(size_t(4) * size_t(rowValues));
  // Source row held by each slot; -1 marks an empty slot and can't match a tap, as tap rows are
  // never negative.
  int rowOf[4] = {-1, -1, -1, -1};
  // Taps as sample offsets within a row.
  for (Taps& t : xTaps)
    for (int& i : t.index) i *= channels;
  auto filterRow = [&](int sourceRow, float* out) {
    const uint8_t* s = source + int64_t(sourceRow) * sourceStep;
    if (channels == 3) {
      for (int x = 0; x < dw; ++x, out += 3) {
        const Taps& t = xTaps[size_t(x)];
        const uint8_t *p0 = s + t.index[0], *p1 = s + t.index[1], *p2 = s + t.index[2], *p3 = s + t.index[3];
        for (int c = 0; c < 3; ++c)
          out[c] = t.weight[0] * p0[c] + t.weight[1] * p1[c] + t.weight[2] * p2[c] + t.weight[3] * p3[c];
      }
    } else {
      for (int x = 0; x < dw; ++x) {
        const Taps& t = xTaps[size_t(x)];
        out[x] = t.weight[0] * s[t.index[0]] + t.weight[1] * s[t.index[1]] + t.weight[2] * s[t.index[2]] +
                 t.weight[3] * s[t.index[3]];
      }
    }
  };
  for (int y = 0; y < destinationSize.height; ++y) {
    const Taps& t = yTaps[size_t(y)];
    const float* line[4];
    for (int k = 0; k < 4; ++k) {
      int wanted = t.index[k];
      int slot = -1;
      for (int s = 0; s < 4; ++s)
        if (rowOf[s] == wanted) slot = s;
      if (slot < 0) {
        // A slot holding none of the four rows needed now.
        for (int s = 0; s < 4 && slot < 0; ++s) {
          // A free slot always exists: the wanted row is in no slot, so at most three slots hold
          // other rows needed now. Sparing those also keeps the line pointers already set for this
          // y valid.
          bool needed = false;
          for (int j = 0; j < 4; ++j) needed = needed || rowOf[s] == t.index[j];
          if (!needed) slot = s;
        }
        filterRow(wanted, &rows[size_t(slot) * size_t(rowValues)]);
        rowOf[slot] = wanted;
      }
      line[k] = &rows[size_t(slot) * size_t(rowValues)];
    }
    uint8_t* d = destination + int64_t(y) * destinationStep;
    for (int i = 0; i < rowValues; ++i) {
      float v =
          t.weight[0] * line[0][i] + t.weight[1] * line[1][i] + t.weight[2] * line[2][i] + t.weight[3] * line[3][i];
      // Negative weights can overshoot the byte range: 0, 255, 255, 0 at t = 0.5 gives 286.875,
      // which is limited to 255.
      d[i] = v <= 0.0f ? 0 : v >= 255.0f ? 255 : uint8_t(v + 0.5f);
    }
  }
  return kKitOk;
}

}  // namespace fingerprint
