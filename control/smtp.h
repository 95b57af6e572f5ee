// The SMTP dialogue of the control's mail (RFC 5321) over a small socket interface: the server's
// greeting, HELO, MAIL FROM, RCPT TO, DATA, the message made transparent (a period doubled at the
// start of a line) with its ending ".", and QUIT.
//
// Every reply is read whole (multi-line replies "250-..." up to the line "250 ...") and its code
// checked against what the step expects: 220 for the greeting, 250 for HELO, MAIL and the message,
// 250 or 251 for RCPT, 354 for DATA. Any other code, a malformed or overlong reply, a closed
// connection or a timeout ends the dialogue as a failure (after a QUIT when the server answered). Once
// the message is accepted the mail counts as sent, whatever the reply to QUIT. Addresses are sent in <>.
//
// Supported: one sender, one recipient, plain SMTP (no extensions, no TLS, no authentication).
//
// Memory: the socket belongs to the caller; the reply parser keeps the bytes received in a string.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace control {

// RFC 5321 4.5.3.1.6 allows 1000 characters in a line of text; a reply line is limited to 512
// (4.5.3.1.5). Lines up to the text limit are taken, longer ones end the dialogue.
inline constexpr size_t kMaxReplyLineLength = 1000;
// Lines of one reply (a server lists its extensions in a few dozen at most).
inline constexpr size_t kMaxReplyLines = 100;
// Bytes given to the socket and taken from it at a time: the 1024-byte buffers of the original
// dialogue.
inline constexpr uint32_t kSmtpBufferSize = 1024;

// A TCP connection. Timeouts are in milliseconds.
class SmtpSocket {
 public:
  virtual ~SmtpSocket() = default;
  // Connects to the IPv4 address (network order, a.b.c.d) and port; false on failure or timeout.
  virtual bool Connect(const uint8_t address[4], uint16_t port, uint32_t timeoutMs) = 0;
  // Sends some of the bytes: the count sent (at least 1), or -1 on failure or timeout.
  virtual int32_t Send(const char* data, uint32_t size, uint32_t timeoutMs) = 0;
  // Receives up to `size` bytes: the count, 0 when the server closed the connection, -1 on failure
  // or timeout.
  virtual int32_t Receive(char* buffer, uint32_t size, uint32_t timeoutMs) = 0;
};

// Collects the lines of replies from the bytes received. Lines end with CR LF (a bare LF is taken
// too); each is a three-digit code (first digit 2-5), then '-' for a line that is continued, or a
// blank or nothing for the last line, then text. The lines of one reply carry one code.
class SmtpReplyParser {
 public:
  enum class State { kMore, kDone, kBad };
  void Append(const char* data, size_t size) { pending_.append(data, size); }
  // Takes the next reply from the bytes received: kDone and its code, kMore when it is not complete,
  // kBad for a malformed or too long one.
  State Next(int* code);

 private:
  State TakeLine(std::string_view line, int* code);
  std::string pending_;
  size_t lines_ = 0;  // lines of the reply taken so far
  int code_ = 0;      // the reply's code (from its first line)
};

struct SmtpRequest {
  std::string greetingDomain;
  std::string from;  // the addresses, without <>
  std::string to;
  std::string message;  // lines ending with CR LF (control/mail_message.h)
  uint32_t replyTimeoutMs = 0;
};

struct SmtpResult {
  bool sent = false;
  const char* step = "";  // the step that failed
  int replyCode = 0;      // its reply's code, 0 when there was none
};

// Runs the dialogue over a connected socket.
SmtpResult RunSmtpDialogue(SmtpSocket* socket, const SmtpRequest& request);

// The message with one more period in front of every line that starts with one, then ".\r\n".
std::string TransparentMessage(std::string_view message);

}  // namespace control
