// TIFF decoder (see tiff.h).
#include "control/image/tiff.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/byte_order.h"
#include "base/memblock.h"
#include "control/image/lzw.h"
#include "control/image/owned_mem.h"
#include "control/image/picture.h"

namespace control {

namespace {

constexpr uint32_t kColourTableEntries = 256;  // tables are padded for the blit
constexpr uint32_t kIfdEntryBytes = 12;

// Tags read (TIFF 6.0, section 8 and appendix A).
enum TiffTag : uint32_t {
  kTagWidth = 256,
  kTagHeight = 257,
  kTagBitsPerSample = 258,
  kTagCompression = 259,
  kTagPhotometric = 262,
  kTagFillOrder = 266,
  kTagStripOffsets = 273,
  kTagSamplesPerPixel = 277,
  kTagRowsPerStrip = 278,
  kTagStripByteCounts = 279,
  kTagPlanarConfig = 284,
  kTagPredictor = 317,
  kTagColorMap = 320,
  kTagTileWidth = 322,
  kTagTileLength = 323,
  kTagExtraSamples = 338,
};
// Field types whose values the decoder reads.
constexpr uint32_t kTypeByte = 1;
constexpr uint32_t kTypeShort = 3;
constexpr uint32_t kTypeLong = 4;

constexpr uint32_t kCompressionNone = 1;
constexpr uint32_t kCompressionLzw = 5;
constexpr uint32_t kCompressionPackBits = 32773;
constexpr uint32_t kPhotometricWhiteIsZero = 0;
constexpr uint32_t kPhotometricBlackIsZero = 1;
constexpr uint32_t kPhotometricRgb = 2;
constexpr uint32_t kPhotometricPalette = 3;
constexpr uint32_t kPhotometricSeparated = 5;
constexpr uint32_t kPredictorNone = 1;
constexpr uint32_t kPredictorHorizontal = 2;

// The most output one input byte can give: LZW strings are at most 4096 bytes for a 9-bit code at
// least; PackBits gives 128 bytes for 2.
constexpr uint64_t kLzwMaxRatio = 4096;
constexpr uint64_t kPackBitsMaxRatio = 64;

constexpr uint32_t kLzwLiteralBits = 8;  // TIFF LZW codes bytes: clear code 256, end code 257

// A directory entry whose values are read later (arrays).
struct TiffEntry {
  bool present = false;
  uint32_t type = 0;
  uint32_t count = 0;
  uint64_t valuePos = 0;  // file position of the value field
};

struct TiffState {
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool bigEndian = false;
  uint32_t width = 0, height = 0;
  uint32_t bitsPerSample = 1, samplesPerPixel = 1, compression = kCompressionNone;
  uint32_t photometric = kPhotometricWhiteIsZero;
  uint32_t rowsPerStrip = UINT32_MAX;
  uint32_t fillOrder = 1, planarConfig = 1, extraSamples = 0, predictor = kPredictorNone;
  uint32_t tileWidth = 0, tileLength = 0;
  TiffEntry stripOffsets, stripByteCounts, colorMap;
};

bool Fits(const TiffState& s, uint64_t pos, uint64_t n) { return pos <= s.size && n <= s.size - pos; }

uint32_t ReadTiffShort(const TiffState& s, uint64_t pos) {
  if (!Fits(s, pos, 2)) return 0;
  return s.bigEndian ? base::LoadBe16(s.data + pos) : base::LoadLe16(s.data + pos);
}
uint32_t ReadTiffLong(const TiffState& s, uint64_t pos) {
  if (!Fits(s, pos, 4)) return 0;
  return s.bigEndian ? base::LoadBe32(s.data + pos) : base::LoadLe32(s.data + pos);
}

uint32_t TypeSize(uint32_t type) {
  switch (type) {
    case kTypeByte: return 1;
    case kTypeShort: return 2;
    case kTypeLong: return 4;
    default: return 0;
  }
}

// Bytes of one value of any TIFF 6.0 field type (section 2); 0 for types it does not define, which
// readers skip.
uint32_t AnyTypeSize(uint32_t type) {
  static constexpr uint8_t kSizes[13] = {0, 1, 1, 2, 4, 8, 1, 1, 2, 4, 8, 4, 8};
  return type < 13 ? kSizes[type] : 0;
}

// Where the entry's values lie (inside the value field when they fit in 4 bytes), checked against the
// data; false for a type without integer values or values past the end.
bool ValuesPosition(const TiffState& s, const TiffEntry& e, uint64_t* pos) {
  const uint32_t width = TypeSize(e.type);
  if (width == 0 || e.count == 0) return false;
  const uint64_t bytes = uint64_t{e.count} * width;
  *pos = bytes <= 4 ? e.valuePos : ReadTiffLong(s, e.valuePos);
  return Fits(s, *pos, bytes);
}

// Value `index` of a BYTE, SHORT or LONG entry whose position ValuesPosition gave.
uint32_t EntryValue(const TiffState& s, const TiffEntry& e, uint64_t pos, uint32_t index) {
  switch (e.type) {
    case kTypeByte: return s.data[pos + index];
    case kTypeShort: return ReadTiffShort(s, pos + uint64_t{index} * 2);
    default: return ReadTiffLong(s, pos + uint64_t{index} * 4);
  }
}

// The single value of an entry (its first); false when unreadable.
bool SingleValue(const TiffState& s, const TiffEntry& e, uint32_t* value) {
  uint64_t pos = 0;
  if (!ValuesPosition(s, e, &pos)) return false;
  *value = EntryValue(s, e, pos, 0);
  return true;
}

// Bits per sample: the value when all samples agree, else 0 (refused later).
bool ReadBitsPerSample(const TiffState& s, const TiffEntry& e, uint32_t* bits) {
  uint64_t pos = 0;
  if (!ValuesPosition(s, e, &pos)) return false;
  *bits = EntryValue(s, e, pos, 0);
  for (uint32_t i = 1; i < e.count; ++i) {
    if (EntryValue(s, e, pos, i) != *bits) *bits = 0;
  }
  return true;
}

// The first directory: 0 or a message number.
uint32_t ParseTiffIfd(TiffState& s) {
  const uint64_t ifd = ReadTiffLong(s, 4);
  if (ifd < 8 || !Fits(s, ifd, 2)) return kTiffMsgUnknown;
  const uint32_t entries = ReadTiffShort(s, ifd);
  // The entries and the next directory's offset after them must be there.
  if (!Fits(s, ifd + 2, uint64_t{entries} * kIfdEntryBytes + 4)) return kTiffMsgUnknown;
  for (uint32_t i = 0; i < entries; ++i) {
    const uint64_t at = ifd + 2 + uint64_t{i} * kIfdEntryBytes;
    TiffEntry e;
    e.present = true;
    const uint32_t tag = ReadTiffShort(s, at);
    e.type = ReadTiffShort(s, at + 2);
    e.count = ReadTiffLong(s, at + 4);
    e.valuePos = at + 8;
    // Every entry's values must lie inside the data, also those of tags not read.
    const uint64_t valueBytes = uint64_t{e.count} * AnyTypeSize(e.type);
    if (valueBytes > 4 && !Fits(s, ReadTiffLong(s, e.valuePos), valueBytes)) return kTiffMsgUnknown;
    uint32_t value = 0;
    bool ok = true;
    switch (tag) {
      case kTagWidth: ok = SingleValue(s, e, &s.width); break;
      case kTagHeight: ok = SingleValue(s, e, &s.height); break;
      case kTagBitsPerSample: ok = ReadBitsPerSample(s, e, &s.bitsPerSample); break;
      case kTagCompression: ok = SingleValue(s, e, &s.compression); break;
      case kTagPhotometric: ok = SingleValue(s, e, &s.photometric); break;
      case kTagFillOrder: ok = SingleValue(s, e, &s.fillOrder); break;
      case kTagStripOffsets: s.stripOffsets = e; break;
      case kTagSamplesPerPixel: ok = SingleValue(s, e, &s.samplesPerPixel); break;
      case kTagRowsPerStrip: ok = SingleValue(s, e, &s.rowsPerStrip); break;
      case kTagStripByteCounts: s.stripByteCounts = e; break;
      case kTagPlanarConfig: ok = SingleValue(s, e, &s.planarConfig); break;
      case kTagPredictor: ok = SingleValue(s, e, &s.predictor); break;
      case kTagColorMap: s.colorMap = e; break;
      case kTagTileWidth: ok = SingleValue(s, e, &s.tileWidth); break;
      case kTagTileLength: ok = SingleValue(s, e, &s.tileLength); break;
      case kTagExtraSamples:
        ok = SingleValue(s, e, &value);
        s.extraSamples = value;
        break;
      default: break;
    }
    if (!ok) return kTiffMsgUnknown;
  }
  if (!s.stripOffsets.present || !s.stripByteCounts.present) return kTiffMsgUnknown;
  return 0;
}

// The picture's depth and colour table (256 entries), or a message number.
struct TiffFormat {
  uint32_t depth = 0;  // bits per output pixel
  bool cmyk = false;
  uint32_t stride = 0;
};

uint32_t ReadColourMap(const TiffState& s, uint32_t* table) {
  const uint32_t entries = 1u << s.bitsPerSample;
  uint64_t pos = 0;
  if (!s.colorMap.present || s.colorMap.type != kTypeShort || s.colorMap.count < 3 * entries ||
      !ValuesPosition(s, s.colorMap, &pos)) {
    return kTiffMsgUnknown;
  }
  for (uint32_t i = 0; i < entries; ++i) {
    const uint32_t red = ReadTiffShort(s, pos + uint64_t{i} * 2) >> 8;
    const uint32_t green = ReadTiffShort(s, pos + uint64_t{entries + i} * 2) >> 8;
    const uint32_t blue = ReadTiffShort(s, pos + uint64_t{2 * entries + i} * 2) >> 8;
    table[i] = red << 16 | green << 8 | blue;
  }
  return 0;
}

uint32_t GetTiffPixelFormat(const TiffState& s, TiffFormat* f, uint32_t* table) {
  const uint32_t bits = s.bitsPerSample;
  const bool lowDepth = bits == 1 || bits == 4 || bits == 8;
  switch (s.photometric) {
    case kPhotometricRgb:
      if (bits != 8 || (s.samplesPerPixel != 3 && s.samplesPerPixel != 4)) return kTiffMsgUnsupported;
      f->depth = s.samplesPerPixel * 8;
      break;
    case kPhotometricSeparated:
      if (bits != 8 || s.samplesPerPixel != 4) return kTiffMsgUnsupported;
      f->depth = 24;
      f->cmyk = true;
      break;
    case kPhotometricWhiteIsZero:
    case kPhotometricBlackIsZero: {
      if (!lowDepth || s.samplesPerPixel != 1) return kTiffMsgUnsupported;
      f->depth = bits;
      const uint32_t levels = 1u << bits;
      const uint32_t step = bits == 8 ? 0x010101u : bits == 4 ? 0x111111u : 0xFFFFFFu;
      for (uint32_t i = 0; i < levels; ++i) {
        table[i] = (s.photometric == kPhotometricBlackIsZero ? i : levels - 1 - i) * step;
      }
      break;
    }
    case kPhotometricPalette:
      if (!lowDepth || s.samplesPerPixel != 1) return kTiffMsgUnsupported;
      f->depth = bits;
      if (uint32_t result = ReadColourMap(s, table)) return result;
      break;
    default: return kTiffMsgUnsupported;
  }
  const uint64_t w = s.width;
  switch (f->depth) {
    case 32: f->stride = static_cast<uint32_t>(w * 4); break;
    case 24: f->stride = static_cast<uint32_t>((w * 3 + 3) & ~uint64_t{3}); break;
    case 8: f->stride = static_cast<uint32_t>((w + 3) & ~uint64_t{3}); break;
    case 4: f->stride = static_cast<uint32_t>((w + 7) / 8 * 4); break;
    case 1: f->stride = static_cast<uint32_t>((w + 31) / 32 * 4); break;
    default: return kTiffMsgUnsupported;
  }
  return 0;
}

// One strip's raw rows into the picture's format: DecodeTiff32, DecodeTiff24 (RGB or CMYK), and the
// plain copies of DecodeTiff8, DecodeTiff4 and DecodeTiff1.
void ConvertRow(const TiffFormat& f, const uint8_t* in, uint64_t inRowBytes, uint32_t width, uint8_t* out) {
  if (f.depth == 32) {
    for (uint32_t x = 0; x < width; ++x, in += 4, out += 4)
      out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = in[3];
  } else if (f.cmyk) {
    for (uint32_t x = 0; x < width; ++x, in += 4, out += 3) {
      const uint32_t k = in[3];
      for (int c = 0; c < 3; ++c) {
        const uint32_t v = std::min<uint32_t>(255, ((in[c] * (255 - k)) >> 8) + k);
        out[2 - c] = static_cast<uint8_t>(255 - v);
      }
    }
  } else if (f.depth == 24) {
    for (uint32_t x = 0; x < width; ++x, in += 3, out += 3) out[0] = in[2], out[1] = in[1], out[2] = in[0];
  } else {
    std::memcpy(out, in, inRowBytes);
  }
}

// Horizontal differencing undone on the raw samples of 8-bit rows, per channel. The usual 1, 3 and 4
// samples keep the running pixel in registers (the plain form waits on each byte it has just stored).
template <uint32_t kSamples>
void UndoPredictorOf(uint8_t* row, uint64_t rowBytes) {
  uint32_t s0 = row[0], s1 = kSamples > 1 ? row[1] : 0, s2 = kSamples > 2 ? row[2] : 0, s3 = kSamples > 3 ? row[3] : 0;
  for (uint64_t i = kSamples; i + kSamples <= rowBytes; i += kSamples) {
    uint8_t* p = row + i;
    p[0] = static_cast<uint8_t>(s0 += p[0]);
    if constexpr (kSamples > 1) p[1] = static_cast<uint8_t>(s1 += p[1]);
    if constexpr (kSamples > 2) p[2] = static_cast<uint8_t>(s2 += p[2]);
    if constexpr (kSamples > 3) p[3] = static_cast<uint8_t>(s3 += p[3]);
  }
}

void UndoPredictor(uint8_t* row, uint64_t rowBytes, uint32_t samples) {
  if (rowBytes % samples == 0 && rowBytes >= samples) {
    switch (samples) {
      case 1: return UndoPredictorOf<1>(row, rowBytes);
      case 3: return UndoPredictorOf<3>(row, rowBytes);
      case 4: return UndoPredictorOf<4>(row, rowBytes);
      default: break;
    }
  }
  for (uint64_t i = samples; i < rowBytes; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - samples]);
}

// UndoPredictor and ConvertRow of an RGB row in one pass: the running red, green and blue stored as
// blue, green, red.
void UndoPredictorRgb(const uint8_t* in, uint32_t width, uint8_t* out) {
  uint32_t red = 0, green = 0, blue = 0;
  for (uint32_t x = 0; x < width; ++x, in += 3, out += 3) {
    red += in[0], green += in[1], blue += in[2];
    out[0] = static_cast<uint8_t>(blue), out[1] = static_cast<uint8_t>(green), out[2] = static_cast<uint8_t>(red);
  }
}

// Bytes of a picture row that ConvertRow writes; the rest of the stride is padding.
uint64_t ConvertedRowBytes(const TiffFormat& f, uint64_t inRowBytes, uint32_t width) {
  if (f.depth == 32) return uint64_t{width} * 4;
  if (f.depth == 24) return uint64_t{width} * 3;
  return inRowBytes;
}

// Every row of the picture, its padding zeroed; 0 or a message number (the pixels are then dropped).
uint32_t DecodeStrips(const TiffState& s, const TiffFormat& f, uint8_t* pixels) {
  const uint64_t inRowBytes = (uint64_t{s.width} * s.samplesPerPixel * s.bitsPerSample + 7) / 8;
  const uint32_t rowsPerStrip = std::min(s.rowsPerStrip, s.height);
  if (rowsPerStrip == 0) return kTiffMsgUnknown;
  const uint64_t stripsNeeded = (uint64_t{s.height} + rowsPerStrip - 1) / rowsPerStrip;
  uint64_t offsetsPos = 0, countsPos = 0;
  const TiffEntry& offsets = s.stripOffsets;
  const TiffEntry& counts = s.stripByteCounts;
  if ((offsets.type != kTypeShort && offsets.type != kTypeLong) ||
      (counts.type != kTypeShort && counts.type != kTypeLong) || offsets.count < stripsNeeded ||
      counts.count < stripsNeeded || !ValuesPosition(s, offsets, &offsetsPos) ||
      !ValuesPosition(s, counts, &countsPos)) {
    return kTiffMsgUnknown;
  }
  // Every strip inside the data, and together able to give every row, before the buffer is made.
  uint64_t total = 0;
  for (uint32_t i = 0; i < stripsNeeded; ++i) {
    const uint64_t at = EntryValue(s, offsets, offsetsPos, i), n = EntryValue(s, counts, countsPos, i);
    if (!Fits(s, at, n)) return kTiffMsgUnknown;
    total += n;
  }
  const uint64_t ratio = s.compression == kCompressionLzw        ? kLzwMaxRatio
                         : s.compression == kCompressionPackBits ? kPackBitsMaxRatio
                                                                 : 1;
  if (inRowBytes * s.height > total * ratio) return kTiffMsgUnknown;
  // The strip buffer holds the strip's input rows (a CMYK pixel is 4 bytes there, 3 in the picture).
  const uint64_t stripBytes = inRowBytes * rowsPerStrip;
  std::unique_ptr<uint8_t[]> buffer(new (std::nothrow) uint8_t[stripBytes]);
  if (!buffer) return kTiffMsgGeneral;
  const uint64_t rowBytes = ConvertedRowBytes(f, inRowBytes, s.width);
  for (uint32_t i = 0; i < stripsNeeded; ++i) {
    const uint64_t at = EntryValue(s, offsets, offsetsPos, i), n = EntryValue(s, counts, countsPos, i);
    const uint32_t firstRow = i * rowsPerStrip;
    const uint32_t rows = std::min(rowsPerStrip, s.height - firstRow);
    const uint64_t need = inRowBytes * rows;
    size_t got = 0;
    if (s.compression == kCompressionNone) {
      got = static_cast<size_t>(std::min(n, need));
      std::memcpy(buffer.get(), s.data + at, got);
    } else if (s.compression == kCompressionLzw) {
      got = DecodeTiffLzw(s.data + at, n, buffer.get(), need);
    } else {
      got = UnpackTiffBits(s.data + at, n, buffer.get(), need);
    }
    if (got < need) return kTiffMsgUnknown;  // the strip ends before its rows do
    for (uint32_t r = 0; r < rows; ++r) {
      uint8_t* row = buffer.get() + r * inRowBytes;
      uint8_t* to = pixels + uint64_t{firstRow + r} * f.stride;
      if (s.predictor == kPredictorHorizontal && f.depth == 24 && !f.cmyk) {
        UndoPredictorRgb(row, s.width, to);
      } else {
        if (s.predictor == kPredictorHorizontal) UndoPredictor(row, inRowBytes, s.samplesPerPixel);
        ConvertRow(f, row, inRowBytes, s.width, to);
      }
      std::memset(to + rowBytes, 0, f.stride - rowBytes);
    }
  }
  return 0;
}

}  // namespace

size_t DecodeTiffLzw(const uint8_t* data, size_t size, uint8_t* out, size_t capacity) {
  if (data == nullptr || out == nullptr || capacity == 0) return 0;
  // Most significant bit first, 8-bit literals; the width grows one code early; a code not yet
  // defined ends the strip.
  return DecodeLzw<true>(data, size, LzwRules{kLzwLiteralBits, 1, true}, out, capacity);
}

size_t UnpackTiffBits(const uint8_t* data, size_t size, uint8_t* out, size_t capacity) {
  size_t pos = 0, written = 0;
  while (pos < size && written < capacity) {
    const int32_t n = static_cast<int8_t>(data[pos++]);
    if (n == -128) continue;
    if (n < 0) {
      if (pos == size) break;
      const size_t run = std::min<size_t>(static_cast<size_t>(1 - n), capacity - written);
      std::memset(out + written, data[pos++], run);
      written += run;
    } else {
      const size_t run = std::min<size_t>({static_cast<size_t>(n) + 1, capacity - written, size - pos});
      std::memcpy(out + written, data + pos, run);
      written += run;
      pos += static_cast<size_t>(n) + 1;
    }
  }
  return written;
}

uint32_t DecodeTiff(const uint8_t* data, size_t size, render::DecodedImage* image) {
  if (data == nullptr || size == 0 || image == nullptr) return kTiffMsgNoData;
  TiffState s;
  s.data = data;
  s.size = size;
  if (size < 8) return kTiffMsgUnknown;
  if (data[0] == 'I' && data[1] == 'I' && data[2] == 42 && data[3] == 0) {
    s.bigEndian = false;
  } else if (data[0] == 'M' && data[1] == 'M' && data[2] == 0 && data[3] == 42) {
    s.bigEndian = true;
  } else {
    return kTiffMsgUnknown;
  }
  if (uint32_t result = ParseTiffIfd(s)) return result;
  if (s.compression != kCompressionNone && s.compression != kCompressionLzw && s.compression != kCompressionPackBits) {
    return kTiffMsgUnsupported;
  }
  if (s.fillOrder != 1 || s.planarConfig != 1 || s.extraSamples != 0) return kTiffMsgUnsupported;
  if (s.predictor != kPredictorNone && (s.predictor != kPredictorHorizontal || s.bitsPerSample != 8)) {
    return kTiffMsgUnsupported;
  }
  if (s.width == 0 || s.height == 0) return kTiffMsgUnknown;
  if (uint64_t{s.width} * s.height > kPictureMaxPixels) return kTiffMsgUnsupported;
  OwnedMem<uint32_t> table(static_cast<uint32_t*>(base::OwnAllocMem(kColourTableEntries * 4)));
  if (!table) return kTiffMsgGeneral;
  std::memset(table.get(), 0, kColourTableEntries * 4);
  TiffFormat f;
  if (uint32_t result = GetTiffPixelFormat(s, &f, table.get())) return result;
  const uint64_t pixelBytes = uint64_t{f.stride} * s.height;
  if (pixelBytes > base::kMemBlockMaxSize) return kTiffMsgUnsupported;
  OwnedMem<uint8_t> pixels(static_cast<uint8_t*>(base::OwnAllocMem(static_cast<uint32_t>(pixelBytes))));
  if (!pixels) return kTiffMsgGeneral;
  if (uint32_t result = DecodeStrips(s, f, pixels.get())) return result;

  image->kind = render::kImageKindTiff;
  image->width = s.width;
  image->height = s.height;
  image->stride = f.stride;
  image->reserved = 1;
  image->bitsPerPixel = static_cast<uint16_t>(f.depth);
  image->pixels = pixels.release();
  image->colorTable = f.depth <= 8 ? table.release() : nullptr;
  image->flags = render::kImageFlagTopDown | (f.depth == 32 ? render::kImageFlagAlpha : 0);
  return 0;
}

}  // namespace control
