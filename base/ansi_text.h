// Character rules of the active ANSI code page (Windows-1252) that the interpreter needs without the
// operating system: upper and lower casing as CharUpperA/CharLowerA do for single characters, and the
// case-insensitive equality of script names.
//
// Ordering of names in dictionaries uses OrderNames, a portable stand-in for lstrcmpA/lstrcmpiA: it
// orders without case first and puts lower case before upper case on a tie (as the system's word
// sort does). Only the storage order inside a bucket depends on it; lookups test equality. Text
// comparison of script values goes through ScriptOs::CompareText instead, which the Win32 side
// answers with the system's own functions.
#pragma once
#include <cstdint>

namespace base {

// <windows.h> defines AnsiUpper/AnsiLower as macros; declare these functions under their own names
// whatever was included before.
#pragma push_macro("AnsiUpper")
#pragma push_macro("AnsiLower")
#undef AnsiUpper
#undef AnsiLower
uint8_t AnsiUpper(uint8_t c);
uint8_t AnsiLower(uint8_t c);
#pragma pop_macro("AnsiUpper")
#pragma pop_macro("AnsiLower")
// true when a and b are equal without regard to case.
bool EqualNamesI(const char* a, const char* b);
// < 0, 0, > 0. ignoreCase: compare upper-cased characters only.
int32_t OrderNames(const char* a, const char* b, bool ignoreCase);

}  // namespace base
