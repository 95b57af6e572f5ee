/*
 * Asks for a presentation's password through a callback and checks the answer, and also produces
 * the stored form. A password is kept as its bytes XORed with a fixed text, so ScramblePassword
 * and MatchesStored have to use the same text and the same positions. A presentation with no
 * stored bytes but with the keyed property gets its key from an MD5 of the typed buffer.
 */
#include "control/password.h"

#include <cstring>

#include "base/byte_order.h"
#include "base/md5.h"
#include "engine/presentation.h"
#include "qdk/qdk.h"

namespace control {

// Chosen for this system; the stored form depends on it, so it never changes.
const char kPasswordScramble[kPasswordScrambleLength + 1] = "Sandrel~Praesentation:Kennwort/7Q2m9Vx4Lp8Rt3Wz6J";
static_assert(sizeof(kPasswordScramble) - 1 == kPasswordScrambleLength, "the scramble text has 49 characters");

namespace {

// Clears the password buffer on every way out, so the typed text does not stay in memory.
class PasswordBuffer {
 public:
  PasswordBuffer() { Clear(); }
  ~PasswordBuffer() { Clear(); }
  char* data() { return bytes_; }

 private:
  void Clear() {
    // Writing through a volatile pointer keeps the compiler from dropping the final clearing as a
    // store nobody reads.
    volatile char* p = bytes_;
    for (uint32_t i = 0; i < kPasswordBufferSize; ++i) p[i] = 0;
  }
  char bytes_[kPasswordBufferSize];
};

// The stored bytes of property 0 when their count is usable: 1..32 and within the descriptor.
const uint8_t* StoredPassword(const uint8_t* descriptor, const uint8_t* property, uint32_t* count) {
  // Formed in 64 bits so that a large stored length cannot wrap. With a length of 40 the
  // descriptor ends at 44, and a property at offset 20 may then hold at most 20 bytes after its
  // 4-byte count.
  uint64_t descriptorEnd = 4 + uint64_t{base::LoadLe32(descriptor)};
  uint64_t offset = static_cast<uint64_t>(property - descriptor);
  if (offset > descriptorEnd || descriptorEnd - offset < 4) return nullptr;
  uint32_t n = base::LoadLe32(property);
  if (n == 0 || n > kPasswordBufferSize || n > descriptorEnd - offset - 4) return nullptr;
  *count = n;
  return property + 4;
}

bool MatchesStored(const char* buffer, const uint8_t* stored, uint32_t count) {
  uint8_t difference = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Differences are gathered over all the bytes, so the number of steps does not depend on where
    // the first mismatch is.
    difference |= static_cast<uint8_t>((static_cast<uint8_t>(buffer[i]) ^ static_cast<uint8_t>(kPasswordScramble[i])) ^
                                       stored[i]);
  }
  return difference == 0;
}

}  // namespace

base::StatusCode AskPresentationPassword(engine::PresentationContext* presentation, PasswordPrompt prompt, void* user,
                                         int32_t* result) {
  if (presentation == nullptr || result == nullptr || prompt == nullptr) return base::kFail;
  if (presentation->source == engine::kSourceHosted || presentation->source == engine::kSourceOffscreen) {
    return base::kFail;
  }
  const uint8_t* descriptor = qdk::QueryTagParamExists(presentation->presentationChunk, qdk::ids::kApplPassword);
  const uint8_t* scrambled = descriptor != nullptr
                                 ? qdk::QueryDescParamExists(descriptor, qdk::ids::kPasswordProp0, qdk::kDescPassword)
                                 : nullptr;
  // The keyed property counts only when there are no stored bytes to compare with.
  bool keyed = descriptor != nullptr && scrambled == nullptr &&
               qdk::QueryDescParamExists(descriptor, qdk::ids::kPasswordKeyed, qdk::kDescPassword) != nullptr;
  if (scrambled == nullptr && !keyed) {
    *result = kPasswordNone;
    return base::kSuccess;
  }
  PasswordBuffer buffer;
  base::StatusCode asked = prompt(user, buffer.data());
  if (asked == base::kAbort) {
    *result = kPasswordRefused;
    return base::kSuccess;
  }
  if (asked != base::kSuccess) return base::kFail;
  // Ends the text whatever the callback wrote, which limits it to one character less than the
  // buffer, the same limit as in ScramblePassword.
  buffer.data()[kPasswordBufferSize - 1] = 0;
  // Nothing is compared here: accepted means only that the digest was computed into the
  // presentation's key.
  if (keyed) {
    *result = base::ComputeMd5(buffer.data(), kPasswordBufferSize, presentation->presentationKey) != 0
                  ? kPasswordAccepted
                  : kPasswordRefused;
    return base::kSuccess;
  }
  uint32_t count = 0;
  const uint8_t* stored = StoredPassword(descriptor, scrambled, &count);
  *result = stored != nullptr && MatchesStored(buffer.data(), stored, count) ? kPasswordAccepted : kPasswordRefused;
  return base::kSuccess;
}

// Writes the full buffer size to `stored` but returns the length with its closing zero, so "abc"
// gives 4. Comparing that zero too keeps "abcd" from matching. Returns 0 for a null argument or a
// text that leaves no room for the zero.
uint32_t ScramblePassword(const char* text, uint8_t* stored) {
  size_t length = text != nullptr ? std::strlen(text) : 0;
  if (text == nullptr || stored == nullptr || length >= kPasswordBufferSize) return 0;
  for (size_t i = 0; i < kPasswordBufferSize; ++i) {
    uint8_t typed = i <= length ? static_cast<uint8_t>(text[i]) : 0;  // the text, its zero, zero padding
    stored[i] = static_cast<uint8_t>(typed ^ static_cast<uint8_t>(kPasswordScramble[i]));
  }
  return static_cast<uint32_t>(length + 1);
}

}  // namespace control
