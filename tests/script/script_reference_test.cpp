// Checks against references that nobody here wrote: number literals against the C library's strtold,
// integer expressions against Python's exact integers under the 32-bit rules, FloatToString against
// Python's decimal (truncated), and the calendar against Python's datetime.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <unistd.h>

#include "script/interpreter.h"
#include "script/testing/fake_host.h"
#include "tests/support/files.h"
#include "tests/support/source_dir.h"

using namespace base;
using namespace script;
using namespace tests;

namespace {

class Reference : public ::testing::Test {
 protected:
  void SetUp() override {
    InitScriptEngine(FakeCommandTable(), FakeFunctionTable());
    context = CreateSymbolTable(&host, &os);
  }
  void TearDown() override {
    FreeSymbolTable(context);
    TermScriptEngine();
  }
  std::string Eval(const std::string& expression, ScriptValue* value = nullptr) {
    ScriptToken token;
    token.text = expression.c_str();
    uint32_t r = EvaluateExpression(context, &token, kTokLineEnd, kValueAny);
    if (r != 0) return "E" + std::to_string(r);
    if (value != nullptr) *value = token.value;
    std::string text = token.value.type == kValueInt ? std::to_string(ValueInt(token.value)) : "?";
    FreeValue(&token.value);
    return text;
  }
  // Runs the Python reference over the cases; skips when python3 is missing.
  void CheckWithPython(const std::string& cases) {
    if (std::system("python3 -c 1 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 missing";
    // One file per process: other builds of the tree may run this test at the same time.
    std::string path = ::testing::TempDir() + "script_reference_cases_" + std::to_string(getpid()) + ".txt";
    WriteFileBytes(path, cases);
    std::string command = "python3 " + (SourceDir() / "tests/script/reference_check.py").string() + " " + path;
    FILE* pipe = popen(command.c_str(), "r");
    ASSERT_NE(pipe, nullptr);
    std::string out;
    char buffer[512];
    while (std::fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
    EXPECT_EQ(out.rfind("ok ", 0), 0u) << out;
  }

  Transcript transcript;
  FakeScriptHost host{&transcript};
  FakeScriptOs os{&transcript};
  ScriptContext* context = nullptr;
};

TEST_F(Reference, NumberLiteralsAgainstStrtold) {
  std::mt19937 random(7);
  for (int i = 0; i < 20000; ++i) {
    int digits = 1 + random() % 19;
    std::string integer;
    for (int d = 0; d < digits; ++d) integer.push_back(static_cast<char>('0' + random() % 10));
    int fraction = i % 2 == 0 ? 0 : 1 + random() % 12;
    std::string text = integer + ".";
    for (int d = 0; d < fraction; ++d) text.push_back(static_cast<char>('0' + random() % 10));
    ScriptValue v;
    ASSERT_EQ(Eval(text, &v), "?") << text;
    ASSERT_EQ(v.type, kValueFloat);
    long double got = ValueFloat(v);
    long double want = std::strtold(text.c_str(), nullptr);
    if (fraction == 0) {
      EXPECT_EQ(got, want) << text;
    } else {
      long double ulp = std::nextafter(want, INFINITY) - want;
      EXPECT_LE(std::fabs(got - want), 2 * ulp) << text;
    }
  }
}

struct Node {
  std::string text, prefix;
  int level;  // 1 logical ... 5 operand
};

const char* const kOps[][4] = {
    {"&", "|", nullptr}, {"==", "!=", ">=", "<="}, {"+", "-", nullptr}, {"*", "/", ">>", "<<"}};

Node Generate(std::mt19937& random, int depth) {
  if (depth == 0 || random() % 4 == 0) {
    uint32_t kind = random() % 6;
    int64_t v = kind == 0   ? random() % 40
                : kind == 1 ? 2147483647 - random() % 3
                : kind == 2 ? 2147483648LL
                            : random() % 100000;
    Node n{std::to_string(v), std::to_string(v), 5};
    if (random() % 5 == 0) n = Node{"-" + n.text, "neg " + n.prefix, 5};
    return n;
  }
  int level = 1 + random() % 4;
  const char* op = nullptr;
  while (op == nullptr) op = kOps[level - 1][random() % 4];
  if (level == 2 && random() % 2) op = random() % 2 ? ">" : "<";
  Node a = Generate(random, depth - 1), b = Generate(random, depth - 1);
  // Parentheses where precedence or left associativity needs them.
  std::string left = a.level < level ? "(" + a.text + ")" : a.text;
  std::string right = b.level <= level ? "(" + b.text + ")" : b.text;
  return Node{left + " " + op + " " + right, std::string(op) + " " + a.prefix + " " + b.prefix, level};
}

TEST_F(Reference, IntegerExpressionsAgainstPython) {
  std::mt19937 random(2024);
  std::string cases;
  for (int i = 0; i < 100000; ++i) {
    Node n = Generate(random, 1 + i % 4);
    cases += "int " + n.prefix + "\t" + Eval(n.text) + "\n";
  }
  CheckWithPython(cases);
}

TEST_F(Reference, FloatToStringAgainstPythonDecimal) {
  std::mt19937_64 random(99);
  std::string cases;
  char hex[64];
  for (int i = 0; i < 20000; ++i) {
    double v;
    switch (i % 4) {
      case 0: v = std::ldexp(static_cast<double>(random() >> 11), -static_cast<int>(random() % 80)); break;
      case 1: v = static_cast<double>(static_cast<int64_t>(random() % 2000001) - 1000000) / 1000.0; break;
      case 2: v = std::ldexp(static_cast<double>(random() >> 11), static_cast<int>(random() % 200)); break;
      default: v = 1.0 / static_cast<double>(1 + random() % 1000); break;
    }
    if (random() % 2) v = -v;
    uint32_t decimals = i % 5 == 0 ? static_cast<uint32_t>(random() % 30) : 6;
    std::snprintf(hex, sizeof hex, "%a", v);
    cases += std::string("float ") + hex + " " + std::to_string(decimals) + "\t" + FloatText(v, decimals) + "\n";
  }
  CheckWithPython(cases);
}

TEST_F(Reference, CalendarAgainstPythonDatetime) {
  std::mt19937_64 random(5);
  std::string cases;
  for (int i = 0; i < 20000; ++i) {
    int64_t ticks = static_cast<int64_t>(random() % 2650467743990000000ULL);  // to the end of 9999
    ScriptValue date;
    SetValueTicks(date, kValueDate, ticks);
    // Date plus an int, as the evaluator computes it.
    int32_t k = static_cast<int32_t>(random() % 1000);
    int64_t sum = ticks + (static_cast<int64_t>(k) << 32);
    if (sum >= 2650467743990000000LL) continue;
    std::string d, t;
    ASSERT_TRUE(os.DateText(sum, &d));
    ASSERT_TRUE(os.TimeText(sum, &t));
    cases += "date " + std::to_string(sum) + "\t" + d + " " + t + "\n";
  }
  CheckWithPython(cases);
}

}  // namespace
