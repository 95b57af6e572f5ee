// The OS layer over Win32: files through CreateFileA/ReadFile, walks through FindFirstFileA, the
// lock as a critical section.
#include <windows.h>

#include <cstring>
#include <string>

#include "base/os.h"
#include "base/os_walk.h"

namespace base {

namespace {

// Owns the handle until destruction. The size is taken once at opening and bounds every read.
class Win32FileSource final : public ByteSource {
 public:
  Win32FileSource(HANDLE file, uint64_t size) : file_(file), size_(size) {}
  ~Win32FileSource() override { CloseHandle(file_); }
  bool Read(uint64_t offset, void* buffer, uint32_t count) override {
    // Subtracting avoids the wrap that offset + count could have. With size 100 and offset 90, a
    // count of 10 passes and 11 fails.
    if (offset > size_ || count > size_ - offset) return false;
    auto* out = static_cast<uint8_t*>(buffer);
    while (count > 0) {
      OVERLAPPED at{};
      // Each read carries its own position, split into 32-bit halves: 0x100000010 gives Offset
      // 0x10 and OffsetHigh 1.
      at.Offset = static_cast<DWORD>(offset);
      at.OffsetHigh = static_cast<DWORD>(offset >> 32);
      DWORD got = 0;
      // Zero bytes means the end of the file came early; without this test the loop would never
      // finish. On failure the buffer may already be partly filled.
      if (!ReadFile(file_, out, count, &got, &at) || got == 0) return false;
      out += got;
      offset += got;
      count -= got;
    }
    return true;
  }
  uint64_t Size() const override { return size_; }

 private:
  HANDLE file_;
  uint64_t size_;
};

bool Fits(const char* name) { return std::strlen(name) < kMaxPathLength; }

// The separator is added only when needed, so "C:\" does not get a second one. An empty folder
// leaves the bare name, relative to the current folder.
std::string Join(const char* folder, const char* name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '\\';
  return path + name;
}

bool IsDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// Calls visit(findData) for every entry of folder matching pattern; false when nothing could be read.
template <class Visit>
bool Walk(const char* folder, const char* pattern, Visit&& visit) {
  std::string query = Join(folder, pattern);
  if (query.size() >= kMaxPathLength) return false;
  WIN32_FIND_DATAA data;
  HANDLE find = FindFirstFileA(query.c_str(), &data);
  if (find == INVALID_HANDLE_VALUE) return false;
  do {
    // Stopping early still returns true: the result tells whether the listing opened, not whether
    // it was completed.
    if (!visit(data)) break;
  } while (FindNextFileA(find, &data));
  FindClose(find);
  return true;
}

}  // namespace

// Reports each folder before its contents. The count includes the folder whose callback returned
// 0. `stop` is only ever set, so the caller must clear it first; it also carries the stop up
// through all recursion levels.
int32_t WalkSubfolders(const char* folder, FolderDepthCallback callback, void* user, int32_t depth, bool recurse,
                       bool* stop) {
  int32_t count = 0;
  Walk(folder, "*", [&](const WIN32_FIND_DATAA& data) {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0 || IsDots(data.cFileName)) return true;
    std::string path = Join(folder, data.cFileName);
    if (path.size() >= kMaxPathLength) return true;
    ++count;
    if (callback(path.c_str(), user, depth) == 0) {
      *stop = true;
      return false;
    }
    // Links are reported but not entered, since one pointing back to a parent folder would repeat
    // the same tree down to the depth limit.
    bool link = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0;
    if (recurse && !link && depth + 1 < kMaxFolderDepth) {
      count += WalkSubfolders(path.c_str(), callback, user, depth + 1, true, stop);
      if (*stop) return false;
    }
    return true;
  });
  return count;
}

ByteSource* OpenFileSource(const char* name, uint32_t* error) {
  if (error != nullptr) *error = 0;
  if (name == nullptr || !Fits(name)) {
    if (error != nullptr) *error = name == nullptr ? ERROR_INVALID_PARAMETER : kErrorFilenameTooLong;
    return nullptr;
  }
  // Sharing is for reading only, so others cannot open the file for writing while the source
  // lives.
  HANDLE file =
      CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    if (error != nullptr) *error = GetLastError();
    return nullptr;
  }
  LARGE_INTEGER size;
  if (!GetFileSizeEx(file, &size)) {
    if (error != nullptr) *error = GetLastError();
    CloseHandle(file);
    return nullptr;
  }
  return new Win32FileSource(file, static_cast<uint64_t>(size.QuadPart));
}

// Writes a temporary file beside the target and renames it over the target only after a complete
// write, so a failed write leaves the old file as it was.
StatusCode SaveFile(const char* name, const void* buffer, uint32_t size) {
  if (name == nullptr || buffer == nullptr) return kInvalidArg;
  std::string temp = std::string(name) + ".tmp";
  if (temp.size() >= kMaxPathLength) return kErrorFilenameTooLong;
  HANDLE file = CreateFileA(temp.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return GetLastError();
  DWORD written = 0;
  BOOL ok = WriteFile(file, buffer, size, &written, nullptr);
  // A short write that Windows reports as successful has no error code to pass on, hence kFail.
  StatusCode result = ok ? (written == size ? kSuccess : kFail) : GetLastError();
  // The handle was opened without sharing, so it must be closed before the move. An earlier error
  // is kept over one from closing.
  if (!CloseHandle(file) && result == kSuccess) result = GetLastError();
  if (result == kSuccess && !MoveFileExA(temp.c_str(), name, MOVEFILE_REPLACE_EXISTING)) result = GetLastError();
  if (result != kSuccess) DeleteFileA(temp.c_str());
  return result;
}

// Gives 1 once at least one file reached the callback, even if that callback ended the walk.
// Subfolders and overlong paths do not count.
int32_t ForEachFile(const char* folder, const char* pattern, FileCallback callback, void* user) {
  if (folder == nullptr || pattern == nullptr || callback == nullptr) return 0;
  bool any = false;
  bool read = Walk(folder, pattern, [&](const WIN32_FIND_DATAA& data) {
    if ((data.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return true;
    std::string path = Join(folder, data.cFileName);
    if (path.size() >= kMaxPathLength) return true;
    any = true;
    return callback(path.c_str(), user) != 0;
  });
  return read && any ? 1 : 0;
}

bool GetCurrentFolder(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return false;
  DWORD n = GetCurrentDirectoryA(size, buffer);
  // When the buffer is too small the result is the size needed, zero included. "C:\temp" gives 7
  // with a size of 8, but 8 with a size of 7, which fails.
  if (n == 0 || n >= size) {
    buffer[0] = 0;
    return false;
  }
  return true;
}

// Wraps to 0 after about 49.7 days, so compare times by unsigned difference.
uint32_t GetTickCountMs() { return GetTickCount(); }

// The section lives on the heap because a critical section must not be moved or copied once
// initialized. The owning thread may enter again, with one Leave for each Enter.
OsLock::OsLock() {
  auto* section = new CRITICAL_SECTION;
  InitializeCriticalSection(section);
  impl_ = section;
}
OsLock::~OsLock() {
  auto* section = static_cast<CRITICAL_SECTION*>(impl_);
  DeleteCriticalSection(section);
  delete section;
}
void OsLock::Enter() { EnterCriticalSection(static_cast<CRITICAL_SECTION*>(impl_)); }
void OsLock::Leave() { LeaveCriticalSection(static_cast<CRITICAL_SECTION*>(impl_)); }

}  // namespace base
