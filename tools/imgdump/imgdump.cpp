// imgdump: decodes a picture the player or the control reads (JPEG, BMP, PNG, GIF, TIFF, TGA; the format
// found by the bytes' signature as the control's loader finds it, TGA when none matches) and writes it
// as a PPM file (an output name ending in ".ppm" or ".pnm"), or as a PAM file (".pam", with an alpha
// channel when the picture has one); other output names are refused. A GIF's further frames go to numbered files beside
// it: out.ppm, out-1.ppm, out-2.ppm
// ... A line on standard output tells the format, size, depth and, for animations, frames and delays.
//
//   imgdump <picture> <output.ppm|output.pam>
//
// A decoder failure prints the decoder's message number and text (in UTF-8) and exits with 2; unreadable
// input, unwritable output and a JPEG cut short before its end-of-image marker (decoded as far as it
// goes, the rest grey) exit with 1; usage errors with 2 (--help or -h prints the usage). Each output is
// written to a temporary name and renamed when complete.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "control/image/picture.h"
#include "render/bmp.h"
#include "render/decoded_image.h"
#include "tools/console/console_text.h"

namespace {

// Largest input read: four times the largest JPEG of the decoder's pixel limit at one byte per pixel.
constexpr long kMaxInputBytes = 256L << 20;

bool ReadFile(const char* name, std::vector<uint8_t>* bytes) {
  FILE* f = std::fopen(name, "rb");
  if (!f) return false;
  bool ok = std::fseek(f, 0, SEEK_END) == 0;
  long size = ok ? std::ftell(f) : -1;
  ok = ok && size >= 0 && size <= kMaxInputBytes && std::fseek(f, 0, SEEK_SET) == 0;
  if (ok) {
    bytes->resize(static_cast<size_t>(size));
    ok = size == 0 || std::fread(bytes->data(), 1, bytes->size(), f) == bytes->size();
  }
  std::fclose(f);
  return ok;
}

struct Picture {
  uint32_t width = 0;
  uint32_t height = 0;
  bool alpha = false;
  std::vector<uint8_t> rgba;  // top-down, 4 bytes per pixel
};

bool EndsWith(const std::string& s, const char* tail) {
  size_t n = std::strlen(tail);
  if (s.size() < n) return false;
  for (size_t i = 0; i < n; ++i) {
    char c = s[s.size() - n + i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != tail[i]) return false;
  }
  return true;
}

bool WriteOutput(const std::string& name, const Picture& picture) {
  const bool pam = EndsWith(name, ".pam");
  const std::string temporary = name + ".tmp";
  FILE* f = std::fopen(temporary.c_str(), "wb");
  if (!f) return false;
  const int channels = pam && picture.alpha ? 4 : 3;
  if (pam) {
    std::fprintf(f, "P7\nWIDTH %u\nHEIGHT %u\nDEPTH %d\nMAXVAL 255\nTUPLTYPE %s\nENDHDR\n", picture.width,
                 picture.height, channels, channels == 4 ? "RGB_ALPHA" : "RGB");
  } else {
    std::fprintf(f, "P6\n%u %u\n255\n", picture.width, picture.height);
  }
  std::vector<uint8_t> row(static_cast<size_t>(picture.width) * channels);
  bool ok = true;
  for (uint32_t y = 0; y < picture.height && ok; ++y) {
    const uint8_t* in = picture.rgba.data() + static_cast<size_t>(y) * picture.width * 4;
    for (uint32_t x = 0; x < picture.width; ++x) std::memcpy(&row[x * channels], in + 4 * x, channels);
    ok = std::fwrite(row.data(), 1, row.size(), f) == row.size();
  }
  ok = std::fclose(f) == 0 && ok;
  if (ok) {
    std::remove(name.c_str());
    ok = std::rename(temporary.c_str(), name.c_str()) == 0;
  }
  if (!ok) std::remove(temporary.c_str());
  return ok;
}

constexpr char kUsage[] =
    "usage: imgdump <picture (jpg, bmp, png, gif, tif, tga)> <output.ppm|output.pnm|output.pam>\n";

// Whether the JPEG data reach their end-of-image marker: the marker segments walked by their
// lengths, each scan's entropy-coded data to the marker behind it (stuffed zeros and restart
// markers belong to the data).
bool JpegReachesItsEnd(const std::vector<uint8_t>& b) {
  size_t i = 2;  // behind the start-of-image marker
  while (i + 1 < b.size()) {
    if (b[i] != 0xFF) return false;
    const uint8_t marker = b[i + 1];
    if (marker == 0xFF) {  // a fill byte before a marker
      ++i;
      continue;
    }
    i += 2;
    if (marker == 0xD9) return true;
    if (marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7)) continue;  // no length
    if (b.size() - i < 2) return false;
    const size_t length = static_cast<size_t>(b[i]) << 8 | b[i + 1];
    if (length < 2 || length > b.size() - i) return false;
    i += length;
    if (marker != 0xDA) continue;
    while (i + 1 < b.size() && !(b[i] == 0xFF && b[i + 1] != 0 && (b[i + 1] < 0xD0 || b[i + 1] > 0xD7))) ++i;
  }
  return false;
}

const char* KindName(uint32_t kind) {
  static const char* const kNames[] = {"?", "jpeg", "bmp", "png", "tga", "tiff", "gif"};
  return kind < 7 ? kNames[kind] : "?";
}

// The output name of frame n: "out.ppm" for the picture, "out-n.ppm" for its frames.
std::string FrameName(const std::string& name, uint32_t frame) {
  if (frame == 0) return name;
  const size_t dot = name.find_last_of('.');
  const size_t slash = name.find_last_of("/\\");
  const bool hasExtension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::string stem = hasExtension ? name.substr(0, dot) : name;
  return stem + "-" + std::to_string(frame) + (hasExtension ? name.substr(dot) : "");
}

// Decodes with the control's decoders and writes every frame; 0, 1 (output) or the message number.
uint32_t DumpDecoded(const std::vector<uint8_t>& bytes, uint32_t kind, const std::string& output) {
  render::DecodedImage image{};
  const uint32_t result = control::DecodePicture(kind, bytes.data(), bytes.size(), &image);
  if (result != 0) return result;
  std::printf("%s %ux%u, %u bits per pixel", KindName(kind), image.width, image.height, image.bitsPerPixel);
  if (image.frameCount != 0) {
    std::printf(", %u frames, delays %u", image.frameCount + 1, image.firstFrameDelay);
    for (uint32_t i = 0; i < image.frameCount; ++i) std::printf(" %u", image.frames[i].delay);
    std::printf(" ms");
    if (image.flags & render::kImageFlagLoop) std::printf(", loops %u", image.loopCount);
  }
  std::printf("\n");
  uint32_t status = 0;
  for (uint32_t frame = 0; frame <= image.frameCount && status == 0; ++frame) {
    Picture picture;
    picture.width = image.width;
    picture.height = image.height;
    picture.alpha = (image.flags & render::kImageFlagAlpha) != 0;
    picture.rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
    if (!control::PictureToRgba(image, frame, picture.rgba.data()) || !WriteOutput(FrameName(output, frame), picture)) {
      std::fprintf(stderr, "imgdump: cannot write %s\n", FrameName(output, frame).c_str());
      status = 1;
    }
  }
  render::FreeDecodedImage(&image);
  return status;
}

// Why a bitmap was refused, in words.
void ReportBmpRefusal(const char* name, uint32_t result, const render::BmpView& view) {
  if (result == render::kBmpUnsupportedCompression) {
    const char* compression = render::BmpCompressionName(view.compression);
    if (compression) {
      std::fprintf(stderr, "imgdump: %s: %s compression is not supported (error %u)\n", name, compression, result);
    } else {
      std::fprintf(stderr, "imgdump: %s: compression %u is not supported (error %u)\n", name, view.compression, result);
    }
  } else if (result == render::kBmpTooLarge) {
    std::fprintf(stderr, "imgdump: %s: the bitmap has more than 8192 x 8192 pixels (error %u)\n", name, result);
  } else {
    std::fprintf(stderr, "imgdump: %s: not a readable bitmap (error %u)\n", name, result);
  }
}

uint32_t DecodeBmpPicture(const char* name, const std::vector<uint8_t>& bytes, Picture* picture) {
  render::BmpView view{};
  uint32_t result = render::ReadBmp(bytes.data(), bytes.size(), &view);
  if (result != 0) {
    ReportBmpRefusal(name, result, view);
    return result;
  }
  picture->width = view.width;
  picture->height = view.height;
  picture->alpha = view.masks[3] != 0;
  picture->rgba.resize(static_cast<size_t>(view.width) * view.height * 4);
  uint8_t* out = picture->rgba.data();
  for (uint32_t y = 0; y < view.height; ++y) {
    for (uint32_t x = 0; x < view.width; ++x, out += 4) {
      uint32_t argb = render::BmpPixel(view, x, y);
      out[0] = static_cast<uint8_t>(argb >> 16), out[1] = static_cast<uint8_t>(argb >> 8);
      out[2] = static_cast<uint8_t>(argb), out[3] = static_cast<uint8_t>(argb >> 24);
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (tools::AskedForHelp(argc, argv)) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  if (argc != 3) {
    std::fputs(kUsage, stderr);
    return 2;
  }
  if (!EndsWith(argv[2], ".ppm") && !EndsWith(argv[2], ".pnm") && !EndsWith(argv[2], ".pam")) {
    std::fprintf(stderr, "imgdump: %s: the output is written as PPM (.ppm, .pnm) or PAM (.pam) only\n", argv[2]);
    return 2;
  }
  std::vector<uint8_t> bytes;
  if (!ReadFile(argv[1], &bytes)) {
    std::fprintf(stderr, "imgdump: cannot read %s\n", argv[1]);
    return 1;
  }
  const uint32_t kind = control::SniffPictureKind(bytes.data(), bytes.size());
  if (kind == render::kImageKindBitmap) {
    Picture picture;
    if (DecodeBmpPicture(argv[1], bytes, &picture) != 0) return 2;  // the refusal is reported
    std::printf("bmp %ux%u\n", picture.width, picture.height);
    if (!WriteOutput(argv[2], picture)) {
      std::fprintf(stderr, "imgdump: cannot write %s\n", argv[2]);
      return 1;
    }
    return 0;
  }
  const uint32_t result = DumpDecoded(bytes, kind, argv[2]);
  if (result > 1) {
    const char* text = control::PictureMessageText(result);
    std::fprintf(stderr, "imgdump: %s (%s): message %u: %s\n", argv[1], KindName(kind), result,
                 text ? tools::Windows1252ToUtf8(text).c_str() : "out of memory");
    return 2;
  }
  if (result == 0 && kind == render::kImageKindJpeg && !JpegReachesItsEnd(bytes)) {
    std::fprintf(stderr,
                 "imgdump: %s: the JPEG data end before the end-of-image marker (cut short); %s shows the "
                 "part that was there\n",
                 argv[1], argv[2]);
    return 1;
  }
  return static_cast<int>(result);
}
