// The sub-progress channel between setup processes: the session id that a parent setup publishes in
// the environment variable "TessalyId", the class name of the parent's hidden receiver window, and the
// payload of the WM_COPYDATA message that a child setup sends it.
//
// Payload (COPYDATASTRUCT dwData 0, cbData 2n + 6), little-endian:
//   offset 0       4 bytes   per-mille value, signed 32-bit
//   offset 4       2n bytes  the text in UTF-16, n code units, no terminator inside
//   offset 4 + 2n  2 bytes   0 (terminator)
// The reader refuses a dwData other than 0 and fewer than 6 bytes, clamps the value to 0..1000 and
// takes the text up to its terminator within the bytes received (an odd last byte and a missing
// terminator are tolerated: the text ends with the data).
//
// Memory: texts and payloads are returned as standard containers.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace progress {

inline constexpr char kSessionVariable[] = "TessalyId";
inline constexpr char kReceiverClassPrefix[] = "tessalyMsg.";
inline constexpr uint32_t kSubProgressHeaderBytes = 4;  // the per-mille value
inline constexpr uint32_t kSubProgressMinBytes = 6;     // the value and the terminator
inline constexpr uint64_t kSubProgressDataKind = 0;     // dwData of the message

// "%016I64X_pid%08X": the 64-bit counter in 16 upper-case hexadecimal digits, "_pid", the process id
// in 8.
std::string FormatSessionId(uint64_t counter, uint32_t processId);
// "tessalyMsg." followed by the session id.
std::string ReceiverClassName(std::string_view sessionId);

std::vector<uint8_t> EncodeSubProgress(int32_t perMille, std::u16string_view text);

struct SubProgressPayload {
  int32_t perMille = 0;
  std::u16string text;
};
// false (nothing changed) for a refused message.
bool DecodeSubProgress(uint64_t dataKind, const uint8_t* data, size_t size, SubProgressPayload* update);

}  // namespace progress
