/*
 * Validates mail addresses and turns a MailContent into the complete text of a message.
 * BuildMailMessage picks the plain or the multipart form; both normalise the line breaks first,
 * because the length check and the quoted-printable encoder recognise only CR LF as a break.
 * Header values pass through MailboxHeader or EncodeHeaderText, which leave short printable ASCII
 * alone and encode the rest. The functions share no mutable state, and the header writers rely on
 * the caller for values without CR or LF.
 */
#include "control/mail_message.h"

#include <cstdint>
#include <cstring>

namespace control {

namespace {

// Upper case, as quoted-printable and Q encoding require for their hex digits.
constexpr char kHex[] = "0123456789ABCDEF";
// RFC 5322 atext besides letters and digits.
constexpr char kAtextSigns[] = "!#$%&'*+-/=?^_`{|}~";
// Characters an encoded word keeps as they are (RFC 2047 5 rule 3 allows these everywhere).
constexpr char kEncodedWordSigns[] = "!*+-/";
// "=?" + charset + "?Q?" + "?=" around the encoded characters of a word.
constexpr size_t kEncodedWordFrame = 7;

// Compares ASCII ranges directly, so the answer does not depend on the locale and bytes above 127
// never count as letters.
bool IsLetterOrDigit(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }
bool IsBlank(char c) { return c == ' ' || c == '\t'; }
// Bytes from 0x80 up fail whether char is signed or not: they are either negative or above 0x7E. A
// tab fails too, so a header text with a tab is encoded.
bool IsPrintableAscii(char c) { return c >= 0x20 && c <= 0x7E; }

std::string_view Trim(std::string_view text) {
  while (!text.empty() && IsBlank(text.front())) text.remove_prefix(1);
  while (!text.empty() && IsBlank(text.back())) text.remove_suffix(1);
  return text;
}

void PutHex(std::string* out, char c) {
  // Without the cast a negative char would give a negative index into kHex.
  auto b = static_cast<uint8_t>(c);
  *out += '=';
  *out += kHex[b >> 4];
  *out += kHex[b & 15];
}

// Dot-separated runs of `allowed` characters: none empty.
template <typename Allowed>
bool DotAtoms(std::string_view text, Allowed allowed) {
  // Refusing a dot at the end here also keeps the look at text[i + 1] below inside the text.
  if (text.empty() || text.front() == '.' || text.back() == '.') return false;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '.') {
      if (text[i + 1] == '.') return false;
    } else if (!allowed(text[i])) {
      return false;
    }
  }
  return true;
}

// An empty local part is refused by DotAtoms.
bool ValidLocalPart(std::string_view local) {
  if (local.size() > kMaxLocalPartLength) return false;
  return DotAtoms(local, [](char c) { return IsLetterOrDigit(c) || std::strchr(kAtextSigns, c) != nullptr; });
}

}  // namespace

bool ValidMailDomain(std::string_view domain) {
  if (domain.empty() || domain.size() > kMaxDomainLength) return false;
  // The bracket form is judged by its characters only; the numbers inside are not parsed.
  if (domain.size() >= 2 && domain.front() == '[' && domain.back() == ']') {
    std::string_view literal = domain.substr(1, domain.size() - 2);
    if (literal.empty()) return false;
    for (char c : literal) {
      if (!IsLetterOrDigit(c) && c != '.' && c != ':') return false;
    }
    return true;
  }
  return DotAtoms(domain, [](char c) { return IsLetterOrDigit(c) || c == '-'; });
}

namespace {

bool ValidAddress(std::string_view address) {
  if (address.empty() || address.size() > kMaxEnvelopeAddressLength) return false;
  size_t at = address.find('@');
  // Exactly one "@" is allowed, so the split below is unambiguous.
  if (at == std::string_view::npos || address.find('@', at + 1) != std::string_view::npos) return false;
  return ValidLocalPart(address.substr(0, at)) && ValidMailDomain(address.substr(at + 1));
}

bool NeedsEncoding(std::string_view text) {
  for (char c : text) {
    if (!IsPrintableAscii(c)) return true;
  }
  return false;
}

// One character of an encoded word (Q encoding): kept, "_" for a blank, or "=XX".
void PutEncodedWordChar(std::string* out, char c) {
  // "=", "?" and "_" are not in the kept set because they have a meaning inside an encoded word:
  // "a_b c" becomes "a=5Fb_c".
  if (IsLetterOrDigit(c) || std::strchr(kEncodedWordSigns, c) != nullptr) {
    *out += c;
  } else if (c == ' ') {
    *out += '_';
  } else {
    PutHex(out, c);
  }
}

// A from or to header value: the text as given, or its display name as encoded words before the
// address in <>.
std::string MailboxHeader(std::string_view text, size_t used) {
  // `used` is the length of the header name already on the line, so the limit applies to the whole
  // line.
  if (!NeedsEncoding(text) && used + text.size() <= kMaxMailLineLength) return std::string(text);
  size_t open = text.find('<');
  if (open == std::string_view::npos) return std::string(text);  // an address alone is ASCII (EnvelopeAddress)
  std::string_view name = Trim(text.substr(0, open));
  // The quotes are dropped because an encoded word is not recognised inside a quoted string.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  std::string out = name.empty() ? std::string() : EncodeHeaderText(name, used) + " ";
  // The address in its brackets is appended unencoded, since encoded words may not stand inside
  // it.
  out += text.substr(open);
  return out;
}

// Lines of the message are appended with their CR LF.
void Line(std::string* out, std::string_view a, std::string_view b = {}) {
  *out += a;
  *out += b;
  *out += "\r\n";
}

void AddressHeaders(std::string* out, const MailContent& mail) {
  // The numbers 6, 4 and 9 are the lengths of "From: ", "To: " and "Subject: "; they must change
  // along with these texts.
  Line(out, "From: ", MailboxHeader(mail.from, 6));
  Line(out, "To: ", MailboxHeader(mail.to, 4));
  Line(out, "Subject: ", EncodeHeaderText(mail.subject, 9));
}

// True when the normalised text can go as it is: ASCII and no line too long for SMTP.
bool PlainTextFits(std::string_view text) {
  size_t column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    auto b = static_cast<uint8_t>(text[i]);
    // A zero byte also forces quoted-printable, which writes it as "=00".
    if (b >= 0x80 || b == 0) return false;
    if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      column = 0;
      ++i;
    } else if (++column > kMaxMailLineLength) {
      return false;
    }
  }
  return true;
}

std::string PlainMessage(const MailContent& mail) {
  std::string text = NormaliseLineBreaks(mail.text);
  std::string out;
  AddressHeaders(&out, mail);
  // The MIME lines belong to the header block, so they must come before the blank line that ends
  // it.
  if (!PlainTextFits(text)) {
    Line(&out, "MIME-Version: 1.0");
    Line(&out, "Content-Type: text/plain; charset=", TextCharset(text));
    Line(&out, "Content-Transfer-Encoding: quoted-printable");
    text = EncodeQuotedPrintable(text);
  }
  Line(&out, "");
  Line(&out, text);
  return out;
}

// The Name parameter of the attachment: a quoted string, or RFC 2231's form for a name with bytes
// above 127.
std::string NameParameter(std::string_view name) {
  std::string out;
  // With the byte 0xFC for "ü", "Büro 1.pdf" gives Name*=ISO-8859-1''B%FCro%201.pdf; the part
  // between the two quotes is the language, left empty.
  if (NeedsEncoding(name)) {
    out = "Name*=";
    out += TextCharset(name);
    out += "''";
    for (char c : name) {
      if (IsLetterOrDigit(c) || c == '.' || c == '-' || c == '_') {
        out += c;
      } else {
        auto b = static_cast<uint8_t>(c);
        out += '%';
        out += kHex[b >> 4];
        out += kHex[b & 15];
      }
    }
    return out;
  }
  out = "Name=\"";
  for (char c : name) {
    // Inside a quoted string these two need a backslash, or the name would end early or lose a
    // character.
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  out += '"';
  return out;
}

// A boundary that no line of the encoded text starts with.
std::string Boundary(std::string_view encodedText) {
  // The search ends because a finite text can hold only so many of the numbered boundaries. A text
  // with "--x-boundary-1" anywhere, not just at a line start, moves on to 2.
  for (int n = 1;; ++n) {
    std::string boundary = kMailBoundary + std::to_string(n);
    if (encodedText.find("--" + boundary) == std::string_view::npos) return boundary;
  }
}

std::string MultipartMessage(const MailContent& mail) {
  std::string normalised = NormaliseLineBreaks(mail.text);
  std::string text = EncodeQuotedPrintable(normalised);
  // Chosen against the encoded text, since that is what stands between the boundaries.
  std::string boundary = Boundary(text);
  // A view into `mail`, without a copy. Line breaks at its end are cut because Line adds its own.
  std::string_view base64 = mail.attachmentBase64;
  while (!base64.empty() && (base64.back() == '\n' || base64.back() == '\r')) base64.remove_suffix(1);
  std::string out;
  Line(&out, "MIME-Version: 1.0");
  AddressHeaders(&out, mail);
  Line(&out, "X-Mailer: QUILLET");
  Line(&out, "Content-Type: multipart/mixed; boundary=", boundary);
  Line(&out, "");
  Line(&out, "--", boundary);
  // Determined from the text before encoding; the quoted-printable form is pure ASCII and would no
  // longer show the bytes 0x80 to 0x9F.
  Line(&out, "Content-type: text/plain; charset=", TextCharset(normalised));
  Line(&out, "Content-transfer-encoding: Quoted-printable");
  Line(&out, "");
  Line(&out, text);
  // In MIME the line break directly before a boundary belongs to the boundary, so this blank line
  // lets the text keep its own last break.
  Line(&out, "");
  Line(&out, "--", boundary);
  Line(&out, "Content-type: application/octet-stream; ", NameParameter(mail.attachmentName));
  Line(&out, "Content-transfer-encoding: BASE64");
  Line(&out, "");
  Line(&out, base64);
  Line(&out, "");
  // The two hyphens behind the boundary mark the end of the last part.
  Line(&out, "--", boundary + "--");
  return out;
}

}  // namespace

bool EnvelopeAddress(std::string_view text, std::string* address) {
  // Cleared first, so a refused text leaves an empty address.
  address->clear();
  if (text.size() > kMaxMailboxTextLength) return false;
  std::string_view found = Trim(text);
  size_t open = text.find('<');
  if (open != std::string_view::npos) {
    size_t close = text.find('>', open);
    if (close == std::string_view::npos || !Trim(text.substr(close + 1)).empty()) return false;
    // Not trimmed: a blank just inside the brackets makes ValidAddress refuse the address. The
    // display name before "<" is not checked here.
    found = text.substr(open + 1, close - open - 1);
  }
  if (!ValidAddress(found)) return false;
  *address = found;
  return true;
}

std::string NormaliseLineBreaks(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\r') {
      // Skips the LF of a pair so that it counts as one break; "\r\r\n" gives two breaks. Text
      // that is already normalised comes out unchanged.
      if (i + 1 < text.size() && text[i + 1] == '\n') ++i;
      out += "\r\n";
    } else if (text[i] == '\n') {
      out += "\r\n";
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string EncodeQuotedPrintable(std::string_view text) {
  std::string out;
  // Only an estimate to save reallocations; a text with many escapes grows beyond it.
  out.reserve(text.size() + text.size() / 8);
  size_t column = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
      out += "\r\n";
      column = 0;
      ++i;
      continue;
    }
    // A blank at the end of a line or of the text is written as "=20" or "=09", because mail
    // systems may strip trailing blanks.
    bool lineEnds = i + 1 == text.size() || (text[i + 1] == '\r' && i + 2 < text.size() && text[i + 2] == '\n');
    auto b = static_cast<uint8_t>(c);
    bool literal = (b >= 33 && b <= 126 && c != '=') || (IsBlank(c) && !lineEnds);
    size_t width = literal ? 1 : 3;
    // Tested before writing, so an escape is never split: at column 72 "=FC" still fits and fills
    // the 75, at column 73 it moves to the next line. The "=" of the soft break is the 76th
    // character.
    if (column + width > kQuotedPrintableLineLength) {
      out += "=\r\n";
      column = 0;
    }
    if (literal) {
      out += c;
    } else {
      PutHex(&out, c);
    }
    column += width;
  }
  return out;
}

const char* TextCharset(std::string_view text) {
  for (char c : text) {
    auto b = static_cast<uint8_t>(c);
    if (b >= 0x80 && b <= 0x9F) return "windows-1252";
  }
  return "ISO-8859-1";
}

std::string EncodeHeaderText(std::string_view text, size_t used) {
  if (!NeedsEncoding(text) && used + text.size() <= kMaxMailLineLength) return std::string(text);
  const char* charset = TextCharset(text);
  // Leaves 58 characters for ISO-8859-1 (75 - 7 - 10) and 56 for windows-1252.
  size_t room = kMaxEncodedWordLength - kEncodedWordFrame - std::strlen(charset);
  std::string out;
  std::string word;
  auto flush = [&] {
    // Folds the header: the blank after CR LF marks a continuation line, and readers drop the
    // white space between adjacent encoded words, so none is added to the text.
    if (!out.empty()) out += "\r\n ";
    out += "=?";
    out += charset;
    out += "?Q?";
    out += word;
    out += "?=";
    word.clear();
  };
  for (char c : text) {
    std::string one;
    PutEncodedWordChar(&one, c);
    // A character and its "=XX" stay together in one word, as each encoded word must be decodable
    // on its own.
    if (word.size() + one.size() > room) flush();
    word += one;
  }
  // Writes the last word, which the loop leaves unfinished.
  if (!word.empty() || out.empty()) flush();
  return out;
}

std::string AttachmentDisplayName(std::string_view name) {
  size_t cut = name.find_last_of("\\/");
  // Whichever separator comes last counts: "a/b\c.txt" gives "c.txt", and a name ending in a
  // separator gives an empty one.
  if (cut != std::string_view::npos) name.remove_prefix(cut + 1);
  std::string out;
  for (char c : name) {
    if (c != '\r' && c != '\n') out += c;
  }
  return out;
}

std::string BuildMailMessage(const MailContent& mail) {
  return mail.hasAttachment ? MultipartMessage(mail) : PlainMessage(mail);
}

}  // namespace control
