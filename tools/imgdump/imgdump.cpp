// imgdump: decodes a picture the player reads (JPEG, BMP) and writes it as a PPM file, or as a PAM
// file when the output name ends in ".pam" (with an alpha channel when the picture has one).
//
//   imgdump <picture> <output.ppm|output.pam>
//
// A decoder failure prints the decoder's message number and text and exits with 2; unreadable input or
// unwritable output exits with 1. The output is written to a temporary name and renamed when complete.
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "render/bmp.h"
#include "render/decoded_image.h"
#include "render/jpeg.h"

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

uint32_t DecodeJpegPicture(const std::vector<uint8_t>& bytes, Picture* picture) {
  render::DecodedImage image{};
  uint32_t result = render::DecodeJpeg(bytes.data(), bytes.size(), &image);
  if (result != render::kJpegOk) return result;
  picture->width = image.width;
  picture->height = image.height;
  picture->rgba.resize(static_cast<size_t>(image.width) * image.height * 4);
  const uint8_t* pixels = static_cast<const uint8_t*>(image.pixels);
  for (uint32_t y = 0; y < image.height; ++y) {
    const uint8_t* in = pixels + static_cast<size_t>(image.height - 1 - y) * image.stride;  // bottom-up
    uint8_t* out = picture->rgba.data() + static_cast<size_t>(y) * image.width * 4;
    for (uint32_t x = 0; x < image.width; ++x, in += 3, out += 4) {
      out[0] = in[2], out[1] = in[1], out[2] = in[0], out[3] = 255;
    }
  }
  render::FreeDecodedImage(&image);
  return 0;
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
  if (argc != 3) {
    std::fprintf(stderr, "usage: imgdump <picture.jpg|picture.bmp> <output.ppm|output.pam>\n");
    return 1;
  }
  std::vector<uint8_t> bytes;
  if (!ReadFile(argv[1], &bytes)) {
    std::fprintf(stderr, "imgdump: cannot read %s\n", argv[1]);
    return 1;
  }
  Picture picture;
  uint32_t result = 0;
  // The player's sniffing: FF D8 is JPEG, "BM" is a bitmap; anything else goes to the JPEG decoder,
  // which names the fault.
  if (bytes.size() >= 2 && bytes[0] == 'B' && bytes[1] == 'M') {
    result = DecodeBmpPicture(argv[1], bytes, &picture);
    if (result != 0) return 2;
  } else {
    result = DecodeJpegPicture(bytes, &picture);
    if (result != 0) {
      const char* text = render::JpegMessageText(result);
      std::fprintf(stderr, "imgdump: %s: message %u: %s\n", argv[1], result, text ? text : "out of memory");
      return 2;
    }
  }
  if (!WriteOutput(argv[2], picture)) {
    std::fprintf(stderr, "imgdump: cannot write %s\n", argv[2]);
    return 1;
  }
  return 0;
}
