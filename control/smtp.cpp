/*
 * Sends one mail as a fixed chain of commands over a connected socket and turns the bytes that
 * come back into reply codes. RunSmtpDialogue joins the steps with &&, so the first one that fails
 * stops the rest. Dialogue sends each command and feeds what it receives to one SmtpReplyParser,
 * which lives as long as the dialogue and keeps surplus bytes for the next step.
 */
#include "control/smtp.h"

namespace control {

namespace {

// Reply codes the steps expect (RFC 5321 4.3.2).
constexpr int kServiceReady = 220;
constexpr int kOk = 250;
constexpr int kWillForward = 251;
constexpr int kStartInput = 354;

class Dialogue {
 public:
  Dialogue(SmtpSocket* socket, uint32_t timeoutMs) : socket_(socket), timeoutMs_(timeoutMs) {}

  // Sends the command (none for the greeting) and reads the reply; true when its code is one of the
  // two expected. A failure is noted in the result, and a server that answered gets a QUIT.
  bool Step(const char* name, std::string_view command, int expected, int alsoExpected = 0) {
    // The || binds before the ?:, so an empty command goes straight to reading, and a failed send
    // gives -1 like a failed read.
    int code = command.empty() || SendAll(command) ? ReadReply() : -1;
    if (code == expected || (alsoExpected != 0 && code == alsoExpected)) return true;
    result_.step = name;
    result_.replyCode = code > 0 ? code : 0;
    // The reply to this QUIT is not read; the failure is already recorded.
    if (code > 0) SendAll("QUIT\r\n");
    return false;
  }

  void Quit() {
    if (SendAll("QUIT\r\n")) ReadReply();
  }

  SmtpResult& Result() { return result_; }

 private:
  bool SendAll(std::string_view data) {
    while (!data.empty()) {
      // If each call takes all it is offered, 2500 bytes go out as 1024, 1024 and 452.
      uint32_t piece = data.size() < kSmtpBufferSize ? static_cast<uint32_t>(data.size()) : kSmtpBufferSize;
      int32_t sent = socket_->Send(data.data(), piece, timeoutMs_);
      // A count of 0 would repeat the loop forever, and one above `piece` could cut off more than
      // is left.
      if (sent <= 0 || static_cast<uint32_t>(sent) > piece) return false;
      data.remove_prefix(static_cast<size_t>(sent));
    }
    return true;
  }

  // The code of the next whole reply; -1 for a malformed one, a closed connection or a timeout.
  int ReadReply() {
    char buffer[kSmtpBufferSize];
    for (;;) {
      int code = 0;
      // The parser is asked before the socket, so a reply that has already arrived is not waited
      // for.
      SmtpReplyParser::State state = parser_.Next(&code);
      if (state == SmtpReplyParser::State::kDone) return code;
      if (state == SmtpReplyParser::State::kBad) return -1;
      int32_t received = socket_->Receive(buffer, sizeof buffer, timeoutMs_);
      if (received <= 0 || static_cast<uint32_t>(received) > sizeof buffer) return -1;
      parser_.Append(buffer, static_cast<size_t>(received));
    }
  }

  SmtpSocket* socket_;
  uint32_t timeoutMs_;
  SmtpReplyParser parser_;
  SmtpResult result_;
};

}  // namespace

SmtpReplyParser::State SmtpReplyParser::Next(int* code) {
  for (;;) {
    size_t end = pending_.find('\n');
    // The extra byte leaves room for a CR whose LF has not come yet: 1001 waiting bytes are fine,
    // 1002 are not.
    if (end == std::string::npos) return pending_.size() > kMaxReplyLineLength + 1 ? State::kBad : State::kMore;
    std::string_view line(pending_.data(), end);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    State state = line.size() > kMaxReplyLineLength ? State::kBad : TakeLine(line, code);
    // Erased only after TakeLine, because `line` points into pending_.
    pending_.erase(0, end + 1);
    if (state != State::kMore) return state;
  }
}

SmtpReplyParser::State SmtpReplyParser::TakeLine(std::string_view line, int* code) {
  if (line.size() < 3 || line[0] < '2' || line[0] > '5') return State::kBad;
  for (int i = 1; i < 3; ++i) {
    if (line[i] < '0' || line[i] > '9') return State::kBad;
  }
  int lineCode = (line[0] - '0') * 100 + (line[1] - '0') * 10 + (line[2] - '0');
  char mark = line.size() > 3 ? line[3] : ' ';
  if (mark != ' ' && mark != '-') return State::kBad;
  // "250-a" sets code_ to 250 and returns kMore; "250 b" must repeat 250, then resets lines_ for
  // the next reply and returns kDone.
  if (lines_ == 0) code_ = lineCode;
  if (lineCode != code_ || ++lines_ > kMaxReplyLines) return State::kBad;
  if (mark == '-') return State::kMore;
  lines_ = 0;
  *code = code_;
  return State::kDone;
}

std::string TransparentMessage(std::string_view message) {
  std::string out;
  out.reserve(message.size() + message.size() / 64 + 5);
  bool lineStart = true;
  for (char c : message) {
    if (lineStart && c == '.') out += '.';
    out += c;
    lineStart = c == '\n';
  }
  // "a" becomes "a", CR LF, then the final period line; an empty message is the period line alone.
  if (!out.empty() && !lineStart) out += "\r\n";
  out += ".\r\n";
  return out;
}

SmtpResult RunSmtpDialogue(SmtpSocket* socket, const SmtpRequest& request) {
  Dialogue d(socket, request.replyTimeoutMs);
  bool accepted =
      d.Step("greeting", {}, kServiceReady) && d.Step("HELO", "HELO " + request.greetingDomain + "\r\n", kOk) &&
      d.Step("MAIL", "MAIL FROM:<" + request.from + ">\r\n", kOk) &&
      d.Step("RCPT", "RCPT TO:<" + request.to + ">\r\n", kOk, kWillForward) &&
      d.Step("DATA", "DATA\r\n", kStartInput) && d.Step("message", TransparentMessage(request.message), kOk);
  if (!accepted) return d.Result();
  d.Quit();
  d.Result().sent = true;
  return d.Result();
}

}  // namespace control
