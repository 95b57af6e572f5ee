// Reads every token of a random text with the resolving token reader.
#include <cstdint>
#include <string>

#include "fuzz/script/fuzz_common.h"

using namespace base;
using namespace script;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzScriptWorld world;
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  ScriptToken token;
  token.text = text.c_str();
  for (int steps = 0; steps < 100000; ++steps) {
    uint32_t before = token.position;
    uint32_t code = NextToken(world.context, &token);
    OwnFreeMem(token.rawData);
    token.rawData = nullptr;
    if (code == kTokEnd) break;
    if (token.position <= before && text[before] != 0) __builtin_trap();  // every token advances
  }
  return 0;
}
