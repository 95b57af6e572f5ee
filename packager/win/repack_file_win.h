// The files of the output writer: a template program mapped for reading (others may read it, nobody
// may write it meanwhile), and an output written to a temporary file beside its final name and renamed
// over it once every byte is written (a failure removes the temporary file and leaves an existing
// output untouched).
//
// Memory: MappedFile owns its handles and view and releases them when destroyed; the pieces handed to
// WriteFileReplacing stay the caller's.
#pragma once
#include <windows.h>

#include <cstdint>
#include <span>
#include <string>

#include "packager/output_pieces.h"

namespace packager {

class MappedFile {
 public:
  MappedFile() = default;
  ~MappedFile();
  MappedFile(const MappedFile&) = delete;
  MappedFile& operator=(const MappedFile&) = delete;

  // ERROR_SUCCESS, or the system's error when the file cannot be opened or mapped.
  DWORD Open(const char* path);
  std::span<const uint8_t> Bytes() const { return {view_, size_}; }

 private:
  HANDLE file_ = INVALID_HANDLE_VALUE;
  HANDLE mapping_ = nullptr;
  const uint8_t* view_ = nullptr;
  size_t size_ = 0;
};

// Writes the pieces back to back to a temporary file in the output's folder and renames it to
// `outputPath`, replacing an existing file. false with the reason (English) on any failure, with
// nothing left behind.
bool WriteFileReplacing(const char* outputPath, std::span<const std::span<const uint8_t>> pieces, std::string* reason);
// The same with the pieces handed out by a producer (packager/output_pieces.h); a producer that fails
// fails the write.
bool WriteFileReplacing(const char* outputPath, const PieceProducer& pieces, std::string* reason);

}  // namespace packager
