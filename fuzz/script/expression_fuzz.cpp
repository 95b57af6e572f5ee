// Evaluates a random text as an expression of every wanted type.
#include <cstdint>
#include <string>

#include "fuzz/script/fuzz_common.h"

using namespace base;
using namespace script;

// Cuts the input at its first zero byte and evaluates that text once per wanted type, all in one
// world. A conversion that reports success must deliver a text, and expressionDepth must return to
// 0 after each attempt, failed ones included.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzScriptWorld world;
  std::string text(reinterpret_cast<const char*>(data), size);
  text.resize(text.find('\0') == std::string::npos ? text.size() : text.find('\0'));
  for (uint32_t wanted : {kValueAny, kValueInt, kValueText, kValueFloat, kValueDate}) {
    ScriptToken token;
    token.text = text.c_str();
    token.elementSequence = 3;
    if (EvaluateExpression(world.context, &token, kTokLineEnd, wanted) == 0) {
      char* out = nullptr;
      if (ValueToString(world.context, &token.value, &out) == 0 && out == nullptr) __builtin_trap();
      FreeValue(&token.value);
    }
    if (world.context->expressionDepth != 0) __builtin_trap();
  }
  return 0;
}
