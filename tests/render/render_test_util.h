// Small helpers shared by the picture decoder tests: fixture paths, hashing, and running the Debian
// reference tools. Whole files are read with tests/support/files.h.
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/files.h"
#include "tests/support/source_dir.h"

namespace render {

namespace render_test {

inline std::filesystem::path FixturePath(const std::string& name) {
  return tests::SourceDir() / "tests" / "render" / "data" / name;
}

// The names bmp_test.cpp still uses for the shared helpers.
using tests::SourceDir;
inline std::vector<uint8_t> ReadAll(const std::filesystem::path& path) { return tests::ReadFileBytes(path); }

// FNV-1a, 64 bits.
inline uint64_t Fnv1a(const uint8_t* data, size_t size) {
  uint64_t h = 0xcbf29ce484222325ull;
  for (size_t i = 0; i < size; ++i) {
    h ^= data[i];
    h *= 0x100000001b3ull;
  }
  return h;
}

#ifndef _WIN32
// True when every named program is on the PATH.
inline bool HaveTools(std::initializer_list<const char*> tools) {
  for (const char* tool : tools) {
    std::string command = std::string("command -v ") + tool + " >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
  }
  return true;
}

inline bool Run(const std::string& command) { return std::system((command + " 2>/dev/null").c_str()) == 0; }

// A fresh folder under the system's temporary folder, removed with the object.
class TempDir {
 public:
  TempDir() {
    std::string pattern = (std::filesystem::temp_directory_path() / "sandrel-render-XXXXXX").string();
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    path_ = mkdtemp(buffer.data());
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  std::string operator/(const std::string& name) const { return (path_ / name).string(); }

 private:
  std::filesystem::path path_;
};
#endif

}  // namespace render_test

}  // namespace render
