// JPEG decoder (see jpeg.h): the marker parse that runs the stages, the end of a buffered picture, and
// the entry points. The stages: jpeg_markers.cpp, jpeg_entropy.cpp, jpeg_idct.cpp, jpeg_colour.cpp.
#include <initializer_list>
#include <memory>
#include <new>

#include "base/fpu.h"
#include "base/memblock.h"
#include "render/jpeg.h"
#include "render/jpeg_internal.h"

namespace render {

namespace jpeg_detail {

// Turns the stored coefficients into pixels: those of a progressive picture, and of a sequential one
// whose components came in separate scans.
void Decoder::FinishProgressiveJpeg() {
  for (int i = 0; i < componentCount; ++i) {
    Component& c = components[i];
    if (!c.quantLatched) LatchQuant(c);
  }
  alignas(16) int32_t temp[64];
  if (inspector && inspector->block) {
    for (int i = 0; i < componentCount; ++i) {
      const Component& c = components[i];
      for (uint32_t by = 0; by < c.paddedBlocksHigh; ++by) {
        for (uint32_t bx = 0; bx < c.paddedBlocksWide; ++bx) {
          inspector->block(inspector->user, static_cast<uint32_t>(i), bx, by,
                           StoredBlock(c, static_cast<size_t>(by) * c.paddedBlocksWide + bx, temp));
        }
      }
    }
  }
  for (uint32_t my = 0; my < mcusHigh; ++my) {
    for (uint32_t first = 0; first < mcusWide; first += mcusPerGroup) {
      const uint32_t count = mcusWide - first < mcusPerGroup ? mcusWide - first : mcusPerGroup;
      for (uint32_t slot = 0; slot < count; ++slot) {
        const uint32_t mx = first + slot;
        for (int i = 0; i < componentCount; ++i) {
          const Component& c = components[i];
          for (int by = 0; by < c.v; ++by) {
            for (int bx = 0; bx < c.h; ++bx) {
              size_t blockIndex = static_cast<size_t>(my * c.v + by) * c.paddedBlocksWide + mx * c.h + bx;
              TransformBlock(c, StoredBlock(c, blockIndex, temp), BlockSamples(c, slot, bx, by), c.sampleStride);
            }
          }
        }
      }
      ConvertJpegYcbcr(first, count, my);
    }
  }
}

// ---------------------------------------------------------------------------------------------------
// Marker parse

uint32_t Decoder::Run() {
  if (!data || size == 0) return kJpegMsgStructure;
  position = 0;
  while (position < size && !pictureDone) {
    if (data[position] != 0xFF) return kJpegMsgStructure;
    // Fill bytes (0xFF) may precede a marker (T.81 B.1.1.2).
    while (position < size && data[position] == 0xFF) ++position;
    if (position >= size) break;
    const uint8_t marker = data[position++];
    if (marker == 0xD9) break;                                                             // EOI
    if (marker == 0xD8 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (marker == 0x00) return kJpegMsgStructure;
    // A segment cut by the end of the data after a scan has been decoded is an early end: the picture
    // decoded so far is kept.
    if (pixels && (size - position < 2 || Read16(position) > size - position)) break;
    size_t end = 0;
    uint32_t result = ReadLength(&end);
    if (result != kJpegOk) return result;
    switch (marker) {
      case 0xC0:
      case 0xC1:
      case 0xC2: result = ReadJpegFrameHeader(end, marker == 0xC2); break;
      case 0xC3:
      case 0xCB: return kJpegMsgLossless;
      case 0xC5:
      case 0xC6:
      case 0xC7:
      case 0xCD:
      case 0xCE:
      case 0xCF: return kJpegMsgDifferential;
      case 0xC9:
      case 0xCA: return kJpegMsgArithmetic;
      case 0xC4: result = ReadHuffmanTables(end); break;
      case 0xDB: result = ReadJpegQuantTables(end); break;
      case 0xDD: result = ReadRestartInterval(end); break;
      case 0xE0:
      case 0xEE: ReadAppMarker(marker, end); break;
      case 0xDA:
        result = ReadScanHeader(end);
        if (result == kJpegOk) result = DecodeJpegScan();
        if (result != kJpegOk) return result;
        continue;  // position is at the marker behind the scan's data
      default:
        position = end;  // APPn, COM, DNL, DAC, ...: skipped by their length
        break;
    }
    if (result != kJpegOk) return result;
    position = end;
  }
  if (!pixels) return kJpegMsgStructure;  // no scan: nothing was coded
  if (buffered) FinishProgressiveJpeg();
  ZeroUnconverted();
  return kJpegOk;
}

}  // namespace jpeg_detail

uint32_t InitJpegTables() {
  jpeg_detail::Tables();
  return kJpegOk;
}

void FreeJpegTables() {}

namespace {

using jpeg_detail::Arithmetic;
using jpeg_detail::Decoder;

uint32_t DecodeJpegWith(const uint8_t* data, size_t length, DecodedImage* image, const JpegInspector* inspector,
                        Arithmetic arithmetic) {
  if (!image) return kJpegMsgStructure;
  base::X87SseExtendedPrecisionScope precision;  // the inverse DCT and the colour conversion
  // A decode with the 16-bit coefficient store, and again with the 32-bit one when a value did not fit.
  std::unique_ptr<Decoder> decoder;
  uint32_t result = jpeg_detail::kJpegRetryWithWideStore;
  for (bool wide : {false, true}) {
    if (result != jpeg_detail::kJpegRetryWithWideStore) break;
    decoder.reset(new (std::nothrow) Decoder);
    if (!decoder) return base::kErrorOutOfMemory;
    decoder->data = data;
    decoder->size = data ? length : 0;
    decoder->inspector = inspector;
    decoder->arithmetic = arithmetic;
    decoder->avx2 = arithmetic == Arithmetic::kVector && jpeg_detail::ProcessorHasAvx2();
    decoder->wideStore = wide;
    result = decoder->Run();
  }
  if (result != kJpegOk) return result;
  image->kind = kImageKindJpeg;
  image->width = decoder->width;
  image->height = decoder->height;
  image->stride = decoder->width * 3;
  image->bitsPerPixel = 24;
  image->pixels = decoder->pixels;
  decoder->pixels = nullptr;
  return kJpegOk;
}

}  // namespace

uint32_t DecodeJpegInspect(const uint8_t* data, size_t length, DecodedImage* image, const JpegInspector* inspector) {
  return DecodeJpegWith(data, length, image, inspector, Arithmetic::kVector);
}

uint32_t DecodeJpeg(const uint8_t* data, size_t length, DecodedImage* image) {
  return DecodeJpegWith(data, length, image, nullptr, Arithmetic::kVector);
}

uint32_t DecodeJpegPlain(const uint8_t* data, size_t length, DecodedImage* image) {
  return DecodeJpegWith(data, length, image, nullptr, Arithmetic::kPlain);
}

uint32_t DecodeJpegSse2(const uint8_t* data, size_t length, DecodedImage* image) {
  return DecodeJpegWith(data, length, image, nullptr, Arithmetic::kSse2);
}

uint32_t DecodeJpegScalar(const uint8_t* data, size_t length, DecodedImage* image) {
  return DecodeJpegWith(data, length, image, nullptr, Arithmetic::kScalar);
}

const char* JpegMessageText(uint32_t message) {
  switch (message) {
    case kJpegMsgPrecision: return "Es k\xF6nnen nur JPEG Bilder mit 8 bit Aufl\xF6sung geladen werden.";
    case kJpegMsgComponents: return "Es k\xF6nnen nur YUV oder Graustufen JPEG Bilder geladen werden.";
    case kJpegMsgSampling:
      return "Es k\xF6nnen nur JPEG Bilder einfacher und doppelter Sampleaufl\xF6sung geladen werden.";
    case kJpegMsgResync: return "Resynchronisation der JPEG Daten nicht m\xF6glich.";
    case kJpegMsgTooLarge: return "Es k\xF6nnen nur JPEG Bilder bis 8192 x 8192 Bildpunkte geladen werden.";
    case kJpegMsgLossless: return "Es k\xF6nnen keine verlustfreien JPEG Bilder geladen werden.";
    case kJpegMsgDifferential: return "Es k\xF6nnen keine differentiell codierten JPEG Bilder geladen werden.";
    case kJpegMsgArithmetic:
      return "Aus patentrechtlichen Gr\xFCnden k\xF6nnen keine arithmetisch codierten JPEG Bilder geladen werden.";
    case kJpegMsgStructure: return "Fehlerhafte JPEG Dateistruktur.";
    default: return nullptr;
  }
}

}  // namespace render
