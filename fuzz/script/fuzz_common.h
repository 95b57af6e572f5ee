// A fake presentation with small limits for the script fuzz targets.
#pragma once
#include <string>

#include "base/memblock.h"
#include "script/interpreter.h"
#include "script/testing/fake_host.h"

namespace script {

// Starts the engine and builds a context over a fake host and OS, with limits that bound what a
// script can use. The context is freed before the engine ends, while the fakes it was built on
// still exist.
struct FuzzScriptWorld {
  FuzzScriptWorld() {
    InitScriptEngine(FakeCommandTable(), FakeFunctionTable());
    // File a includes itself, so an input can reach recursive inclusion.
    host.linkedFiles["a"] = "int inc\r\ninc = inc + 1\r\ninclude \"a\"\r\n";
    host.linkedFiles["b"] = "Print 1";
    context = CreateSymbolTable(&host, &os);
    host.context = context;
    context->statementBudget = 2000;
    context->valueStoreLimit = 1u << 22;
    context->textLimit = 1u << 16;
  }
  ~FuzzScriptWorld() {
    FreeSymbolTable(context);
    TermScriptEngine();
  }
  Transcript transcript;
  FakeScriptHost host{&transcript};
  FakeScriptOs os{&transcript};
  ScriptContext* context = nullptr;
};

}  // namespace script
