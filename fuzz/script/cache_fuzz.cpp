// Runs a random script twice, with every statement read from the text and with every statement kept
// from its first run, and traps when the transcripts differ (host and OS calls, errors and their
// lines, the run's results, paused and waiting scripts resumed, the variables at the end).
#include <cstdint>
#include <string>
#include <vector>

#include "script/testing/driver.h"

using namespace script;

namespace {

constexpr size_t kMaxScript = 8192;  // keeps a run within the statement budget's time

bool LoadLinked(const std::string& name, std::string* bytes) {
  if (name == "a") {
    *bytes = "int inc\r\ninc = inc + 1\r\ninclude \"a\"\r\n";
  } else if (name == "b") {
    *bytes = "for inc = 1 to 3\r\nnext\r\n";
  } else {
    return false;
  }
  return true;
}

std::string Run(const std::string& script, const char* mode) {
  std::vector<std::string> options = {
      "--budget",          "2000", "--link", "a", "--link", "b", "--fire", "Bild1:-1", "--fire", "Bild1:-2",
      "--statement-cache", mode};
  return RunQscript(options, script, LoadLinked);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > kMaxScript) return 0;
  std::string script(reinterpret_cast<const char*>(data), size);
  if (Run(script, "off") != Run(script, "always")) __builtin_trap();
  return 0;
}
