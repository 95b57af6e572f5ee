/*
 * Builds and parses the message by which one setup process reports progress to another, and the
 * names that let them find each other. Encoding and decoding share the header's layout constants,
 * so both sides must change together.
 */
#include "progress/sub_progress.h"

#include <algorithm>
#include <cstdio>

#include "base/byte_order.h"
#include "base/byte_reader.h"
#include "progress/progress_rules.h"

namespace progress {

std::string FormatSessionId(uint64_t counter, uint32_t processId) {
  char text[40];
  std::snprintf(text, sizeof text, "%08X%08X_pid%08X", static_cast<unsigned>(counter >> 32),
                static_cast<unsigned>(counter & 0xFFFFFFFFu), static_cast<unsigned>(processId));
  return text;
}

std::string ReceiverClassName(std::string_view sessionId) {
  return std::string(kReceiverClassPrefix).append(sessionId);
}

std::vector<uint8_t> EncodeSubProgress(int32_t perMille, std::u16string_view text) {
  // The zero fill already supplies the terminator, so the loop writes only the text.
  std::vector<uint8_t> payload(kSubProgressMinBytes + 2 * text.size(), 0);
  base::StoreLe32(payload.data(), static_cast<uint32_t>(perMille));
  for (size_t i = 0; i < text.size(); ++i) base::StoreLe16(payload.data() + kSubProgressHeaderBytes + 2 * i, text[i]);
  return payload;
}

bool DecodeSubProgress(uint64_t dataKind, const uint8_t* data, size_t size, SubProgressPayload* update) {
  if (dataKind != kSubProgressDataKind || size < kSubProgressMinBytes) return false;
  base::ByteReader in(data, size);
  int32_t value = in.I32Le();
  std::u16string text;
  // A single left-over byte ends the loop unread.
  while (in.Has(2)) {
    char16_t unit = in.U16Le();
    if (unit == 0) break;
    text.push_back(unit);
  }
  if (in.Failed()) return false;
  // The output is touched only after every check has passed, and the clamp happens here because
  // the encoder sends its value unclamped.
  update->perMille = std::clamp(value, 0, kFullPerMille);
  update->text = std::move(text);
  return true;
}

}  // namespace progress
