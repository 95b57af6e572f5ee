// Path building: the commands through which outlines (glyphs, shapes) reach the anti-aliased
// rasterizer. Coordinates are signed 32-bit integers in 1/256 pixel (24.8 fixed point), y growing down
// the screen. A path is a sequence of contours; each contour starts with MoveTo and is closed by its
// producer (the last command ends on the contour's first point). Curves are quadratic Beziers.
//
// PathState is the small record a caller zeroes before a path: the current point and the number of
// coverage cells written so far (the rasterizer's own bookkeeping).
//
// PathSink is the receiving side. The rasterizer implements it over its cell buffer; tests record the
// commands. Memory: a sink owns whatever it builds; producers hand it plain values.
#pragma once
#include <cstdint>

namespace render {

struct PathState {
  int32_t x;  // current point, 1/256 pixel
  int32_t y;
  int32_t cellCount;  // coverage cells written so far
  int32_t spare;
};
static_assert(sizeof(PathState) == 16);

class PathSink {
 public:
  virtual ~PathSink() = default;
  // Sets the current point; does not close the previous contour.
  virtual void MoveTo(int32_t x, int32_t y) = 0;
  // A line from the current point; its end becomes the current point.
  virtual void LineTo(int32_t x, int32_t y) = 0;
  // A quadratic curve from the current point through the control point to the end point.
  virtual void QuadTo(int32_t endX, int32_t endY, int32_t controlX, int32_t controlY) = 0;
};

}  // namespace render
