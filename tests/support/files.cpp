/*
 * Reads and writes whole files through two private templates or helpers, ReadWhole and WriteWhole,
 * which the public overloads wrap for vectors, strings and views. The plain readers drop the
 * success flag and rely on the container being empty after a failed open. UniqueTempPath stands
 * apart and only composes a name.
 */
#include "tests/support/files.h"

#include <fstream>
#include <iterator>
#include <random>

namespace tests {

namespace {

template <typename Bytes>
bool ReadWhole(const std::filesystem::path& path, Bytes* bytes) {
  bytes->clear();
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (in.bad()) {
    bytes->clear();
    return false;
  }
  return true;
}

bool WriteWhole(const std::filesystem::path& path, const char* data, size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  out.write(data, static_cast<std::streamsize>(size));
  // Closing flushes what the stream still buffers, so the test below also catches an error that
  // shows up only then, such as a full disk.
  out.close();
  return !out.fail();
}

}  // namespace

bool ReadFileInto(const std::filesystem::path& path, std::vector<uint8_t>* bytes) { return ReadWhole(path, bytes); }

bool ReadFileInto(const std::filesystem::path& path, std::string* bytes) { return ReadWhole(path, bytes); }

std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path) {
  std::vector<uint8_t> bytes;
  ReadWhole(path, &bytes);
  return bytes;
}

std::string ReadFileString(const std::filesystem::path& path) {
  std::string bytes;
  ReadWhole(path, &bytes);
  return bytes;
}

bool WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes) {
  return WriteWhole(path, reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool WriteFileBytes(const std::filesystem::path& path, std::string_view bytes) {
  return WriteWhole(path, bytes.data(), bytes.size());
}

std::filesystem::path UniqueTempPath(const std::string& prefix) {
  std::random_device random;
  // Two draws are joined as decimal digits: 12 and 345 give "prefix-12345".
  return std::filesystem::temp_directory_path() / (prefix + "-" + std::to_string(random()) + std::to_string(random()));
}

}  // namespace tests
