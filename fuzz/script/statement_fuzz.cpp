// Runs a random script as an event script, then as a link text, with a statement budget; resumes
// paused and waiting scripts.
#include <cstdint>
#include <string>

#include "fuzz/script/fuzz_common.h"

using namespace base;
using namespace script;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzScriptWorld world;
  std::string text(reinterpret_cast<const char*>(data), size);
  world.host.FindNamed("Bild1")->scripts[0] = text;
  world.host.FindNamed("Bild1")->scripts[11] = text;
  ElementRef bild1 = world.host.FindElementByName("Bild1", 0);
  RunEventScript(world.context, bild1, 0);
  for (int i = 0; i < 4; ++i) {
    RunEventScript(world.context, bild1, -1);
    RunEventScript(world.context, bild1, -2);
  }
  RunStatements(world.context, text.data(), static_cast<uint32_t>(text.size()));
  if (world.context->runDepth != 0 || world.context->expressionDepth != 0) __builtin_trap();
  return 0;
}
