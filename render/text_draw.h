// Text drawing and measuring with the engine's own glyph renderer: places the points of TrueType
// outlines (font units) in device units (1/256 pixel) for a character format — size in points at
// 1.3333334 pixels per point (96 dots per inch), width and height scaled apart, synthetic bold
// (outline thickened by units per em / 60), italic shear of 12 degrees (0.20791), small capitals at 0.7,
// superscript and subscript from the font's OS/2 metrics, the format's 2x2 matrix and translation —
// and fills them through the anti-aliased path rasterizer, with underline and strikeout.
//
// Standard: sfnt / TrueType metrics (ISO/IEC 14496-22: hmtx advances, OS/2 typographic and Windows
// ascent and descent, sub- and superscript sizes and offsets, strikeout, post underline).
// Left out: hinting, kerning tables, bidirectional text and shaping (one glyph per character).
//
// Arithmetic: extended precision (80-bit intermediates, the x87 precision raised for the duration of
// each call), rounded to the nearest integer with ties to even. Sizes are bounded: heights and widths
// beyond kMaxTextPoints (and below 0) are cut to the range, so that no format can make the rasterizer
// walk a glyph larger than any display.
//
// Caching: a glyph drawn again with the same font, size, matrix, effects and pen position is blended
// from the glyph cache (render/glyph_cache.h) at any whole-pixel place, with the pixels of the
// uncached path; for byte text, each format's characters (glyph, flags, measured advance, pen step)
// and line height are kept in a few tables beside it. Both are used under the glyph cache's lock; a
// call that finds it busy (another thread drawing) works everything out itself.
//
// Memory: glyph cells go into the shared coverage cell buffer (render/aa_raster.h; made by InitFonts),
// or into a buffer of the call's own when there is none. Formats are read, never changed (the
// routines work on a copy whose translation they set).
#pragma once
#include <cstdint>

#include "base/status.h"
#include "render/rtf.h"
#include "render/surface.h"
#include "render/truetype.h"

namespace render {

// --- Constants ---
inline constexpr float kPixelsPerPoint = 1.3333334f;  // 96 dots per inch
inline constexpr float kSmallCapsScale = 0.7f;
inline constexpr float kItalicShear = 0.20791f;  // sin 12 degrees
// Largest height or width of a format, points (about 5,500 pixels: larger than any display).
inline constexpr int32_t kMaxTextPoints = 4096;

// Text rectangle (left, top, right, bottom), pixels.
struct TextRect {
  float left;
  float top;
  float right;
  float bottom;
};

// Total advance (1/256 pixel) and line height (pixels) of a measured text.
struct TextExtent {
  int32_t width;
  int32_t height;
};

// --- Scaling ---
// Nearest integer of an extended value, ties to even, cut to the 32-bit range (NaN gives 0).
int32_t RoundExtendedToInt(long double value);
// A point of a glyph (font units, y up) placed in device units (1/256 pixel, y down) for the pen
// position penX (1/256 point along the text) and the glyph flags of ApplyCaseMapping.
void TransformGlyphPoint(const TrueTypeFont* font, const CharFormat* format, uint32_t glyphFlags, int32_t x, int32_t y,
                         int32_t penX, int32_t* outX, int32_t* outY);
// A horizontal font-unit distance in device units (with the small-capital and sub/superscript ratios
// of the glyph flags), and a vertical one.
int32_t ScaleHorizontal(const TrueTypeFont* font, const CharFormat* format, uint32_t glyphFlags, int32_t distance);
int32_t ScaleVertical(const TrueTypeFont* font, const CharFormat* format, int32_t distance);
// The pen step of a glyph's advance plus the format's extra spacing, in 1/256 point.
int32_t ScaleAdvance(const TrueTypeFont* font, const CharFormat* format, uint32_t glyphFlags, int32_t advance);

// --- Drawing ---
// Draws one character (already mapped to Unicode and case-mapped) at pen position penX; the format's
// translation is the text's top left. Cells are filled inside `bounds` and `clip` (pixels, null: no
// cut). A character without an outline draws only its underline and strikeout.
base::StatusCode DrawGlyph(const PixelSurface* surface, const TrueTypeFont* font, const CharFormat* format,
                           uint16_t character, uint32_t glyphFlags, int32_t penX, const RasterRect* bounds,
                           const RasterRect* clip);
// Draws the text from the rectangle's top left; characters that start at or beyond the rectangle's
// right edge (or the clip's) end the drawing. length -1: up to the terminating zero. 0; E_INVALIDARG
// without surface, text, font or format.
base::StatusCode DrawTextAnsi(const PixelSurface* surface, const char* text, int32_t length, const TrueTypeFont* font,
                              const CharFormat* format, const TextRect* rect, const RasterBox* clip);
base::StatusCode DrawTextWide(const PixelSurface* surface, const uint16_t* text, int32_t length,
                              const TrueTypeFont* font, const CharFormat* format, const TextRect* rect,
                              const RasterBox* clip);

// --- Measuring ---
// 0 and the total advance and the line height; each character's advance (1/256 pixel) into
// `advances` when given (length entries). The surface is not needed. E_INVALIDARG without font,
// format or extent.
base::StatusCode MeasureTextAnsi(const PixelSurface* surface, const TrueTypeFont* font, const char* text,
                                 int32_t length, int32_t* advances, const CharFormat* format, TextExtent* extent);
base::StatusCode MeasureTextWide(const PixelSurface* surface, const TrueTypeFont* font, const uint16_t* text,
                                 int32_t length, int32_t* advances, const CharFormat* format, TextExtent* extent);
// Line height in 1/256 pixel: typographic ascender + |descender| + line gap, scaled vertically.
base::StatusCode GetFontHeight(const TrueTypeFont* font, const CharFormat* format, int32_t* height);
// Windows ascent and descent in pixels, and 0.
base::StatusCode GetFontMetrics(const TrueTypeFont* font, const CharFormat* format, float metrics[3]);

// --- Samples ---
// Draws a face's name in its own font at the rectangle's top left (a symbol font: the name in "Arial"
// and then "AaBbCc" in the symbol font on the next line) in the colour, at `points` size. 0 and the
// font's Unicode range bits (OS/2 ulUnicodeRange1; top bit set for a symbol font); the font
// manager's errors.
base::StatusCode DrawFontSample(const PixelSurface* surface, const char* faceName, int32_t points, uint32_t color,
                                const TextRect* rect, const RasterBox* clip, uint32_t* unicodeRange);

}  // namespace render
