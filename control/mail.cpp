/*
 * Checks the arguments of a script's mail command, packs everything the mail needs into a MailJob
 * and runs the SMTP dialogue on a second thread. SendMail works in a fixed order: arguments,
 * envelope addresses, platform, attachment, job. MakeJob builds the finished message while the
 * script context is still at hand, so MailThread and SendMailJob need only the job. The platform
 * pointer and the settings are the shared state. The settings are copied into each job, so a later
 * change does not reach a mail already under way.
 */
#include "control/mail.h"

#include <cstdio>
#include <cstring>

#include "base/memblock.h"
#include "control/base64.h"
#include "control/mail_message.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "script/call_args.h"
#include "script/commands.h"
#include "script/interpreter.h"

namespace control {

namespace {

MailPlatform* g_platform = nullptr;
MailSettings g_settings;  // written at the control's start, read by the command on the window thread

// A CR or LF in a header text would end its line and let the rest of the text pass as further
// headers.
bool HasLineBreak(const char* text) { return std::strpbrk(text, "\r\n") != nullptr; }

// The attachment's bytes: through the engine's linked-file road when the script belongs to an engine
// presentation (the control downloads it relative to the presentation), else through the script's host.
bool ReadAttachment(script::ScriptContext* context, const char* name, std::string* bytes) {
  engine::PresentationContext* presentation = engine::PresentationOfScript(context);
  if (presentation == nullptr) {
    // The size limit is applied after loading here, so an oversized file counts as unreadable.
    return context->host->LoadLinkedFile(name, bytes) == 0 && bytes->size() <= kMaxAttachmentBytes;
  }
  void* block = nullptr;
  uint32_t size = 0;
  if (engine::LoadLinkedFile(presentation, name, &block, &size) != base::kSuccess) return false;
  bool fits = size <= kMaxAttachmentBytes;
  // An empty file still succeeds and leaves `bytes` as the caller passed it.
  if (fits && size != 0) bytes->assign(static_cast<const char*>(block), size);
  // The block is released on both outcomes, also when the file is too large.
  base::OwnFreeMem(block);
  return fits;
}

// Reads and encodes the attachment into the mail; a file that cannot be read or encoded is left out.
void AddAttachment(script::ScriptContext* context, const char* name, MailContent* mail) {
  std::string bytes;
  if (!ReadAttachment(context, name, &bytes)) return;
  // An empty file skips the encoder and is still attached, as a part with no content.
  if (!bytes.empty()) {
    char* text = nullptr;
    if (EncodeBase64(bytes.data(), static_cast<uint32_t>(bytes.size()), &text) != 0) return;
    mail->attachmentBase64 = text;
    base::OwnFreeMem(text);
  }
  // Set only after reading and encoding have succeeded, because BuildMailMessage chooses the
  // multipart form by this flag.
  mail->hasAttachment = true;
  mail->attachmentName = AttachmentDisplayName(name);
}

// "a.b.c.d", with ":port" when the port is not SMTP's.
std::string ServerText(const uint8_t octets[4], uint16_t port) {
  // Room for the longest possible text, 21 characters, plus the terminating zero that sizeof
  // counts.
  char text[sizeof "255.255.255.255:65535"];
  int length = std::snprintf(text, sizeof text, "%u.%u.%u.%u", octets[0], octets[1], octets[2], octets[3]);
  // Written behind the first text, over its terminating zero; port 2525 appends ":2525", while
  // port 25 adds nothing.
  if (port != kSmtpPort) std::snprintf(text + length, sizeof text - static_cast<size_t>(length), ":%u", port);
  return text;
}

// Fills a new job whose ownership goes to the caller. Strings are copied or moved in, so the job
// does not depend on the script's arguments.
MailJob* MakeJob(script::ScriptContext* context, void* window, const MailContent& mail, std::string from,
                 std::string to) {
  auto* job = new MailJob;
  job->platform = g_platform;
  job->window = window != nullptr ? window : context->host->Window();
  script::SmtpServerAddress server = script::SmtpServer();
  std::memcpy(job->server, server.octets, sizeof job->server);
  job->port = g_settings.port;
  job->connectTimeoutMs = g_settings.connectTimeoutMs;
  job->request.greetingDomain = g_settings.greetingDomain;
  job->request.replyTimeoutMs = g_settings.replyTimeoutMs;
  job->request.from = std::move(from);
  job->request.to = std::move(to);
  job->request.message = BuildMailMessage(mail);
  job->confirm = !context->host->Trusted();
  // Taken from the request because `to` was moved into it above and no longer holds the address.
  job->confirmation.envelope = job->request.to;
  job->confirmation.recipient = mail.to;
  job->confirmation.sender = mail.from;
  job->confirmation.subject = mail.subject;
  job->confirmation.server = ServerText(job->server, job->port);
  if (mail.hasAttachment) job->confirmation.attachment = mail.attachmentName;
  return job;
}

using script::ArgSlot;

}  // namespace

int32_t SCRIPT_CALL SendMail(script::ScriptContext* context, void* window, ArgSlot* from, ArgSlot* to, ArgSlot* subject,
                             ArgSlot* text, ArgSlot* attachment) {
  const char* fromText = script::TextArg(from);
  const char* toText = script::TextArg(to);
  const char* subjectText = script::TextArg(subject);
  const char* bodyText = script::TextArg(text);
  if (fromText == nullptr || toText == nullptr || subjectText == nullptr || bodyText == nullptr) {
    return kMsgSendMailArguments;
  }
  // The body is left out of this test, since it may have several lines; BuildMailMessage
  // normalises its breaks.
  if (HasLineBreak(fromText) || HasLineBreak(toText) || HasLineBreak(subjectText)) return kMsgSendMailArguments;
  std::string fromAddress, toAddress;
  if (!EnvelopeAddress(fromText, &fromAddress) || !EnvelopeAddress(toText, &toAddress)) {
    return kMsgSendMailArguments;
  }
  // Comes after the argument checks, so wrong arguments are reported even without a platform.
  if (g_platform == nullptr) return 0;
  MailContent mail;
  mail.from = fromText;
  mail.to = toText;
  mail.subject = subjectText;
  mail.text = bodyText;
  const char* name = script::TextArg(attachment);
  // A missing or empty attachment argument gives the plain form.
  if (name != nullptr && name[0] != 0) AddAttachment(context, name, &mail);
  MailJob* job = MakeJob(context, window, mail, std::move(fromAddress), std::move(toAddress));
  // Once the thread has started, the job belongs to MailThread and may already be deleted, so it
  // is touched again only when the start failed.
  if (!g_platform->StartThread(MailThread, job)) {
    g_platform->ShowMailResult(job->window, kMsgMailFailed);
    delete job;
  }
  return 0;
}

const script::CommandEntry kSendMailCommand = {
    0,
    script::HandlerAddress(&SendMail),
    5,
    {script::kValueText, script::kValueText, script::kValueText, script::kValueText, script::kValueText}};

void SetMailSettings(const MailSettings& settings) { g_settings = settings; }
const MailSettings& CurrentMailSettings() { return g_settings; }
void SetMailPlatform(MailPlatform* platform) { g_platform = platform; }

bool ParseIpv4Address(const char* text, uint8_t octets[4]) {
  if (text == nullptr) return false;
  // Collected here first, so `octets` stays unchanged when the text is refused.
  uint8_t parsed[4];
  const char* p = text;
  for (int i = 0; i < 4; ++i) {
    if (i != 0 && *p++ != '.') return false;
    uint32_t value = 0;
    int digits = 0;
    // Stopping after four digits keeps the value at 9999 or less, so it cannot overflow; the
    // fourth digit is read only to be refused below.
    for (; *p >= '0' && *p <= '9' && digits < 4; ++p, ++digits) value = value * 10 + static_cast<uint32_t>(*p - '0');
    // Refuses an empty number, "256" and "0001"; "010" is accepted and read as decimal 10.
    if (digits == 0 || digits > 3 || value > 255) return false;
    parsed[i] = static_cast<uint8_t>(value);
  }
  // Anything after the fourth number, even a blank, makes the text invalid.
  if (*p != 0) return false;
  std::memcpy(octets, parsed, sizeof parsed);
  return true;
}

uint32_t SendMailJob(MailPlatform* platform, const MailJob& job) {
  if (job.confirm && !platform->ConfirmMail(job.window, job.confirmation)) return 0;
  // Declared before the socket, so that the socket is destroyed first and the network library is
  // still open at that moment.
  std::unique_ptr<SmtpNetwork> network = platform->OpenNetwork();
  if (network == nullptr) return kMsgNoInternet;
  std::unique_ptr<SmtpSocket> socket = network->NewSocket();
  if (socket == nullptr || !socket->Connect(job.server, job.port, job.connectTimeoutMs)) return kMsgMailFailed;
  return RunSmtpDialogue(socket.get(), job.request).sent ? kMsgMailSent : kMsgMailFailed;
}

// Takes over the job and deletes it last, since the result box still needs its platform and
// window. Message 0 means that the user declined, and no box follows.
void MailThread(void* argument) {
  auto* job = static_cast<MailJob*>(argument);
  uint32_t message = SendMailJob(job->platform, *job);
  if (message != 0) job->platform->ShowMailResult(job->window, message);
  delete job;
}

}  // namespace control
