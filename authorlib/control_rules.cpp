// Rules of the colour, font-size and range controls (see control_rules.h).
#include "authorlib/control_rules.h"

#include <cstring>

#include "base/strutil.h"

namespace authorlib {

namespace {

// The two entry tables (36 entries and the end marker): entry 0 no colour or the automatic colour,
// entry 1 the free colour, entries 2-17 the fixed colours (0x00RRGGBB, in the order of the texts of
// RCDATA 20095/20096: schwarz, rot, grün, blau, rosa, gelb, hellblau, hellgrau, weiß, dunkelrot,
// dunkelgrün, dunkelblau, ocker, azurblau, violett, grau), entry 18 the separator, entries 19-34 the
// sixteen user colours. The two tables differ only in entry 0.
#define SANDREL_FIXED_COLOURS                                                                                   \
  0x000000, 0xFF0000, 0x00FF00, 0x0000FF, 0xFF00FF, 0xFFFF00, 0x00FFFF, 0xC0C0C0, 0xFFFFFF, 0x7F0000, 0x007F00, \
      0x00007F, 0x7F7F00, 0x007F7F, 0x7F007F, 0x7F7F7F
// Each of these sixteen words is kEntryUser, a marker and not a colour; the colours themselves
// come from the caller's array through UserColour.
#define SANDREL_USER_COLOURS                                                                                  \
  0xFFFFFFFD, 0xFFFFFFFD, 0xFFFFFFFD, 0xFFFFFFFD, 0xFFFFFFFD, 0xFFFFFFFD, 0xFFFFFFFD, 0xFFFFFFFD, 0xFFFFFFFD, \
      0xFFFFFFFD, 0xFFFFFFFD, 0xFFFFFFFD, 0xFFFFFFFD, 0xFFFFFFFD, 0xFFFFFFFD, 0xFFFFFFFD
// Both tables need all 36 words filled (1 + 1 + 16 + 1 + 16 + 1), because FindColourEntry walks on
// until it meets the end marker.
constexpr uint32_t kNoColourTable[kColourEntries + 1] = {0xFFFFFFFF, 0xFFFFFFFE,           SANDREL_FIXED_COLOURS,
                                                         0xFFFFFFFF, SANDREL_USER_COLOURS, kColourTableEnd};
constexpr uint32_t kAutomaticTable[kColourEntries + 1] = {0xFFFFFFFC, 0xFFFFFFFE,           SANDREL_FIXED_COLOURS,
                                                          0xFFFFFFFF, SANDREL_USER_COLOURS, kColourTableEnd};
#undef SANDREL_FIXED_COLOURS
#undef SANDREL_USER_COLOURS

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Entry 19 reads element 0 and entry 34 element 15, so the callers must have ruled out lower
// entries and the array must hold sixteen values.
uint32_t UserColour(const uint32_t* userColours, int32_t entry) {
  return userColours == nullptr ? 0 : userColours[entry - kColourUserFirst];
}

}  // namespace

const uint32_t* ColourEntryTable(bool automatic) { return automatic ? kAutomaticTable : kNoColourTable; }

// 0x80FF0000 is looked up as 0xFF0000 and gives entry 3. The markers for none, free, user and
// automatic have a top byte of 0xFF, so a masked colour cannot match them.
int32_t FindColourEntry(const uint32_t* table, uint32_t colour) {
  uint32_t rgb = colour & 0xFFFFFF;
  for (int32_t i = 0; table[i] != kColourTableEnd; ++i) {
    if (table[i] == rgb) return i;
  }
  return -1;
}

// An entry outside the table returns the default report: result 0 and no colour written.
ColourReport ReportColourEntry(const uint32_t* table, int32_t selected, bool automatic, uint32_t freeColour,
                               const uint32_t* userColours) {
  ColourReport report;
  if (selected < 0 || selected >= kColourEntries) return report;
  if (selected == 0) {
    report.result = automatic ? 5 : 1;
  } else if (selected == 1) {
    report = {2, true, freeColour};
  } else if (selected <= kColourFixedLast) {
    report = {3, true, table[selected]};
  } else if (selected == kColourSeparator) {
    report.result = kColourSeparator;
  } else {
    // User colours are kept in the system's order, so they are swapped here, while the fixed and
    // free colours go out as they are.
    report = {4, true, SwapRedBlue(UserColour(userColours, selected))};
  }
  return report;
}

uint32_t SwatchColour(const uint32_t* table, int32_t entry, uint32_t freeColour, uint32_t automaticColour,
                      const uint32_t* userColours) {
  if (entry < 0 || entry >= kColourEntries) return 0;
  // The signed view lets the table's 0xFFFFFFFE match kEntryFree (-2); fixed colours stay positive
  // and reach the default case.
  switch (static_cast<int32_t>(table[entry])) {
    case kEntryFree: return SwapRedBlue(freeColour);
    case kEntryAutomatic: return SwapRedBlue(automaticColour);
    // Already in the system's order, so only the top byte is removed.
    case kEntryUser: return UserColour(userColours, entry) & 0xFFFFFF;
    case kEntryNone: return 0;
    default: return SwapRedBlue(table[entry]);
  }
}

// Ties go to the even number: "10.5" gives 10, "11.5" gives 12 and "10.51" gives 11.
int32_t ParseFontSize(const char* text, int32_t* size) {
  size_t length = text == nullptr ? 0 : strnlen(text, kFontSizeTextMax);
  if (length == 0) return 1;
  size_t i = 0;
  uint64_t whole = 0;
  bool number = true;
  for (; i < length && IsDigit(text[i]); ++i) {
    whole = whole * 10 + static_cast<uint64_t>(text[i] - '0');
    // The check marks the number as bad but the loop goes on; at most 16 digits are read, which 64
    // bits hold.
    if (whole > INT32_MAX) number = false;
  }
  if (i == 0) number = false;
  if (number && i < length) {
    if (text[i] != '.' && text[i] != ',') number = false;
    // The fraction: its first digit and whether any digit behind it is not zero decide the rounding.
    size_t first = i + 1;
    bool any = false;
    for (size_t j = first; j < length; ++j) {
      if (!IsDigit(text[j])) number = false;
      if (j > first && text[j] != '0') any = true;
    }
    // A separator with nothing behind it is accepted, so "10." reads as 10.
    if (number && first < length) {
      int32_t digit = text[first] - '0';
      bool up = digit > 5 || (digit == 5 && (any || (whole & 1) != 0));
      if (up) ++whole;
      // Rounding can pass the limit that the digit loop checked: 2147483647.5 rounds up to
      // 2147483648 and gives the fallback.
      if (whole > INT32_MAX) number = false;
    }
  }
  *size = number ? static_cast<int32_t>(whole) : kFontSizeFallback;
  return 3;
}

bool AcceptFontSizeChar(char character, const char* fieldText) {
  // As unsigned, characters from 0x80 up are not mistaken for control characters, which a negative
  // char would be.
  auto c = static_cast<unsigned char>(character);
  if (c < 0x20 || IsDigit(character)) return true;
  if (character != '.' && character != ',') return false;
  size_t length = fieldText == nullptr ? 0 : strnlen(fieldText, kFontSizeTextMax);
  if (length == 0) return false;
  for (size_t i = 0; i < length; ++i) {
    if (fieldText[i] == '.' || fieldText[i] == ',') return false;
  }
  return true;
}

bool AcceptRangeChar(char character) { return character == '-' || character == '\b' || IsDigit(character); }

// The 32 bits are reinterpreted as signed, so 0xFFFFFFFF comes back as -1. A result of 0 may also
// mean that the text could not be read.
int32_t ReadRangeValue(const char* text) {
  uint32_t value = 0;
  if (base::StringToBinary(text, &value, nullptr) != base::kSuccess) return 0;
  return static_cast<int32_t>(value);
}

}  // namespace authorlib
