// Number/text conversion, formatter and scanner, string lists, file names and the extension table.
#include "base/strutil.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>

#include "base/memblock.h"

using namespace base;

namespace {

// Checks each conversion mode at its limits. Hex text ends in h and gets a leading zero when its
// first digit is a letter, so 255 gives 0FFh but 16 gives 10h. Modes that are not integer formats
// give length 0.
TEST(BinaryToString, Table) {
  struct Case {
    uint32_t value;
    int32_t mode;
    const char* text;
  };
  const Case cases[] = {
      {0, kNumUnsigned, "0"},
      {4294967295u, kNumUnsigned, "4294967295"},
      {static_cast<uint32_t>(-42), kNumSigned, "-42"},
      {0x80000000u, kNumSigned, "-2147483648"},
      {2147483647u, kNumSigned, "2147483647"},
      {0, kNumSigned, "0"},
      {0, kNumHex, "0h"},
      {255, kNumHex, "0FFh"},
      {16, kNumHex, "10h"},
      {0xABCD, kNumHex, "0ABCDh"},
      {0xFFFFFFFFu, kNumHex, "0FFFFFFFFh"},
      {0x9FFFFFFFu, kNumHex, "9FFFFFFFh"},
      {12, 0, ""},
      {12, 4, ""},
      {12, kNumFloat, ""},
  };
  for (const Case& c : cases) {
    char buffer[kBinaryToStringMax + 4];
    // The filler makes it visible whether the function touched the buffer at all.
    std::memset(buffer, 'z', sizeof buffer);
    uint32_t n = BinaryToString(c.value, c.mode, buffer);
    EXPECT_EQ(n, std::strlen(c.text)) << c.text;
    // A null buffer only measures: the returned length is the same, without the terminating zero.
    EXPECT_EQ(BinaryToString(c.value, c.mode, nullptr), n);
    if (n > 0) {
      EXPECT_STREQ(buffer, c.text);
    } else {
      EXPECT_EQ(buffer[0], 'z');  // other modes write nothing
    }
  }
}

TEST(BinaryToString, AgreesWithPrintf) {
  uint32_t value = 0x12345678;
  for (int i = 0; i < 2000; ++i) {
    value = value * 1103515245u + 12345u;
    // The growing shift mixes long and short numbers; at i = 31 only 0 or 1 is left.
    uint32_t v = value >> (i % 32);
    char mine[kBinaryToStringMax];
    char ref[32];
    BinaryToString(v, kNumUnsigned, mine);
    std::snprintf(ref, sizeof ref, "%u", v);
    ASSERT_STREQ(mine, ref);
    BinaryToString(v, kNumSigned, mine);
    std::snprintf(ref, sizeof ref, "%d", static_cast<int32_t>(v));
    ASSERT_STREQ(mine, ref);
    uint32_t back = 0;
    uint32_t kind = 0;
    // The text now in the buffer is the signed one. A negative number has to come back as the same
    // 32 bits, so -42 returns as 4294967254.
    ASSERT_EQ(StringToBinary(mine, &back, &kind), kSuccess);
    ASSERT_EQ(back, v);
    // Hex text must be recognised by its form alone, since the reader is not told which mode wrote
    // it.
    BinaryToString(v, kNumHex, mine);
    ASSERT_EQ(StringToBinary(mine, &back, &kind), kSuccess);
    ASSERT_EQ(back, v);
    ASSERT_EQ(kind, static_cast<uint32_t>(kNumHex));
  }
}

// Reinterprets the 32 bits as a float by copying them, which avoids reading one type through a
// pointer to another. 0x40200000 becomes 2.5.
float AsFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, 4);
  return f;
}

TEST(StringToBinary, Table) {
  struct Case {
    const char* text;
    StatusCode status;
    uint32_t value;
    uint32_t kind;
  };
  // The kind follows from the text: a trailing h means hex, a point or comma means float, a
  // leading minus means signed, and the rest is unsigned. Integers wrap instead of failing, so
  // 10000000000 leaves 10000000000 - 2 * 4294967296 = 1410065408. The last two rows mark a limit
  // for floats: fifteen digits before the point pass, sixteen fail.
  const Case cases[] = {
      {"1Fh", kSuccess, 31, kNumHex},
      {"1fH", kSuccess, 31, kNumHex},
      {"0FFFFFFFFh", kSuccess, 0xFFFFFFFFu, kNumHex},
      {"h", kSuccess, 0, kNumHex},
      {"-1Fh", kFail, 0, 0},
      {"-12", kSuccess, static_cast<uint32_t>(-12), kNumSigned},
      {"12", kSuccess, 12, kNumUnsigned},
      {"", kSuccess, 0, kNumUnsigned},
      {"4294967295", kSuccess, 4294967295u, kNumUnsigned},
      {"4294967296", kSuccess, 0, kNumUnsigned},  // wraps modulo 2^32
      {"10000000000", kSuccess, 1410065408u, kNumUnsigned},
      {"99999999999999999999", kSuccess, 1661992959u, kNumUnsigned},
      {"-", kSuccess, 0, kNumSigned},
      {"1-2", kFail, 0, 0},
      {"12-", kFail, 0, 0},
      {"2,5", kSuccess, 0x40200000u, kNumFloat},
      {"2.5", kSuccess, 0x40200000u, kNumFloat},
      {"-2.5", kSuccess, 0xC0200000u, kNumFloat},
      {".5", kSuccess, 0x3F000000u, kNumFloat},
      {"3.", kSuccess, 0x40400000u, kNumFloat},
      {"2.5a", kFail, 0, 0},
      {"2.a5", kFail, 0, 0},
      {"1.2.3", kFail, 0, 0},
      {"123456789012345.5", kSuccess, 0, kNumFloat},
      {"1234567890123456.5", kFail, 0, 0},
  };
  for (const Case& c : cases) {
    // Preset to a value that no row expects, so a failure that leaves the outputs alone is
    // noticed; failing rows expect both to be 0.
    uint32_t value = 77;
    uint32_t kind = 77;
    EXPECT_EQ(StringToBinary(c.text, &value, &kind), c.status) << c.text;
    EXPECT_EQ(kind, c.kind) << c.text;
    // A float row with value 0 is a marker: its result is compared as a number with tolerance, not
    // bit by bit.
    if (c.kind == kNumFloat && c.value == 0) {
      EXPECT_FLOAT_EQ(AsFloat(value), 123456789012345.5f) << c.text;
    } else {
      EXPECT_EQ(value, c.value) << c.text;
    }
  }
  uint32_t value = 5;
  uint32_t kind = 5;
  EXPECT_EQ(StringToBinary(nullptr, &value, &kind), kInvalidArg);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(kind, 0u);
  // Both outputs are optional; the status alone can be asked for.
  EXPECT_EQ(StringToBinary("7", nullptr, nullptr), kSuccess);
}

TEST(FormatStringAlloc, Conversions) {
  char* text = FormatStringAlloc("%d|%x|%s|%%", 7, 255u, "ab");
  ASSERT_NE(text, nullptr);
  // Twelve bytes are the eleven characters and the terminating zero. %x writes the same 0FFh
  // notation as BinaryToString.
  EXPECT_EQ(std::memcmp(text, "7|0FFh|ab|%", 12), 0);
  EXPECT_EQ(OwnMemSize(text), 12);
  OwnFreeMem(text);

  // A null string argument is formatted as nothing, not as an error.
  text = FormatStringAlloc("[%s]%u %d", static_cast<const char*>(nullptr), 4294967295u, -5);
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "[]4294967295 -5");
  OwnFreeMem(text);

  text = FormatStringAlloc("");
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(OwnMemSize(text), 1);
  OwnFreeMem(text);

  // An unknown letter, an uppercase one or a lone % at the end rejects the whole format and
  // returns null, even when valid text precedes it.
  for (const char* bad : {"%a", "x%q", "%D", "tail%", "%l"}) EXPECT_EQ(FormatStringAlloc(bad, 1), nullptr) << bad;
  EXPECT_EQ(FormatStringAlloc(nullptr), nullptr);

  std::string longText(10000, 'q');
  text = FormatStringAlloc("<%s>", longText.c_str());
  ASSERT_NE(text, nullptr);
  // 10000 letters, two brackets and the zero: the block is exactly as large as the text needs.
  EXPECT_EQ(OwnMemSize(text), 10003);
  OwnFreeMem(text);

  SetOwnMemFailAfter(1);  // a failed append frees the text and gives null
  EXPECT_EQ(FormatStringAlloc("%s", longText.c_str()), nullptr);
  // The forced failure is not bound to this scope, so it has to be switched off before other tests
  // allocate.
  SetOwnMemFailAfter(-1);
}

TEST(ScanFormattedString, Table) {
  struct Case {
    const char* text;
    const char* format;
    int32_t result;
  };
  // The results seen here are 0 for a full match, 1 for a bad format, 2 for a number with too many
  // digits (ten pass, eleven do not), 3 for a mismatch, 4 for text left over and 5 for text that
  // ends too early.
  const Case cases[] = {
      {"", "", 0},       {"abc", "abc", 0}, {"abcd", "abc", 4},       {"ab", "abc", 5},
      {"abx", "abc", 3}, {"%", "%%", 0},    {"x", "%%", 3},           {"", "%%", 5},
      {"a", "a%", 1},    {"a", "a%q", 1},   {"12345678901", "%d", 2}, {"1234567890", "%d", 0},
      {"x", "%d", 3},    {"", "%d", 5},
  };
  for (const Case& c : cases) {
    uint32_t value = 0;
    EXPECT_EQ(ScanFormattedString(c.text, c.format, &value), c.result) << c.text << " / " << c.format;
  }
  EXPECT_EQ(ScanFormattedString(nullptr, "a"), static_cast<int32_t>(kInvalidArg));
  EXPECT_EQ(ScanFormattedString("a", nullptr), static_cast<int32_t>(kInvalidArg));
}

TEST(ScanFormattedString, ValuesAndBoundedText) {
  uint32_t a = 0;
  uint32_t b = 0;
  char name[8];
  // %d takes one pointer, but %s takes two arguments, the buffer and its size as a 32-bit value.
  // Here the text stops at the quote that follows %s in the format.
  EXPECT_EQ(ScanFormattedString("x=12,y=4294967295 \"Hello\"", "x=%d,y=%d \"%s\"", &a, &b, name,
                                static_cast<uint32_t>(sizeof name)),
            0);
  EXPECT_EQ(a, 12u);
  EXPECT_EQ(b, 4294967295u);
  EXPECT_STREQ(name, "Hello");
  // A text longer than the buffer is cut; the scan goes on behind it.
  char small[4];
  std::memset(small, 'z', sizeof small);
  EXPECT_EQ(ScanFormattedString("abcdefgh\"!", "%s\"!", small, static_cast<uint32_t>(sizeof small)), 0);
  EXPECT_STREQ(small, "abc");
  // With room for one byte only the terminating zero is stored, and the scan still succeeds.
  char one[1] = {'z'};
  EXPECT_EQ(ScanFormattedString("abc", "%s", one, 1u), 0);
  EXPECT_EQ(one[0], 0);
}

TEST(MultiString, FindAndLength) {
  const char list[] = "alpha\0Beta\0gamma\0";  // the literal's own zero ends the list
  int32_t index = -1;
  uint32_t offset = 0;
  EXPECT_EQ(FindMultiString(list, "gamma", &index, &offset), 1);
  EXPECT_EQ(index, 2);
  // The offset counts bytes from the start of the list: "alpha" and its zero take 6, "Beta" and
  // its zero 5, so "gamma" begins at 11.
  EXPECT_EQ(offset, 11u);
  EXPECT_EQ(FindMultiString(list, "beta", &index, &offset), 0);
  EXPECT_EQ(FindMultiStringI(list, "BETA", &index, &offset), 1);
  EXPECT_EQ(index, 1);
  EXPECT_EQ(offset, 6u);
  // Entries match as a whole; neither a prefix of one nor a longer string counts as found.
  EXPECT_EQ(FindMultiString(list, "alp", &index, &offset), 0);
  EXPECT_EQ(FindMultiString(list, "alphax", &index, &offset), 0);
  EXPECT_EQ(FindMultiString(nullptr, "a", &index, &offset), 0);
  EXPECT_EQ(FindMultiString(list, nullptr, &index, &offset), 0);
  // Adds up the strings with their zeros, 6 + 5 + 6 = 17, and leaves out the final zero that ends
  // the list.
  EXPECT_EQ(MultiStringLength(list), 17u);
  EXPECT_EQ(MultiStringLength(""), 0u);
  EXPECT_EQ(MultiStringLength(nullptr), 0u);
}

// Shared between a test and its callback through the user pointer. The default -1 equals no index,
// so the walk then runs to the end.
struct Collected {
  std::string joined;
  int stopAt = -1;
};

// Records the string before deciding, so the one at stopAt is still part of the result. Returning
// 0 ends the walk, and user must point to a Collected.
int32_t Collect(const char* string, int32_t index, void* user) {
  auto* c = static_cast<Collected*>(user);
  c->joined += std::to_string(index) + ":" + string + ";";
  return index == c->stopAt ? 0 : 1;
}

TEST(MultiString, ForEachQdkString) {
  // The first four bytes are the little-endian count 9, which covers the text up to the zero after
  // "de"; both X bytes lie outside it. The two zeros in a row form an empty string with an index
  // of its own.
  const uint8_t data[] = {9, 0, 0, 0, 'a', 'b', 0, 0, 'c', 0, 'd', 'e', 0, 'X', 'X'};
  Collected all;
  ForEachQdkString(data, Collect, &all);
  EXPECT_EQ(all.joined, "0:ab;1:;2:c;3:de;");
  Collected stop;
  stop.stopAt = 1;
  ForEachQdkString(data, Collect, &stop);
  EXPECT_EQ(stop.joined, "0:ab;1:;");
  // A last string without its zero inside the count is not handed out.
  const uint8_t open[] = {5, 0, 0, 0, 'a', 0, 'b', 'c', 'd'};
  Collected partial;
  ForEachQdkString(open, Collect, &partial);
  EXPECT_EQ(partial.joined, "0:a;");
  const uint8_t empty[] = {0, 0, 0, 0};
  Collected none;
  ForEachQdkString(empty, Collect, &none);
  // Null data is accepted like an empty block: neither calls back, so one collector serves both.
  ForEachQdkString(nullptr, Collect, &none);
  EXPECT_EQ(none.joined, "");
}

TEST(Names, PrefixLengthAndFileName) {
  EXPECT_EQ(CommonPrefixLength("abcd", "abxy"), 2u);
  EXPECT_EQ(CommonPrefixLength("abc", "abc"), 3u);
  EXPECT_EQ(CommonPrefixLength(nullptr, "a"), 0u);
  EXPECT_EQ(TextLength(nullptr), 0u);
  EXPECT_EQ(TextLength("abc"), 3u);
  // "c:\" and "dir\" take 3 + 4 characters, so the name starts at 7. A path without a separator
  // gives 0.
  EXPECT_EQ(GetFileNameOffset("c:\\dir\\file.txt"), 7u);
  EXPECT_EQ(GetFileNameOffset("file.txt"), 0u);
  EXPECT_EQ(GetFileNameOffset(nullptr), 0u);
}

TEST(ExtensionTable, ByName) {
  struct Case {
    const char* name;
    uint32_t code;
  };
  // Only the part behind the last point decides, without regard to case: "x.jpg.zip" is unknown
  // although "x.zip.jpg" is 0x001. A name that consists of nothing but an extension, like ".gif",
  // is not matched.
  const Case cases[] = {
      {"a.JPG", 0x001}, {"a.mp3", 0x102}, {"photo.jpeg", 0x001}, {"x.jpg.zip", 0},  {"x.zip.jpg", 0x001},
      {".gif", 0},      {"a.gi", 0},      {"ab.gif", 0x006},     {"noext", 0},      {"song.AC3", 0x103},
      {"m.vob", 0x200}, {"f.ttf", 0x700}, {"c.midi", 0x101},     {"d.tiff", 0x005}, {"e.", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(GetFileTypeByExt(c.name), c.code) << c.name;
  EXPECT_EQ(GetFileTypeByExt(nullptr), 0u);
}

TEST(ExtensionTable, ByCode) {
  const char* mpeg = GetTypeExtensions(0x200);
  ASSERT_NE(mpeg, nullptr);
  EXPECT_STREQ(mpeg, "mpg");
  // The byte in front of the first name holds the number of names, so the returned pointer leads
  // into a table record and not to a lone string.
  EXPECT_EQ(static_cast<uint8_t>(mpeg[-1]), 5);
  EXPECT_EQ(GetTypeExtensionCount(0x200), 5u);
  // The names follow each other with their zeros.
  const char* p = mpeg;
  std::string all;
  // Steps over each name and its zero. The count of five has to bound the loop, as the test relies
  // on no end mark behind the last name.
  for (int i = 0; i < 5; ++i, p += std::strlen(p) + 1) all += std::string(p) + " ";
  EXPECT_EQ(all, "mpg mpeg m1v m2v vob ");
  EXPECT_STREQ(GetTypeExtensions(0x001), "jpg");
  // Codes without an entry give null and a count of 0, whether they are zero or just not in the
  // table.
  EXPECT_EQ(GetTypeExtensions(0), nullptr);
  EXPECT_EQ(GetTypeExtensions(0x1000), nullptr);
  EXPECT_EQ(GetTypeExtensions(0x999), nullptr);
  EXPECT_EQ(GetTypeExtensionCount(0x999), 0u);
}

}  // namespace
