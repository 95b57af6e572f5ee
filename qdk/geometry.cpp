// Geometry of the element chunks: the centre of an element's box, ellipse or polygon, and moving and
// scaling it in place (16.16 fractions of the page). APPL and SIDE chunks are never changed. Works in
// place on the caller's chunk; nothing is allocated.
#include "qdk/qdk.h"

namespace qdk {

namespace {

using namespace ids;

// The geometry functions turn these tags away because the shared ids mean something else there: in
// APPL, for example, width and height are in pixels.
bool IsPageOrPresentation(const void* object) {
  uint32_t tag = QdkTagOf(object);
  return tag == kTagAPPL || tag == kTagSIDE;
}

// The outline descriptor of an element, null when the element has none.
uint8_t* OutlineOf(const QdkObject* object) { return QueryTagParamExists(object, kPropOutline); }

// Both centre coordinates must be present; radii are not asked for. Callers rely on this when they
// use the centre addresses without a null check.
bool IsEllipse(const uint8_t* outline) {
  return QueryDescParamExists(outline, kOutlineCentreX, kDescOutline) != nullptr &&
         QueryDescParamExists(outline, kOutlineCentreY, kDescOutline) != nullptr;
}

// Product of two 16.16 numbers in 64 bits, shifted right by 16.
uint32_t MulSigned(uint32_t a, uint32_t b) {
  // Signed, for distances that may lie on either side of an origin: -0.5 (0xFFFF8000) times 2.0
  // (0x20000) gives -1.0 (0xFFFF0000).
  int64_t product = static_cast<int64_t>(static_cast<int32_t>(a)) * static_cast<int32_t>(b);
  return static_cast<uint32_t>(static_cast<uint64_t>(product >> 16));
}

// Used for widths, heights and radii, which are taken as unsigned: 0x8000 times 0x18000 gives
// 0xC000.
uint32_t MulUnsigned(uint32_t a, uint32_t b) { return static_cast<uint32_t>((static_cast<uint64_t>(a) * b) >> 16); }

// Scales the distance from the origin, so a value equal to the origin stays put. Value 0x6000,
// origin 0x4000 and scale 0x20000 give 0x4000 + 0x4000 = 0x8000. A value below the origin wraps in
// the subtraction and is read back as negative by MulSigned.
uint32_t ScaleAbout(uint32_t value, int32_t origin, uint32_t scale) {
  return static_cast<uint32_t>(origin) + MulSigned(value - static_cast<uint32_t>(origin), scale);
}

// Unsigned addition wraps, so a negative delta works: 0x8000 + 0xFFFFF000 is 0x7000.
void Add(uint8_t* at, uint32_t delta) { base::StoreLe32(at, base::LoadLe32(at) + delta); }

}  // namespace

// Yields a centre point, not the extents. Either output may be null, and both are left untouched
// on failure.
base::StatusCode GetOutlineBounds(const QdkObject* object, int32_t* x, int32_t* y) {
  if (object == nullptr || IsPageOrPresentation(object)) return base::kInvalidArg;
  if (FindTagSchema(object) == nullptr) return base::kFail;
  int32_t cx = 0;
  int32_t cy = 0;
  uint8_t* outline = OutlineOf(object);
  if (outline == nullptr) {
    uint8_t* left = QueryTagParamExists(object, kPropLeft);
    uint8_t* top = QueryTagParamExists(object, kPropTop);
    if (left == nullptr || top == nullptr) return base::kFail;
    // The position is required but the size is not: without a width or height the corner
    // coordinate itself is the centre on that axis.
    uint32_t width = QueryTagParamDefault(object, kPropWidth, 0);
    uint32_t height = QueryTagParamDefault(object, kPropHeight, 0);
    cx = static_cast<int32_t>(base::LoadLe32(left) + width / 2);
    cy = static_cast<int32_t>(base::LoadLe32(top) + height / 2);
  } else if (IsEllipse(outline)) {
    cx = static_cast<int32_t>(base::LoadLe32(QueryDescParamExists(outline, kOutlineCentreX, kDescOutline)));
    cy = static_cast<int32_t>(base::LoadLe32(QueryDescParamExists(outline, kOutlineCentreY, kDescOutline)));
  } else {
    uint8_t* points = QueryDescParamExists(outline, kOutlinePoints, kDescOutline);
    // The first word is the length in bytes. Less than one 8-byte pair must fail here, or the
    // starting extremes below would be averaged.
    if (points == nullptr || base::LoadLe32(points) < 8) return base::kFail;
    uint32_t count = base::LoadLe32(points) / 8;
    // 64 bits keep the sum of two 32-bit extremes from overflowing.
    int64_t minX = INT64_MAX, maxX = INT64_MIN, minY = INT64_MAX, maxY = INT64_MIN;
    for (uint32_t i = 0; i < count; ++i) {
      // Pairs start behind the length word: point 0 has x at 4 and y at 8, point 1 at 12 and 16.
      int64_t px = static_cast<int32_t>(base::LoadLe32(points + 4 + i * 8));
      int64_t py = static_cast<int32_t>(base::LoadLe32(points + 8 + i * 8));
      minX = px < minX ? px : minX;
      maxX = px > maxX ? px : maxX;
      minY = py < minY ? py : minY;
      maxY = py > maxY ? py : maxY;
    }
    // The middle of the bounding box, not the mean of the points: x values 0, 0x2000 and 0x8000
    // give 0x4000.
    cx = static_cast<int32_t>((minX + maxX) / 2);
    cy = static_cast<int32_t>((minY + maxY) / 2);
  }
  if (x != nullptr) *x = cx;
  if (y != nullptr) *y = cy;
  return base::kSuccess;
}

// Returns 1 when a coordinate was rewritten, even by a zero offset, and 0 when there was nothing
// to move. With an outline present, left and top stay as they are.
int32_t OffsetElementRel(QdkObject* object, int32_t dx, int32_t dy) {
  if (object == nullptr || IsPageOrPresentation(object) || FindTagSchema(object) == nullptr) return 0;
  auto ux = static_cast<uint32_t>(dx);
  auto uy = static_cast<uint32_t>(dy);
  uint8_t* outline = OutlineOf(object);
  int32_t changed = 0;
  if (outline == nullptr) {
    // The two coordinates are independent: an element that stores just one of them is moved along
    // that axis.
    if (uint8_t* left = QueryTagParamExists(object, kPropLeft)) {
      Add(left, ux);
      changed = 1;
    }
    if (uint8_t* top = QueryTagParamExists(object, kPropTop)) {
      Add(top, uy);
      changed = 1;
    }
  } else if (IsEllipse(outline)) {
    Add(QueryDescParamExists(outline, kOutlineCentreX, kDescOutline), ux);
    Add(QueryDescParamExists(outline, kOutlineCentreY, kDescOutline), uy);
    changed = 1;
  } else if (uint8_t* points = QueryDescParamExists(outline, kOutlinePoints, kDescOutline)) {
    // Bytes behind the last full pair are ignored: a length of 20 holds two points.
    uint32_t count = base::LoadLe32(points) / 8;
    for (uint32_t i = 0; i < count; ++i) {
      Add(points + 4 + i * 8, ux);
      Add(points + 8 + i * 8, uy);
    }
    changed = count > 0 ? 1 : 0;
  }
  return changed;
}

namespace {

// The scale factors (16.16), the fixed point and the flags of ResizeElement.
struct Scaling {
  // 0x10000 keeps the size.
  uint32_t scaleX;
  uint32_t scaleY;
  int32_t originX;
  int32_t originY;
  // 1 and 2 select mirroring in x and y. For boxes and ellipses, 4 and 8 turn the shift that goes
  // with 1 and 2 the other way; without those they have no effect.
  uint32_t flags;
};

// An element without an outline: its box (left, top, width, height).
int32_t ResizeBox(QdkObject* object, const Scaling& s) {
  int32_t changed = 0;
  uint32_t width = 0;
  uint32_t height = 0;
  // Width and height come before left and top because the mirror shift below needs the scaled
  // size. A missing size stays 0 and shifts nothing.
  if (uint8_t* w = QueryTagParamExists(object, kPropWidth)) {
    width = MulUnsigned(base::LoadLe32(w), s.scaleX);
    base::StoreLe32(w, width);
    changed = 1;
  }
  if (uint8_t* h = QueryTagParamExists(object, kPropHeight)) {
    height = MulUnsigned(base::LoadLe32(h), s.scaleY);
    base::StoreLe32(h, height);
    changed = 1;
  }
  if (uint8_t* left = QueryTagParamExists(object, kPropLeft)) {
    uint32_t x = ScaleAbout(base::LoadLe32(left), s.originX, s.scaleX);
    // With left 0x2000, width 0x4000, origin 0 and scale 0x20000, x is 0x4000 and the new width
    // 0x8000: flags 1 gives 0xFFFFC000 (-0.25), flags 5 gives 0xC000.
    if (s.flags & 1) x = (s.flags & 4) ? x + width : x - width;
    base::StoreLe32(left, x);
    changed = 1;
  }
  if (uint8_t* top = QueryTagParamExists(object, kPropTop)) {
    uint32_t y = ScaleAbout(base::LoadLe32(top), s.originY, s.scaleY);
    if (s.flags & 2) y = (s.flags & 8) ? y + height : y - height;
    base::StoreLe32(top, y);
    changed = 1;
  }
  return changed;
}

// An ellipse outline: its radii and centre.
int32_t ResizeEllipse(uint8_t* outline, const Scaling& s) {
  uint32_t radiusA = 0;
  uint32_t radiusB = 0;
  // Radii are optional, and as with the box they are scaled first for use in the shift of the
  // centre.
  if (uint8_t* a = QueryDescParamExists(outline, kOutlineRadiusA, kDescOutline)) {
    radiusA = MulUnsigned(base::LoadLe32(a), s.scaleX);
    base::StoreLe32(a, radiusA);
  }
  if (uint8_t* b = QueryDescParamExists(outline, kOutlineRadiusB, kDescOutline)) {
    radiusB = MulUnsigned(base::LoadLe32(b), s.scaleY);
    base::StoreLe32(b, radiusB);
  }
  uint8_t* cxAt = QueryDescParamExists(outline, kOutlineCentreX, kDescOutline);
  uint32_t cx = ScaleAbout(base::LoadLe32(cxAt), s.originX, s.scaleX);
  // Twice the radius is the full extent, matching the box's shift by its width: centre 0x8000 and
  // scaled radius 0x2000 give 0x4000, or 0xC000 with flag 4.
  if (s.flags & 1) cx = (s.flags & 4) ? cx + 2 * radiusA : cx - 2 * radiusA;
  base::StoreLe32(cxAt, cx);
  uint8_t* cyAt = QueryDescParamExists(outline, kOutlineCentreY, kDescOutline);
  uint32_t cy = ScaleAbout(base::LoadLe32(cyAt), s.originY, s.scaleY);
  if (s.flags & 2) cy = (s.flags & 8) ? cy + 2 * radiusB : cy - 2 * radiusB;
  base::StoreLe32(cyAt, cy);
  return 1;
}

// A polygon outline: every point (flags 1 and 2 mirror it).
int32_t ResizePolygon(uint8_t* outline, const Scaling& s) {
  uint8_t* points = QueryDescParamExists(outline, kOutlinePoints, kDescOutline);
  if (points == nullptr) return 0;
  // Negating the factor makes MulSigned reflect the points about the origin: at scale 0x10000 and
  // origin 0x4000, x 0x6000 becomes 0x2000. Flags 4 and 8 are not looked at here.
  uint32_t sx = (s.flags & 1) ? 0u - s.scaleX : s.scaleX;
  uint32_t sy = (s.flags & 2) ? 0u - s.scaleY : s.scaleY;
  uint32_t count = base::LoadLe32(points) / 8;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* px = points + 4 + i * 8;
    uint8_t* py = points + 8 + i * 8;
    base::StoreLe32(px, ScaleAbout(base::LoadLe32(px), s.originX, sx));
    base::StoreLe32(py, ScaleAbout(base::LoadLe32(py), s.originY, sy));
  }
  return count > 0 ? 1 : 0;
}

}  // namespace

// Returns 1 when a value was rewritten and 0 otherwise, including for a null object or a tag
// without a schema.
int32_t ResizeElement(QdkObject* object, uint32_t scaleX, uint32_t scaleY, int32_t originX, int32_t originY,
                      uint32_t flags) {
  if (object == nullptr || IsPageOrPresentation(object) || FindTagSchema(object) == nullptr) return 0;
  const Scaling s{scaleX, scaleY, originX, originY, flags};
  uint8_t* outline = OutlineOf(object);
  if (outline == nullptr) return ResizeBox(object, s);
  // An outline lacking either centre coordinate is taken as a polygon, which gives 0 if it has no
  // points.
  return IsEllipse(outline) ? ResizeEllipse(outline, s) : ResizePolygon(outline, s);
}

}  // namespace qdk
