// GIF decoder (see gif.h).
#include "control/image/gif.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>

#include "base/byte_reader.h"
#include "base/memblock.h"
#include "control/image/lzw.h"
#include "control/image/owned_mem.h"
#include "control/image/picture.h"

namespace control {

namespace {

constexpr uint32_t kColourTableEntries = 256;  // tables are padded for the blit
constexpr uint32_t kLzwMaxMinCodeSize = 8;     // pixels are bytes
constexpr uint8_t kExtensionIntroducer = 0x21;
constexpr uint8_t kImageSeparator = 0x2C;
constexpr uint8_t kLabelGraphicControl = 0xF9;
constexpr uint8_t kLabelApplication = 0xFF;
constexpr uint32_t kApplicationBlockSize = 11;
constexpr uint32_t kDisposalBackground = 2;
constexpr uint32_t kDisposalPrevious = 3;

template <class T>
T* AllocMem(uint64_t bytes) {
  return bytes > base::kMemBlockMaxSize ? nullptr : static_cast<T*>(base::OwnAllocMem(static_cast<uint32_t>(bytes)));
}

// The graphic control extension in force: disposal and transparency for the next image, the delay
// for every image until the next extension.
struct GraphicControl {
  uint32_t disposal = 0;
  uint32_t delay = 0;  // milliseconds
  bool transparent = false;
  uint32_t transparentIndex = 0;
};

struct Rect {
  uint32_t left = 0, top = 0, width = 0, height = 0;
};

struct GifDecoder {
  base::ByteReader r;
  render::DecodedImage* image;
  uint32_t width = 0, height = 0;
  uint32_t background = 0;
  uint32_t* globalTable = nullptr;  // shared by the images without a local table
  OwnedMem<uint32_t> globalOwner;   // the global table while no record owns it yet
  GraphicControl control;
  uint32_t images = 0;
  // The previous image: its rectangle, its disposal and (disposal 3) the screen before it.
  Rect previous;
  uint32_t previousDisposal = 0;
  std::unique_ptr<uint8_t[]> beforePrevious;
  // Frames made so far (an OwnMemBlock array) and the screen they build on.
  OwnedMem<render::ImageFrame> frames;
  uint32_t frameCount = 0;
  OwnedMem<uint8_t> basePixels;
  OwnedMem<uint32_t> baseTable;
  uint8_t* screen = nullptr;  // the latest whole screen (the picture's or the last frame's pixels)
  uint32_t flags = render::kImageFlagTopDown;
  uint32_t loopCount = 0;
  uint32_t firstDelay = 0;

  explicit GifDecoder(const uint8_t* data, size_t size, render::DecodedImage* out) : r(data, size), image(out) {}
  ~GifDecoder() {
    for (uint32_t i = 0; i < frameCount; ++i) {
      base::OwnFreeMem(frames.get()[i].pixels);
      if (frames.get()[i].flags & render::kFrameFlagOwnsColorTable) base::OwnFreeMem(frames.get()[i].colorTable);
    }
  }
};

// 2^(n + 1) entries of R, G, B into 0x00RRGGBB, padded with black to 256.
bool ReadGifColourTable(base::ByteReader& r, uint32_t packed, uint32_t* table) {
  const uint32_t entries = 2u << (packed & 7);
  const uint8_t* p = r.Take(uint64_t{entries} * 3);
  if (p == nullptr) return false;
  std::memset(table, 0, kColourTableEntries * 4);
  for (uint32_t i = 0; i < entries; ++i, p += 3) {
    table[i] = static_cast<uint32_t>(p[0]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[2];
  }
  return true;
}

// Sub-blocks from the reader's position to their terminator: their total length, or -1 when they run
// past the data. With `out`, their bytes are joined there.
int64_t ReadSubBlocks(base::ByteReader& r, uint8_t* out) {
  int64_t total = 0;
  for (;;) {
    const uint32_t n = r.U8();
    if (r.Failed()) return -1;
    if (n == 0) return total;
    const uint8_t* p = r.Take(n);
    if (p == nullptr) return -1;
    if (out != nullptr) std::memcpy(out + total, p, n);
    total += n;
  }
}

// After the introducer: a graphic control extension, an application extension that sets the loop
// count, or another extension skipped. false when it runs past the data.
bool ReadGifExtension(GifDecoder& d) {
  const uint32_t label = d.r.U8();
  if (label == kLabelGraphicControl) {
    const size_t start = d.r.Position();
    const uint32_t blockSize = d.r.U8();
    if (blockSize >= 4 && d.r.Has(4)) {
      const uint32_t packed = d.r.U8();
      d.control.disposal = (packed >> 2) & 7;
      d.control.delay = d.r.U16Le() * 10u;
      d.control.transparentIndex = d.r.U8();
      d.control.transparent = (packed & 1) != 0;
    }
    d.r.Seek(start);
  } else if (label == kLabelApplication) {
    const size_t start = d.r.Position();
    const uint32_t blockSize = d.r.U8();
    if (blockSize == kApplicationBlockSize && d.r.Has(kApplicationBlockSize + 4)) {
      const uint8_t* id = d.r.Take(kApplicationBlockSize);
      const bool looping =
          std::memcmp(id, "NETSCAPE2.0", kApplicationBlockSize) == 0 || std::memcmp(id, "ANIMEXTS1.0", 11) == 0;
      const uint32_t subSize = d.r.U8();
      const uint32_t subId = d.r.U8();
      if (looping && subSize >= 3 && subId == 1) {
        d.flags |= render::kImageFlagLoop;
        d.loopCount = d.r.U16Le();
      }
    }
    d.r.Seek(start);
  }
  return ReadSubBlocks(d.r, nullptr) >= 0;
}

// Rows of an image in the order they are stored: plain, or the four interlace passes.
uint32_t StoredRowToImageRow(uint32_t index, uint32_t height, bool interlaced) {
  if (!interlaced) return index;
  const uint32_t pass1 = (height + 7) / 8, pass2 = (height + 3) / 8, pass3 = (height + 1) / 4;
  if (index < pass1) return index * 8;
  index -= pass1;
  if (index < pass2) return 4 + index * 8;
  index -= pass2;
  if (index < pass3) return 2 + index * 4;
  index -= pass3;
  return 1 + index * 2;
}

// One decoded row onto the screen, clipped; pixels of the transparent index are left out when asked.
void CopyGifRow(const uint8_t* row, uint32_t count, uint8_t* to, bool skipTransparent, uint32_t transparentIndex) {
  if (!skipTransparent) {
    std::memcpy(to, row, count);
    return;
  }
  for (uint32_t i = 0; i < count; ++i) {
    if (row[i] != transparentIndex) to[i] = row[i];
  }
}

bool AppendFrame(GifDecoder& d, const render::ImageFrame& frame) {
  const uint64_t bytes = uint64_t{d.frameCount + 1} * sizeof(render::ImageFrame);
  void* grown = d.frames ? base::OwnReallocMem(d.frames.get(), static_cast<uint32_t>(bytes))
                         : base::OwnAllocMem(static_cast<uint32_t>(bytes));
  if (grown == nullptr) return false;
  (void)d.frames.release();
  d.frames.reset(static_cast<render::ImageFrame*>(grown));
  d.frames.get()[d.frameCount++] = frame;
  return true;
}

// One image as stored: its descriptor, its local colour table, the LZW minimum code size and where its
// data sub-blocks lie.
struct GifImage {
  Rect rect;
  bool interlaced = false;
  OwnedMem<uint32_t> localTable;
  uint32_t minCodeSize = 0;
  size_t dataStart = 0, dataEnd = 0;
  int64_t dataBytes = 0;  // the sub-blocks' bytes joined
};

// The image descriptor, the local colour table and the LZW minimum code size; the data sub-blocks are
// measured and stepped over. 0 or a message number.
uint32_t ReadImageDescriptor(GifDecoder& d, GifImage& image) {
  image.rect.left = d.r.U16Le();
  image.rect.top = d.r.U16Le();
  image.rect.width = d.r.U16Le();
  image.rect.height = d.r.U16Le();
  const uint32_t packed = d.r.U8();
  if (d.r.Failed()) return kGifMsgUnknown;
  image.interlaced = (packed & 0x40) != 0;
  if (packed & 0x80) {
    image.localTable.reset(AllocMem<uint32_t>(kColourTableEntries * 4));
    if (!image.localTable) return kGifMsgGeneral;
    if (!ReadGifColourTable(d.r, packed, image.localTable.get())) return kGifMsgUnknown;
  }
  image.minCodeSize = d.r.U8();
  if (d.r.Failed() || image.minCodeSize == 0 || image.minCodeSize > kLzwMaxMinCodeSize) return kGifMsgUnknown;
  image.dataStart = d.r.Position();
  image.dataBytes = ReadSubBlocks(d.r, nullptr);
  if (image.dataBytes < 0) return kGifMsgUnknown;
  image.dataEnd = d.r.Position();
  return 0;
}

// The first image keeps its transparent pixels: the entry of the table it uses is marked (frames
// carry those pixels on). A later image's transparent pixels are left out when it is drawn over the
// previous screen, so its table stays as it is (the global table also colours the earlier pictures).
void MarkFirstImageTransparency(GifDecoder& d, const GifImage& image) {
  uint32_t* table = image.localTable ? image.localTable.get() : d.globalTable;
  if (d.control.transparent && table != nullptr) {
    table[d.control.transparentIndex] |= render::kColorEntryTransparent;
    d.flags |= render::kImageFlagAlpha;
  }
}

// A later image's screen: a copy of the latest screen with the previous image's rectangle disposed of
// (background colour, or the screen from before it). 0 or a message number.
uint32_t CopyScreenForFrame(const GifDecoder& d, uint64_t screenBytes, OwnedMem<uint8_t>& framePixels) {
  framePixels.reset(AllocMem<uint8_t>(screenBytes));
  if (!framePixels) return kGifMsgGeneral;
  uint8_t* target = framePixels.get();
  std::memcpy(target, d.screen, screenBytes);
  const Rect& p = d.previous;
  for (uint32_t y = p.top; y < p.top + p.height && y < d.height; ++y) {
    const uint32_t n = p.left < d.width ? std::min(p.width, d.width - p.left) : 0;
    uint8_t* row = target + uint64_t{y} * d.width + p.left;
    if (d.previousDisposal == kDisposalBackground) {
      std::memset(row, static_cast<int>(d.background), n);
    } else if (d.previousDisposal == kDisposalPrevious && d.beforePrevious) {
      std::memcpy(row, d.beforePrevious.get() + uint64_t{y} * d.width + p.left, n);
    }
  }
  return 0;
}

// Disposal 3 restores the screen from before this image: it is kept until the next image. 0 or a
// message number.
uint32_t KeepScreenBeforeImage(GifDecoder& d, const uint8_t* target, uint64_t screenBytes) {
  d.beforePrevious.reset();
  if (d.control.disposal != kDisposalPrevious) return 0;
  d.beforePrevious.reset(new (std::nothrow) uint8_t[screenBytes]);
  if (!d.beforePrevious) return kGifMsgGeneral;
  std::memcpy(d.beforePrevious.get(), target, screenBytes);
  return 0;
}

// The stored rows of an image that land on the screen: those up to the last one that does (in the
// interlace passes' order a low stored row may land lower than a later one). The rows after it can show
// nothing, so they are not kept.
uint64_t StoredRowsOnScreen(const Rect& rect, uint32_t screenHeight, bool interlaced) {
  if (rect.top >= screenHeight) return 0;
  const uint32_t visible = screenHeight - rect.top;
  if (!interlaced) return std::min(rect.height, visible);
  uint64_t rows = 0;
  for (uint32_t i = 0; i < rect.height; ++i) {
    if (StoredRowToImageRow(i, rect.height, true) < visible) rows = uint64_t{i} + 1;
  }
  return rows;
}

// The most `bytes` bytes of GIF LZW data can expand to: each code takes at least minCodeSize + 1 bits
// and gives a string at most one byte longer than any before it, and never longer than the table.
uint64_t GifLzwOutputBound(uint64_t bytes, uint32_t minCodeSize) {
  const uint64_t codes = bytes * 8 / (minCodeSize + 1);
  return codes * std::min<uint64_t>(codes + 1, kLzwMaxCodes);
}

// The image data: LZW into a row buffer, then the rows onto the screen (clipped, in interlace order).
// The buffer holds only the rows that reach the screen and no more than the data can fill, so a
// descriptor far larger than the screen sizes nothing by itself. 0 or a message number.
uint32_t DrawImageData(const GifDecoder& d, const GifImage& image, uint8_t* target, bool skipTransparent) {
  const Rect& rect = image.rect;
  const uint32_t columns = rect.left < d.width ? std::min(rect.width, d.width - rect.left) : 0;
  const uint64_t capacity = std::min(uint64_t{rect.width} * StoredRowsOnScreen(rect, d.height, image.interlaced),
                                     GifLzwOutputBound(static_cast<uint64_t>(image.dataBytes), image.minCodeSize));
  if (capacity == 0 || columns == 0) return 0;
  std::unique_ptr<uint8_t[]> joined(new (std::nothrow) uint8_t[static_cast<size_t>(image.dataBytes) + 1]);
  std::unique_ptr<uint8_t[]> rows(new (std::nothrow) uint8_t[capacity]);
  if (!joined || !rows) return kGifMsgGeneral;
  const uint8_t* fileStart = d.r.Current() - d.r.Position();
  base::ByteReader blocks(fileStart + image.dataStart, image.dataEnd - image.dataStart);
  ReadSubBlocks(blocks, joined.get());
  const size_t produced =
      DecodeGifLzw(joined.get(), static_cast<size_t>(image.dataBytes), image.minCodeSize, rows.get(), capacity);
  for (uint32_t i = 0; i < rect.height && uint64_t{i} * rect.width < produced; ++i) {
    const uint32_t y = rect.top + StoredRowToImageRow(i, rect.height, image.interlaced);
    if (y >= d.height) continue;
    const uint64_t available = produced - uint64_t{i} * rect.width;
    const uint32_t count = static_cast<uint32_t>(std::min<uint64_t>(columns, available));
    CopyGifRow(rows.get() + uint64_t{i} * rect.width, count, target + uint64_t{y} * d.width + rect.left,
               skipTransparent, d.control.transparentIndex);
  }
  return 0;
}

// The first image was drawn on the picture's own pixels: the picture takes its table (black when the
// file has none). 0 or a message number.
uint32_t KeepFirstImage(GifDecoder& d, GifImage& image) {
  d.firstDelay = d.control.delay;
  if (!image.localTable && d.globalTable == nullptr) {
    image.localTable.reset(AllocMem<uint32_t>(kColourTableEntries * 4));  // no table at all: black
    if (!image.localTable) return kGifMsgGeneral;
    std::memset(image.localTable.get(), 0, kColourTableEntries * 4);
  }
  if (image.localTable) {
    d.baseTable.reset(image.localTable.release());
  } else {
    d.baseTable.reset(d.globalOwner.release());
  }
  return 0;
}

// A later image becomes a frame of the whole screen, with its own table, the global one (kept by the
// first record that uses it) or the picture's. 0 or a message number.
uint32_t AppendImageFrame(GifDecoder& d, GifImage& image, OwnedMem<uint8_t>& framePixels) {
  render::ImageFrame frame{};
  frame.width = d.width;
  frame.height = d.height;
  frame.stride = d.width;
  frame.reserved = 1;
  frame.bitsPerPixel = 8;
  frame.pixels = framePixels.get();
  frame.delay = d.control.delay;
  frame.left = static_cast<int32_t>(image.rect.left);
  frame.top = static_cast<int32_t>(image.rect.top);
  frame.disposal = d.control.disposal;
  if (image.localTable) {
    frame.colorTable = image.localTable.get();
    frame.flags = render::kFrameFlagOwnsColorTable;
  } else if (d.globalTable != nullptr) {
    frame.colorTable = d.globalTable;
    if (d.globalOwner) frame.flags = render::kFrameFlagOwnsColorTable;  // the first record to use it keeps it
  } else {
    frame.colorTable = d.baseTable.get();
  }
  if (!AppendFrame(d, frame)) return kGifMsgGeneral;
  framePixels.release();
  if (frame.flags & render::kFrameFlagOwnsColorTable) {
    if (image.localTable) {
      image.localTable.release();
    } else {
      d.globalOwner.release();
    }
  }
  d.screen = static_cast<uint8_t*>(frame.pixels);
  return 0;
}

// An image: descriptor, local table, LZW data; drawn onto the screen (the picture's for the first, a
// new frame's copy of the previous screen for the others). 0 or a message number.
uint32_t DecodeGifImage(GifDecoder& d) {
  GifImage image;
  if (uint32_t result = ReadImageDescriptor(d, image)) return result;
  const bool first = d.images == 0;
  const uint64_t screenBytes = uint64_t{d.width} * d.height;
  if (!first && (uint64_t{d.frameCount} + 2) * screenBytes > kPictureMaxPixels) return kGifMsgGeneral;
  if (first) MarkFirstImageTransparency(d, image);

  uint8_t* target = d.screen;
  OwnedMem<uint8_t> framePixels;
  if (!first) {
    if (uint32_t result = CopyScreenForFrame(d, screenBytes, framePixels)) return result;
    target = framePixels.get();
  }
  if (uint32_t result = KeepScreenBeforeImage(d, target, screenBytes)) return result;
  if (uint32_t result = DrawImageData(d, image, target, !first && d.control.transparent)) return result;
  if (uint32_t result = first ? KeepFirstImage(d, image) : AppendImageFrame(d, image, framePixels)) return result;

  d.previous = image.rect;
  d.previousDisposal = d.control.disposal;
  // Disposal and transparency belong to this image; the delay stays the current delay for the images
  // that follow until another graphic control extension.
  d.control = GraphicControl{0, d.control.delay, false, 0};
  ++d.images;
  return 0;
}

uint32_t ReadScreen(GifDecoder& d) {
  const uint8_t* signature = d.r.Take(6);
  if (signature == nullptr || std::memcmp(signature, "GIF8", 4) != 0 || (signature[4] != '7' && signature[4] != '9') ||
      signature[5] != 'a') {
    return kGifMsgUnknown;
  }
  d.width = d.r.U16Le();
  d.height = d.r.U16Le();
  const uint32_t packed = d.r.U8();
  d.background = d.r.U8();
  d.r.U8();  // aspect ratio
  if (d.r.Failed() || d.width == 0 || d.height == 0) return kGifMsgUnknown;
  if (uint64_t{d.width} * d.height > kPictureMaxPixels) return kGifMsgGeneral;
  if (packed & 0x80) {
    d.globalOwner.reset(AllocMem<uint32_t>(kColourTableEntries * 4));
    if (!d.globalOwner) return kGifMsgGeneral;
    if (!ReadGifColourTable(d.r, packed, d.globalOwner.get())) return kGifMsgUnknown;
    d.globalTable = d.globalOwner.get();
  }
  d.basePixels.reset(AllocMem<uint8_t>(uint64_t{d.width} * d.height));
  if (!d.basePixels) return kGifMsgGeneral;
  std::memset(d.basePixels.get(), static_cast<int>(d.background), uint64_t{d.width} * d.height);
  d.screen = d.basePixels.get();
  return 0;
}

}  // namespace

size_t DecodeGifLzw(const uint8_t* data, size_t size, uint32_t minCodeSize, uint8_t* out, size_t capacity) {
  if (minCodeSize == 0 || minCodeSize > kLzwMaxMinCodeSize || data == nullptr || out == nullptr || capacity == 0) {
    return 0;
  }
  // Least significant bit first; the width grows when the next code reaches 2^width; codes not yet
  // defined are skipped.
  return DecodeLzw<false>(data, size, LzwRules{minCodeSize, 0, false}, out, capacity);
}

uint32_t DecodeGif(const uint8_t* data, size_t size, render::DecodedImage* image) {
  if (data == nullptr || size == 0 || image == nullptr) return kGifMsgNoData;
  std::unique_ptr<GifDecoder> decoder(new (std::nothrow) GifDecoder(data, size, image));
  if (!decoder) return kGifMsgGeneral;
  GifDecoder& d = *decoder;
  if (uint32_t result = ReadScreen(d)) return result;
  for (;;) {
    const uint32_t introducer = d.r.U8();
    if (d.r.Failed()) return kGifMsgUnknown;  // no trailer: the file is cut short
    if (introducer == kExtensionIntroducer) {
      if (!ReadGifExtension(d)) return kGifMsgUnknown;
    } else if (introducer == kImageSeparator) {
      if (uint32_t result = DecodeGifImage(d)) return result;
    } else {
      break;  // the trailer (or any other byte) ends the picture
    }
  }
  if (d.images == 0) {
    // A screen without images shows its background; the global table still belongs to nobody.
    d.baseTable.reset(d.globalOwner.release());
  }
  image->kind = render::kImageKindGif;
  image->width = d.width;
  image->height = d.height;
  image->stride = d.width;
  image->reserved = 1;
  image->bitsPerPixel = 8;
  image->pixels = d.basePixels.release();
  if (!d.baseTable) {
    d.baseTable.reset(AllocMem<uint32_t>(kColourTableEntries * 4));
    if (!d.baseTable) {
      base::OwnFreeMem(image->pixels);
      image->pixels = nullptr;
      return kGifMsgGeneral;
    }
    std::memset(d.baseTable.get(), 0, kColourTableEntries * 4);
  }
  image->colorTable = d.baseTable.release();
  image->flags = d.flags;
  image->frameCount = d.frameCount;
  image->frames = d.frames.release();
  d.frameCount = 0;
  image->firstFrameDelay = d.firstDelay;
  image->loopCount = d.loopCount;
  return 0;  // a global table that no image used is freed with the decoder
}

}  // namespace control
