// mkqdk's reading of a description: its lines, the characters of a line (UTF-8 into the code page of
// presentations), its words, numbers and event names; each line's words go to the keyword table.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "qdk/qdk.h"
#include "tools/mkqdk/mkqdk_internal.h"

namespace tools {
namespace mkqdk_internal {

namespace {

constexpr uint32_t kMaxLineLength = 1 << 20;  // bytes of one description line

// --- Words and numbers ---

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r'; }

// A quoted word from row[*i] (just behind the opening quote) to its closing quote; false when the
// line ends first. \n is a line break, written CR LF as the texts of presentations end their lines
// (a script reads it as the end of a statement, a plain text as a new line).
bool QuotedWord(const std::string& row, size_t* i, std::string* word) {
  while (*i < row.size()) {
    char c = row[(*i)++];
    if (c == '"') return true;
    if (c == '\\' && *i < row.size()) {
      char e = row[(*i)++];
      if (e == 'n') {
        *word += "\r\n";
      } else {
        *word += e == 't' ? '\t' : e;
      }
    } else {
      *word += c;
    }
  }
  return false;
}

// The words of a line: runs of non-blanks and quoted texts. False for an unclosed quote.
bool Tokenize(const std::string& row, std::vector<std::string>* words) {
  size_t i = 0;
  while (i < row.size()) {
    if (IsBlank(row[i])) {
      ++i;
      continue;
    }
    std::string word;
    if (row[i] == '"') {
      ++i;
      if (!QuotedWord(row, &i, &word)) return false;
    } else {
      while (i < row.size() && !IsBlank(row[i])) word += row[i++];
    }
    words->push_back(word);
  }
  return true;
}

// --- Characters ---

// The characters 0x80-0x9F of Windows-1252 by their Unicode code points (0: the code page has none
// there); 0xA0-0xFF are the code points themselves.
constexpr uint16_t kWindows1252High[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// The Windows-1252 byte of a code point; false when the code page has no such character.
bool Windows1252Byte(uint32_t codePoint, char* byte) {
  if (codePoint < 0x80 || (codePoint >= 0xA0 && codePoint <= 0xFF)) {
    *byte = static_cast<char>(codePoint);
    return true;
  }
  for (uint32_t i = 0; i < 32; ++i) {
    if (kWindows1252High[i] != 0 && kWindows1252High[i] == codePoint) {
      *byte = static_cast<char>(0x80 + i);
      return true;
    }
  }
  return false;
}

// One UTF-8 sequence at text[*i] (strict: no overlong forms, no surrogates, at most U+10FFFF); false
// when the bytes there are no such sequence.
bool NextCodePoint(const std::string& text, size_t* i, uint32_t* codePoint) {
  auto byte = [&](size_t k) { return static_cast<uint8_t>(text[k]); };
  uint8_t lead = byte(*i);
  uint32_t length = lead < 0x80                    ? 1
                    : lead >= 0xC2 && lead <= 0xDF ? 2
                    : lead >= 0xE0 && lead <= 0xEF ? 3
                    : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                   : 0;
  if (length == 0 || length > text.size() - *i) return false;
  uint32_t value = length == 1 ? lead : lead & (0xFF >> (length + 1));
  for (uint32_t k = 1; k < length; ++k) {
    uint8_t next = byte(*i + k);
    if ((next & 0xC0) != 0x80) return false;
    value = value << 6 | (next & 0x3F);
  }
  constexpr uint32_t kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (value < kSmallest[length] || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return false;
  *i += length;
  *codePoint = value;
  return true;
}

// A description line in UTF-8 as Windows-1252, the code page of the presentation's texts. A line
// that is no UTF-8 is taken as Windows-1252 already. False, with the code point, for a character
// that Windows-1252 lacks.
bool ToWindows1252(const std::string& line, std::string* out, uint32_t* missing) {
  std::string converted;
  for (size_t i = 0; i < line.size();) {
    uint32_t codePoint = 0;
    if (!NextCodePoint(line, &i, &codePoint)) {
      *out = line;
      return true;
    }
    char byte = 0;
    if (!Windows1252Byte(codePoint, &byte)) {
      *missing = codePoint;
      return false;
    }
    converted += byte;
  }
  *out = converted;
  return true;
}

}  // namespace

// A decimal or 0x number (INT32_MIN to UINT32_MAX), or with a point a 16.16 fraction.
bool Number(const std::string& word, uint32_t* value) {
  if (word.empty()) return false;
  char* end = nullptr;
  if (word.find('.') != std::string::npos) {
    double f = std::strtod(word.c_str(), &end);
    if (*end != 0 || !(f > -32768.0 && f < 32768.0)) return false;
    *value = static_cast<uint32_t>(static_cast<int32_t>(std::lround(f * 65536.0)));
    return true;
  }
  long long v = std::strtoll(word.c_str(), &end, 0);
  if (*end != 0 || v < INT32_MIN || v > static_cast<long long>(UINT32_MAX)) return false;
  *value = static_cast<uint32_t>(v);
  return true;
}

bool EventNumber(const std::string& word, uint32_t* event) {
  for (uint32_t e = 0; e < qdk::kEventCount; ++e) {
    char name[32];
    if (qdk::GetEventName(e, name, 1) != 0 && word == name) {
      *event = e;
      return true;
    }
  }
  return Number(word, event) && *event < qdk::kEventCount;
}

bool HexBytes(const std::string& hex, std::vector<uint8_t>* bytes) {
  for (size_t i = 0; i + 1 < hex.size(); i += 2) {
    uint32_t value = 0;
    if (!Number("0x" + hex.substr(i, 2), &value)) break;
    bytes->push_back(static_cast<uint8_t>(value));
  }
  return bytes->size() * 2 == hex.size();
}

namespace {

// --- Lines ---

// One line of the description: blank lines and comments ('#' first) do nothing; otherwise the first
// word is the keyword, the rest its arguments.
void ReadLine(Builder& b, const std::string& row) {
  if (row.size() > kMaxLineLength) {
    b.Fail("line too long");
    return;
  }
  std::string text;
  uint32_t missing = 0;
  if (!ToWindows1252(row, &text, &missing)) {
    char code[16];
    std::snprintf(code, sizeof code, "U+%04X", missing);
    b.Fail(std::string("the character ") + code + " has no place in Windows-1252, the code page of presentations");
    return;
  }
  Command c;
  if (!Tokenize(text, &c.words)) {
    b.Fail("unclosed quote");
    return;
  }
  if (c.words.empty() || c.words[0][0] == '#') return;
  RunCommand(b, c);
}

// The description line by line, to the first failure; '\n' ends a line, and the text behind the
// last one is a line too.
void ReadLines(Builder& b, const std::string& text) {
  size_t pos = 0;
  while (!b.Failed()) {
    size_t end = text.find('\n', pos);
    if (end == std::string::npos) end = text.size();
    b.NextLine();
    ReadLine(b, text.substr(pos, end - pos));
    if (end == text.size()) break;
    pos = end + 1;
  }
}

}  // namespace

}  // namespace mkqdk_internal

base::StatusCode BuildPresentationFromText(const std::string& text, const std::string& baseFolder,
                                           MkqdkFileReader reader, void** presentation, std::string* error,
                                           MkqdkSummary* summary, const std::vector<std::string>* installedFonts) {
  if (presentation == nullptr) return base::kInvalidArg;
  *presentation = nullptr;
  mkqdk_internal::Builder builder(baseFolder, reader);
  if (!builder.Begin()) return builder.Fail("out of memory");
  builder.SetInstalledFonts(installedFonts);
  mkqdk_internal::ReadLines(builder, text);
  base::StatusCode result = builder.Finish(presentation, error);
  if (summary != nullptr) {
    summary->pages = static_cast<uint32_t>(builder.Pages().size());
    summary->elements = static_cast<uint32_t>(builder.ElementCount());
  }
  return result;
}

}  // namespace tools
