/*
 * Converts text byte by byte: values from 0x80 up are mapped through the ANSI code page table to a
 * 16-bit code, and every code is then appended as one to three UTF-8 bytes. A separate check
 * recognises a lone help argument.
 */
#include "tools/console/console_text.h"

#include <cstdint>
#include <cstring>

#include "render/codepages.h"

namespace tools {

namespace {

constexpr uint16_t kReplacement = 0xFFFD;  // a byte the code page leaves empty

// Three bytes are enough because the caller passes 16-bit values: 0x20AC becomes E2 82 AC.
void AppendUtf8(uint32_t c, std::string* out) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | c >> 6);
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | c >> 12);
    *out += static_cast<char>(0x80 | (c >> 6 & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

}  // namespace

bool AskedForHelp(int argc, char** argv) {
  return argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0);
}

std::string Windows1252ToUtf8(const std::string& text) {
  std::string out;
  for (unsigned char byte : text) {
    uint16_t c = byte < 0x80 ? byte : render::CodePageByteToUnicode(render::kCodePageAnsi, byte);
    // Code 0 stands for an empty table entry, so a zero byte within the text also becomes U+FFFD.
    AppendUtf8(c != 0 ? c : kReplacement, &out);
  }
  return out;
}

}  // namespace tools
