/*
 * Carries a child setup's progress to its parent's process by WM_COPYDATA. The parent makes a
 * session id and opens a receiver window whose class name contains it; the child inherits the id
 * through the environment and finds the window by that name. SendSubProgress packs the value with
 * the text as UTF-16, and OnCopyData unpacks it, converts the text back and calls the handler.
 */
#include "progress/win/sub_progress_win.h"

#include <vector>

#include "progress/sub_progress.h"

namespace progress {
namespace {

constexpr DWORD kMaxSessionId = 64;  // characters of the inherited variable that are looked at

}  // namespace

std::string MakeSessionId() {
  LARGE_INTEGER counter{};
  QueryPerformanceCounter(&counter);
  uint64_t value = static_cast<uint64_t>(counter.QuadPart);
  if (value == 0) value = GetTickCount();
  return FormatSessionId(value, GetCurrentProcessId());
}

std::string InheritedSessionId() {
  char value[kMaxSessionId + 1] = {};
  DWORD n = GetEnvironmentVariableA(kSessionVariable, value, sizeof value);
  // On success n excludes the terminator, and for a longer value it is the size needed: 64
  // characters give 64 and pass, 65 give 66 and count as no id.
  if (n == 0 || n >= sizeof value) return {};
  return std::string(value, n);
}

bool AnsiToUtf16(const std::string& text, std::u16string* out) {
  out->clear();
  if (text.empty()) return true;
  // The first call only counts the units, the second converts; the explicit length leaves no
  // terminator in the result.
  int units = MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  if (units <= 0) return false;
  std::vector<wchar_t> wide(static_cast<size_t>(units));
  MultiByteToWideChar(CP_ACP, 0, text.data(), static_cast<int>(text.size()), wide.data(), units);
  out->assign(wide.begin(), wide.end());
  return true;
}

bool Utf16ToAnsi(const std::u16string& text, std::string* out) {
  out->clear();
  if (text.empty()) return true;
  std::wstring wide(text.begin(), text.end());
  int bytes = WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  std::vector<char> narrow(static_cast<size_t>(bytes));
  WideCharToMultiByte(CP_ACP, 0, wide.data(), static_cast<int>(wide.size()), narrow.data(), bytes, nullptr, nullptr);
  out->assign(narrow.begin(), narrow.end());
  return true;
}

bool CSubProgressReceiver::Create(HWND owner, const std::string& className, Handler handler) {
  WNDCLASSA wc{};
  wc.lpfnWndProc = DefWindowProcA;
  wc.hInstance = ModuleInstance();
  wc.lpszClassName = className.c_str();
  RegisterClassA(&wc);  // an existing class is fine
  handler_ = std::move(handler);
  RECT empty{};
  // A popup stays top-level even with an owner, as FindWindowA in SendSubProgress requires.
  return Window::Create(0, className.c_str(), "", WS_POPUP, empty, owner, 0);
}

bool CSubProgressReceiver::HandleMessage(UINT message, WPARAM, LPARAM lParam, LRESULT* result) {
  if (message != WM_COPYDATA) return false;
  *result = OnCopyData(reinterpret_cast<const COPYDATASTRUCT*>(lParam));
  return true;
}

LRESULT CSubProgressReceiver::OnCopyData(const COPYDATASTRUCT* data) {
  SubProgressPayload payload;
  if (data == nullptr ||
      !DecodeSubProgress(data->dwData, static_cast<const uint8_t*>(data->lpData), data->cbData, &payload)) {
    return 0;
  }
  std::string text;
  if (!Utf16ToAnsi(payload.text, &text)) return 0;
  // By now value and text are copies, because the sender's buffer may be gone once it is answered.
  // The sender no longer waits for the handler.
  ReplyMessage(1);
  if (handler_) handler_(payload.perMille, text);
  return 1;
}

void SendSubProgress(const std::string& sessionId, HWND sender, int32_t perMille, const std::string& text) {
  if (sessionId.empty()) return;
  HWND receiver = FindWindowA(ReceiverClassName(sessionId).c_str(), nullptr);
  if (receiver == nullptr) return;
  std::u16string wide;
  // A text that cannot be converted goes out empty so that the value is still sent.
  if (!AnsiToUtf16(text, &wide)) wide.clear();
  std::vector<uint8_t> payload = EncodeSubProgress(perMille, wide);
  COPYDATASTRUCT data{};
  data.dwData = kSubProgressDataKind;
  data.cbData = static_cast<DWORD>(payload.size());
  data.lpData = payload.data();
  DWORD_PTR answer = 0;
  SendMessageTimeoutA(receiver, WM_COPYDATA, reinterpret_cast<WPARAM>(sender), reinterpret_cast<LPARAM>(&data),
                      SMTO_ABORTIFHUNG, kSubProgressTimeoutMs, &answer);
}

}  // namespace progress
