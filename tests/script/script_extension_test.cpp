// Loading script-extension libraries built in the tree: the accepted one adds its functions (its Rnd
// replaces the built-in rnd), the refused one and the one without GetSyntaxTables add nothing and are
// unloaded again; an untrusted presentation calls none of the functions taken.
#include <windows.h>

#include <gtest/gtest.h>
// The script interfaces have members named like these <windows.h> macros.
#undef AnsiUpper
#undef AnsiLower
#undef MessageBox
#undef ShellExecute

#include <filesystem>
#include <string>

#include "script/interpreter.h"
#include "script/testing/fake_host.h"
#include "script/win/extensions.h"

using namespace base;
using namespace script;

namespace {

namespace fs = std::filesystem;

TEST(ScriptExtensions, AcceptedRefusedAndMissingExport) {
  fs::path folder = fs::temp_directory_path() / "sandrel_qdl_test";
  fs::remove_all(folder);
  fs::create_directories(folder);
  for (const char* kind : {"accepted", "refused", "noexport"}) {
    std::string name = std::string("qdl_") + kind + ".qdl";
    fs::copy_file(fs::path(QDL_FOLDER) / name, folder / name);
  }
  InitScriptEngine(FakeCommandTable(), FakeFunctionTable());
  EXPECT_EQ(LoadScriptExtensions(folder.string().c_str()), 1u);
  EXPECT_NE(GetModuleHandleA((folder / "qdl_accepted.qdl").string().c_str()), nullptr);
  EXPECT_EQ(GetModuleHandleA((folder / "qdl_refused.qdl").string().c_str()), nullptr);
  EXPECT_EQ(GetModuleHandleA((folder / "qdl_noexport.qdl").string().c_str()), nullptr);

  Transcript transcript;
  FakeScriptHost host(&transcript);
  FakeScriptOs os(&transcript);
  ScriptContext* context = CreateSymbolTable(&host, &os);
  std::string expression = "rnd() * 100 + ExtTwice(21)";
  ScriptToken token;
  token.text = expression.c_str();
  ASSERT_EQ(EvaluateExpression(context, &token, kTokLineEnd, kValueInt), 0u);
  EXPECT_EQ(ValueInt(token.value), 442);
  FreeSymbolTable(context);

  // A presentation that is not trusted calls none of the library's functions.
  struct UntrustedHost : FakeScriptHost {
    using FakeScriptHost::FakeScriptHost;
    bool Trusted() override { return false; }
  } untrusted(&transcript);
  context = CreateSymbolTable(&untrusted, &os);
  std::string call = "ExtTwice(21) + 1";
  ScriptToken refused;
  refused.text = call.c_str();
  ASSERT_EQ(EvaluateExpression(context, &refused, kTokLineEnd, kValueInt), 0u);
  EXPECT_EQ(ValueInt(refused.value), 1);
  FreeSymbolTable(context);
  TermScriptEngine();
  EXPECT_EQ(LoadScriptExtensions((folder / "missing").string().c_str()), 0u);
}

TEST(ScriptExtensions, FolderDefaultsBesideTheProgram) {
  std::string folder = ScriptExtensionFolder();
  ASSERT_GE(folder.size(), 4u);
  EXPECT_EQ(folder.substr(folder.size() - 4), "\\qdl");
}

}  // namespace
