// The mail command of the control build: SendMail(from, to, subject, text[, attachment]) sends one
// e-mail, optionally with one attached file, over SMTP to the server of SetSMTPServer, on a worker
// thread of its own, and shows the outcome in a message box owned by the presentation window.
//
// The command (on the presentation window's thread) checks its arguments: from, to, subject and text
// given, no CR or LF in from, to or subject, and a plain address in from and to; else 21015 and
// nothing is sent. It reads the attachment (a linked file of the presentation, LoadLinkedFile: in the
// control downloaded relative to the presentation's address), encodes it in Base64 and builds the
// whole message (control/mail_message.h); a file that cannot be read is left out and the plain form
// is sent. The worker then gets copies only: the window handle, the server's address, the settings,
// the addresses and the message. It never touches the presentation, which may close while the mail
// is on its way.
//
// The worker (MailThread): for an untrusted presentation (opened from an address that is not a local
// file) it first asks the user to confirm the envelope address, recipient, sender, subject, server
// and attachment; a refusal ends it without
// sending and without a further box. It then opens the network (21016 "Der Zugang zum Internet konnte
// nicht hergestellt werden." when that fails), connects and runs the dialogue (control/smtp.h; 21017
// "Die eMail konnte nicht erfolgreich versendet werden." for a failed socket, connection or any
// refused step), and shows 21020 "Die eMail wurde erfolgreich versendet." only when the server
// accepted the message.
//
// The system side (thread, network, boxes) is a MailPlatform installed by the build
// (control/win/mail_win.h); without one the command checks its arguments and sends nothing. The
// preset server address (script::SetSMTPServer), the port, the domain of the greeting and the
// timeouts are settings (MailSettings), installed at the control's start.
//
// Memory: the command hands the worker a MailJob made with new; the worker deletes it.
#pragma once
#include <cstdint>
#include <memory>
#include <string>

#include "control/smtp.h"
#include "script/value.h"

namespace control {

extern const script::CommandEntry kSendMailCommand;  // from, to, subject, text[, attachment]
// Its handler: 0 once the mail is on its way (or nothing is sent without a platform), or 21015.
int32_t SCRIPT_CALL SendMail(script::ScriptContext* context, void* window, script::ArgSlot* from, script::ArgSlot* to,
                             script::ArgSlot* subject, script::ArgSlot* text, script::ArgSlot* attachment);

// Message numbers of the mail: the command's (texts in script/tables.cpp) and the worker's boxes
// (texts in the control's string table).
inline constexpr int32_t kMsgSendMailArguments = 21015;
inline constexpr uint32_t kMsgNoInternet = 21016;
inline constexpr uint32_t kMsgMailFailed = 21017;
inline constexpr uint32_t kMsgMailSent = 21020;

// Presets of the settings. The server: this machine, where a mail relay may listen (a preset that
// sends nothing elsewhere until an administrator names a server); the greeting's domain: "localhost"
// (RFC 5321 4.1.4 wants the client's own name, which a setting gives); the SMTP port 25 (RFC 5321 4.5.4.1
// needs no other; tests set another).
inline constexpr uint8_t kPresetSmtpServer[4] = {127, 0, 0, 1};
inline constexpr char kPresetGreetingDomain[] = "localhost";
inline constexpr uint16_t kSmtpPort = 25;
// Waits of the dialogue: a connection that does not come about within 30 s, and a reply or a send
// that takes more than 60 s, end it (RFC 5321 4.5.3.2 lets servers take minutes; a user waiting for
// the box would not).
inline constexpr uint32_t kConnectTimeoutMs = 30000;
inline constexpr uint32_t kReplyTimeoutMs = 60000;
// The largest attachment read (our own limit: 20 MiB become about 27 MiB of Base64, more than most
// mail servers take).
inline constexpr uint32_t kMaxAttachmentBytes = 20u << 20;

struct MailSettings {
  uint16_t port = kSmtpPort;
  std::string greetingDomain = kPresetGreetingDomain;
  uint32_t connectTimeoutMs = kConnectTimeoutMs;
  uint32_t replyTimeoutMs = kReplyTimeoutMs;
};
void SetMailSettings(const MailSettings& settings);
const MailSettings& CurrentMailSettings();

// The server setting's text: a dotted IPv4 address "a.b.c.d" (each 0-255, decimal). False for anything
// else, which leaves the preset in force. (The greeting domain setting is checked with ValidMailDomain,
// control/mail_message.h.)
bool ParseIpv4Address(const char* text, uint8_t octets[4]);

// What the user confirms before an untrusted presentation's mail goes out: where it really goes
// (the envelope address, apart from any display name the to text gives it), what it says it is
// (sender and subject), the server and the attachment.
struct MailConfirmation {
  std::string envelope;    // the address the mail is delivered to (RCPT TO), without brackets
  std::string recipient;   // the to text
  std::string sender;      // the from text
  std::string subject;     // the subject
  std::string server;      // "a.b.c.d" or "a.b.c.d:port"
  std::string attachment;  // the attachment's name, empty when there is none
};

class MailPlatform;

// One mail, as the worker gets it: copies only.
struct MailJob {
  MailPlatform* platform = nullptr;  // installed for the process (never freed)
  void* window = nullptr;            // the presentation window, owner of the boxes
  uint8_t server[4] = {};
  uint16_t port = kSmtpPort;
  uint32_t connectTimeoutMs = kConnectTimeoutMs;
  SmtpRequest request;
  bool confirm = false;  // an untrusted presentation's mail: ask first
  MailConfirmation confirmation;
};

// The network library, open while the object lives.
class SmtpNetwork {
 public:
  virtual ~SmtpNetwork() = default;
  // A new TCP socket; null when none can be made.
  virtual std::unique_ptr<SmtpSocket> NewSocket() = 0;
};

class MailPlatform {
 public:
  virtual ~MailPlatform() = default;
  // Runs entry(argument) on a new thread; false when none could be started.
  virtual bool StartThread(void (*entry)(void* argument), void* argument) = 0;
  // Opens the network library; null when it cannot be loaded or started.
  virtual std::unique_ptr<SmtpNetwork> OpenNetwork() = 0;
  // The Yes/No question before an untrusted presentation's mail; true for Yes.
  virtual bool ConfirmMail(void* window, const MailConfirmation& confirmation) = 0;
  // The box with the outcome (kMsgNoInternet, kMsgMailFailed or kMsgMailSent).
  virtual void ShowMailResult(void* window, uint32_t message) = 0;
};
// Null: no mail is sent.
void SetMailPlatform(MailPlatform* platform);

// The worker: runs one job (a MailJob made with new) and deletes it.
void MailThread(void* job);
// The dialogue of a job without its boxes: 0 when the user declined, else the message to show.
uint32_t SendMailJob(MailPlatform* platform, const MailJob& job);

}  // namespace control
