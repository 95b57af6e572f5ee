// The recording script OS of the script host tests (tests/engine/script_host_test.cpp and
// transition_script_test.cpp).
#pragma once
#include <cstddef>
#include <source_location>
#include <string>

namespace script {
class ScriptOs;
}

namespace engine {

// A fresh recording OS (the previous one is freed).
script::ScriptOs* TestScriptOs();
size_t TestScriptErrorCount();
// "element:line:number:message" of an error report.
std::string TestScriptError(size_t index);
// A test failure, at the caller's line, for every error the recording OS has received.
void ExpectNoScriptErrors(std::source_location where = std::source_location::current());

}  // namespace engine
