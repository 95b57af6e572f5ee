// The picture loader's portable part (see picture.h).
#include "control/image/picture.h"

#include <cstring>

#include "base/strutil.h"
#include "control/image/gif.h"
#include "control/image/png.h"
#include "control/image/tga.h"
#include "control/image/tiff.h"
#include "render/jpeg.h"

namespace control {

// Turns a picture's bytes into a decoded record and the record into plain RGBA. ResolvePictureKind
// settles the format, sniffing the bytes only for source kind 0, and DecodePicture passes the
// bytes to the decoder of that kind. PictureToRgba then walks the rows of the finished record and
// has ReadRgba convert one pixel at a time. No state is kept between calls; failures travel as
// message numbers, which PictureMessageText turns into text.
uint32_t SniffPictureKind(const uint8_t* data, size_t size) {
  auto starts = [&](const char* signature, size_t n) {
    // The length is passed separately because the TIFF signatures contain a zero byte, where a
    // string length would stop short.
    return data != nullptr && size >= n && std::memcmp(data, signature, n) == 0;
  };
  if (starts("\xFF\xD8", 2)) return render::kImageKindJpeg;
  if (starts("BM", 2)) return render::kImageKindBitmap;
  if (starts("\x89PNG", 4)) return render::kImageKindPng;
  if (starts("II\x2A\x00", 4) || starts("MM\x00\x2A", 4)) return render::kImageKindTiff;
  if (starts("GIF8", 4)) return render::kImageKindGif;
  return render::kImageKindTga;  // TGA has no signature
}

uint32_t ResolvePictureKind(uint32_t sourceKind, const char* linkedName, const uint8_t* data, size_t size) {
  if (sourceKind == kPictureSourceSniff) return SniffPictureKind(data, size);
  if (sourceKind >= render::kImageKindJpeg && sourceKind <= render::kImageKindGif) return sourceKind;
  if (sourceKind == kPictureSourceLinked) {
    const uint32_t code = base::GetFileTypeByExt(linkedName);
    // The 0 returned here means no format, whereas 0 as a source kind means sniff, so a result
    // must not be passed back in as a source kind.
    return code >= render::kImageKindJpeg && code <= render::kImageKindGif ? code : 0;
  }
  return 0;
}

uint32_t DecodePicture(uint32_t kind, const uint8_t* data, size_t size, render::DecodedImage* image) {
  switch (kind) {
    case render::kImageKindJpeg: return render::DecodeJpeg(data, size, image);
    case render::kImageKindPng: return DecodePng(data, size, image);
    case render::kImageKindTga: return DecodeTga(data, size, image);
    case render::kImageKindTiff: return DecodeTiff(data, size, image);
    case render::kImageKindGif: return DecodeGif(data, size, image);
    default: return kPictureMsgUnknownFormat;
  }
}

namespace {

// Gathers the colour as 0xRRGGBB and splits it at the end; x is the stored column, already
// mirrored by the caller for right-to-left pictures.
void ReadRgba(const render::DecodedImage& image, const uint8_t* row, uint32_t x, uint8_t* out) {
  // 256 entries cover every index of up to 8 bits, so a record without a table reads as opaque
  // black.
  static const uint32_t kBlack[256] = {};
  const uint32_t* table = image.colorTable != nullptr ? image.colorTable : kBlack;
  const uint32_t bits = image.bitsPerPixel;
  uint32_t colour = 0, alpha = 255;
  if (bits <= 8) {
    const uint64_t bit = uint64_t{x} * bits;
    // Leftmost pixel in the highest bits: at 2 bits, x = 5 starts at bit 10, so byte 1 is shifted
    // right by 8 - 2 - 2 = 4 and masked with 3.
    const uint32_t index = bits == 8 ? row[x] : (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
    colour = table[index];
    if ((colour & render::kColorEntryTransparent) == render::kColorEntryTransparent) alpha = 0;
  } else if (bits == 16) {
    const uint8_t* p = row + 2 * uint64_t{x};
    if (image.kind == render::kImageKindPng) {
      // The PNG decoder refuses 16-bit samples, so 16 bits here are an 8-bit grey index and an
      // alpha byte.
      colour = table[p[0]];
      alpha = p[1];
    } else {
      const uint32_t v = p[0] | p[1] << 8;
      // The low three bits stay zero: 0x7FFF becomes 0xF8F8F8, not full white. The top bit is
      // ignored.
      colour = ((v >> 10) & 31) << 19 | ((v >> 5) & 31) << 11 | (v & 31) << 3;
    }
  } else if (bits == 24) {
    const uint8_t* p = row + 3 * uint64_t{x};
    colour = static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
  } else {
    const uint8_t* p = row + 4 * uint64_t{x};
    colour = static_cast<uint32_t>(p[2]) << 16 | p[1] << 8 | p[0];
    alpha = p[3];
  }
  out[0] = static_cast<uint8_t>(colour >> 16);
  out[1] = static_cast<uint8_t>(colour >> 8);
  out[2] = static_cast<uint8_t>(colour);
  out[3] = static_cast<uint8_t>(alpha);
}

}  // namespace

bool PictureToRgba(const render::DecodedImage& image, uint32_t frame, uint8_t* out) {
  if (out == nullptr || frame > image.frameCount || (frame != 0 && image.frames == nullptr)) return false;
  const uint8_t* pixels = static_cast<const uint8_t*>(frame == 0 ? image.pixels : image.frames[frame - 1].pixels);
  // Works on a copy so that a frame's own table and stride can replace the picture's; size, depth,
  // kind and flags are shared by all frames.
  render::DecodedImage record = image;
  if (frame != 0) {
    record.colorTable = image.frames[frame - 1].colorTable;
    record.stride = image.frames[frame - 1].stride;
  }
  const uint32_t bits = record.bitsPerPixel;
  // The stride must hold a full row, 2 bytes for 10 pixels at 1 bit; a larger one is fine, as with
  // PNG rows, whose stride includes the filter byte.
  if (pixels == nullptr ||
      (bits != 1 && bits != 2 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) ||
      record.stride < (uint64_t{record.width} * bits + 7) / 8) {
    return false;
  }
  const bool topDown = (record.flags & render::kImageFlagTopDown) != 0;
  const bool rightToLeft = (record.flags & render::kImageFlagRightToLeft) != 0;
  for (uint32_t y = 0; y < record.height; ++y) {
    // Bottom-up pictures are read from the last stored row: with height 3, y = 0 takes row 2.
    const uint8_t* row = pixels + uint64_t{topDown ? y : record.height - 1 - y} * record.stride;
    for (uint32_t x = 0; x < record.width; ++x, out += 4) {
      ReadRgba(record, row, rightToLeft ? record.width - 1 - x : x, out);
    }
  }
  return true;
}

const char* PictureMessageText(uint32_t message) {
  switch (message) {
    case kPictureMsgUnknownFormat: return "Das Bildelement hat ein unbekantes Bildformat.";
    // A hex escape swallows every hex digit after it, so a text with a letter from a to f right
    // behind one needs a split literal.
    case kPngMsgUnsupported: return "Nicht unterst\xFCtzes PNG Format.";
    case kPngMsgLoad: return "Fehler beim Laden des PNG Bildes.";
    case kTgaMsgNoData: return "Das TGA Bild enth\xE4lt keine Daten.";
    case kTgaMsgLoad: return "Fehler beim Laden des TGA Bildes.";
    case kTiffMsgNoData: return "Das TIFF Bild enth\xE4lt keine Daten.";
    case kTiffMsgUnknown: return "Unbekanntes TIFF Datenformat.";
    case kTiffMsgUnsupported: return "Dieser TIFF Typ wird nicht unterst\xFCtzt.";
    case kTiffMsgGeneral: return "Allgemeiner Fehler beim Laden eines TIFF Bildes.";
    case kGifMsgNoData: return "Das GIF Bild enth\xE4lt keine Daten.";
    case kGifMsgUnknown: return "Unbekanntes GIF Datenformat.";
    case kGifMsgGeneral: return "Allgemeiner Fehler beim Laden eines GIF Bildes.";
    case kPanoramaMsgTooFewColours: return "Das Bild f\xFCr ein Panoramaelement muss mindestens 256 Farben besitzen.";
    default: return render::JpegMessageText(message);
  }
}

}  // namespace control
