// SendMail as a script runs it (the control's command table over the recording presentation and
// system fakes) and its worker over a recording platform: the argument checks (21015), what the worker
// gets (copies of the server, the settings and the built message), the attachment read through the
// host, the confirmation an untrusted presentation needs, and the outcome boxes 21016, 21017 and 21020.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "control/mail.h"
#include "control/mail_message.h"
#include "script/commands.h"
#include "tests/control/mail_script_runner.h"
#include "tests/control/smtp_fake_socket.h"

using namespace control;
using namespace script;

namespace {

// One reply for each point where the client waits: greeting, HELO, MAIL, RCPT, DATA, end of the
// message, QUIT. The order matters, since a test fails a step by putting another code in its
// place, as 550 in fourth place refuses the recipient.
std::deque<std::string> GoodReplies() {
  return {"220 ready\r\n", "250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 queued\r\n", "221 bye\r\n"};
}

// StartThread only stores the entry and its job, and RunThreads later calls them on the test's own
// thread. Between the two a test can inspect the job or change the flags and the answer, and the
// records need no locking.
class RecordingPlatform : public MailPlatform {
 public:
  struct Thread {
    void (*entry)(void*);
    void* argument;
  };
  bool threadFails = false;
  bool networkFails = false;
  bool socketFails = false;
  bool connectFails = false;
  bool answer = true;
  // Copied into each new socket, so every mail begins with the whole list again.
  std::deque<std::string> replies = GoodReplies();
  std::vector<Thread> threads;
  std::vector<MailConfirmation> asked;
  std::vector<uint32_t> boxes;
  // Counted before networkFails is looked at, so a failed opening counts too; zero means the
  // worker never got as far as the network.
  int networksOpened = 0;
  std::string sent;
  uint16_t port = 0;

  bool StartThread(void (*entry)(void*), void* argument) override {
    if (threadFails) return false;
    threads.push_back({entry, argument});
    return true;
  }
  std::unique_ptr<SmtpNetwork> OpenNetwork() override {
    ++networksOpened;
    if (networkFails) return nullptr;
    return std::make_unique<Network>(this);
  }
  bool ConfirmMail(void*, const MailConfirmation& confirmation) override {
    asked.push_back(confirmation);
    return answer;
  }
  void ShowMailResult(void*, uint32_t message) override { boxes.push_back(message); }

  // The pointer is borrowed: the entry deletes its job, so a reference from here must not be used
  // after RunThreads. An index that no mail reached makes at() throw.
  const MailJob& Job(size_t i) const { return *static_cast<const MailJob*>(threads.at(i).argument); }
  // Clearing the list keeps a job from being run twice, which matters because TearDown calls this
  // again after tests that already did.
  void RunThreads() {
    for (const Thread& t : threads) t.entry(t.argument);
    threads.clear();
  }

 private:
  // A scripted socket that leaves what it was sent with the platform.
  struct Socket : FakeSmtpSocket {
    explicit Socket(RecordingPlatform* p) : platform(p) {}
    // The socket is gone by the time a test looks, so its record is handed over on destruction;
    // with several mails the last socket's record stands.
    ~Socket() override {
      platform->sent = sent;
      platform->port = port;
    }
    RecordingPlatform* platform;
  };
  struct Network : SmtpNetwork {
    explicit Network(RecordingPlatform* p) : platform(p) {}
    std::unique_ptr<SmtpSocket> NewSocket() override {
      if (platform->socketFails) return nullptr;
      auto socket = std::make_unique<Socket>(platform);
      socket->replies = platform->replies;
      socket->connectFails = platform->connectFails;
      return socket;
    }
    RecordingPlatform* platform;
  };
};

class SendMailTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // SetSMTPServer in a script changes state that outlives the test, so each test starts from the
    // default address rather than the last one's.
    SetSMTPServer(SmtpServerAddress{});
    MailSettings settings;
    settings.port = 2525;
    settings.greetingDomain = "pc.example.org";
    SetMailSettings(settings);
    SetMailPlatform(&platform);
  }
  void TearDown() override {
    platform.RunThreads();  // no job is left undeleted
    SetMailPlatform(nullptr);
    SetMailSettings(MailSettings{});
  }
  std::vector<uint32_t> Run(const std::string& text) { return scripts.Run(text); }

  // Declared before host, which is a reference into it: members are initialised in this order.
  MailScriptRunner scripts;
  FakePresentationHost& host = scripts.host;
  RecordingPlatform platform;
};

using Errors = std::vector<uint32_t>;

TEST_F(SendMailTest, ArgumentsChecked) {
  const char* refused[] = {
      "SendMail \"a@b.de\", \"c@d.de\", \"Betreff\"",
      "SendMail \"a@b.de\", \"c@d.de\" + chr(13), \"Betreff\", \"Text\"",
      "SendMail \"a@b.de\" + chr(10), \"c@d.de\", \"Betreff\", \"Text\"",
      "SendMail \"a@b.de\", \"c@d.de\", \"Bet\" + chr(10) + \"Bcc: x@y.de\", \"Text\"",
      "SendMail \"a@b.de\", \"kein Empfaenger\", \"Betreff\", \"Text\"",
      "SendMail \"\", \"c@d.de\", \"Betreff\", \"Text\"",
  };
  for (const char* script : refused) EXPECT_EQ(Run(script), Errors{kMsgSendMailArguments}) << script;
  EXPECT_TRUE(platform.threads.empty()) << "nothing is sent";
  // Line breaks in the text are the text's own; an empty subject is a subject.
  EXPECT_EQ(Run("SendMail \"a@b.de\", \"c@d.de\", \"\", \"Zeile\" + chr(13) + chr(10) + \"Zeile\""), Errors{});
  EXPECT_EQ(platform.threads.size(), 1u);
}

TEST_F(SendMailTest, WorkerGetsCopies) {
  ASSERT_EQ(Run("SetSMTPServer 10, 1, 2, 3\r\nSendMail \"Anna <a@b.de>\", \"c@d.de\", \"Hallo\", \"Text\""), Errors{});
  ASSERT_EQ(platform.threads.size(), 1u);
  const MailJob& job = platform.Job(0);
  EXPECT_EQ(job.platform, &platform);
  EXPECT_EQ(std::vector<int>(job.server, job.server + 4), (std::vector<int>{10, 1, 2, 3}));
  EXPECT_EQ(job.port, 2525);
  EXPECT_EQ(job.request.greetingDomain, "pc.example.org");
  EXPECT_EQ(job.request.from, "a@b.de");
  EXPECT_EQ(job.request.to, "c@d.de");
  MailContent mail;
  mail.from = "Anna <a@b.de>";
  mail.to = "c@d.de";
  mail.subject = "Hallo";
  mail.text = "Text";
  EXPECT_EQ(job.request.message, BuildMailMessage(mail));
  EXPECT_FALSE(job.confirm) << "a trusted presentation sends without asking";
  // From here on job refers to a deleted object; the checks below read only what the platform
  // recorded.
  platform.RunThreads();
  EXPECT_EQ(platform.boxes, std::vector<uint32_t>{kMsgMailSent});
  EXPECT_EQ(platform.port, 2525);
  EXPECT_NE(platform.sent.find("MAIL FROM:<a@b.de>\r\nRCPT TO:<c@d.de>\r\n"), std::string::npos);
}

TEST_F(SendMailTest, AttachmentReadBeforeTheWorkerStarts) {
  // The length is given because the first byte is zero, which would end a plain literal. In Base64
  // the bytes 00 01 02 become AAEC and the lone FF becomes /w==.
  host.linkedFiles["fotos\\strand.bin"] = std::string("\x00\x01\x02\xFF", 4);
  ASSERT_EQ(Run("SendMail \"a@b.de\", \"c@d.de\", \"Bild\", \"Anbei\", \"fotos\\strand.bin\""), Errors{});
  ASSERT_EQ(platform.threads.size(), 1u);
  host.linkedFiles.clear();  // the worker reads nothing of the presentation
  const std::string& message = platform.Job(0).request.message;
  EXPECT_NE(message.find("Content-type: application/octet-stream; Name=\"strand.bin\"\r\n"), std::string::npos);
  EXPECT_NE(message.find("\r\n\r\nAAEC/w==\r\n"), std::string::npos);
  // A file that cannot be read is left out: the plain form goes.
  ASSERT_EQ(Run("SendMail \"a@b.de\", \"c@d.de\", \"Bild\", \"Anbei\", \"fehlt.bin\""), Errors{});
  // Index 1, because the first job is still waiting. Its confirmation names no file either, so the
  // user would not be asked about an attachment that does not go along.
  EXPECT_EQ(platform.Job(1).request.message.find("multipart"), std::string::npos);
  EXPECT_EQ(platform.Job(1).confirmation.attachment, "");
}

TEST_F(SendMailTest, UntrustedPresentationAsksFirst) {
  host.trusted = false;
  host.linkedFiles["a.txt"] = "x";
  ASSERT_EQ(Run("SetSMTPServer 192, 0, 2, 7\r\nSendMail \"a@b.de\", \"Carla <c@d.de>\", \"s\", \"t\", \"a.txt\""),
            Errors{});
  ASSERT_EQ(Run("SendMail \"a@b.de\", \"c@d.de\", \"s\", \"t\""), Errors{});
  ASSERT_EQ(platform.threads.size(), 2u);
  EXPECT_TRUE(platform.Job(0).confirm);
  // Set after both scripts have ended, and still in time: the worker asks, not the script.
  platform.answer = false;
  platform.RunThreads();
  ASSERT_EQ(platform.asked.size(), 2u);
  EXPECT_EQ(platform.asked[0].recipient, "Carla <c@d.de>");
  EXPECT_EQ(platform.asked[0].server, "192.0.2.7:2525");
  EXPECT_EQ(platform.asked[0].attachment, "a.txt");
  EXPECT_EQ(platform.asked[1].attachment, "");
  EXPECT_EQ(platform.networksOpened, 0) << "declined: nothing sent";
  EXPECT_TRUE(platform.boxes.empty()) << "declined: no further box";

  platform.answer = true;
  ASSERT_EQ(Run("SendMail \"a@b.de\", \"c@d.de\", \"s\", \"t\""), Errors{});
  platform.RunThreads();
  EXPECT_EQ(platform.networksOpened, 1);
  EXPECT_EQ(platform.boxes, std::vector<uint32_t>{kMsgMailSent});
}

TEST_F(SendMailTest, OutcomeBoxes) {
  const struct {
    const char* what;
    bool networkFails, socketFails, connectFails;
    std::deque<std::string> replies;
    uint32_t box;
  } cases[] = {
      {"accepted", false, false, false, GoodReplies(), kMsgMailSent},
      {"no network library", true, false, false, GoodReplies(), kMsgNoInternet},
      {"no socket", false, true, false, GoodReplies(), kMsgMailFailed},
      {"no connection", false, false, true, GoodReplies(), kMsgMailFailed},
      {"recipient refused",
       false,
       false,
       false,
       {"220 r\r\n", "250 h\r\n", "250 o\r\n", "550 unknown\r\n"},
       kMsgMailFailed},
      {"server silent", false, false, false, {}, kMsgMailFailed},
  };
  // Each row sets all the flags and the replies, and the boxes are emptied, so nothing carries
  // over from the row before.
  for (const auto& c : cases) {
    platform.networkFails = c.networkFails;
    platform.socketFails = c.socketFails;
    platform.connectFails = c.connectFails;
    platform.replies = c.replies;
    platform.boxes.clear();
    // The script sees no error in any row: it has ended before the worker runs, and a failure
    // shows only as a box.
    ASSERT_EQ(Run("SendMail \"a@b.de\", \"c@d.de\", \"s\", \"t\""), Errors{}) << c.what;
    platform.RunThreads();
    EXPECT_EQ(platform.boxes, std::vector<uint32_t>{c.box}) << c.what;
  }
}

TEST_F(SendMailTest, ThreadThatCannotStart) {
  platform.threadFails = true;
  EXPECT_EQ(Run("SendMail \"a@b.de\", \"c@d.de\", \"s\", \"t\""), Errors{});
  EXPECT_EQ(platform.boxes, std::vector<uint32_t>{kMsgMailFailed});
  EXPECT_EQ(platform.networksOpened, 0);
}

TEST_F(SendMailTest, WithoutPlatformNothingIsSent) {
  SetMailPlatform(nullptr);
  // Without a platform a valid mail is dropped silently, yet the arguments are still checked, as
  // the next call shows.
  EXPECT_EQ(Run("SendMail \"a@b.de\", \"c@d.de\", \"s\", \"t\""), Errors{});
  EXPECT_EQ(Run("SendMail \"a@b.de\", \"c@d.de\", \"s\""), Errors{kMsgSendMailArguments});
  EXPECT_TRUE(platform.threads.empty());
}

TEST(MailSettingsTest, ServerAddressTexts) {
  const struct {
    const char* text;
    bool valid;
    uint8_t octets[4];
  } cases[] = {
      {"127.0.0.1", true, {127, 0, 0, 1}},
      {"255.255.255.255", true, {255, 255, 255, 255}},
      {"0.0.0.0", true, {0, 0, 0, 0}},
      {"256.1.1.1", false, {}},
      {"1.2.3", false, {}},
      {"1.2.3.4.5", false, {}},
      {"1..3.4", false, {}},
      {" 1.2.3.4", false, {}},
      {"1.2.3.4 ", false, {}},
      {"0001.2.3.4", false, {}},
      {"a.b.c.d", false, {}},
      {"", false, {}},
  };
  for (const auto& c : cases) {
    // The nines let the last check see whether a refused text wrote anything: 1.2.3.4.5 begins
    // well, yet octets[0] must stay 9.
    uint8_t octets[4] = {9, 9, 9, 9};
    EXPECT_EQ(ParseIpv4Address(c.text, octets), c.valid) << c.text;
    if (c.valid) {
      EXPECT_EQ(std::vector<uint8_t>(octets, octets + 4), std::vector<uint8_t>(c.octets, c.octets + 4));
    }
    if (!c.valid) {
      EXPECT_EQ(octets[0], 9) << "a refused text leaves the address";
    }
  }
  EXPECT_FALSE(ParseIpv4Address(nullptr, nullptr));
}

}  // namespace
