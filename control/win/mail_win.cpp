// Windows Sockets' declarations come before <windows.h>.
#include "control/win/mail_win.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <winsock2.h>

#include "control/mail_message.h"
#include "script/commands.h"

namespace control {

namespace {

// The version asked of WSAStartup: 1.1, which every Windows Sockets library offers.
constexpr WORD kWinsockVersion = MAKEWORD(1, 1);
// Characters of a caption and a result text (the 260 of the message box's buffers), of the question's
// format, and of each text shown in it (a longer one, a subject most likely, ends in "...").
constexpr int kMaxBoxText = 260;
// Longest question format taken from the string table. The filled-in text may be longer, because
// ConfirmMail sizes its buffer by measuring.
constexpr size_t kMaxQuestionFormat = 1024;
constexpr size_t kMaxShownText = kMaxMailboxTextLength;

// A text as the question shows it: at most kMaxShownText characters.
std::string Shown(const std::string& text) {
  // With a limit of N, a longer text keeps its first N - 3 characters and gains three dots, so the
  // result is exactly N long. A text of exactly N characters stays whole.
  return text.size() <= kMaxShownText ? text : text.substr(0, kMaxShownText - 3) + "...";
}

// The functions of the library, taken by name.
struct WinsockApi {
  // The field types come from the header's declarations, so the calling convention matches, while
  // the calls go through these pointers. They are valid only as long as `library` stays loaded.
  HMODULE library = nullptr;
  decltype(&::WSAStartup) startup = nullptr;
  decltype(&::WSACleanup) cleanup = nullptr;
  decltype(&::WSAGetLastError) lastError = nullptr;
  decltype(&::socket) socket = nullptr;
  decltype(&::connect) connect = nullptr;
  decltype(&::send) send = nullptr;
  decltype(&::recv) recv = nullptr;
  decltype(&::select) select = nullptr;
  decltype(&::ioctlsocket) ioctlsocket = nullptr;
  decltype(&::closesocket) closesocket = nullptr;
};

// F is deduced from the field passed in, so the address found is stored with that function's exact
// type. A missing export leaves the field null and returns false.
template <typename F>
bool Take(HMODULE library, const char* name, F* function) {
  *function = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  return *function != nullptr;
}

// Stops at the first missing function and leaves the later fields null, so a table for which this
// returned false must not be used.
bool TakeAll(WinsockApi* api) {
  HMODULE l = api->library;
  return Take(l, "WSAStartup", &api->startup) && Take(l, "WSACleanup", &api->cleanup) &&
         Take(l, "WSAGetLastError", &api->lastError) && Take(l, "socket", &api->socket) &&
         Take(l, "connect", &api->connect) && Take(l, "send", &api->send) && Take(l, "recv", &api->recv) &&
         Take(l, "select", &api->select) && Take(l, "ioctlsocket", &api->ioctlsocket) &&
         Take(l, "closesocket", &api->closesocket);
}

// The library from the system folder, never from the folders searched for a bare name.
HMODULE LoadSystemLibrary(const char* name) {
  char path[MAX_PATH];
  UINT length = GetSystemDirectoryA(path, MAX_PATH);
  // The 1 is the backslash, and >= leaves room for the terminator: a 19-character folder with
  // "wsock32.dll" gives 19 + 1 + 11 = 31. A length larger than the buffer, which is how the call
  // reports a buffer too small, is refused here too.
  if (length == 0 || length + 1 + std::strlen(name) >= MAX_PATH) return nullptr;
  std::snprintf(path + length, MAX_PATH - length, "\\%s", name);
  return LoadLibraryExA(path, nullptr, LOAD_WITH_ALTERED_SEARCH_PATH);
}

// Splits milliseconds into the seconds and microseconds select expects: 2500 becomes 2 s and
// 500000 us. Zero makes select poll without waiting.
timeval Timeout(uint32_t ms) {
  timeval t;
  t.tv_sec = static_cast<long>(ms / 1000);
  t.tv_usec = static_cast<long>((ms % 1000) * 1000);
  return t;
}

// Owns one socket handle and borrows the function table of the network that made it, so it must be
// destroyed before that network. Connect comes first: it switches the socket to non-blocking mode,
// and Send and Receive then wait with select for at most their timeout.
class WinsockSocket : public SmtpSocket {
 public:
  WinsockSocket(const WinsockApi* api, SOCKET s) : api_(api), socket_(s) {}
  ~WinsockSocket() override { api_->closesocket(socket_); }

  bool Connect(const uint8_t address[4], uint16_t port, uint32_t timeoutMs) override {
    u_long nonBlocking = 1;
    if (api_->ioctlsocket(socket_, FIONBIO, &nonBlocking) != 0) return false;
    sockaddr_in to{};
    to.sin_family = AF_INET;
    // The high byte goes first whatever the machine's byte order: port 587 (0x024B) is stored as
    // 2, 75. The address bytes are already in that order and are copied as they are.
    auto* portBytes = reinterpret_cast<uint8_t*>(&to.sin_port);  // network order
    portBytes[0] = static_cast<uint8_t>(port >> 8);
    portBytes[1] = static_cast<uint8_t>(port);
    std::memcpy(&to.sin_addr, address, 4);
    // A non-blocking connect normally fails at once with WSAEWOULDBLOCK, which means it is under
    // way. Any other error is final.
    if (api_->connect(socket_, reinterpret_cast<const sockaddr*>(&to), sizeof to) == 0) return true;
    if (api_->lastError() != WSAEWOULDBLOCK) return false;
    // Connected once writable; a refused connection shows in the exception set.
    fd_set writable = One(), failed = One();
    // select returns 0 on timeout and a negative value on error, and both count as not connected.
    // Windows Sockets ignores its first argument.
    timeval t = Timeout(timeoutMs);
    return api_->select(0, nullptr, &writable, &failed, &t) > 0 && writable.fd_count == 1 && failed.fd_count == 0;
  }

  int32_t Send(const char* data, uint32_t size, uint32_t timeoutMs) override {
    if (!Wait(false, timeoutMs)) return -1;
    int sent = api_->send(socket_, data, static_cast<int>(size), 0);
    // May be less than `size`, since a non-blocking send takes what fits in the buffers; the
    // caller has to send the rest. Timeout, error and nothing sent all give -1.
    return sent > 0 ? sent : -1;
  }

  int32_t Receive(char* buffer, uint32_t size, uint32_t timeoutMs) override {
    if (!Wait(true, timeoutMs)) return -1;
    int received = api_->recv(socket_, buffer, static_cast<int>(size), 0);
    // Zero means the peer has closed the connection in order, which stays distinct from the -1 of
    // a timeout or error.
    return received >= 0 ? received : -1;
  }

 private:
  // A set holding just this socket. select overwrites the sets it is given, so every wait builds
  // new ones. Reading fd_count afterwards avoids FD_ISSET, which would call one more function of
  // the library.
  fd_set One() const {
    fd_set set;
    set.fd_count = 1;
    set.fd_array[0] = socket_;
    return set;
  }
  bool Wait(bool forReading, uint32_t timeoutMs) {
    fd_set set = One();
    timeval t = Timeout(timeoutMs);
    int ready = forReading ? api_->select(0, &set, nullptr, nullptr, &t) : api_->select(0, nullptr, &set, nullptr, &t);
    return ready > 0 && set.fd_count == 1;
  }

  const WinsockApi* api_;
  SOCKET socket_;
};

// Owns the loaded library and its function table. Its sockets point into api_, so the object has
// to outlive them.
class WinsockNetwork : public SmtpNetwork {
 public:
  // Loads and starts the library; null when it cannot be loaded, lacks a function or does not start.
  static std::unique_ptr<WinsockNetwork> Open() {
    // Each early return below destroys this object, and its destructor undoes just the steps that
    // succeeded.
    auto network = std::unique_ptr<WinsockNetwork>(new WinsockNetwork);
    WinsockApi& api = network->api_;
    api.library = LoadSystemLibrary("wsock32.dll");
    if (api.library == nullptr || !TakeAll(&api)) return nullptr;
    WSADATA data;
    if (api.startup(kWinsockVersion, &data) != 0) return nullptr;
    network->started_ = true;
    return network;
  }
  ~WinsockNetwork() override {
    // WSACleanup must match a successful WSAStartup, and it has to run before FreeLibrary unloads
    // its code.
    if (started_) api_.cleanup();
    if (api_.library != nullptr) FreeLibrary(api_.library);
  }

  std::unique_ptr<SmtpSocket> NewSocket() override {
    SOCKET s = api_.socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
    if (s == INVALID_SOCKET) return nullptr;
    return std::make_unique<WinsockSocket>(&api_, s);
  }

 private:
  WinsockNetwork() = default;
  WinsockApi api_;
  bool started_ = false;
};

// Carries the entry and its argument through the single pointer that CreateThread passes on.
struct ThreadStart {
  void (*entry)(void*);
  void* argument;
};

DWORD WINAPI ThreadMain(void* parameter) {
  // Copied and freed before the entry runs, so the block does not depend on the entry returning.
  ThreadStart start = *static_cast<ThreadStart*>(parameter);
  delete static_cast<ThreadStart*>(parameter);
  start.entry(start.argument);
  return 0;
}

class WinMailPlatform : public MailPlatform {
 public:
  explicit WinMailPlatform(HINSTANCE module) : module_(module) {}

  bool StartThread(void (*entry)(void*), void* argument) override {
    // The new thread takes ownership of this block and deletes it. Only when no thread was created
    // is it deleted here.
    auto* start = new ThreadStart{entry, argument};
    HANDLE thread = CreateThread(nullptr, 0, ThreadMain, start, 0, nullptr);
    if (thread == nullptr) {
      delete start;
      return false;
    }
    // Closing the handle does not end the thread; nothing here waits for it.
    CloseHandle(thread);
    return true;
  }

  std::unique_ptr<SmtpNetwork> OpenNetwork() override { return WinsockNetwork::Open(); }

  bool ConfirmMail(void* window, const MailConfirmation& confirmation) override {
    std::string format = String(kMsgConfirmMail, kMaxQuestionFormat);
    std::string attachment =
        confirmation.attachment.empty() ? String(kMsgNoAttachment, kMaxBoxText) : confirmation.attachment;
    const std::string texts[] = {Shown(confirmation.envelope), Shown(confirmation.recipient),
                                 Shown(confirmation.sender),   Shown(confirmation.subject),
                                 Shown(confirmation.server),   Shown(attachment)};
    // The whole question, never cut: the address the mail goes to must not fall off its end.
    int length = std::snprintf(nullptr, 0, format.c_str(), texts[0].c_str(), texts[1].c_str(), texts[2].c_str(),
                               texts[3].c_str(), texts[4].c_str(), texts[5].c_str());
    // Nothing to show, for instance because the format string could not be loaded, counts as a
    // refusal without a question.
    if (length <= 0) return false;
    // One more for the terminator that the second snprintf writes; the resize below drops it
    // again.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    std::snprintf(text.data(), text.size(), format.c_str(), texts[0].c_str(), texts[1].c_str(), texts[2].c_str(),
                  texts[3].c_str(), texts[4].c_str(), texts[5].c_str());
    text.resize(static_cast<size_t>(length));
    // No is the default button, and every answer but Yes, a box that failed to open included,
    // refuses the mail.
    return Box(window, text, MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2) == IDYES;
  }

  void ShowMailResult(void* window, uint32_t message) override { Box(window, String(message, kMaxBoxText), MB_OK); }

 private:
  // A string of the module's table, at most `limit` characters.
  std::string String(uint32_t number, size_t limit) const {
    // LoadStringA counts the terminator in the buffer size, hence limit + 1. A string that is not
    // found gives an empty text.
    std::string text(limit + 1, '\0');
    int length = LoadStringA(module_, number, text.data(), static_cast<int>(text.size()));
    text.resize(length > 0 ? static_cast<size_t>(length) : 0);
    return text;
  }
  // A box owned by the presentation window; without owner when that window has closed meanwhile
  // (the box then fails with it as owner).
  int Box(void* window, const std::string& text, UINT style) const {
    std::string caption = String(kMsgMailCaption, kMaxBoxText);
    HWND owner = static_cast<HWND>(window);
    // The -1 stands for "no box shown" and leads to the attempt without owner. MessageBoxA itself
    // returns 0 on failure and a positive button number otherwise.
    int answer = owner != nullptr && IsWindow(owner) ? MessageBoxA(owner, text.c_str(), caption.c_str(), style) : -1;
    if (answer <= 0) answer = MessageBoxA(nullptr, text.c_str(), caption.c_str(), style);
    return answer;
  }

  HINSTANCE module_;
};

// Reads a REG_SZ value; `value` changes only on success. A text that does not fit the buffer makes
// the query fail and so counts as missing.
bool ReadText(HKEY key, const char* name, std::string* value) {
  char text[kMaxBoxText] = {};
  // The last byte is held back and stays zero, because a registry string may be stored without its
  // terminator.
  DWORD size = sizeof text - 1;
  DWORD type = 0;
  if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) != ERROR_SUCCESS ||
      type != REG_SZ) {
    return false;
  }
  *value = text;
  return true;
}

// `value` may be overwritten even when this returns false, so callers must look at the result
// first.
bool ReadNumber(HKEY key, const char* name, DWORD* value) {
  DWORD size = sizeof *value;
  DWORD type = 0;
  return RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(value), &size) == ERROR_SUCCESS &&
         type == REG_DWORD && size == sizeof *value;
}

}  // namespace

MailSettings ReadMailSettings(uint8_t server[4]) {
  MailSettings settings;
  // The preset goes in first, so `server` is filled even when the key cannot be opened.
  std::memcpy(server, kPresetSmtpServer, 4);
  HKEY key;
  if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, kMailSettingsKey, 0, KEY_READ, &key) != ERROR_SUCCESS) return settings;
  std::string text;
  if (ReadText(key, "MailServer", &text)) ParseIpv4Address(text.c_str(), server);
  if (ReadText(key, "MailDomain", &text) && ValidMailDomain(text)) settings.greetingDomain = text;
  DWORD port = 0;
  // The range is checked before the cast, which would otherwise turn 70000 into 4464.
  if (ReadNumber(key, "MailPort", &port) && port >= 1 && port <= 0xFFFF) settings.port = static_cast<uint16_t>(port);
  RegCloseKey(key);
  return settings;
}

void InstallMailPlatform(HINSTANCE module) {
  // Created on the first call and never deleted, so the pointer stays valid for worker threads. A
  // later call reads the settings again but keeps the first `module`.
  static WinMailPlatform* platform = new WinMailPlatform(module);
  script::SmtpServerAddress address;
  SetMailSettings(ReadMailSettings(address.octets));
  // Read back after SetMailSettings, so the script's server address carries the port now in force.
  address.port = CurrentMailSettings().port;
  script::SetSMTPServer(address);
  SetMailPlatform(platform);
}

}  // namespace control
