// String helpers of the container library: number and text conversion, formatted texts, multi-string
// lists (names separated by zeros, ended by an empty name), file names and the file-type codes of
// their extensions.
//
// Memory: FormatStringAlloc hands out an OwnMemBlock (base/memblock.h) that the caller frees.
#pragma once
#include <cstdint>

#include "base/status.h"

namespace base {

// --- Number and text conversion ---
// Modes of BinaryToString and kinds reported by StringToBinary.
inline constexpr int32_t kNumUnsigned = 1;
inline constexpr int32_t kNumSigned = 2;
inline constexpr int32_t kNumHex = 3;
inline constexpr int32_t kNumFloat = 5;
// Longest text BinaryToString writes, terminating zero included ("-2147483648", "0FFFFFFFFh").
inline constexpr uint32_t kBinaryToStringMax = 12;
uint32_t BinaryToString(uint32_t value, int32_t mode, char* buffer);
// Integer forms wrap modulo 2^32. A decimal fraction may carry a leading minus (the float is negated);
// an integer part of more than 15 characters fails with E_FAIL.
StatusCode StringToBinary(const char* text, uint32_t* value, uint32_t* kind);
// "%d" signed, "%u" unsigned, "%x" hex with h, "%s" a string (null counts as empty), "%%".
char* FormatStringAlloc(const char* format, ...);
// "%d" takes an int32_t* / uint32_t*; "%s" takes a char* buffer followed by its size in bytes
// (uint32_t), and never writes more than size - 1 characters plus the zero (a longer text is cut,
// and its rest is skipped up to the zero or double quote); "%%" matches '%'. "%d" without any digit
// is a mismatch (3).
int32_t ScanFormattedString(const char* text, const char* format, ...);

// --- String lists and names ---
int32_t FindMultiString(const char* list, const char* string, int32_t* index, uint32_t* offset);
int32_t FindMultiStringI(const char* list, const char* string, int32_t* index, uint32_t* offset);
uint32_t MultiStringLength(const char* list);
using QdkStringCallback = int32_t (*)(const char* string, int32_t index, void* user);
void ForEachQdkString(const void* data, QdkStringCallback callback, void* user);
uint32_t CommonPrefixLength(const char* a, const char* b);
uint32_t TextLength(const char* text);  // 0 for null
uint32_t GetFileNameOffset(const char* path);
uint32_t GetFileTypeByExt(const char* name);
// Pointer to the first extension of the code's entry; the byte before it is the entry's count, and the
// names follow each other with their zeros.
const char* GetTypeExtensions(uint32_t code);
uint32_t GetTypeExtensionCount(uint32_t code);  // 0 when GetTypeExtensions gives null

}  // namespace base
