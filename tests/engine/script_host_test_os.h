// The recording script OS of the script host tests (tests/engine/script_host_test.cpp).
#pragma once
#include <cstddef>
#include <string>

namespace script { class ScriptOs; }

namespace engine {

// A fresh recording OS (the previous one is freed).
script::ScriptOs* TestScriptOs();
size_t TestScriptErrorCount();
// "element:line:number:message" of an error report.
std::string TestScriptError(size_t index);

}  // namespace engine
