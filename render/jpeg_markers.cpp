// JPEG decoder (see jpeg.h): the marker segments (frame and scan headers, Huffman and quantisation
// tables, restart interval, the colour markers) and the buffers allocated at the first scan.
#include <cstring>
#include <new>
#if defined(__linux__)
#include <sys/mman.h>
#endif

#include "render/jpeg_internal.h"

namespace render::jpeg_detail {

// Reads a marker segment's length at `position` (which it counts itself) and checks it against the
// data; *segmentEnd is the position after the segment.
uint32_t Decoder::ReadLength(size_t* segmentEnd) {
  if (size - position < 2) return kJpegMsgStructure;
  uint32_t length = Read16(position);
  if (length < 2 || length > size - position) return kJpegMsgStructure;
  *segmentEnd = position + length;
  position += 2;
  return kJpegOk;
}

uint32_t Decoder::ReadJpegFrameHeader(size_t end, bool isProgressive) {
  if (frameRead) return kJpegMsgStructure;  // one frame per file
  if (end - position < 6) return kJpegMsgStructure;
  if (data[position] != 8) return kJpegMsgPrecision;
  height = Read16(position + 1);
  width = Read16(position + 3);
  int count = data[position + 5];
  position += 6;
  if (count != 1 && count != 3 && count != 4) return kJpegMsgComponents;
  if (end - position < static_cast<size_t>(count) * 3) return kJpegMsgStructure;
  componentCount = count;
  maxH = maxV = 0;
  for (int i = 0; i < count; ++i) {
    Component& c = components[i];
    c.id = data[position];
    c.h = data[position + 1] >> 4;
    c.v = data[position + 1] & 15;
    c.quantTable = data[position + 2];
    position += 3;
    if (c.h < 1 || c.h > 2 || c.v < 1 || c.v > 2) return kJpegMsgSampling;
    if (c.quantTable > 3) return kJpegMsgStructure;
    for (int j = 0; j < i; ++j) {
      if (components[j].id == c.id) return kJpegMsgStructure;
    }
    if (c.h > maxH) maxH = c.h;
    if (c.v > maxV) maxV = c.v;
  }
  if (position != end) return kJpegMsgStructure;
  if (width == 0 || height == 0) return kJpegMsgStructure;  // DNL is not supported
  if (static_cast<uint64_t>(width) * height > kJpegMaxPixels) return kJpegMsgTooLarge;
  ComputeMcuLayout();
  progressive = isProgressive;
  buffered = isProgressive;
  frameRead = true;
  return kJpegOk;
}

// The MCU grid and each component's block grids: its own (what a scan of that component alone walks)
// and the one padded to whole MCUs (what an interleaved scan and the coefficient store cover).
void Decoder::ComputeMcuLayout() {
  // A single component is always coded one block per MCU over its own grid (T.81 A.2.2).
  if (componentCount == 1) components[0].h = components[0].v = 1, maxH = maxV = 1;
  mcusWide = (width + 8 * maxH - 1) / (8 * maxH);
  mcusHigh = (height + 8 * maxV - 1) / (8 * maxV);
  for (int i = 0; i < componentCount; ++i) {
    Component& c = components[i];
    uint64_t compWidth = (static_cast<uint64_t>(width) * c.h + maxH - 1) / maxH;
    uint64_t compHeight = (static_cast<uint64_t>(height) * c.v + maxV - 1) / maxV;
    c.blocksWide = static_cast<uint32_t>((compWidth + 7) / 8);
    c.blocksHigh = static_cast<uint32_t>((compHeight + 7) / 8);
    c.paddedBlocksWide = mcusWide * c.h;
    c.paddedBlocksHigh = mcusHigh * c.v;
    c.shiftX = c.h < maxH ? 1 : 0;
    c.shiftY = c.v < maxV ? 1 : 0;
  }
}

uint32_t Decoder::ReadHuffmanTables(size_t end) {
  while (position < end) {
    if (end - position < 17) return kJpegMsgStructure;
    int tableClass = data[position] >> 4;
    int number = data[position] & 15;
    if (tableClass > 1 || number > 3) return kJpegMsgStructure;
    uint32_t counts[17] = {};
    uint32_t total = 0;
    for (int length = 1; length <= 16; ++length) {
      counts[length] = data[position + length];
      total += counts[length];
    }
    position += 17;
    if (total > 256 || end - position < total) return kJpegMsgStructure;
    HuffmanTable& table = tableClass == 0 ? dcTables[number] : acTables[number];
    table = HuffmanTable{};
    std::memcpy(table.symbols, data + position, total);
    position += total;
    // Canonical codes (T.81 Annex C); a set of counts that overflows its lengths is refused.
    uint32_t code = 0;
    uint32_t index = 0;
    for (int length = 1; length <= 16; ++length) {
      table.valueOffset[length] = static_cast<int32_t>(index) - static_cast<int32_t>(code);
      for (uint32_t i = 0; i < counts[length]; ++i, ++code, ++index) {
        if (code >= (1u << length)) return kJpegMsgStructure;  // more codes than the length holds
        if (length <= kFastBits) {
          uint32_t first = code << (kFastBits - length);
          uint32_t span = 1u << (kFastBits - length);
          for (uint32_t j = 0; j < span; ++j) {
            table.fast[first + j] = static_cast<uint16_t>(length << 8 | table.symbols[index]);
          }
        }
      }
      table.maxCode[length] = counts[length] ? static_cast<int32_t>(code) - 1 : -1;
      code <<= 1;
    }
    for (uint32_t i = 0; i < total; ++i) {
      if (table.symbols[i] > table.maxSymbol) table.maxSymbol = table.symbols[i];
    }
    for (uint32_t prefix = 0; prefix < (1u << kFastBits) && tableClass == 1; ++prefix) {
      const uint32_t entry = table.fast[prefix];
      const uint32_t length = entry >> 8, run = (entry >> 4) & 15, valueSize = entry & 15;
      if (length == 0 || valueSize == 0 || length + valueSize > kFastBits) continue;
      const uint32_t valueBits = (prefix >> (kFastBits - length - valueSize)) & ((1u << valueSize) - 1);
      const int32_t value = Extend(valueBits, static_cast<int>(valueSize));
      table.fastValue[prefix] =
          static_cast<int32_t>(static_cast<uint32_t>(value) << 16 | run << 12 | length << 8 | (length + valueSize));
    }
    table.defined = total > 0;
  }
  return kJpegOk;
}

uint32_t Decoder::ReadJpegQuantTables(size_t end) {
  while (position < end) {
    int precision = data[position] >> 4;
    int number = data[position] & 15;
    ++position;
    if (precision > 1 || number > 3) return kJpegMsgStructure;
    size_t bytes = precision ? 128 : 64;
    if (end - position < bytes) return kJpegMsgStructure;
    for (int i = 0; i < 64; ++i) {
      uint32_t value = precision ? Read16(position + 2 * i) : data[position + i];
      quantTables[number][kZigzagToNatural[i]] = value;
    }
    position += bytes;
    quantDefined[number] = true;
  }
  return kJpegOk;
}

uint32_t Decoder::ReadRestartInterval(size_t end) {
  if (end - position != 2) return kJpegMsgStructure;
  restartInterval = Read16(position);
  position = end;
  return kJpegOk;
}

// APP0 "JFIF" and APP14 "Adobe" (the transform byte: 0 none, 1 YCbCr, 2 YCCK). Other APP0 and APP14
// contents, and markers too short for their fields, are ignored as libjpeg ignores them.
void Decoder::ReadAppMarker(uint8_t marker, size_t end) {
  const size_t length = end - position;
  if (marker == 0xE0 && length >= 5 && std::memcmp(data + position, "JFIF", 5) == 0) jfifSeen = true;
  if (marker == 0xEE && length >= 12 && std::memcmp(data + position, "Adobe", 5) == 0) {
    adobeTransform = data[position + 11];
  }
}

// libjpeg's rules: three components are Y, Cb, Cr unless an Adobe marker (without a JFIF marker)
// says transform 0, or, with neither marker, the identifiers spell R, G, B; four components are
// CMYK unless an Adobe marker says another transform than 0, which libjpeg takes for YCCK.
ColourModel Decoder::ColourModelOf() const {
  if (componentCount == 1) return ColourModel::kGrey;
  if (componentCount == 3) {
    if (jfifSeen) return ColourModel::kYcc;
    if (adobeTransform >= 0) return adobeTransform == 0 ? ColourModel::kRgb : ColourModel::kYcc;
    const bool rgbIds = components[0].id == 'R' && components[1].id == 'G' && components[2].id == 'B';
    return rgbIds ? ColourModel::kRgb : ColourModel::kYcc;
  }
  return adobeTransform > 0 ? ColourModel::kYcck : ColourModel::kCmyk;
}

uint32_t Decoder::ReadScanHeader(size_t end) {
  if (!frameRead) return kJpegMsgStructure;
  if (++scansRead > kJpegMaxScans) return kJpegMsgStructure;
  if (end - position < 1) return kJpegMsgStructure;
  int count = data[position++];
  if (count < 1 || count > componentCount) return kJpegMsgStructure;
  if (end - position != static_cast<size_t>(count) * 2 + 3) return kJpegMsgStructure;
  int blocks = 0;
  for (int i = 0; i < count; ++i) {
    uint8_t selector = data[position];
    uint8_t tables = data[position + 1];
    position += 2;
    int found = -1;
    for (int j = 0; j < componentCount; ++j) {
      if (components[j].id == selector) found = j;
    }
    if (found < 0) return kJpegMsgStructure;
    for (int j = 0; j < i; ++j) {
      if (scanComponents[j] == found) return kJpegMsgStructure;
    }
    if ((tables >> 4) > 3 || (tables & 15) > 3) return kJpegMsgStructure;
    scanComponents[i] = found;
    components[found].dcTable = tables >> 4;
    components[found].acTable = tables & 15;
    blocks += components[found].h * components[found].v;
  }
  if (blocks > kMaxScanBlocks) return kJpegMsgStructure;
  scanCount = count;
  ss = data[position];
  se = data[position + 1];
  ah = data[position + 2] >> 4;
  al = data[position + 2] & 15;
  position = end;
  if (progressive) {
    // T.81 G.1.1.1.1: DC scans (Ss = 0) carry only the DC coefficient; AC scans one component.
    if (ss > se || se > 63) return kJpegMsgStructure;
    if (ss == 0 && se != 0) return kJpegMsgStructure;
    if (ss > 0 && count != 1) return kJpegMsgStructure;
    if (ah > 13 || al > 13 || (ah != 0 && al != ah - 1)) return kJpegMsgStructure;
  } else if (se > 63) {
    return kJpegMsgStructure;
  }
  // The tables the scan will use must exist and fit the coding.
  for (int i = 0; i < count; ++i) {
    const Component& c = components[scanComponents[i]];
    bool needsDc = !progressive || (ss == 0 && ah == 0);
    bool needsAc = !progressive || ss > 0;
    if (needsDc && (!dcTables[c.dcTable].defined || dcTables[c.dcTable].maxSymbol > 15)) {
      return kJpegMsgStructure;
    }
    if (needsAc && !acTables[c.acTable].defined) return kJpegMsgStructure;
  }
  return kJpegOk;
}

namespace {

// Asks the system to back the whole 2 MB pages of a large buffer with large pages, where it can: the
// coefficients of a progressive 12-megapixel picture take over 35 MB, and touching them first in
// small pages costs a fault each. Nothing changes when the system declines.
void AskForLargePages(void* buffer, size_t bytes) {
#if defined(__linux__) && defined(MADV_HUGEPAGE)
  constexpr uintptr_t kLargePage = uintptr_t{2} << 20;
  const uintptr_t start = (reinterpret_cast<uintptr_t>(buffer) + kLargePage - 1) & ~(kLargePage - 1);
  const uintptr_t end = (reinterpret_cast<uintptr_t>(buffer) + bytes) & ~(kLargePage - 1);
  if (end > start) madvise(reinterpret_cast<void*>(start), end - start, MADV_HUGEPAGE);
#else
  (void)buffer;
  (void)bytes;
#endif
}

}  // namespace

// Allocates the pixel block and the working buffers at the first scan.
uint32_t Decoder::PrepareBuffers() {
  if (pixels) return kJpegOk;
  uint64_t pixelBytes = static_cast<uint64_t>(width) * height * 3;
  if (pixelBytes > base::kMemBlockMaxSize) return kJpegMsgTooLarge;
  pixels = static_cast<uint8_t*>(base::OwnAllocMem(static_cast<uint32_t>(pixelBytes)));
  if (!pixels) return base::kErrorOutOfMemory;
  // Every pixel is written by ConvertJpegYcbcr or, for MCUs never reached, zeroed by ZeroUnconverted.
  mcuDone.reset(new (std::nothrow) uint8_t[static_cast<size_t>(mcusWide) * mcusHigh]());
  if (!mcuDone) return base::kErrorOutOfMemory;

  mcusPerGroup = maxH == 1 ? 2 : 1;
  uint64_t sampleCount = 0;
  for (int i = 0; i < componentCount; ++i) {
    components[i].sampleStride = 8u * components[i].h * mcusPerGroup;
    sampleCount += uint64_t{8} * components[i].sampleStride * components[i].v;
  }
  sampleStore.reset(new (std::nothrow) float[sampleCount]());
  if (!sampleStore) return base::kErrorOutOfMemory;
  float* samples = sampleStore.get();
  for (int i = 0; i < componentCount; ++i) {
    components[i].samples = samples;
    samples += 8 * components[i].sampleStride * components[i].v;
  }

  if (buffered) {
    uint64_t blocks = 0;
    for (int i = 0; i < componentCount; ++i) {
      blocks += static_cast<uint64_t>(components[i].paddedBlocksWide) * components[i].paddedBlocksHigh;
    }
    if (blocks * 256 > kJpegMaxCoefficientBytes) return kJpegMsgTooLarge;
    // calloc: a store of fresh pages from the system is zero already and is not cleared again.
    const size_t valueBytes = wideStore ? sizeof(int32_t) : sizeof(int16_t);
    const size_t values = static_cast<size_t>(blocks * 64);  // at most kJpegMaxCoefficientBytes / 4
    coefficientStore.reset(static_cast<uint8_t*>(std::calloc(values, valueBytes)));
    if (!coefficientStore) return base::kErrorOutOfMemory;
    AskForLargePages(coefficientStore.get(), values * valueBytes);
    size_t at = 0;
    for (int i = 0; i < componentCount; ++i) {
      Component& c = components[i];
      if (wideStore) {
        c.coefficients = reinterpret_cast<int32_t*>(coefficientStore.get()) + at;
      } else {
        c.narrowCoefficients = reinterpret_cast<int16_t*>(coefficientStore.get()) + at;
      }
      at += static_cast<size_t>(c.paddedBlocksWide) * c.paddedBlocksHigh * 64;
    }
  }
  return kJpegOk;
}

}  // namespace render::jpeg_detail
