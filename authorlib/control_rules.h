// The rules of the colour, font-size and range controls (xColorControl, xFontSize, xRangeField) that do
// not need a window: the colour control's entry tables and what its messages select and report, the
// typed-size reading and the key filter of the font-size field, and the key filter and number reading
// of the range field. The window procedures live in win/.
//
// Colours are 0x00RRGGBB in the tables and messages (0xAARRGGBB where an alpha byte rides along) and
// 0x00BBGGRR (the system's COLORREF) for the user colours and the system calls.
//
// Memory: constant tables and plain values; nothing is allocated.
#pragma once
#include <cstddef>
#include <cstdint>

namespace authorlib {

// --- xColorControl ---
inline constexpr int32_t kColourEntries = 35;            // entries of a table before its end marker (36 words with it)
inline constexpr uint32_t kColourTableEnd = 0xFF000000;  // the end marker
inline constexpr int32_t kColourFixedFirst = 2;          // entries 2-17: the fixed colours
inline constexpr int32_t kColourFixedLast = 17;
inline constexpr int32_t kColourSeparator = 18;
inline constexpr int32_t kColourUserFirst = 19;  // entries 19-34: user colours 1-16
inline constexpr int32_t kColourUserLast = 34;
inline constexpr int32_t kUserColourCount = 16;
// Entry values that are no colour.
inline constexpr int32_t kEntryNone = -1;       // "keine Farbe" and the separator
inline constexpr int32_t kEntryFree = -2;       // "andere Farbe ...": the free colour
inline constexpr int32_t kEntryUser = -3;       // a user colour
inline constexpr int32_t kEntryAutomatic = -4;  // "automatisch"

// The entry table of a control: style bit 0 set gives the table that starts with the automatic colour.
const uint32_t* ColourEntryTable(bool automatic);

// WM_USER+1: the first entry whose value is the colour's low 24 bits, or -1 (the free colour then takes
// the whole value and entry 1 is selected).
int32_t FindColourEntry(const uint32_t* table, uint32_t colour);

// WM_USER+2: the result code for the selected entry and the colour written (when `written` is set).
struct ColourReport {
  int32_t result = 0;
  bool written = false;
  uint32_t colour = 0;  // 0x00RRGGBB (the free colour as stored)
};
// `userColours` are 0x00BBGGRR; null (no user colours yet) reads as black.
ColourReport ReportColourEntry(const uint32_t* table, int32_t selected, bool automatic, uint32_t freeColour,
                               const uint32_t* userColours);

// The colour of an entry's swatch in the system's order (0x00BBGGRR).
uint32_t SwatchColour(const uint32_t* table, int32_t entry, uint32_t freeColour, uint32_t automaticColour,
                      const uint32_t* userColours);

// 0x00RRGGBB <-> 0x00BBGGRR (the top byte is dropped).
constexpr uint32_t SwapRedBlue(uint32_t colour) {
  return (colour & 0xFF) << 16 | (colour & 0xFF00) | (colour >> 16 & 0xFF);
}

// --- xFontSize ---
inline constexpr uint8_t kFontSizes[] = {8, 9, 10, 11, 12, 14, 16, 18, 20, 22, 24, 26, 28, 36, 48, 72, 0};
inline constexpr int32_t kFontSizeDefaultEntry = 4;  // 12 points
inline constexpr int32_t kFontSizeFallback = 12;     // the size of a text that is no number
inline constexpr size_t kFontSizeTextMax = 16;       // characters of the field that are read

// WM_USER+2 without a selected entry: reads a typed size. 1 for an empty text (size untouched);
// otherwise 3, with the whole number, the decimal fraction (point or comma) rounded to the nearest
// integer with ties to the even one, or kFontSizeFallback for anything else (a sign, other characters,
// a value beyond 32 bits).
int32_t ParseFontSize(const char* text, int32_t* size);
// The key filter of the field: control characters and digits pass; a point or comma only when the
// field is not empty and its first kFontSizeTextMax characters hold no point or comma yet.
bool AcceptFontSizeChar(char character, const char* fieldText);

// --- xRangeField ---
inline constexpr int32_t kRangeDefaultMaximum = 65535;
inline constexpr size_t kRangeTextMax = 32;  // bytes of the field that are read
// The key filter: '-', backspace and digits pass.
bool AcceptRangeChar(char character);
// The field's number (base::StringToBinary), 0 when it cannot be read.
int32_t ReadRangeValue(const char* text);

}  // namespace authorlib
