// Helpers of the media tests: running Debian's reference tools, temporary files, 16-bit PCM files,
// and sources over memory. Whole files are read and written with tests/support/files.h.
#pragma once
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "media/stream_source.h"
#include "tests/support/files.h"

#ifdef _WIN32
#include <process.h>
#define SANDREL_GETPID _getpid
#else
#include <unistd.h>

#define SANDREL_GETPID getpid
#endif

namespace media {

namespace mediatest {

inline bool HaveTool(const std::string& tool) {
#ifdef _WIN32
  (void)tool;
  return false;  // the reference tools are Linux programs; fixtures come from them only natively
#else
  std::string cmd = "command -v " + tool + " >/dev/null 2>&1";
  return std::system(cmd.c_str()) == 0;
#endif
}

inline bool RunCommand(const std::string& cmd) {
  std::string full = "( " + cmd + " ) >/dev/null 2>&1";
  return std::system(full.c_str()) == 0;
}

// A per-process temporary folder, removed when the process ends.
inline const std::filesystem::path& TempDir() {
  static struct Holder {
    std::filesystem::path path;
    Holder() {
      path = std::filesystem::temp_directory_path() / ("sandrel-media-" + std::to_string(SANDREL_GETPID()));
      std::filesystem::create_directories(path);
    }
    ~Holder() {
      std::error_code ec;
      std::filesystem::remove_all(path, ec);
    }
  } holder;
  return holder.path;
}

inline std::string Tmp(const std::string& name) { return (TempDir() / name).string(); }

inline std::vector<int16_t> ReadPcm16(const std::string& path) {
  auto bytes = tests::ReadFileBytes(path);
  std::vector<int16_t> s(bytes.size() / 2);
  for (size_t i = 0; i < s.size(); ++i) s[i] = int16_t(bytes[2 * i] | (bytes[2 * i + 1] << 8));
  return s;
}

// Reads the whole selected stream from a source in requests of `chunk` bytes.
inline std::vector<uint8_t> ReadAll(StreamSource* src, uint32_t chunk) {
  std::vector<uint8_t> out;
  std::vector<uint8_t> buf(chunk);
  for (;;) {
    uint32_t got = src->Read(buf.data(), chunk);
    if (got == 0) break;
    out.insert(out.end(), buf.begin(), buf.begin() + got);
  }
  return out;
}

// What the engine shows for a flat colour 0xRRGGBB that ffmpeg coded in studio-range Y'CbCr (ITU-R
// BT.601): red, green and blue as the engine's own integer coefficients turn it back (blue comes out
// lower than the source's).
inline std::array<double, 3> EngineColourOfFfmpegRgb(uint32_t rgb) {
  const double r = (rgb >> 16) & 0xFF, g = (rgb >> 8) & 0xFF, b = rgb & 0xFF;
  const double y = 16 + (65.481 * r + 128.553 * g + 24.966 * b) / 255;
  const double cb = 128 + (-37.797 * r - 74.203 * g + 112.0 * b) / 255;
  const double cr = 128 + (112.0 * r - 93.786 * g - 18.214 * b) / 255;
  const double l = 298 * (y - 16) / 256;
  return {l + 359 * (cr - 128) / 256, l - (88 * (cb - 128) + 183 * (cr - 128)) / 256, l + 454 * (cb - 128) / 256};
}

struct Found {
  std::vector<StreamInfo> streams;
  static void Callback(const StreamInfo* info, void* user) { static_cast<Found*>(user)->streams.push_back(*info); }
};

}  // namespace mediatest

}  // namespace media
