// Helpers of the video decoder tests: running the Debian reference tools, decoding files with the
// engine's decoder, and comparing pictures.
#pragma once
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/video/vdec_tool.h"

namespace media {

namespace videotest {

// True when the shell can run the tool (never under Windows, where the Debian tools are absent).
inline bool HaveTool(const char* name) {
#if defined(_WIN32)
  (void)name;
  return false;
#else
  std::string cmd = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
#endif
}

// True only for exit status 0. For a pipeline the shell reports the status of the last command,
// and the redirection added here also binds to that one alone.
inline bool Run(const std::string& cmd) {
#if defined(_WIN32)
  (void)cmd;
  return false;
#else
  return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0;
#endif
}

// Collects standard output only and does not report the exit status; a pipe that cannot be opened
// gives an empty string, as does Windows.
inline std::string RunOutput(const std::string& cmd) {
  std::string out;
#if !defined(_WIN32)
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return out;
  char buf[256];
  while (std::fgets(buf, sizeof buf, p)) out += buf;
  pclose(p);
#else
  (void)cmd;
#endif
  return out;
}

// A scratch folder removed at the end.
struct TempDir {
  std::filesystem::path path;
  TempDir() {
    // Two live objects have different addresses, so their folders differ within one process.
    path = std::filesystem::temp_directory_path() /
           ("sandrel-video-" + std::to_string(reinterpret_cast<uintptr_t>(this)) + "-" + std::to_string(std::rand()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    // The overload with an error code does not throw on a file system error, which would end the
    // program from a destructor.
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::string operator/(const std::string& name) const { return (path / name).string(); }
};

struct DecodedVideo {
  bool opened = false;
  uint32_t width = 0, height = 0, chromaFormat = 1;
  std::vector<std::vector<uint8_t>> frames;  // cropped planar YUV per picture
  VideoDecodeStats stats;
  VideoDecoderCounters counters;
};

// Rows are stepped by the coded width but only the displayed part is copied. Chroma sizes round
// up: 100 x 75 in 4:2:0 gives planes of 50 x 38. Chroma width is halved in every case, so this
// fits 4:2:0 and 4:2:2.
inline std::vector<uint8_t> CropYuv(const VideoPicture& p, uint32_t width, uint32_t height) {
  uint32_t cw = (width + 1) / 2, ch = p.chromaFormat == 1 ? (height + 1) / 2 : height;
  std::vector<uint8_t> out;
  out.reserve(size_t(width) * height + 2 * size_t(cw) * ch);
  for (uint32_t y = 0; y < height; ++y)
    out.insert(out.end(), p.y + size_t(y) * p.width, p.y + size_t(y) * p.width + width);
  for (const uint8_t* plane : {p.cb, p.cr})
    for (uint32_t y = 0; y < ch; ++y)
      out.insert(out.end(), plane + size_t(y) * p.chromaWidth, plane + size_t(y) * p.chromaWidth + cw);
  return out;
}

// A negative mmx keeps the decoder's own choice. If opening fails, the result keeps its defaults,
// with opened false.
inline DecodedVideo DecodeBytes(const std::vector<uint8_t>& bytes, int mmx = -1, uint32_t ring = kVideoReaderSize) {
  DecodedVideo v;
  MemoryMedium medium{bytes.data(), bytes.size()};
  VideoMedium m;
  if (OpenVideoMedium(ReadMemoryMedium, &medium, &m, ring) != 0) return v;
  // Set before the first picture, so that one set of routines decodes the whole stream.
  if (mmx >= 0) SetVideoDecoderMmx(m.decoder, mmx);
  v.opened = true;
  VideoSequenceInfo info;
  GetVideoSequenceInfo(m.decoder, &info);
  v.width = info.width;
  v.height = info.height;
  v.chromaFormat = info.chromaFormat;
  DecodeAllPictures(
      m.decoder, [&](const VideoPicture& p) { v.frames.push_back(CropYuv(p, v.width, v.height)); }, &v.stats);
  // Must be read before the medium is closed.
  GetVideoDecoderCounters(m.decoder, &v.counters);
  CloseVideoMedium(&m);
  return v;
}

// Identical or empty input gives 99 instead of infinity, which keeps averages finite. If every
// byte is off by one, the result is 10 log10(65025), about 48.1 dB.
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) {
    double d = double(a[i]) - double(b[i]);
    sum += d * d;
  }
  if (sum == 0) return 99.0;
  return 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

}  // namespace videotest

}  // namespace media
