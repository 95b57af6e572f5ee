// The recording script OS of the script host tests, in its own file: the interpreter's records and
// the element framework's share names, so the test itself sees only these calls.
#include "tests/engine/script_host_test_os.h"

#include <gtest/gtest.h>

#include "script/testing/fake_host.h"

namespace engine {

namespace {
script::Transcript g_transcript;
script::FakeScriptOs* g_os = nullptr;
}  // namespace

script::ScriptOs* TestScriptOs() {
  delete g_os;
  g_transcript = script::Transcript{};
  g_os = new script::FakeScriptOs(&g_transcript);
  return g_os;
}
size_t TestScriptErrorCount() { return g_os != nullptr ? g_os->errors.size() : 0; }
std::string TestScriptError(size_t index) {
  if (g_os == nullptr || index >= g_os->errors.size()) return {};
  const script::ScriptErrorReport& r = g_os->errors[index];
  return r.elementName + ":" + std::to_string(r.line) + ":" + std::to_string(r.number) + ":" + r.message;
}

void ExpectNoScriptErrors(std::source_location where) {
  for (size_t i = 0; i < TestScriptErrorCount(); ++i) {
    ADD_FAILURE_AT(where.file_name(), where.line()) << TestScriptError(i);
  }
}

}  // namespace engine
