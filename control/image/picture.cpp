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

uint32_t SniffPictureKind(const uint8_t* data, size_t size) {
  auto starts = [&](const char* signature, size_t n) {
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

const char* PictureMessageText(uint32_t message) {
  switch (message) {
    case kPictureMsgUnknownFormat: return "Das Bildelement hat ein unbekantes Bildformat.";
    case kPngMsgUnsupported: return "Nicht unterstützes PNG Format.";
    case kPngMsgLoad: return "Fehler beim Laden des PNG Bildes.";
    case kTgaMsgNoData: return "Das TGA Bild enthält keine Daten.";
    case kTgaMsgLoad: return "Fehler beim Laden des TGA Bildes.";
    case kTiffMsgNoData: return "Das TIFF Bild enthält keine Daten.";
    case kTiffMsgUnknown: return "Unbekanntes TIFF Datenformat.";
    case kTiffMsgUnsupported: return "Dieser TIFF Typ wird nicht unterstützt.";
    case kTiffMsgGeneral: return "Allgemeiner Fehler beim Laden eines TIFF Bildes.";
    case kGifMsgNoData: return "Das GIF Bild enthält keine Daten.";
    case kGifMsgUnknown: return "Unbekanntes GIF Datenformat.";
    case kGifMsgGeneral: return "Allgemeiner Fehler beim Laden eines GIF Bildes.";
    case kPanoramaMsgTooFewColours: return "Das Bild für ein Panoramaelement muss mindestens 256 Farben besitzen.";
    default: return render::JpegMessageText(message);
  }
}

}  // namespace control
