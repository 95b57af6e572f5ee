// Helpers of the control's picture tests: a decoded picture as plain RGBA rows, small writers of the
// formats (PNG with stored or caller-made zlib data and any filter, GIF with LZW, little TIFF and TGA
// files) so that every case is built in the test, and a temporary folder for the reference tools.
#pragma once
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

#include "control/image/inflate.h"
#include "control/image/picture.h"
#include "render/decoded_image.h"

namespace control::image_test {

// --- Decoded pictures as RGBA --------------------------------------------------------------------

struct Rgba {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> bytes;  // top row first, R, G, B, A
};

// Pixels of the picture itself (frame 0) or of frame n (1-based), through the loader's conversion.
inline Rgba ToRgba(const render::DecodedImage& image, uint32_t frame = 0) {
  Rgba out;
  out.width = image.width;
  out.height = image.height;
  out.bytes.resize(size_t{image.width} * image.height * 4);
  if (!PictureToRgba(image, frame, out.bytes.data())) out.bytes.clear();
  return out;
}

// --- Byte writers ---------------------------------------------------------------------------------

inline void PutBe32(std::vector<uint8_t>& v, uint32_t x) {
  for (int s = 24; s >= 0; s -= 8) v.push_back(static_cast<uint8_t>(x >> s));
}
inline void PutLe16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x));
  v.push_back(static_cast<uint8_t>(x >> 8));
}
inline void PutBe16(std::vector<uint8_t>& v, uint32_t x) {
  v.push_back(static_cast<uint8_t>(x >> 8));
  v.push_back(static_cast<uint8_t>(x));
}
inline void PutLe32(std::vector<uint8_t>& v, uint32_t x) {
  PutLe16(v, x & 0xFFFF);
  PutLe16(v, x >> 16);
}

// A zlib stream of stored blocks (at most `blockSize` bytes each, an empty final block when asked).
inline std::vector<uint8_t> ZlibStored(const std::vector<uint8_t>& data, size_t blockSize = 65535,
                                       bool emptyFinal = false) {
  std::vector<uint8_t> z = {0x78, 0x01};
  size_t pos = 0;
  do {
    const size_t n = std::min(blockSize, data.size() - pos);
    const bool final = !emptyFinal && pos + n == data.size();
    z.push_back(final ? 1 : 0);
    PutLe16(z, static_cast<uint32_t>(n));
    PutLe16(z, static_cast<uint32_t>(~n & 0xFFFF));
    z.insert(z.end(), data.begin() + pos, data.begin() + pos + n);
    pos += n;
  } while (pos < data.size());
  if (emptyFinal) z.insert(z.end(), {1, 0, 0, 0xFF, 0xFF});
  PutBe32(z, Adler32(1, data.data(), data.size()));
  return z;
}

inline uint32_t Crc32(const uint8_t* p, size_t n) {
  uint32_t c = 0xFFFFFFFF;
  for (size_t i = 0; i < n; ++i) {
    c ^= p[i];
    for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1)));
  }
  return ~c;
}

inline void PutChunk(std::vector<uint8_t>& png, const char* type, const std::vector<uint8_t>& body) {
  PutBe32(png, static_cast<uint32_t>(body.size()));
  const size_t start = png.size();
  png.insert(png.end(), type, type + 4);
  png.insert(png.end(), body.begin(), body.end());
  PutBe32(png, Crc32(png.data() + start, png.size() - start));
}

inline std::vector<uint8_t> PngHeaderChunk(uint32_t w, uint32_t h, uint32_t depth, uint32_t colourType,
                                           uint32_t interlace) {
  std::vector<uint8_t> b;
  PutBe32(b, w);
  PutBe32(b, h);
  b.insert(b.end(),
           {static_cast<uint8_t>(depth), static_cast<uint8_t>(colourType), 0, 0, static_cast<uint8_t>(interlace)});
  return b;
}

// A PNG file from its zlib data, split into IDAT chunks of `idatSize`.
inline std::vector<uint8_t> MakePng(uint32_t w, uint32_t h, uint32_t depth, uint32_t colourType, uint32_t interlace,
                                    const std::vector<uint8_t>& zlib, const std::vector<uint8_t>& palette = {},
                                    size_t idatSize = 1 << 20) {
  std::vector<uint8_t> png = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  PutChunk(png, "IHDR", PngHeaderChunk(w, h, depth, colourType, interlace));
  if (!palette.empty()) PutChunk(png, "PLTE", palette);
  for (size_t pos = 0; pos < zlib.size(); pos += idatSize) {
    PutChunk(png, "IDAT",
             std::vector<uint8_t>(zlib.begin() + pos, zlib.begin() + std::min(zlib.size(), pos + idatSize)));
  }
  PutChunk(png, "IEND", {});
  return png;
}

// --- Reference tools (native) ---------------------------------------------------------------------

#ifndef _WIN32
inline bool HaveTools(std::initializer_list<const char*> tools) {
  for (const char* tool : tools) {
    if (std::system((std::string("command -v ") + tool + " >/dev/null 2>&1").c_str()) != 0) return false;
  }
  return true;
}

inline bool RunCommand(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sandrel-control-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    path_ = mkdtemp(buffer.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }
  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};
#endif

}  // namespace control::image_test
