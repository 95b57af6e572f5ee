// The SMTP dialogue over a scripted socket: the steps and their expected codes, multi-line and split
// replies, refusals at every step, malformed and overlong replies, a closed connection and a timeout,
// partial sends; and the transparency of lines starting with a period.
#include "control/smtp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/control/smtp_fake_socket.h"

using namespace control;

namespace {

// The message body is a single period, so every dialogue run with this request also exercises the
// doubling of leading periods. kDialogue spells out the bytes these values produce, so the two
// must change together.
SmtpRequest Request() {
  SmtpRequest request;
  request.greetingDomain = "client.test";
  request.from = "a@b.de";
  request.to = "c@d.de";
  request.message = "Subject: x\r\n\r\n.\r\n";
  request.replyTimeoutMs = 100;
  return request;
}

// The body line "." goes out as "..", and the lone "." after it ends the message. QUIT belongs to
// the expected bytes of every accepted dialogue, even when the server never answers it.
const char kDialogue[] =
    "HELO client.test\r\nMAIL FROM:<a@b.de>\r\nRCPT TO:<c@d.de>\r\nDATA\r\nSubject: x\r\n\r\n..\r\n.\r\nQUIT\r\n";

// One reply per step, in order: greeting, HELO, MAIL, RCPT, DATA, the message, QUIT.
std::vector<std::string> Good() {
  return {"220 ready\r\n", "250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 queued\r\n", "221 bye\r\n"};
}

TEST(SmtpTest, Dialogues) {
  const std::string longLine = "220 " + std::string(kMaxReplyLineLength, 'x') + "\r\n";
  std::string manyLines;
  // The <= makes one line more than kMaxReplyLines. Each has the hyphen that announces another
  // line, so the reply never reaches a last line.
  for (size_t i = 0; i <= kMaxReplyLines; ++i) manyLines += "250-x\r\n";
  // On failure, step names where the dialogue stopped. A code of 0 there means that no valid reply
  // arrived, whether it was malformed, timed out or cut off by a close. quitAfterRefusal is
  // compared only for cases that are not sent.
  const struct {
    const char* what;
    std::vector<std::string> replies;
    bool sent;
    const char* step;
    int code;
    bool quitAfterRefusal;
  } cases[] = {
      {"all accepted", Good(), true, "", 0, false},
      {"multi-line greeting",
       {"220-one\r\n220-two\r\n220 three\r\n", "250 hi\r\n", "250 ok\r\n", "250 ok\r\n", "354 go\r\n", "250 q\r\n"},
       true,
       "",
       0,
       false},
      {"replies split across receives",
       {"2", "20 re", "ady\r", "\n250 hi\r\n25", "0 ok\r\n", "250 ok\r\n354 go\r\n", "250 q\r\n"},
       true,
       "",
       0,
       false},
      {"bare LF line ends", {"220 r\n", "250 h\n", "250 o\n", "250 o\n", "354 g\n", "250 q\n"}, true, "", 0, false},
      {"code without text", {"220\r\n", "250\r\n", "250\r\n", "250\r\n", "354\r\n", "250\r\n"}, true, "", 0, false},
      {"251 for the recipient",
       {"220 r\r\n", "250 h\r\n", "250 o\r\n", "251 forwarded\r\n", "354 g\r\n", "250 q\r\n"},
       true,
       "",
       0,
       false},
      {"QUIT unanswered",
       {"220 r\r\n", "250 h\r\n", "250 o\r\n", "250 o\r\n", "354 g\r\n", "250 q\r\n"},
       true,
       "",
       0,
       false},
      {"greeting refused", {"554 no service\r\n"}, false, "greeting", 554, true},
      {"HELO refused", {"220 r\r\n", "501 bad\r\n"}, false, "HELO", 501, true},
      {"sender refused", {"220 r\r\n", "250 h\r\n", "450 busy\r\n"}, false, "MAIL", 450, true},
      {"recipient refused, multi-line",
       {"220 r\r\n", "250 h\r\n", "250 o\r\n", "550-no such\r\n550 user\r\n"},
       false,
       "RCPT",
       550,
       true},
      {"DATA not accepted",
       {"220 r\r\n", "250 h\r\n", "250 o\r\n", "250 o\r\n", "250 o\r\n"},
       false,
       "DATA",
       250,
       true},
      {"message refused",
       {"220 r\r\n", "250 h\r\n", "250 o\r\n", "250 o\r\n", "354 g\r\n", "552 too big\r\n"},
       false,
       "message",
       552,
       true},
      {"greeting is no reply", {"hello\r\n"}, false, "greeting", 0, false},
      {"code 1yz", {"120 wait\r\n"}, false, "greeting", 0, false},
      {"code with a letter", {"22x ready\r\n"}, false, "greeting", 0, false},
      {"wrong mark after the code", {"220+ready\r\n"}, false, "greeting", 0, false},
      {"codes differ inside a reply", {"220-a\r\n221 b\r\n"}, false, "greeting", 0, false},
      {"line too long", {longLine}, false, "greeting", 0, false},
      {"too many lines", {manyLines}, false, "greeting", 0, false},
      {"server silent", {}, false, "greeting", 0, false},
      {"closed before RCPT's reply", {"220 r\r\n", "250 h\r\n", "250 o\r\n"}, false, "RCPT", 0, false},
  };
  for (const auto& c : cases) {
    FakeSmtpSocket socket;
    socket.replies.assign(c.replies.begin(), c.replies.end());
    // The case's name selects how the script ends: "closed" in it makes Receive return 0 after the
    // last chunk, otherwise -1. Renaming that case would silently turn it into a timeout.
    socket.closeAtEnd = std::string(c.what).find("closed") != std::string::npos;
    SmtpResult result = RunSmtpDialogue(&socket, Request());
    EXPECT_EQ(result.sent, c.sent) << c.what;
    EXPECT_STREQ(result.step, c.step) << c.what;
    EXPECT_EQ(result.replyCode, c.code) << c.what;
    if (c.sent) {
      EXPECT_EQ(socket.sent, kDialogue) << c.what;
    }
    // The size check comes first because a silent server leaves nothing sent: 0 - 6 would wrap
    // around and compare would throw out_of_range.
    bool quit = socket.sent.size() >= 6 && socket.sent.compare(socket.sent.size() - 6, 6, "QUIT\r\n") == 0;
    // A well-formed refusal is still followed by QUIT; after a malformed reply, a timeout or a
    // close the client sends nothing more.
    if (!c.sent) {
      EXPECT_EQ(quit, c.quitAfterRefusal) << c.what;
    }
  }
}

TEST(SmtpTest, PartialSendsGoOutWhole) {
  FakeSmtpSocket socket;
  std::vector<std::string> good = Good();
  socket.replies.assign(good.begin(), good.end());
  // At 7 bytes a call, the 18 bytes of the HELO line need three calls (7, 7, 4), so the dialogue
  // has to continue from where each Send stopped.
  socket.sendLimit = 7;
  SmtpRequest request = Request();
  request.message = std::string(5000, 'm') + "\r\n";
  EXPECT_TRUE(RunSmtpDialogue(&socket, request).sent);
  // Searching for body, end mark and QUIT as one string also catches bytes lost or repeated
  // between two partial sends.
  EXPECT_NE(socket.sent.find(std::string(5000, 'm') + "\r\n.\r\nQUIT\r\n"), std::string::npos);
}

TEST(SmtpTest, FailedSendEndsTheDialogue) {
  FakeSmtpSocket socket;
  std::vector<std::string> good = Good();
  socket.replies.assign(good.begin(), good.end());
  // Calls count from 0, and with no send limit each command line takes one call, so index 2 is
  // RCPT. The replies are all good, which leaves the failed Send as the only cause, and no QUIT
  // follows it.
  socket.failSendAt = 2;  // HELO and MAIL go out, RCPT does not
  SmtpResult result = RunSmtpDialogue(&socket, Request());
  EXPECT_FALSE(result.sent);
  EXPECT_STREQ(result.step, "RCPT");
  EXPECT_EQ(socket.sent, "HELO client.test\r\nMAIL FROM:<a@b.de>\r\n");
}

TEST(SmtpTest, ParserKeepsTheNextReply) {
  SmtpReplyParser parser;
  int code = 0;
  EXPECT_EQ(parser.Next(&code), SmtpReplyParser::State::kMore);
  parser.Append("250-a\r\n250 b\r\n354 go\r\n", 22);
  ASSERT_EQ(parser.Next(&code), SmtpReplyParser::State::kDone);
  EXPECT_EQ(code, 250);
  ASSERT_EQ(parser.Next(&code), SmtpReplyParser::State::kDone);
  EXPECT_EQ(code, 354);
  // Both replies are used up, so the parser asks for more input instead of reporting 354 again.
  EXPECT_EQ(parser.Next(&code), SmtpReplyParser::State::kMore);
}

// Only a period at the start of a line is doubled: "..x" becomes "...x", while "a.b" stays as it
// is. A message without a final line end gets one, so that the closing period stands on its own
// line; an empty message is just that closing line.
TEST(SmtpTest, Transparency) {
  const struct {
    const char* message;
    const char* sent;
  } cases[] = {
      {"", ".\r\n"},
      {"a\r\n", "a\r\n.\r\n"},
      {"a", "a\r\n.\r\n"},
      {".\r\n", "..\r\n.\r\n"},
      {"a\r\n.\r\nb\r\n", "a\r\n..\r\nb\r\n.\r\n"},
      {"..x\r\n.y\r\na.b\r\n", "...x\r\n..y\r\na.b\r\n.\r\n"},
  };
  for (const auto& c : cases) EXPECT_EQ(TransparentMessage(c.message), c.sent) << c.message;
}

}  // namespace
