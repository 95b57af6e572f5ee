#include "progress/bitmap_file.h"

#include "base/byte_reader.h"

namespace progress {
namespace {

constexpr uint16_t kBitmapSignature = 0x4D42;  // "BM" read little-endian
constexpr uint32_t kCompressionNone = 0;       // BI_RGB
constexpr int32_t kMaxSide = 0x7FFFFFFF;       // the largest width or height a header can hold

bool SupportedDepth(uint32_t depth) {
  return depth == 1 || depth == 2 || depth == 4 || depth == 8 || depth == 24 || depth == 32;
}

// The 14-byte file header: the signature, the file size (must be the data's size) and the pixel
// offset (0 when it is not given).
BitmapError ReadFileHeader(base::ByteReader& in, size_t size, uint32_t* pixelOffset) {
  uint16_t signature = in.U16Le();
  uint32_t fileSize = in.U32Le();
  in.Skip(4);  // two reserved words
  *pixelOffset = in.U32Le();
  if (in.Failed() || signature != kBitmapSignature || fileSize != size) return BitmapError::kNotBmp;
  return BitmapError::kNone;
}

// BITMAPINFOHEADER: size, width, height, planes, depth, compression, image size, resolution x and y,
// colours used, colours important.
BitmapError ReadInfoHeader(base::ByteReader& in, BitmapLayout* layout, uint32_t* coloursUsed) {
  size_t start = in.Position();
  uint32_t headerSize = in.U32Le();
  int32_t width = in.I32Le();
  int32_t height = in.I32Le();
  in.Skip(2);  // planes
  uint32_t depth = in.U16Le();
  uint32_t compression = in.U32Le();
  in.Skip(12);  // image size, resolution
  *coloursUsed = in.U32Le();
  in.Skip(4);  // colours important
  if (in.Failed() || headerSize < kBitmapInfoHeaderSize) return BitmapError::kNotBmp;
  if (compression != kCompressionNone || !SupportedDepth(depth)) return BitmapError::kUnsupported;
  if (width <= 0 || height == 0 || height < -kMaxSide) return BitmapError::kBadHeader;
  in.Seek(static_cast<uint64_t>(start) + headerSize);  // the rest of a longer header
  if (in.Failed()) return BitmapError::kTruncated;
  layout->width = width;
  layout->height = height < 0 ? -height : height;
  layout->topDown = height < 0;
  layout->bitsPerPixel = static_cast<int32_t>(depth);
  return BitmapError::kNone;
}

// The colour table: biClrUsed entries (2^depth when 0, at most 2^depth) for 8 bits or less; pictures of
// more bits may carry biClrUsed entries as a hint, which are skipped.
BitmapError ReadColours(base::ByteReader& in, uint32_t coloursUsed, BitmapLayout* layout) {
  uint64_t count = coloursUsed;
  if (layout->bitsPerPixel <= 8) {
    uint64_t most = 1ull << layout->bitsPerPixel;
    if (count == 0) count = most;
    if (count > most) return BitmapError::kBadHeader;
    layout->colourCount = static_cast<uint32_t>(count);
  }
  const uint8_t* table = in.Take(count * kBitmapColourSize);
  if (table == nullptr) return BitmapError::kTruncated;
  if (layout->bitsPerPixel <= 8) layout->colours = table;
  return BitmapError::kNone;
}

BitmapError ReadRows(base::ByteReader& in, uint32_t pixelOffset, BitmapLayout* layout) {
  if (pixelOffset != 0) {
    if (pixelOffset < in.Position() || pixelOffset > in.Length()) return BitmapError::kBadHeader;
    in.Seek(pixelOffset);
  }
  uint64_t stride = BitmapStride(static_cast<uint64_t>(layout->width), static_cast<uint64_t>(layout->bitsPerPixel));
  if (stride > kMaxBitmapBytes) return BitmapError::kTooLarge;
  uint64_t bytes = stride * static_cast<uint64_t>(layout->height);  // at most 2^28 x 2^31
  if (bytes > kMaxBitmapBytes) return BitmapError::kTooLarge;
  const uint8_t* rows = in.Take(bytes);
  if (rows == nullptr) return BitmapError::kTruncated;
  layout->stride = static_cast<uint32_t>(stride);
  layout->pixels = rows;
  return BitmapError::kNone;
}

}  // namespace

BitmapError ReadBitmapLayout(const uint8_t* data, size_t size, bool withFileHeader, BitmapLayout* layout) {
  *layout = BitmapLayout{};
  base::ByteReader in(data, size);
  uint32_t pixelOffset = 0;
  uint32_t coloursUsed = 0;
  BitmapError error = BitmapError::kNone;
  if (withFileHeader) error = ReadFileHeader(in, size, &pixelOffset);
  if (error == BitmapError::kNone) error = ReadInfoHeader(in, layout, &coloursUsed);
  if (error == BitmapError::kNone) error = ReadColours(in, coloursUsed, layout);
  if (error == BitmapError::kNone) error = ReadRows(in, pixelOffset, layout);
  if (error != BitmapError::kNone) *layout = BitmapLayout{};
  return error;
}

const char* BitmapErrorText(BitmapError error) {
  switch (error) {
    case BitmapError::kNone: return "";
    case BitmapError::kNotBmp: return "LoadBitmapData(): File does not have BMP format.";
    case BitmapError::kUnsupported:
      return "LoadBitmapData()\nOnly uncompressed BMP files with 1, 2, 4, 8, 24 or 32 bpp are supported.";
    case BitmapError::kBadHeader: return "LoadBitmapData(): The bitmap header holds values out of range.";
    case BitmapError::kTruncated: return "LoadBitmapData(): The bitmap data ends before its last row.";
    case BitmapError::kTooLarge: return "LoadBitmapData(): The bitmap is larger than 256 MB.";
  }
  return "";
}

}  // namespace progress
