/*
 * Converts numbers to and from text independently of the locale, using std::to_chars and
 * std::from_chars plus a hand-written integer scan. Both parsers set value to zero first and
 * return 0 when no number follows, even if white space or a sign was passed; otherwise the count
 * includes those characters. TextToInt and TextToDouble drop the count, and the Trunc functions
 * share one saturating template.
 */
#include "fingerprint/number_text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace fingerprint {

std::string FormatG(double value) {
  char text[64];
  auto result = std::to_chars(text, text + sizeof text, value, std::chars_format::general, 6);
  // to_chars writes no terminating NUL, so the string must end at result.ptr.
  return std::string(text, result.ptr);
}

std::string FormatInt(int64_t value) {
  char text[32];
  auto result = std::to_chars(text, text + sizeof text, value);
  return std::string(text, result.ptr);
}

bool IsCSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

size_t ParseLeadingInt(const char* text, const char* end, int32_t& value) {
  value = 0;
  const char* p = text;
  while (p < end && IsCSpace(*p)) ++p;
  bool negative = false;
  if (p < end && (*p == '+' || *p == '-')) {
    negative = *p == '-';
    ++p;
  }
  const char* digits = p;
  int64_t magnitude = 0;
  while (p < end && *p >= '0' && *p <= '9') {
    // Growth stops once magnitude exceeds 2^32, so it can't overflow, while further digits are
    // still consumed: "99999999999" gives 2147483647 with 11 characters used.
    if (magnitude <= int64_t(1) << 32) magnitude = magnitude * 10 + (*p - '0');
    ++p;
  }
  if (p == digits) return 0;
  int64_t signedValue = negative ? -magnitude : magnitude;
  if (signedValue > std::numeric_limits<int32_t>::max()) signedValue = std::numeric_limits<int32_t>::max();
  if (signedValue < std::numeric_limits<int32_t>::min()) signedValue = std::numeric_limits<int32_t>::min();
  value = int32_t(signedValue);
  return size_t(p - text);
}

size_t ParseLeadingDouble(const char* text, const char* end, double& value) {
  value = 0.0;
  const char* p = text;
  while (p < end && IsCSpace(*p)) ++p;
  // from_chars rejects a leading plus, so it is skipped here.
  if (p < end && *p == '+') {
    ++p;
    if (p < end && *p == '-') return 0;  // "+-1" is no number
  }
  double parsed = 0.0;
  auto result = std::from_chars(p, end, parsed, std::chars_format::general);
  if (result.ec == std::errc::invalid_argument) return 0;
  if (result.ec == std::errc::result_out_of_range) {
    // strtod's answer: overflow gives infinity, underflow gives zero, both keeping the sign.
    bool negative = *p == '-';
    bool tiny = false;
    for (const char* q = p; q < result.ptr; ++q) {
      if (*q == 'e' || *q == 'E') {
        tiny = q + 1 < result.ptr && q[1] == '-';
        break;
      }
    }
    // from_chars leaves parsed unchanged on a range error, so the result is set here: "1e-400"
    // becomes 0, "-1e400" minus infinity.
    parsed = tiny ? 0.0 : std::numeric_limits<double>::infinity();
    if (negative) parsed = -parsed;
  }
  value = parsed;
  return size_t(result.ptr - text);
}

int32_t TextToInt(const std::string& text) {
  int32_t value = 0;
  ParseLeadingInt(text.data(), text.data() + text.size(), value);
  return value;
}

double TextToDouble(const std::string& text) {
  double value = 0.0;
  ParseLeadingDouble(text.data(), text.data() + text.size(), value);
  return value;
}

template <class T>
static T TruncSaturate(double value) {
  if (std::isnan(value)) return 0;
  double t = std::trunc(value);
  if (t <= double(std::numeric_limits<T>::min())) return std::numeric_limits<T>::min();
  // For int64_t, double(max) rounds up to 2^63, which doesn't fit the type; >= keeps that value
  // away from the cast, where it would be undefined.
  if (t >= double(std::numeric_limits<T>::max())) return std::numeric_limits<T>::max();
  return T(t);
}

int32_t TruncToInt32(double value) { return TruncSaturate<int32_t>(value); }
int64_t TruncToInt64(double value) { return TruncSaturate<int64_t>(value); }
uint16_t TruncToUInt16(double value) { return TruncSaturate<uint16_t>(value); }

}  // namespace fingerprint
