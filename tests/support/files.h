// Whole-file reads and writes for tests, benchmarks and fixture builders: a file's bytes into a
// std::vector<uint8_t> or a std::string, and bytes written out as a new file. Files are opened in
// binary mode (no line-ending translation, also under Windows); paths are std::filesystem paths, so
// narrow and wide names both work.
//
// Reads return everything the file holds; the plain forms give an empty result for a file that
// cannot be read, the ReadFileInto forms tell that case apart from an empty file. Nothing is
// allocated beyond the returned containers.
#pragma once
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace tests {

// The whole file; empty when it cannot be opened or read.
std::vector<uint8_t> ReadFileBytes(const std::filesystem::path& path);
std::string ReadFileString(const std::filesystem::path& path);

// The whole file into `bytes` (replacing what it held); false, with `bytes` empty, when the file
// cannot be opened or read.
bool ReadFileInto(const std::filesystem::path& path, std::vector<uint8_t>* bytes);
bool ReadFileInto(const std::filesystem::path& path, std::string* bytes);

// Creates or replaces the file with exactly `bytes`; false when it cannot be written completely.
bool WriteFileBytes(const std::filesystem::path& path, std::span<const uint8_t> bytes);
bool WriteFileBytes(const std::filesystem::path& path, std::string_view bytes);

// A path under the temporary folder that no other process uses (test runs of other clones share the
// folder): `prefix`, a dash and a random number. Nothing is created.
std::filesystem::path UniqueTempPath(const std::string& prefix);

}  // namespace tests
