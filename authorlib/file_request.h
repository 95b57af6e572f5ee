// The parts of the file request (OpenFileRequest) that need no dialog: the descriptor the callers pass,
// the filter list built from its string numbers, the default extension and default name of a save
// request, and the folder that is stored after a choice.
//
// The filter list is the system's form: description, zero, pattern, zero for each pair, and a final
// zero; the whole must fit kFilterListSize bytes (a list that does not fit is refused, the request then
// fails instead of cutting a pair in half).
//
// Memory: the descriptor belongs to the caller; the helpers write into the caller's buffers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace authorlib {

inline constexpr size_t kFilterListSize = 1024;  // the request's filter buffer
inline constexpr size_t kRequestTextSize = 260;  // title, each description and pattern, the folder
inline constexpr size_t kValueNameSize = 64;     // the names of the two settings values

struct FilterPair {
  uint32_t description;  // string number of the description ("Alle Dateien (*.*)")
  uint32_t pattern;      // string number of the pattern ("*.*"), the description's number less one
};

// FileRequestDescriptor: all fields 32-bit, in this order, followed by filterCount FilterPairs.
struct FileRequestDescriptor {
  uint32_t title;          // string number of the dialog title
  uint32_t defaultFilter;  // 1-based filter index used when the settings hold none
  uint32_t folderValue;    // string number of the value name of the last folder
  uint32_t filterValue;    // string number of the value name of the last filter index
  uint32_t open;           // non-zero: open request; 0: save request
  uint32_t strip;          // non-zero: cut a three-letter extension from a save request's default name
  uint32_t filterCount;    // N, at least 1
  // FilterPair pairs[N] follow.
};
static_assert(sizeof(FileRequestDescriptor) == 28 && sizeof(FilterPair) == 8);

inline const FilterPair* DescriptorPairs(const FileRequestDescriptor* descriptor) {
  return reinterpret_cast<const FilterPair*>(descriptor + 1);
}

// Loads a string by number into `buffer` of `size` bytes (an empty text for a missing number).
using StringLoader = std::function<void(uint32_t number, char* buffer, size_t size)>;

// The filter list of the descriptor's pairs (each text at most kRequestTextSize bytes) into `out`
// (kFilterListSize bytes). false when it does not fit.
bool BuildFilterList(const FileRequestDescriptor& descriptor, const StringLoader& load, char* out, size_t size);

// The default extension of a save request: the first pattern from its third character on (the pattern
// less its leading "*."); null when that character is '*' or the pattern is shorter.
const char* DefaultExtension(const char* firstPattern);

// The default extension as the save dialog gets it: DefaultExtension up to its first ';' (a pattern
// list such as "*.jpg;*.jpe" gives "jpg"; the dialog would otherwise append the whole list to the
// name), into `out` of `size` bytes. null when there is none or it does not fit.
const char* DialogExtension(const char* firstPattern, char* out, size_t size);

// The default name copied into `path` (kRequestTextSize bytes, cut there); with `strip`, cut at its
// fourth-last character when that character is a period ("name.txt" becomes "name").
void PrepareDefaultName(const char* name, bool strip, char* path, size_t size);

// Length of the folder part of a chosen path: up to, not including, the backslash in front of the file
// name; 0 when the path holds no backslash.
size_t ChosenFolderLength(const char* path);

}  // namespace authorlib
