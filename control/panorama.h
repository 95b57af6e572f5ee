// Panorama projection: draws the view of a virtual camera (yaw, pitch, horizontal field of view) into
// an equirectangular picture (longitude across the full width, latitude up and down from the middle
// row at the same angular resolution) into a rectangle of a pixel surface. The panorama element of the
// control (its properties, dragging, timers and message 20222) is built on it.
//
// Method: the rotation matrix Rx(pitch) x Ry(yaw) (BuildRotationMatrix, MultiplyMatrix3; single
// precision) is scaled to 8.8 fixed point once per paint; every pixel's ray (x, y, f) from the element's
// centre, with the focal length f = view width / (2 tan(fov / 2)), is turned by it in integers, and its
// longitude and latitude come from a 2048-step arc-tangent table and a 2048-step length table with one
// division each (PanoramaAtan2, PanoramaHypot: radians and lengths scaled by 2^19 and 2^11). The
// picture's pixel is then taken at the nearest position (clamped), or sampled bilinearly around it with
// horizontal and vertical wrapping (flag kPanoramaSmooth), and written in the surface's format (8 bits
// through the surface's colour cache, 16 bits 5-5-5, 24 and 32 bits). Only the pixels of the drawing
// rectangle are computed. Speed: rows are drawn in bands, in spans of 32 pixels on a grid from the
// element's edge; a span whose positions follow the parabola through its exact ends and middle (checked
// at its quarter points within one step of the arc-tangent table) takes them from the parabola, any
// other is halved down to 8 pixels projected one by one (see panorama.cpp). With SSE2, the smooth
// pixels of such a span are taken two at a time, both parabolas evaluated in one register and the
// two blends sharing their last steps (RenderPanoramaPlain draws the same bytes without). A clipped
// paint draws exactly the pixels of the whole one.
//
// Pictures: 8 bits (with their colour table; a PNG's 16-bit grey and alpha through its grey table), 16
// bits 5-5-5, 24 and 32 bits (blue, green, red); rows bottom-up, or top-down with
// render::kImageFlagTopDown. Pictures of fewer than 8 bits are not drawn (the element refuses them with
// 20222, PanoramaPictureUsable). All products and the table indexes are formed in 64 bits.
//
// Memory and threads: the two tables are process-wide, built once (PanoClassInit, or on first use) and
// read-only afterwards; RenderPanorama allocates nothing and only reads the picture.
#pragma once
#include <cstdint>

#include "base/status.h"
#include "render/decoded_image.h"
#include "render/surface.h"

namespace control {

// Entries of the arc-tangent and length tables: 2048 steps of 1/2048 and the end point.
inline constexpr uint32_t kPanoramaTableSteps = 2048;
inline constexpr uint32_t kPanoramaTableEntries = kPanoramaTableSteps + 1;
// Angles in radians scaled by 2^19; the two constants lie a little below the rounded values
// (0xC90FE and 0x1921FB), as stored views expect.
inline constexpr int32_t kPanoramaAngleShift = 19;
inline constexpr int32_t kPanoramaHalfPi = 0xC90FC;
inline constexpr int32_t kPanoramaPi = 0x1921F9;

// The fields of view drawn, in degrees: a zoom outside them is taken as the nearest (0 and 180 degrees
// have no flat view).
inline constexpr float kPanoramaMinZoom = 1.0f;
inline constexpr float kPanoramaMaxZoom = 179.0f;

// Element flags (the PANO chunk's property 11) that the projection reads.
inline constexpr uint32_t kPanoramaSmooth = 0x20;  // bilinear sampling instead of the nearest pixel

// The camera of one paint: angles in degrees.
struct PanoramaView {
  float yaw;
  float pitch;
  float zoom;      // horizontal field of view
  uint32_t flags;  // element flags (kPanoramaSmooth)
};

// Builds the two tables (process-wide, static storage): 1. Rendering builds them on first use.
uint32_t PanoClassInit();
// Kept for the element type's class term; the tables need no freeing.
void PanoClassTerm();

// The arc-tangent table: entry i (0..2047) = round(atan(t / (1 - t)) x 2^19), t = i / 2048 accumulated
// in single precision; entry 2048 = round(pi / 2 x 2^19) (never indexed by PanoramaAtan2).
const int32_t* PanoramaAtanTable();
// The length table: entry i = round(sqrt(1 + t^2) x 2^19); entry 2048 = round(sqrt(2) x 2^19).
const int32_t* PanoramaSqrtTable();

// C = A x B (C[i][j] = sum over k of A[i][k] x B[k][j]) in single precision; C may be A or B.
void MultiplyMatrix3(const float a[3][3], const float b[3][3], float c[3][3]);
// Rx(pitch), Ry(yaw), Rz(roll) (angles in radians, row-major, see panorama.cpp): Rz x Rx x Ry when
// `order` is non-zero, Rx x Rz x Ry when it is zero.
void BuildRotationMatrix(float pitch, float yaw, float roll, float out[3][3], int order);

// The angle of (b, a) (b along the view, a across it) in radians x 2^19, from the table; (0, 0) gives
// -pi/2 as stored views expect.
int64_t PanoramaAtan2(int64_t a, int64_t b);
// The length of (a, b) for non-negative a and b, scaled by 2^11; 0 for (0, 0).
int64_t PanoramaHypot(int64_t a, int64_t b);

// The bilinear blend of smooth drawing: colours 0x00RRGGBB above left, above right, below left and below
// right, with the fractions fx and fy (0..255) towards the right and below; per channel, h1 =
// M[255 - fx][p00] + M[fx][p01] and h2 likewise below, each cut to 8 bits, then M[255 - fy][h1] +
// M[fy][h2] cut to 8 bits, where M[a][b] = (a x b + 255) >> 8. PanoramaBlend is the form drawing uses
// (SSE2 where the build has it), PanoramaBlendPlain the plain C++ one; they agree on every input.
uint32_t PanoramaBlend(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx, uint32_t fy);
uint32_t PanoramaBlendPlain(uint32_t p00, uint32_t p01, uint32_t p10, uint32_t p11, uint32_t fx, uint32_t fy);

// True when the projection can draw the picture: pixels and a size, and at least 8 bits per pixel.
bool PanoramaPictureUsable(const render::DecodedImage* picture);

// Draws the part `drawing` (already cut to the surface and the clip) of the element rectangle
// `element` with the picture seen through `view`; `viewWidth` is the view surface's width in pixels
// (the focal length's base; nothing is drawn when it is not positive). kSuccess (also when nothing is
// to be drawn); kInvalidArg for a missing
// argument, a surface that cannot be drawn on or a drawing rectangle outside the surface.
base::StatusCode RenderPanorama(const PanoramaView& view, const render::DecodedImage* picture,
                                const render::PixelSurface* surface, const render::RasterRect& element,
                                const render::RasterRect& drawing, int32_t viewWidth);
// RenderPanorama with every pixel taken by the per-pixel steps and a span's two parabolas built one
// by one (none of the SSE2 runs that sample and blend two pixels at a time): the same bytes, for
// comparing the two in tests.
base::StatusCode RenderPanoramaPlain(const PanoramaView& view, const render::DecodedImage* picture,
                                     const render::PixelSurface* surface, const render::RasterRect& element,
                                     const render::RasterRect& drawing, int32_t viewWidth);

}  // namespace control
