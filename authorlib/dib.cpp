// Device-independent bitmaps: header checks, colour-table counts, RLE8 decoding and bitmap files (see
// dib.h).
#include "authorlib/dib.h"

#include <cstring>

#include "base/byte_order.h"
#include "base/byte_reader.h"
#include "base/memblock.h"

namespace authorlib {

namespace {

// RLE8 escape codes (the byte behind a zero count).
constexpr uint8_t kRleEndOfLine = 0;
constexpr uint8_t kRleEndOfBitmap = 1;
constexpr uint8_t kRleDelta = 2;

bool IsKnownDepth(uint16_t bits) {
  return bits == 1 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// Longer headers carry the masks within their own size, so counting them again would shift the
// colour table and pixels by 12 bytes.
uint32_t MaskBytes(const DibHeader& header) {
  return header.compression == kBiBitfields && header.headerSize == kInfoHeaderSize ? kBitfieldMaskBytes : 0;
}

// Negating in unsigned arithmetic also handles the lowest 32-bit value, whose positive counterpart
// does not fit a signed int.
uint32_t AbsoluteHeight(int32_t height) {
  return height < 0 ? 0u - static_cast<uint32_t>(height) : static_cast<uint32_t>(height);
}

// Width, height and depth that the library can work with; the pixel size within kMaxDibPixelBytes.
DibCheck CheckGeometry(const DibHeader& header) {
  if (header.planes != 1 || header.width <= 0 || header.height == 0) return DibCheck::kBadHeader;
  if (header.width > kMaxDibDimension || header.height > kMaxDibDimension || header.height < -kMaxDibDimension) {
    return DibCheck::kTooLarge;
  }
  if (!IsKnownDepth(header.bitCount)) return DibCheck::kUnsupported;
  // The dimension limits alone are not enough: 32767 x 32767 at 8 bits needs 32768 x 32767 bytes,
  // about 1 GB, and is refused here.
  uint64_t bytes = DibRowBytes(static_cast<uint32_t>(header.width), header.bitCount) * AbsoluteHeight(header.height);
  return bytes > kMaxDibPixelBytes ? DibCheck::kTooLarge : DibCheck::kOk;
}

// Each compression is tied to the depths it is defined for; the run formats also need a positive
// height.
DibCheck CheckCompression(const DibHeader& header) {
  switch (header.compression) {
    case kBiRgb: return DibCheck::kOk;
    case kBiRle8: return header.bitCount == 8 && header.height > 0 ? DibCheck::kOk : DibCheck::kUnsupported;
    case kBiRle4: return header.bitCount == 4 && header.height > 0 ? DibCheck::kOk : DibCheck::kUnsupported;
    case kBiBitfields: return header.bitCount == 16 || header.bitCount == 32 ? DibCheck::kOk : DibCheck::kUnsupported;
    default: return DibCheck::kUnsupported;
  }
}

// Writes `count` pixels of `value` (or the next `count` literal bytes) from column x of a row, cut at
// the row's end.
void PutRun(uint8_t* row, uint32_t width, uint32_t x, uint32_t count, const uint8_t* literal, uint8_t value) {
  // This test comes first so that width - x cannot wrap. With width 10, x 8 and count 5, two
  // pixels are written.
  if (x >= width) return;
  uint32_t n = count < width - x ? count : width - x;
  if (literal != nullptr) {
    std::memcpy(row + x, literal, n);
  } else {
    std::memset(row + x, value, n);
  }
}

}  // namespace

// The fields read and skipped add up to exactly 40 bytes, and `header` is written only on success.
// A longer headerSize is not compared with `size` here; CheckBitmapResource does that through its
// pixel offset.
bool ReadDibHeader(const uint8_t* data, size_t size, DibHeader* header) {
  base::ByteReader reader(data, size);
  DibHeader h;
  h.headerSize = reader.U32Le();
  h.width = reader.I32Le();
  h.height = reader.I32Le();
  h.planes = reader.U16Le();
  h.bitCount = reader.U16Le();
  h.compression = reader.U32Le();
  h.sizeImage = reader.U32Le();
  reader.Skip(8);  // pixels per metre, x and y
  h.clrUsed = reader.U32Le();
  reader.Skip(4);  // important colours
  if (reader.Failed() || h.headerSize < kInfoHeaderSize || h.headerSize > kMaxInfoHeaderSize) return false;
  *header = h;
  return true;
}

// Rows are padded to four bytes: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4 words, so
// 16 bytes.
uint64_t DibRowBytes(uint32_t width, uint32_t bitCount) { return (uint64_t{width} * bitCount + 31) / 32 * 4; }

// At 4 bits a used-colours field of 10 gives 10, while 0 or 300 gives 16.
uint32_t DibPaletteEntries(const DibHeader& header) {
  if (header.bitCount == 0 || header.bitCount > 8) return 0;
  uint32_t full = 1u << header.bitCount;
  if (header.clrUsed == 0 || header.clrUsed > full) return full;
  return header.clrUsed;
}

// Unlike DibPaletteEntries, the used-colours field is not capped, so the result can be any 32-bit
// number; BuildBitmapFile multiplies it in 64 bits and checks the size before allocating.
uint32_t DibColourTableEntries(const DibHeader& header) {
  if (header.clrUsed != 0) return header.clrUsed;
  return header.bitCount <= 8 ? 1u << header.bitCount : 0;
}

// The geometry and compression checks run before any size is computed from the header, and
// `layout` stays untouched unless the result is kOk.
DibCheck CheckBitmapResource(const uint8_t* data, size_t size, DibLayout* layout) {
  DibLayout l;
  if (!ReadDibHeader(data, size, &l.header)) return DibCheck::kBadHeader;
  const DibHeader& h = l.header;
  if (DibCheck geometry = CheckGeometry(h); geometry != DibCheck::kOk) return geometry;
  if (DibCheck compression = CheckCompression(h); compression != DibCheck::kOk) return compression;
  l.paletteEntries = DibPaletteEntries(h);
  uint64_t colourOffset = uint64_t{h.headerSize} + MaskBytes(h);
  uint64_t pixelOffset = colourOffset + uint64_t{l.paletteEntries} * 4;
  // Must come before the pointers and the subtraction below, which would wrap for an offset past
  // the end. An 8-bit bitmap with a 40-byte header and a full palette has its pixels at 40 + 1024
  // = 1064.
  if (pixelOffset > size) return DibCheck::kTruncated;
  l.colours = data + colourOffset;
  l.pixels = data + pixelOffset;
  l.pixelBytes = size - static_cast<size_t>(pixelOffset);
  l.rows = AbsoluteHeight(h.height);
  l.rowBytes = DibRowBytes(static_cast<uint32_t>(h.width), h.bitCount);
  // RLE8 data gets no size check in these branches, since its length shows only while decoding;
  // DecodeRle8 stops when its input runs out.
  if (h.compression == kBiRgb || h.compression == kBiBitfields) {
    if (l.rowBytes * l.rows > l.pixelBytes) return DibCheck::kTruncated;
  } else if (h.compression == kBiRle4) {
    if (h.sizeImage == 0 || h.sizeImage > l.pixelBytes) return DibCheck::kTruncated;
  }
  *layout = l;
  return DibCheck::kOk;
}

// With width 4 the bytes 3 7, 0 0, 2 5, 0 1 put three pixels of 7 in row 0, two of 5 in row 1, and
// then end.
bool DecodeRle8(const uint8_t* runs, size_t size, uint32_t width, uint32_t height, uint8_t* pixels, size_t pixelsSize) {
  uint64_t stride = DibRowBytes(width, 8);
  if (pixels == nullptr || stride * height > pixelsSize) return false;
  base::ByteReader reader(runs, size);
  uint32_t x = 0;
  uint32_t y = 0;
  // Rows are tested on every pass because a delta can move y past the last one; `row` is then
  // computed only for a valid y.
  while (y < height && reader.Has(2)) {
    uint8_t count = reader.U8();
    uint8_t code = reader.U8();
    uint8_t* row = pixels + stride * y;
    if (count != 0) {
      PutRun(row, width, x, count, nullptr, code);
      x += count;
    } else if (code == kRleEndOfLine) {
      // Only this escape returns to column 0; a row that is full does not move on by itself, and
      // further runs are cut until it comes.
      x = 0;
      ++y;
    } else if (code == kRleEndOfBitmap) {
      break;
    } else if (code == kRleDelta) {
      x += reader.U8();
      y += reader.U8();
    } else {
      const uint8_t* literal = reader.Take(code);
      // Data that ends inside a literal run drops that run, yet the function still returns true
      // with the rows decoded so far.
      if (literal == nullptr) break;
      PutRun(row, width, x, code, literal, 0);
      x += code;
      // A literal run of 5 bytes therefore takes 6 from the data.
      if ((code & 1) != 0) reader.Skip(1);  // literal runs are padded to an even count
    }
    if (x > width) x = width;  // keeps the column bounded over long runs of runs
  }
  return true;
}

void* BuildBitmapFile(const uint8_t* packed) {
  DibHeader h;
  // No length is known, so the reader is given just the 40 bytes that each accepted header has at
  // least.
  if (packed == nullptr || !ReadDibHeader(packed, kInfoHeaderSize, &h)) return nullptr;
  if (CheckGeometry(h) != DibCheck::kOk) return nullptr;
  uint64_t tableBytes = uint64_t{DibColourTableEntries(h)} * 4 + MaskBytes(h);
  bool compressed = h.compression == kBiRle8 || h.compression == kBiRle4;
  uint64_t imageBytes =
      compressed ? h.sizeImage : DibRowBytes(static_cast<uint32_t>(h.width), h.bitCount) * AbsoluteHeight(h.height);
  uint64_t packedBytes = uint64_t{h.headerSize} + tableBytes + imageBytes;
  uint64_t fileBytes = kFileHeaderSize + packedBytes;
  // These limits must hold before the casts to 32 bits below; the extra 4 bytes are the count in
  // front of the file.
  if (tableBytes > kMaxDibPixelBytes || imageBytes > kMaxDibPixelBytes || fileBytes + 4 > base::kMemBlockMaxSize) {
    return nullptr;
  }
  auto* block = static_cast<uint8_t*>(base::OwnAllocMem(static_cast<uint32_t>(fileBytes + 4)));
  if (block == nullptr) return nullptr;
  // The count covers the file alone, without its own four bytes.
  base::StoreLe32(block, static_cast<uint32_t>(fileBytes));
  uint8_t* file = block + 4;
  file[0] = 'B';
  file[1] = 'M';
  base::StoreLe32(file + 2, static_cast<uint32_t>(fileBytes));
  base::StoreLe32(file + 6, 0);  // the two reserved words
  // Counted from the 'B', not from the start of the block: 14 + 40 + 1024 = 1078 for an 8-bit
  // bitmap with a 40-byte header and a full table.
  base::StoreLe32(file + 10, static_cast<uint32_t>(kFileHeaderSize + h.headerSize + tableBytes));
  std::memcpy(file + kFileHeaderSize, packed, static_cast<size_t>(packedBytes));
  return block;
}

}  // namespace authorlib
