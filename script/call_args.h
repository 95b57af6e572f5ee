// Reading the argument slots of command and function handlers (script/value.h): a number slot holds
// the 32-bit value, a text slot the address of a text block, an "any value" slot the address of a
// ScriptValue; an omitted argument is a null slot. Shared by commands.cpp and functions.cpp.
#pragma once
#include <cstdint>

#include "script/value.h"

namespace script {

inline bool Given(const ArgSlot* slot) { return slot != nullptr; }
inline int32_t NumberArg(const ArgSlot* slot, int32_t fallback = 0) {
  return slot == nullptr ? fallback : static_cast<int32_t>(static_cast<uint32_t>(slot->value));
}
// The text of a text slot; null for an omitted argument.
inline const char* TextArg(const ArgSlot* slot) {
  return slot == nullptr ? nullptr : reinterpret_cast<const char*>(slot->value);
}
// True when the text argument is omitted or empty.
inline bool EmptyText(const ArgSlot* slot) {
  const char* text = TextArg(slot);
  return text == nullptr || text[0] == 0;
}
inline const ScriptValue* ValueArg(const ArgSlot* slot) {
  return slot == nullptr ? nullptr : reinterpret_cast<const ScriptValue*>(slot->value);
}

}  // namespace script
