// The rules of the localised ini reader: which keys it tries in which order (key_<language>, then
// key_<fallback>, then the plain key), and the read of one value into a buffer that grows until the
// whole value fits (GetPrivateProfileString gives no length: a result that fills the buffer exactly
// may have been cut, so the read is repeated with twice the room).
//
// Memory: texts are returned as std::string.
#pragma once
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace progress {

inline constexpr uint32_t kProfileFirstBuffer = 1024;     // characters of the first read
inline constexpr uint32_t kProfileBufferLimit = 0xFFFFF;  // no further doubling from this size on

// Reads a value into `size` characters at `buffer` (terminator included) and returns its length, as
// GetPrivateProfileString does (size - 1 when the value was cut).
using ProfileReader = std::function<uint32_t(char* buffer, uint32_t size)>;

// The whole value: read with 1024 characters, doubled and read again while the result fills the
// buffer exactly and the buffer is below kProfileBufferLimit.
std::string ReadGrowingProfileValue(const ProfileReader& read);

// The localised keys to try before the plain key: key + "_" + language (when the language suffix is
// not empty), then key + "_" + fallback (when the fallback suffix is not empty).
std::vector<std::string> LocalizedKeys(std::string_view key, std::string_view language, std::string_view fallback);

}  // namespace progress
