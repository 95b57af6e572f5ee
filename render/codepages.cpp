/*
 * Converts text between single-byte code pages and UTF-16. Values below 0x80 pass through
 * unchanged; the others go through the 128-entry upper half of a table looked up by page number,
 * and a page without a table uses the ANSI one. CodePageOfCharset supplies the page number for a
 * font character set.
 */
#include "render/codepages.h"

namespace render {

const CodePageTable* FindCodePage(uint32_t codePage) {
  for (const CodePageTable& table : kCodePageTables) {
    if (table.codePage == codePage) return &table;
  }
  return nullptr;
}

// The fallback is dereferenced unchecked, so kCodePageTables must keep an entry for kCodePageAnsi.
static const CodePageTable& PageOrAnsi(uint32_t codePage) {
  const CodePageTable* table = FindCodePage(codePage);
  return table != nullptr ? *table : *FindCodePage(kCodePageAnsi);
}

uint16_t CodePageByteToUnicode(uint32_t codePage, uint8_t byte) {
  if (byte < 0x80) return byte;
  return PageOrAnsi(codePage).upper[byte - 0x80];
}

uint8_t UnicodeToCodePageByte(uint32_t codePage, uint16_t character, uint8_t defaultChar) {
  if (character < 0x80) return static_cast<uint8_t>(character);
  const CodePageTable& table = PageOrAnsi(codePage);
  for (uint32_t i = 0; i < 128; ++i) {
    if (table.upper[i] == character) return static_cast<uint8_t>(0x80 + i);
  }
  return defaultChar;
}

uint32_t Utf16ToCodePage(uint32_t codePage, const uint16_t* text, uint32_t count, char* out, uint32_t outSize,
                         uint8_t defaultChar) {
  if (out == nullptr || outSize == 0) return 0;
  uint32_t written = 0;
  // One byte stays free for the closing zero: with outSize 4, "ABCDE" gives "ABC" and the result
  // 3.
  for (uint32_t i = 0; text != nullptr && i < count && text[i] != 0 && written + 1 < outSize; ++i) {
    out[written++] = static_cast<char>(UnicodeToCodePageByte(codePage, text[i], defaultChar));
  }
  out[written] = 0;
  return written;
}

uint32_t CodePageOfCharset(uint32_t charset) {
  switch (charset) {
    case kCharsetRussian: return 1251;
    case kCharsetGreek: return 1253;
    case kCharsetTurkish: return 1254;
    case kCharsetHebrew: return 1255;
    case kCharsetArabic: return 1256;
    case kCharsetBaltic: return 1257;
    case kCharsetEastEurope: return 1250;
    case kCharsetMac: return kCodePageMacRoman;
    default: return kCodePageAnsi;
  }
}

}  // namespace render
