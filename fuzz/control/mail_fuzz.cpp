// The mail of the control. The first byte picks the part:
//   0  the SMTP dialogue: the rest are the server's replies, handed out in pieces whose sizes come from
//      the bytes themselves; the dialogue must end (sent or not) without reading past them.
//   1  the message: the rest is split at zero bytes into from, to, subject, text, the attachment's name
//      and its bytes; the addresses are checked as SendMail checks them and the message is built. Every
//      line of the message must end with CR LF.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "base/memblock.h"
#include "control/base64.h"
#include "control/mail_message.h"
#include "control/smtp.h"

using namespace control;

namespace {

// The server's replies in pieces; after them the connection is closed.
class ReplySocket : public SmtpSocket {
 public:
  explicit ReplySocket(std::string_view replies) : replies_(replies) {}
  bool Connect(const uint8_t*, uint16_t, uint32_t) override { return true; }
  int32_t Send(const char*, uint32_t size, uint32_t) override { return static_cast<int32_t>(size); }
  int32_t Receive(char* buffer, uint32_t size, uint32_t) override {
    if (replies_.empty()) return 0;
    size_t piece = 1 + static_cast<uint8_t>(replies_[0]) % 64;
    if (piece > size) piece = size;
    if (piece > replies_.size()) piece = replies_.size();
    std::memcpy(buffer, replies_.data(), piece);
    replies_.remove_prefix(piece);
    return static_cast<int32_t>(piece);
  }

 private:
  std::string_view replies_;
};

void Dialogue(std::string_view replies) {
  SmtpRequest request;
  request.greetingDomain = "client.test";
  request.from = "a@b.de";
  request.to = "c@d.de";
  request.message = "Subject: x\r\n\r\n.\r\n";
  ReplySocket socket(replies);
  RunSmtpDialogue(&socket, request);
}

void OnlyCrLf(const std::string& message) {
  for (size_t i = 0; i < message.size(); ++i) {
    bool bareCr = message[i] == '\r' && (i + 1 == message.size() || message[i + 1] != '\n');
    bool bareLf = message[i] == '\n' && (i == 0 || message[i - 1] != '\r');
    if (bareCr || bareLf) std::abort();
  }
  if (message.size() < 2 || message.compare(message.size() - 2, 2, "\r\n") != 0) std::abort();
}

void Message(std::string_view data) {
  std::vector<std::string> fields;
  while (fields.size() < 5) {
    size_t zero = data.find('\0');
    fields.emplace_back(data.substr(0, zero));
    data = zero == std::string_view::npos ? std::string_view() : data.substr(zero + 1);
  }
  MailContent mail;
  std::string address;
  // SendMail refuses CR and LF in the header texts before anything is built.
  for (int i = 0; i < 3; ++i) {
    if (fields[i].find_first_of("\r\n") != std::string::npos) return;
  }
  if (!EnvelopeAddress(fields[0], &address) || !EnvelopeAddress(fields[1], &address)) return;
  mail.from = fields[0];
  mail.to = fields[1];
  mail.subject = fields[2];
  mail.text = fields[3];
  if (!fields[4].empty()) {
    mail.hasAttachment = true;
    mail.attachmentName = AttachmentDisplayName(fields[4]);
    char* text = nullptr;
    if (!data.empty() && EncodeBase64(data.data(), static_cast<uint32_t>(data.size()), &text) == 0) {
      mail.attachmentBase64 = text;
      base::OwnFreeMem(text);
    }
  }
  OnlyCrLf(BuildMailMessage(mail));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (data[0] % 2 == 0) {
    Dialogue(rest);
  } else {
    Message(rest);
  }
  return 0;
}
