// The player's commands and built-in functions with random arguments: each input picks entries of
// the two tables and fills their declared arguments with omitted slots, extreme numbers, random or
// long texts and values of every type; the handlers are called directly, and the same choices are
// run once more as a generated script through the interpreter. Text results must lie in the script
// text buffer within its 4,095 characters.
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "base/random.h"
#include "script/calls.h"
#include "script/commands.h"
#include "script/functions.h"
#include "script/interpreter.h"
#include "script/testing/fake_presentation.h"

using namespace base;
using namespace script;

namespace {

// Turns the input into picks from the command and function tables, calls each picked handler
// directly, and collects a script line for the same entry. The collected script runs once at the
// end, in the context the direct calls have already used. One Reader cursor feeds both, so a
// script line draws its arguments from the bytes behind those of the direct call.
struct Reader {
  const uint8_t* data;
  size_t size;
  size_t at = 0;
  // Past the end this gives 0, which makes Number return 0 and Text an empty string.
  uint8_t Byte() { return at < size ? data[at++] : 0; }
  int32_t Number() {
    static const int32_t kSpecial[] = {0, 1, -1, 2, 5, 17, 18, 25, 255, 256, 4095, 4096, INT32_MAX, INT32_MIN, 0x10000};
    uint8_t b = Byte();
    // The lower half of the byte range picks a boundary value: 27 % 15 = 12 gives INT32_MAX.
    // Larger bytes announce four raw bytes, high byte first.
    if (b < 128) return kSpecial[b % (sizeof kSpecial / sizeof kSpecial[0])];
    int32_t v = 0;
    for (int i = 0; i < 4; ++i) v = static_cast<int32_t>(static_cast<uint32_t>(v) << 8 | Byte());
    return v;
  }
  std::string Text() {
    uint8_t b = Byte();
    // 5,000 digits exceed the 4,095 characters allowed for a text result.
    if (b == 255) return std::string(5000, static_cast<char>('0' + Byte() % 10));
    std::string s;
    for (uint8_t n = b % 24; n > 0; --n) {
      char c = static_cast<char>(Byte());
      // Zero bytes are replaced so that the text's length as a C string equals its stored size.
      s += c == 0 ? '\r' : c;
    }
    return s;
  }
};

// A text block owned like the interpreter's argument texts.
uintptr_t TextBlock(const std::string& s) {
  return reinterpret_cast<uintptr_t>(NewTextBlock(s.data(), static_cast<uint32_t>(s.size())));
}

struct World {
  World() {
    InitScriptEngine(PlayerCommandTable(), BuiltinFunctionTable());
    os.files["C:\\pres\\a.txt"] = {'a', '\r', '\n', 'b', '\r', '\n'};
    os.files["a.txt"] = {'x', 'y'};
    os.resources[1] = {'r', '\r', '\n'};
    context = CreateSymbolTable(&host, &os);
    host.context = context;
    context->statementBudget = 500;
    context->textLimit = 1u << 16;
  }
  ~World() {
    FreeSymbolTable(context);
    TermScriptEngine();
    ReleaseAllLineFiles();
  }
  Transcript transcript;
  FakePresentationHost host{&transcript};
  FakeSystemOs os{&transcript};
  ScriptContext* context = nullptr;
};

void CallDirect(World& w, Reader& in, const BuiltinFunctionEntry* entry, bool function) {
  ArgSlot slots[kMaxArguments];
  ArgSlot* pointers[kMaxArguments] = {};
  std::vector<ScriptValue*> values;
  for (uint32_t i = 0; i < entry->argCount; ++i) {
    uint8_t how = in.Byte();
    // The slot's pointer stays null, which is how the handler sees an omitted argument.
    if (how % 5 == 0) continue;  // omitted
    uint32_t type = entry->argTypes[i];
    if (type == kValueInt) {
      // The cast through uint32_t keeps a negative number from being sign-extended: -1 is stored
      // as 0xFFFFFFFF.
      slots[i] = ArgSlot{static_cast<uintptr_t>(static_cast<uint32_t>(in.Number())), 1};
    } else if (type == kValueText) {
      slots[i] = ArgSlot{TextBlock(in.Text()), 1};
    } else {
      auto* v = static_cast<ScriptValue*>(OwnAllocMem(sizeof(ScriptValue)));
      *v = ScriptValue{};
      // The same byte decides omission by its remainder of 5 and the value's type by its remainder
      // of 4: 6 is present and a float, 5 is omitted.
      switch (how % 4) {
        case 0: SetValueInt(*v, in.Number()); break;
        case 1: SetValueText(*v, reinterpret_cast<char*>(TextBlock(in.Text()))); break;
        case 2: SetValueFloat(*v, static_cast<long double>(in.Number()) / 7); break;
        default: SetValueTicks(*v, in.Byte() % 2 ? kValueDate : kValueTime, static_cast<int64_t>(in.Number()) << 20);
      }
      slots[i] = ArgSlot{reinterpret_cast<uintptr_t>(v), 1};
    }
    pointers[i] = &slots[i];
  }
  if (function) {
    ScriptToken token;
    // Functions take one argument more than commands, the token that receives their result.
    int32_t r = CallHandler(entry->handler, entry->argCount, pointers, w.context, static_cast<void*>(nullptr), &token);
    if (r == 0 && token.value.type == kValueText) {
      const char* text = ValueText(token.value);
      // The pointer itself is compared, so an equal text in another buffer also traps.
      if (text != w.context->textBuffer || std::strlen(text) > kMaxTextResult) __builtin_trap();
    }
  } else {
    CallHandler(entry->handler, entry->argCount, pointers, w.context, static_cast<void*>(nullptr));
  }
  FreeCallArguments(slots, entry->argCount, entry->argTypes);
}

// A script line calling the entry with literal arguments (some omitted).
std::string ScriptLine(Reader& in, const char* name, const BuiltinFunctionEntry* entry, bool function) {
  std::string line = function ? std::string("x = ") + name + "(" : std::string(name) + " ";
  // Further arguments of a longer entry are left out of the script line.
  uint32_t count = entry->argCount > 4 ? 4 : entry->argCount;
  for (uint32_t i = 0; i < count; ++i) {
    if (i != 0) line += ", ";
    uint8_t how = in.Byte() % 4;
    // The comma is already written, so a skipped middle argument leaves an empty place, as in "1,
    // , 2".
    if (how == 0) continue;
    if (entry->argTypes[i] == kValueText || how == 1) {
      std::string t = in.Text().substr(0, 40);
      for (char& c : t) {
        // A quote or line end would break the literal and split the line.
        if (c == '"' || c == '\r' || c == '\n') c = '_';
      }
      line += "\"" + t + "\"";
    } else {
      line += std::to_string(in.Number());
    }
  }
  return line + (function ? ")" : "");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  World w;
  Reader in{data, size};
  // A fixed seed makes an input repeat the same random numbers on each run.
  SetRandomSeed(1);
  const auto& commands = PlayerCommands();
  const auto& functions = BuiltinFunctions();
  w.host.trusted = in.Byte() % 4 != 0;
  w.host.switching = in.Byte() % 8 == 0;
  std::string script = "string x\r\n";
  for (int step = 0; step < 16 && in.at < in.size; ++step) {
    uint8_t pick = in.Byte();
    // The lowest bit chooses the table and the other bits the entry: 7 means command 3, wrapped to
    // the table's size.
    bool function = pick % 2 == 0;
    const char* name;
    const BuiltinFunctionEntry* entry;
    if (function) {
      const NamedFunction& f = functions[(pick / 2) % functions.size()];
      name = f.name;
      entry = f.entry;
    } else {
      const NamedCommand& c = commands[(pick / 2) % commands.size()];
      name = c.name;
      // CallDirect and ScriptLine read a command through the function entry type, so the two entry
      // layouts must agree in handler, argCount and argTypes.
      entry = reinterpret_cast<const BuiltinFunctionEntry*>(c.entry);
      // These two get neither a direct call nor a script line, but still use up a step.
      if (std::strcmp(name, "Pause") == 0 || std::strcmp(name, "WaitAnimation") == 0) continue;
    }
    CallDirect(w, in, entry, function);
    script += ScriptLine(in, name, entry, function) + "\r\n";
  }
  ElementRef bild1 = w.host.FindElementByName("Bild1", 0);
  if (FakeScriptHost::Element* e = w.host.Find(bild1)) e->scripts[0] = script;
  RunEventScript(w.context, bild1, 0);
  return 0;
}
