// The parts of the OS layer that need no system call: the whole-file reader over OpenFileSource, the
// folder walks over WalkSubfolders and the pattern match.
#include <cctype>
#include <memory>

#include "base/memblock.h"
#include "base/os.h"
#include "base/os_walk.h"

namespace base {

namespace {

// Carries a two-argument callback and its own user pointer through the single user pointer of
// WalkSubfolders.
struct PlainCallback {
  FileCallback callback;
  void* user;
};

// Drops the depth argument and hands back the callback's result unchanged, so a 0 still stops the
// walk.
int32_t CallPlain(const char* path, void* user, int32_t) {
  auto* plain = static_cast<PlainCallback*>(user);
  return plain->callback(path, plain->user);
}

}  // namespace

// On success the caller owns *handle. A null size is allowed.
StatusCode OpenFileForRead(const char* name, ByteSource** handle, uint64_t* size) {
  if (name == nullptr || handle == nullptr) return kInvalidArg;
  uint32_t error = 0;
  *handle = OpenFileSource(name, &error);
  // An error number of 0 equals kSuccess, so a failed open without a number is reported as
  // kErrorGenFailure.
  if (*handle == nullptr) return error != 0 ? error : kErrorGenFailure;
  if (size != nullptr) *size = (*handle)->Size();
  return kSuccess;
}

StatusCode LoadFile(const char* name, void** block, uint32_t* size) {
  return LoadFileLimited(name, kMemBlockMaxSize, block, size);
}

StatusCode LoadFileLimited(const char* name, uint32_t maxBytes, void** block, uint32_t* size) {
  if (name == nullptr || block == nullptr) return kInvalidArg;
  *block = nullptr;
  if (size != nullptr) *size = 0;
  uint32_t error = 0;
  std::unique_ptr<ByteSource> file(OpenFileSource(name, &error));
  if (!file) return error != 0 ? error : kErrorGenFailure;
  uint64_t length = file->Size();
  // Compared in 64 bits before the casts below, which would cut a length of 4 GB or more down to a
  // small number.
  if (length > kMemBlockMaxSize || length > maxBytes) return kErrorNotEnoughMemory;
  void* data = OwnAllocMem(static_cast<uint32_t>(length));
  if (data == nullptr) return kErrorNotEnoughMemory;
  // An empty file skips the read and still succeeds, handing out a block allocated with size 0.
  if (length != 0 && !file->Read(0, data, static_cast<uint32_t>(length))) {
    OwnFreeMem(data);
    return kErrorReadFault;
  }
  *block = data;
  if (size != nullptr) *size = static_cast<uint32_t>(length);
  return kSuccess;
}

bool MatchFilePattern(const char* pattern, const char* name) {
  if (pattern == nullptr || name == nullptr) return false;
  // Iterative match with one backtrack point per star.
  const char* starP = nullptr;
  const char* starN = nullptr;
  while (*name != 0) {
    // A star first matches nothing; each later mismatch lets it take one more character. For "*b"
    // and "abb", the star takes "a", then "ab" after the pattern runs out early, and the last "b"
    // ends the match.
    if (*pattern == '*') {
      starP = ++pattern;
      starN = name;
    } else if (*pattern == '?' || (*pattern != 0 && std::tolower(static_cast<unsigned char>(*pattern)) ==
                                                        std::tolower(static_cast<unsigned char>(*name)))) {
      ++pattern;
      ++name;
    } else if (starP != nullptr) {
      pattern = starP;
      name = ++starN;
    } else {
      return false;
    }
  }
  while (*pattern == '*') ++pattern;
  // "*.*" also matches names without a point, as the system's walks do.
  if (pattern[0] == '.' && pattern[1] == '*' && pattern[2] == 0) return true;
  return *pattern == 0;
}

int32_t ForEachSubfolder(const char* folder, FileCallback callback, void* user) {
  if (folder == nullptr || callback == nullptr) return 0;
  // Lives on this stack frame, which is enough because the walk makes its callbacks before it
  // returns.
  PlainCallback plain{callback, user};
  bool stop = false;
  return WalkSubfolders(folder, CallPlain, &plain, 0, false, &stop);
}

// Here the callback takes the depth itself, so no adapter is needed. The given depth is the one
// reported for the direct subfolders.
int32_t ForEachSubfolderRecursive(const char* folder, FolderDepthCallback callback, void* user, int32_t depth) {
  if (folder == nullptr || callback == nullptr || depth < 0) return 0;
  bool stop = false;
  return WalkSubfolders(folder, callback, user, depth, true, &stop);
}

}  // namespace base
