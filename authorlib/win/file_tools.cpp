// Files and folders: whole-file reads into new blocks, the empty-folder test, recursive folder removal
// and folder creation along a path. (The path, title and search calls are the portable ones of paths.h
// and text_search.h, exported unchanged.)
#include <windows.h>

#include <cstring>

#include "authorlib/paths.h"
#include "authorlib/win/ferrow.h"
#include "base/byte_order.h"
#include "base/memblock.h"

namespace authorlib {

namespace {

// Files of 2 GB and more are refused: a block's size and the count of a QdkData are 32-bit, and the
// container library's blocks stop below 2 GB.
constexpr uint64_t kMaxFileBytes = 0x7FFFFFFFu;
// The folder-search buffer of IsDirectoryEmpty, and the longest entry path DeleteDirRecurse builds.
constexpr size_t kSearchPathSize = 1024;
constexpr size_t kEntryPathSize = MAX_PATH;  // 259 characters and the zero

// Reads the whole file into a new block with `prefix` bytes in front of the data; null on any failure.
uint8_t* ReadWholeFile(const char* name, uint32_t prefix, uint32_t* size) {
  if (name == nullptr) return nullptr;
  HANDLE file =
      CreateFileA(name, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  uint8_t* block = nullptr;
  LARGE_INTEGER length;
  if (GetFileSizeEx(file, &length) && static_cast<uint64_t>(length.QuadPart) < kMaxFileBytes &&
      static_cast<uint64_t>(length.QuadPart) + prefix <= base::kMemBlockMaxSize) {
    auto bytes = static_cast<uint32_t>(length.QuadPart);
    block = static_cast<uint8_t*>(base::OwnAllocMem(bytes + prefix));
    DWORD read = 0;
    if (block != nullptr && (!ReadFile(file, block + prefix, bytes, &read, nullptr) || read != bytes)) {
      base::OwnFreeMem(block);
      block = nullptr;
    }
    *size = bytes;
  }
  CloseHandle(file);
  return block;
}

bool IsDots(const char* name) { return std::strcmp(name, ".") == 0 || std::strcmp(name, "..") == 0; }

// A folder entry that is a link (a symbolic link or a junction): removed as itself, never entered.
bool IsLink(DWORD attributes) { return (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0; }

bool DeleteEntry(const char* path, const WIN32_FIND_DATAA& entry, BOOL clearReadOnly);

bool DeleteFolderContents(const char* folder, BOOL clearReadOnly) {
  char pattern[kEntryPathSize];
  if (!JoinPath(folder, "*.*", pattern, sizeof(pattern))) return false;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_FILE_NOT_FOUND;
  bool ok = true;
  do {
    if (IsDots(entry.cFileName)) continue;
    char path[kEntryPathSize];
    ok = JoinPath(folder, entry.cFileName, path, sizeof(path)) && DeleteEntry(path, entry, clearReadOnly);
  } while (ok && FindNextFileA(search, &entry));
  FindClose(search);
  return ok;
}

bool DeleteEntry(const char* path, const WIN32_FIND_DATAA& entry, BOOL clearReadOnly) {
  DWORD attributes = entry.dwFileAttributes;
  if (clearReadOnly && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
    SetFileAttributesA(path, attributes & ~FILE_ATTRIBUTE_READONLY);
  }
  if ((attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return DeleteFileA(path) != FALSE;
  if (IsLink(attributes)) return RemoveDirectoryA(path) != FALSE;
  return DeleteFolderContents(path, clearReadOnly) && RemoveDirectoryA(path) != FALSE;
}

}  // namespace

extern "C" {

void* WINAPI GetFileAlloc(const char* name) {
  uint32_t size = 0;
  return ReadWholeFile(name, 0, &size);
}

void* WINAPI GetFileQdkAlloc(const char* name) {
  uint32_t size = 0;
  uint8_t* block = ReadWholeFile(name, 4, &size);
  if (block != nullptr) base::StoreLe32(block, size);
  return block;
}

int32_t WINAPI IsDirectoryEmpty(const char* folder, int32_t* empty) {
  char pattern[kSearchPathSize];
  if (folder == nullptr || !JoinPath(folder, "*.*", pattern, sizeof(pattern))) return -1;
  WIN32_FIND_DATAA entry;
  HANDLE search = FindFirstFileA(pattern, &entry);
  if (search == INVALID_HANDLE_VALUE) return -1;
  int32_t result = 1;
  do {
    bool dots = (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 && IsDots(entry.cFileName);
    if (!dots) {
      result = 0;
      break;
    }
  } while (FindNextFileA(search, &entry));
  FindClose(search);
  if (empty != nullptr) *empty = result;
  return 0;
}

int32_t WINAPI DeleteDirRecurse(const char* folder, BOOL clearReadOnly) {
  if (folder == nullptr || folder[0] == '\0') return 0;
  DWORD attributes = GetFileAttributesA(folder);
  if (attributes == INVALID_FILE_ATTRIBUTES || (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return 0;
  if (IsLink(attributes)) return RemoveDirectoryA(folder) ? 1 : 0;  // the link goes, its target stays
  if (!DeleteFolderContents(folder, clearReadOnly)) return 0;
  return RemoveDirectoryA(folder) ? 1 : 0;
}

int32_t WINAPI CreateFileDrawer(const char* path) {
  if (path == nullptr) return 0;
  size_t length = std::strlen(path);
  if (length == 0 || length >= MAX_PATH) return 0;
  char part[MAX_PATH];
  for (size_t i = 0; i < length; ++i) {
    if (path[i] != '\\' || i == 0) continue;
    std::memcpy(part, path, i);
    part[i] = '\0';
    DWORD attributes = GetFileAttributesA(part);
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) continue;
    if (part[i - 1] == ':') continue;  // a drive ("C:") is never created
    if (!CreateDirectoryA(part, nullptr)) return 0;
  }
  return 1;
}

}  // extern "C"

}  // namespace authorlib
