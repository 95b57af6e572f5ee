/*
 * Connects the script interpreter to the engine: interpreter requests arrive as EngineScriptHost
 * calls and go on to the Bridge functions or to the presentation's property chunks. The engine's
 * method and property records are translated once per table into thunks bound to numbered global
 * slots, so a plain function pointer can find its record again. In the other direction, the hooks
 * filled at the end create and free the per-presentation state and run scripts. A switch counter
 * and a queue in the host hold back page commands issued during a page switch, and runs outside a
 * switch drain that queue.
 */
#include "engine/script_host_engine.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/memblock.h"
#include "engine/presentation.h"
#include "qdk/qdk.h"
#include "engine/script_bridge.h"
#include "script/commands.h"
#include "script/functions.h"

namespace engine {

namespace {

// Read when a script state is created, so it has to be set before the presentations open; while it
// is null, CreateState fails.
script::ScriptOs* g_os = nullptr;
void (*g_extensionLoader)() = nullptr;
// Program-wide rather than per presentation: one successful pass through PrepareToRun serves every
// later script until TermEngine resets it.
bool g_extensionsLoaded = false;
constexpr uint32_t kMaxLinkedFileBytes = 64u << 20;
constexpr uint32_t kApplLanguageList = 19;
// Size of the local arrays that Methods and Properties hand to the bridge, so it bounds the
// records taken from one element type's table.
constexpr uint32_t kMaxTableEntries = 64;
constexpr int32_t kEventConstruct = 0;
constexpr int32_t kEventDestruct = 1;
// Negative on purpose: EventScript refuses negative numbers, so this value cannot be mistaken for
// an event with a stored script.
constexpr int32_t kEventResumeWaiting = -2;

// A block value is a 32-bit little-endian length followed by that many bytes: 03 00 00 00 61 62 63
// gives "abc". The length does not count its own four bytes, and zero bytes inside the data are
// kept.
std::string ValueBytes(const uint8_t* at) {
  uint32_t length = base::LoadLe32(at);
  return std::string(reinterpret_cast<const char*>(at + 4), std::min<uint32_t>(length, 0x7FFF0000u));
}
// Text ends at its first zero byte even when the stored length goes further: six bytes holding
// "abc", a zero and "de" give "abc". Data that may contain zeros has to be read with ValueBytes
// instead.
std::string ValueText(const uint8_t* at) {
  std::string bytes = ValueBytes(at);
  size_t zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  return bytes;
}

// --- Method tables in the interpreter's calling form: every engine method record gets a slot whose
// thunk (one per slot and argument count, 0 to kBridgeMaxArgs) finds the instance again and calls
// the engine handler with pointers to its arguments. ---
constexpr uint32_t kMethodSlots = 128;  // method records of all element types together
// Each thunk has its slot number compiled in, so a filled slot must not be moved or reused. The
// counter only grows; types met after the slots run out lose their remaining methods.
BridgeMethod g_slots[kMethodSlots] = {};
uint32_t g_slotCount = 0;

// Unpacks the interpreter's argument slots into the form the engine handlers take: args[i] points
// to the value, not the value itself. The three arrays live on this stack frame, so those pointers
// are valid only during the call.
int32_t CallSlot(uint32_t slot, script::ScriptContext* context, void* window, script::ElementRef element, script::ArgSlot* const* list,
                 uint32_t count) {
  // The interpreter's context knows its host by the base class; a script running under another
  // kind of host gets 0 and no engine call.
  auto* host = dynamic_cast<EngineScriptHost*>(context->host);
  if (host == nullptr) return 0;
  const BridgeMethod& method = g_slots[slot];
  int32_t numbers[kBridgeMaxArgs] = {};
  const char* texts[kBridgeMaxArgs] = {};
  void* args[kBridgeMaxArgs] = {};
  for (uint32_t i = 0; i < count && i < kBridgeMaxArgs; ++i) {
    // An argument without a slot leaves args[i] null, which lets the handler tell an omitted
    // argument from a zero or an empty text.
    if (list[i] == nullptr) continue;
    if (method.argTypes[i] == script::kFormText) {
      // For text the slot's value is the address of the characters, so the handler receives a
      // pointer to a char pointer.
      texts[i] = reinterpret_cast<const char*>(list[i]->value);
      args[i] = &texts[i];
    } else {
      numbers[i] = static_cast<int32_t>(static_cast<uint32_t>(list[i]->value));
      args[i] = &numbers[i];
    }
  }
  return BridgeCallMethod(host->Context(), window, element, method.entry, args);
}

// Ignores its index, so expanding it over a pack yields one ArgSlot pointer parameter per index:
// the indices 0, 1, 2 make a thunk with three arguments.
template <size_t>
using SlotArg = script::ArgSlot*;

// The handler of slot S with sizeof...(I) arguments, in the interpreter's calling convention.
template <uint32_t S, size_t... I>
int32_t SCRIPT_CALL MethodThunk(script::ScriptContext* c, void* w, script::ElementRef e, SlotArg<I>... a) {
  // The trailing null gives the array an element even when the thunk takes no arguments, since an
  // empty initializer would not compile. It is not counted in the number passed on.
  script::ArgSlot* list[] = {a..., nullptr};
  return CallSlot(S, c, w, e, list, sizeof...(I));
}
// Drops the function's type so that thunks of different argument counts fit one table. The pointer
// may therefore be called only with the argument count it was made for, which Methods records
// beside it in argCount.
template <uint32_t S, size_t... I>
void* MethodThunkOf(std::index_sequence<I...>) {
  return reinterpret_cast<void*>(&MethodThunk<S, I...>);
}
template <uint32_t S, size_t... N>
void* SlotThunk(uint32_t count, std::index_sequence<N...>) {
  // Entry N is the thunk for N arguments, so the table runs from 0 to kBridgeMaxArgs and a larger
  // count yields a null handler.
  void* table[] = {MethodThunkOf<S>(std::make_index_sequence<N>{})...};
  return count < sizeof...(N) ? table[count] : nullptr;
}
template <uint32_t S>
void* SlotThunkFor(uint32_t count) {
  return SlotThunk<S>(count, std::make_index_sequence<kBridgeMaxArgs + 1>{});
}
// Turns a slot number known only at run time into a thunk whose slot is a template argument. The
// first table picks the slot and SlotThunk's table picks the argument count, so every combination
// is instantiated at compile time.
template <size_t... S>
void* ThunkOf(uint32_t slot, uint32_t count, std::index_sequence<S...>) {
  using Maker = void* (*)(uint32_t);
  static constexpr Maker kMakers[] = {&SlotThunkFor<static_cast<uint32_t>(S)>...};
  return slot < sizeof...(S) ? kMakers[slot](count) : nullptr;
}

// --- Computed properties in the interpreter's getter and setter form: one slot per engine record,
// whose getter stores a number or the address of a text and whose setter passes the value on (a
// read-only property gives 21305). A getter failure that is no message number reads as 2563. ---
constexpr uint32_t kPropertySlots = 128;  // computed properties of all element types together
constexpr int32_t kMsgBadMember = 2563;
// The engine's own property record and the value form the interpreter expects. The form decides
// whether the value is treated as an address or as a 32-bit number.
struct PropertySlot {
  const void* entry = nullptr;
  uint32_t form = 0;
};
PropertySlot g_propertySlots[kPropertySlots] = {};
uint32_t g_propertySlotCount = 0;

// Shared body of the getter thunks. A text result is stored as an address without copying the
// characters; a number is cut to 32 bits, and value must point to storage of the matching kind.
int32_t GetSlot(uint32_t slot, script::ScriptContext* context, script::ElementRef element, void* value) {
  auto* host = dynamic_cast<EngineScriptHost*>(context->host);
  if (host == nullptr) return kMsgBadMember;
  uintptr_t v = 0;
  int32_t r = BridgeGetProperty(host->Context(), element, g_propertySlots[slot].entry, &v);
  // Codes from 20000 up and from 2304 to 2815 pass through as message numbers, so 21305 stays
  // 21305. Anything else that is not zero, such as 5 or -1, becomes 2563.
  if (r != 0) return r >= 20000 || (r >= 0x900 && r <= 0xAFF) ? r : kMsgBadMember;
  if (g_propertySlots[slot].form == script::kFormText) {
    *static_cast<const char**>(value) = reinterpret_cast<const char*>(v);
  } else {
    *static_cast<int32_t*>(value) = static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  return 0;
}
int32_t SetSlot(uint32_t slot, script::ScriptContext* context, script::ElementRef element, uintptr_t value) {
  auto* host = dynamic_cast<EngineScriptHost*>(context->host);
  if (host == nullptr) return kMsgBadMember;
  // Clears the upper half of a number on 64-bit builds, so a sign-extended -1 arrives as
  // 0xFFFFFFFF. A text value is an address and has to keep its full width.
  if (g_propertySlots[slot].form != script::kFormText) value = static_cast<uint32_t>(value);
  return BridgeSetProperty(host->Context(), element, g_propertySlots[slot].entry, value);
}
template <uint32_t S>
int32_t GetterThunk(script::ScriptContext* c, script::ElementRef e, void* value) { return GetSlot(S, c, e, value); }
template <uint32_t S>
int32_t SetterThunk(script::ScriptContext* c, script::ElementRef e, uintptr_t value) { return SetSlot(S, c, e, value); }
// Yields the getter and setter for one slot as integers, the form the property entry's words take.
// Both are 0 for a slot beyond the table.
template <size_t... S>
void AccessorsOf(uint32_t slot, uintptr_t* getter, uintptr_t* setter, std::index_sequence<S...>) {
  static constexpr script::ScriptGetter kGetters[] = {&GetterThunk<static_cast<uint32_t>(S)>...};
  static constexpr script::ScriptSetter kSetters[] = {&SetterThunk<static_cast<uint32_t>(S)>...};
  *getter = slot < sizeof...(S) ? reinterpret_cast<uintptr_t>(kGetters[slot]) : 0;
  *setter = slot < sizeof...(S) ? reinterpret_cast<uintptr_t>(kSetters[slot]) : 0;
}

// One element type's methods as the interpreter reads them: pointers[i] refers to records[i], and
// names holds the matching names in the same order, each ended by a zero, with an empty name
// closing the list.
struct AdaptedMethods {
  std::vector<script::BuiltinFunctionEntry> records;
  std::vector<const script::ScriptMethodEntry*> pointers;
  std::string names;
};
// Property counterpart of AdaptedMethods, with the entries stored by value. Entries hold raw
// addresses into subForms, so both have to live equally long.
struct AdaptedProperties {
  std::string names;
  std::vector<script::ScriptPropertyEntry> entries;
  std::list<std::vector<uint32_t>> subForms;  // stable addresses
};

// The interpreter's sub-attribute pairs {form, descriptor property} of an engine sub-record, whose
// pairs carry the value type in the second byte of their kind word.
uintptr_t SubForms(AdaptedProperties* adapted, const BridgeProperty& property) {
  const auto* pairs = static_cast<const uint32_t*>(property.subEntries);  // {kind, property} records
  std::vector<uint32_t>& forms = adapted->subForms.emplace_back();
  // The names are packed one after another and end with an empty one; the pairs have no count of
  // their own and advance in step with the names.
  for (const char* n = property.subNames; n != nullptr && *n != 0; n += std::strlen(n) + 1, pairs += 2) {
    // A kind word of 0x0201 gives form 2: the shift drops the low byte and the mask drops
    // everything above the second.
    forms.push_back((pairs[0] >> 8) & 0xFF);
    forms.push_back(pairs[1]);
  }
  return reinterpret_cast<uintptr_t>(forms.data());
}
// Keyed by the table address the bridge reports, so elements that share a table share one
// translation and use up slots once. The returned tables point into these objects, which is why
// nothing here erases them.
std::map<const void*, std::unique_ptr<AdaptedMethods>> g_methods;
std::map<const void*, std::unique_ptr<AdaptedProperties>> g_properties;

}  // namespace

// --- The host ---

script::ScriptPresentationInfo EngineScriptHost::PresentationInfo() {
  engine::PresentationInfo info;
  script::ScriptPresentationInfo out;
  // Here a nonzero result means success, unlike the status codes elsewhere. On failure the
  // interpreter gets the structure's default values.
  if (GetPresentationInfo(context_, &info) != 0) {
    out.pageWidth = static_cast<int32_t>(info.width);
    out.pageHeight = static_cast<int32_t>(info.height);
    out.styleFlags = info.style;
    out.background = static_cast<int32_t>(info.background);
  }
  return out;
}
void* EngineScriptHost::Window() { return context_->window; }
script::ElementRef EngineScriptHost::FindElementByName(const char* name, uint32_t tag) {
  return BridgeFindByName(context_, name, tag);
}
script::ElementRef EngineScriptHost::MainElement() { return context_->presentationElementSequence; }
bool EngineScriptHost::ElementAlive(script::ElementRef element) { return BridgeAlive(context_, element); }
uint32_t EngineScriptHost::ElementTag(script::ElementRef element) { return BridgeTag(context_, element); }
uint32_t EngineScriptHost::ElementFlags(script::ElementRef element) { return BridgeFlags(context_, element); }
void EngineScriptHost::ChangeElementFlags(script::ElementRef element, uint32_t set, uint32_t clear) {
  BridgeChangeFlags(context_, element, set, clear);
}
void EngineScriptHost::StopAllScriptTimers() { BridgeStopAllScriptTimers(context_); }

script::ScriptMethodTable EngineScriptHost::Methods(script::ElementRef element) {
  const char* names = nullptr;
  const void* key = nullptr;
  uint32_t count = 0;
  BridgeMethod methods[kMaxTableEntries];
  // Runs on every call because it supplies the cache key; the records it copies are used only the
  // first time a key is seen.
  if (!BridgeMethods(context_, element, &names, &key, &count, methods, kMaxTableEntries)) return {};
  auto& adapted = g_methods[key];
  if (adapted == nullptr) {
    adapted = std::make_unique<AdaptedMethods>();
    adapted->records.reserve(count);  // the pointers below stay valid
    const char* p = names;
    // The name pointer moves in the loop header, so it stays level with i even when a record is
    // skipped with continue.
    for (uint32_t i = 0; i < count; ++i, p += std::strlen(p) + 1) {
      // A method without a slot is left out (the script then names an unknown member).
      if (g_slotCount >= kMethodSlots) continue;
      script::BuiltinFunctionEntry& r = adapted->records.emplace_back();
      r.resultType = 0;
      r.argCount = methods[i].argCount;
      for (uint32_t a = 0; a < r.argCount; ++a) r.argTypes[a] = methods[i].argTypes[a];
      // The record has to be stored under the same number the thunk is built for, so the counter
      // moves on only after both steps.
      g_slots[g_slotCount] = methods[i];
      r.handler = ThunkOf(g_slotCount, r.argCount, std::make_index_sequence<kMethodSlots>{});
      ++g_slotCount;
      adapted->names.append(p);
      adapted->names.push_back('\0');
    }
    adapted->names.push_back('\0');
    // Done after the last record is added, and records must not grow afterwards, or these pointers
    // would dangle.
    for (auto& r : adapted->records) adapted->pointers.push_back(&r);
  }
  return {adapted->names.c_str(), adapted->pointers.data()};
}

// Stored and descriptor attributes carry over; computed ones get thunks of the interpreter's form
// around the engine's getter and setter (left out once the slots run out).
script::ScriptPropertyTable EngineScriptHost::Properties(script::ElementRef element) {
  // Works like Methods, with a cache and a slot pool of its own. The low byte of kind selects the
  // translation: 1 is computed and uses a slot, 2 lies inside a descriptor, and other kinds need
  // no more than the fields set for all of them.
  const char* names = nullptr;
  const void* key = nullptr;
  uint32_t count = 0;
  BridgeProperty properties[kMaxTableEntries];
  if (!BridgeProperties(context_, element, &names, &key, &count, properties, kMaxTableEntries)) return {};
  auto& adapted = g_properties[key];
  if (adapted == nullptr) {
    adapted = std::make_unique<AdaptedProperties>();
    const char* p = names;
    for (uint32_t i = 0; i < count; ++i, p += std::strlen(p) + 1) {
      const BridgeProperty& b = properties[i];
      script::ScriptPropertyEntry e;
      e.kind = b.kind;
      e.ownerTag = b.ownerTag;
      e.propertyId = b.property;
      if ((b.kind & 0xFF) == 1) {
        // Skips the entry together with its name, because the interpreter matches names and
        // entries by position.
        if (g_propertySlotCount >= kPropertySlots) continue;
        // The second byte of kind is the value form, so kind 0x0201 is a computed property of form
        // 2.
        g_propertySlots[g_propertySlotCount] = PropertySlot{b.entry, (b.kind >> 8) & 0xFF};
        AccessorsOf(g_propertySlotCount, &e.word3, &e.word4, std::make_index_sequence<kPropertySlots>{});
        // A read-only property keeps its setter thunk: the engine answers 21305.
        ++g_propertySlotCount;
      } else if ((b.kind & 0xFF) == 2) {
        // For a descriptor property the three words mean descriptor type, form pairs and
        // sub-names. Without its own pairs or names, the word is set to kLanguageSlots instead.
        // The sub-names are referenced and not copied, so the engine's string has to stay in
        // place.
        e.word3 = b.descType;
        e.word4 = b.subEntries != nullptr ? SubForms(adapted.get(), b) : script::kLanguageSlots;
        e.word5 = b.subNames != nullptr ? reinterpret_cast<uintptr_t>(b.subNames) : script::kLanguageSlots;
      }
      adapted->entries.push_back(e);
      adapted->names.append(p);
      adapted->names.push_back('\0');
    }
    adapted->names.push_back('\0');
  }
  return {adapted->names.c_str(), adapted->entries.data()};
}

// A number is the four little-endian bytes at the property's value. When the property is absent
// the result is false and *value keeps what it had, so callers must test the result first.
bool EngineScriptHost::ReadNumber(script::ElementRef element, uint32_t property, int32_t* value) {
  const uint8_t* at = qdk::QueryTagParamExists(BridgeChunk(context_, element), property);
  if (at == nullptr) return false;
  *value = static_cast<int32_t>(base::LoadLe32(at));
  return true;
}
bool EngineScriptHost::ReadText(script::ElementRef element, uint32_t property, std::string* text) {
  const uint8_t* at = qdk::QueryTagParamExists(BridgeChunk(context_, element), property);
  if (at == nullptr) return false;
  *text = ValueText(at);
  return true;
}
// Keeps the bytes after an embedded zero, which ReadText would cut off.
bool EngineScriptHost::ReadRaw(script::ElementRef element, uint32_t property, std::vector<uint8_t>* bytes) {
  const uint8_t* at = qdk::QueryTagParamExists(BridgeChunk(context_, element), property);
  if (at == nullptr) return false;
  std::string b = ValueBytes(at);
  bytes->assign(b.begin(), b.end());
  return true;
}
// Two lookups: the property yields the descriptor, then the descriptor is searched for
// descProperty under descType. Failing either one gives false and leaves the output untouched.
bool EngineScriptHost::ReadDescNumber(script::ElementRef element, uint32_t property, uint32_t descType,
                                      uint32_t descProperty, int32_t* value) {
  const uint8_t* desc = qdk::QueryTagParamExists(BridgeChunk(context_, element), property);
  const uint8_t* at = desc != nullptr ? qdk::QueryDescParamExists(desc, descProperty, descType) : nullptr;
  if (at == nullptr) return false;
  *value = static_cast<int32_t>(base::LoadLe32(at));
  return true;
}
bool EngineScriptHost::ReadDescText(script::ElementRef element, uint32_t property, uint32_t descType,
                                    uint32_t descProperty, std::string* text) {
  const uint8_t* desc = qdk::QueryTagParamExists(BridgeChunk(context_, element), property);
  const uint8_t* at = desc != nullptr ? qdk::QueryDescParamExists(desc, descProperty, descType) : nullptr;
  if (at == nullptr) return false;
  *text = ValueText(at);
  return true;
}

uint32_t EngineScriptHost::WriteNumber(script::ElementRef element, uint32_t property, int32_t value) {
  // The null block marks a plain number; a negative value travels as its 32-bit pattern, so -1
  // becomes 0xFFFFFFFF.
  return BridgeWriteProperty(context_, element, property, nullptr, static_cast<uint32_t>(value));
}
// Null is written as an empty text and does not remove the property. The temporary block belongs
// to this method and is freed whether or not the write succeeded.
uint32_t EngineScriptHost::WriteText(script::ElementRef element, uint32_t property, const char* text) {
  void* block = qdk::MakeQdkText(text != nullptr ? text : "");
  if (block == nullptr) return base::kFail;
  uint32_t result = BridgeWriteProperty(context_, element, property, block, 0);
  base::OwnFreeMem(block);
  return result;
}
uint32_t EngineScriptHost::WriteRaw(script::ElementRef element, uint32_t property, const std::vector<uint8_t>& bytes) {
  void* block = qdk::MakeQdkData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (block == nullptr) return base::kFail;
  uint32_t result = BridgeWriteProperty(context_, element, property, block, 0);
  base::OwnFreeMem(block);
  return result;
}
// Changes one entry by rewriting the whole descriptor: copy the present one, or start an empty
// one, insert the entry, then write the result back as the property's value. Other entries survive
// because the copy carries them along. If block is null, number must not be, since it is then
// dereferenced.
uint32_t EngineScriptHost::WriteDesc(script::ElementRef element, uint32_t property, uint32_t descType,
                                     uint32_t descProperty, const void* block, const int32_t* number) {
  const uint8_t* old = qdk::QueryTagParamExists(BridgeChunk(context_, element), property);
  // The stored length leaves out its own four bytes, so a descriptor of length 20 needs 24 bytes
  // copied.
  void* desc = old != nullptr ? base::CopyDataMem(old, 0, static_cast<int32_t>(base::LoadLe32(old) + 4)) : qdk::CreateEmptyDesc();
  if (desc == nullptr) return base::kFail;
  // The insert takes the address of desc and may change it, so the write and the free below have
  // to use the variable as it stands afterwards.
  base::StatusCode status = block != nullptr
                          ? qdk::InsertDescParam(&desc, descProperty, qdk::QdkValue(block), descType)
                          : qdk::InsertDescParam(&desc, descProperty, qdk::QdkValue(static_cast<uint32_t>(*number)), descType);
  uint32_t result = status == base::kSuccess ? BridgeWriteProperty(context_, element, property, desc, 0) : status;
  base::OwnFreeMem(desc);
  return result;
}
uint32_t EngineScriptHost::WriteDescNumber(script::ElementRef element, uint32_t property, uint32_t descType,
                                           uint32_t descProperty, int32_t value) {
  return WriteDesc(element, property, descType, descProperty, nullptr, &value);
}
uint32_t EngineScriptHost::WriteDescText(script::ElementRef element, uint32_t property, uint32_t descType,
                                         uint32_t descProperty, const char* text) {
  void* block = qdk::MakeQdkText(text != nullptr ? text : "");
  if (block == nullptr) return base::kFail;
  uint32_t result = WriteDesc(element, property, descType, descProperty, block, nullptr);
  base::OwnFreeMem(block);
  return result;
}

// Uses ValueBytes so that zeros between the names are kept; ValueText would return just the first
// one.
bool EngineScriptHost::LanguageNames(std::string* names) {
  const uint8_t* at = qdk::QueryTagParamExists(context_->presentationChunk, kApplLanguageList);
  if (at == nullptr) return false;
  *names = ValueBytes(at);
  return true;
}

bool EngineScriptHost::EventScript(script::ElementRef element, int32_t event, std::string* text) {
  // The event number doubles as the descriptor's property number. A negative one, such as the
  // resume value -2, would turn into a huge unsigned number in the cast below.
  if (event < 0) return false;
  const uint8_t* desc = qdk::QueryTagParamExists(BridgeChunk(context_, element), qdk::kPropScripts);
  const uint8_t* at = desc != nullptr ? qdk::QueryDescParamExists(desc, static_cast<uint32_t>(event), qdk::kDescEvents) : nullptr;
  if (at == nullptr) return false;
  *text = ValueText(at);
  return true;
}

// Reads the whole file into bytes and returns 0. Use bytes only after a 0 result, because a failed
// read leaves it already resized.
uint32_t EngineScriptHost::LoadLinkedFile(const char* name, std::string* bytes) {
  std::string path;
  if (!ResolvePath(name, &path)) return base::kFail;
  std::ifstream in(path, std::ios::binary);
  if (!in) return base::kFail;
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // Checked before any memory is set aside; the limit is 67,108,864 bytes, and a stream that
  // cannot tell its position reports -1 and fails here too.
  if (size < 0 || static_cast<uint64_t>(size) > kMaxLinkedFileBytes) return base::kFail;
  in.seekg(0);
  bytes->resize(static_cast<size_t>(size));
  // An empty file skips the read and succeeds with empty bytes.
  if (size > 0 && !in.read(bytes->data(), size)) return base::kFail;
  return 0;
}

uint32_t EngineScriptHost::StartElementTimer(script::ElementRef element, uint32_t kind, uint32_t delayMs) {
  return BridgeStartTimer(context_, element, kind, delayMs);
}
void EngineScriptHost::StopElementTimer(script::ElementRef element, uint32_t timer) {
  BridgeStopTimer(context_, element, timer);
}

int32_t EngineScriptHost::LastPageIndex() { return context_->lastPageIndex; }
// An entry without a name counts as missing, while one without flags reads as flags 0. Offset 0 is
// the directory's answer for an index it does not hold, which lets callers walk upwards until
// false.
bool EngineScriptHost::PageEntry(int32_t index, std::string* name, uint32_t* flags) {
  if (context_->pageDirectory == nullptr || index < 0) return false;
  uint32_t offset = qdk::QueryDescListOffset(context_->pageDirectory, static_cast<uint32_t>(index));
  if (offset == 0) return false;
  const uint8_t* entry = context_->pageDirectory + offset;
  const uint8_t* n = qdk::QueryDescParamExists(entry, kPageEntryName, qdk::kDescPageEntry);
  if (n == nullptr) return false;
  *name = ValueText(n);
  const uint8_t* f = qdk::QueryDescParamExists(entry, kPageEntryFlags, qdk::kDescPageEntry);
  *flags = f != nullptr ? base::LoadLe32(f) : 0;
  return true;
}
int32_t EngineScriptHost::FindPageIndex(const char* name) { return engine::FindPageIndex(context_, name); }
std::string EngineScriptHost::CurrentPageName() {
  // Building a std::string from a null pointer is undefined, so a presentation with no current
  // page gives an empty name.
  return context_->currentPageName != nullptr ? context_->currentPageName : "";
}
void EngineScriptHost::SetCurrentPage(const char* name) { BridgeSetCurrentPage(context_, name); }
bool EngineScriptHost::PopPageHistory() { return BridgePopPageHistory(context_); }
uint32_t EngineScriptHost::ShowCurrentPage(int32_t effect, int32_t speed) {
  // While attaching, nothing is drawn: the command succeeds when the chosen name is in the page
  // directory, and the attaching code shows that page later.
  if (attaching_) return FindPageIndex(CurrentPageName().c_str()) >= 0 ? 0 : script::kScriptNoPage;
  BeginSwitch();
  int32_t result = BridgeShowCurrentPage(context_, effect, speed);
  EndSwitch();
  // The counter may still be above 0 when this switch was started inside another one; then the
  // outermost call drains the queue. The result was taken beforehand, so it describes this switch
  // and not the page commands run afterwards.
  if (!Switching()) {
    EngineScriptState* state = ScriptStateOf(context_);
    if (state != nullptr) RunDeferredPageRequests(state->script);
  }
  return result != 0 ? 0 : script::kScriptNoPage;
}
// True means the request was copied into the queue and will run later; false means no switch is
// under way and nothing was kept.
bool EngineScriptHost::DeferPageRequest(const script::ScriptPageRequest& request) {
  if (!Switching()) return false;
  deferred_.push_back(request);
  return true;
}
void EngineScriptHost::RunDeferredPageRequests(script::ScriptContext* script) {
  while (!deferred_.empty() && script != nullptr && !Switching()) {
    // Copied and removed before it runs, because a request that shows a page re-enters this method
    // through ShowCurrentPage. Left at the front, it would run again there. Requests run in the
    // order they were made.
    script::ScriptPageRequest request = deferred_.front();
    deferred_.pop_front();
    script::RunPageRequest(script, request);
  }
}
uint32_t EngineScriptHost::AddLayerPage(const char* name, uint32_t layer) {
  // The bridge numbers the foreground layer 0 and any other layer 1. Its 0 means success here, the
  // reverse of BridgeShowCurrentPage.
  return BridgeAddLayerPage(context_, name, layer == script::kLayerForeground ? 0 : 1) == 0 ? 0 : script::kScriptNoPage;
}
void EngineScriptHost::RemoveLayerPage(const char* name, uint32_t layer) {
  BridgeRemoveLayerPage(context_, name, layer == script::kLayerForeground ? 0 : 1);
}
bool EngineScriptHost::TransitionsRunning() { return context_->runningTransitions > 0; }
void EngineScriptHost::PostExit() { BridgePostMessage(context_, true); }
void EngineScriptHost::PostLoadDialog() { BridgePostMessage(context_, false); }
void EngineScriptHost::SetCursorState(uint32_t state) { BridgeSetCursor(context_, state); }
int32_t EngineScriptHost::LastKey() { return static_cast<int32_t>(context_->lastKey); }
bool EngineScriptHost::PresentationTitle(std::string* title) {
  // The first call, without a buffer, asks for the size needed; 0 means there is no title.
  uint32_t size = GetPresentationTitle(context_, nullptr, 0);
  if (size == 0) return false;
  std::vector<char> buffer(size);
  GetPresentationTitle(context_, buffer.data(), size);
  *title = buffer.data();
  return true;
}
bool EngineScriptHost::ResolvePath(const char* name, std::string* path) {
  std::string n = name != nullptr ? name : "";
  bool absolute = (!n.empty() && (n[0] == '\\' || n[0] == '/')) || (n.size() > 1 && n[1] == ':');
  if (absolute || context_->fileName == nullptr) {
    *path = n;
  } else {
    std::string base = context_->fileName;
    size_t slash = base.find_last_of("\\/");
    *path = (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + n;
  }
  // Leaves room for the terminating zero within Windows' classic limit of 260 characters, so 259
  // is the longest path accepted. The path is filled in even when the result is false.
  return path->size() < 260;
}
void EngineScriptHost::ShowErrorBox(uint32_t titleNumber, uint32_t textNumber) {
  const EnginePlatform& p = Platform();
  if (p.messageBox == nullptr) return;
  // Zeroed so that the box still appears, with empty texts, when the platform has no string
  // loader.
  char title[256] = {}, text[512] = {};
  if (p.loadString != nullptr) {
    p.loadString(titleNumber, title, sizeof title);
    p.loadString(textNumber, text, sizeof text);
  }
  p.messageBox(context_->window, text, title, 0x10);
}

bool EngineScriptHost::Trusted() {
  if (context_->source != kSourceControlFile) return true;
  return context_->hostFileProvider != nullptr && context_->hostFileProvider->LocalAddress();
}

// --- Hooks ---

EngineScriptState* ScriptStateOf(PresentationContext* context) {
  // Slot 0 is an untyped pointer that CreateState fills. A null context is accepted, so callers
  // need test only the returned state.
  return context != nullptr ? static_cast<EngineScriptState*>(context->scriptTables[0]) : nullptr;
}
void SetEngineScriptOs(script::ScriptOs* os) { g_os = os; }
void SetScriptExtensionLoader(void (*loader)()) { g_extensionLoader = loader; }
script::ScriptOs* EngineScriptOs() { return g_os; }

namespace {

base::StatusCode InitEngine() {
  return script::InitScriptEngine(script::PlayerCommandTable(), script::BuiltinFunctionTable()) == 0 ? base::kSuccess : base::kFail;
}
void TermEngine() {
  // Lets the loader run again after the engine is next started.
  g_extensionsLoaded = false;
  script::ReleaseAllLineFiles();
  script::TermScriptEngine();
}
// Loads the extension libraries once, before the first script of a trusted presentation.
void PrepareToRun(EngineScriptState* state) {
  // A presentation that fails the Trusted() test leaves the flag unset, so a later one that passes
  // can still trigger the load.
  if (g_extensionsLoaded || g_extensionLoader == nullptr || !state->host.Trusted()) return;
  // Set before the call, so a script run started from within the loader does not load a second
  // time.
  g_extensionsLoaded = true;
  g_extensionLoader();
}

// The state is allocated first because the interpreter context takes the host's address, which
// must then stay fixed. Ownership passes to the context's slot at the very end; on an earlier
// failure the unique_ptr frees it. Call FreeState before creating another state for the same
// context.
base::StatusCode CreateState(PresentationContext* context) {
  if (g_os == nullptr || context == nullptr) return base::kFail;
  auto state = std::make_unique<EngineScriptState>(context);
  state->script = script::CreateSymbolTable(&state->host, g_os);
  if (state->script == nullptr) return base::kFail;
  context->scriptTables[0] = state.release();
  return base::kSuccess;
}
void FreeState(PresentationContext* context) {
  EngineScriptState* state = ScriptStateOf(context);
  if (state == nullptr) return;
  // Emptied first, so anything that looks up the state during the teardown finds none. The script
  // goes before the state because it was created with a pointer to the host inside it.
  context->scriptTables[0] = nullptr;
  script::FreeSymbolTable(state->script);
  delete state;
}
int32_t RunEvent(PresentationContext* context, void*, ElementInstance* instance, int32_t event) {
  EngineScriptState* state = ScriptStateOf(context);
  if (state == nullptr || instance == nullptr) return 0;
  uint32_t sequence = BridgeSequence(instance);
  // onConstruct and onDestruct run inside a page switch: their page commands wait until it ends
  // (the end of the script run or page command that caused it, or the next event). The presentation
  // element's onConstruct runs before the first page is shown: its page commands choose that page.
  PrepareToRun(state);
  // All three conditions matter: a construct event of another element, or one arriving once a page
  // is current, belongs to a page switch instead.
  bool attaching = event == kEventConstruct && sequence == context->presentationElementSequence &&
                   context->currentPageSequence == 0;
  bool inSwitch = !attaching && (event == kEventConstruct || event == kEventDestruct);
  // Raises the counter during the script so DeferPageRequest keeps its page commands. Inside
  // ShowCurrentPage it goes from 1 to 2 and back to 1, and the queue is drained when that call
  // brings it to 0.
  if (inSwitch) state->host.BeginSwitch();
  state->host.SetAttaching(attaching);
  int32_t result = script::RunEventScript(state->script, sequence, event);
  state->host.SetAttaching(false);
  // Does not drain the queue here, because the switch that raised this event may still be
  // destroying or building elements.
  if (inSwitch) {
    state->host.EndSwitch();
  } else if (!attaching) {
    state->host.RunDeferredPageRequests(state->script);
  }
  return result;
}
int32_t RunLink(PresentationContext* context, void*, ElementInstance*, const char* text) {
  EngineScriptState* state = ScriptStateOf(context);
  if (state == nullptr || text == nullptr) return 0;
  PrepareToRun(state);
  int32_t result = script::RunStatements(state->script, text, static_cast<uint32_t>(std::strlen(text)));
  // Also picks up requests left over from earlier construct or destruct events, unless a switch is
  // still running.
  state->host.RunDeferredPageRequests(state->script);
  return result;
}

}  // namespace

// Meant to be called after each transition ends. With two running, the first call still counts one
// and returns 0; the second finds none and resumes the script. The waiting flag is tested first,
// so calls with nothing to resume cost little.
int32_t ResumeScriptAfterTransitions(PresentationContext* context) {
  EngineScriptState* state = ScriptStateOf(context);
  if (state == nullptr || state->script == nullptr || !state->script->waiting) return 0;
  if (state->host.TransitionsRunning()) return 0;
  PrepareToRun(state);
  // The paused script is found through the script context, so the main element is passed whichever
  // element started it.
  int32_t result = script::RunEventScript(state->script, state->host.MainElement(), kEventResumeWaiting);
  state->host.RunDeferredPageRequests(state->script);
  return result;
}

// The functions stored here are local to this source file, so the engine can reach them only
// through this table.
void FillScriptHooks(EngineHooks* hooks) {
  hooks->initScriptEngine = InitEngine;
  hooks->termScriptEngine = TermEngine;
  hooks->createScriptState = CreateState;
  hooks->freeScriptState = FreeState;
  hooks->runEventScript = RunEvent;
}
void FillScriptExtensions(EngineExtensions* extensions) {
  extensions->runStatements = RunLink;
  extensions->resumeWaitingScript = ResumeScriptAfterTransitions;
}

// Copies the first four bytes of the variable's element 0. When the presentation has no script
// state or no such variable, the result is false and *value is unchanged.
bool ScriptVariableNumber(PresentationContext* context, const char* name, int32_t* value) {
  EngineScriptState* state = ScriptStateOf(context);
  script::ScriptVariable variable;
  if (state == nullptr || !script::FindVariable(state->script, name, &variable)) return false;
  std::memcpy(value, script::VariableElement(state->script, variable, 0), sizeof *value);
  return true;
}

}  // namespace engine
