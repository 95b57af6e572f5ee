// Device-independent bitmaps as the library meets them: the bitmap resources it hands out (GetDIBRes)
// and the packed bitmaps its callers turn into bitmap files (CreateQdkBitmap).
//
// Format: the Windows device-independent bitmap (an info header of 40 bytes or one of its longer
// later versions, the colour table of 4-byte blue-green-red-zero entries, the pixel rows of
// ((width x bits + 31) / 32) x 4 bytes, bottom-up unless the height is negative), the 14-byte file
// header in front of it in a .bmp file, and the run format BI_RLE8 of 8-bit pixel data (count and
// value pairs; escapes 0 end of line, 1 end of bitmap, 2 delta, 3-255 literal runs padded to an even
// count).
//
// Supported: uncompressed bitmaps of 1, 4, 8, 16, 24 and 32 bits, BI_BITFIELDS masks behind a 40-byte
// header, RLE8 decoding; the 12-byte core header of the oldest version and RLE4 decoding are left to the
// system (CheckBitmapResource refuses core headers and lets an RLE4 bitmap through only with its data
// inside the resource).
//
// Safety: every header field is checked before use: the header and colour table must lie inside the
// given bytes, negative RLE heights and sizes whose width x height overflow the limits below are
// refused, palette counts are held to 2^bits, and the RLE8 decoder reads only the given bytes and writes
// only inside the given pixel buffer.
//
// Memory: nothing here allocates except BuildBitmapFile, which hands out an OwnMemBlock (QdkData form)
// that the caller frees with base::OwnFreeMem.
#pragma once
#include <cstddef>
#include <cstdint>

namespace authorlib {

// Compression codes of the info header.
inline constexpr uint32_t kBiRgb = 0;
inline constexpr uint32_t kBiRle8 = 1;
inline constexpr uint32_t kBiRle4 = 2;
inline constexpr uint32_t kBiBitfields = 3;

inline constexpr uint32_t kInfoHeaderSize = 40;     // BITMAPINFOHEADER
inline constexpr uint32_t kFileHeaderSize = 14;     // "BM", file size, two reserved words, pixel offset
inline constexpr uint32_t kBitfieldMaskBytes = 12;  // the three masks behind a 40-byte header
// Longest info header accepted: BITMAPV5HEADER (124 bytes); later fields are carried along unread.
inline constexpr uint32_t kMaxInfoHeaderSize = 124;
// Largest width or height: what the system's bitmap calls take (GDI refuses larger dimensions).
inline constexpr int32_t kMaxDibDimension = 32767;
// Largest pixel buffer made or copied: 256 MB, far above the largest picture of the library's
// resources and of the packager's photos at 8 bits; keeps a damaged header from asking for gigabytes.
inline constexpr uint64_t kMaxDibPixelBytes = uint64_t{256} << 20;

// The fields of the info header that the library reads (little-endian in the bytes).
struct DibHeader {
  uint32_t headerSize = 0;
  int32_t width = 0;
  int32_t height = 0;  // negative: rows top-down
  uint16_t planes = 0;
  uint16_t bitCount = 0;
  uint32_t compression = 0;
  uint32_t sizeImage = 0;
  uint32_t clrUsed = 0;
};

// Reads the header at the start of `size` bytes: false when fewer than 40 bytes are there or the
// header's own size is below 40 or above kMaxInfoHeaderSize.
bool ReadDibHeader(const uint8_t* data, size_t size, DibHeader* header);

// Bytes of one pixel row: ((width x bits + 31) / 32) x 4, in 64 bits.
uint64_t DibRowBytes(uint32_t width, uint32_t bitCount);

// Palette entries of a bitmap of 8 bits or fewer: the used-colours field, or 2^bits when it is 0, held
// to 2^bits. 0 for more than 8 bits.
uint32_t DibPaletteEntries(const DibHeader& header);

// Entries of the colour table as a bitmap file stores it: 2^bits for 8 bits or fewer and none above;
// a non-zero used-colours field overrides that count at any depth.
uint32_t DibColourTableEntries(const DibHeader& header);

// Where the parts of a bitmap resource lie, checked against the resource's size.
struct DibLayout {
  DibHeader header;
  const uint8_t* colours = nullptr;  // the colour table (paletteEntries entries of 4 bytes)
  uint32_t paletteEntries = 0;       // DibPaletteEntries
  const uint8_t* pixels = nullptr;   // the pixel data behind header, masks and colour table
  size_t pixelBytes = 0;             // bytes from `pixels` to the end of the resource
  uint32_t rows = 0;                 // |height|
  uint64_t rowBytes = 0;             // DibRowBytes(width, bits)
};

enum class DibCheck {
  kOk,
  kBadHeader,    // too short, header size, planes, zero or too large dimensions
  kUnsupported,  // a compression or depth the library does not hand on
  kTruncated,    // colour table or pixel data run past the end of the resource
  kTooLarge,     // width x height overflows kMaxDibPixelBytes
};

// Checks the bytes of a bitmap resource (header, colour table, pixel data; no file header) and fills
// `layout`. Uncompressed and BI_BITFIELDS bitmaps need all their rows inside the resource, RLE8 needs
// a positive height (the runs are bottom-up), RLE4 needs its size-image field inside the resource.
DibCheck CheckBitmapResource(const uint8_t* data, size_t size, DibLayout* layout);

// Decodes RLE8 runs into `pixels`, rows of DibRowBytes(width, 8) bytes, row 0 the bottom row as in the
// bitmap (the buffer is expected to be zeroed: skipped pixels keep their value). Reads only the `size`
// bytes of `runs`; runs and deltas that leave a row or the bitmap are cut at its edge. Stops at the
// end-of-bitmap escape or the end of the data. false when the buffer is too small for width x height.
bool DecodeRle8(const uint8_t* runs, size_t size, uint32_t width, uint32_t height, uint8_t* pixels, size_t pixelsSize);

// A complete bitmap file for the packed bitmap at `packed` (header, colour table, pixels), as a new
// QdkData block: the 32-bit count, then the 14-byte file header and a copy of the packed bitmap. The
// colour table counts DibColourTableEntries (plus the masks of a BI_BITFIELDS bitmap with a 40-byte
// header); the image size is row bytes x |height| (the size-image field for RLE data). Null for a
// damaged header, sizes beyond the limits above, or no memory. The caller vouches that `packed` holds
// the whole bitmap (the call has no size to check it against).
void* BuildBitmapFile(const uint8_t* packed);

}  // namespace authorlib
