// The mail against the real thing, natively: Base64 against coreutils' `base64 -w76` on random data;
// every message form read by Python's email package without defects (headers decoded, text and
// attachment bytes equal); the SMTP dialogue over POSIX sockets with Debian's aiosmtpd on 127.0.0.1
// (the stored message equals the one built, lines of a single period intact, a refused recipient is
// a failure); SendMail itself through the interpreter with its worker on a real thread; and the
// timeouts of a server that never greets and of a port where nobody listens.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <netinet/in.h>
#include <random>
#include <string>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "base/memblock.h"
#include "control/base64.h"
#include "control/mail.h"
#include "control/mail_message.h"
#include "script/commands.h"
#include "tests/control/mail_script_runner.h"
#include "tests/control/mail_test_support.h"
#include "tests/control/smtp_posix_socket.h"
#include "tests/support/files.h"

using namespace control;
using namespace tests;

namespace {

constexpr uint8_t kLoopback[4] = {127, 0, 0, 1};
constexpr uint32_t kWaitMs = 10000;

// The generator is passed in and runs on from call to call; with a fixed seed a test gets the same
// bytes on every run.
std::string RandomBytes(std::mt19937* random, size_t count) {
  std::string bytes(count, 0);
  for (char& b : bytes) b = static_cast<char>((*random)() & 0xFF);
  return bytes;
}

std::string Latin1ToUtf8(const std::string& text) {
  std::string out;
  for (char c : text) {
    // Read as unsigned first, since a signed char would make FC negative and let it pass for
    // ASCII. FC then gives C3 from its top two bits and BC from the other six.
    auto b = static_cast<uint8_t>(c);
    if (b < 0x80) {
      out += c;
    } else {
      out += static_cast<char>(0xC0 | (b >> 6));
      out += static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  return out;
}

// The text as Python gives it back: its line breaks as LF.
std::string WithLf(const std::string& text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
    out += text[i];
  }
  return out;
}

std::string Base64Text(const std::string& bytes) {
  // Empty input skips the encoder; otherwise the encoder hands over a buffer that is freed here
  // once its text has been copied.
  if (bytes.empty()) return {};
  char* text = nullptr;
  EXPECT_EQ(EncodeBase64(bytes.data(), static_cast<uint32_t>(bytes.size()), &text), 0);
  std::string out = text != nullptr ? text : "";
  base::OwnFreeMem(text);
  return out;
}

class MailReferenceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    folder = MakeTempFolder("sandrel-mail");
    ASSERT_FALSE(folder.empty());
  }
  void TearDown() override { std::filesystem::remove_all(folder); }

  ParsedMail Parse(const std::string& message) {
    std::filesystem::path file = folder / ("m" + std::to_string(++files) + ".eml");
    EXPECT_TRUE(WriteFileBytes(file, message));
    return ParseMailWithPython(file);
  }
  // Starts aiosmtpd, or skips the test when it is missing.
  bool StartServer(MailTestServer* server) {
    std::string reason;
    if (server->Start(&reason)) return true;
    // An ASSERT cannot be used in a function that returns a value, so the reason is recorded here
    // and the caller's ASSERT_TRUE ends the test.
    ADD_FAILURE() << reason;
    return false;
  }

  std::filesystem::path folder;
  int files = 0;
};

TEST_F(MailReferenceTest, Base64AgainstCoreutils) {
  std::mt19937 random(7);
  // 57 bytes fill one line of 76 characters (57 / 3 * 4), so 57, 114 and 171 end exactly on a
  // line, and their neighbours fall just short of it or start a new one.
  std::vector<size_t> lengths = {1, 2, 3, 4, 56, 57, 58, 113, 114, 115, 171, 1000, 4560, 10001};
  for (int i = 0; i < 30; ++i) lengths.push_back(1 + random() % 3000);
  for (size_t n : lengths) {
    std::string data = RandomBytes(&random, n);
    std::filesystem::path file = folder / "data.bin";
    ASSERT_TRUE(WriteFileBytes(file, data));
    int status = 0;
    std::string reference = RunCommand("base64 -w76 '" + file.string() + "'", &status);
    ASSERT_EQ(status, 0);
    std::string ours = WithLf(Base64Text(data));
    if (ours.back() != '\n') ours += '\n';  // coreutils ends every text with a line break
    EXPECT_EQ(ours, reference) << n << " bytes";
  }
}

TEST_F(MailReferenceTest, MessagesReadByPythonEmail) {
  std::mt19937 random(11);
  std::string allBytes;
  for (int b = 1; b < 256; ++b) allBytes += static_cast<char>(b);
  const struct {
    const char* what;
    std::string from, to, subject, text;
    bool attach;
    size_t size;
    std::string name;
    // What the parser reports for the text part; a dash stands for none. Long ASCII lines still
    // get iso-8859-1 because they go as quoted-printable, and the row with every byte gets
    // windows-1252 for its bytes 80 to 9F.
    const char* charset;
  } cases[] = {
      {"plain ASCII", "a@b.de", "Carla <c@d.de>", "Hallo", "Zeile\n.\n..\n.Punkt\n", false, 0, "", "-"},
      {"plain with umlauts", "a@b.de", "c@d.de",
       "Gr\xFC\xDF"
       "e",
       "Gr\xFC\xDF"
       "e\r\naus M\xFCnchen",
       false, 0, "", "iso-8859-1"},
      {"plain, a very long line", "a@b.de", "c@d.de", std::string(1200, 's'), std::string(3000, 'x'), false, 0, "",
       "iso-8859-1"},
      {"every byte", "\"M\xFCller, Hans\" <h@x.de>", "c@d.de", "alle Bytes", allBytes + "\r\n" + allBytes, true, 3000,
       "daten.bin", "windows-1252"},
      {"empty attachment", "a@b.de", "c@d.de", "leer", "", true, 0, "leer.txt", "iso-8859-1"},
      {"57 bytes", "a@b.de", "c@d.de", "s", "t", true, 57, "mit leer zeichen.jpg", "iso-8859-1"},
      {"58 bytes", "a@b.de", "c@d.de", "s", "t", true, 58, "say \"hi\".txt", "iso-8859-1"},
      {"name with umlaut", "a@b.de", "c@d.de", "s", "t", true, 1, "b\xE4r.txt", "iso-8859-1"},
      {"text holding the boundary", "a@b.de", "c@d.de", "s", "--x-boundary-1\n--x-boundary-1--\n", true, 2, "b.bin",
       "iso-8859-1"},
  };
  for (const auto& c : cases) {
    MailContent mail;
    mail.from = c.from;
    mail.to = c.to;
    mail.subject = c.subject;
    mail.text = c.text;
    std::string attachment = RandomBytes(&random, c.size);
    mail.hasAttachment = c.attach;
    mail.attachmentName = c.name;
    mail.attachmentBase64 = Base64Text(attachment);
    ParsedMail parsed = Parse(BuildMailMessage(mail));
    ASSERT_TRUE(parsed.ok) << c.what;
    EXPECT_EQ(parsed.defects, 0) << c.what << ": " << (parsed.defectNames.empty() ? "" : parsed.defectNames[0]);
    EXPECT_EQ(parsed.to, c.to) << c.what;
    EXPECT_EQ(parsed.subject, Latin1ToUtf8(c.subject)) << c.what;
    EXPECT_EQ(parsed.multipart, c.attach) << c.what;
    ASSERT_EQ(parsed.parts.size(), c.attach ? 2u : 1u) << c.what;
    EXPECT_EQ(parsed.parts[0].type, "text/plain") << c.what;
    EXPECT_EQ(parsed.parts[0].charset, c.charset) << c.what;
    std::string text = WithLf(NormaliseLineBreaks(c.text));
    // The builder closes the text with a CR LF of its own even after a text that already ends in a
    // break, so one LF more comes back.
    EXPECT_EQ(WithLf(parsed.parts[0].payload), c.attach ? text + "\n" : text + "\n") << c.what;
    if (!c.attach) continue;
    EXPECT_EQ(parsed.parts[1].type, "application/octet-stream") << c.what;
    EXPECT_EQ(parsed.parts[1].filename, Latin1ToUtf8(c.name)) << c.what;
    EXPECT_EQ(parsed.parts[1].payload, attachment) << c.what;
  }
}

TEST_F(MailReferenceTest, DialogueWithAiosmtpd) {
  MailTestServer server(folder / "received");
  ASSERT_TRUE(StartServer(&server));
  MailContent mail;
  mail.from = "Anna <a@b.de>";
  mail.to = "c@d.de";
  mail.subject = "Punkte";
  // A line holding only a period would end the mail in SMTP, so the client doubles leading
  // periods; this text has one alone, two alone and one before words.
  mail.text = "Erste Zeile\n.\n..\n.Punkt am Anfang\nLetzte";
  SmtpRequest request;
  request.greetingDomain = "pc.example.org";
  request.from = "a@b.de";
  request.to = "c@d.de";
  request.message = BuildMailMessage(mail);
  request.replyTimeoutMs = kWaitMs;
  {
    PosixSmtpSocket socket;
    ASSERT_TRUE(socket.Connect(kLoopback, server.Port(), kWaitMs));
    SmtpResult result = RunSmtpDialogue(&socket, request);
    EXPECT_TRUE(result.sent) << result.step << " " << result.replyCode;
  }
  std::string stored, envelope;
  ASSERT_TRUE(server.WaitForMessage(1, kWaitMs, &stored, &envelope));
  EXPECT_EQ(stored, request.message) << "the server undoes the transparency";
  EXPECT_EQ(envelope, "helo pc.example.org\nfrom a@b.de\nto c@d.de\n");
  ParsedMail parsed = Parse(stored);
  EXPECT_EQ(parsed.defects, 0);
  ASSERT_EQ(parsed.parts.size(), 1u);
  EXPECT_EQ(WithLf(parsed.parts[0].payload), "Erste Zeile\n.\n..\n.Punkt am Anfang\nLetzte\n");

  // A refused recipient ends the dialogue as a failure; nothing is stored.
  request.to = "refused@d.de";
  PosixSmtpSocket socket;
  ASSERT_TRUE(socket.Connect(kLoopback, server.Port(), kWaitMs));
  SmtpResult refused = RunSmtpDialogue(&socket, request);
  EXPECT_FALSE(refused.sent);
  EXPECT_STREQ(refused.step, "RCPT");
  EXPECT_EQ(refused.replyCode, 550);
  EXPECT_EQ(server.MessageCount(), 1);
}

// The worker on real threads, the network over POSIX sockets, the user's answer given beforehand.
class ThreadPlatform : public MailPlatform {
 public:
  // Read by the worker, so it is set before the mail is started; the start of the thread makes the
  // value visible there.
  bool answer = true;

  // Destroying a std::thread that was not joined ends the program, and the workers write to
  // members that go away after this body.
  ~ThreadPlatform() override { Join(); }
  bool StartThread(void (*entry)(void*), void* argument) override {
    // Only the thread that runs the script and joins touches this vector, so it needs no lock,
    // unlike the boxes and the count, which the workers write.
    threads_.emplace_back(entry, argument);
    return true;
  }
  std::unique_ptr<SmtpNetwork> OpenNetwork() override { return std::make_unique<Network>(); }
  bool ConfirmMail(void*, const MailConfirmation&) override {
    std::lock_guard<std::mutex> hold(mutex_);
    ++asked_;
    return answer;
  }
  void ShowMailResult(void*, uint32_t message) override {
    std::lock_guard<std::mutex> hold(mutex_);
    boxes_.push_back(message);
  }
  // Called without holding the mutex: a worker that still has to report would wait for it while
  // this waits for the worker. Clearing afterwards keeps a thread from being joined twice.
  void Join() {
    for (std::thread& t : threads_) t.join();
    threads_.clear();
  }
  // Waits for the workers, then takes the boxes away, so each call gives only those of the mails
  // since the call before.
  std::vector<uint32_t> Boxes() {
    Join();
    std::lock_guard<std::mutex> hold(mutex_);
    std::vector<uint32_t> boxes = boxes_;
    boxes_.clear();
    return boxes;
  }
  // Does not wait, so it is called after Boxes, which joins the workers.
  int Asked() {
    std::lock_guard<std::mutex> hold(mutex_);
    return asked_;
  }

 private:
  struct Network : SmtpNetwork {
    std::unique_ptr<SmtpSocket> NewSocket() override { return std::make_unique<PosixSmtpSocket>(); }
  };
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::vector<uint32_t> boxes_;
  int asked_ = 0;
};

TEST_F(MailReferenceTest, SendMailThroughAiosmtpd) {
  MailTestServer server(folder / "received");
  ASSERT_TRUE(StartServer(&server));
  MailScriptRunner scripts;
  // Declared after the server and the scripts, so it is destroyed first and joins its workers
  // while both still exist.
  ThreadPlatform platform;
  MailSettings settings;
  settings.port = server.Port();
  settings.greetingDomain = "pc.example.org";
  SetMailSettings(settings);
  SetMailPlatform(&platform);
  std::mt19937 random(5);
  std::string bytes = RandomBytes(&random, 4000);
  scripts.host.linkedFiles["daten\\messung.bin"] = bytes;

  // The mail's text puts a period on a line of its own and has bytes above 7F, so quoted-printable
  // and the doubling of periods both take part, now on a worker thread.
  EXPECT_EQ(scripts.Run("SetSMTPServer 127, 0, 0, 1\r\n"
                        "SendMail \"a@b.de\", \"Carla <c@d.de>\", \"Messung\", \"Anbei\" + chr(13) + chr(10) + \".\" "
                        "+ chr(13) + chr(10) + \"Gr\xFC\xDF"
                        "e\", \"daten\\messung.bin\""),
            std::vector<uint32_t>{});
  EXPECT_EQ(platform.Boxes(), std::vector<uint32_t>{kMsgMailSent});
  std::string stored, envelope;
  ASSERT_TRUE(server.WaitForMessage(1, kWaitMs, &stored, &envelope));
  ParsedMail parsed = Parse(stored);
  EXPECT_EQ(parsed.defects, 0);
  ASSERT_EQ(parsed.parts.size(), 2u);
  // The payload stays in the text's own single-byte form, while names and headers come back as
  // UTF-8.
  EXPECT_EQ(WithLf(parsed.parts[0].payload),
            "Anbei\n.\nGr\xFC\xDF"
            "e\n");
  EXPECT_EQ(parsed.parts[1].filename, "messung.bin");
  EXPECT_EQ(parsed.parts[1].payload, bytes);

  // A refused recipient: 21017, nothing stored.
  EXPECT_EQ(scripts.Run("SendMail \"a@b.de\", \"refused@d.de\", \"s\", \"t\""), std::vector<uint32_t>{});
  EXPECT_EQ(platform.Boxes(), std::vector<uint32_t>{kMsgMailFailed});
  // An untrusted presentation's mail that the user declines: no box, nothing stored.
  scripts.host.trusted = false;
  platform.answer = false;
  EXPECT_EQ(scripts.Run("SendMail \"a@b.de\", \"c@d.de\", \"s\", \"t\""), std::vector<uint32_t>{});
  EXPECT_EQ(platform.Boxes(), std::vector<uint32_t>{});
  // The count is one because the two mails before it came from a trusted presentation and asked
  // nothing.
  EXPECT_EQ(platform.Asked(), 1);
  EXPECT_EQ(server.MessageCount(), 1);
  // The platform is a local object, so its pointer must be gone before the test returns.
  SetMailPlatform(nullptr);
  SetMailSettings(MailSettings{});
}

// A port that listens but never greets, and one where nobody listens.
TEST_F(MailReferenceTest, Timeouts) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  ASSERT_GE(listener, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  std::memcpy(&address.sin_addr, kLoopback, 4);
  ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // The kernel completes connections for a listening socket by itself, so the client connects
  // although nothing here calls accept; the wait for the greeting is then the first thing to run
  // out.
  ASSERT_EQ(listen(listener, 4), 0);
  socklen_t length = sizeof address;
  // The address was bound with port zero, which lets the system choose a free port; this reads
  // back which one, in network byte order.
  getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);
  uint16_t port = ntohs(address.sin_port);
  SmtpRequest request;
  request.greetingDomain = "x";
  request.from = "a@b.de";
  request.to = "c@d.de";
  request.replyTimeoutMs = 300;
  {
    PosixSmtpSocket socket;
    ASSERT_TRUE(socket.Connect(kLoopback, port, kWaitMs));
    auto start = std::chrono::steady_clock::now();
    SmtpResult result = RunSmtpDialogue(&socket, request);
    EXPECT_FALSE(result.sent);
    EXPECT_STREQ(result.step, "greeting");
    // The reply wait is 300 ms; five seconds leaves room for a slow machine but ends well below
    // kWaitMs, so a wait of that length would fail here.
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  }
  // The port number is kept, so closing the listener makes it the second case: connecting now has
  // to fail.
  close(listener);
  PosixSmtpSocket socket;
  EXPECT_FALSE(socket.Connect(kLoopback, port, 1000)) << "nobody listens any more";
}

}  // namespace
