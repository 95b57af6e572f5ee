// JPEG decoder: turns a JPEG file held whole in memory into a DecodedImage of 24 bits per pixel
// (blue, green, red; rows bottom-up; stride width x 3, no padding).
//
// Standard: ITU-T T.81 (ISO/IEC 10918-1). Supported: the baseline and extended sequential processes
// (SOF0, SOF1) and the progressive process (SOF2), all with Huffman coding; 8-bit samples; 8- and 16-bit
// quantisation tables; one, three or four components; sampling factors 1 or 2; restart intervals.
// Refused with messages of their own: other sample precisions, lossless, hierarchical (differential)
// and arithmetic-coded files. Left out: the DNL marker (a frame height of 0 is refused).
//
// The colour of the components follows libjpeg's reading of the JFIF and Adobe markers: three
// components are Y, Cb, Cr, or RGB when an Adobe marker says transform 0 (or, with neither marker,
// the component identifiers are R, G, B); four components are inverted CMYK as Adobe's programs write
// it (red = cyan x black / 255), or YCCK when an Adobe marker says transform 2 (the Y, Cb, Cr colour c
// of the inverted inks, then (black x (255 - c)) >> 8).
//
// The inverse DCT is the direct separable form against a cosine basis of 32-bit floats with products
// and sums in extended precision; colour conversion uses the coefficients 2.0172321 (Cb to blue),
// 0.3917660 and 0.8129700 (Cb and Cr to green) and 1.5960259 (Cr to red), kept as stored pictures and
// authors expect them. Upsampling is pixel replication. The fast paths give the same bytes: the row
// pass sums exactly in double precision, the column pass runs in double precision and the colour
// conversion in 32-bit floats (then double precision) wherever that provably gives the same float or
// byte, and every sum near a rounding boundary is left to extended precision. Where the build has SSE2
// these paths are vector code (two doubles or four floats at a time; four doubles or eight floats
// where the processor has AVX2 and FMA, whose fused multiply-adds change no sum of the inverse DCT, every
// product there being exact); builds without it, and DecodeJpegScalar, take the plain C++ forms of the
// inverse DCT's passes and convert colours in extended precision; DecodeJpegPlain does without any
// fast path.
//
// Hostile input: every marker length, table number, table size, sampling factor and scan parameter is
// checked against the data; picture sizes are computed in 64 bits and capped (kJpegMaxPixels). Damaged
// entropy-coded data does not stop decoding: it yields wrong pixels. Data that ends early yields the
// rows decoded so far; the rest of the picture is black (the pixel block starts zeroed).
//
// Re-entrant: the constant tables (cosine basis, range limit) are built once and shared read-only;
// every other table and all working state belong to one call.
//
// Memory: on success the pixel block (an OwnMemBlock) passes to the DecodedImage, whose owner frees it
// (FreeDecodedImage). On failure nothing is handed out and the record's fields are left unchanged.
#pragma once
#include <cstddef>
#include <cstdint>

#include "render/decoded_image.h"

namespace render {

// Message numbers returned by DecodeJpeg (their German texts: JpegMessageText).
inline constexpr uint32_t kJpegOk = 0;
inline constexpr uint32_t kJpegMsgPrecision = 20201;     // sample precision other than 8
inline constexpr uint32_t kJpegMsgComponents = 20202;    // component count other than 1, 3 or 4
inline constexpr uint32_t kJpegMsgSampling = 20203;      // sampling factor other than 1 or 2
inline constexpr uint32_t kJpegMsgResync = 20204;        // no restart marker where one is due
inline constexpr uint32_t kJpegMsgTooLarge = 20205;      // more pixels than kJpegMaxPixels
inline constexpr uint32_t kJpegMsgLossless = 20206;      // SOF3, SOF11
inline constexpr uint32_t kJpegMsgDifferential = 20207;  // SOF5-7, SOF13-15
inline constexpr uint32_t kJpegMsgArithmetic = 20208;    // SOF9, SOF10
inline constexpr uint32_t kJpegMsgStructure = 20209;     // no data, bad marker, bad table or parameter
// Not a message of the string table: kErrorOutOfMemory (base/status.h) when a working or pixel block
// cannot be allocated.

// Largest picture decoded, in pixels: 8192 x 8192, four times the largest camera pictures of the
// time; the pixel block is then 192 MB.
inline constexpr uint64_t kJpegMaxPixels = uint64_t{8192} * 8192;
// Largest coefficient store of a progressive (or scan-per-component) file: 256 bytes per block; a
// 8192 x 8192 picture with three full-resolution components needs 768 MB, the cap leaves room for it.
inline constexpr uint64_t kJpegMaxCoefficientBytes = uint64_t{800} << 20;
// Most scans read from one file. Encoders write about ten; each further scan costs a pass over the
// coefficient store, so a file of thousands of tiny scans would otherwise take minutes.
inline constexpr uint32_t kJpegMaxScans = 500;

// Builds the shared constant tables. Called at the engine's start; DecodeJpeg also builds them on
// first use, so the call is optional. Returns 0.
uint32_t InitJpegTables();
// Kept for the engine's stop; the shared tables live in static storage and need no freeing.
void FreeJpegTables();

// Decodes `length` bytes at `data` into `image`: fills kind (kImageKindJpeg), width, height, stride
// (width x 3), bitsPerPixel (24) and pixels. Returns 0 or a message number (above).
uint32_t DecodeJpeg(const uint8_t* data, size_t length, DecodedImage* image);

// Decodes as DecodeJpeg does, but forms every sum of the inverse DCT's column pass and of the colour
// conversion in extended precision, one at a time, without the double-precision fast paths (which
// fall back to these sums wherever they could differ). Gives the same bytes as DecodeJpeg, only
// slower; tests compare the two.
uint32_t DecodeJpegPlain(const uint8_t* data, size_t length, DecodedImage* image);

// Decodes as processors without AVX2 and FMA do: the vector paths in SSE2 alone (DecodeJpeg takes their
// AVX2 forms where the processor has AVX2 and FMA). Gives the same bytes as DecodeJpeg; tests compare them.
uint32_t DecodeJpegSse2(const uint8_t* data, size_t length, DecodedImage* image);

// Decodes as builds without SSE2 do: the inverse DCT's fast passes in plain C++, the colour conversion
// in extended precision (the vector paths left out). Gives the same bytes as DecodeJpeg; tests compare
// the three.
uint32_t DecodeJpegScalar(const uint8_t* data, size_t length, DecodedImage* image);

// Looks inside a decode: receives the quantised coefficients (natural order, not multiplied by the
// quantisation table) of every block: sequential files as each block is decoded, progressive files
// once after their last scan. Block positions count blocks of the component's grid padded to whole
// MCUs; component indexes follow the frame header.
struct JpegInspector {
  void* user;
  void (*block)(void* user, uint32_t component, uint32_t blockX, uint32_t blockY, const int32_t coef[64]);
};
uint32_t DecodeJpegInspect(const uint8_t* data, size_t length, DecodedImage* image, const JpegInspector* inspector);

// German text of a message number of this decoder in Windows-1252 (the code page of the programs' own
// texts, as their string tables give them), or null for another number.
const char* JpegMessageText(uint32_t message);

}  // namespace render
