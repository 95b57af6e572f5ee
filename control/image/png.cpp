// PNG decoder (see png.h).
#include "control/image/png.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/byte_reader.h"
#include "base/memblock.h"
#include "control/image/inflate.h"
#include "control/image/owned_mem.h"
#include "control/image/picture.h"

namespace control {

namespace {

constexpr uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
// PNG 5.3: chunk lengths and image sizes are at most 2^31 - 1.
constexpr uint32_t kMaxChunkLength = 0x7FFFFFFFu;
constexpr uint32_t kIhdrLength = 13;
constexpr uint32_t kMaxPaletteEntries = 256;
constexpr uint32_t kColourTableEntries = 256;  // tables are padded for the blit
// The most a DEFLATE stream can expand: a 258-byte match in two bits.
constexpr uint64_t kDeflateMaxRatio = 1032;

constexpr uint32_t ChunkType(char a, char b, char c, char d) {
  return static_cast<uint32_t>(a) << 24 | static_cast<uint32_t>(b) << 16 | static_cast<uint32_t>(c) << 8 |
         static_cast<uint32_t>(d);
}
constexpr uint32_t kIhdr = ChunkType('I', 'H', 'D', 'R');
constexpr uint32_t kPlte = ChunkType('P', 'L', 'T', 'E');
constexpr uint32_t kIdat = ChunkType('I', 'D', 'A', 'T');
constexpr uint32_t kIend = ChunkType('I', 'E', 'N', 'D');

// Adam7 (PNG 8.2): start column, start row, column step, row step of the seven passes.
struct AdamPass {
  uint32_t x0, y0, dx, dy;
};
constexpr AdamPass kAdamPasses[7] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                                     {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};

uint32_t PassColumns(const PngHeader& h, const AdamPass& p) {
  return h.width > p.x0 ? (h.width - p.x0 + p.dx - 1) / p.dx : 0;
}
uint32_t PassRows(const PngHeader& h, const AdamPass& p) {
  return h.height > p.y0 ? (h.height - p.y0 + p.dy - 1) / p.dy : 0;
}
uint64_t RowBytesFor(uint64_t columns, uint32_t bitsPerPixel) { return 1 + (columns * bitsPerPixel + 7) / 8; }

// Samples per pixel of a colour type, 0 for an unknown one.
uint32_t SamplesPerPixel(uint32_t colourType) {
  switch (colourType) {
    case 0: return 1;
    case 2: return 3;
    case 3: return 1;
    case 4: return 2;
    case 6: return 4;
    default: return 0;
  }
}

// PNG 11.2.2, table 11.1: the bit depths allowed for each colour type (16 is refused separately).
bool DepthAllowed(uint32_t colourType, uint32_t depth) {
  if (colourType == 0 || colourType == 3) return depth == 1 || depth == 2 || depth == 4 || depth == 8;
  return depth == 8;
}

uint32_t ReadHeader(const uint8_t* p, PngHeader* h) {
  h->width = base::LoadBe32(p);
  h->height = base::LoadBe32(p + 4);
  h->bitDepth = p[8];
  h->colourType = p[9];
  const uint32_t compression = p[10], filter = p[11];
  h->interlace = p[12];
  if (h->width == 0 || h->height == 0 || h->width > kMaxChunkLength || h->height > kMaxChunkLength) return kPngMsgLoad;
  if (compression != 0 || filter != 0 || h->interlace > 1) return kPngMsgLoad;
  const uint32_t samples = SamplesPerPixel(h->colourType);
  if (samples == 0 || h->bitDepth == 16) return kPngMsgUnsupported;
  if (!DepthAllowed(h->colourType, h->bitDepth)) return kPngMsgLoad;
  if (uint64_t{h->width} * h->height > kPictureMaxPixels) return kPngMsgUnsupported;
  h->bitsPerPixel = samples * h->bitDepth;
  h->rowBytes = RowBytesFor(h->width, h->bitsPerPixel);
  return 0;
}

// What the chunk walk found.
struct PngChunks {
  PngHeader header{};
  bool haveHeader = false;
  const uint8_t* palette = nullptr;
  uint32_t paletteEntries = 0;
  uint64_t compressedBytes = 0;  // all IDAT data together
};

// One step of the chunk walk: the chunk at the reader's position, its data cut at the end of the file
// (`whole` false then). false when not even its length and type are there.
struct PngChunk {
  uint32_t type = 0;
  const uint8_t* body = nullptr;
  uint32_t length = 0;
  bool whole = false;
};

bool NextChunk(base::ByteReader& r, PngChunk* c) {
  uint32_t length = r.U32Be();
  c->type = r.U32Be();
  if (r.Failed()) return false;
  c->whole = length <= kMaxChunkLength && r.Has(uint64_t{length} + 4);
  if (!c->whole) length = static_cast<uint32_t>(std::min<uint64_t>(length, r.Remaining()));
  c->length = length;
  c->body = r.Take(length);
  r.Skip(4);  // CRC, not checked
  return true;
}

// Walks the chunks from byte 8 to IEND or to the end of the data: IEND may be missing, and the data of
// an IDAT cut short by the end of the file is used as far as it goes. IHDR must come first and whole.
uint32_t WalkChunks(const uint8_t* data, size_t size, PngChunks* found) {
  base::ByteReader r(data, size);
  r.Skip(sizeof kSignature);
  PngChunk c;
  while (NextChunk(r, &c)) {
    if (c.type == kIhdr) {
      if (found->haveHeader || !c.whole || c.length != kIhdrLength) return kPngMsgLoad;
      if (uint32_t result = ReadHeader(c.body, &found->header)) return result;
      found->haveHeader = true;
    } else if (!found->haveHeader) {
      return kPngMsgLoad;  // IHDR comes first
    } else if (c.type == kPlte && c.whole) {
      if (c.length % 3 != 0 || c.length / 3 > kMaxPaletteEntries) return kPngMsgLoad;
      found->palette = c.body;
      found->paletteEntries = c.length / 3;
    } else if (c.type == kIdat) {
      found->compressedBytes += c.length;
    } else if (c.type == kIend) {
      break;
    }
    if (!c.whole) break;
  }
  return found->haveHeader && found->compressedBytes != 0 ? 0 : kPngMsgLoad;
}

// The IDAT data joined, in a block of compressedBytes.
void JoinImageData(const uint8_t* data, size_t size, uint8_t* out) {
  base::ByteReader r(data, size);
  r.Skip(sizeof kSignature);
  PngChunk c;
  while (NextChunk(r, &c) && c.type != kIend) {
    if (c.type == kIdat) {
      std::memcpy(out, c.body, c.length);
      out += c.length;
    }
    if (!c.whole) break;
  }
}

// --- Unfiltering (PNG 9) ---------------------------------------------------------------------------

template <uint32_t kBpp>
void PaethRow(uint8_t* row, const uint8_t* above, uint64_t n, uint32_t bpp) {
  const uint32_t step = kBpp != 0 ? kBpp : bpp;
  for (uint64_t i = 0; i < step && i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
  for (uint64_t i = step; i < n; ++i) {
    row[i] = static_cast<uint8_t>(row[i] + PaethPredictor(above[i - step], above[i], row[i - step]));
  }
}

// One row of n bytes after its filter byte; `above` is the previous row's bytes (zeros for the first).
void UnfilterRow(uint32_t filter, uint8_t* row, const uint8_t* above, uint64_t n, uint32_t bpp) {
  switch (filter) {
    case 1:  // Sub
      for (uint64_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + row[i - bpp]);
      break;
    case 2:  // Up
      for (uint64_t i = 0; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + above[i]);
      break;
    case 3:  // Average
      for (uint64_t i = 0; i < bpp && i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + (above[i] >> 1));
      for (uint64_t i = bpp; i < n; ++i) row[i] = static_cast<uint8_t>(row[i] + ((row[i - bpp] + above[i]) >> 1));
      break;
    case 4:  // Paeth
      if (bpp == 3) {
        PaethRow<3>(row, above, n, bpp);
      } else if (bpp == 4) {
        PaethRow<4>(row, above, n, bpp);
      } else {
        PaethRow<0>(row, above, n, bpp);
      }
      break;
    default: break;  // 0 None; an unknown filter leaves the row as it is
  }
}

// --- Pixel conversion ------------------------------------------------------------------------------

// RGB to blue, green, red and RGBA to blue, green, red, alpha, row by row after the filter bytes.
void ConvertPngAlpha(const PngHeader& h, uint8_t* buffer) {
  if (h.bitsPerPixel != 24 && h.bitsPerPixel != 32) return;
  const uint32_t step = h.bitsPerPixel / 8;
  for (uint64_t y = 0; y < h.height; ++y) {
    uint8_t* p = buffer + y * h.rowBytes + 1;
    for (uint32_t x = 0; x < h.width; ++x, p += step) {
      const uint8_t red = p[0];
      p[0] = p[2];
      p[2] = red;
    }
  }
}

// The grey ramp of colour types 0 and 4: 2^depth steps of 255 / (2^depth - 1), padded to 256 entries.
void ConvertPngGrey(uint32_t depth, uint32_t* table) {
  const uint32_t levels = 1u << depth;
  const uint32_t step = 255 / (levels - 1);
  for (uint32_t i = 0; i < levels; ++i) table[i] = (i * step) * 0x010101u;
}

void ConvertPalette(const uint8_t* palette, uint32_t entries, uint32_t* table) {
  for (uint32_t i = 0; i < entries; ++i, palette += 3) {
    table[i] = static_cast<uint32_t>(palette[0]) << 16 | static_cast<uint32_t>(palette[1]) << 8 | palette[2];
  }
}

using OwnedBytes = OwnedMem<uint8_t>;

}  // namespace

void UnfilterPngRows(uint8_t* buffer, uint64_t rows, uint64_t rowBytes, uint32_t bytesPerPixel) {
  if (rowBytes < 2) return;
  const uint32_t bpp = bytesPerPixel != 0 ? bytesPerPixel : 1;
  const uint64_t n = rowBytes - 1;
  std::unique_ptr<uint8_t[]> zeros;
  const uint8_t* above = nullptr;
  for (uint64_t y = 0; y < rows; ++y) {
    uint8_t* row = buffer + y * rowBytes;
    const uint32_t filter = row[0];
    if (above == nullptr && (filter == 2 || filter == 3 || filter == 4)) {
      zeros.reset(new (std::nothrow) uint8_t[n]());
      if (!zeros) return;
      above = zeros.get();
    }
    UnfilterRow(filter, row + 1, above, n, bpp);
    above = row + 1;
  }
}

uint64_t AdamSevenSize(const PngHeader& header) {
  uint64_t total = 0;
  for (const AdamPass& p : kAdamPasses) {
    const uint64_t columns = PassColumns(header, p);
    const uint64_t rows = PassRows(header, p);
    if (columns != 0 && rows != 0) total += rows * RowBytesFor(columns, header.bitsPerPixel);
  }
  return total;
}

void DeinterlacePng(const PngHeader& header, uint8_t* passes, uint8_t* image) {
  const uint32_t bits = header.bitsPerPixel;
  const uint32_t bytesPerPixel = bits >= 8 ? bits / 8 : 1;
  uint8_t* pass = passes;
  for (const AdamPass& p : kAdamPasses) {
    const uint32_t columns = PassColumns(header, p);
    const uint32_t rows = PassRows(header, p);
    if (columns == 0 || rows == 0) continue;
    const uint64_t rowBytes = RowBytesFor(columns, bits);
    UnfilterPngRows(pass, rows, rowBytes, bytesPerPixel);
    for (uint32_t j = 0; j < rows; ++j) {
      const uint8_t* in = pass + j * rowBytes + 1;
      uint8_t* out = image + (uint64_t{p.y0} + uint64_t{j} * p.dy) * header.rowBytes + 1;
      if (bits >= 8) {
        for (uint32_t i = 0; i < columns; ++i) {
          std::memcpy(out + (uint64_t{p.x0} + uint64_t{i} * p.dx) * bytesPerPixel, in + uint64_t{i} * bytesPerPixel,
                      bytesPerPixel);
        }
      } else {
        // 1, 2 and 4 bits: most significant bits first, each reduced row from a byte boundary.
        const uint32_t mask = (1u << bits) - 1;
        for (uint32_t i = 0; i < columns; ++i) {
          const uint64_t from = uint64_t{i} * bits;
          const uint32_t value = (in[from >> 3] >> (8 - bits - (from & 7))) & mask;
          const uint64_t to = (uint64_t{p.x0} + uint64_t{i} * p.dx) * bits;
          out[to >> 3] = static_cast<uint8_t>(out[to >> 3] | value << (8 - bits - (to & 7)));
        }
      }
    }
    pass += rows * rowBytes;
  }
}

uint32_t DecodePng(const uint8_t* data, size_t size, render::DecodedImage* image) {
  if (data == nullptr || image == nullptr || size < sizeof kSignature ||
      std::memcmp(data, kSignature, sizeof kSignature) != 0) {
    return kPngMsgLoad;
  }
  PngChunks found;
  if (uint32_t result = WalkChunks(data, size, &found)) return result;
  const PngHeader& h = found.header;
  if (h.colourType == 3 && found.palette == nullptr) return kPngMsgLoad;
  const uint64_t imageBytes = h.rowBytes * h.height;
  const uint64_t inflatedBytes = h.interlace ? AdamSevenSize(h) : imageBytes;
  // Sizes the data cannot reach are refused before anything is allocated.
  if (inflatedBytes > found.compressedBytes * kDeflateMaxRatio) return kPngMsgLoad;
  if (imageBytes > base::kMemBlockMaxSize || inflatedBytes > base::kMemBlockMaxSize) return kPngMsgUnsupported;

  std::unique_ptr<uint8_t[]> compressed(new (std::nothrow) uint8_t[found.compressedBytes]);
  OwnedBytes inflated(static_cast<uint8_t*>(base::OwnAllocMem(static_cast<uint32_t>(inflatedBytes))));
  OwnedBytes table(static_cast<uint8_t*>(base::OwnAllocMem(kColourTableEntries * 4)));
  if (!compressed || !inflated || !table) return kPngMsgLoad;
  JoinImageData(data, size, compressed.get());
  // Whatever the data does not reach (it ends early or is damaged) stays zero.
  const size_t produced = InflatePngData(compressed.get(), found.compressedBytes, inflated.get(), inflatedBytes);
  std::memset(inflated.get() + produced, 0, inflatedBytes - produced);
  compressed.reset();

  OwnedBytes pixels;
  if (h.interlace) {
    pixels.reset(static_cast<uint8_t*>(base::OwnAllocMem(static_cast<uint32_t>(imageBytes))));
    if (!pixels) return kPngMsgLoad;
    std::memset(pixels.get(), 0, imageBytes);
    DeinterlacePng(h, inflated.get(), pixels.get());
    inflated.reset();
  } else {
    UnfilterPngRows(inflated.get(), h.height, h.rowBytes, h.bitsPerPixel >= 8 ? h.bitsPerPixel / 8 : 1);
    pixels = std::move(inflated);
  }
  ConvertPngAlpha(h, pixels.get());

  uint32_t* colours = reinterpret_cast<uint32_t*>(table.get());
  std::memset(colours, 0, kColourTableEntries * 4);
  const bool indexed = h.colourType == 0 || h.colourType == 3 || h.colourType == 4;
  if (h.colourType == 3) {
    ConvertPalette(found.palette, found.paletteEntries, colours);
  } else if (h.colourType == 0 || h.colourType == 4) {
    ConvertPngGrey(h.bitDepth, colours);
  }

  image->kind = render::kImageKindPng;
  image->width = h.width;
  image->height = h.height;
  image->stride = static_cast<uint32_t>(h.rowBytes);
  image->reserved = 0;
  image->bitsPerPixel = static_cast<uint16_t>(h.bitsPerPixel);
  image->pixels = pixels.release() + 1;
  image->colorTable = indexed ? reinterpret_cast<uint32_t*>(table.release()) : nullptr;
  image->flags = render::kImageFlagTopDown;
  if (h.colourType == 4 || h.colourType == 6) image->flags |= render::kImageFlagAlpha;
  return 0;
}

}  // namespace control
