// The point-in-shape test against GDI's regions: PtInRegion on elliptic and polygon regions (even-odd
// filling) for points more than two pixels away from the outline, where rounding of the outline
// cannot decide.
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "qdk/qdk.h"
#include "render/path_hit_test.h"

using namespace base;
using namespace qdk;
using namespace render;

namespace {

// Compares hit results with GDI's over a grid of points around random ellipses. The fixed seed
// gives the same shapes on every run, so a failure can be repeated.
TEST(PointInShapeGdi, EllipsesAgreeWithEllipticRegions) {
  std::mt19937 rng(41);
  int compared = 0;
  for (int n = 0; n < 30; ++n) {
    const RasterRect r{static_cast<int32_t>(rng() % 50), static_cast<int32_t>(rng() % 50),
                       12 + static_cast<int32_t>(rng() % 150), 12 + static_cast<int32_t>(rng() % 150)};
    HRGN region = CreateEllipticRgn(r.x, r.y, r.x + r.width, r.y + r.height);
    ASSERT_NE(region, nullptr);
    const ShapeHitInput shape{kShapeEllipse, r, nullptr, 0};
    const double cx = r.x + r.width / 2.0, cy = r.y + r.height / 2.0;
    const double rx = r.width / 2.0, ry = r.height / 2.0;
    for (int32_t y = r.y - 3; y < r.y + r.height + 3; y += 2) {
      for (int32_t x = r.x - 3; x < r.x + r.width + 3; x += 2) {
        // Distance from the outline, roughly: the radial offset scaled by the smaller radius.
        const double d = std::sqrt(std::pow((x + 0.5 - cx) / rx, 2) + std::pow((y + 0.5 - cy) / ry, 2));
        // The value d is 1 on the outline. Scaling by the smaller radius errs towards skipping:
        // with radii 50 and 10, a point 5 pixels beyond the long end has d = 1.1 and counts as
        // only 1 pixel away.
        if (std::fabs(d - 1.0) * std::min(rx, ry) < 2.5) continue;
        int32_t hit = -1;
        // The shapes end at 49 + 161 = 210 at most, well inside the 1000 by 1000 view.
        ASSERT_EQ(PointInShape(&shape, 1000, 1000, x, y, &hit), kSuccess);
        ASSERT_EQ(hit, PtInRegion(region, x, y) ? 1 : 0)
            << "ellipse " << r.x << "," << r.y << " " << r.width << "x" << r.height << " at " << x << "," << y;
        ++compared;
      }
    }
    DeleteObject(region);
  }
  // Keeps the test from passing merely because the distance filter skipped nearly every point.
  EXPECT_GT(compared, 10000);
}

// Projects the point onto the line and clamps t to the segment, so beyond an end the distance is
// to that end: from (13,4) to (0,0)-(10,0), t = 1.3 becomes 1 and the result is 5. Coinciding ends
// take t = 0, which avoids dividing by zero.
double SegmentDistance(double px, double py, POINT a, POINT b) {
  const double dx = b.x - a.x, dy = b.y - a.y;
  const double len = dx * dx + dy * dy;
  double t = len > 0 ? ((px - a.x) * dx + (py - a.y) * dy) / len : 0;
  t = std::clamp(t, 0.0, 1.0);
  return std::hypot(px - (a.x + t * dx), py - (a.y + t * dy));
}

TEST(PointInShapeGdi, PolygonsAgreeWithAlternateFilledRegions) {
  std::mt19937 rng(43);
  constexpr int32_t kView = 400;
  int compared = 0;
  for (int n = 0; n < 30; ++n) {
    const int count = 3 + static_cast<int>(rng() % 8);
    std::vector<uint8_t> list(4 + 8 * count);
    // The point list starts with its size in bytes, without these four, followed by eight bytes
    // per point.
    StoreLe32(list.data(), 8u * count);
    std::vector<POINT> points(count);
    int32_t minX = kView, minY = kView, maxX = 0, maxY = 0;
    for (int i = 0; i < count; ++i) {
      const uint32_t fx = rng() % 0x10000, fy = rng() % 0x10000;
      StoreLe32(&list[4 + 8 * i], fx);
      StoreLe32(&list[8 + 8 * i], fy);
      // Coordinates are fractions of the view in 1/65536 steps, rounded to the nearest pixel for
      // GDI: 0x8000 gives 200 in a view of 400.
      points[i].x = static_cast<LONG>((int64_t{fx} * kView + 0x8000) >> 16);
      points[i].y = static_cast<LONG>((int64_t{fy} * kView + 0x8000) >> 16);
      minX = std::min<int32_t>(minX, points[i].x);
      maxX = std::max<int32_t>(maxX, points[i].x);
      minY = std::min<int32_t>(minY, points[i].y);
      maxY = std::max<int32_t>(maxY, points[i].y);
    }
    // Random points often make edges that cross, where even-odd and winding fill differ, so the
    // fill mode matters here.
    HRGN region = CreatePolygonRgn(points.data(), count, ALTERNATE);
    ASSERT_NE(region, nullptr);
    const ShapeHitInput shape{kShapePolygon, RasterRect{minX, minY, maxX - minX, maxY - minY}, list.data(),
                              static_cast<uint32_t>(list.size())};
    for (int32_t y = 0; y < kView; y += 3) {
      for (int32_t x = 0; x < kView; x += 3) {
        double nearest = 1e9;
        // The modulo adds the closing edge from the last point back to the first.
        for (int i = 0; i < count; ++i)
          nearest = std::min(nearest, SegmentDistance(x, y, points[i], points[(i + 1) % count]));
        if (nearest < 2.5) continue;
        int32_t hit = -1;
        ASSERT_EQ(PointInShape(&shape, kView, kView, x, y, &hit), kSuccess);
        ASSERT_EQ(hit, PtInRegion(region, x, y) ? 1 : 0) << "polygon " << n << " at " << x << "," << y;
        ++compared;
      }
    }
    DeleteObject(region);
  }
  EXPECT_GT(compared, 100000);
}

}  // namespace
