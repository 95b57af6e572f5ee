// Readers of the lists that the list and combo helpers fill controls from: a QdkData (a 32-bit count,
// then that many bytes) holding zero-terminated strings one after another, and the records of the
// extended combo form (a zero-terminated string, then a signed 16-bit little-endian item value), which
// is also how the library's RCDATA tables 20271, 20273 and 20274 are built.
//
// Bounds: the walkers read only the bytes the count covers (a last string without its zero is passed
// with one added; a record whose string or value runs past the end ends the walk) and never more than
// kMaxListBytes.
//
// Memory: the callbacks receive pointers into the list or into a temporary copy that lives for the
// call; nothing is kept.
#pragma once
#include <cstddef>
#include <cstdint>
#include <functional>

namespace authorlib {

// Longest list read: the largest block the container library makes.
inline constexpr uint32_t kMaxListBytes = 0x7FFFF000u;

// Calls `callback` for each string of the list; the number of strings.
size_t ForEachListString(const uint8_t* bytes, size_t size, const std::function<void(const char* text)>& callback);
// The same for a QdkData (null: none).
size_t ForEachQdkListString(const void* qdkData, const std::function<void(const char* text)>& callback);

// Calls `callback` for each record until it returns false or the records end; the number of records
// for which it returned true.
size_t ForEachComboRecord(const uint8_t* bytes, size_t size,
                          const std::function<bool(const char* text, int16_t value)>& callback);

}  // namespace authorlib
