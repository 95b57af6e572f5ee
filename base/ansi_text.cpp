/*
 * Maps single Windows-1252 bytes between cases and builds name comparison on that mapping.
 * Equality reads a table filled once from the upper-casing rule, while ordering calls the rule
 * directly, so both fold case alike.
 */
#include "base/ansi_text.h"

namespace base {

namespace {

// Windows-1252 letters outside ASCII that have a case partner in the same code page.
uint8_t UpperOf(uint8_t c) {
  if (c >= 'a' && c <= 'z') return static_cast<uint8_t>(c - 0x20);
  // 0xE4 becomes 0xC4. 0xF7 and 0xD7 are the division and multiplication signs, not a case pair;
  // 0xFF is left to the switch because 0xDF is no partner of it.
  if (c >= 0xE0 && c <= 0xFE && c != 0xF7) return static_cast<uint8_t>(c - 0x20);
  switch (c) {
    case 0x9A: return 0x8A;  // s caron
    case 0x9C: return 0x8C;  // oe ligature
    case 0x9E: return 0x8E;  // z caron
    case 0xFF: return 0x9F;  // y diaeresis
    default: return c;
  }
}

uint8_t LowerOf(uint8_t c) {
  if (c >= 'A' && c <= 'Z') return static_cast<uint8_t>(c + 0x20);
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<uint8_t>(c + 0x20);
  switch (c) {
    case 0x8A: return 0x9A;
    case 0x8C: return 0x9C;
    case 0x8E: return 0x9E;
    case 0x9F: return 0xFF;
    default: return c;
  }
}

struct UpperTable {
  uint8_t map[256];
  UpperTable() {
    for (int c = 0; c < 256; ++c) map[c] = UpperOf(static_cast<uint8_t>(c));
  }
};
// Filled during static initialisation, so EqualNamesI must not run from another static
// initialiser.
const UpperTable kUpper;

}  // namespace

bool EqualNamesI(const char* a, const char* b) {
  for (;; ++a, ++b) {
    uint8_t x = kUpper.map[static_cast<uint8_t>(*a)];
    uint8_t y = kUpper.map[static_cast<uint8_t>(*b)];
    if (x != y) return false;
    if (x == 0) return true;
  }
}

uint8_t AnsiUpper(uint8_t c) { return UpperOf(c); }
uint8_t AnsiLower(uint8_t c) { return LowerOf(c); }

int32_t OrderNames(const char* a, const char* b, bool ignoreCase) {
  int32_t tie = 0;
  for (;; ++a, ++b) {
    uint8_t ca = static_cast<uint8_t>(*a);
    uint8_t cb = static_cast<uint8_t>(*b);
    uint8_t x = UpperOf(ca);
    uint8_t y = UpperOf(cb);
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return ignoreCase ? 0 : tie;
    // Only the first case difference is kept, and a later letter overrules it: "aC" against "Ab"
    // notes -1, then returns 1 because C follows B.
    if (tie == 0 && ca != cb) tie = (ca == LowerOf(ca)) ? -1 : 1;  // lower case first
  }
}

}  // namespace base
