// The start password of a presentation (APPL property 28, descriptor 0x108), asked before the control
// shows a presentation. Two stored forms:
//   - property 0, the scrambled password: a count n (1 to 32) and n bytes, byte i being byte i of the
//     32-byte password buffer (the text, its terminating zero, zero padding) XOR byte i of the
//     scramble text. The typed text must give exactly those n bytes.
//   - property 2 (a flag), the keyed form: any typed text starts the presentation, and the MD5 digest
//     (base/md5.h) of the whole 32-byte buffer becomes the presentation's key.
// The scramble text is this system's own constant (kPasswordScramble): presentations protected with
// another tool's text do not open. A stored count outside 1..32 or beyond the stored bytes refuses
// the password. The password buffer is zeroed after use.
//
// Memory: nothing is allocated; the prompt writes into the caller's 32-byte buffer.
#pragma once
#include <cstdint>

#include "base/status.h"

namespace engine {
struct PresentationContext;
}

namespace control {

inline constexpr uint32_t kPasswordBufferSize = 32;  // the typed text (31 characters at most) and its zero
inline constexpr uint32_t kPasswordScrambleLength = 49;
// The scramble text of the stored form (49 ASCII characters; only the first 32 are ever used).
extern const char kPasswordScramble[kPasswordScrambleLength + 1];

// Results of AskPresentationPassword.
enum PasswordResult : int32_t {
  kPasswordAccepted = 0,
  kPasswordRefused = 1,  // wrong password or the dialog cancelled
  kPasswordNone = 2,     // the presentation has no password
};

// Asks for the password: fills the zeroed 32-byte buffer with the typed text and returns 0, kAbort
// when the user cancelled, or an error (the dialog could not be made).
using PasswordPrompt = base::StatusCode (*)(void* user, char* buffer);

// kSuccess with *result; kFail for a null presentation or result, for presentations of kinds 4 and 7,
// and when the prompt fails (other than by cancelling).
base::StatusCode AskPresentationPassword(engine::PresentationContext* presentation, PasswordPrompt prompt, void* user,
                                         int32_t* result);

// The stored form of a password, for the authoring side and tests: the count to store (the text's
// length + 1) and the scrambled 32-byte buffer in `stored`. 0 when the text is longer than 31.
uint32_t ScramblePassword(const char* text, uint8_t* stored);

}  // namespace control
