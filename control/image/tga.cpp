// TGA decoder (see tga.h).
#include "control/image/tga.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "base/byte_order.h"
#include "base/byte_reader.h"
#include "base/memblock.h"
#include "control/image/owned_mem.h"
#include "control/image/picture.h"

namespace control {

namespace {

constexpr uint32_t kColourTableEntries = 256;  // tables are padded for the blit
// A run-length packet (header byte and one pixel) gives at most 128 pixels.
constexpr uint32_t kMaxRunPixels = 128;

// Image types (TGA 2.0, field 3).
constexpr uint32_t kTypeNone = 0;
constexpr uint32_t kTypeMapped = 1;
constexpr uint32_t kTypeTrueColour = 2;
constexpr uint32_t kTypeGrey = 3;
constexpr uint32_t kTypeRle = 8;  // added to the three above

struct TgaHeader {
  uint32_t idLength, mapType, imageType;
  uint32_t mapFirst, mapLength, mapEntryBits;
  uint32_t width, height, depth, descriptor;
};

// A 15- or 16-bit value's 5-bit fields (red 10-14, green 5-9, blue 0-4), each shifted left by 3.
uint32_t ConvertTgaColour(uint32_t value) {
  return ((value >> 10) & 31) << 19 | ((value >> 5) & 31) << 11 | (value & 31) << 3;
}

// The colour map's entries from its first index on, 0x00RRGGBB; false for an entry size not read.
bool ReadTgaColourMap(base::ByteReader& r, const TgaHeader& h, uint32_t* table) {
  const uint32_t bytes = (h.mapEntryBits + 7) / 8;
  if (h.mapEntryBits != 15 && h.mapEntryBits != 16 && h.mapEntryBits != 24 && h.mapEntryBits != 32) return false;
  const uint8_t* p = r.Take(uint64_t{h.mapLength} * bytes);
  if (p == nullptr) return false;
  for (uint32_t i = 0; i < h.mapLength; ++i, p += bytes) {
    const uint32_t index = h.mapFirst + i;
    if (index >= kColourTableEntries) break;
    table[index] = bytes == 2 ? ConvertTgaColour(base::LoadLe16(p)) : (p[2] << 16 | p[1] << 8 | p[0]);
  }
  return true;
}

// Raw pixels (every image type: colour-mapped, true colour and grey alike): stride x height bytes
// copied.
bool ReadTgaRawRow(base::ByteReader& r, uint8_t* pixels, uint64_t bytes) {
  const uint8_t* p = r.Take(bytes);
  if (p == nullptr) return false;
  std::memcpy(pixels, p, bytes);
  return true;
}

// Run-length packets (every image type alike) until `bytes` are produced (the last packet cut there);
// false when the data ends first. A packet's pixel is taken whole by the reader.
bool ReadTgaRleRow(base::ByteReader& r, uint8_t* pixels, uint64_t bytes, uint32_t pixelBytes) {
  uint64_t done = 0;
  while (done < bytes) {
    const uint32_t packet = r.U8();
    const uint32_t count = (packet & 0x7F) + 1;
    const uint64_t n = std::min<uint64_t>(uint64_t{count} * pixelBytes, bytes - done);
    if (packet & 0x80) {
      const uint8_t* pixel = r.Take(pixelBytes);
      if (pixel == nullptr) return false;
      for (uint64_t i = 0; i < n; ++i) pixels[done + i] = pixel[i % pixelBytes];
    } else {
      const uint8_t* run = r.Take(uint64_t{count} * pixelBytes);
      if (run == nullptr) return false;
      std::memcpy(pixels + done, run, n);
    }
    done += n;
  }
  return true;
}

// The pixel block of `bytes` bytes; null when the data left cannot hold the picture (checked before
// anything is allocated) or the block cannot be had.
uint8_t* AllocTgaImage(const base::ByteReader& r, uint64_t bytes, uint32_t pixelBytes, bool rle) {
  const uint64_t most =
      rle ? r.Remaining() / (1 + pixelBytes) * kMaxRunPixels * pixelBytes + kMaxRunPixels * pixelBytes : r.Remaining();
  if (bytes > most || bytes > base::kMemBlockMaxSize) return nullptr;
  return static_cast<uint8_t*>(base::OwnAllocMem(static_cast<uint32_t>(bytes)));
}

// The pixel data, raw or run-length; false when the data ends first.
bool ReadTgaRows(base::ByteReader& r, uint8_t* pixels, uint64_t bytes, uint32_t pixelBytes, bool rle) {
  return rle ? ReadTgaRleRow(r, pixels, bytes, pixelBytes) : ReadTgaRawRow(r, pixels, bytes);
}

// Checks the header's type and depths; the output depth, or 0 when the picture cannot be read.
uint32_t OutputDepth(const TgaHeader& h) {
  switch (h.imageType & ~kTypeRle) {
    case kTypeMapped: return h.mapType == 1 && h.depth == 8 ? 8 : 0;
    case kTypeGrey: return h.depth == 8 ? 8 : 0;
    case kTypeTrueColour:
      if (h.depth == 15 || h.depth == 16) return 16;
      return h.depth == 24 || h.depth == 32 ? h.depth : 0;
    default: return 0;
  }
}

}  // namespace

uint32_t DecodeTga(const uint8_t* data, size_t size, render::DecodedImage* image) {
  if (image == nullptr) return kTgaMsgLoad;
  base::ByteReader r(data, size);
  TgaHeader h{};
  h.idLength = r.U8();
  h.mapType = r.U8();
  h.imageType = r.U8();
  h.mapFirst = r.U16Le();
  h.mapLength = r.U16Le();
  h.mapEntryBits = r.U8();
  r.Skip(4);  // x and y origin
  h.width = r.U16Le();
  h.height = r.U16Le();
  h.depth = r.U8();
  h.descriptor = r.U8();
  if (r.Failed()) return kTgaMsgLoad;
  if (h.imageType == kTypeNone) return kTgaMsgNoData;
  const uint32_t family = h.imageType & ~kTypeRle;
  if (h.imageType > (kTypeRle | kTypeGrey) || family < kTypeMapped || family > kTypeGrey || h.mapType > 1) {
    return kTgaMsgLoad;
  }
  const uint32_t depth = OutputDepth(h);
  if (depth == 0 || h.width == 0 || h.height == 0) return kTgaMsgLoad;
  if (uint64_t{h.width} * h.height > kPictureMaxPixels) return kTgaMsgLoad;

  // SkipTgaId, then the colour map (read for mapped pictures, skipped for the others).
  r.Skip(h.idLength);
  OwnedMem<uint32_t> table(static_cast<uint32_t*>(base::OwnAllocMem(kColourTableEntries * 4)));
  if (!table) return kTgaMsgLoad;
  std::memset(table.get(), 0, kColourTableEntries * 4);
  if (h.mapType == 1) {
    if (family == kTypeMapped) {
      if (!ReadTgaColourMap(r, h, table.get())) return kTgaMsgLoad;
    } else {
      r.Skip(uint64_t{h.mapLength} * ((h.mapEntryBits + 7) / 8));
    }
  }
  if (family == kTypeGrey) {
    for (uint32_t i = 0; i < kColourTableEntries; ++i) table.get()[i] = i * 0x010101u;
  }
  if (r.Failed()) return kTgaMsgLoad;

  const uint32_t pixelBytes = depth / 8;
  const uint64_t stride = uint64_t{h.width} * pixelBytes;
  const uint64_t bytes = stride * h.height;
  const bool rle = (h.imageType & kTypeRle) != 0;
  OwnedMem<uint8_t> pixels(AllocTgaImage(r, bytes, pixelBytes, rle));
  if (!pixels || !ReadTgaRows(r, pixels.get(), bytes, pixelBytes, rle)) return kTgaMsgLoad;

  image->kind = render::kImageKindTga;
  image->width = h.width;
  image->height = h.height;
  image->stride = static_cast<uint32_t>(stride);
  image->reserved = 1;
  image->bitsPerPixel = static_cast<uint16_t>(depth);
  image->pixels = pixels.release();
  image->colorTable = depth == 8 ? table.release() : nullptr;
  image->flags = 0;
  if (h.descriptor & 0x10) image->flags |= render::kImageFlagRightToLeft;
  if (h.descriptor & 0x20) image->flags |= render::kImageFlagTopDown;
  if (depth == 32) image->flags |= render::kImageFlagAlpha;
  return 0;
}

}  // namespace control
