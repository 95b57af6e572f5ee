// Stand-in of the OS layer for the native build: files through <cstdio>, walks through
// <filesystem>, the lock as a recursive mutex. Names may use '\\' or '/' (every '\\' is read as
// '/'); the walks join the folder and an entry's name with '/', the host's separator.
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <system_error>

#include "base/os.h"
#include "base/os_walk.h"

namespace base {

namespace fs = std::filesystem;

namespace {

// Owns the open FILE and closes it on destruction. The size is the one measured at opening, and
// reads are checked against it.
class StdFileSource final : public ByteSource {
 public:
  StdFileSource(std::FILE* file, uint64_t size) : file_(file), size_(size) {}
  ~StdFileSource() override { std::fclose(file_); }
  bool Read(uint64_t offset, void* buffer, uint32_t count) override {
    // The offset is tested first so that size_ - offset cannot wrap below zero; adding offset and
    // count instead could overflow.
    if (offset > size_ || count > size_ - offset) return false;
    // Each read seeks first, so it does not depend on where OpenFileSource or an earlier read left
    // the file position.
    if (fseeko(file_, static_cast<off_t>(offset), SEEK_SET) != 0) return false;
    return std::fread(buffer, 1, count, file_) == count;
  }
  uint64_t Size() const override { return size_; }

 private:
  std::FILE* file_;
  uint64_t size_;
};

// Maps the errno of a failed C library call to the system error numbers of base/status.h; values
// not listed become kErrorGenFailure.
uint32_t FromErrno(int e) {
  switch (e) {
    case ENOENT:
    case ENOTDIR: return kErrorFileNotFound;
    case EACCES:
    case EPERM:
    case EISDIR: return kErrorAccessDenied;
    case ENAMETOOLONG: return kErrorFilenameTooLong;
    default: return kErrorGenFailure;
  }
}

std::string Native(const char* name) {
  std::string s(name);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

// Adds a '/' only when the folder does not already end in a separator: "a" and "b" give "a/b",
// "a\" and "b" give "a\b". The folder keeps its caller's spelling, so a result must pass through
// Native before it reaches the file system.
std::string Join(const char* folder, const std::string& name) {
  std::string path(folder);
  if (!path.empty() && path.back() != '\\' && path.back() != '/') path += '/';
  return path + name;
}

}  // namespace

// Depth first: a subfolder is reported before its own subfolders are. A folder that cannot be
// opened counts as 0.
int32_t WalkSubfolders(const char* folder, FolderDepthCallback callback, void* user, int32_t depth, bool recurse,
                       bool* stop) {
  std::error_code ec;
  fs::directory_iterator it(Native(folder), ec);
  if (ec) return 0;
  int32_t count = 0;
  for (const auto& entry : it) {
    std::error_code e2;
    // is_directory follows links, so a link to a folder is still reported and counted. The flag
    // only keeps the walk from descending into it, which could otherwise loop.
    bool link = entry.is_symlink(e2);
    if (!entry.is_directory(e2)) continue;
    std::string path = Join(folder, entry.path().filename().string());
    // A path that would not fit in kMaxPathLength with its closing zero is neither reported,
    // counted nor descended.
    if (path.size() >= kMaxPathLength) continue;
    // Counted before the callback runs, so the subfolder that stops the walk is included.
    ++count;
    if (callback(path.c_str(), user, depth) == 0) {
      *stop = true;
      break;
    }
    if (recurse && !link && depth + 1 < kMaxFolderDepth) {
      count += WalkSubfolders(path.c_str(), callback, user, depth + 1, true, stop);
      // The nested walk shares the stop flag; without this test the outer levels would go on after
      // a callback had returned 0.
      if (*stop) break;
    }
  }
  return count;
}

// Returns a source the caller must delete, or null with the reason in *error.
ByteSource* OpenFileSource(const char* name, uint32_t* error) {
  if (error != nullptr) *error = 0;
  if (name == nullptr || std::strlen(name) >= kMaxPathLength) {
    if (error != nullptr) *error = name == nullptr ? kErrorGenFailure : kErrorFilenameTooLong;
    return nullptr;
  }
  std::string path = Native(name);
  std::error_code ec;
  // Tested before fopen, because on POSIX systems opening a directory for reading can succeed and
  // only the reads then fail.
  if (fs::is_directory(path, ec)) {
    if (error != nullptr) *error = kErrorAccessDenied;
    return nullptr;
  }
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) {
    if (error != nullptr) *error = FromErrno(errno);
    return nullptr;
  }
  if (fseeko(file, 0, SEEK_END) != 0) {
    std::fclose(file);
    if (error != nullptr) *error = kErrorGenFailure;
    return nullptr;
  }
  off_t size = ftello(file);
  if (size < 0) {
    std::fclose(file);
    if (error != nullptr) *error = kErrorGenFailure;
    return nullptr;
  }
  return new StdFileSource(file, static_cast<uint64_t>(size));
}

// Writes a ".tmp" file beside the target and renames it over the target only when complete, so a
// failed write leaves the old file as it was.
StatusCode SaveFile(const char* name, const void* buffer, uint32_t size) {
  if (name == nullptr || buffer == nullptr) return kInvalidArg;
  std::string target = Native(name);
  std::string temp = target + ".tmp";
  if (temp.size() >= kMaxPathLength) return kErrorFilenameTooLong;
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (file == nullptr) return FromErrno(errno);
  bool full = std::fwrite(buffer, 1, size, file) == size;
  // Buffered bytes may reach the disk only at fclose, so its result counts as much as that of
  // fwrite.
  bool closed = std::fclose(file) == 0;
  StatusCode result = full && closed ? kSuccess : kFail;
  // errno is turned into the result here, before the remove below can overwrite it.
  if (result == kSuccess && std::rename(temp.c_str(), target.c_str()) != 0) result = FromErrno(errno);
  if (result != kSuccess) std::remove(temp.c_str());
  return result;
}

// Returns 1 when at least one file was handed to the callback, else 0; it is not a count. The
// pattern is matched against the name without its folder.
int32_t ForEachFile(const char* folder, const char* pattern, FileCallback callback, void* user) {
  if (folder == nullptr || pattern == nullptr || callback == nullptr) return 0;
  std::error_code ec;
  fs::directory_iterator it(Native(folder), ec);
  if (ec) return 0;
  bool any = false;
  for (const auto& entry : it) {
    std::error_code e2;
    if (entry.is_directory(e2)) continue;
    std::string leaf = entry.path().filename().string();
    if (!MatchFilePattern(pattern, leaf.c_str())) continue;
    std::string path = Join(folder, leaf);
    if (path.size() >= kMaxPathLength) continue;
    any = true;
    if (callback(path.c_str(), user) == 0) break;
  }
  return any ? 1 : 0;
}

bool GetCurrentFolder(char* buffer, uint32_t size) {
  if (buffer == nullptr || size == 0) return false;
  std::error_code ec;
  std::string cwd = fs::current_path(ec).string();
  // The size must have room for the closing zero: a folder of 10 characters needs a buffer of 11.
  if (ec || cwd.size() >= size) {
    buffer[0] = 0;
    return false;
  }
  std::memcpy(buffer, cwd.c_str(), cwd.size() + 1);
  return true;
}

// The cast keeps the low 32 bits, so the value wraps after about 49.7 days; unsigned subtraction
// of two readings still gives the time between them across one wrap.
uint32_t GetTickCountMs() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return static_cast<uint32_t>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
}

// The mutex is recursive, so a thread may enter again while holding the lock, and must leave as
// many times as it entered.
OsLock::OsLock() : impl_(new std::recursive_mutex) {}
OsLock::~OsLock() { delete static_cast<std::recursive_mutex*>(impl_); }
void OsLock::Enter() { static_cast<std::recursive_mutex*>(impl_)->lock(); }
void OsLock::Leave() { static_cast<std::recursive_mutex*>(impl_)->unlock(); }

}  // namespace base
