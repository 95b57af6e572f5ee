// The commands and functions over the Win32 script OS, under Wine: registry values (checked with the
// system's reg.exe), the shell, files with and without sharing, the system's case rules and text
// comparison, window placement, and WinCall into a probe library built in the tree.
#include <windows.h>
// Names of the interpreter that the system headers define as macros.
#undef AnsiUpper
#undef AnsiLower
#undef MessageBox
#undef ShellExecute

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "base/ansi_text.h"
#include "engine/engine.h"
#include "script/calls.h"
#include "script/commands.h"
#include "script/functions.h"
#include "script/interpreter.h"
#include "script/testing/fake_presentation.h"
#include "script/win/script_os_win.h"
#include "script/win/wincall.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

using namespace base;
using namespace script;
using namespace engine;
using namespace tests;

namespace {

std::string ModuleFolder() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of('\\'));
}

std::string TempFolder() {
  char base[MAX_PATH];
  GetTempPathA(MAX_PATH, base);
  std::string folder = std::string(base) + "qscript_" + std::to_string(GetCurrentProcessId());
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

class WinLibrary : public ::testing::Test {
 protected:
  void SetUp() override {
    InitScriptEngine(PlayerCommandTable(), BuiltinFunctionTable());
    context = CreateSymbolTable(&host, &os);
    host.context = context;
    host.title = "WineTest " + std::to_string(GetCurrentProcessId());
    folder = TempFolder();
  }
  void TearDown() override {
    FreeSymbolTable(context);
    TermScriptEngine();
    ReleaseAllLineFiles();
    RegDeleteTreeA(HKEY_CURRENT_USER, PresentationRegistryKey(host.title).c_str());
  }
  std::string Eval(const std::string& expression) {
    expressionText = expression;
    ScriptToken token;
    token.text = expressionText.c_str();
    uint32_t r = EvaluateExpression(context, &token, kTokLineEnd, kValueAny);
    if (r != 0) return "error " + std::to_string(r);
    std::string out = DescribeValue(context, token.value);
    FreeValue(&token.value);
    return out;
  }
  std::vector<uint32_t> Run(const std::string& script) {
    errors.clear();
    FakeScriptHost::Element* e = host.FindNamed("Bild1");
    e->scripts[0] = script;
    RunEventScript(context, e->sequence, 0);
    return errors;
  }
  // A script OS whose error dialog only records.
  class Os : public ScriptOsWin {
   public:
    explicit Os(std::vector<uint32_t>* errors) : errors_(errors) {}
    int32_t ShowScriptError(const ScriptErrorReport& report) override {
      errors_->push_back(report.number);
      return 1;
    }
    std::vector<uint32_t>* errors_;
  };
  // Calls a function's handler with text arguments.
  int32_t CallText(const char* name, const std::vector<std::string>& texts) {
    const BuiltinFunctionEntry* entry = FindBuiltinFunction(name);
    ArgSlot slots[kMaxArguments];
    ArgSlot* pointers[kMaxArguments] = {};
    for (size_t i = 0; i < texts.size(); ++i) {
      slots[i] = ArgSlot{reinterpret_cast<uintptr_t>(texts[i].c_str()), 1};
      pointers[i] = &slots[i];
    }
    ScriptToken token;
    int32_t r = CallHandler(entry->handler, entry->argCount, pointers, context, static_cast<void*>(nullptr), &token);
    EXPECT_EQ(r, 0) << name;
    return ValueInt(token.value);
  }

  Transcript transcript;
  std::vector<uint32_t> errors;
  FakePresentationHost host{&transcript};
  Os os{&errors};
  ScriptContext* context = nullptr;
  std::string expressionText;
  std::string folder;
};

TEST_F(WinLibrary, RegistryValuesRoundTripAndShowInRegQuery) {
  ASSERT_EQ(Run("SetRegData \"s\", \"Hallo Welt\"\r\nSetRegData \"n\", 1.5\r\nSetRegData \"i\", 258\r\n"),
            std::vector<uint32_t>{});
  EXPECT_EQ(Eval("GetRegData(\"s\")"), "\"Hallo Welt\"");
  EXPECT_EQ(Eval("GetRegData(\"n\")"), "float 1.5");
  EXPECT_EQ(Eval("GetRegData(\"i\")"), "258");
  EXPECT_EQ(Eval("GetRegData(\"missing\")"), "\"\"");
  // The system's own tool shows the exact string and 16-byte binary values.
  std::string command = "reg.exe query \"HKCU\\" + PresentationRegistryKey(host.title) + "\"";
  FILE* pipe = _popen(command.c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  std::string output;
  char buffer[512];
  while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) output += buffer;
  _pclose(pipe);
  auto hasLine = [&](const char* name, const char* type, const std::string& data) {
    std::string want = std::string(name) + "    " + type + "    " + data;
    return output.find(want) != std::string::npos;
  };
  EXPECT_TRUE(hasLine("s", "REG_SZ", "Hallo Welt")) << output;
  // int 258: type 1, then 02 01 and zeros; float 1.5: type 3, 80-bit 1.5 = mantissa C000..., exponent 3FFF.
  EXPECT_TRUE(hasLine("i", "REG_BINARY", "01000000020100000000000000000000")) << output;
  EXPECT_TRUE(hasLine("n", "REG_BINARY", "0300000000000000000000C0FF3F0000")) << output;
  // A value written by the system's tool with another type reads as empty.
  std::string add = "reg.exe add \"HKCU\\" + PresentationRegistryKey(host.title) + "\" /v d /t REG_DWORD /d 5 /f";
  FILE* p2 = _popen(add.c_str(), "r");
  while (p2 != nullptr && std::fgets(buffer, sizeof buffer, p2) != nullptr) {}
  if (p2 != nullptr) _pclose(p2);
  EXPECT_EQ(Eval("GetRegData(\"d\")"), "\"\"");
}

TEST_F(WinLibrary, ExecuteRunsABatchFileAndReportsMissingDocuments) {
  const std::string marker = folder + "\\marker.txt";
  const std::string batch = folder + "\\run.bat";
  DeleteFileA(marker.c_str());
  EXPECT_TRUE(WriteFileBytes(batch, "@echo done> \"" + marker + "\"\r\n")) << batch;
  host.folderFiles["run.bat"] = batch;
  EXPECT_EQ(Run("Execute \"run.bat\"\r\n"), std::vector<uint32_t>{});
  EXPECT_TRUE(tests::WaitUntil("the batch file's marker file",
                               [&] { return GetFileAttributesA(marker.c_str()) != INVALID_FILE_ATTRIBUTES; }));
  host.folderFiles["gone.pdf"] = folder + "\\gone.pdf";
  EXPECT_EQ(Run("Execute \"gone.pdf\"\r\n"), std::vector<uint32_t>{21003});
  EXPECT_EQ(Run("ExecutePDF \"gone.pdf\"\r\n"), std::vector<uint32_t>{21003});
  EXPECT_NE(transcript.text.find("error box 20001 21014"), std::string::npos);
}

TEST_F(WinLibrary, CaseRulesMatchTheSystem) {
  std::string all;
  for (int c = 1; c < 256; ++c) all += static_cast<char>(c);
  std::string lower = all, upper = all;
  CharLowerBuffA(lower.data(), static_cast<DWORD>(lower.size()));
  CharUpperBuffA(upper.data(), static_cast<DWORD>(upper.size()));
  const std::string literal = "\"" + std::string("abc") + "\"";
  std::string scriptLower, scriptUpper;
  for (int c = 1; c < 256; ++c) {
    // Through the functions, one character at a time (no quote escaping needed).
    std::string r = Eval("asc(lcase(chr(" + std::to_string(c) + ")))");
    scriptLower += static_cast<char>(std::stoi(r));
    r = Eval("asc(ucase(chr(" + std::to_string(c) + ")))");
    scriptUpper += static_cast<char>(std::stoi(r));
    // The system's single-character form and the interpreter's portable tables.
    auto single = reinterpret_cast<uintptr_t>(CharLowerA(reinterpret_cast<LPSTR>(static_cast<uintptr_t>(c))));
    EXPECT_EQ(static_cast<uint8_t>(single), static_cast<uint8_t>(lower[c - 1])) << c;
    EXPECT_EQ(AnsiLower(static_cast<uint8_t>(c)), static_cast<uint8_t>(lower[c - 1])) << c;
    EXPECT_EQ(AnsiUpper(static_cast<uint8_t>(c)), static_cast<uint8_t>(upper[c - 1])) << c;
  }
  EXPECT_EQ(scriptLower, lower);
  EXPECT_EQ(scriptUpper, upper);
}

TEST_F(WinLibrary, ComparisonsFollowTheSystem) {
  std::mt19937 random(20030701);
  const char alphabet[] = "aAbBzZ09-' _.,\xE4\xC4\xF6\xDF\xE9\xC9\x8A\x9A";
  auto make = [&]() {
    std::string s;
    size_t n = random() % 6;
    for (size_t i = 0; i < n; ++i) s += alphabet[random() % (sizeof alphabet - 1)];
    return s;
  };
  auto sign = [](int v) { return (v > 0) - (v < 0); };
  for (int i = 0; i < 2000; ++i) {
    std::string a = make(), b = i % 7 == 0 ? a : make();
    if (i % 11 == 0) b = a + "x";
    EXPECT_EQ(sign(CallText("strcmp", {a, b})), sign(lstrcmpA(a.c_str(), b.c_str()))) << a << " | " << b;
    EXPECT_EQ(sign(CallText("strcmpi", {a, b})), sign(lstrcmpiA(a.c_str(), b.c_str()))) << a << " | " << b;
  }
}

TEST_F(WinLibrary, WinCallPassesValuesLastToFirst) {
  const std::string probe = ModuleFolder() + "\\script_wincall_probe.dll";
  HMODULE held = LoadLibraryA(probe.c_str());  // keeps the record alive between WinCall's loads
  ASSERT_NE(held, nullptr) << probe;
  using Record = const uintptr_t* (*)(uint32_t*);
  auto record = reinterpret_cast<Record>(reinterpret_cast<void*>(GetProcAddress(held, "ProbeRecord")));
  auto text = reinterpret_cast<const char* (*)()>(reinterpret_cast<void*>(GetProcAddress(held, "ProbeText")));
  ASSERT_NE(record, nullptr);
  std::string lib = "\"" + probe + "\"";
  uint32_t count = 99;

  EXPECT_EQ(Eval("WinCall(" + lib + ", \"Probe0\")"), "100");
  record(&count);
  EXPECT_EQ(count, 0u);

  EXPECT_EQ(Eval("WinCall(" + lib + ", \"Probe3\", 7, \"zwei\", 5)"), "507");  // Probe3(5, "zwei", 7)
  const uintptr_t* p = record(&count);
  ASSERT_EQ(count, 3u);
  EXPECT_EQ(p[0], 5u);
  EXPECT_STREQ(text(), "zwei");
  EXPECT_EQ(p[2], 7u);

  std::string values;
  for (int i = 1; i <= 16; ++i) values += ", " + std::to_string(i * 10);
  EXPECT_EQ(Eval("WinCall(" + lib + ", \"Probe16\"" + values + ")"), "-1");
  p = record(&count);
  ASSERT_EQ(count, 16u);
  for (int i = 0; i < 16; ++i) EXPECT_EQ(p[i], static_cast<uintptr_t>((16 - i) * 10)) << i;

  // Negative ints arrive sign-extended; omitted values are skipped.
  EXPECT_EQ(Eval("WinCall(" + lib + ", \"Probe3\", -1, , \"x\", 2)"), std::to_string(2 * 100 - 1));
  p = record(&count);
  EXPECT_EQ(static_cast<intptr_t>(p[2]), -1);
  EXPECT_STREQ(text(), "x");

  // A bare name is found in the program's folder; missing libraries and functions give 0.
  EXPECT_EQ(Eval("WinCall(\"script_wincall_probe.dll\", \"Probe0\")"), "100");
  EXPECT_EQ(Eval("WinCall(\"no_such_library.dll\", \"Probe0\")"), "0");
  EXPECT_EQ(Eval("WinCall(" + lib + ", \"NoSuchFunction\")"), "0");
  EXPECT_NE(Eval("WinCall(\"user32.dll\", \"MessageBeep\", 0)"), "0");
  FreeLibrary(held);
}

TEST_F(WinLibrary, FilesWithAndWithoutSharing) {
  const std::string log = folder + "\\log.txt";
  DeleteFileA(log.c_str());
  std::string quoted = "\"" + log + "\"";
  EXPECT_EQ(Run("LogFile " + quoted + ", \"x\", LOG_OVERWRITE\r\nLogFile " + quoted + ", \"y\"\r\n"),
            std::vector<uint32_t>{});
  EXPECT_EQ(ReadFileString(log), "xy");
  EXPECT_EQ(Run("LogFile " + quoted + ", \"z\", LOG_OVERWRITE\r\n"), std::vector<uint32_t>{});
  EXPECT_EQ(ReadFileString(log), "z");
  EXPECT_EQ(Run("LogFile \"" + folder + "\\no\\such\\dir.txt\", \"z\"\r\n"), std::vector<uint32_t>{21010});

  const std::string lines = folder + "\\lines.txt";
  EXPECT_TRUE(WriteFileBytes(lines, "eins\r\nzwei\r\ndrei\r\n")) << lines;
  host.folderFiles["lines.txt"] = lines;
  EXPECT_EQ(Eval("GetLineFileCount(InitLineFile(\"lines.txt\"))"), "3");
  EXPECT_EQ(Eval("GetLineFile(1, 1)"), "\"zwei\"");
  EXPECT_EQ(Eval("CheckForFile(\"lines.txt\")"), "1");
  host.folderFiles["nothing.txt"] = folder + "\\nothing.txt";
  EXPECT_EQ(Eval("CheckForFile(\"nothing.txt\")"), "0");
  EXPECT_EQ(Eval("InitLineFile(\"nothing.txt\")"), "error 21115");
  EXPECT_EQ(Eval("strlen(LoadString(\"" + lines + "\"))"), "18");

  // A file held open without sharing: LogFile cannot open it, LoadString reads nothing; one held
  // with read sharing can still be tested and read as a line file.
  HANDLE locked = CreateFileA(lines.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(locked, INVALID_HANDLE_VALUE);
  EXPECT_EQ(Run("LogFile \"" + lines + "\", \"z\"\r\n"), std::vector<uint32_t>{21010});
  EXPECT_EQ(Eval("LoadString(\"" + lines + "\")"), "\"\"");
  EXPECT_EQ(Eval("CheckForFile(\"lines.txt\")"), "0");
  CloseHandle(locked);
  HANDLE shared = CreateFileA(lines.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  EXPECT_EQ(Eval("CheckForFile(\"lines.txt\")"), "1");
  EXPECT_EQ(Eval("GetLineFileCount(InitLineFile(\"lines.txt\"))"), "3");
  CloseHandle(shared);

  std::string big(6000, 'q');
  EXPECT_TRUE(WriteFileBytes(folder + "\\big.txt", big));
  EXPECT_EQ(Eval("strlen(LoadString(\"" + folder + "\\big.txt\"))"), "4095");
  // The test program has no RCDATA 77: the walk over its own file finds nothing.
  EXPECT_EQ(Eval("InitLineResource(77)"), "error 21115");
}

TEST_F(WinLibrary, SystemTextsAndNames) {
  EXPECT_EQ(TwentyFourHourFormat("h:mm:ss tt"), "H:mm:ss");
  EXPECT_EQ(TwentyFourHourFormat("HH:mm:ss"), "HH:mm:ss");
  EXPECT_EQ(TwentyFourHourFormat("tt hh:mm"), "HH:mm");
  EXPECT_EQ(TwentyFourHourFormat("h 'Uhr' mm"), "H 'Uhr' mm");
  std::string time;
  ASSERT_TRUE(os.TimeText(CivilToTicks(CivilDateTime{2003, 7, 1, 15, 4, 5, 0}), &time));
  EXPECT_NE(time.find("15"), std::string::npos) << time;
  std::string date;
  ASSERT_TRUE(os.DateText(CivilToTicks(CivilDateTime{2003, 7, 1, 15, 4, 5, 0}), &date));
  EXPECT_NE(date.find("03"), std::string::npos) << date;
  EXPECT_NE(Eval("GetUserName()"), "\"\"");
  EXPECT_NE(Eval("GetComputerName()"), "\"\"");
  int32_t year = std::stoi(Eval("year()"));
  EXPECT_GE(year, 2020);
}

TEST_F(WinLibrary, WindowPlacement) {
  HWND window = CreateWindowExA(0, "STATIC", "script", WS_POPUP | WS_VISIBLE, 50, 60, 200, 100, nullptr, nullptr,
                                GetModuleHandleA(nullptr), nullptr);
  if (window == nullptr) GTEST_SKIP() << "no window station";
  int32_t x = 10, y = 20, w = 300;
  os.MoveWindow(window, &x, &y);
  RECT r;
  GetWindowRect(window, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 20);
  os.MoveWindow(window, nullptr, &x);  // an omitted coordinate keeps the current position
  GetWindowRect(window, &r);
  EXPECT_EQ(r.left, 10);
  EXPECT_EQ(r.top, 10);
  os.SizeWindow(window, &w, nullptr);
  GetWindowRect(window, &r);
  EXPECT_EQ(r.right - r.left, 300);
  EXPECT_EQ(r.bottom - r.top, 100);
  EXPECT_EQ(r.left, 10);
  DestroyWindow(window);
}

}  // namespace
