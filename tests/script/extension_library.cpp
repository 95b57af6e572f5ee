// A script-extension library built three ways for the loader's test: accepted (serves the
// interpreter and adds "Rnd" and "ExtTwice"), refused (GetServiceInfo returns 0) and one that lacks
// GetSyntaxTables.
#include <cstdint>
#include <cstring>
#include <string>

#include "script/value.h"

using namespace script;

namespace {

int32_t SCRIPT_CALL ExtRnd(void*, void*, ScriptToken* token) {
  SetValueInt(token->value, 4);  // a fixed "random" number shows that this Rnd replaced the built-in
  return 0;
}

int32_t SCRIPT_CALL ExtTwice(void*, void*, ScriptToken* token, ArgSlot* n) {
  SetValueInt(token->value, n ? 2 * static_cast<int32_t>(n->value) : -1);
  return 0;
}

const BuiltinFunctionEntry kRnd = {kValueInt, reinterpret_cast<void*>(&ExtRnd), 0, {}};
const BuiltinFunctionEntry kTwice = {kValueInt, reinterpret_cast<void*>(&ExtTwice), 1, {kValueInt}};

[[maybe_unused]] const std::string& List() {
  static const std::string list = [] {
    std::string l;
    for (auto [name, entry] : {std::pair<const char*, const void*>{"Rnd", &kRnd}, {"ExtTwice", &kTwice}}) {
      l += name;
      l.push_back(0);
      l.append(reinterpret_cast<const char*>(&entry), sizeof entry);
    }
    l.push_back(0);
    return l;
  }();
  return list;
}

}  // namespace

extern "C" __declspec(dllexport) int32_t __cdecl GetServiceInfo(uint32_t version, uint32_t) {
#if defined(QDL_KIND_refused)
  return 0;
#else
  return version == 4 ? 1 : 0;
#endif
}

#if !defined(QDL_KIND_noexport)
extern "C" __declspec(dllexport) int32_t __cdecl GetSyntaxTables(const char** table, uint32_t* count) {
  *table = List().c_str();
  *count = 2;
  return 0;
}
#endif
