#include "packager/win/repack_file_win.h"

#include <algorithm>
#include <string>

namespace packager {

namespace {

// One WriteFile call hands the system at most this much (its count is 32-bit).
constexpr size_t kWriteChunk = 16u << 20;
// Prefix of the temporary file's name (GetTempFileName takes three characters).
constexpr char kTempPrefix[] = "cvt";

std::string SystemError(const char* what, DWORD error) {
  return std::string(what) + " (system error " + std::to_string(error) + ")";
}

// The folder part of a path (without its separator), or "." for a bare name.
std::string FolderOf(const std::string& path) {
  const size_t slash = path.find_last_of("\\/");
  if (slash == std::string::npos) return ".";
  if (slash == 0 || (slash == 2 && path[1] == ':')) return path.substr(0, slash + 1);
  return path.substr(0, slash);
}

bool WriteAll(HANDLE file, std::span<const uint8_t> bytes) {
  while (!bytes.empty()) {
    const DWORD count = static_cast<DWORD>(std::min(bytes.size(), kWriteChunk));
    DWORD written = 0;
    if (!WriteFile(file, bytes.data(), count, &written, nullptr) || written != count) return false;
    bytes = bytes.subspan(count);
  }
  return true;
}

}  // namespace

MappedFile::~MappedFile() {
  if (view_ != nullptr) UnmapViewOfFile(view_);
  if (mapping_ != nullptr) CloseHandle(mapping_);
  if (file_ != INVALID_HANDLE_VALUE) CloseHandle(file_);
}

DWORD MappedFile::Open(const char* path) {
  file_ = CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file_ == INVALID_HANDLE_VALUE) return GetLastError();
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file_, &size)) return GetLastError();
  // A program file above the largest image cannot be a template; an empty one cannot be mapped.
  if (size.QuadPart <= 0 || static_cast<uint64_t>(size.QuadPart) >= (1ull << 31)) return ERROR_BAD_EXE_FORMAT;
  mapping_ = CreateFileMappingA(file_, nullptr, PAGE_READONLY, 0, 0, nullptr);
  if (mapping_ == nullptr) return GetLastError();
  view_ = static_cast<const uint8_t*>(MapViewOfFile(mapping_, FILE_MAP_READ, 0, 0, 0));
  if (view_ == nullptr) return GetLastError();
  size_ = static_cast<size_t>(size.QuadPart);
  return ERROR_SUCCESS;
}

bool WriteFileReplacing(const char* outputPath, std::span<const std::span<const uint8_t>> pieces, std::string* reason) {
  return WriteFileReplacing(
      outputPath,
      [pieces](const PieceSink& sink) {
        for (std::span<const uint8_t> piece : pieces) {
          if (!sink(piece)) return false;
        }
        return true;
      },
      reason);
}

bool WriteFileReplacing(const char* outputPath, const PieceProducer& pieces, std::string* reason) {
  char temp[MAX_PATH];
  const std::string folder = FolderOf(outputPath);
  if (GetTempFileNameA(folder.c_str(), kTempPrefix, 0, temp) == 0) {
    *reason = SystemError("cannot create a file in the output's folder", GetLastError());
    return false;
  }
  // Nobody else may write the file while it is written.
  HANDLE file = CreateFileA(temp, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    *reason = SystemError("cannot open the temporary output file", GetLastError());
    DeleteFileA(temp);
    return false;
  }
  bool sinkFailed = false;
  bool written = pieces([&](std::span<const uint8_t> piece) {
    sinkFailed = !WriteAll(file, piece);
    return !sinkFailed;
  });
  // A system error of the writes, or the producer's own failure (a piece it could not make).
  DWORD error = written ? ERROR_SUCCESS : sinkFailed ? GetLastError() : ERROR_READ_FAULT;
  if (!CloseHandle(file) && written) {
    written = false;
    error = GetLastError();
  }
  if (!written) {
    *reason = SystemError("cannot write the output file", error);
    DeleteFileA(temp);
    return false;
  }
  if (!MoveFileExA(temp, outputPath, MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    *reason = SystemError("cannot replace the output file", GetLastError());
    DeleteFileA(temp);
    return false;
  }
  return true;
}

}  // namespace packager
