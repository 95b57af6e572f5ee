// Text form of floats and the calendar arithmetic of FILETIME-form values.
//
// FloatToString works on the double nearest to the 80-bit value in the direction of zero (the
// double precision with truncation of the system's routine) and writes its exact decimal expansion
// cut after the wanted number of decimals. The digits come from integer arithmetic on the double's
// mantissa and exponent, so every build gives the same text and the loop is bounded for every value.
#include <cfloat>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "script/interpreter.h"

namespace script {

namespace {

// Little-endian base-2^32 natural number, just enough for doubles (at most 1,100 bits).
using Natural = std::vector<uint32_t>;

void Trim(Natural& n) {
  while (!n.empty() && n.back() == 0) n.pop_back();
}

Natural ShiftLeft(uint64_t value, uint32_t shift) {
  Natural n(shift / 32 + 3, 0);
  uint32_t word = shift / 32, bits = shift % 32;
  uint64_t low = value << bits;
  uint64_t high = bits == 0 ? 0 : value >> (64 - bits);
  n[word] = static_cast<uint32_t>(low);
  n[word + 1] = static_cast<uint32_t>(low >> 32);
  n[word + 2] = static_cast<uint32_t>(high);
  Trim(n);
  return n;
}

// Divides by d in place, returns the remainder.
uint32_t DivideSmall(Natural& n, uint32_t d) {
  uint64_t rest = 0;
  for (size_t i = n.size(); i-- > 0;) {
    uint64_t cur = (rest << 32) | n[i];
    n[i] = static_cast<uint32_t>(cur / d);
    rest = cur % d;
  }
  Trim(n);
  return static_cast<uint32_t>(rest);
}

std::string NaturalToDecimal(Natural n) {
  if (n.empty()) return "0";
  std::string digits;
  while (!n.empty()) {
    uint32_t chunk = DivideSmall(n, 1000000000u);
    for (int i = 0; i < 9; ++i) {
      digits.push_back(static_cast<char>('0' + chunk % 10));
      chunk /= 10;
      if (n.empty() && chunk == 0) break;
    }
  }
  while (digits.size() > 1 && digits.back() == '0') digits.pop_back();
  return std::string(digits.rbegin(), digits.rend());
}

// The double nearest to x in the direction of zero.
double TruncateToDouble(long double x) {
  double d = static_cast<double>(x);
  if (std::isfinite(d) && std::fabs(static_cast<long double>(d)) > std::fabs(x)) d = std::nextafter(d, 0.0);
  if (std::isinf(d) && std::isfinite(x)) d = std::copysign(DBL_MAX, d);
  return d;
}

std::string FloatForm(long double value, uint32_t decimals) {
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  double d = TruncateToDouble(value);
  bool negative = d < 0;
  d = std::fabs(d);
  int exponent = 0;
  double fraction = std::frexp(d, &exponent);  // d = fraction * 2^exponent, fraction in [0.5, 1)
  uint64_t mantissa = static_cast<uint64_t>(std::ldexp(fraction, 53));
  int shift = exponent - 53;  // d = mantissa * 2^shift
  std::string text;
  if (negative) text.push_back('-');
  Natural integer, rest;
  uint32_t restBits = 0;
  if (d == 0) {
    integer.clear();
  } else if (shift >= 0) {
    integer = ShiftLeft(mantissa, static_cast<uint32_t>(shift));
  } else {
    restBits = static_cast<uint32_t>(-shift);
    integer = restBits >= 64 ? Natural{}
                             : Natural{static_cast<uint32_t>(mantissa >> restBits),
                                       static_cast<uint32_t>((mantissa >> restBits) >> 32)};
    Trim(integer);
    uint64_t low = restBits >= 64 ? mantissa : (mantissa & ((uint64_t{1} << restBits) - 1));
    rest = ShiftLeft(low, 0);
  }
  text += NaturalToDecimal(integer);
  text.push_back('.');
  // Fraction digits: rest / 2^restBits, times 10 per digit. A double has at most 1,074 of them.
  uint32_t count = decimals < 1100 ? decimals : 1100;
  for (uint32_t i = 0; i < count; ++i) {
    if (rest.empty()) {
      text.push_back('0');
      continue;
    }
    uint64_t carry = 0;
    for (uint32_t& word : rest) {
      uint64_t v = static_cast<uint64_t>(word) * 10 + carry;
      word = static_cast<uint32_t>(v);
      carry = v >> 32;
    }
    if (carry != 0) rest.push_back(static_cast<uint32_t>(carry));
    // digit = rest >> restBits; rest &= 2^restBits - 1
    uint32_t word = restBits / 32, bits = restBits % 32;
    uint64_t high = 0;
    if (word < rest.size()) high = rest[word] >> bits;
    if (word + 1 < rest.size() && bits != 0) high |= static_cast<uint64_t>(rest[word + 1]) << (32 - bits);
    text.push_back(static_cast<char>('0' + high));
    rest.resize(word + 1 < rest.size() ? word + 1 : rest.size());
    if (word < rest.size()) rest[word] &= bits == 0 ? 0 : ((1u << bits) - 1);
    Trim(rest);
  }
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

constexpr int64_t kTicksPerDay = 864000000000LL;
constexpr int64_t kDaysFrom1601To1970 = 134774;

// Days since 1970-01-01 of a proleptic Gregorian date (H. Hinnant's civil calendar algorithm).
int64_t DaysFromCivil(int64_t y, int64_t m, int64_t d) {
  y -= m <= 2;
  int64_t era = (y >= 0 ? y : y - 399) / 400;
  int64_t yoe = y - era * 400;
  int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int32_t* y, int32_t* m, int32_t* d) {
  z += 719468;
  int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  int64_t doe = z - era * 146097;
  int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  int64_t mp = (5 * doy + 2) / 153;
  *d = static_cast<int32_t>(doy - (153 * mp + 2) / 5 + 1);
  *m = static_cast<int32_t>(mp < 10 ? mp + 3 : mp - 9);
  *y = static_cast<int32_t>(yoe + era * 400 + (*m <= 2));
}

}  // namespace

std::string FloatText(long double value, uint32_t decimals) { return FloatForm(value, decimals); }

uint32_t FloatToString(const long double* value, uint32_t decimals, char* buffer) {
  if (value == nullptr) return 0;
  std::string text = FloatForm(*value, decimals);
  if (buffer == nullptr) return static_cast<uint32_t>(text.size()) + decimals;
  std::memcpy(buffer, text.c_str(), text.size() + 1);
  return static_cast<uint32_t>(text.size());
}

bool TicksToCivil(int64_t ticks, CivilDateTime* out) {
  if (ticks < 0) return false;  // FILETIME values above 0x7FFFFFFFFFFFFFFF are no dates
  int64_t days = ticks / kTicksPerDay;
  int64_t rest = ticks % kTicksPerDay;
  CivilFromDays(days - kDaysFrom1601To1970, &out->year, &out->month, &out->day);
  if (out->year > 30827) return false;
  out->hour = static_cast<int32_t>(rest / 36000000000LL);
  out->minute = static_cast<int32_t>(rest / 600000000LL % 60);
  out->second = static_cast<int32_t>(rest / 10000000LL % 60);
  out->millisecond = static_cast<int32_t>(rest / 10000LL % 1000);
  return true;
}

int64_t CivilToTicks(const CivilDateTime& c) {
  int64_t days = DaysFromCivil(c.year, c.month, c.day) + kDaysFrom1601To1970;
  return days * kTicksPerDay + c.hour * 36000000000LL + c.minute * 600000000LL + c.second * 10000000LL +
         c.millisecond * 10000LL;
}

}  // namespace script
