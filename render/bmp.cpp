// BMP reader (see bmp.h).
#include "render/bmp.h"

#include <iterator>

#include "base/byte_order.h"
#include "base/byte_reader.h"

namespace render {

namespace {

// BITMAPFILEHEADER: "BM", the file size and two reserved words, the offset of the pixels.
constexpr uint32_t kFileHeaderSize = 14;
// BITMAPCOREHEADER (OS/2 1.x): size, 16-bit width and height, planes, bits per pixel.
constexpr uint32_t kCoreHeaderSize = 12;
// BITMAPINFOHEADER: size, 32-bit width and height, planes, bits per pixel, compression, image size,
// resolution (two words), colours used, colours important.
constexpr uint32_t kInfoHeaderSize = 40;
// The extensions of BITMAPINFOHEADER: with the three colour masks inside (52) or those and the alpha
// mask (56), the OS/2 2.x header (64), BITMAPV4HEADER (108) and BITMAPV5HEADER (124).
constexpr uint32_t kExtendedHeaderSizes[] = {52, 56, 64, 108, 124};
// Where the masks stand inside an extended header: right after the BITMAPINFOHEADER fields.
constexpr uint32_t kMasksInHeader = kInfoHeaderSize;
constexpr uint32_t kBiRgb = 0;
constexpr uint32_t kBiBitfields = 3;
constexpr uint32_t kBiAlphaBitfields = 6;
// Palette entries: RGBTRIPLE after a core header, RGBQUAD after the others.
constexpr uint32_t kCoreEntrySize = 3;
constexpr uint32_t kInfoEntrySize = 4;
// A palette has at most 2^8 entries (the BmpView keeps no more).
constexpr uint32_t kMaxPaletteEntries = 256;

// What the headers say about where things are, before it is checked against the file.
struct BmpLayout {
  uint64_t pixelOffset = 0;
  int64_t width = 0;
  int64_t height = 0;
  uint32_t colorsUsed = 0;
  uint32_t paletteEntrySize = kInfoEntrySize;
};

bool IsInfoHeaderSize(uint32_t size) {
  if (size == kCoreHeaderSize || size == kInfoHeaderSize) return true;
  for (uint32_t extended : kExtendedHeaderSizes) {
    if (size == extended) return true;
  }
  return false;
}

bool IsBitCount(uint32_t bits) {
  return bits == 1 || bits == 2 || bits == 4 || bits == 8 || bits == 16 || bits == 24 || bits == 32;
}

// The file header; the reader is left at the info header.
bool ReadFileHeader(base::ByteReader& file, BmpLayout* layout) {
  if (!file.NextEquals("BM", 2)) return false;
  file.Skip(2 + 4 + 4);  // signature, file size, reserved words
  layout->pixelOffset = file.U32Le();
  return !file.Failed();
}

void ReadCoreFields(base::ByteReader& header, BmpView* v, BmpLayout* layout) {
  layout->width = header.U16Le();
  layout->height = header.U16Le();
  header.Skip(2);  // planes
  v->bitCount = header.U16Le();
  layout->paletteEntrySize = kCoreEntrySize;
}

void ReadInfoFields(base::ByteReader& header, BmpView* v, BmpLayout* layout) {
  layout->width = header.I32Le();
  layout->height = header.I32Le();
  header.Skip(2);  // planes
  v->bitCount = header.U16Le();
  v->compression = header.U32Le();
  header.Skip(4 + 4 + 4);  // image size, horizontal and vertical resolution
  layout->colorsUsed = header.U32Le();
}

// The info header, read by its size; the file reader is left after it (at the masks of a 40-byte
// header, or the palette), `header` reads the header's own bytes.
bool ReadInfoHeader(base::ByteReader& file, base::ByteReader* header, BmpView* v, BmpLayout* layout) {
  const size_t start = file.Position();
  v->headerSize = file.U32Le();
  if (file.Failed() || !IsInfoHeaderSize(v->headerSize)) return false;
  file.Seek(start);
  const uint8_t* bytes = file.Take(v->headerSize);
  if (bytes == nullptr) return false;
  *header = base::ByteReader(bytes, v->headerSize);
  header->Skip(4);  // size
  if (v->headerSize == kCoreHeaderSize) {
    ReadCoreFields(*header, v, layout);
  } else {
    ReadInfoFields(*header, v, layout);
  }
  return !header->Failed();
}

// Size and depth: a bottom-up or top-down image of at most kBmpMaxPixels, a known number of bits.
uint32_t CheckImage(BmpView* v, BmpLayout* layout) {
  if (layout->height < 0) {
    v->topDown = true;
    layout->height = -layout->height;
  }
  if (layout->width <= 0 || layout->height <= 0 || !IsBitCount(v->bitCount)) return kBmpInvalid;
  if (static_cast<uint64_t>(layout->width) * static_cast<uint64_t>(layout->height) > kBmpMaxPixels) {
    return kBmpTooLarge;
  }
  return 0;
}

// The compressions this reader takes: none, or bit fields.
bool IsReadableCompression(uint32_t compression) {
  return compression == kBiRgb || compression == kBiBitfields || compression == kBiAlphaBitfields;
}

// The red, green, blue (and alpha) masks: stored after a 40-byte header, inside a longer one, or the
// defaults of uncompressed 16- and 32-bit pixels. Other compressions (RLE, JPEG, PNG) are refused.
bool ReadMasks(base::ByteReader& file, base::ByteReader& header, BmpView* v) {
  const uint16_t bits = v->bitCount;
  if (v->compression == kBiRgb) {
    if (bits == 16) {
      v->masks[0] = 0x7C00, v->masks[1] = 0x03E0, v->masks[2] = 0x001F;
    } else if (bits == 32) {
      v->masks[0] = 0xFF0000, v->masks[1] = 0x00FF00, v->masks[2] = 0x0000FF;
    }
    return true;
  }
  if (v->compression != kBiBitfields && v->compression != kBiAlphaBitfields) return false;
  if (bits != 16 && bits != 32) return false;
  const uint32_t maskCount = v->compression == kBiAlphaBitfields ? 4 : 3;
  // After a 40-byte header the masks follow it, before the palette; a longer header holds them.
  base::ByteReader& masks = v->headerSize == kInfoHeaderSize ? file : header;
  if (v->headerSize != kInfoHeaderSize) header.Seek(kMasksInHeader);
  for (uint32_t i = 0; i < maskCount; ++i) v->masks[i] = masks.U32Le();
  // A header long enough to hold it gives the alpha mask after the three colour masks.
  if (maskCount == 3 && v->headerSize != kInfoHeaderSize && header.Has(4)) v->masks[3] = header.U32Le();
  return !masks.Failed();
}

// The palette of 1- to 8-bit pixels: biClrUsed entries (2^bits when 0), at most 256.
bool ReadPalette(base::ByteReader& file, BmpView* v, const BmpLayout& layout) {
  if (v->bitCount > 8) return true;
  uint32_t count = layout.colorsUsed != 0 ? layout.colorsUsed : (1u << v->bitCount);
  if (count > kMaxPaletteEntries) count = kMaxPaletteEntries;
  const uint8_t* p = file.Take(uint64_t{count} * layout.paletteEntrySize);
  if (p == nullptr) return false;
  for (uint32_t i = 0; i < count; ++i, p += layout.paletteEntrySize) {
    v->palette[i] = static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
  }
  v->paletteCount = count;
  return true;
}

// The rows at the file header's pixel offset, which lies after the info header.
bool PlacePixels(base::ByteReader& file, BmpView* v, const BmpLayout& layout) {
  const uint64_t stride = (static_cast<uint64_t>(layout.width) * v->bitCount + 31) / 32 * 4;
  const uint64_t pixelBytes = stride * static_cast<uint64_t>(layout.height);
  if (layout.pixelOffset < kFileHeaderSize + uint64_t{v->headerSize}) return false;
  file.Seek(layout.pixelOffset);
  v->pixels = file.Take(pixelBytes);
  if (v->pixels == nullptr) return false;
  v->width = static_cast<uint32_t>(layout.width);
  v->height = static_cast<uint32_t>(layout.height);
  v->stride = static_cast<uint32_t>(stride);
  return true;
}

// Widens the field selected by `mask` to 8 bits: narrower fields repeat their bits (5 bits abcde give
// abcdeabc), wider ones keep their top 8 bits.
uint32_t MaskedChannel(uint32_t pixel, uint32_t mask) {
  if (mask == 0) return 0;
  int shift = 0;
  while (((mask >> shift) & 1) == 0) ++shift;
  int width = 0;
  while (width + shift < 32 && ((mask >> (shift + width)) & 1)) ++width;
  const uint32_t value = ((pixel & mask) >> shift) & ((width < 32 ? (1u << width) : 0u) - 1u);
  if (width >= 8) return value >> (width - 8);
  uint32_t wide = 0;
  int bits = 0;
  while (bits < 8) {
    wide = wide << width | value;
    bits += width;
  }
  return wide >> (bits - 8);
}

}  // namespace

uint32_t ReadBmp(const uint8_t* data, size_t length, BmpView* view) {
  if (data == nullptr || view == nullptr) return kBmpInvalid;
  base::ByteReader file(data, length);
  base::ByteReader header(nullptr, 0);
  BmpView v{};
  BmpLayout layout;
  if (!ReadFileHeader(file, &layout) || !ReadInfoHeader(file, &header, &v, &layout)) return kBmpInvalid;
  if (!IsReadableCompression(v.compression)) {
    view->compression = v.compression;
    return kBmpUnsupportedCompression;
  }
  if (uint32_t result = CheckImage(&v, &layout); result != 0) return result;
  if (!ReadMasks(file, header, &v) || !ReadPalette(file, &v, layout) || !PlacePixels(file, &v, layout)) {
    return kBmpInvalid;
  }
  *view = v;
  return 0;
}

const char* BmpCompressionName(uint32_t compression) {
  static const char* const kNames[] = {"none", "RLE8", "RLE4", "bit fields", "JPEG", "PNG", "alpha bit fields"};
  return compression < std::size(kNames) ? kNames[compression] : nullptr;
}

uint32_t BmpPixel(const BmpView& view, uint32_t x, uint32_t y) {
  if (x >= view.width || y >= view.height) return 0;
  const uint32_t storedRow = view.topDown ? y : view.height - 1 - y;
  const uint8_t* row = view.pixels + static_cast<size_t>(storedRow) * view.stride;
  switch (view.bitCount) {
    case 1:
    case 2:
    case 4:
    case 8: {
      const uint32_t bits = view.bitCount;
      const uint32_t bitPos = x * bits;
      const uint32_t index = (row[bitPos / 8] >> (8 - bits - bitPos % 8)) & ((1u << bits) - 1);
      return 0xFF000000u | view.palette[index];
    }
    case 24:
      return 0xFF000000u | static_cast<uint32_t>(row[3 * x + 2]) << 16 | static_cast<uint32_t>(row[3 * x + 1]) << 8 |
             row[3 * x];
    default: {
      const uint32_t pixel = view.bitCount == 16 ? base::LoadLe16(row + 2 * x) : base::LoadLe32(row + 4 * x);
      const uint32_t alpha = view.masks[3] ? MaskedChannel(pixel, view.masks[3]) : 255;
      return alpha << 24 | MaskedChannel(pixel, view.masks[0]) << 16 | MaskedChannel(pixel, view.masks[1]) << 8 |
             MaskedChannel(pixel, view.masks[2]);
    }
  }
}

}  // namespace render
