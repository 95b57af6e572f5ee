// The operating-system services that the portable engine code calls: files read through the
// byte-source interface, whole-file reading and writing, folder walks, the current folder, a
// recursive lock and the millisecond tick count. base/win/os_win.cpp implements them over Win32
// (ANSI names, as the rest of the system); base/os_std.cpp is the stand-in of the native
// build over the C++ standard library (names with '\\' or '/' separators).
//
// No operation changes the current folder. Names are ANSI texts of at most kMaxPathLength - 1
// characters; a longer name fails cleanly (ERROR_FILENAME_EXCED_RANGE).
//
// Memory: OpenFileSource hands out a ByteSource the caller deletes; LoadFile hands out an
// OwnMemBlock the caller frees.
#pragma once
#include <cstdint>

#include "base/byte_source.h"
#include "base/status.h"

namespace base {

inline constexpr uint32_t kMaxPathLength = 260;  // MAX_PATH: the path buffers of the system
// Folder levels that ForEachSubfolderRecursive descends at most.
inline constexpr int32_t kMaxFolderDepth = 32;

// Opens a file for reading (other readers allowed). Null and the system error in *error on failure.
ByteSource* OpenFileSource(const char* name, uint32_t* error);

// 0, the open file and its size; or the system error. E_INVALIDARG for a null name or handle.
StatusCode OpenFileForRead(const char* name, ByteSource** handle, uint64_t* size);
// 0 and a new block with the whole file (an empty file gives an empty block); E_INVALIDARG for a
// null name or block variable; otherwise the system's error (a file larger than a block can hold:
// ERROR_NOT_ENOUGH_MEMORY 8). size is optional.
StatusCode LoadFile(const char* name, void** block, uint32_t* size);
// The same for a file of at most `maxBytes` bytes: a longer one is refused before anything is
// allocated (ERROR_NOT_ENOUGH_MEMORY 8).
StatusCode LoadFileLimited(const char* name, uint32_t maxBytes, void** block, uint32_t* size);
// Writes the file under a temporary name beside it and renames it over the target when complete.
// 0; E_INVALIDARG for a null name or buffer; E_FAIL for a short write; or the system error. A
// failure leaves no half-written file.
StatusCode SaveFile(const char* name, const void* buffer, uint32_t size);

// Folder walks. Callbacks receive the full path of each entry (the folder, the system's separator,
// the entry's name) and return 0 to stop the walk.
using FileCallback = int32_t (*)(const char* path, void* user);
using FolderDepthCallback = int32_t (*)(const char* path, void* user, int32_t depth);
// Matches of `pattern` (the system's wildcards * and ?, without case) that are not folders. 1 after
// the last match, 0 when the folder cannot be read or nothing matches.
int32_t ForEachFile(const char* folder, const char* pattern, FileCallback callback, void* user);
// Every folder entry other than "." and ".."; the number of subfolders.
int32_t ForEachSubfolder(const char* folder, FileCallback callback, void* user);
// The same, descending into each subfolder with depth + 1 up to kMaxFolderDepth; links (symbolic
// links, junctions) are reported but not entered. The number of subfolders met, all levels.
int32_t ForEachSubfolderRecursive(const char* folder, FolderDepthCallback callback, void* user, int32_t depth);

// The current folder (without a trailing separator unless it is a root). false when it does not fit.
bool GetCurrentFolder(char* buffer, uint32_t size);

// Milliseconds since an arbitrary start (GetTickCount).
uint32_t GetTickCountMs();

// A recursive lock (a critical section).
class OsLock {
 public:
  OsLock();
  ~OsLock();
  OsLock(const OsLock&) = delete;
  OsLock& operator=(const OsLock&) = delete;
  void Enter();
  void Leave();

 private:
  void* impl_;
};

// Wildcard match of the system's file patterns (* any run, ? one character), without case.
bool MatchFilePattern(const char* pattern, const char* name);

}  // namespace base
