// Dictionaries, constants, lexer, expressions, conversions and statements of the interpreter, run
// against the recording fakes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstring>
#include <map>
#include <string>

#include "base/ansi_text.h"
#include "base/memblock.h"
#include "base/name_dictionary.h"
#include "script/interpreter.h"
#include "script/tables.h"
#include "script/testing/driver.h"
#include "script/testing/fake_host.h"

using namespace base;
using namespace script;

namespace {

// --- Dictionaries ---

std::string Entry(const char* name, uint32_t payload) {
  // Lays out one entry as the dictionary expects it: the name, its zero byte, then the four
  // payload bytes in the machine's own byte order. A list for CreateDictionary is several of these
  // followed by one more zero byte, which reads as an empty name and ends the list.
  std::string e = name;
  e.push_back(0);
  e.append(reinterpret_cast<const char*>(&payload), 4);
  return e;
}

// Receives what Collect sees, in the order of the walk, so that a test can compare the stored
// order and not just the contents.
struct Walk {
  std::vector<std::pair<std::string, uint32_t>> entries;
};
// Callback for ForEachDictionaryEntry; user is the Walk to append to. The payload comes right
// after a name of any length and so may be unaligned, which is why it is copied out with memcpy.
// Returning 1 lets the walk go on to the next entry.
int32_t Collect(const char* name, void* payload, int32_t, void* user) {
  uint32_t v;
  std::memcpy(&v, payload, 4);
  static_cast<Walk*>(user)->entries.emplace_back(name, v);
  return 1;
}

// The list is added in the order beta, Alpha, alpha without regard to case. The later alpha equals
// Alpha and is put in front of it, so a search that stops at the first equal name finds the newest
// one.
TEST(NameDictionary, EqualNamesGoBeforeAndNewestWins) {
  std::string list = Entry("beta", 1) + Entry("Alpha", 2) + Entry("alpha", 3) + std::string(1, '\0');
  NameDictionary d = nullptr;
  ASSERT_EQ(CreateDictionary(list.data(), &d, 4, false), kSuccess);
  Walk walk;
  ForEachDictionaryEntry(&d, Collect, &walk);
  ASSERT_EQ(walk.entries.size(), 3u);
  EXPECT_EQ(walk.entries[0].first, "alpha");
  EXPECT_EQ(walk.entries[1].first, "Alpha");
  EXPECT_EQ(walk.entries[2].first, "beta");
  EXPECT_EQ(DictionaryBucketOffset(d, 0), kDictionaryHeaderSize);
  // Bucket 0 holds two entries of 6 bytes of name with its zero byte and 4 bytes of payload, so
  // bucket 1 starts 20 bytes after the header.
  EXPECT_EQ(DictionaryBucketOffset(d, 1), kDictionaryHeaderSize + 2 * (6 + 4));
  const char* name = nullptr;
  void* payload = nullptr;
  // The search ignores case, but the name handed back is the stored spelling, not the one asked
  // for.
  ASSERT_EQ(LookupDictionary(&d, "ALPHA", &name, &payload, false), kSuccess);
  EXPECT_STREQ(name, "alpha");
  uint32_t v;
  std::memcpy(&v, payload, 4);
  EXPECT_EQ(v, 3u);
  // With case respected no entry is spelled ALPHA. A failed search also sets the name pointer to
  // null, so the earlier result cannot be mistaken for a hit.
  EXPECT_EQ(LookupDictionary(&d, "ALPHA", &name, &payload, true), kFail);
  EXPECT_EQ(name, nullptr);
  FreeDictionary(&d);
  EXPECT_EQ(d, nullptr);
}

TEST(NameDictionary, RefusesNamesOutsideAToZ) {
  std::string list(1, '\0');
  NameDictionary d = nullptr;
  ASSERT_EQ(CreateDictionary(list.data(), &d, 4, true), kSuccess);
  // A refused name must leave the block as it was, so the size taken here is compared again after
  // the three failed additions.
  int32_t before = OwnMemSize(d);
  for (const char* bad : {"_x", "1x", "\xE9t\xE9"}) {
    std::string e = Entry(bad, 1);
    EXPECT_EQ(AddToDictionary(&d, e.data(), true), kFail) << bad;
  }
  EXPECT_EQ(OwnMemSize(d), before);
  EXPECT_EQ(LookupDictionary(&d, "9", nullptr, nullptr, true), kFail);
  EXPECT_EQ(LookupDictionary(nullptr, "a", nullptr, nullptr, true), kInvalidArg);
  FreeDictionary(&d);
  // A null list is an argument error. An empty dictionary is asked for with a list that holds just
  // the closing zero byte, as at the top of this test.
  EXPECT_EQ(CreateDictionary(nullptr, &d, 4, true), kInvalidArg);
  EXPECT_EQ(d, nullptr);
}

// A dictionary large enough to be searched through its index keeps the stored order a walk of the
// buckets gives (equal names before the ones already there, in either case rule), and finds the
// newest of equal names, also after thousands of additions in random order.
TEST(NameDictionary, LargeDictionariesKeepTheStoredOrderAndFindTheNewestName) {
  for (bool caseSensitive : {true, false}) {
    SCOPED_TRACE(caseSensitive ? "case-sensitive" : "case-insensitive");
    NameDictionary d = nullptr;
    ASSERT_EQ(CreateDictionary("\0", &d, 4, caseSensitive), kSuccess);
    std::vector<std::pair<std::string, uint32_t>> model;  // the expected entries in stored order
    // The names come from a fixed seed and unsigned arithmetic that wraps, so each run of the test
    // adds the same names in the same order and a failure can be repeated.
    uint32_t seed = 7;
    for (uint32_t i = 0; i < 6000; ++i) {
      seed = seed * 1103515245u + 12345u;
      // Without regard to case these four letters fall into three buckets, V, W and B. The buckets
      // thus grow large, and v and V share one, where the two case rules give different orders.
      std::string name(1, static_cast<char>("vVwb"[(seed >> 8) % 4]));
      name += std::to_string((seed >> 12) % 2500);  // many names come twice or more
      // Replaces the last digit in about a third of the names, so 120 becomes 12x. This mixes
      // letters and digits at the same position and makes still more names equal.
      if ((seed >> 20) % 3 == 0) name[name.size() - 1] = 'x';
      ASSERT_EQ(AddToDictionary(&d, Entry(name.c_str(), i).data(), caseSensitive), kSuccess);
      // Within its bucket: before the first entry it does not sort after.
      auto at = std::find_if(model.begin(), model.end(), [&](const auto& e) {
        // The sign tells which bucket comes first by the upper-case first letter; 0 means both
        // names share a bucket and OrderNames decides.
        int bucket =
            std::toupper(static_cast<unsigned char>(e.first[0])) - std::toupper(static_cast<unsigned char>(name[0]));
        // Using <= 0 rather than < 0 places the new entry before those equal to it. The model must
        // follow this rule exactly, as the walk is compared with it entry by entry.
        return bucket > 0 || (bucket == 0 && OrderNames(name.c_str(), e.first.c_str(), !caseSensitive) <= 0);
      });
      model.insert(at, {name, i});
    }
    // Makes sure the list really became large. The shortest possible entry has 2 characters, a
    // zero byte and 4 payload bytes, so 6000 entries take at least 42000 bytes.
    ASSERT_GT(OwnMemSize(d), 16u * 1024);
    Walk walk;
    ForEachDictionaryEntry(&d, Collect, &walk);
    ASSERT_EQ(walk.entries, model);
    for (const auto& [name, value] : model) {
      void* payload = nullptr;
      ASSERT_EQ(LookupDictionary(&d, name.c_str(), nullptr, &payload, caseSensitive), kSuccess) << name;
      // The first equal name in stored order.
      auto first = std::find_if(model.begin(), model.end(), [&](const auto& e) {
        return caseSensitive ? e.first == name : EqualNamesI(e.first.c_str(), name.c_str());
      });
      uint32_t v;
      std::memcpy(&v, payload, 4);
      EXPECT_EQ(v, first->second) << name;
    }
    // The first name misses inside a filled bucket, since the numbers stay below 2500; the second
    // misses in a bucket with no entries at all.
    EXPECT_EQ(LookupDictionary(&d, "v99999", nullptr, nullptr, caseSensitive), kFail);
    EXPECT_EQ(LookupDictionary(&d, "a1", nullptr, nullptr, caseSensitive), kFail);
    FreeDictionary(&d);
  }
}

TEST(NameDictionary, EmptyBucketBetweenFilledOnes) {
  std::string list = Entry("apple", 1) + Entry("cherry", 2) + Entry("date", 3) + std::string(1, '\0');
  NameDictionary d = nullptr;
  ASSERT_EQ(CreateDictionary(list.data(), &d, 4, true), kSuccess);
  // Taken before the addition, as the offsets of the later buckets move with it.
  uint32_t c = DictionaryBucketOffset(d, 2), dd = DictionaryBucketOffset(d, 3);
  std::string banana = Entry("banana", 4);
  ASSERT_EQ(AddToDictionary(&d, banana.data(), true), kSuccess);
  EXPECT_EQ(DictionaryBucketOffset(d, 1), c);  // after the last entry of bucket A
  // The new entry takes 7 bytes for banana with its zero byte and 4 for the payload. Buckets C and
  // D both move by these 11 bytes, while B starts where C used to.
  EXPECT_EQ(DictionaryBucketOffset(d, 2), c + 11);
  EXPECT_EQ(DictionaryBucketOffset(d, 3), dd + 11);
  for (const char* n : {"apple", "banana", "cherry", "date"})
    EXPECT_EQ(LookupDictionary(&d, n, nullptr, nullptr, true), kSuccess) << n;
  FreeDictionary(&d);
}

// --- Fixture: an engine with the stand-in tables and a fake presentation ---

class ScriptTest : public ::testing::Test {
 protected:
  // The engine's tables must exist before a symbol table is made. The host can be given the
  // context only after that, because the context is itself made from the host and the fake system.
  void SetUp() override {
    InitScriptEngine(FakeCommandTable(), FakeFunctionTable());
    context = CreateSymbolTable(&host, &os);
    host.context = context;
  }
  // Undoes SetUp in reverse order: the symbol table goes while the engine is still running.
  void TearDown() override {
    FreeSymbolTable(context);
    TermScriptEngine();
  }
  // Evaluates an expression; returns 0 or the error, the value's text form in *text.
  uint32_t Eval(const std::string& expression, std::string* text, uint32_t wanted = kValueAny) {
    // The token only points at the characters, so they are kept in a member that outlives the
    // evaluation.
    expressionText = expression;
    ScriptToken token;
    token.text = expressionText.c_str();
    // Expressions are evaluated as if they stood in a script of Bild1.
    token.elementSequence = host.FindElementByName("Bild1", 0);
    uint32_t r = EvaluateExpression(context, &token, kTokLineEnd, wanted);
    if (r == 0) {
      *text = DescribeValue(context, token.value);
      // The value is released only after its text form has been taken, and only on success; after
      // an error the token's value is not touched.
      FreeValue(&token.value);
    }
    return r;
  }
  // Stores the script in the element's slot for this event, replacing the one there, and runs it
  // at once. Variables belong to the context and not to the run, so a later Run in the same test
  // sees what an earlier one declared and assigned.
  int32_t Run(const std::string& script, const char* element = "Bild1", int32_t event = 0) {
    FakeScriptHost::Element* e = host.FindNamed(element);
    e->scripts[event] = script;
    return RunEventScript(context, e->sequence, event);
  }
  // Reads one int of a variable by its flat position in storage; for an array that is not the
  // index written in a script. The name is compared with case.
  int32_t IntVar(const char* name, uint32_t element = 0) {
    ScriptVariable v;
    EXPECT_TRUE(FindVariable(context, name, &v)) << name;
    int32_t x;
    std::memcpy(&x, VariableElement(context, v, element), 4);
    return x;
  }
  // The variable's storage holds a pointer to the text. A null pointer is given back as an empty
  // string.
  std::string TextVar(const char* name) {
    ScriptVariable v;
    EXPECT_TRUE(FindVariable(context, name, &v)) << name;
    char* t;
    std::memcpy(&t, VariableElement(context, v, 0), sizeof t);
    return t ? t : "";
  }
  // Numbers of the reported errors, oldest first. Reports gather over several runs until a test
  // clears os.errors, so a second check in the same test also sees the earlier ones.
  std::vector<uint32_t> Errors() {
    std::vector<uint32_t> numbers;
    for (const auto& e : os.errors) numbers.push_back(e.number);
    return numbers;
  }

  // Must stay the first of these members: host and os take its address when they are constructed,
  // and it has to outlive them.
  Transcript transcript;
  FakeScriptHost host{&transcript};
  FakeScriptOs os{&transcript};
  // Made in SetUp and freed in TearDown. A test that creates a second context must free that one
  // itself.
  ScriptContext* context = nullptr;
  std::string expressionText;
};

TEST_F(ScriptTest, ConstantsAreWritableIntVariablesPerPresentation) {
  EXPECT_EQ(kScriptConstantTable[kScriptConstantCount - 1].value, 0x7B);
  EXPECT_EQ(IntVar("TRUE"), 1);
  EXPECT_EQ(IntVar("ANIM_BLENDLEFT"), 12);
  EXPECT_EQ(IntVar("KEY_F12"), 123);
  ScriptVariable v;
  EXPECT_FALSE(FindVariable(context, "true", &v));  // variable names compare with case
  // Constants are ordinary variables once the symbol table exists, so a script may overwrite them.
  // The second context below still reads 1, because each symbol table is filled afresh from the
  // constant table.
  Run("TRUE = 5\r\n");
  EXPECT_EQ(IntVar("TRUE"), 5);
  Transcript other;
  FakeScriptHost host2(&other);
  FakeScriptOs os2(&other);
  ScriptContext* second = CreateSymbolTable(&host2, &os2);
  ASSERT_TRUE(FindVariable(second, "TRUE", &v));
  int32_t x;
  std::memcpy(&x, VariableElement(second, v, 0), 4);
  EXPECT_EQ(x, 1);
  FreeSymbolTable(second);
}

// One row of the expression table: the error expected, or 0 and the text form of the value. Rows
// that expect an error leave the text null.
struct EvalCase {
  const char* expression;
  uint32_t error;
  const char* text;
};

// Int arithmetic reports overflow, but shifts and literals follow rules of their own. A shift
// count counts modulo 32: 33 acts as 1, so 1 << 33 is 2, and -1 acts as 31. Moving the 1 into the
// sign bit is allowed, while 3 << 31 loses a bit and is an overflow. The literal 4294967297 is
// 2^32 + 1 and keeps its low 32 bits, giving 1. A minus before -2147483648 gives the same number
// again, without an error.
TEST_F(ScriptTest, ExpressionTable) {
  // Division by zero is an error for ints but gives infinity as soon as one side is a float. & and
  // | yield 0 or 1, so 0 | 2 is 1. Two texts compare character by character, which puts "10"
  // before "9". Adding a text to a number joins them, while subtracting is refused. Float text is
  // cut after six decimals and not rounded, so 2.9999999 shows as 2.999999.
  const EvalCase cases[] = {
      {"2 + 3 * 4", 0, "14"},
      {"(2 + 3) * 4", 0, "20"},
      {"-(2 + 3)", 0, "-5"},
      {"- - 4", 0, "4"},
      {"1 < 2 == 1", 0, "1"},
      {"\"Seite \" + 3", 0, "\"Seite 3\""},
      {"3 + \" km\"", 0, "\"3 km\""},
      {"\"k\" - 1", 21253, nullptr},
      {"7 / 0", 21204, nullptr},
      {"7.0 / 0", 0, "float inf"},
      {"-7.0 / 0", 0, "float -inf"},
      {"2147483647 + 1", 21203, nullptr},
      {"-2147483647 - 2", 21203, nullptr},
      {"65536 * 32768", 21203, nullptr},
      {"-2147483648 / -1", 21203, nullptr},
      {"-7 / 2", 0, "-3"},
      {"5 >> 1", 0, "2"},
      {"-8 >> 1", 0, "-4"},
      {"1 << 31", 0, "-2147483648"},
      {"3 << 31", 21203, nullptr},
      {"1 << 33", 0, "2"},
      {"1 << -1", 0, "-2147483648"},
      {"1 & 0", 0, "0"},
      {"0 | 2", 0, "1"},
      {"\"1\" & 1", 21253, nullptr},
      {"\"10\" < \"9\"", 0, "1"},
      {"10 < 9.5", 0, "0"},
      {"1.5 << 1", 21253, nullptr},
      {"-\"a\"", 21253, nullptr},
      {"!1", 21238, nullptr},
      {"", 21239, nullptr},
      {"(1", 21233, nullptr},
      {"1 +", 21239, nullptr},
      {"- -2147483648", 0, "-2147483648"},
      {"1/3.0", 0, "float 0.333333"},
      {"-2.5", 0, "float -2.5"},
      {"100.0", 0, "float 100"},
      {"2.9999999", 0, "float 2.999999"},
      {"1.", 0, "float 1"},
      {".5", 21238, nullptr},
      {"12abc", 2561, nullptr},
      {"1.5.2", 2564, nullptr},
      {"4294967297", 0, "1"},
      {"\"\"\"hi\"\"\"", 0, "\"\"hi\"\""},
      {"\"abc", 2560, nullptr},
      {"nothing", 2304, nullptr},
      {"Date() - Date()", 0, "date 01.01.1601 (0)"},
      {"Date() < Date()", 21253, nullptr},
      {"Date() < 1.0", 0, "0"},
      {"Date() * 2", 21253, nullptr},
      {"Time() + \"\"", 0, "\"12:00:00\""},
      {"Date() + \"\"", 0, "\"01.07.2003\""},
      {"(1.0 / 0) * 0", 0, "float nan"},
  };
  for (const EvalCase& c : cases) {
    std::string text;
    uint32_t r = Eval(c.expression, &text);
    EXPECT_EQ(r, c.error) << c.expression;
    if (r == 0 && c.text != nullptr) {
      EXPECT_EQ(text, c.text) << c.expression;
    }
  }
}

TEST_F(ScriptTest, DateArithmeticCountsUnitsOfTwoToThe32) {
  std::string a, b;
  // Adding 1 to a date adds 2^32 of its units, so the difference is 4294967296, still on the first
  // day of the count, 01.01.1601. This needs the fake clock to give the same time for both calls
  // of Date().
  ASSERT_EQ(Eval("(Date() + 1) - Date()", &a), 0u);
  EXPECT_EQ(a, "date 01.01.1601 (4294967296)");
  ASSERT_EQ(Eval("Date() - 1", &b), 0u);
  int64_t now = os.LocalTimeNow();
  EXPECT_EQ(b, "date 01.07.2003 (" + std::to_string(now - (int64_t{1} << 32)) + ")");
}

// Brackets and signs both nest inside the evaluator, so both need a bound before they use up the
// stack. The limit lies somewhere from 200 to 299 levels for brackets; deeper input is reported as
// a bad expression.
TEST_F(ScriptTest, DeepNestingIsRefused) {
  std::string text;
  EXPECT_EQ(Eval(std::string(300, '(') + "1" + std::string(300, ')'), &text), 21238u);
  EXPECT_EQ(Eval(std::string(300, '-') + "1", &text), 21238u);
  EXPECT_EQ(Eval(std::string(200, '(') + "1" + std::string(200, ')'), &text), 0u);
  EXPECT_EQ(text, "1");
}

TEST_F(ScriptTest, ConversionsOnAssignment) {
  // Floats round to the nearest int and halves go to the even one, so 2.5 gives 2 and 3.5 gives 4.
  // Texts are read as ints: a closing h means hexadecimal, so 12h is 18, text that is no number
  // such as 1-2 gives 0, and 2,5 gives 2.
  Run("int x, y, z, q, r\r\nfloat f\r\nstring s\r\nx = 2.5\r\ny = 3.5\r\nz = \"12h\"\r\nq = \"1-2\"\r\nr = "
      "\"2,5\"\r\nf = 7\r\ns = 1.5 + 1\r\n");
  EXPECT_EQ(IntVar("x"), 2);
  EXPECT_EQ(IntVar("y"), 4);
  EXPECT_EQ(IntVar("z"), 18);
  EXPECT_EQ(IntVar("q"), 0);
  EXPECT_EQ(IntVar("r"), 2);
  EXPECT_EQ(TextVar("s"), "2.5");
  EXPECT_TRUE(os.errors.empty());
  // A float outside the int range and an infinite one are both overflows, not cut-off values. Text
  // converts to int but not to float, hence the third error.
  Run("x = 3000000000.0\r\nx = 1.0 / 0\r\nf = \"1\"\r\n");
  EXPECT_EQ(Errors(), (std::vector<uint32_t>{21203, 21203, 21253}));
}

TEST_F(ScriptTest, FloatToStringBoundsAndLength) {
  long double values[] = {1e300L, -1e-300L, 0.25L, 123456789.125L};
  const char* expected[] = {nullptr, "-0", "0.25", "123456789.125"};
  for (int i = 0; i < 4; ++i) {
    char buffer[1200];
    // With a null buffer the call only tells how large a buffer to provide. That size is an upper
    // bound, at least 6 more than the length finally written.
    uint32_t size = FloatToString(&values[i], 6, nullptr);
    uint32_t n = FloatToString(&values[i], 6, buffer);
    EXPECT_GE(size, n + 6);
    EXPECT_EQ(std::strlen(buffer), n);
    if (expected[i]) {
      EXPECT_STREQ(buffer, expected[i]);
    }
  }
  // 2^1000 has 302 decimal digits and is held exactly, so the leading digits must be exact too and
  // not the product of rounding on the way.
  std::string big = FloatText(std::ldexp(1.0L, 1000), 6);  // 2^1000, exact in a double
  EXPECT_EQ(big.size(), 302u);
  EXPECT_EQ(big.substr(0, 8), "10715086");
  EXPECT_EQ(FloatText(__builtin_nanl(""), 6), "nan");
  // With no decimals the fraction is dropped and not rounded, and no point is left behind.
  EXPECT_EQ(FloatText(1.5L, 0), "1");
}

TEST_F(ScriptTest, ArraysIndexFirstDimensionFastest) {
  // The place in storage is first index + second index * 3. So a[2][3] is at 2 + 3 * 3 = 11 and
  // a[0][1] at 0 + 1 * 3 = 3. Swapping the order would break every reader that works with flat
  // positions.
  Run("int a[3][4]\r\na[2][3] = 7\r\na[0][1] = 5\r\n");
  EXPECT_EQ(IntVar("a", 11), 7);
  EXPECT_EQ(IntVar("a", 3), 5);
  EXPECT_TRUE(os.errors.empty());
  // After an error the rest of the line runs as further statements; only the first error counts here.
  const std::pair<const char*, uint32_t> cases[] = {{"a[3][0] = 1\r\n", 21246},
                                                    {"a[1] = 1\r\n", 21245},
                                                    {"a[-1][0] = 1\r\n", 21246},
                                                    {"int b[0]\r\n", 21249},
                                                    {"int c[65536][65536]\r\n", 21244},
                                                    {"int d[1][1][1][1][1][1][1][1]\r\n", 21248},
                                                    {"int e[1\r\n", 21247}};
  // The array a from the first run is still declared, and the first three cases use it. In the
  // fifth case 65536 * 65536 is 2^32 elements, a count that 32 bits would turn into 0, so it must
  // be caught before any storage is taken.
  for (const auto& [script, error] : cases) {
    os.errors.clear();
    Run(script);
    ASSERT_FALSE(os.errors.empty()) << script;
    EXPECT_EQ(os.errors[0].number, error) << script;
  }
}

TEST_F(ScriptTest, Redeclarations) {
  // Declaring an array again with the same type and sizes is allowed and keeps its values, so a
  // declaration may stand in a script that runs many times. The 9 sits at 1 + 2 * 2 = 5.
  Run("int a[2][3]\r\na[1][2] = 9\r\nint a[2][3]\r\n");
  EXPECT_EQ(IntVar("a", 5), 9);
  EXPECT_TRUE(os.errors.empty());
  // One error per line, in this order: other sizes, another type, a number as name, the name of a
  // command, then a word left over after an int, a string and a float declaration, each with its
  // own number.
  Run("int a[2]\r\nstring a\r\nint 5\r\nint Print\r\nint q r\r\nstring s t\r\nfloat g h\r\n");
  EXPECT_EQ(Errors(), (std::vector<uint32_t>{21211, 21207, 21206, 21206, 21208, 21209, 21210}));
  // Names no dictionary can hold are name errors, not array sizes (the first error of each line).
  for (const char* script : {"int _x\r\n", "int \xE4\r\n", "string _s[3]\r\n"}) {
    os.errors.clear();
    Run(script);
    ASSERT_FALSE(os.errors.empty()) << script;
    EXPECT_EQ(os.errors[0].number, 21206u) << script;
  }
}

TEST_F(ScriptTest, ControlFlow) {
  // While the outer if is skipped, the inner if, else and endif must be counted, or the inner else
  // would be taken for the outer one. Only the outer else runs and r becomes 10. The switch goes
  // on after a match, so both branches for 2 run and s is 10 + 100.
  Run("int r, i, s\r\nif 0 then\r\n if 1 then\r\n  r = 1\r\n else\r\n  r = 2\r\n endif\r\n r = 3\r\nelse\r\n r = r + "
      "10\r\nendif\r\n"
      "switch 2\r\ncase 1:\r\n s = s + 1\r\ncase 2:\r\n s = s + 10\r\ncase 2:\r\n s = s + 100\r\nendcase\r\n");
  EXPECT_EQ(IntVar("r"), 10);
  EXPECT_EQ(IntVar("s"), 110);
  // The end is tested after the body, so a loop whose start already lies beyond its end still runs
  // once, and the variable keeps its start value.
  Run("int n, m\r\nfor i = 3 to 1\r\n n = n + 1\r\nnext\r\nm = i\r\n");
  EXPECT_EQ(IntVar("n"), 1);
  EXPECT_EQ(IntVar("m"), 3);
  // A step that points away from the end also gives a single round. After a loop that runs its
  // course the variable holds the last value used, 3, and not one step further.
  Run("n = 0\r\nfor i = 1 to 3 step -1\r\n n = n + 1\r\nnext\r\nfor i = 1 to 3\r\nnext\r\nm = i\r\n");
  EXPECT_EQ(IntVar("n"), 1);
  EXPECT_EQ(IntVar("m"), 3);
  EXPECT_TRUE(os.errors.empty());
  // The end values are the largest and the smallest int. Stepping before testing would overflow
  // here; each loop has to stop after two rounds without an error, giving 4 in all.
  Run("n = 0\r\nfor i = 2147483646 to 2147483647\r\n n = n + 1\r\nnext\r\nfor i = -2147483647 to -2147483648 step "
      "-1\r\n n = n + 1\r\nnext\r\n");
  EXPECT_EQ(IntVar("n"), 4);
  Run("for i = 1 to 2 step 0\r\n");
  EXPECT_EQ(Errors(), (std::vector<uint32_t>{21252}));
}

TEST_F(ScriptTest, ControlErrors) {
  struct Case {
    const char* script;
    uint32_t error;
  } cases[] = {
      {"then\r\n", 21226},
      {"else\r\n", 21228},
      {"endif\r\n", 21229},
      {"case 1:\r\n", 21221},
      {"endcase\r\n", 21224},
      {"next\r\n", 21219},
      {"to\r\n", 21220},
      {"step\r\n", 21215},
      {"if 1\r\n", 21225},
      {"if 0 then\r\nx = 1\r\n", 21225},
      {"if 1 then\r\nelse\r\n", 21227},
      {"switch 1\r\ncase 2:\r\n", 21223},
      {"switch 1\r\ncase 1\r\n", 21222},
      {"for 5 = 1 to 2\r\n", 21216},
      {"int fi\r\nfor fi 1 to 2\r\n", 21217},
      {"int fj\r\nfor fj = 1 2\r\n", 21218},
      {"switch 1\r\nendif\r\n", 21202},
      {"\tx = 1\r\n", 21200},
      {"int v\r\nv 5\r\n", 2565},
      {"int w\r\nw\r\n", 21234},
      {"Print 1 2\r\n", 2565},
      {"Bild1.show 1\r\n", 2566},
      {"Bild1 = 2\r\n", 21235},
      {"Bild1.\r\n", 21236},
      {"Bild1.nosuch = 1\r\n", 21237},
      {"Text1.smooth = 1\r\n", 21237},
      {"Text1.count = 1\r\n", 2305},
      {"Bild1.width 5\r\n", 21230},
      {"Bild1.key.nosuch = 1\r\n", 2563},
      {"element(\"x\").width = 1\r\n", 21250},
      {"element \"x\"\r\n", 21232},
      {"int e1\r\ne1 = element(\"Bild1\".width\r\n", 21233},
      {"if 0 then\r\n\"open\r\nendif\r\n", 2560},
      {"Fail 21001\r\n", 21001},
  };
  // The context stays the same for all cases, so declared variables remain; this is why the loop
  // cases use names of their own, fi and fj. Only the first report counts, as the interpreter goes
  // on after an error and may report more. The last case shows that a number returned by a command
  // is reported unchanged.
  for (const Case& c : cases) {
    os.errors.clear();
    Run(c.script);
    ASSERT_FALSE(os.errors.empty()) << c.script;
    EXPECT_EQ(os.errors[0].number, c.error) << c.script;
  }
}

TEST_F(ScriptTest, SkippedTextStillCallsFunctions) {
  Run("int x\r\nif 0 then\r\n x = rnd(5)\r\nendif\r\n");
  // A skipped branch is still evaluated to find where it ends, so function calls in it take
  // effect. Only the assignment is left out, which keeps x at 0.
  EXPECT_NE(transcript.text.find("rnd 5"), std::string::npos);
  EXPECT_EQ(IntVar("x"), 0);
}

TEST_F(ScriptTest, LastLineWithoutLineEndRuns) {
  Run("int x\r\nx = 1");
  EXPECT_EQ(IntVar("x"), 1);
  Run("x = 2\0x = 3", "Bild1", 1);
  EXPECT_EQ(IntVar("x"), 2);
}

TEST_F(ScriptTest, ErrorReportShowsCaptionLineAndSource) {
  Run("int x\r\nx = 1\r\nx = (1 +* 2)\r\nx = 4\r\n");
  ASSERT_GE(os.errors.size(), 1u);
  // Refers into os.errors, so it may be read only until the next run adds a report and possibly
  // moves the list.
  const ScriptErrorReport& e = os.errors[0];
  EXPECT_EQ(e.number, 21238u);
  // The caption shows the number less a base that depends on the range: 21238 - 20000 is 1238, and
  // further down 2567 - 2304 is 263.
  EXPECT_EQ(e.caption, "Fehler 1238 im Quillet:");
  EXPECT_EQ(e.line, 3u);
  EXPECT_EQ(e.sourceLine, "x = (1 +* 2)");
  EXPECT_EQ(e.elementName, "Bild1");
  EXPECT_EQ(e.eventName, "onConstruct");
  EXPECT_EQ(IntVar("x"), 4);  // "Ja" goes on
  // The next report is answered with 0, which ends the script at the faulty line, so x = 6 is not
  // reached. The faulty line itself assigns nothing either.
  os.errorAnswers = {0};
  Run("x = 5 +\r\nx = 6\r\n");
  EXPECT_EQ(IntVar("x"), 4);  // "Nein" stops
  ScriptErrorReport lexical = MakeErrorReport(context, "\"abc", 0, 0, 13, 2567);
  EXPECT_EQ(lexical.caption, "Fehler 263 im Quillet:");
  EXPECT_EQ(lexical.elementName, "unbenanntes Element");
  EXPECT_EQ(lexical.eventName, "");
  std::string longLine(400, 'a');
  // The source line in a report is cut to 259 characters, however long the line in the script is.
  EXPECT_EQ(MakeErrorReport(context, longLine.c_str(), 10, 0, 0, 21200).sourceLine.size(), 259u);
}

TEST_F(ScriptTest, SilentErrorsSkipTheBadWord) {
  host.info.styleFlags = kStyleSilentScriptErrors;
  // Only the unknown word is dropped, not its line: int x right after it still declares the
  // variable, or the next line would have nothing to assign to.
  Run("blah int x\r\nx = 3\r\n");
  EXPECT_TRUE(os.errors.empty());
  EXPECT_EQ(IntVar("x"), 3);
}

TEST_F(ScriptTest, ErrorsStopScriptTimers) {
  // The flag is set on Bild2 while the error happens in a script of Bild1, so an error stops the
  // script timers of other elements too.
  host.FindNamed("Bild2")->flags |= kElementScriptTimer;
  Run("Fail 21000\r\n");
  EXPECT_EQ(host.FindNamed("Bild2")->flags & kElementScriptTimer, 0u);
}

TEST_F(ScriptTest, PauseSuspendsAndResumes) {
  // Pause ends the run and keeps the rest of the script for the element, with a timer of 500 to
  // wake it. Variables keep their values meanwhile. Event -1 stands for that wake-up and runs the
  // rest.
  Run("int p\r\np = 1\r\nPause 500\r\np = 2\r\n");
  ElementRef bild = host.FindElementByName("Bild1", 0);
  EXPECT_EQ(IntVar("p"), 1);
  EXPECT_NE(host.ElementFlags(bild) & kElementPaused, 0u);
  EXPECT_NE(transcript.text.find("timer start Bild1 kind 1 delay 500"), std::string::npos);
  // Another script of the same element pauses while the first is paused: 21201.
  Run("Pause 10\r\n", "Bild1", 11);
  EXPECT_EQ(Errors(), (std::vector<uint32_t>{21201}));
  EXPECT_EQ(RunEventScript(context, bild, -1), 1);
  EXPECT_EQ(IntVar("p"), 2);
  EXPECT_EQ(host.ElementFlags(bild) & kElementPaused, 0u);
  // The record is used up by the resume before, so another wake-up finds nothing to run and
  // returns 0 instead of 1.
  EXPECT_EQ(RunEventScript(context, bild, -1), 0);
  // Once resumed, Pause is allowed again, also later in the resumed run.
  Run("p = 3\r\nPause 1\r\np = 4\r\nPause 1\r\np = 5\r\n");
  RunEventScript(context, bild, -1);
  EXPECT_EQ(IntVar("p"), 4);
  RunEventScript(context, bild, -1);
  EXPECT_EQ(IntVar("p"), 5);
  EXPECT_EQ(Errors(), (std::vector<uint32_t>{21201}));
}

TEST_F(ScriptTest, PausedScriptOfRemovedElementNeverRuns) {
  Run("int p\r\nPause 5\r\np = 9\r\n", "Bild2");
  ElementRef bild2 = host.FindElementByName("Bild2", 0);
  // The kept script is freed before its element disappears. A wake-up that arrives late then finds
  // no record, returns 0, and p keeps its first value.
  FreePausedScript(context, bild2);
  host.Remove(bild2);
  EXPECT_EQ(RunEventScript(context, bild2, -1), 0);
  EXPECT_EQ(IntVar("p"), 0);
}

TEST_F(ScriptTest, WaitKeepsOneRecord) {
  // The script waits three times, once before the loop and once in each of its rounds. The resumes
  // take w from 1 to 11, 111 and 211, and after the third nothing waits any more, so the loop
  // below ends.
  Run("int w, i\r\nw = 1\r\nWaitAnimation\r\nw = w + 10\r\nfor i = 1 to 2\r\n WaitAnimation\r\n w = w + "
      "100\r\nnext\r\n");
  int32_t runs = 0;
  while (RunEventScript(context, 0 + host.FindElementByName("Bild1", 0), -2) == 1) ++runs;
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(IntVar("w"), 211);
  Run("WaitAnimation\r\nw = 0\r\n");
  // Unlike a pause, which belongs to its element, there is one waiting record for the whole
  // presentation. The rest of Bild1's script, w = 0, is lost and only w = 7 runs.
  Run("WaitAnimation\r\nw = 7\r\n", "Bild2");  // replaces the first record
  RunEventScript(context, 1, -2);
  EXPECT_EQ(IntVar("w"), 7);
}

TEST_F(ScriptTest, ElementVanishingDuringItsScript) {
  // The script goes on after its element is gone, so each use of this has to find the element anew
  // and report 21251 when it is missing.
  Run("this.remove\r\nthis.show\r\n", "Bild2");
  ASSERT_FALSE(os.errors.empty());
  EXPECT_EQ(os.errors[0].number, 21251u);
  os.errors.clear();
  Run("Bild1.width = Bild1.remove\r\n");  // a method is no operand
  Run("int t\r\nt = 1\r\n", "Bild1");
  EXPECT_EQ(IntVar("t"), 1);
}

TEST_F(ScriptTest, NestedRunsAreBounded) {
  // The script raises the very event it runs for and so nests without end. The limit turns this
  // into an error, and afterwards each level must have taken its count back, or later runs would
  // start with less room.
  Run("this.event 11\r\n", "Bild1", 11);
  ASSERT_FALSE(os.errors.empty());
  EXPECT_EQ(os.errors[0].number, 21254u);
  EXPECT_EQ(context->runDepth, 0u);
}

TEST_F(ScriptTest, IncludeSplicesInPlace) {
  // The files act as if their text stood in place of the include: 0 + 1 is 1, b.qs makes it 6, the
  // rest of a.qs 60 and the calling script 1060. b.qs has no line end, yet its statement must not
  // run into the line that follows.
  host.linkedFiles["a.qs"] = "int inc\r\ninc = inc + 1\r\ninclude \"b.qs\"\r\ninc = inc * 10\r\n";
  host.linkedFiles["b.qs"] = "inc = inc + 5";
  Run("include \"a.qs\"\r\ninc = inc + 1000\r\n");
  EXPECT_EQ(IntVar("inc"), 1060);
  EXPECT_TRUE(os.errors.empty());
  // A file that includes itself would be spliced in without end; it is stopped with the error that
  // is also used for tokens that are too long.
  host.linkedFiles["self.qs"] = "include \"self.qs\"\r\n";
  Run("include \"self.qs\"\r\n");
  ASSERT_FALSE(os.errors.empty());
  EXPECT_EQ(os.errors[0].number, 2567u);
  os.errors.clear();
  Run("include \"missing.qs\"\r\n");
  EXPECT_EQ(Errors(), (std::vector<uint32_t>{20260}));
}

TEST_F(ScriptTest, AttributesReadAndWrite) {
  Run("int w, k\r\nstring c\r\nw = Bild1.width\r\nBild2.width = 320\r\nBild2.top = 240\r\n"
      "c = Text1.caption.deutsch\r\nText1.caption.english = \"Hello\"\r\nk = Text1.key.speed\r\nText1.key.x = 64\r\n"
      "Bild2.border = Bild1.border\r\nBild2.color = 77\r\nBild2.label = \"L\"\r\nmain.count = 3\r\n");
  EXPECT_TRUE(os.errors.empty()) << transcript.text;
  EXPECT_EQ(IntVar("w"), 640);
  EXPECT_EQ(TextVar("c"), "Hallo");
  EXPECT_EQ(IntVar("k"), 7);
  auto* bild2 = host.FindNamed("Bild2");
  // Scripts count in pixels of a 640 by 480 picture, while the host stores fractions of 65536. A
  // width of 320 is 320 * 65536 / 640 = 32768, and a top of 240 gives the same out of 480.
  EXPECT_EQ(bild2->numbers[9], 32768);
  EXPECT_EQ(bild2->numbers[1], 32768);
  EXPECT_EQ(bild2->numbers[100], 77);
  EXPECT_EQ(bild2->texts[101], "L");
  // The border is copied as raw bytes from one element to the other, without passing through a
  // number or text.
  EXPECT_EQ(bild2->raws[5], (std::vector<uint8_t>{1, 2, 3, 4}));
  auto* text1 = host.FindNamed("Text1");
  EXPECT_EQ((text1->descTexts[{22, 1}]), "Hello");
  // 64 * 65536 / 640 is 6553.6, and the fraction is cut off rather than rounded.
  EXPECT_EQ((text1->descNumbers[{23, 3}]), 6553);
  Run("Bild2.color = -1\r\nBild2.width = \"x\"\r\n");
  EXPECT_EQ(Errors(), (std::vector<uint32_t>{21238}));
}

TEST_F(ScriptTest, VariableHidesElementAndElementCallIgnoresCase) {
  Run("int a, b\r\na = element(\"bild1\").smooth\r\nb = BILD1.smooth\r\n");
  EXPECT_EQ(IntVar("a"), 0x401);
  EXPECT_EQ(IntVar("b"), 0x401);
  // A variable declared before an element of that name appears hides the element.
  Run("int Bild9\r\n");
  host.Add(FakeTag("IMAG"), "Bild9");
  // The variable wins over the element added later. If the name were taken for the element, this
  // line would be error 21235, assigning to an element.
  Run("Bild9 = 4\r\n");
  EXPECT_EQ(IntVar("Bild9"), 4);
  EXPECT_TRUE(os.errors.empty());
}

TEST_F(ScriptTest, LinkTexts) {
  std::string link = "Bild2.width = 64\r\nPrint \"x\"\r\n";
  // Runs text that belongs to no element, given with its length. The result is 1 when it ran and 0
  // when it was refused.
  EXPECT_EQ(RunStatements(context, link.data(), static_cast<uint32_t>(link.size())), 1);
  EXPECT_EQ(host.FindNamed("Bild2")->numbers[9], 6553);
  // Such text may not declare variables, copy raw attributes, use this, pause or contain unknown
  // words. Refusal shows only in the return value; no error window comes up.
  for (const char* bad :
       {"int x\r\n", "Bild2.border = Bild1.border\r\n", "this.show\r\n", "Pause 1\r\n", "bogus\r\n"}) {
    EXPECT_EQ(RunStatements(context, bad, static_cast<uint32_t>(std::strlen(bad))), 0) << bad;
  }
  EXPECT_TRUE(os.errors.empty());
}

TEST_F(ScriptTest, StatementBudgetEndsEndlessLoops) {
  // The body sets i back to 1, so the loop would never end by itself. The budget counts statements
  // down and ends the run when it reaches 0.
  context->statementBudget = 1000;
  Run("int i\r\nfor i = 1 to 2\r\n i = 1\r\nnext\r\n");
  EXPECT_EQ(context->statementBudget, 0);
}

TEST_F(ScriptTest, LongTokens) {
  // The longest name has 4095 characters and the longest text has 4095 between its quotes. A name
  // of that length is read properly and fails only because nothing is called so, 2304, while one
  // character more is refused as too long.
  std::string ident(4095, 'a'), tooLong(4096, 'a');
  std::string text;
  EXPECT_EQ(Eval(ident, &text), 2304u);
  EXPECT_EQ(Eval(tooLong, &text), 2567u);
  EXPECT_EQ(Eval("\"" + std::string(4095, 'b') + "\"", &text), 0u);
  EXPECT_EQ(Eval("\"" + std::string(4096, 'b') + "\"", &text), 2567u);
  // Numbers have a shorter limit of 259 digits. The value is far beyond an int but is no error,
  // since int literals wrap.
  EXPECT_EQ(Eval(std::string(259, '1'), &text), 0u);
  EXPECT_EQ(Eval(std::string(260, '1'), &text), 2567u);
}

// --- Lookup cache: remembered answers never outlive a change of a dictionary ---

TEST_F(ScriptTest, NameThatNamedNothingIsSeenOnceDeclared) {
  std::string text;
  EXPECT_EQ(Eval("spaet", &text), 2304u);  // remembered as naming nothing
  Run("int spaet\r\nspaet = 5\r\n");
  ASSERT_EQ(Eval("spaet", &text), 0u);
  EXPECT_EQ(text, "5");
  // Within one run: the skipped branch resolves the name before the declaration exists.
  Run("int i, r\r\nfor i = 1 to 2\r\n  if i == 2 then\r\n    r = neu + 1\r\n  endif\r\n  int neu\r\n  neu = "
      "40\r\nnext\r\n");
  EXPECT_TRUE(os.errors.empty()) << transcript.text;
  // In the first round the skipped branch looks up neu before it exists; the round then declares
  // it and sets 40. The second round must look it up again to reach 40 + 1.
  EXPECT_EQ(IntVar("r"), 41);
}

TEST_F(ScriptTest, DeclarationInANestedRunIsSeenByTheOuterRun) {
  host.FindNamed("Bild2")->scripts[11] = "int innen\r\ninnen = 9\r\n";
  // The skipped line makes the outer run look up innen while it names nothing. Event 11 of Bild2
  // then declares it in a run of its own, and the last line must not use the answer remembered
  // from before.
  Run("int r\r\nif 0 then\r\n  r = innen\r\nendif\r\nBild2.event 11\r\nr = innen\r\n");
  EXPECT_TRUE(os.errors.empty()) << transcript.text;
  EXPECT_EQ(IntVar("r"), 9);
}

TEST_F(ScriptTest, AddedFunctionHidesTheVariableOfThatName) {
  Run("int Wert\r\nWert = 3\r\n");
  std::string text;
  ASSERT_EQ(Eval("Wert + 1", &text), 0u);
  EXPECT_EQ(text, "4");
  void* payload = nullptr;
  // Borrows the table entry of an existing function to register it under a second name. The
  // payload is a pointer stored unaligned, so it is copied out and not read in place.
  ASSERT_EQ(LookupDictionary(FunctionDictionary(), "GetLastKey", nullptr, &payload, false), kSuccess);
  const void* entry;
  std::memcpy(&entry, payload, sizeof entry);
  // Wert has just been found as a variable, so this addition must drop that remembered answer. The
  // call afterwards gives the last key, 70, plus 1 and not the variable's 3.
  ASSERT_EQ(AddScriptFunctions(PackNameList({{"WERT", entry}}).c_str()), 1u);
  host.lastKey = 70;
  ASSERT_EQ(Eval("Wert() + 1", &text), 0u);  // functions come before variables, without case
  EXPECT_EQ(text, "71");
}

TEST_F(ScriptTest, RestartedEngineForgetsCommandsAndKeywords) {
  Run("Print 1\r\nint k\r\nk = 2\r\n");
  EXPECT_TRUE(os.errors.empty());
  // The context outlives the engine here: k keeps its 2 across both restarts and becomes 3 at the
  // end. What was remembered about commands must not survive, or Print would still be found
  // without a command table.
  TermScriptEngine();
  InitScriptEngine(nullptr, FakeFunctionTable());  // no commands
  Run("Print 1\r\n");
  EXPECT_EQ(Errors(), (std::vector<uint32_t>{2304, 21200}));  // names nothing; then the 1
  TermScriptEngine();
  InitScriptEngine(FakeCommandTable(), FakeFunctionTable());
  os.errors.clear();
  Run("Print 1\r\nk = k + 1\r\n");
  EXPECT_TRUE(os.errors.empty()) << transcript.text;
  EXPECT_EQ(IntVar("k"), 3);
}

TEST_F(ScriptTest, SpellingsLongNamesAndManyNamesStayApart) {
  // Variables compare with case, commands and keywords without; names longer than the cache holds.
  std::string longName(40, 'v'), prefix(31, 'v');
  // The 31-character name is the beginning of the 40-character one, so cutting names to a fixed
  // length would mix the two variables up. INT and pRiNt check the opposite rule, that these words
  // are found in any spelling.
  Run("int abc, ABC, " + longName + ", " + prefix + "\r\nabc = 1\r\nABC = 2\r\n" + longName + " = 3\r\n" + prefix +
      " = 4\r\nINT Abc\r\nAbc = 5\r\npRiNt abc\r\n");
  EXPECT_TRUE(os.errors.empty()) << transcript.text;
  EXPECT_EQ(IntVar("abc"), 1);
  EXPECT_EQ(IntVar("ABC"), 2);
  EXPECT_EQ(IntVar(longName.c_str()), 3);
  EXPECT_EQ(IntVar(prefix.c_str()), 4);
  EXPECT_EQ(IntVar("Abc"), 5);
  // More names than the cache has places: every one still finds its own value.
  std::string script = "int s\r\n";
  for (int k = 0; k < 600; ++k)
    script += "int n" + std::to_string(k) + "\r\nn" + std::to_string(k) + " = " + std::to_string(k) + "\r\n";
  // Reads all the variables only after all are declared, so early ones may have lost their place
  // to later ones. A single mix-up would change the sum 0 + 1 + ... + 599 = 179700.
  for (int k = 0; k < 600; ++k) script += "s = s + n" + std::to_string(k) + "\r\n";
  Run(script);
  EXPECT_TRUE(os.errors.empty());
  EXPECT_EQ(IntVar("s"), 599 * 600 / 2);
}

TEST_F(ScriptTest, EachPresentationResolvesItsOwnVariables) {
  Transcript otherTranscript;
  FakeScriptHost otherHost{&otherTranscript};
  FakeScriptOs otherOs{&otherTranscript};
  ScriptContext* other = CreateSymbolTable(&otherHost, &otherOs);
  otherHost.context = other;
  // The two extra variables push gleich to another position than in the second context, where it
  // is also a string. The runs then alternate, so an answer remembered for one context and used in
  // the other would hit the wrong variable or the wrong type.
  Run("int pad1, pad2, gleich\r\ngleich = 11\r\n");
  otherHost.FindNamed("Bild1")->scripts[0] = "string gleich\r\ngleich = \"x\" + \"y\"\r\n";
  RunEventScript(other, otherHost.FindNamed("Bild1")->sequence, 0);
  Run("gleich = gleich + 1\r\n");
  RunEventScript(other, otherHost.FindNamed("Bild1")->sequence, 0);
  EXPECT_EQ(IntVar("gleich"), 12);
  ScriptVariable v;
  ASSERT_TRUE(FindVariable(other, "gleich", &v));
  char* t;
  std::memcpy(&t, VariableElement(other, v, 0), sizeof t);
  EXPECT_STREQ(t, "xy");
  EXPECT_TRUE(os.errors.empty() && otherOs.errors.empty());
  FreeSymbolTable(other);
}

TEST_F(ScriptTest, RenamedElementIsFoundByItsNewName) {
  Run("int w, v\r\nw = Bild2.width\r\n");
  EXPECT_TRUE(os.errors.empty());
  // Changes the name directly in the host, without a call into the engine. A remembered element
  // name therefore has to be checked against the element's present name before it is used.
  host.FindNamed("Bild2")->texts[6] = "Umbenannt";
  Run("v = Umbenannt.width\r\n");
  EXPECT_TRUE(os.errors.empty());
  EXPECT_EQ(IntVar("v"), IntVar("w"));
  Run("v = Bild2.width\r\n");
  ASSERT_FALSE(os.errors.empty());
  EXPECT_EQ(os.errors[0].number, 2304u);
}

// --- Kept statements: a run that keeps parsed statements does what reading them from the text does ---

struct CacheCase {
  // Names the case in failure messages.
  const char* what;
  // Switches for this run alone, such as the answers to error reports, files to link or wake-ups
  // to send after the script.
  std::vector<std::string> options;
  std::string script;
  std::vector<std::string> shows;  // lines of the transcript that show the case did what it is about
};

TEST(StatementCache, KeptStatementsRunAsReadOnes) {
  // Stands in for files on disk: load serves these texts, and a name missing here counts as a file
  // that cannot be read.
  const std::map<std::string, std::string> files = {
      {"inc.qs", "int inc\r\ninc = inc + 1\r\n"},
      {"inner.qs", "int innen\r\ninnen = 9\r\n"},
  };
  const std::string loop = "int i, j, s, x, n\r\n";
  // Each case aims at something kept statements could get wrong. In the overflow case x doubles up
  // to 2^30 in round 30, then each further round fails and leaves it there. With answers 1 and 0
  // the error in round 31 goes on and the one in round 32 stops, so i is 32 and n stays 0. With
  // the include, inc is 1, 2 and 3 in the three rounds, which adds up to 6.
  const CacheCase cases[] = {
      {"every operator",
       {},
       "int i, a, b, c, d\r\nfor i = -3 to 3\r\n a = a + ((i * 7 - -i) / 2 >> 1) + (i * i << 2)\r\n b = b + ((i > 0) & "
       "(i != "
       "2) | (i == -3))\r\n c = c + (i >= 1 | i <= -2) * 10 + (i < 0)\r\n d = d - - + i + (i < 0) - 2147483647 * (i "
       "== 9)\r\nnext\r\n",
       {"int a = 112", "int b = 3", "int c = 53", "int d = 3"}},
      {"overflow in a loop, going on",
       {},
       loop + "x = 1\r\nfor i = 1 to 33\r\n  x = x * 2\r\nnext\r\n",
       {"error 21203", "int x = 1073741824"}},
      {"division by zero in a loop",
       {},
       loop + "for i = -2 to 2\r\n  x = x + 12 / i\r\nnext\r\n",
       {"error 21204", "int x = 0"}},
      {"an error answered with stop",
       {"--answer", "1", "--answer", "0"},
       loop + "x = 1\r\nfor i = 1 to 40\r\n  x = x * 2\r\nnext\r\nn = 5\r\n",
       {"int i = 32", "int n = 0"}},
      {"silent errors",
       {"--silent"},
       loop + "x = -2147483647\r\nfor i = 1 to 3\r\n  x = x - 1\r\n  n = n + 1\r\nnext\r\n",
       {"int n = 3", "int x = -2147483648"}},
      {"nested loops",
       {},
       loop + "for i = 1 to 4\r\n  for j = i to 4\r\n    s = s + i * j\r\n  next\r\nNEXT\r\n",
       {"int s = 65"}},
      {"conditions",
       {},
       loop + "for i = 1 to 10\r\n  If i / 3 * 3 == i THEN\r\n    n = n + 1\r\n  else\r\n    s = s + i\r\n  endif\r\n  "
              "if i > 5 then x = x + i\r\n  endif\r\nnext\r\n",
       {"int n = 3", "int s = 37", "int x = 40"}},
      {"a condition without then", {}, loop + "for i = 1 to 2\r\n  if i 5\r\nnext\r\n", {"error 21225"}},
      {"a loop left early",
       {},
       loop + "for i = 1 to 100\r\n  if i == 5 then\r\n    i = 100\r\n  endif\r\n  s = s + 1\r\nnext\r\n",
       {"int i = 100", "int s = 5"}},
      {"an include in the loop changes the text",
       {"--link", "inc.qs"},
       loop + "for i = 1 to 3\r\n  include \"inc.qs\"\r\n  s = s + inc\r\nnext\r\n",
       {"int s = 6"}},
      {"a name declared later in the loop",
       {},
       loop + "for i = 1 to 3\r\n  if i > 1 then\r\n    s = s + neu\r\n  endif\r\n  int neu\r\n  neu = i\r\nnext\r\n",
       {"int s = 3"}},
      {"a variable declared by a nested run",
       {"--attach", "Bild2:11=inner.qs"},
       loop + "for i = 1 to 2\r\n  if i == 2 then\r\n    s = innen\r\n  endif\r\n  Bild2.event 11\r\nnext\r\n",
       {"int s = 9"}},
      {"a pause in the loop",
       {"--fire", "Bild1:-1", "--fire", "Bild1:-1", "--fire", "Bild1:-1"},
       loop + "for i = 1 to 3\r\n  s = s + i\r\n  Pause 5\r\nnext\r\n",
       {"int s = 6"}},
      {"the statement budget ends an endless loop",
       {"--budget", "50"},
       loop + "for i = 1 to 2\r\n  i = 1\r\nnext\r\n",
       {}},
      {"words left over",
       {},
       loop + "for i = 1 to 2\r\n  x = 1 2\r\n  x = (1\r\n  x = 1 +\r\n  x == 1\r\n  x\r\nnext\r\n",
       {"error 2565", "error 21233", "error 21239", "error 21234"}},
      {"expressions beyond the kept limits",
       {},
       loop + "for i = 1 to 2\r\n  x = " + std::string(20, '(') + "i" + std::string(20, ')') +
           "\r\n  s = - - - - - - - - - - i\r\n  n = 1" +
           [] {
             // Appends thirty additions to the leading 1, so n is 31 whichever way the long
             // expression is handled.
             std::string sum;
             for (int k = 0; k < 30; ++k) sum += " + 1";
             return sum;
           }() +
           "\r\nnext\r\n",
       {"int x = 2", "int s = 2", "int n = 31"}},
      {"arrays, texts and literals",
       {},
       loop + "int a[3]\r\nstring t\r\nfor i = 0 to 2\r\n  a[i] = i * i\r\n  t = t + \"x\"\r\n  x = a[i] + 1\r\n  n = "
              "2147483648 + i\r\n  s = -2147483648 - i\r\nnext\r\n",
       {"int x = 5", "int n = -2147483646", "string t = \"xxx\"", "error 21203"}},
      {"array elements read and assigned",
       {},
       loop + "int a[4], m[3][2], b[4]\r\nfor i = 0 to 3\r\n  b[i] = 3 - i\r\n  a[b[i]] = a[b[i]] + i * 10\r\n  m[i / "
              "2][i "
              "- i / 2 * 2] = m[i / 2][i - i / 2 * 2] + b[i] + a[3] + a[0] + a[1] + a[2]\r\n  if a[i] > 5 then\r\n    "
              "n = n + 1\r\n  endif\r\nnext\r\n",
       {"int a[4] = 30, 20, 10, 0", "int b[4] = 3, 2, 1, 0", "int m[3][2] = 3, 31, 0, 12, 60, 0", "int n = 1"}},
      {"index errors in a loop",
       {},
       loop + "int a[3], m[2][2]\r\nfor i = 1 to 4\r\n  a[i] = i\r\n  x = a[i - 1]\r\n  a[i][0] = 1\r\n  x = m[i]\r\n  "
              "x = a[1][1][1][1][1][1][1][1]\r\nnext\r\n",
       {"error 21246", "error 21245", "error 21248", "int a[3] = 0, 1, 2", "int x = 2"}},
      {"names that differ by case",
       {},
       "int i, Abc, abc\r\nfor i = 1 to 3\r\n  abc = abc + 1\r\n  Abc = Abc - TRUE\r\nnext\r\n",
       {"int Abc = -3", "int abc = 3"}},
  };
  FileLoader load = [&](const std::string& name, std::string* bytes) {
    auto found = files.find(name);
    if (found == files.end()) return false;
    *bytes = found->second;
    return true;
  };
  for (const CacheCase& c : cases) {
    // Runs the script from the start with the given cache mode added to the case's own options,
    // and returns the whole transcript.
    auto run = [&](const char* mode) {
      std::vector<std::string> options = c.options;
      options.insert(options.end(), {"--statement-cache", mode});
      return RunQscript(options, c.script, load);
    };
    // The run without the cache is the reference. It is first checked for the lines in shows,
    // since two equal transcripts would prove nothing if the case had not reached what it is
    // about.
    std::string plain = run("off");
    for (const std::string& line : c.shows) EXPECT_NE(plain.find(line), std::string::npos) << c.what << "\n" << plain;
    // Whole transcripts are compared, so the order of errors and host calls must match as well as
    // the final values of the variables.
    EXPECT_EQ(run("loops"), plain) << c.what;
    EXPECT_EQ(run("always"), plain) << c.what;
  }
}

TEST(Qscript, EvalDemonstration) {
  EXPECT_EQ(EvalQscript("1 << 31"), "-2147483648\n");
  // The expected text is split after the byte for the capital U umlaut because a hex escape takes
  // in all hex digits that follow, and the b and e of the next letters would become part of it.
  EXPECT_EQ(EvalQscript("3 << 31"),
            "error 21203: \xDC"
            "berlauf bei einer mathematischen Berechnung.\n");
}

}  // namespace
