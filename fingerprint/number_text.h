// Decimal numbers as text, always in the "C" locale, so that the host's locale (a German decimal
// comma, digit grouping) never changes a stored byte or a parsed value.
//
// FormatG gives what printf's "%g" gives in the C locale; ParseLeadingInt and ParseLeadingDouble read
// a number at the start of a text as the C library's atoi/strtod do (leading white space, an optional
// sign, as many digits as fit), but never look past the given end.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

namespace fingerprint {

std::string FormatG(double value);
std::string FormatInt(int64_t value);

// White space as isspace() in the C locale.
bool IsCSpace(char c);

// Parses an integer after optional white space; returns the characters consumed (0 when no digit
// follows). Values beyond 32 bits saturate.
size_t ParseLeadingInt(const char* text, const char* end, int32_t& value);
// Parses a decimal floating-point number after optional white space; 0 consumed when none.
size_t ParseLeadingDouble(const char* text, const char* end, double& value);

// atoi / atof over a whole std::string (0 when no number leads it).
int32_t TextToInt(const std::string& text);
double TextToDouble(const std::string& text);

// Float to integer conversions that never invoke undefined behaviour: NaN gives 0, values beyond the
// target's range saturate, everything else truncates toward zero.
int32_t TruncToInt32(double value);
int64_t TruncToInt64(double value);
uint16_t TruncToUInt16(double value);

}  // namespace fingerprint
