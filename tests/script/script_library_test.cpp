// The player's commands and built-in functions, run through the interpreter against the recording
// presentation and system fakes.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/random.h"
#include "script/calls.h"
#include "script/commands.h"
#include "script/functions.h"
#include "script/interpreter.h"
#include "script/tables.h"
#include "script/testing/fake_presentation.h"

using namespace base;
using namespace script;

namespace {

// Feeds short script texts to the interpreter and checks three things: the value an expression
// yields, the error numbers a script reports, and the lines the fakes write to a shared
// transcript. Expressions go straight to the evaluator through Eval, while statements are stored
// as a script of the element Bild1 and run as its event through Run or RunOne. Within one test the
// pages, files, line-file slots, random seed and transcript carry over from one call to the next,
// so the order of the checks matters. The table tests do without the fixture and look at the
// command and function lists directly.
std::vector<uint8_t> Bytes(const std::string& s) { return {s.begin(), s.end()}; }

// Gives each test new fakes and a new context. The engine tables, the random seed and the line
// files are reached without a context, so they would leak from one test into the next if SetUp and
// TearDown did not reset them.
class Library : public ::testing::Test {
 protected:
  // The engine gets its tables before the context is created. The host learns its context last,
  // because the context is itself made from the host's address. Seed 1 makes the first random
  // number predictable.
  void SetUp() override {
    InitScriptEngine(PlayerCommandTable(), BuiltinFunctionTable());
    context = CreateSymbolTable(&host, &os);
    host.context = context;
    SetRandomSeed(1);
  }
  // Undoes SetUp in reverse: the context goes while the engine tables still exist. The line files
  // need a call of their own, so that the next test's first file gets slot 1 again.
  void TearDown() override {
    FreeSymbolTable(context);
    TermScriptEngine();
    ReleaseAllLineFiles();
  }
  // Evaluates an expression: the value's text form or "error N".
  std::string Eval(const std::string& expression) {
    // The token holds just a pointer to the characters, so the text is kept in a member that stays
    // unchanged while the evaluator reads it.
    expressionText = expression;
    ScriptToken token;
    token.text = expressionText.c_str();
    // The expression is evaluated on behalf of Bild1, the same element whose script Run executes.
    token.elementSequence = host.FindElementByName("Bild1", 0);
    uint32_t r = EvaluateExpression(context, &token, kTokLineEnd, kValueAny);
    // On an error the function returns here, so the token's value is neither described nor freed.
    if (r != 0) return "error " + std::to_string(r);
    std::string out = DescribeValue(context, token.value);
    // The description is already a string of its own, so the value can be released before
    // returning.
    FreeValue(&token.value);
    return out;
  }
  // Runs a script as Bild1's onConstruct; the numbers of the errors it reported.
  std::vector<uint32_t> Run(const std::string& script) {
    // Clears the errors of earlier runs but not the transcript, so Logged also finds lines written
    // by previous calls in the same test.
    os.errors.clear();
    FakeScriptHost::Element* e = host.FindNamed("Bild1");
    // Replaces the script set by the previous Run; event 0 is then run from this slot.
    e->scripts[0] = script;
    RunEventScript(context, e->sequence, 0);
    std::vector<uint32_t> numbers;
    for (const auto& error : os.errors) numbers.push_back(error.number);
    return numbers;
  }
  // Adds the line end and gives the first error reported, or 0 if there was none. The text may
  // itself hold several lines; later errors are then not visible here.
  uint32_t RunOne(const std::string& line) {
    auto errors = Run(line + "\r\n");
    return errors.empty() ? 0 : errors.front();
  }
  // The match is tied to the end of a line but not to its start, so the tail of a longer line also
  // counts. A check that something was not logged needs a transcript in which it has not appeared
  // before.
  bool Logged(const std::string& line) { return transcript.text.find(line + "\n") != std::string::npos; }

  // Declared before the two fakes because both take its address when they are constructed, and
  // members are destroyed in reverse order.
  Transcript transcript;
  FakePresentationHost host{&transcript};
  FakeSystemOs os{&transcript};
  ScriptContext* context = nullptr;
  std::string expressionText;
};

// --- Tables ---

TEST(Tables, PlayerCommandsInTableOrderAndComposable) {
  const auto& commands = PlayerCommands();
  ASSERT_EQ(commands.size(), 31u);
  EXPECT_STREQ(commands.front().name, "ShowNextPage");
  EXPECT_STREQ(commands[14].name, "Pause");
  EXPECT_STREQ(commands.back().name, "SetSMTPServer");
  // Works on a copy, so the insertions leave the player's own list at 31 commands.
  std::vector<NamedCommand> control = commands;
  static const CommandEntry kNothing = {0, nullptr, 0, {}};
  // The anchor name is found whatever its case. Pause is at index 14, so the two new commands land
  // at 15 and 16 and LoadDialog moves from 15 to 17. The later insertion puts SendMail at 31,
  // directly after Freeze, and the total becomes 31 + 2 + 1 = 34.
  InsertCommandsAfter(&control, "pause", {{"PlaySound", &kNothing}, {"StopSound", &kNothing}});
  InsertCommandsAfter(&control, "Freeze", {{"SendMail", &kNothing}});
  ASSERT_EQ(control.size(), 34u);
  EXPECT_STREQ(control[15].name, "PlaySound");
  EXPECT_STREQ(control[16].name, "StopSound");
  EXPECT_STREQ(control[17].name, "LoadDialog");
  EXPECT_STREQ(control[31].name, "SendMail");
  EXPECT_STREQ(control[32].name, "SetRegData");
  // Every command has its message texts; the packed list builds a dictionary of all of them.
  InitScriptEngine(PackCommandTable(control).c_str(), nullptr);
  const char* name = nullptr;
  void* payload = nullptr;
  // Lookups ignore case too: these spellings differ from the SendMail and SetRegData that were
  // packed.
  EXPECT_EQ(LookupDictionary(CommandDictionary(), "sendmail", &name, &payload, false), kSuccess);
  EXPECT_EQ(LookupDictionary(CommandDictionary(), "SETREGDATA", &name, &payload, false), kSuccess);
  TermScriptEngine();
  // Asked for after TermScriptEngine, so the message texts must be available without a running
  // engine.
  for (uint32_t n : {21000u, 21003u, 21014u, 21019u, 21121u, 21242u, 21243u, 21100u, 21125u, 20003u}) {
    EXPECT_NE(ScriptMessageText(n), nullptr) << n;
  }
  // The texts hold one byte per character; FC is the u with umlaut in Windows-1252.
  EXPECT_STREQ(ScriptMessageText(21006),
               "Es wurde keine g\xFC"
               "ltige Seite gefunden.");
}

TEST(Tables, ThirtyNineFunctions) {
  const auto& functions = BuiltinFunctions();
  ASSERT_EQ(functions.size(), 39u);
  EXPECT_STREQ(functions.front().name, "cint");
  EXPECT_STREQ(functions.back().name, "WinCall");
  // The first two arguments are the library and the function name, which leaves 16 for the values
  // passed on.
  EXPECT_EQ(FindBuiltinFunction("WINCALL")->argCount, 18u);
  // The result type is open because the stored registry value decides it: a number, a text or a
  // date can come back.
  EXPECT_EQ(FindBuiltinFunction("GetRegData")->resultType, kValueAny);
}

// --- Functions ---

struct Case {
  // Both fields are in script terms: the expression is source text, and the expected string is
  // what Eval returns, with texts in quotes, integers bare and failures as "error N".
  const char* expression;
  const char* expected;
};

// The cint cases fix rounding of halves to the even neighbour: 1,5 and 2,5 both give 2, 3.5 gives
// 4 and -2.5 gives -2. Comma and point both work as the decimal sign, and a trailing h marks
// hexadecimal, so 1Fh is 31. Text that is no number as a whole, like 1-2, gives 0.
TEST_F(Library, ConversionAndTextFunctions) {
  // For left and right a negative count returns the whole text, while an omitted count in left
  // returns an empty one. The position from instr counts from 0, so 0 means either a match at the
  // start or no match; a script cannot tell them apart. Case changes cover letters above 127, such
  // as C4 to E4, and asc gives those bytes as positive numbers.
  const Case cases[] = {
      {"cint(\"1,5\")", "2"},
      {"cint(\"2,5\")", "2"},
      {"cint(\"1Fh\")", "31"},
      {"cint(\"-12\")", "-12"},
      {"cint(\"1-2\")", "0"},
      {"cint(\"-2.5\")", "-2"},
      {"cint(\"3.5\")", "4"},
      {"cstr(-5)", "\"-5\""},
      {"chr(65)", "\"A\""},
      {"chr(0)", "\"\""},
      {"chr(256)", "error 21101"},
      {"chr(-1)", "error 21101"},
      {"asc(\"A\")", "65"},
      {"asc(\"\")", "0"},
      {"asc(chr(200))", "200"},
      {"strlen(\"abc\")", "3"},
      {"left(\"abc\", 5)", "\"abc\""},
      {"left(\"abc\", 2)", "\"ab\""},
      {"left(\"abc\", 0)", "\"\""},
      {"left(\"abc\")", "\"\""},
      {"left(\"abc\", -1)", "\"abc\""},
      {"right(\"abc\", 2)", "\"bc\""},
      {"right(\"abc\", 0)", "\"\""},
      {"right(\"abc\", 9)", "\"abc\""},
      {"right(\"abc\", -1)", "\"abc\""},
      {"instr(\"abc\", \"bc\")", "1"},
      {"instr(\"abc\", \"x\")", "0"},
      {"instr(\"abc\", \"a\")", "0"},
      {"instr(\"aab\", \"ab\")", "1"},
      {"instr(\"xxabab\", \"abab\")", "2"},
      {"instr(\"abc\", \"\")", "0"},
      {"instr(\"abc\")", "error 21111"},
      {"lcase(\"AbC\xC4\")", "\"abc\xE4\""},
      {"ucase(\"abc\xFF\")", "\"ABC\x9F\""},
      {"strcmp(\"a\", \"b\") < 0", "1"},
      {"strcmp(\"b\", \"a\") > 0", "1"},
      {"strcmpi(\"ABC\", \"abc\")", "0"},
      {"strcmp(\"a\")", "error 21110"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
}

// Colours pack as alpha, red, green, blue from the high byte down: rgb(1, 2, 3) is 1 * 65536 + 2 *
// 256 + 3 = 66051. An alpha of 255 sets the sign bit, so argb(255, 0, 0, 0) is negative.
TEST_F(Library, ColoursFormatAndSystem) {
  host.lastKey = 65;
  // Format fills its pattern from the right. Surplus leading digits are dropped, so 12345 in ###
  // gives 345. An unused 0 is written as 0 and an unused # as nothing, and the minus sign takes a
  // place like a digit, so -12 in 0000 gives 0-12.
  const Case cases[] = {
      {"rgb(255, 0, 0) - RED", "0"},
      {"rgb(1, 2, 3)", "66051"},
      {"argb(1, 0, 0, 0)", "16777216"},
      {"argb(255, 0, 0, 0)", "-16777216"},
      {"argb(256, 0, 0, 0)", "error 21104"},
      {"rgb(1, 2)", "error 21105"},
      {"rgb(1, -1, 3)", "error 21104"},
      {"Format(7, \"000\")", "\"007\""},
      {"Format(1234567, \"#,###,###\")", "\"1,234,567\""},
      {"Format(12345, \"###\")", "\"345\""},
      {"Format(5, \"##\")", "\"5\""},
      {"Format(-12, \"0000\")", "\"0-12\""},
      {"Format(5)", "\"\""},
      {"Format(42, \"EUR #.##0\")", "\"EUR .42\""},
      {"GetSystemInfo(0)", "1024"},
      {"GetSystemInfo(1)", "768"},
      {"GetSystemInfo(2)", "error 21113"},
      {"mousex()", "10"},
      {"mousey()", "20"},
      {"GetUserName()", "\"tester\""},
      {"GetComputerName()", "\"TESTPC\""},
      {"GetLastKey()", "65"},
      {"day()", "1"},
      {"month()", "7"},
      {"year()", "2003"},
      {"hour()", "12"},
      {"minute()", "0"},
      {"second()", "0"},
      {"OpenDialog(\"Bild\")", "\"C:\\fake\\chosen.txt\""},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
  EXPECT_TRUE(Logged("os OpenDialog Bild"));
  // Date and Time carry the same tick count, the fake clock's full date and time; they differ in
  // type and in the part that is shown.
  const std::string ticks = std::to_string(CivilToTicks(CivilDateTime{2003, 7, 1, 12, 0, 0, 0}));
  EXPECT_EQ(Eval("Date()"), "date 01.07.2003 (" + ticks + ")");
  EXPECT_EQ(Eval("Time()"), "time 12:00:00 (" + ticks + ")");
  // When the dialog yields no file, the script gets an empty text and no error.
  os.chosenFile.clear();
  EXPECT_EQ(Eval("OpenDialog(\"\")"), "\"\"");
}

TEST_F(Library, FormatRefusesResultsBeyondTheTextBuffer) {
  // The limit is inclusive: a pattern of exactly kMaxTextResult characters is accepted with the
  // digit 1 in last place, and one more character makes FormatNumber return false.
  std::string pattern(kMaxTextResult, '0');
  std::string out;
  EXPECT_TRUE(FormatNumber(1, pattern.c_str(), kMaxTextResult, &out));
  EXPECT_EQ(out.size(), kMaxTextResult);
  EXPECT_EQ(out.back(), '1');
  pattern += "0";
  EXPECT_FALSE(FormatNumber(1, pattern.c_str(), kMaxTextResult, &out));
  std::string half(2048, '0');
  // The script doubles 2048 zeros to a pattern of 4096 characters; the whole run must report
  // exactly one error.
  EXPECT_EQ(Run("string p\r\nstring s\r\np = \"" + half + "\"\r\np = p + p\r\ns = Format(1, p)\r\n"),
            std::vector<uint32_t>{2567});
}

// An omitted argument reaches the handler as a null slot; each function names it in its message.
TEST_F(Library, OmittedArgumentsGiveTheirMessages) {
  // A 0 means that the handler accepts the omission and returns without an error.
  const std::pair<const char*, int32_t> cases[] = {
      {"cint", 21102},
      {"cstr", 21103},
      {"chr", 21100},
      {"asc", 21123},
      {"rnd", 21108},
      {"strlen", 21112},
      {"left", 21106},
      {"right", 21107},
      {"instr", 21111},
      {"argb", 21105},
      {"rgb", 21105},
      {"GetSystemInfo", 21113},
      {"strcmpi", 21109},
      {"strcmp", 21110},
      {"InitLineResource", 21114},
      {"InitLineFile", 21114},
      {"GetLineFileCount", 21117},
      {"GetLineFile", 21118},
      {"GetRegData", 21124},
      {"lcase", 0},
      {"ucase", 0},
      {"LoadString", 0},
      {"Format", 0},
      {"CheckForFile", 0},
      {"WinCall", 0},
      {"OpenDialog", 0},
  };
  // With each slot null, a handler sees all its arguments as omitted, however many its entry
  // declares.
  ArgSlot* none[kMaxArguments] = {};
  for (const auto& [name, message] : cases) {
    const BuiltinFunctionEntry* entry = FindBuiltinFunction(name);
    ASSERT_NE(entry, nullptr) << name;
    ScriptToken token;
    // Calls the handler directly, without the parser. Its return value is the message number
    // itself, the same one Eval would show as "error N".
    int32_t r = CallHandler(entry->handler, entry->argCount, none, context, static_cast<void*>(nullptr), &token);
    EXPECT_EQ(r, message) << name;
  }
}

// Empty parentheses are a call without arguments: each function gives its own message for the
// omitted arguments (or its result without them), never the parser's 21238; a ")" after a comma
// leaves the rest omitted too.
TEST_F(Library, EmptyParenthesesCallWithoutArguments) {
  // The innermost failing call decides the error: strlen(cstr()) gives the number of cstr, not
  // that of strlen. In chr()65 the function's error comes before any complaint about the trailing
  // digits, while an unclosed parenthesis stays a parser error.
  const Case cases[] = {
      {"cint()", "error 21102"},
      {"cstr()", "error 21103"},
      {"chr()", "error 21100"},
      {"asc()", "error 21123"},
      {"rnd()", "error 21108"},
      {"strlen()", "error 21112"},
      {"left()", "error 21106"},
      {"right()", "error 21107"},
      {"instr()", "error 21111"},
      {"argb()", "error 21105"},
      {"rgb()", "error 21105"},
      {"GetSystemInfo()", "error 21113"},
      {"strcmpi()", "error 21109"},
      {"strcmp()", "error 21110"},
      {"InitLineResource()", "error 21114"},
      {"InitLineFile()", "error 21114"},
      {"GetLineFileCount()", "error 21117"},
      {"GetLineFile()", "error 21118"},
      {"GetRegData()", "error 21124"},
      {"lcase()", "\"\""},
      {"ucase()", "\"\""},
      {"LoadString()", "\"\""},
      {"Format()", "\"\""},
      {"CheckForFile()", "0"},
      {"WinCall()", "0"},
      {"chr( )", "error 21100"},
      {"mousex( )", "10"},
      {"mousex()", "10"},
      {"left(\"abc\",)", "\"\""},
      {"left(\"abc\", )", "\"\""},
      {"rgb(1, 2,)", "error 21105"},
      {"strlen(cstr()) ", "error 21103"},
      {"chr(65) + lcase()", "\"A\""},
      {"chr(65)", "\"A\""},
      {"chr()65", "error 21100"},
      {"chr(", "error 21233"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
  // A statement calling one: the function's message, not 21238.
  EXPECT_EQ(RunOne("string s\r\ns = ucase()\r\nint n\r\nn = strlen()"), 21112u);
}

// A presentation that is not trusted (the control opened it from an address that is not local) is
// refused programs, documents, libraries, extension libraries, log files and local files, each with
// its own result; a trusted one reaches them all.
int32_t SCRIPT_CALL ExtensionTwice(ScriptContext*, void*, ScriptToken* t, ArgSlot* n) {
  // Returns -1 for an omitted argument, which differs from the 0 that a refused call gives. The
  // case ExtTwice() below can therefore tell a refusal from a call.
  SetValueInt(t->value, n != nullptr ? 2 * static_cast<int32_t>(n->value) : -1);
  return 0;
}
int32_t SCRIPT_CALL ExtensionName(ScriptContext* c, void*, ScriptToken* t) {
  // The text is built in the context's buffer, which outlives this call, unlike a local array.
  std::strcpy(c->textBuffer, "ext");
  SetValueText(t->value, c->textBuffer);
  return 0;
}
TEST_F(Library, UntrustedPresentationIsRefusedEveryOutsideService) {
  // The packed list carries the addresses of these entries, so they are static. The argument count
  // has to agree with the number of ArgSlot parameters of the handler: one for ExtensionTwice,
  // none for ExtensionName.
  static const BuiltinFunctionEntry kTwice = {kValueInt, reinterpret_cast<void*>(&ExtensionTwice), 1, {kValueInt}};
  static const BuiltinFunctionEntry kName = {kValueText, reinterpret_cast<void*>(&ExtensionName), 0, {}};
  std::string list = PackNameList({{"ExtTwice", &kTwice}, {"ExtName", &kName}});
  // Adds the functions after the context was created; the calls below reach them through that same
  // context.
  ASSERT_EQ(AddScriptFunctions(list.c_str()), 2u);
  EXPECT_TRUE(IsExtensionFunction(&kTwice));
  EXPECT_FALSE(IsExtensionFunction(FindBuiltinFunction("chr")));
  os.files["C:\\pres\\here.txt"] = Bytes("text");
  // ShellExecute reports success with a value above 32, so 33 is the smallest one.
  os.shellResult = 33;
  EXPECT_EQ(Eval("ExtTwice(21)"), "42");
  EXPECT_EQ(Eval("ExtName() + \"!\""), "\"ext!\"");
  EXPECT_EQ(Eval("CheckForFile(\"here.txt\")"), "1");
  EXPECT_EQ(RunOne("Execute \"readme.txt\""), 0u);
  EXPECT_EQ(RunOne("LogFile \"log.txt\", \"x\""), 0u);

  // The switch happens on a live context, so trust must be asked at the time of the call and not
  // remembered from creation. The transcript is emptied because the successful calls above have
  // already logged the lines that must be missing below.
  host.trusted = false;
  transcript.text.clear();
  // A refused function gives the empty value of its result type, 0 or an empty text, and the
  // expression around it goes on: the empty name plus "!" is "!". InitLineFile instead reports the
  // error it gives for a missing file.
  const Case refused[] = {
      {"ExtTwice(21)", "0"},
      {"ExtName() + \"!\"", "\"!\""},
      {"ExtTwice()", "0"},
      {"CheckForFile(\"here.txt\")", "0"},
      {"LoadString(\"here.txt\")", "\"\""},
      {"InitLineFile(\"here.txt\")", "error 21115"},
      {"WinCall(\"lib.dll\", \"f\", 1)", "0"},
  };
  for (const Case& c : refused) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
  EXPECT_EQ(RunOne("Execute \"readme.txt\""), 21003u);
  EXPECT_EQ(RunOne("ExecutePDF \"readme.pdf\""), 21003u);
  EXPECT_EQ(RunOne("LogFile \"log.txt\", \"y\""), 21010u);
  // The error numbers alone could also come from a failed attempt. The missing transcript lines
  // show that the system was never asked.
  EXPECT_EQ(transcript.text.find("os ShellExecute"), std::string::npos) << transcript.text;
  EXPECT_EQ(transcript.text.find("os AppendToFile"), std::string::npos) << transcript.text;
  EXPECT_TRUE(os.libraryCalls.empty());
}

TEST_F(Library, RndFollowsTheMinimalStandardGenerator) {
  // Park and Miller's check value: 10,000 steps from seed 1 give 1043618065.
  for (int i = 0; i < 10000; ++i) NextRnd(1000);
  // The range passed to NextRnd shapes only the returned number; the seed moves one step per call,
  // so the check value holds for a range of 1000 as well.
  EXPECT_EQ(GetRandomSeed(), 1043618065u);
  SetRandomSeed(1);
  EXPECT_EQ(Eval("rnd(100)"), "8");  // 16807 mod 100 + 1
  // A range of 0 gives 0, which lies outside the usual results from 1 up to the range.
  EXPECT_EQ(Eval("rnd(0)"), "0");
  for (int i = 0; i < 200; ++i) {
    // A negative range counts by its size, so -7 gives 1 to 7. INT32_MIN is tried because its
    // positive counterpart does not fit into 32 bits.
    int32_t v = NextRnd(-7);
    EXPECT_GE(v, 1);
    EXPECT_LE(v, 7);
    EXPECT_GE(NextRnd(INT32_MIN), 1);
  }
  // This seed equals the generator's modulus, which is the same as 0 to it, and from 0 each
  // further step would give 0 again.
  SetRandomSeed(0x7FFFFFFFu);  // kept in 1 .. 2^31 - 2
  EXPECT_EQ(GetRandomSeed(), 1u);
}

TEST_F(Library, LineFiles) {
  // The two files differ in the line end after the last line, which changes the count but not
  // which lines can be read.
  os.files["C:\\pres\\three.txt"] = Bytes("eins\r\nzwei\r\ndrei\r\n");
  os.files["C:\\pres\\two.txt"] = Bytes("eins\r\nzwei\r\ndrei");
  os.resources[5] = Bytes("a\r\nb\r\n");
  EXPECT_EQ(Eval("InitLineFile(\"three.txt\")"), "1");
  EXPECT_EQ(Eval("InitLineFile(\"two.txt\")"), "2");
  EXPECT_EQ(Eval("InitLineResource(5)"), "3");
  EXPECT_EQ(LiveLineFileCount(), 3u);
  const Case cases[] = {
      {"GetLineFileCount(1)", "3"},
      {"GetLineFileCount(2)", "2"},
      {"GetLineFileCount(3)", "2"},
      {"GetLineFile(1, 0)", "\"eins\""},
      {"GetLineFile(1, 2)", "\"drei\""},
      {"GetLineFile(2, 2)", "\"drei\""},
      {"GetLineFile(1, 3)", "\"\""},
      {"GetLineFile(1, 4)", "error 21119"},
      {"GetLineFile(1, -1)", "error 21119"},
      {"GetLineFile(3, 1)", "\"b\""},
      {"GetLineFile(9, 0)", "error 21122"},
      {"GetLineFile(0, 0)", "error 21122"},
      {"GetLineFile(1)", "error 21120"},
      {"GetLineFileCount(-5)", "error 21122"},
      {"InitLineFile(\"missing.txt\")", "error 21115"},
      {"InitLineResource(6)", "error 21115"},
  };
  for (const Case& c : cases) EXPECT_EQ(Eval(c.expression), c.expected) << c.expression;
  // Releasing frees just this slot, and the other numbers stay valid. A second release fails as an
  // unknown slot, which differs from the error for an omitted number.
  EXPECT_EQ(RunOne("ReleaseLineFile 2"), 0u);
  EXPECT_EQ(Eval("GetLineFileCount(2)"), "error 21122");
  EXPECT_EQ(RunOne("ReleaseLineFile 2"), 21122u);
  EXPECT_EQ(RunOne("ReleaseLineFile"), 21121u);
  EXPECT_EQ(Eval("InitLineFile(\"two.txt\")"), "2");  // the freed slot is used again
  host.trusted = false;
  EXPECT_EQ(Eval("InitLineFile(\"two.txt\")"), "error 21115");
  EXPECT_EQ(Eval("InitLineResource(5)"), "4");  // the program's own file stays readable
}

TEST_F(Library, LineFileTableIsBounded) {
  os.files["C:\\pres\\x.txt"] = Bytes("x\r\n");
  // Slots are given out in rising order without gaps. The loop stops at the first wrong number,
  // since the next check needs a full table.
  for (uint32_t i = 0; i < kMaxLineFiles; ++i) ASSERT_EQ(Eval("InitLineFile(\"x.txt\")"), std::to_string(i + 1));
  EXPECT_EQ(Eval("InitLineFile(\"x.txt\")"), "error 21115");
  os.files["C:\\pres\\big.txt"] = std::vector<uint8_t>(kMaxLineFileBytes + 1, 'a');
  // The slots must be free again, so that the size of one byte too many is the only reason left to
  // refuse the file.
  ReleaseAllLineFiles();
  EXPECT_EQ(Eval("InitLineFile(\"big.txt\")"), "error 21116");
}

TEST_F(Library, FileTestsAndLoadString) {
  os.files["C:\\pres\\here.txt"] = Bytes("text");
  // The explicit length keeps the zero byte and the text behind it in the file. LoadString then
  // ends at the zero, and a file of 5000 characters is cut to 4095.
  os.files["plain.txt"] = Bytes(std::string("abc\0def", 7));
  os.files["long.txt"] = std::vector<uint8_t>(5000, 'z');
  EXPECT_EQ(Eval("CheckForFile(\"here.txt\")"), "1");
  EXPECT_EQ(Eval("CheckForFile(\"gone.txt\")"), "0");
  EXPECT_EQ(Eval("CheckForFile(\"\")"), "0");
  EXPECT_EQ(Eval("LoadString(\"plain.txt\")"), "\"abc\"");
  EXPECT_EQ(Eval("strlen(LoadString(\"long.txt\"))"), "4095");
  EXPECT_EQ(Eval("LoadString(\"gone.txt\")"), "\"\"");
  EXPECT_EQ(Eval("LoadString(\"\")"), "\"\"");
  host.trusted = false;
  EXPECT_EQ(Eval("CheckForFile(\"here.txt\")"), "0");
  EXPECT_EQ(Eval("LoadString(\"plain.txt\")"), "\"\"");
}

TEST_F(Library, WinCallPassesPresentValuesInArgumentOrder) {
  EXPECT_EQ(Eval("WinCall(\"user32.dll\", \"MessageBeep\", 0)"), "7");
  // Values of mixed types are passed on in the order written; the 7 is the fake's answer and shows
  // that the library's result reaches the script.
  EXPECT_EQ(Eval("WinCall(\"lib.dll\", \"f\", 3, \"zwei\", 1)"), "7");
  ASSERT_EQ(os.libraryCalls.size(), 2u);
  EXPECT_EQ(os.libraryCalls[0], "user32.dll!MessageBeep(0)");
  EXPECT_EQ(os.libraryCalls[1], "lib.dll!f(3, \"zwei\", 1)");
  // Without a library or a function name the result is 0 and no call is made, which the unchanged
  // count of 2 confirms at the end.
  EXPECT_EQ(Eval("WinCall(\"lib.dll\")"), "0");
  EXPECT_EQ(Eval("WinCall(\"\", \"f\")"), "0");
  host.trusted = false;
  EXPECT_EQ(Eval("WinCall(\"lib.dll\", \"f\")"), "0");
  EXPECT_EQ(os.libraryCalls.size(), 2u);
}

// --- Registry ---

TEST_F(Library, RegistryValuesRoundTrip) {
  // The last command names a value but gives none: it reports no error and writes nothing.
  EXPECT_EQ(Run("SetRegData \"n\", 1.5\r\nSetRegData \"i\", -7\r\nSetRegData \"s\", \"Hallo\"\r\n"
                "SetRegData \"d\", Date()\r\nSetRegData \"nothing\"\r\n"),
            std::vector<uint32_t>{});
  const std::string key = "Software\\KRN\\Sandrel\\Demo\\";
  // The count is checked first because the access by operator[] below would insert a missing
  // entry.
  ASSERT_EQ(os.registry.count(key + "n"), 1u);
  EXPECT_EQ(os.registry.count(key + "nothing"), 0u);
  const auto& f = os.registry[key + "n"];
  EXPECT_EQ(f.first, kRegBinary);
  // A number is stored as a binary block of 16 bytes with its type in the first byte, whereas a
  // text becomes a registry string including its closing zero.
  ASSERT_EQ(f.second.size(), 16u);
  EXPECT_EQ(f.second[0], kValueFloat);
  EXPECT_EQ(f.second[14], 0);  // the unused bytes are zero
  EXPECT_EQ(f.second[15], 0);
  EXPECT_EQ(os.registry[key + "s"].first, kRegString);
  EXPECT_EQ(os.registry[key + "s"].second, Bytes(std::string("Hallo\0", 6)));
  EXPECT_EQ(Eval("GetRegData(\"n\")"), "float 1.5");
  EXPECT_EQ(Eval("GetRegData(\"i\")"), "-7");
  EXPECT_EQ(Eval("GetRegData(\"s\")"), "\"Hallo\"");
  EXPECT_EQ(Eval("GetRegData(\"d\")"),
            "date 01.07.2003 (" + std::to_string(CivilToTicks(CivilDateTime{2003, 7, 1, 12, 0, 0, 0})) + ")");
  // A name that was never written reads as an empty text; an empty name is an error.
  EXPECT_EQ(Eval("GetRegData(\"never\")"), "\"\"");
  EXPECT_EQ(Eval("GetRegData(\"\")"), "error 21124");
  // Values that SetRegData never writes read as empty: a stored text address, a wrong size, a
  // foreign type.
  std::vector<uint8_t> textValue(16, 0);
  // The type byte says text, but an address from another run would mean nothing, so such a block
  // must not be read as a value.
  textValue[0] = kValueText;
  os.registry[key + "t"] = {kRegBinary, textValue};
  os.registry[key + "short"] = {kRegBinary, std::vector<uint8_t>(12, 1)};
  os.registry[key + "dword"] = {4, std::vector<uint8_t>(4, 1)};
  std::vector<uint8_t> raw(16, 0);
  raw[0] = kValueRaw;
  os.registry[key + "raw"] = {kRegBinary, raw};
  for (const char* name : {"t", "short", "dword", "raw"}) {
    EXPECT_EQ(Eval(std::string("GetRegData(\"") + name + "\")"), "\"\"") << name;
  }
  // A registry string longer than the text limit is cut to 4095 characters and not refused.
  os.registry[key + "huge"] = {kRegString, std::vector<uint8_t>(6000, 'q')};
  EXPECT_EQ(Eval("strlen(GetRegData(\"huge\"))"), "4095");
}

TEST_F(Library, RegistryErrors) {
  EXPECT_EQ(RunOne("SetRegData \"\", 1"), 21018u);
  EXPECT_EQ(RunOne("SetRegData"), 21018u);
  // A failed write, a missing title and an empty title give the same number when writing. Reading
  // without a title has its own.
  os.registryFails = true;
  EXPECT_EQ(RunOne("SetRegData \"a\", 1"), 21019u);
  os.registryFails = false;
  host.hasTitle = false;
  EXPECT_EQ(RunOne("SetRegData \"a\", 1"), 21019u);
  EXPECT_EQ(Eval("GetRegData(\"a\")"), "error 21125");
  host.hasTitle = true;
  host.title.clear();
  EXPECT_EQ(RunOne("SetRegData \"a\", 1"), 21019u);
}

// --- Page commands ---

TEST_F(Library, NextAndPreviousPage) {
  // Without arguments the effect is 0 and the speed 5.
  EXPECT_EQ(RunOne("ShowNextPage"), 0u);
  EXPECT_EQ(host.current, "Seite 0001");
  EXPECT_TRUE(Logged("show Seite 0001 effect 0 speed 5"));
  // With page 2 flagged, the step from page 1 lands on page 3. The speed is brought into 1 to 25
  // and not refused: 99 becomes 25 here, and 0 becomes 1 in the step back.
  host.pages[2].flags = 1;  // skipped
  EXPECT_EQ(RunOne("ShowNextPage ANIM_PIXEL, 99"), 0u);
  EXPECT_EQ(host.current, "Seite 0003");
  EXPECT_TRUE(Logged("show Seite 0003 effect 17 speed 25"));
  EXPECT_EQ(RunOne("ShowNextPage"), 21006u);  // the last page
  EXPECT_EQ(host.current, "Seite 0003");
  EXPECT_EQ(RunOne("ShowPreviousPage 2, 0"), 0u);
  EXPECT_EQ(host.current, "Seite 0001");  // flag bit 0 skipped backwards too
  EXPECT_TRUE(Logged("show Seite 0001 effect 2 speed 1"));
  host.pages[2].flags = 0;
  // Page 3 has only bit 1 set and page 2 has both; either bit is enough for a page to be skipped
  // going forward.
  host.pages[3].flags = 2;
  host.pages[2].flags = 3;
  EXPECT_EQ(RunOne("ShowNextPage"), 21006u);  // every following page flagged
  EXPECT_EQ(host.current, "Seite 0001");
  host.current = "Elsewhere";
  EXPECT_EQ(RunOne("ShowNextPage"), 0u);  // not in the directory: nothing happens
  EXPECT_EQ(host.current, "Elsewhere");
}

TEST_F(Library, NextPageChecksTheSwitchLikeShowPage) {
  // A switch that fails on an existing page reports the same number as a missing page and leaves
  // both the current page and the history as they were.
  host.pages[1].showFails = true;
  EXPECT_EQ(RunOne("ShowNextPage"), 21006u);
  EXPECT_EQ(host.current, "Seite 0000");
  EXPECT_TRUE(host.history.empty());
}

TEST_F(Library, NamedFormerFirstAndLastPage) {
  EXPECT_EQ(RunOne("ShowPage \"Seite 0002\", 3"), 0u);
  EXPECT_EQ(host.current, "Seite 0002");
  EXPECT_EQ(RunOne("ShowPage \"Nowhere\""), 21006u);
  EXPECT_EQ(host.current, "Seite 0002");
  // Effects run from 0 to 17. Unlike the speed, an effect outside that range is an error and the
  // page stays.
  EXPECT_EQ(RunOne("ShowPage \"Seite 0001\", 18"), 21007u);
  EXPECT_EQ(RunOne("ShowPage \"Seite 0001\", -1"), 21007u);
  EXPECT_EQ(host.current, "Seite 0002");
  EXPECT_EQ(RunOne("ShowPage"), 21001u);
  EXPECT_EQ(RunOne("ShowPage \"\""), 21001u);
  EXPECT_EQ(RunOne("ShowLastPage"), 0u);
  EXPECT_EQ(host.current, "Seite 0003");
  host.pages[0].flags = 3;  // first page whatever its flags
  EXPECT_EQ(RunOne("ShowFirstPage"), 0u);
  EXPECT_EQ(host.current, "Seite 0000");
  // The history now holds pages 0, 2 and 3 in that order, and each step back takes the newest one.
  // The page being left is not added, otherwise the second step would return to page 0 and not
  // reach page 2.
  EXPECT_EQ(RunOne("ShowFormerPage"), 0u);
  EXPECT_EQ(host.current, "Seite 0003");
  EXPECT_EQ(RunOne("ShowFormerPage"), 0u);
  EXPECT_EQ(host.current, "Seite 0002");
  EXPECT_EQ(RunOne("ShowFormerPage"), 0u);
  EXPECT_EQ(RunOne("ShowFormerPage"), 0u);  // empty history: nothing
  EXPECT_EQ(host.current, "Seite 0000");
}

TEST_F(Library, PageCommandsDuringASwitchAreDeferred) {
  // While a switch is running, the command succeeds at once but only stores its request. The speed
  // is already limited to 25 when it is stored, and the page changes when the request is run after
  // the switch.
  host.switching = true;
  EXPECT_EQ(RunOne("ShowPage \"Seite 0003\", 1, 40"), 0u);
  EXPECT_EQ(host.current, "Seite 0000");
  ASSERT_EQ(host.deferred.size(), 1u);
  EXPECT_EQ(host.deferred[0].speed, 25);
  host.switching = false;
  EXPECT_EQ(RunPageRequest(context, host.deferred[0]), 0u);
  EXPECT_EQ(host.current, "Seite 0003");
  // Argument errors are reported at once.
  host.switching = true;
  EXPECT_EQ(RunOne("ShowPage \"x\", 20"), 21007u);
}

TEST_F(Library, Layers) {
  EXPECT_EQ(RunOne("AddForegroundPage \"Seite 0000\""), 0u);  // already shown: nothing
  EXPECT_FALSE(Logged("add layer page Seite 0000 layer 0"));
  EXPECT_EQ(RunOne("AddBackgroundPage \"Seite 0002\""), 0u);
  EXPECT_TRUE(Logged("add layer page Seite 0002 layer 1"));
  // An unknown page and an omitted name share one number per command: 21242 for adding and 21243
  // for removing.
  EXPECT_EQ(RunOne("AddForegroundPage \"Nowhere\""), 21242u);
  EXPECT_EQ(RunOne("AddForegroundPage"), 21242u);
  // Removal works per layer: the page sits in layer 1, so asking for layer 0 leaves it there
  // without an error. After the right command the page's element is no longer found.
  EXPECT_EQ(RunOne("RemForegroundPage \"Seite 0002\""), 0u);  // in the other layer: nothing
  EXPECT_TRUE(Logged("remove layer page Seite 0002: not in layer 0"));
  EXPECT_EQ(RunOne("RemBackgroundPage \"Seite 0002\""), 0u);
  EXPECT_EQ(host.FindElementByName("Seite 0002", 0), 0u);
  EXPECT_EQ(RunOne("RemBackgroundPage"), 21243u);
  EXPECT_EQ(RunOne("SetDefaultFont \"Arial\", 12, 1"), 0u);
  // A leading comma omits the font name, which the transcript shows as a dash, while the size is
  // still passed on.
  EXPECT_EQ(RunOne("SetDefaultFont , 14"), 0u);
  EXPECT_TRUE(Logged("default font Arial 12"));
  EXPECT_TRUE(Logged("default font - 14"));
}

// --- Other commands ---

TEST_F(Library, ExecuteAndExecutePdf) {
  EXPECT_EQ(RunOne("Execute \"readme.txt\""), 0u);
  EXPECT_TRUE(Logged("os ShellExecute (default) C:\\pres\\readme.txt"));
  EXPECT_EQ(RunOne("Execute \"readme.txt\", \"print\""), 0u);
  EXPECT_TRUE(Logged("os ShellExecute print C:\\pres\\readme.txt"));
  EXPECT_EQ(RunOne("Execute"), 21002u);
  EXPECT_EQ(RunOne("Execute \"\""), 21002u);
  // Values up to 32 are failures of ShellExecute. Both commands then report 21003, but ExecutePDF
  // also shows an error box, so its absence has to be checked before ExecutePDF runs.
  os.shellResult = 2;  // ERROR_FILE_NOT_FOUND
  EXPECT_EQ(RunOne("Execute \"gone.doc\""), 21003u);
  EXPECT_FALSE(Logged("error box 20001 21014"));
  EXPECT_EQ(RunOne("ExecutePDF \"gone.pdf\""), 21003u);
  EXPECT_TRUE(Logged("error box 20001 21014"));
  EXPECT_EQ(RunOne("ExecutePDF"), 21002u);
  os.shellResult = 33;
  host.trusted = false;
  // The same launch line was logged at the start of the test, so it has to go before its absence
  // can be checked.
  transcript.text.clear();
  EXPECT_EQ(RunOne("Execute \"readme.txt\""), 21003u);
  EXPECT_FALSE(Logged("os ShellExecute (default) C:\\pres\\readme.txt"));
}

TEST_F(Library, PauseWaitAndMessages) {
  EXPECT_EQ(RunOne("Pause -1"), 21000u);
  EXPECT_EQ(RunOne("Pause"), 21000u);
  // A pause of 0 still suspends the script: a timer is started and Exit does not run within this
  // call.
  EXPECT_EQ(Run("Pause 0\r\nExit\r\n"), std::vector<uint32_t>{});
  EXPECT_TRUE(Logged("timer start Bild1 kind 1 delay 0"));
  EXPECT_FALSE(Logged("post PM_EXIT 0, 1"));
  // The suspended rest of the script is still kept for Bild1, and the test drops it here without
  // resuming it.
  FreePausedScript(context, host.FindElementByName("Bild1", 0));
  EXPECT_EQ(RunOne("WaitAnimation"), 0u);
  EXPECT_EQ(context->waiting, nullptr);
  // WaitAnimation suspends the script only while a transition is running; without one, nothing is
  // left waiting.
  host.transitions = true;
  EXPECT_EQ(RunOne("WaitAnimation"), 0u);
  EXPECT_NE(context->waiting, nullptr);
  EXPECT_EQ(RunOne("Freeze"), 0u);
  EXPECT_EQ(RunOne("Exit"), 0u);
  EXPECT_TRUE(Logged("post PM_EXIT 0, 1"));
  EXPECT_EQ(RunOne("LoadDialog"), 0u);
  EXPECT_TRUE(Logged("post PM_LOAD_DIALOG"));
  EXPECT_EQ(RunOne("DisplayValue 42"), 0u);
  EXPECT_TRUE(Logged("os MessageBox [Ausgabefenster] 42 style 8192"));
  // The title of 40 characters is cut to 31. An omitted title gives the default Ausgabefenster,
  // and an omitted text an empty message.
  EXPECT_EQ(RunOne("DisplayString \"Hallo\", \"0123456789012345678901234567890123456789\""), 0u);
  EXPECT_TRUE(Logged("os MessageBox [0123456789012345678901234567890] Hallo style 8192"));
  EXPECT_EQ(RunOne("DisplayString"), 0u);
  EXPECT_TRUE(Logged("os MessageBox [Ausgabefenster]  style 8192"));
}

TEST_F(Library, WindowAndCursor) {
  // An omitted coordinate of MoveWindow is passed on as absent, shown as a dash, so one axis can
  // be given alone. SetCursorPos takes 0 for the missing one instead.
  EXPECT_EQ(Run("MoveWindow 10\r\nMoveWindow , 20\r\nSizeWindow 300, 200\r\nMaximize\r\nMinimize\r\nRestore\r\n"
                "SetCursorPos 5\r\nSetCursor CURSOR_HAND\r\n"),
            std::vector<uint32_t>{});
  for (const char* line : {"os MoveWindow 10 -", "os MoveWindow - 20", "os SizeWindow 300 200", "os ShowTopLevel 1",
                           "os ShowTopLevel 2", "os ShowTopLevel 0", "os SetCursorPos 5 0", "cursor 3"}) {
    EXPECT_TRUE(Logged(line)) << line;
  }
  // Refused numbers leave the cursor as it was, so the 3 set by CURSOR_HAND is still there at the
  // end.
  EXPECT_EQ(RunOne("SetCursor 5"), 21004u);
  EXPECT_EQ(RunOne("SetCursor -1"), 21004u);
  EXPECT_EQ(RunOne("SetCursor"), 21004u);
  EXPECT_EQ(host.cursor, 3u);
}

TEST_F(Library, LogFile) {
  // The first write replaces the file's content and the second, without the option, appends, so
  // the file holds xy.
  EXPECT_EQ(Run("LogFile \"log.txt\", \"x\", LOG_OVERWRITE\r\nLogFile \"log.txt\", \"y\"\r\n"),
            std::vector<uint32_t>{});
  EXPECT_EQ(os.files["log.txt"], Bytes("xy"));
  EXPECT_EQ(RunOne("LogFile \"log.txt\""), 0u);  // no text: nothing
  EXPECT_EQ(os.files["log.txt"], Bytes("xy"));
  EXPECT_EQ(RunOne("LogFile"), 21012u);
  EXPECT_EQ(RunOne("LogFile \"\", \"x\""), 21012u);
  // A short write and a file that cannot be opened have different numbers; a refusal for lack of
  // trust uses the one for opening.
  os.writeResult = kFileShortWrite;
  EXPECT_EQ(RunOne("LogFile \"log.txt\", \"z\""), 21011u);
  os.writeResult = kFileOpenFailed;
  EXPECT_EQ(RunOne("LogFile \"log.txt\", \"z\""), 21010u);
  os.writeResult = 0;
  host.trusted = false;
  EXPECT_EQ(RunOne("LogFile \"log.txt\", \"z\""), 21010u);
  EXPECT_EQ(os.files["log.txt"], Bytes("xy"));
}

TEST_F(Library, SmtpServer) {
  // An octet above 255 becomes 0, as does an omitted one, without an error. The port is 25, the
  // standard one for SMTP, and family 2 is AF_INET.
  EXPECT_EQ(RunOne("SetSMTPServer 192, 168, 300"), 0u);
  SmtpServerAddress a = SmtpServer();
  EXPECT_EQ(a.octets[0], 192);
  EXPECT_EQ(a.octets[1], 168);
  EXPECT_EQ(a.octets[2], 0);
  EXPECT_EQ(a.octets[3], 0);
  EXPECT_EQ(a.port, 25);
  EXPECT_EQ(a.family, 2);
  // A new call replaces the whole address: the invalid -1 sets the second octet to 0 and does not
  // keep the earlier 168.
  EXPECT_EQ(RunOne("SetSMTPServer 10, -1, 2, 3"), 0u);
  EXPECT_EQ(SmtpServer().octets[1], 0);
  EXPECT_EQ(SmtpServer().octets[3], 3);
}

}  // namespace
