// The Windows side of the sub-progress channel between setup processes (progress/sub_progress.h):
// the session id made from the performance counter and the process id, the parent's hidden receiver
// window ("tessalyMsg." + session id) that takes a child's WM_COPYDATA, and the child's send.
//
// The receiver refuses a dwData other than 0 and fewer than 6 bytes (result 0), answers the sender
// at once with ReplyMessage(1) so that the child does not wait for the parent's drawing, then hands
// the value (clamped to 0..1000) and the text (converted to the ANSI code page) to its handler. The
// child sends with SendMessageTimeout (SMTO_ABORTIFHUNG, 1000 ms) and goes on whatever the result.
//
// Memory: texts are standard strings; the receiver's window belongs to the receiver object.
#pragma once
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>

#include "progress/win/window_layer.h"

namespace progress {

inline constexpr UINT kSubProgressTimeoutMs = 1000;  // how long a child waits for its parent

// A new session id: the performance counter (the tick count when it gives 0) and the process id.
std::string MakeSessionId();
// The session id inherited from the parent setup ("TessalyId"), empty when the variable is not set.
std::string InheritedSessionId();

// ANSI (the system's code page) to UTF-16 and back; false when the conversion fails.
bool AnsiToUtf16(const std::string& text, std::u16string* out);
bool Utf16ToAnsi(const std::u16string& text, std::string* out);

class CSubProgressReceiver : public Window {
 public:
  using Handler = std::function<void(int32_t perMille, const std::string& text)>;
  // Registers the class (an existing one is fine) and creates the never-shown popup window owned by
  // `owner`. false when it could not be made.
  bool Create(HWND owner, const std::string& className, Handler handler);

 protected:
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;

 private:
  // WM_COPYDATA: 1 handled, 0 refused.
  LRESULT OnCopyData(const COPYDATASTRUCT* data);

  Handler handler_;
};

// Sends (perMille, text) to the receiver of `sessionId`, when there is one; `sender` is the child's
// dialog.
void SendSubProgress(const std::string& sessionId, HWND sender, int32_t perMille, const std::string& text);

}  // namespace progress
