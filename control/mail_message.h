// The message of the control's mail (RFC 5322 with MIME, RFC 2045-2047 and 2231): the plain form for a
// mail without attachment and the multipart form "x-boundary-1" with the text and one attached file,
// and the checks of the mail's addresses.
//
// The plain form is From, To, Subject, a blank line and the text; a text with bytes above 127 or a line
// longer than SMTP allows is sent as quoted-printable text with its MIME headers. The multipart form
// carries the text as quoted-printable text/plain and the attachment as application/octet-stream in
// Base64 (control/base64.h) under its name. Every line ends with CR LF (a bare CR or LF of the text
// becomes one); the character set named is ISO-8859-1, or windows-1252 when the text uses the bytes
// 0x80-0x9F that only that code page fills. Header texts that are not printable ASCII, or too long for
// one line, are written as encoded words (RFC 2047), folded; a name of the attachment that is not
// ASCII as an RFC 2231 parameter. Header values never hold CR or LF.
//
// Not done here: the SMTP transparency of lines starting with a period (control/smtp.h does it while
// sending); addresses with quoted local parts, groups and lists (one mailbox per from and to).
//
// Memory: plain values; nothing is kept.
#pragma once
#include <cstddef>
#include <string>
#include <string_view>

namespace control {

// RFC 5321 4.5.3.1: a local part has at most 64 octets and a path at most 256 with its angle
// brackets, so an address has at most 254 characters.
inline constexpr size_t kMaxLocalPartLength = 64;
inline constexpr size_t kMaxEnvelopeAddressLength = 254;
// A domain name has at most 255 octets (RFC 1035 2.3.4); in the text form 253 characters.
inline constexpr size_t kMaxDomainLength = 253;
// A from or to text (a display name and the address in <>, or the address alone): our own limit, far
// below SMTP's line length once the header name is added.
inline constexpr size_t kMaxMailboxTextLength = 512;
// SMTP's longest line of text without its CR LF (RFC 5321 4.5.3.1.6).
inline constexpr size_t kMaxMailLineLength = 998;
// Characters of an encoded line before its soft break "=" (RFC 2045 6.7 rule 5 allows 76 with it).
inline constexpr size_t kQuotedPrintableLineLength = 75;
// An encoded word has at most 75 characters (RFC 2047 section 2).
inline constexpr size_t kMaxEncodedWordLength = 75;

// The boundary of the multipart form; a digit is counted up when the text holds it.
inline constexpr char kMailBoundary[] = "x-boundary-";

struct MailContent {
  std::string from;  // header texts as the script gave them (no CR or LF)
  std::string to;
  std::string subject;
  std::string text;
  bool hasAttachment = false;
  std::string attachmentName;    // the file's name without its folder
  std::string attachmentBase64;  // EncodeBase64's text of the file
};

// The address of a from or to text: inside its "<...>" when it has one (only blanks may follow the
// ">"), else the text without the blanks around it. False when the text is longer than
// kMaxMailboxTextLength or the address is no plain address (local part of RFC 5322's atext and
// dots, one "@", a domain of letters, digits, hyphens and dots or an address literal in []) or too
// long.
bool EnvelopeAddress(std::string_view text, std::string* address);

// A domain of letters, digits, hyphens and dots (no empty label) or an address literal in [], of at
// most kMaxDomainLength characters.
bool ValidMailDomain(std::string_view domain);

// The text with every bare CR, bare LF and CR LF as CR LF.
std::string NormaliseLineBreaks(std::string_view text);
// Quoted-printable (RFC 2045 6.7) of a text whose lines end with CR LF: the line breaks stay hard
// breaks, lines are cut with soft breaks at kQuotedPrintableLineLength characters.
std::string EncodeQuotedPrintable(std::string_view text);
// "ISO-8859-1", or "windows-1252" when the text holds a byte 0x80-0x9F.
const char* TextCharset(std::string_view text);
// A header value: unchanged when it is printable ASCII and fits one line after `used` characters of
// the header name; else encoded words (Q encoding), folded between words.
std::string EncodeHeaderText(std::string_view text, size_t used);
// The attachment's name as the mail shows it: the part behind the last '\' or '/', without CR and LF.
std::string AttachmentDisplayName(std::string_view name);

// The whole message, every line ending with CR LF (its last line included), not yet made transparent.
std::string BuildMailMessage(const MailContent& mail);

}  // namespace control
