// Fixed tables of the interpreter: the 124 named constants, the 16 keywords, and the message texts of
// the lexer, the expressions, the statements, the commands and the built-in functions (Windows-1252, as the program's
// string table holds them), with the strings of the script error dialog.
#pragma once
#include <cstdint>

namespace script {

struct ScriptConstantEntry {
  const char* name;
  int32_t value;
};
inline constexpr uint32_t kScriptConstantCount = 124;
extern const ScriptConstantEntry kScriptConstantTable[kScriptConstantCount];

inline constexpr uint32_t kKeywordCount = 16;
// Keyword names in table order; the payload of keyword n is n (index into the statement table).
extern const char* const kKeywordNames[kKeywordCount];

// The text of a message or string number, or null when the table has none.
const char* ScriptMessageText(uint32_t number);
// Strings of the error dialog.
inline constexpr uint32_t kStrUnnamedElement = 20000;
inline constexpr uint32_t kStrErrorCaption = 20002;  // "Fehler %ld im Quillet:"
inline constexpr uint32_t kStrEventNames = 20010;    // + event 0-11

}  // namespace script
