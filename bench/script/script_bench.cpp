// Quillet interpreter against Lua 5.4 on the same work: a counting loop with arithmetic (one million
// iterations), 20,000 string appends, and 20,000 variables declared one after another (Lua: as many
// globals set). Goals: at least 2 million simple statements per second, within 8x of Lua's time for
// the loop and 3x for the appends; declarations grow no worse than the stored name table's moves
// (the names themselves are found by binary search). The Lua cases are built only when Debian's
// liblua5.4-dev is installed.
#include <benchmark/benchmark.h>
#include <string>

#include "script/interpreter.h"
#include "script/testing/fake_host.h"

#if SCRIPT_BENCH_LUA
extern "C" {
#include <lauxlib.h>
#include <lua.h>
#include <lualib.h>

using namespace base;
using namespace script;
}
#endif

namespace {

const char kLoop[] = "int i, s\r\ns = 0\r\nfor i = 1 to 1000000\r\n  s = (s + i * 2 - (i / 3)) / 2\r\nnext\r\n";
const char kAppend[] = "int i\r\nstring t\r\nfor i = 1 to 20000\r\n  t = t + \"x\"\r\nnext\r\n";
const char kLuaLoop[] = "local s = 0 for i = 1, 1000000 do s = (s + i * 2 - (i // 3)) // 2 end return s";
const char kLuaAppend[] = "local t = '' for i = 1, 20000 do t = t .. 'x' end return #t";
constexpr int kDeclarations = 20000;

// "int v0", "int v1", ... one a line (Quillet), or "v0 = 0 v1 = 0 ... return 0" (Lua).
std::string Declarations(bool lua) {
  std::string text;
  for (int i = 0; i < kDeclarations; ++i) text += (lua ? "v" : "int v") + std::to_string(i) + (lua ? " = 0 " : "\r\n");
  return lua ? text + "return 0" : text;
}

void RunQuillet(benchmark::State& state, const char* script, int64_t statements) {
  InitScriptEngine(FakeCommandTable(), FakeFunctionTable());
  Transcript transcript;
  FakeScriptHost host(&transcript);
  FakeScriptOs os(&transcript);
  for (auto _ : state) {
    ScriptContext* context = CreateSymbolTable(&host, &os);
    host.context = context;
    host.FindNamed("Bild1")->scripts[0] = script;
    RunEventScript(context, host.FindElementByName("Bild1", 0), 0);
    FreeSymbolTable(context);
  }
  TermScriptEngine();
  state.counters["statements/s"] =
      benchmark::Counter(static_cast<double>(statements), benchmark::Counter::kIsIterationInvariantRate);
}

void BM_QuilletLoop(benchmark::State& state) { RunQuillet(state, kLoop, 2000000); }
void BM_QuilletAppend(benchmark::State& state) { RunQuillet(state, kAppend, 40000); }
BENCHMARK(BM_QuilletLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_QuilletAppend)->Unit(benchmark::kMillisecond);
void BM_QuilletDeclare(benchmark::State& state) {
  static const std::string script = Declarations(false);
  RunQuillet(state, script.c_str(), kDeclarations);
}
BENCHMARK(BM_QuilletDeclare)->Unit(benchmark::kMillisecond);

#if SCRIPT_BENCH_LUA
void RunLua(benchmark::State& state, const char* code) {
  lua_State* lua = luaL_newstate();
  luaL_openlibs(lua);
  for (auto _ : state) {
    luaL_loadstring(lua, code);
    lua_call(lua, 0, 1);
    lua_pop(lua, 1);
  }
  lua_close(lua);
}
void BM_LuaLoop(benchmark::State& state) { RunLua(state, kLuaLoop); }
void BM_LuaAppend(benchmark::State& state) { RunLua(state, kLuaAppend); }
BENCHMARK(BM_LuaLoop)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LuaAppend)->Unit(benchmark::kMillisecond);
void BM_LuaDeclare(benchmark::State& state) {
  static const std::string code = Declarations(true);
  RunLua(state, code.c_str());
}
BENCHMARK(BM_LuaDeclare)->Unit(benchmark::kMillisecond);
#endif

}  // namespace

BENCHMARK_MAIN();
