// Colour conversion of decoded MPEG pictures (Y, Cb, Cr planes) into display pixel formats.
//
// Formulas: ITU-R BT.601 studio-range Y'CbCr to R'G'B' with the engine's fixed coefficients
// (luma 298/256, Cr to red 359/256, Cr to green -183/256, Cb to green -88/256, Cb to blue 454/256),
// all table lookups; an 8-bit palette of 14 luma x 4 Cb x 4 Cr levels at indexes 16..239 with a
// 4 x 4 ordered dither; packed YUY2.
//
// Supported: 4:2:0 into 8-bit palette indexes, 16-bit RGB 5-5-5, 24-bit and 32-bit BGR, YUY2; 4:2:2
// into 16/24/32-bit and (SSE2 only, as the engine's MMX routine) YUY2; the whole frame (mode 1) or one
// field at half height (mode 2 top, mode 3 bottom). Left out: 4:4:4 (no routine), 4:2:2 into 8-bit.
//
// Memory: CreateColourTables makes four allocations owned by the ColourTables record, freed by
// FreeColourTables. SharedColourTables() is built once per process and never freed. ConvertPicture
// writes only into the caller's target.
#pragma once
#include <cstddef>
#include <cstdint>

namespace media {

// Display formats (the format word of a video display).
enum : uint32_t {
  kVideoFormat8 = 1,       // palette indexes
  kVideoFormat16 = 2,      // RGB 5-5-5: blue bits 0-4, green 5-9, red 10-14
  kVideoFormat24 = 3,      // blue, green, red
  kVideoFormat32 = 4,      // blue, green, red, (fourth byte not written)
  kVideoFormatYuy2 = 256,  // Y0 Cb Y1 Cr
};

// Conversion modes.
enum : uint32_t {
  kConvertFrame = 1,
  kConvertTopField = 2,
  kConvertBottomField = 3,
};

inline constexpr size_t kClampTableSize = 1024;
inline constexpr size_t kLumaIndexSize = 272;
inline constexpr size_t kChromaIndexSize = 144;
// Logical palette: version (16 bits), count (16 bits), 256 x (red, green, blue, flags); then the same
// colours as 256 blue-green-red-zero quads.
inline constexpr size_t kVideoPaletteBytes = 4 + 256 * 4 + 256 * 4;
inline constexpr size_t kVideoPaletteQuadsOffset = 4 + 256 * 4;

struct ColourTables {
  uint8_t* clamp = nullptr;      // 1024 bytes: clamp[v & 0x3FF] for v in -512..511
  int32_t* crRed = nullptr;      // (c - 128) x 359
  int32_t* crGreen = nullptr;    // (c - 128) x -183
  int32_t* cbGreen = nullptr;    // (c - 128) x -88
  int32_t* cbBlue = nullptr;     // (c - 128) x 454
  int32_t* luma = nullptr;       // (y - 16) x 298; owns the allocation of the five int tables
  uint8_t* lumaIndex = nullptr;  // 272 bytes; owns the allocation of the three index tables
  uint8_t* cbIndex = nullptr;    // 144 bytes
  uint8_t* crIndex = nullptr;    // 144 bytes
  uint8_t* palette = nullptr;    // kVideoPaletteBytes
};

// 0, or E_FAIL when an allocation failed (the record is then left empty).
int32_t CreateColourTables(ColourTables* tables);
void FreeColourTables(ColourTables* tables);
// Builds the 8-bit display palette into a new zero-filled allocation of kVideoPaletteBytes
// (free with std::free). 0 or E_FAIL.
int32_t BuildVideoPalette(uint8_t** out);
// The engine-wide tables, built on first use; never null after a successful build (null when the
// allocations failed).
const ColourTables* SharedColourTables();

// One decoded picture: plane pointers and sizes (coded sizes, pitch = width).
struct VideoPicture {
  const uint8_t* y;
  const uint8_t* cb;
  const uint8_t* cr;
  uint32_t width;
  uint32_t height;
  uint32_t chromaWidth;
  uint32_t chromaHeight;
  uint32_t chromaFormat;  // 1 4:2:0, 2 4:2:2, 3 4:4:4
  int mmx;                // selects the SSE2 YUY2 routines
};

// Converts the picture into a top-down target at `pixels` with `pitch` bytes per line: width x height
// pixels for mode 1, width x height / 2 for the field modes. 0, or -1 when no routine exists for the
// combination (the target is left unchanged).
int32_t ConvertPicture(const VideoPicture& picture, uint8_t* pixels, ptrdiff_t pitch, uint32_t mode, uint32_t format);

}  // namespace media
