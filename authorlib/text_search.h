// Substring search of the library's SearchForString: the first occurrence of a pattern in a text, both
// zero-terminated ANSI (Windows-1252) texts, exact or with the authoring program's case folding.
//
// Folding (without kSearchExact): 'a'-'z' and the German umlauts 0xE4, 0xF6, 0xFC fold to their capitals
// (bit 0x20 cleared) on both sides; every other byte compares exactly. The search is a Boyer-Moore-
// Horspool scan over the folded bytes and finds the leftmost occurrence, so overlapping and repeated
// partial matches are never skipped ("ab" lies in "aab" at 1).
//
// Memory: reads the two texts only; allocates nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "authorlib/calling.h"

namespace authorlib {

// Flag of SearchForString: compare exactly, without folding.
inline constexpr uint32_t kSearchExact = 0x01000000;

// The position of the first occurrence of `pattern` in `text` (lengths given), or -1. An empty pattern
// lies at 0.
int64_t FindString(const char* text, size_t textLength, const char* pattern, size_t patternLength, uint32_t flags);

// The exported search: 1 with `*position` (when given) set to the start of the first occurrence; 0 when
// the pattern is longer than the text or does not occur. Null texts are not found.
extern "C" int32_t FERROW_CALL SearchForString(const char* text, const char* pattern, uint32_t flags,
                                               int32_t* position);

}  // namespace authorlib
