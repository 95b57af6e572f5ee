// The mail's message: the plain form byte for byte, line breaks, quoted-printable, encoded header
// words, the multipart form's layout and boundary, the attachment's name, and the address checks.
// (Python's email package reads these messages in mail_reference_test.cpp.)
#include "control/mail_message.h"

#include <gtest/gtest.h>

#include <string>

using namespace control;

namespace {

MailContent Mail(const std::string& text) {
  MailContent mail;
  mail.from = "a@b.de";
  mail.to = "Carla <c@d.de>";
  mail.subject = "Hallo";
  mail.text = text;
  return mail;
}

// Every line of a message ends with CR LF and stays within SMTP's limit.
void ExpectSmtpLines(const std::string& message, size_t limit = kMaxMailLineLength) {
  // Each piece up to the next CR LF must hold neither character: an a followed by CR CR LF is cut
  // at the last two and leaves a CR, which fails. The limit does not count the CR LF, and an empty
  // message passes.
  size_t start = 0;
  while (start < message.size()) {
    size_t end = message.find("\r\n", start);
    ASSERT_NE(end, std::string::npos) << "a last line without CR LF";
    EXPECT_LE(end - start, limit) << message.substr(start, 40);
    EXPECT_EQ(message.substr(start, end - start).find_first_of("\r\n"), std::string::npos) << "a bare CR or LF";
    start = end + 2;
  }
}

TEST(MailMessageTest, PlainFormAsSpecified) {
  EXPECT_EQ(BuildMailMessage(Mail("Zeile 1\nZeile 2")),
            "From: a@b.de\r\nTo: Carla <c@d.de>\r\nSubject: Hallo\r\n\r\nZeile 1\r\nZeile 2\r\n");
}

TEST(MailMessageTest, PlainFormOfEightBitTextIsQuotedPrintable) {
  // The literal is split because the e would otherwise be read as a further hex digit after DF.
  // Bytes above 7F bring in the three MIME lines, and the equals sign itself becomes =3D.
  std::string message =
      BuildMailMessage(Mail("Gr\xFC\xDF"
                            "e an alle = 3"));
  EXPECT_EQ(message,
            "From: a@b.de\r\nTo: Carla <c@d.de>\r\nSubject: Hallo\r\nMIME-Version: 1.0\r\n"
            "Content-Type: text/plain; charset=ISO-8859-1\r\nContent-Transfer-Encoding: quoted-printable\r\n\r\n"
            "Gr=FC=DFe an alle =3D 3\r\n");
  // A line longer than SMTP allows is cut by soft breaks.
  std::string longLine = BuildMailMessage(Mail(std::string(2000, 'x')));
  EXPECT_NE(longLine.find("quoted-printable"), std::string::npos);
  ExpectSmtpLines(longLine, 76);
}

TEST(MailMessageTest, LineBreaks) {
  const struct {
    const char* text;
    const char* normalised;
  } cases[] = {
      {"a\rb", "a\r\nb"},       {"a\nb", "a\r\nb"}, {"a\r\nb", "a\r\nb"}, {"a\r\r\nb", "a\r\n\r\nb"},
      {"a\n\rb", "a\r\n\r\nb"}, {"\n", "\r\n"},     {"\r", "\r\n"},       {"x", "x"},
  };
  // A CR directly before LF counts as one break with it, and every other CR or LF is a break of
  // its own: CR CR LF gives two, and so does LF CR.
  for (const auto& c : cases) EXPECT_EQ(NormaliseLineBreaks(c.text), c.normalised) << c.text;
}

// Column 76 is kept for the soft break's equals sign, so text is cut after 75 characters even
// where one more would just end the line. An escape moves as a whole: 72 letters and =E4 make 75
// and fit, while 73 letters would make 76 and send it to the next line. A blank or tab at a line's
// end is escaped, since mail systems may strip it.
TEST(MailMessageTest, QuotedPrintable) {
  const struct {
    std::string text;
    std::string encoded;
  } cases[] = {
      {"plain text", "plain text"},
      {"a=b", "a=3Db"},
      {"end ", "end=20"},
      {"tab\t", "tab=09"},
      {"x \r\ny\t\r\n", "x=20\r\ny=09\r\n"},
      {"\xE4\xF6\xFC\x80\x01", "=E4=F6=FC=80=01"},
      {".\r\n..", ".\r\n.."},
      {std::string(75, 'a') + "b", std::string(75, 'a') + "=\r\nb"},
      {std::string(73, 'a') + "\xE4", std::string(73, 'a') + "=\r\n=E4"},
      {std::string(72, 'a') + "\xE4", std::string(72, 'a') + "=E4"},
      {std::string(74, 'a') + " b", std::string(74, 'a') + " =\r\nb"},
  };
  for (const auto& c : cases) EXPECT_EQ(EncodeQuotedPrintable(c.text), c.encoded) << c.text;
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  // The bytes hold a lone LF and a lone CR, so they are normalised before encoding, and the
  // appended break gives the last line the ending that ExpectSmtpLines demands.
  ExpectSmtpLines(EncodeQuotedPrintable(NormaliseLineBreaks(all + all + "\r\n")), 76);
}

TEST(MailMessageTest, HeaderTexts) {
  EXPECT_EQ(EncodeHeaderText("Hallo Welt", 9), "Hallo Welt");
  EXPECT_EQ(EncodeHeaderText("Gr\xFC\xDF"
                             "e, Welt?",
                             9),
            "=?ISO-8859-1?Q?Gr=FC=DFe=2C_Welt=3F?=");
  // Byte 80 is a control code in ISO-8859-1 but a printing character in windows-1252, so the word
  // names that charset. Blanks become underscores in this encoding.
  EXPECT_EQ(EncodeHeaderText("5 \x80", 9), "=?windows-1252?Q?5_=80?=");
  EXPECT_EQ(EncodeHeaderText("", 9), "");
  // Too long for one line: encoded words, folded, each within its limit.
  std::string folded = EncodeHeaderText(std::string(1500, 'z'), 9);
  size_t start = 0;
  int words = 0;
  for (;;) {
    size_t end = folded.find("\r\n ", start);
    std::string word = folded.substr(start, end == std::string::npos ? std::string::npos : end - start);
    EXPECT_LE(word.size(), kMaxEncodedWordLength);
    EXPECT_EQ(word.rfind("=?ISO-8859-1?Q?", 0), 0u);
    ++words;
    if (end == std::string::npos) break;
    start = end + 3;
  }
  EXPECT_GT(words, 20);
  // A display name that is not ASCII is encoded; the address stays as it is.
  MailContent mail = Mail("x");
  mail.from = "\"M\xFCller, Hans\" <h@x.de>";
  EXPECT_NE(BuildMailMessage(mail).find("From: =?ISO-8859-1?Q?M=FCller=2C_Hans?= <h@x.de>\r\n"), std::string::npos);
}

TEST(MailMessageTest, MultipartForm) {
  MailContent mail = Mail("Text\n.\n");
  mail.hasAttachment = true;
  mail.attachmentName = "bild 1.jpg";
  // Handed over already encoded, so it appears unchanged in the result. After the text come two
  // line breaks: one ends the text, the other belongs to the boundary line that follows.
  mail.attachmentBase64 = "QUJD\r\n";
  EXPECT_EQ(BuildMailMessage(mail),
            "MIME-Version: 1.0\r\nFrom: a@b.de\r\nTo: Carla <c@d.de>\r\nSubject: Hallo\r\nX-Mailer: QUILLET\r\n"
            "Content-Type: multipart/mixed; boundary=x-boundary-1\r\n\r\n"
            "--x-boundary-1\r\nContent-type: text/plain; charset=ISO-8859-1\r\n"
            "Content-transfer-encoding: Quoted-printable\r\n\r\nText\r\n.\r\n\r\n\r\n"
            "--x-boundary-1\r\nContent-type: application/octet-stream; Name=\"bild 1.jpg\"\r\n"
            "Content-transfer-encoding: BASE64\r\n\r\nQUJD\r\n\r\n--x-boundary-1--\r\n");
}

TEST(MailMessageTest, BoundaryAvoidsTheText) {
  MailContent mail = Mail("--x-boundary-1\n--x-boundary-2 too");
  mail.hasAttachment = true;
  mail.attachmentName = "a";
  std::string message = BuildMailMessage(mail);
  EXPECT_NE(message.find("boundary=x-boundary-3\r\n"), std::string::npos);
  EXPECT_NE(message.find("\r\n--x-boundary-3--\r\n"), std::string::npos);
}

TEST(MailMessageTest, AttachmentNames) {
  EXPECT_EQ(AttachmentDisplayName("bilder\\urlaub\\strand.jpg"), "strand.jpg");
  EXPECT_EQ(AttachmentDisplayName("bilder/strand.jpg"), "strand.jpg");
  // Line breaks are removed, as a name goes into a header line that they would end.
  EXPECT_EQ(AttachmentDisplayName("a\r\nb.txt"), "ab.txt");
  // Quotes and backslashes inside the quoted name get a backslash each; a byte outside ASCII
  // changes the whole parameter to the Name* form with charset and percent codes, E4 giving %E4.
  const struct {
    const char* name;
    const char* header;
  } cases[] = {
      {"a.bin", "Name=\"a.bin\""},
      {"say \"hi\\\".txt", "Name=\"say \\\"hi\\\\\\\".txt\""},
      {"b\xE4r.txt", "Name*=ISO-8859-1''b%E4r.txt"},
      {"x;y=z", "Name=\"x;y=z\""},
  };
  for (const auto& c : cases) {
    MailContent mail = Mail("x");
    mail.hasAttachment = true;
    mail.attachmentName = c.name;
    EXPECT_NE(BuildMailMessage(mail).find(std::string("application/octet-stream; ") + c.header + "\r\n"),
              std::string::npos)
        << c.name;
  }
}

TEST(MailMessageTest, Addresses) {
  // The lengths sit on both sides of the limits: 64 + 1 + 189 = 254 characters pass and 255 do
  // not, nor does a local part of 65. The 600 blanks show that the untrimmed length is bounded
  // too, though blanks around an address are otherwise accepted.
  const struct {
    std::string text;
    const char* address;  // null: refused
  } cases[] = {
      {"a@b.de", "a@b.de"},
      {"  a@b.de\t", "a@b.de"},
      {"Hans <h@x.de>", "h@x.de"},
      {"\"M\xFCller, Hans\" <h@x.de> ", "h@x.de"},
      {"first.last+tag@sub.example.org", "first.last+tag@sub.example.org"},
      {"o'brien@[192.0.2.1]", "o'brien@[192.0.2.1]"},
      {std::string(64, 'l') + "@" + std::string(189, 'd'), "*"},
      {"", nullptr},
      {"plain", nullptr},
      {"a@", nullptr},
      {"@b.de", nullptr},
      {"a@b@c.de", nullptr},
      {"a b@c.de", nullptr},
      {".a@b.de", nullptr},
      {"a..b@c.de", nullptr},
      {"a@b..de", nullptr},
      {"a@b.de.", nullptr},
      {"a@[]", nullptr},
      {"\xE4@b.de", nullptr},
      {"Hans <h@x.de", nullptr},
      {"Hans <h@x.de> more", nullptr},
      {"<>", nullptr},
      {"a@b.de>", nullptr},
      {std::string(65, 'l') + "@b.de", nullptr},
      {std::string(64, 'l') + "@" + std::string(190, 'd'), nullptr},
      {std::string(600, ' ') + "a@b.de", nullptr},
  };
  for (const auto& c : cases) {
    // A refusal must empty the output, so it starts with text that would show.
    std::string address = "left over";
    bool valid = EnvelopeAddress(c.text, &address);
    EXPECT_EQ(valid, c.address != nullptr) << c.text;
    // The star marks an address that must pass without its long text being compared.
    if (c.address != nullptr && std::string(c.address) != "*") {
      EXPECT_EQ(address, c.address) << c.text;
    }
    if (!valid) {
      EXPECT_EQ(address, "") << c.text;
    }
  }
  EXPECT_TRUE(ValidMailDomain("mail-1.example.org"));
  EXPECT_TRUE(ValidMailDomain("[127.0.0.1]"));
  EXPECT_FALSE(ValidMailDomain("bad domain"));
  EXPECT_FALSE(ValidMailDomain(std::string(254, 'd')));
}

// With and without an attachment, over endings such as nothing, a lone CR and a blank line, the
// message must still close with CR LF; the attachment has no data, which leaves only its frame.
TEST(MailMessageTest, EveryFormKeepsSmtpLines) {
  for (const char* text : {"", "a", "a\r", "x\r\n\r\n", "\xE4\n\r\n\r", "line\n.\n..\n"}) {
    MailContent mail = Mail(text);
    ExpectSmtpLines(BuildMailMessage(mail));
    mail.hasAttachment = true;
    mail.attachmentName = "n";
    ExpectSmtpLines(BuildMailMessage(mail));
  }
}

}  // namespace
