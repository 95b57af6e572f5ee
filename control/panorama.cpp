// Panorama projection (see panorama.h).
#include "control/panorama.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "render/raster.h"

namespace control {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int64_t kHalfPixel = int64_t{1} << (kPanoramaAngleShift - 1);  // 0.5 in the 2^19 scale
constexpr int32_t kMatrixScale = 256;                                     // 8.8 fixed point
constexpr int32_t kBilinearShift = kPanoramaAngleShift - 8;               // 2^19 scale to 24.8

struct PanoramaTables {
  int32_t atan[kPanoramaTableEntries];
  int32_t sqrt[kPanoramaTableEntries];
};

const PanoramaTables& Tables() {
  static const PanoramaTables* tables = [] {
    static PanoramaTables t;
    const double scale = std::ldexp(1.0, kPanoramaAngleShift);
    float step = 0.0f;  // t, accumulated in single precision
    for (uint32_t i = 0; i < kPanoramaTableSteps; ++i) {
      const double v = step;
      t.atan[i] = static_cast<int32_t>(std::nearbyint(std::atan(v / (1.0 - v)) * scale));
      t.sqrt[i] = static_cast<int32_t>(std::nearbyint(std::sqrt(1.0 + v * v) * scale));
      step += 1.0f / kPanoramaTableSteps;
    }
    t.atan[kPanoramaTableSteps] = static_cast<int32_t>(std::nearbyint(kPi / 2 * scale));
    t.sqrt[kPanoramaTableSteps] = static_cast<int32_t>(std::nearbyint(std::sqrt(2.0) * scale));
    return &t;
  }();
  return *tables;
}

// --- Pixels ----------------------------------------------------------------------------------------

uint32_t Rgb(uint32_t r, uint32_t g, uint32_t b) { return r << 16 | g << 8 | b; }

// The colour 0x00RRGGBB of column c of a stored picture row.
struct PixelReader {
  uint32_t bits;
  const uint32_t* table;
  bool greyAlpha;  // a PNG's 16-bit grey and alpha: the grey byte indexes the table

  uint32_t operator()(const uint8_t* row, int64_t c) const {
    switch (bits) {
      case 8: return table[row[c]] & 0xFFFFFF;
      case 16: {
        const uint8_t* p = row + 2 * c;
        if (greyAlpha) return table[p[0]] & 0xFFFFFF;
        const uint32_t v = p[0] | p[1] << 8;
        return Rgb(((v >> 10) & 31) << 3, ((v >> 5) & 31) << 3, (v & 31) << 3);
      }
      case 24: return Rgb(row[3 * c + 2], row[3 * c + 1], row[3 * c]);
      default: return Rgb(row[4 * c + 2], row[4 * c + 1], row[4 * c]);
    }
  }
};

// Writes a colour in the surface's format; the bytes written.
inline uint32_t WritePixel(const render::PixelSurface* surface, uint8_t* dest, uint32_t rgb) {
  switch (surface->bitsPerPixel) {
    case 8: *dest = static_cast<uint8_t>(render::ColorToPaletteIndex(surface, rgb)); return 1;
    case 16: {
      const uint32_t v = ((rgb >> 19) & 31) << 10 | ((rgb >> 11) & 31) << 5 | ((rgb >> 3) & 31);
      dest[0] = static_cast<uint8_t>(v);
      dest[1] = static_cast<uint8_t>(v >> 8);
      return 2;
    }
    case 24:
      dest[0] = static_cast<uint8_t>(rgb), dest[1] = static_cast<uint8_t>(rgb >> 8);
      dest[2] = static_cast<uint8_t>(rgb >> 16);
      return 3;
    default:
      dest[0] = static_cast<uint8_t>(rgb), dest[1] = static_cast<uint8_t>(rgb >> 8);
      dest[2] = static_cast<uint8_t>(rgb >> 16), dest[3] = 0;
      return 4;
  }
}

// M[a][b] = (a x b + 255) >> 8, the raster primitives' multiply.
inline uint32_t Mul(uint32_t a, uint32_t b) { return (a * b + 255) >> 8; }

inline int64_t Wrap(int64_t v, int64_t n) {
  v %= n;
  return v < 0 ? v + n : v;
}

// The picture's rows: stored row 0 is the bottom one unless the picture says it is the top one.
struct Picture {
  const uint8_t* pixels;
  int64_t width, height, stride;
  bool topDown;
  PixelReader read;

  // Row `fromBottom` counted from the picture's bottom.
  const uint8_t* Row(int64_t fromBottom) const {
    return pixels + (topDown ? height - 1 - fromBottom : fromBottom) * stride;
  }
};

// Bilinear sample around (x, y) in 24.8 pixels from the picture's centre, wrapping both ways: the
// pixel (x >> 8) + width / 2 of row height - ((y >> 8) + height / 2) - 1 (from the bottom), its right
// neighbour and the two below it, weighted by the fractions.
uint32_t SampleBilinear(const Picture& p, int64_t x, int64_t y) {
  const int64_t c0 = Wrap((x >> 8) + p.width / 2, p.width);
  const int64_t c1 = Wrap(c0 + 1, p.width);
  const int64_t r0 = Wrap(p.height - ((y >> 8) + p.height / 2) - 1, p.height);
  const int64_t r1 = Wrap(r0 - 1, p.height);
  const uint8_t* row0 = p.Row(r0);
  const uint8_t* row1 = p.Row(r1);
  const uint32_t p00 = p.read(row0, c0), p01 = p.read(row0, c1);
  const uint32_t p10 = p.read(row1, c0), p11 = p.read(row1, c1);
  const uint32_t fx = static_cast<uint32_t>(x) & 0xFF, fy = static_cast<uint32_t>(y) & 0xFF;
  uint32_t rgb = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    const uint32_t h1 = Mul(255 - fx, (p00 >> shift) & 0xFF) + Mul(fx, (p01 >> shift) & 0xFF);
    const uint32_t h2 = Mul(255 - fx, (p10 >> shift) & 0xFF) + Mul(fx, (p11 >> shift) & 0xFF);
    rgb |= ((Mul(255 - fy, h1 & 0xFF) + Mul(fy, h2 & 0xFF)) & 0xFF) << shift;
  }
  return rgb;
}

float Radians(float degrees) { return static_cast<float>(degrees * 2 * kPi / 360); }

}  // namespace

uint32_t PanoClassInit() {
  Tables();
  return 1;
}

void PanoClassTerm() {}

const int32_t* PanoramaAtanTable() { return Tables().atan; }
const int32_t* PanoramaSqrtTable() { return Tables().sqrt; }

void MultiplyMatrix3(const float a[3][3], const float b[3][3], float c[3][3]) {
  float r[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) r[i][j] = a[i][0] * b[0][j] + a[i][1] * b[1][j] + a[i][2] * b[2][j];
  }
  std::memcpy(c, r, sizeof r);
}

void BuildRotationMatrix(float pitch, float yaw, float roll, float out[3][3], int order) {
  const float cp = std::cos(pitch), sp = std::sin(pitch);
  const float cy = std::cos(yaw), sy = std::sin(yaw);
  const float cr = std::cos(roll), sr = std::sin(roll);
  const float rx[3][3] = {{1, 0, 0}, {0, cp, sp}, {0, -sp, cp}};
  const float ry[3][3] = {{cy, 0, -sy}, {0, 1, 0}, {sy, 0, cy}};
  const float rz[3][3] = {{cr, sr, 0}, {-sr, cr, 0}, {0, 0, 1}};
  float first[3][3];
  if (order != 0) {
    MultiplyMatrix3(rz, rx, first);
  } else {
    MultiplyMatrix3(rx, rz, first);
  }
  MultiplyMatrix3(first, ry, out);
}

int64_t PanoramaAtan2(int64_t a, int64_t b) {
  const int32_t* t = Tables().atan;
  if (b > 0) return a > 0 ? t[a * kPanoramaTableSteps / (a + b)] : -t[-a * kPanoramaTableSteps / (-a + b)];
  if (b == 0) return a > 0 ? kPanoramaHalfPi : -kPanoramaHalfPi;
  if (a < 0) return t[a * kPanoramaTableSteps / (a + b)] - kPanoramaPi;
  return kPanoramaPi - t[-a * kPanoramaTableSteps / (-a + b)];
}

int64_t PanoramaHypot(int64_t a, int64_t b) {
  const int32_t* h = Tables().sqrt;
  if (a > b) return (h[b * kPanoramaTableSteps / a] * a) >> 8;
  if (b != 0) return (h[a * kPanoramaTableSteps / b] * b) >> 8;
  return 0;
}

bool PanoramaPictureUsable(const render::DecodedImage* picture) {
  return picture != nullptr && picture->pixels != nullptr && picture->width != 0 && picture->height != 0 &&
         picture->bitsPerPixel >= 8;
}

base::StatusCode RenderPanorama(const PanoramaView& view, const render::DecodedImage* picture,
                                const render::PixelSurface* surface, const render::RasterRect& element,
                                const render::RasterRect& drawing, int32_t viewWidth) {
  if (picture == nullptr || surface == nullptr || !render::SurfaceIsDrawable(surface)) return base::kInvalidArg;
  if (drawing.width <= 0 || drawing.height <= 0 || viewWidth <= 0 || !PanoramaPictureUsable(picture) ||
      !std::isfinite(view.yaw) || !std::isfinite(view.pitch)) {
    return base::kSuccess;
  }
  if (drawing.x < 0 || drawing.y < 0 || int64_t{drawing.x} + drawing.width > surface->width ||
      int64_t{drawing.y} + drawing.height > surface->height) {
    return base::kInvalidArg;
  }
  const uint32_t bits = picture->bitsPerPixel;
  if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return base::kSuccess;
  if (picture->stride < (uint64_t{picture->width} * bits + 7) / 8) return base::kSuccess;  // a row must fit
  static const uint32_t kBlack[256] = {};
  Picture p;
  p.pixels = static_cast<const uint8_t*>(picture->pixels);
  p.width = picture->width;
  p.height = picture->height;
  p.stride = picture->stride;
  p.topDown = (picture->flags & render::kImageFlagTopDown) != 0;
  p.read = PixelReader{bits, picture->colorTable != nullptr ? picture->colorTable : kBlack,
                       picture->kind == render::kImageKindPng && bits == 16};

  // The rotation in 8.8 fixed point and the rays' constant part, once per paint.
  float m[3][3];
  BuildRotationMatrix(Radians(view.pitch), Radians(view.yaw), 0.0f, m, 1);
  int64_t mi[3][3];
  for (int i = 0; i < 3; ++i) {
    for (int j = 0; j < 3; ++j) mi[i][j] = std::llrint(m[i][j] * kMatrixScale);
  }
  // A field of view outside 1-179 degrees has no flat view (a stored zoom may be anything).
  const float zoom = view.zoom >= kPanoramaMinZoom ? std::min(view.zoom, kPanoramaMaxZoom) : kPanoramaMinZoom;
  const double fov = Radians(zoom);
  const double focal = viewWidth / (2 * std::tan(fov / 2));
  int64_t depth[3];
  for (int j = 0; j < 3; ++j) depth[j] = std::llrint(static_cast<double>(mi[2][j]) * focal);
  const double scale = static_cast<double>(picture->width) / (2 * kPi);  // pixels per radian
  const bool smooth = (view.flags & kPanoramaSmooth) != 0;
  const uint32_t destBytes = surface->bitsPerPixel / 8;

  for (int32_t row = drawing.y; row < drawing.y + drawing.height; ++row) {
    const int64_t y = int64_t{row} - element.y - element.height / 2;
    const int64_t x0 = int64_t{drawing.x} - element.x - element.width / 2;
    // The ray of the row's first pixel; each step right adds the matrix's first row.
    int64_t rx = mi[0][0] * x0 + mi[1][0] * y + depth[0];
    int64_t ry = mi[0][1] * x0 + mi[1][1] * y + depth[1];
    int64_t rz = mi[0][2] * x0 + mi[1][2] * y + depth[2];
    uint8_t* dest = surface->bits + int64_t{row} * surface->pitch + int64_t{drawing.x} * destBytes;
    for (int32_t i = 0; i < drawing.width; ++i, rx += mi[0][0], ry += mi[0][1], rz += mi[0][2]) {
      const int64_t longitude = PanoramaAtan2(rx, rz);
      const int64_t length = PanoramaHypot(std::llabs(rz), std::llabs(rx));
      const int64_t latitude = PanoramaAtan2(ry * kPanoramaTableSteps, length);
      const int64_t u = std::llrint(static_cast<double>(longitude) * scale);
      const int64_t v = std::llrint(static_cast<double>(latitude) * scale);
      uint32_t rgb;
      if (smooth) {
        rgb = SampleBilinear(p, (u + (int64_t{1} << (kBilinearShift - 1))) >> kBilinearShift,
                             (v + (int64_t{1} << (kBilinearShift - 1))) >> kBilinearShift);
      } else {
        int64_t column = ((u + kHalfPixel) >> kPanoramaAngleShift) + p.width / 2;
        int64_t fromBottom = p.height - (((v + kHalfPixel) >> kPanoramaAngleShift) + p.height / 2) - 1;
        column = column < 0 ? 0 : column >= p.width ? p.width - 1 : column;
        fromBottom = fromBottom < 0 ? 0 : fromBottom >= p.height ? p.height - 1 : fromBottom;
        rgb = p.read(p.Row(fromBottom), column);
      }
      dest += WritePixel(surface, dest, rgb);
    }
  }
  return base::kSuccess;
}

}  // namespace control
