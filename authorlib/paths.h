// Path and name rules of the library's file calls, on ANSI texts with the system's backslash: the file
// name inside a path, paths made relative to a presentation's folder, absolute paths, names cleaned of
// characters that a file name cannot hold, the next variant of a file name (photo.jpg, photo_1.jpg,
// photo_2.jpg ...), the walk over a path's components, and the characters of a page title.
//
// Bounds: names are at most kMaxPathLength - 1 characters (the system's MAX_PATH buffers); every
// operation that writes stays inside the buffer it is given and leaves a name unchanged (with result
// false) when the result would not fit. No operation touches the disk.
//
// Memory: everything works in the caller's buffers; nothing is allocated.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

#include "authorlib/calling.h"

namespace authorlib {

inline constexpr uint32_t kMaxPathLength = 260;  // MAX_PATH: the path buffers of the library's calls
// Longest extension that EnsureUniqueFile keeps aside (its working buffer of 64 bytes).
inline constexpr uint32_t kMaxUniqueExtension = 63;

// Turns a file name into its next variant in place: a run of 1 to 9 digits behind the first '_' of the
// name (the last path component) counts up, otherwise "_1" (or "1" behind a trailing '_') goes in
// front of the extension. false, with the name unchanged, when the new name would not fit `capacity`
// bytes with its zero, or the extension is longer than kMaxUniqueExtension.
bool NextUniqueName(char* name, size_t capacity);

// Components of a path as ProcessPathString reports them.
inline constexpr int32_t kPathDrive = 1;   // "C:" in front of a backslash
inline constexpr int32_t kPathFolder = 2;  // a folder between backslashes
inline constexpr int32_t kPathLast = 3;    // the last component (empty behind a trailing backslash)
using PathComponentCallback = std::function<void(const char* component, int32_t kind)>;
// Calls `callback` for each component of a path of 1 to kMaxPathLength characters, after skipping the
// leading characters that equal those of `prefix` (null: none). Longer or empty paths call nothing.
void WalkPath(const char* path, const char* prefix, const PathComponentCallback& callback);
// The callback of the exported form: (component, kind, user value), standard call convention.
using ProcessPathCallback = int32_t(FERROW_CALL*)(const char* component, int32_t kind, intptr_t user);

// The exported calls (ferrow.dll exports these unchanged).
extern "C" {
// Offset of the file name: one behind the last backslash that stands at an index of 1 or more; 0 for a
// null or empty path or one without such a backslash.
uint32_t FERROW_CALL GetFileFromPath(const char* path);
// When `path` lies in the folder of the file `base` (the base up to and including its last backslash
// at an index of 1 or more, compared with case), moves the rest of the path with its zero to the path's
// start and returns 1; otherwise changes nothing and returns 0.
int32_t FERROW_CALL MakePathRelative(const char* base, char* path);
// 1 for a path longer than 3 characters that begins with two backslashes, or with a letter and a colon.
int32_t FERROW_CALL IsPathAbsolute(const char* path);
// Replaces every backslash, '/', ':', '<', '>', '?', '*', '|' and blank by '_'.
void FERROW_CALL SetFileValidChars(char* name);
// NextUniqueName for a name in a buffer of kMaxPathLength bytes: 1 when changed, 0 when not.
int32_t FERROW_CALL EnsureUniqueFile(char* name);
// WalkPath with the callback of the exported form; 0.
int32_t FERROW_CALL ProcessPathString(const char* path, const char* prefix, ProcessPathCallback callback,
                                      intptr_t user);
// 1 for the characters that may stand in a page title: backspace, '#', '_', '@', digits, ASCII letters
// and the Latin-1 characters 0xA0-0xFF (the low byte of `character` counts); else 0.
int32_t FERROW_CALL CheckTitleChar(uint32_t character);
// Replaces each character that CheckTitleChar refuses by '_'.
void FERROW_CALL CheckTitleValidity(char* title);
}  // extern "C"

// `folder`, a backslash when it does not end with one, and `name` into `out` of `size` bytes; false
// when it does not fit (out then holds an empty text).
bool JoinPath(const char* folder, const char* name, char* out, size_t size);

}  // namespace authorlib
