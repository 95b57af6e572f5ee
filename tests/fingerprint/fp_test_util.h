// Shared helpers of the fingerprint tests: byte literals, stderr capture, temporary files and the
// Python reference runner (skipped where no suitable python3 is found, e.g. under Wine).
#pragma once
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <iostream>
#include <iterator>
#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace fingerprint {

namespace fptest {

using Bytes = std::vector<uint8_t>;

inline Bytes B(std::initializer_list<int> values) {
  Bytes out;
  for (int v : values) out.push_back(uint8_t(v));
  return out;
}

inline Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

inline Bytes Cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& part : parts) out.insert(out.end(), part.begin(), part.end());
  return out;
}

inline std::string AsString(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }
inline Bytes FromString(const std::string& s) { return Bytes(s.begin(), s.end()); }

// Redirects std::cerr (or std::cout) into a string for the lifetime of the object.
class Capture {
 public:
  explicit Capture(std::ostream& stream = std::cerr) : stream(stream), old(stream.rdbuf(buffer.rdbuf())) {}
  ~Capture() { stream.rdbuf(old); }
  std::string text() const { return buffer.str(); }

 private:
  std::ostream& stream;
  std::ostringstream buffer;
  std::streambuf* old;
};

class TempDir {
 public:
  TempDir() {
    std::random_device rd;
    path = std::filesystem::temp_directory_path() / ("fptest-" + std::to_string(rd()) + std::to_string(rd()));
    std::filesystem::create_directories(path);
  }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path, ec);
  }
  std::filesystem::path operator/(const std::string& name) const { return path / name; }
  std::filesystem::path path;
};

inline Bytes ReadFile(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

inline void WriteFile(const std::filesystem::path& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

inline int RunCommand(const std::string& command) {
#ifdef _WIN32
  return -1;  // the reference tools are Linux programs; the Windows build skips them
#else
  return std::system((command + " >/dev/null 2>&1").c_str());
#endif
}

// A python3 that can import the given modules, or an empty text.
inline std::string FindPython(const std::string& modules) {
  std::vector<std::string> candidates;
  if (const char* env = std::getenv("SANDREL_PYTHON")) candidates.push_back(env);
  candidates.push_back("/usr/bin/python3");
  candidates.push_back("python3");
  for (const std::string& python : candidates)
    if (RunCommand(python + " -c 'import " + modules + "'") == 0) return python;
  return {};
}

}  // namespace fptest

}  // namespace fingerprint
