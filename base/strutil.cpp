// Number/text conversion, the small formatter and scanner, multi-string lists, file names and the
// extension table (see memblock.h for the contract).
#include "base/strutil.h"

#include <cstdarg>
#include <cstring>
#include <vector>

#include "base/memblock.h"

namespace base {

namespace {

// Longest integer part of a decimal fraction that StringToBinary accepts: 15 digits are exact in the
// extended-precision sum. Longer integer parts are refused with E_FAIL.
constexpr uint32_t kMaxFractionIntegerDigits = 15;
// "%d" of ScanFormattedString reads at most this many digits (a 32-bit value has at most 10).
constexpr uint32_t kMaxScanDigits = 10;

// Changes only A to Z, independent of the locale; other bytes, including those above 127, are
// compared as they stand.
char LowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Value of a hexadecimal digit; other characters are not validated and give c - '0' (modulo 2^32).
uint32_t HexDigitValue(char c) {
  if (c >= 'A' && c <= 'F') return static_cast<uint32_t>(c - 'A' + 10);
  if (c >= 'a' && c <= 'f') return static_cast<uint32_t>(c - 'a' + 10);
  return static_cast<uint32_t>(static_cast<unsigned char>(c)) - '0';
}

}  // namespace

// --- Number and text conversion ---

uint32_t BinaryToString(uint32_t value, int32_t mode, char* buffer) {
  // Built here and copied at the end, so a null buffer still yields the length. The longest signed
  // result, "-2147483648", takes 12 bytes with its zero.
  char text[kBinaryToStringMax];
  uint32_t length = 0;
  char digits[12];
  uint32_t count = 0;
  switch (mode) {
    case kNumUnsigned:
    case kNumSigned: {
      uint32_t magnitude = value;
      if (mode == kNumSigned && (value & 0x80000000u) != 0) {
        text[length++] = '-';
        // Unsigned negation also holds for the lowest value: 0x80000000 stays 0x80000000 and
        // prints as 2147483648 after the minus.
        magnitude = 0u - value;
      }
      // Digits come out lowest first and are reversed below. Testing at the end gives the value 0
      // its one digit.
      do {
        digits[count++] = static_cast<char>('0' + magnitude % 10);
        magnitude /= 10;
      } while (magnitude != 0);
      break;
    }
    case kNumHex: {
      uint32_t rest = value;
      do {
        digits[count++] = "0123456789ABCDEF"[rest & 0xF];
        rest >>= 4;
      } while (rest != 0);
      // A leading zero keeps the text starting with a decimal digit: 255 becomes "0FFh", while 16
      // stays "10h".
      if (digits[count - 1] > '9') text[length++] = '0';
      break;
    }
    // An unknown mode returns 0 and leaves the buffer untouched.
    default: return 0;
  }
  while (count > 0) text[length++] = digits[--count];
  if (mode == kNumHex) text[length++] = 'h';
  text[length] = 0;
  if (buffer != nullptr) std::memcpy(buffer, text, length + 1);
  return length;
}

// Picks the form from the text: a final h means hexadecimal, a point or comma a fraction, anything
// else an integer. An empty text succeeds with 0 as kNumUnsigned. On failure both outputs keep the
// 0 set at the start.
StatusCode StringToBinary(const char* text, uint32_t* value, uint32_t* kind) {
  if (value != nullptr) *value = 0;
  if (kind != nullptr) *kind = 0;
  if (text == nullptr) return kInvalidArg;
  size_t length = std::strlen(text);
  uint32_t result = 0;
  uint32_t resultKind = kNumUnsigned;

  if (length > 0 && (text[length - 1] == 'h' || text[length - 1] == 'H')) {
    uint32_t shift = 0;
    for (size_t i = length - 1; i-- > 0;) {
      if (text[i] == '-') return kFail;  // no sign in the hexadecimal form
      // Shifting a 32-bit value by 32 or more is undefined, so digits beyond the lowest eight are
      // passed over. This lets "0FFFFFFFFh", with nine digits, read back as 0xFFFFFFFF.
      if (shift < 32) result += HexDigitValue(text[i]) << shift;
      shift += 4;
    }
    resultKind = kNumHex;
  } else {
    // A point or comma (the last one) makes a decimal fraction.
    size_t separator = length;
    // Only the last separator splits the number; an earlier one falls in the integer part and
    // fails the digit check, so "1,234.5" gives kFail.
    for (size_t i = length; i-- > 0;) {
      if (text[i] == '.' || text[i] == ',') {
        separator = i;
        break;
      }
    }
    if (separator < length) {
      long double fraction = 0;
      for (size_t i = length; i-- > separator + 1;) {
        if (!IsDigit(text[i])) return kFail;
        // Works from the last digit back to the separator: for ".25", (0 + 5) / 10 is 0.5, then
        // (0.5 + 2) / 10 is 0.25.
        fraction = (fraction + (text[i] - '0')) / 10;
      }
      size_t start = 0;
      bool negative = false;
      if (separator > 0 && text[0] == '-') {
        negative = true;
        start = 1;
      }
      // start is 1 only when the separator lies at 1 or later, so the subtraction cannot wrap. The
      // minus sign is not counted as a digit.
      if (separator - start > kMaxFractionIntegerDigits) return kFail;
      long double whole = 0;
      for (size_t i = start; i < separator; ++i) {
        if (!IsDigit(text[i])) return kFail;
        whole = whole * 10 + (text[i] - '0');
      }
      long double sum = whole + fraction;
      float single = static_cast<float>(negative ? -sum : sum);
      // The value handed out is the bit pattern of the float, not a rounded integer: "-2.5" gives
      // 0xC0200000 with kNumFloat.
      std::memcpy(&result, &single, 4);
      resultKind = kNumFloat;
    } else {
      uint32_t weight = 1;
      // Runs from the last character to the first, so a minus at the front is met when the
      // magnitude is complete: "-12" adds 2, then 10, then negates. The sums are modulo 2^32, so
      // "4294967296" gives 0.
      for (size_t i = length; i-- > 0;) {
        if (text[i] == '-') {
          if (i != 0) return kFail;
          result = 0u - result;
          resultKind = kNumSigned;
          break;
        }
        result += (static_cast<uint32_t>(static_cast<unsigned char>(text[i])) - '0') * weight;
        weight *= 10;
      }
    }
  }
  if (value != nullptr) *value = result;
  if (kind != nullptr) *kind = resultKind;
  return kSuccess;
}

namespace {

// Appends to the block and tells whether it worked; a length of 0 succeeds without touching it.
bool AppendText(void** block, const char* text, uint32_t length) {
  if (length == 0) return true;
  // IDMIndirect gets the length as a signed 32-bit number, and a larger one would turn negative in
  // the cast.
  if (length > 0x7FFFFFFFu) return false;
  return IDMIndirect(block, -1, text, static_cast<int32_t>(length)) == 0;
}

}  // namespace

// Builds the text piece by piece in a growing block, which the caller frees with OwnFreeMem. Knows
// %d, %u, %x, %s and %%; %x writes the form of BinaryToString, so 255 gives "0FFh". Any failure
// frees the block and returns null.
char* FormatStringAlloc(const char* format, ...) {
  if (format == nullptr) return nullptr;
  void* block = OwnAllocMem(0);
  if (block == nullptr) return nullptr;
  va_list args;
  va_start(args, format);
  bool ok = true;
  for (const char* p = format; ok && *p != 0; ++p) {
    if (*p != '%') {
      const char* run = p;
      while (p[1] != 0 && p[1] != '%') ++p;
      // p stays on the last character of the run, and the loop's own step then moves it to the '%'
      // or the end.
      ok = AppendText(&block, run, static_cast<uint32_t>(p - run + 1));
      continue;
    }
    ++p;
    char number[kBinaryToStringMax];
    switch (*p) {
      case 'd': ok = AppendText(&block, number, BinaryToString(va_arg(args, uint32_t), kNumSigned, number)); break;
      case 'u': ok = AppendText(&block, number, BinaryToString(va_arg(args, uint32_t), kNumUnsigned, number)); break;
      case 'x': ok = AppendText(&block, number, BinaryToString(va_arg(args, uint32_t), kNumHex, number)); break;
      case 's': {
        const char* text = va_arg(args, const char*);
        // A null string argument adds nothing and is no error.
        if (text != nullptr) {
          size_t length = std::strlen(text);
          // The length is checked in its full width before it is cut to 32 bits.
          ok = length <= kMemBlockMaxSize && AppendText(&block, text, static_cast<uint32_t>(length));
        }
        break;
      }
      case '%': ok = AppendText(&block, "%", 1); break;
      default:  // includes the format ending right after '%'
        // The loop tests ok before it reads *p, so a format ending in '%' is not read beyond its
        // closing zero.
        ok = false;
        break;
    }
  }
  va_end(args);
  // Appends the closing zero itself: the one byte of the empty literal.
  if (ok) ok = AppendText(&block, "", 1);
  if (!ok) {
    OwnFreeMem(block);
    return nullptr;
  }
  return static_cast<char*>(block);
}

// Walks text and format side by side. Returns 0 for a full match, 1 for an unknown directive, 2
// for too many digits, 3 for a mismatch, 4 for text left over and 5 for text that ends early.
// Values stored before a failure stay stored.
int32_t ScanFormattedString(const char* text, const char* format, ...) {
  if (text == nullptr || format == nullptr) return static_cast<int32_t>(kInvalidArg);
  va_list args;
  va_start(args, format);
  // Negative means the scan goes on; setting a code of 0 or more ends the loop.
  int32_t result = -1;
  const char* t = text;
  const char* f = format;
  while (result < 0) {
    if (*f == 0) {
      result = *t == 0 ? 0 : 4;
      break;
    }
    if (*f != '%') {
      if (*t == 0) {
        result = 5;
      } else if (*t != *f) {
        result = 3;
      } else {
        ++t;
        ++f;
      }
      continue;
    }
    ++f;
    switch (*f) {
      case 'd': {
        auto* out = va_arg(args, uint32_t*);
        char digits[kMaxScanDigits + 1];
        uint32_t count = 0;
        if (*t == 0) {
          result = 5;
          break;
        }
        while (IsDigit(*t)) {
          if (count == kMaxScanDigits) {
            result = 2;
            break;
          }
          digits[count++] = *t++;
        }
        // The break above leaves only the digit loop, so the error has to be tested again before
        // the digits are used.
        if (result >= 0) break;
        if (count == 0) {
          result = 3;
          break;
        }
        digits[count] = 0;
        uint32_t value = 0;
        StringToBinary(digits, &value, nullptr);
        // A null pointer skips the store, but its argument has still been taken, so the following
        // arguments stay in step.
        if (out != nullptr) *out = value;
        ++f;
        break;
      }
      // Takes two arguments, the buffer and its size, and reads up to a double quote or the end of
      // the text. The quote is left for the format to match, as in "\"%s\"".
      case 's': {
        char* buffer = va_arg(args, char*);
        uint32_t size = va_arg(args, uint32_t);
        uint32_t stored = 0;
        while (*t != 0 && *t != '"') {
          // Text that does not fit is consumed but not stored, so a short buffer truncates without
          // an error and keeps room for the closing zero.
          if (buffer != nullptr && size > 0 && stored < size - 1) buffer[stored++] = *t;
          ++t;
        }
        if (buffer != nullptr && size > 0) buffer[stored] = 0;
        ++f;
        break;
      }
      case '%':
        if (*t == 0) {
          result = 5;
        } else if (*t != '%') {
          result = 3;
        } else {
          ++t;
          ++f;
        }
        break;
      default: result = 1; break;
    }
  }
  va_end(args);
  return result;
}

// --- String lists and names ---

namespace {

// Searches strings stored one after another, each with its zero, up to an empty one. In
// "ab\0cd\0\0", "cd" has index 1 and offset 3. An empty search string is never found, and without
// a match both outputs stay unchanged.
int32_t FindInList(const char* list, const char* string, int32_t* index, uint32_t* offset, bool ignoreCase) {
  if (list == nullptr || string == nullptr) return 0;
  int32_t i = 0;
  for (const char* entry = list; *entry != 0; entry += std::strlen(entry) + 1, ++i) {
    const char* a = entry;
    const char* b = string;
    // Needs no test for the end of b: its zero differs from the nonzero *a and stops the loop.
    while (*a != 0 && (ignoreCase ? LowerAscii(*a) == LowerAscii(*b) : *a == *b)) {
      ++a;
      ++b;
    }
    if (*a == 0 && *b == 0) {
      if (index != nullptr) *index = i;
      if (offset != nullptr) *offset = static_cast<uint32_t>(entry - list);
      return 1;
    }
  }
  return 0;
}

}  // namespace

int32_t FindMultiString(const char* list, const char* string, int32_t* index, uint32_t* offset) {
  return FindInList(list, string, index, offset, false);
}

int32_t FindMultiStringI(const char* list, const char* string, int32_t* index, uint32_t* offset) {
  return FindInList(list, string, index, offset, true);
}

// Counts the strings with their zeros but not the final zero that ends the list: "ab\0cd\0\0"
// gives 6.
uint32_t MultiStringLength(const char* list) {
  if (list == nullptr) return 0;
  const char* entry = list;
  while (*entry != 0) entry += std::strlen(entry) + 1;
  return static_cast<uint32_t>(entry - list);
}

// The data starts with a 32-bit byte count, followed by that many bytes of strings. The count
// bounds the walk, so an empty string does not end it: "a\0\0b\0" with count 5 reports "a", "" and
// "b". A callback result of 0 stops it.
void ForEachQdkString(const void* data, QdkStringCallback callback, void* user) {
  if (data == nullptr || callback == nullptr) return;
  uint32_t length;
  // Copied rather than read through a pointer, since the data need not be aligned for a 32-bit
  // access.
  std::memcpy(&length, data, 4);
  const char* bytes = static_cast<const char*>(data) + 4;
  uint32_t at = 0;
  int32_t index = 0;
  while (at < length) {
    const void* zero = std::memchr(bytes + at, 0, length - at);
    if (zero == nullptr) return;  // an unterminated last string is not handed out
    if (callback(bytes + at, index++, user) == 0) return;
    at = static_cast<uint32_t>(static_cast<const char*>(zero) - bytes) + 1;
  }
}

uint32_t CommonPrefixLength(const char* a, const char* b) {
  if (a == nullptr || b == nullptr) return 0;
  uint32_t n = 0;
  while (a[n] != 0 && a[n] == b[n]) ++n;
  return n;
}

uint32_t TextLength(const char* text) { return text == nullptr ? 0 : static_cast<uint32_t>(std::strlen(text)); }

// Gives the offset just after the last backslash, or 0 when there is none: "C:\a\b.txt" gives 5.
uint32_t GetFileNameOffset(const char* path) {
  if (path == nullptr) return 0;
  const char* slash = std::strrchr(path, '\\');
  return slash == nullptr ? 0 : static_cast<uint32_t>(slash - path + 1);
}

// --- Extension table ---

namespace {

struct ExtensionRow {
  uint32_t code;
  // Unused places are null. A row may fill all five, so loops over the names need the bound as
  // well as the null test.
  const char* names[5];
};

// The media type codes of file extensions, in table order. The high byte groups the kinds:
// 0 pictures, 1 sounds, 2 movies, 3 texts, 5 metafiles, 6 Flash movies, 7 fonts.
constexpr ExtensionRow kExtensionRows[] = {
    {0x001, {"jpg", "jpe", "jpeg", "jfif"}},
    {0x003, {"png", "ping"}},
    {0x002, {"bmp", "dib", "rle"}},
    {0x004, {"tga", "vda", "vst", "icb"}},
    {0x005, {"tif", "tiff"}},
    {0x006, {"gif"}},
    {0x007, {"pct", "pict"}},
    {0x008, {"fpx"}},
    {0x009, {"pcd"}},
    {0x100, {"wav", "wave"}},
    {0x101, {"mid", "rmi", "midi"}},
    {0x104, {"mp1", "m1a", "m2a", "mpa"}},
    {0x102, {"m3a", "mp3"}},
    {0x300, {"txt"}},
    {0x301, {"rtf"}},
    {0x302, {"doc"}},
    {0x500, {"wmf"}},
    {0x501, {"emf"}},
    {0x600, {"swf", "spl"}},
    {0x700, {"ttf"}},
    {0x200, {"mpg", "mpeg", "m1v", "m2v", "vob"}},
    {0x201, {"avi", "riff"}},
    {0x202, {"mov", "qt"}},
    {0x103, {"ac3"}},
};

// The packed form `ExtensionTable`: per entry the code (32-bit little-endian), the count (8 bits) and
// the names with their zeros; a code 0 ends it.
struct PackedExtensions {
  std::vector<char> bytes;
  // Offset of each row's first name, just after its count byte. The first row has 5 bytes of code
  // and count and 18 of names, so the second row's names start at 28. Offsets are kept because the
  // vector may move its bytes while it grows.
  size_t firstName[sizeof(kExtensionRows) / sizeof(kExtensionRows[0])];
  PackedExtensions() {
    size_t row = 0;
    for (const ExtensionRow& entry : kExtensionRows) {
      for (int b = 0; b < 4; ++b) bytes.push_back(static_cast<char>((entry.code >> (8 * b)) & 0xFF));
      uint8_t count = 0;
      while (count < 5 && entry.names[count] != nullptr) ++count;
      bytes.push_back(static_cast<char>(count));
      firstName[row++] = bytes.size();
      for (uint8_t i = 0; i < count; ++i) {
        bytes.insert(bytes.end(), entry.names[i], entry.names[i] + std::strlen(entry.names[i]) + 1);
      }
    }
    bytes.insert(bytes.end(), 4, 0);
  }
};

// Built once on first use and not changed afterwards, so pointers into its bytes stay valid for as
// long as the static object lives.
const PackedExtensions& Extensions() {
  static const PackedExtensions table;
  return table;
}

// The row number also indexes firstName, since PackedExtensions fills that array in the same table
// order; -1 means no row.
int FindExtensionRow(uint32_t code) {
  if (code == 0 || code == 0x1000) return -1;
  for (size_t i = 0; i < sizeof(kExtensionRows) / sizeof(kExtensionRows[0]); ++i) {
    if (kExtensionRows[i].code == code) return static_cast<int>(i);
  }
  return -1;
}

bool EqualNoCase(const char* a, const char* b) {
  while (*a != 0 && LowerAscii(*a) == LowerAscii(*b)) {
    ++a;
    ++b;
  }
  return *a == 0 && *b == 0;
}

}  // namespace

uint32_t GetFileTypeByExt(const char* name) {
  // Names of four characters or fewer are refused, so ".jpg" alone has no type.
  if (name == nullptr || std::strlen(name) <= 4) return 0;
  // Only the part after the last point counts: "a.jpg.gif" is looked up as "gif" and gives 0x006.
  const char* dot = std::strrchr(name, '.');
  if (dot == nullptr) return 0;
  for (const ExtensionRow& entry : kExtensionRows) {
    for (const char* ext : entry.names) {
      if (ext != nullptr && EqualNoCase(ext, dot + 1)) return entry.code;
    }
  }
  return 0;
}

// Points at the first of the zero-separated names, or gives null for an unknown code. No empty
// string closes them, as the next row's code follows directly, so a caller must stop after
// GetTypeExtensionCount names. The table owns the memory.
const char* GetTypeExtensions(uint32_t code) {
  int row = FindExtensionRow(code);
  if (row < 0) return nullptr;
  const PackedExtensions& table = Extensions();
  return table.bytes.data() + table.firstName[row];
}

uint32_t GetTypeExtensionCount(uint32_t code) {
  const char* first = GetTypeExtensions(code);
  // The packed form stores the count in the byte just before the first name.
  return first == nullptr ? 0 : static_cast<uint8_t>(first[-1]);
}

}  // namespace base
