/*
 * Lets the script interpreter act on a presentation's elements, pages and window, and starts the
 * scripts that events, links and finished transitions call for. A run enters through
 * RunEventScript, RunLinkStatements or ResumeScriptAfterTransitions, passes through the installed
 * ScriptRuns record to the interpreter, and comes back as calls on EngineScriptHost, which names
 * elements by sequence number and looks them up anew. Page commands given during a page switch are
 * queued in the host and run once no switch is open. Each presentation keeps its state in
 * scriptTables[0], while the system services, the extension loader and the converted type tables
 * are shared. The services must be set before CreateScriptState, a replacement command table
 * before InitScripts.
 */
#include "engine/script_host.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "base/memblock.h"
#include "engine/appl_side.h"
#include "engine/element.h"
#include "engine/element_tree.h"
#include "engine/page_history.h"
#include "engine/platform.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "qdk/qdk.h"
#include "script/commands.h"
#include "script/functions.h"

namespace engine {

namespace {

script::ScriptOs* g_os = nullptr;
void (*g_extensionLoader)() = nullptr;
// Set just before the loader runs and cleared by TermScripts, so a restarted engine loads the
// libraries again.
bool g_extensionsLoaded = false;
const char* g_commandTable = nullptr;  // null: the player's
// 67,108,864 bytes; a file of exactly this size is still accepted by LoadLinkedFile.
constexpr uint32_t kMaxLinkedFileBytes = 64u << 20;
// 2563 is 0xA03, so it lies inside the range 0x900 to 0xAFF that GetAttribute passes on as a
// message number.
constexpr int32_t kMsgBadMember = 2563;  // "fehlerhaftes Objektattribut"
// The largest property id a script may write (the chunk's four presence masks).
constexpr uint32_t kMaxWritableProperty = 128;

// A value starts with its little-endian length, which is not counted in itself: 03 00 00 00 41 42
// 43 gives "ABC". The length is taken from the block, so the pointer must lead to a complete
// value.
std::string ValueBytes(const uint8_t* at) {
  uint32_t length = base::LoadLe32(at);
  return std::string(reinterpret_cast<const char*>(at + 4), std::min<uint32_t>(length, 0x7FFF0000u));
}
// Cuts at the first zero byte, so a stored length that counts the terminator does no harm: six
// bytes "ab\0cd\0" give "ab".
std::string ValueText(const uint8_t* at) {
  std::string bytes = ValueBytes(at);
  size_t zero = bytes.find('\0');
  if (zero != std::string::npos) bytes.resize(zero);
  return bytes;
}

// --- The element types' script tables in the interpreter's terms, made once per table ---

struct MethodTable {
  // Zero-terminated names one after another, ended by an empty one; name number i belongs to
  // entries[i].
  std::string names;
  std::vector<script::ElementMethod> entries;
};
// A sub-record entry points into one of the subForms vectors, so such a vector must not grow after
// SubForms has returned its address.
struct AttributeTable {
  std::string names;
  std::vector<script::ElementAttribute> entries;
  std::list<std::vector<uint32_t>> subForms;  // stable addresses
};
// Keyed by the address of the type's record array. The converted entries keep pointers into that
// array and are not dropped when the engine stops, so the array must stay in place and unchanged.
std::map<const void*, std::unique_ptr<MethodTable>> g_methodTables;
std::map<const void*, std::unique_ptr<AttributeTable>> g_attributeTables;

// Converts on the first call and returns the same table afterwards. The name list sets the number
// of records: "Open\0Close\0\0" reads entries[0] and entries[1], so the array must hold at least
// as many records as there are names.
const MethodTable* MethodsOf(const char* names, const ScriptMethodEntry* entries) {
  std::unique_ptr<MethodTable>& table = g_methodTables[entries];
  if (table == nullptr) {
    table = std::make_unique<MethodTable>();
    uint32_t i = 0;
    for (const char* p = names; *p != 0; p += std::strlen(p) + 1, ++i) {
      script::ElementMethod& m = table->entries.emplace_back();
      // The type array here and the argument arrays in CallMethod hold kMaxMethodArgs items; a
      // larger count would lead readers past their end.
      m.argCount = std::min(entries[i].argCount, kMaxMethodArgs);
      for (uint32_t a = 0; a < kMaxMethodArgs; ++a) m.argTypes[a] = entries[i].argTypes[a];
      // The way back from the interpreter's record to the element type's own one: CallMethod casts
      // it to reach the handler.
      m.key = &entries[i];
      table->names.append(p);
      table->names.push_back('\0');
    }
    table->names.push_back('\0');
  }
  return table.get();
}

// The interpreter's pairs {form, descriptor property} of a sub-record, whose own pairs carry the
// value type in the second byte of their kind word.
const uint32_t* SubForms(AttributeTable* table, const ScriptPropertyEntry& entry) {
  // Null tells the interpreter's record that there are no sub-properties, as opposed to a table
  // that was made but came out empty.
  if (entry.subEntries == nullptr) return nullptr;
  std::vector<uint32_t>& forms = table->subForms.emplace_back();
  const ScriptSubEntry* sub = entry.subEntries;
  for (const char* n = entry.subNames; n != nullptr && *n != 0; n += std::strlen(n) + 1, ++sub) {
    // A kind word of 0x0203 with property 5 becomes the pair {2, 5}; the low byte 3 is dropped.
    forms.push_back((sub->kind >> 8) & 0xFF);
    forms.push_back(sub->property);
  }
  // The address is taken only after the last push_back, since growing the vector could move its
  // contents. Later additions to the list leave this vector where it is.
  return forms.data();
}

const AttributeTable* AttributesOf(const char* names, const ScriptPropertyEntry* entries) {
  // The reference leads into the map itself, so assigning to it below stores the new table for
  // later calls.
  std::unique_ptr<AttributeTable>& table = g_attributeTables[entries];
  if (table == nullptr) {
    table = std::make_unique<AttributeTable>();
    uint32_t i = 0;
    for (const char* p = names; *p != 0; p += std::strlen(p) + 1, ++i) {
      const ScriptPropertyEntry& e = entries[i];
      script::ElementAttribute& a = table->entries.emplace_back();
      a.kind = e.kind;
      a.ownerTag = e.ownerTag;
      a.propertyId = e.property;
      // The variable e is a reference into the type's array, so this address outlives the loop and
      // can serve GetAttribute and SetAttribute later.
      a.key = &e;
      // The low byte of the kind selects how the property is reached, the second byte its value
      // form. The descriptor fields have a meaning for sub-records only.
      if ((e.kind & 0xFF) == kPropSubRecord) {
        a.descType = e.descType;
        a.subForms = SubForms(table.get(), e);
        a.subNames = e.subNames;
      }
      table->names.append(p);
      table->names.push_back('\0');
    }
    table->names.push_back('\0');
  }
  return table.get();
}

// --- Element walks ---

// Element names compare without regard to the case of the letters A-Z.
bool EqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    // Reading the bytes as unsigned keeps values above 127 positive. They get no case folding, so
    // accented letters must match exactly.
    int x = static_cast<uint8_t>(*a), y = static_cast<uint8_t>(*b);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
    // Reached only when both characters are equal, so a zero here means both names ended together.
    // "Ab" and "abc" already differ at the third step, 0 against 'c'.
    if (x == 0) return true;
  }
}

// A tag of 0 accepts an element of any type; found stays 0 when the walk ends without a match.
struct NameSearch {
  const char* name;
  uint32_t tag;
  uint32_t found = 0;
};

// Returning 1 goes on to the next element and 0 ends the walk, so with duplicate names the first
// one visited wins. Elements of another type or without a name are passed over.
int32_t MatchName(ElementInstance* instance, int32_t, void* user) {
  auto* search = static_cast<NameSearch*>(user);
  if (search->tag != 0 && instance->tag != search->tag) return 1;
  const uint8_t* at = qdk::QueryTagParamExists(instance->chunk, qdk::kPropName);
  if (at == nullptr) return 1;
  if (!EqualNoCase(ValueText(at).c_str(), search->name)) return 1;
  search->found = instance->sequence;
  return 0;
}

// Stops only timers marked as running and drops the mark along with them. It returns 1 in both
// cases so that the walk reaches the remaining elements; pausedTimerId is left alone.
int32_t StopScriptTimer(ElementInstance* instance, int32_t, void* user) {
  auto* context = static_cast<PresentationContext*>(user);
  if ((instance->flags & kElemTimerRunning) != 0) {
    StopElementTimer(context, &instance->scriptTimerId);
    instance->flags &= ~kElemTimerRunning;
  }
  return 1;
}

}  // namespace

// --- The host ---

script::ScriptPresentationInfo EngineScriptHost::PresentationInfo() {
  engine::PresentationInfo info;
  script::ScriptPresentationInfo out;
  // This call reports success with a value other than 0, unlike the status codes used elsewhere.
  // On failure the result keeps the defaults of its type.
  if (GetPresentationInfo(context_, &info) != 0) {
    out.pageWidth = static_cast<int32_t>(info.width);
    out.pageHeight = static_cast<int32_t>(info.height);
    out.styleFlags = info.style;
    out.background = static_cast<int32_t>(info.background);
  }
  return out;
}
void* EngineScriptHost::Window() { return context_->window; }
// Sequence number 0 stands for no element, so a null name and a name without a match give the same
// answer.
script::ElementRef EngineScriptHost::FindElementByName(const char* name, uint32_t tag) {
  if (name == nullptr) return 0;
  NameSearch search{name, tag};
  ForEachElement(context_, MatchName, &search, kLayerAll);
  return search.found;
}
script::ElementRef EngineScriptHost::MainElement() { return context_->presentationElementSequence; }
// The pointer holds only until the element tree changes. Code that runs a handler or starts a
// timer must therefore call this again before it touches the element.
ElementInstance* EngineScriptHost::Find(script::ElementRef element) {
  return element == 0 ? nullptr : LocateElementBySequence(context_, element);
}
const void* EngineScriptHost::ChunkOf(script::ElementRef element) {
  ElementInstance* i = Find(element);
  return i != nullptr ? i->chunk : nullptr;
}
bool EngineScriptHost::ElementAlive(script::ElementRef element) { return Find(element) != nullptr; }
uint32_t EngineScriptHost::ElementTag(script::ElementRef element) {
  ElementInstance* i = Find(element);
  return i != nullptr ? i->tag : 0;
}
uint32_t EngineScriptHost::ElementFlags(script::ElementRef element) {
  ElementInstance* i = Find(element);
  return i != nullptr ? i->flags : 0;
}
void EngineScriptHost::ChangeElementFlags(script::ElementRef element, uint32_t set, uint32_t clear) {
  // Clearing comes before setting, so a bit named in both masks ends up set: flags 0110 with set
  // 0001 and clear 0011 become 0101. A missing element is ignored.
  ElementInstance* i = Find(element);
  if (i != nullptr) i->flags = (i->flags & ~clear) | set;
}
void EngineScriptHost::StopAllScriptTimers() { ForEachElement(context_, StopScriptTimer, context_, kLayerAll); }

// The tables of the element's type (element 0: the base type UNIV); empty when it publishes none.
script::ElementMethodTable EngineScriptHost::Methods(script::ElementRef element) {
  const char* names = kUnivMethodNames;
  const ScriptMethodEntry* entries = kUnivMethods;
  if (element != 0) {
    ElementInstance* i = Find(element);
    // The tests run from left to right, so getMethods is called only on a live element whose type
    // has it. A type that fails here gets an empty table, not the one of UNIV.
    if (i == nullptr || i->methods == nullptr || i->methods->getMethods == nullptr ||
        i->methods->getMethods(i, &names, &entries) != base::kSuccess || names == nullptr || entries == nullptr) {
      return {};
    }
  }
  const MethodTable* table = MethodsOf(names, entries);
  // Both pointers lead into the cached table, not into a temporary, so they remain usable after
  // this call.
  return {table->names.c_str(), table->entries.data()};
}

script::ElementAttributeTable EngineScriptHost::Attributes(script::ElementRef element) {
  const char* names = kUnivPropertyNames;
  const ScriptPropertyEntry* entries = kUnivProperties;
  // Only element 0 reads the UNIV properties; an element that has gone meanwhile gives an empty
  // table.
  if (element != 0) {
    ElementInstance* i = Find(element);
    if (i == nullptr || i->methods == nullptr || i->methods->getProperties == nullptr ||
        i->methods->getProperties(i, &names, &entries) != base::kSuccess || names == nullptr || entries == nullptr) {
      return {};
    }
  }
  const AttributeTable* table = AttributesOf(names, entries);
  return {table->names.c_str(), table->entries.data()};
}

// The handler gets a pointer to each argument: an int32_t for numbers, a const char* for texts.
int32_t EngineScriptHost::CallMethod(script::ElementRef element, const script::ElementMethod& method,
                                     script::ArgSlot* const* args, uint32_t count) {
  ElementInstance* i = Find(element);
  const auto* entry = static_cast<const ScriptMethodEntry*>(method.key);
  // A call on an element that no longer exists does nothing and gives 0, so the script sees no
  // error from it.
  if (i == nullptr || entry == nullptr) return 0;
  // The values and the pointers to them live in this frame. A handler may use them during the call
  // but must not keep them.
  int32_t numbers[kMaxMethodArgs] = {};
  const char* texts[kMaxMethodArgs] = {};
  void* pointers[kMaxMethodArgs] = {};
  for (uint32_t a = 0; a < count && a < kMaxMethodArgs; ++a) {
    // The pointer of an omitted argument stays null, as do those beyond count, so a handler has to
    // test the arguments it treats as optional.
    if (args[a] == nullptr) continue;
    if (method.argTypes[a] == script::kFormText) {
      texts[a] = reinterpret_cast<const char*>(args[a]->value);
      pointers[a] = &texts[a];
    } else {
      // Takes the low 32 bits of the slot and reads them as signed: 0xFFFFFFFF arrives as -1.
      numbers[a] = static_cast<int32_t>(static_cast<uint32_t>(args[a]->value));
      pointers[a] = &numbers[a];
    }
  }
  // The instance is not touched after the handler returns, so a handler may move or remove its own
  // element.
  return entry->handler(context_, Window(), i, pointers);
}

// A getter failure that is no message number reads as 2563.
int32_t EngineScriptHost::GetAttribute(script::ElementRef element, const script::ElementAttribute& attribute,
                                       void* value) {
  ElementInstance* i = Find(element);
  const auto* entry = static_cast<const ScriptPropertyEntry*>(attribute.key);
  // Only computed properties have a getter to call; the values stored in the chunk are read by
  // ReadNumber, ReadText and their descriptor variants.
  if (i == nullptr || entry == nullptr || (entry->kind & 0xFF) != kPropComputed || entry->getter == nullptr) {
    return kMsgBadMember;
  }
  uintptr_t v = 0;
  int32_t r = entry->getter(context_, i, &v);
  // Results from 20000 up and from 2304 to 2815 count as message numbers. A getter returning 2600
  // is therefore reported as such, one returning 5 as 2563.
  if (r != 0) return r >= 20000 || (r >= 0x900 && r <= 0xAFF) ? r : kMsgBadMember;
  // The second byte of the kind decides what the caller's pointer must lead to: a const char* for
  // a text, otherwise an int32_t. A text is handed on by address, not copied.
  if (((attribute.kind >> 8) & 0xFF) == script::kFormText) {
    *static_cast<const char**>(value) = reinterpret_cast<const char*>(v);
  } else {
    *static_cast<int32_t*>(value) = static_cast<int32_t>(static_cast<uint32_t>(v));
  }
  return 0;
}

int32_t EngineScriptHost::SetAttribute(script::ElementRef element, const script::ElementAttribute& attribute,
                                       uintptr_t value) {
  ElementInstance* i = Find(element);
  const auto* entry = static_cast<const ScriptPropertyEntry*>(attribute.key);
  if (i == nullptr || entry == nullptr) return kMsgBadMember;
  // Drops the upper half that sign extension leaves in a 64-bit slot, so that -1 reaches the
  // setter as 0xFFFFFFFF.
  if (((attribute.kind >> 8) & 0xFF) != script::kFormText) value = static_cast<uint32_t>(value);
  return CallPropertySetter(*entry, context_, i, value);
}

bool EngineScriptHost::ReadNumber(script::ElementRef element, uint32_t property, int32_t* value) {
  // When the property is absent the result is false and the caller's value stays as it was, which
  // lets a caller preset a default.
  const uint8_t* at = qdk::QueryTagParamExists(ChunkOf(element), property);
  if (at == nullptr) return false;
  *value = static_cast<int32_t>(base::LoadLe32(at));
  return true;
}
bool EngineScriptHost::ReadText(script::ElementRef element, uint32_t property, std::string* text) {
  const uint8_t* at = qdk::QueryTagParamExists(ChunkOf(element), property);
  if (at == nullptr) return false;
  *text = ValueText(at);
  return true;
}
// Keeps zero bytes, which ReadText would stop at, and leaves out the length word.
bool EngineScriptHost::ReadRaw(script::ElementRef element, uint32_t property, std::vector<uint8_t>* bytes) {
  const uint8_t* at = qdk::QueryTagParamExists(ChunkOf(element), property);
  if (at == nullptr) return false;
  std::string b = ValueBytes(at);
  bytes->assign(b.begin(), b.end());
  return true;
}
bool EngineScriptHost::ReadDescNumber(script::ElementRef element, uint32_t property, uint32_t descType,
                                      uint32_t descProperty, int32_t* value) {
  // Two steps: the element's property holds a descriptor, and the number is looked up inside it
  // under descType. Either one missing gives false.
  const uint8_t* desc = qdk::QueryTagParamExists(ChunkOf(element), property);
  const uint8_t* at = desc != nullptr ? qdk::QueryDescParamExists(desc, descProperty, descType) : nullptr;
  if (at == nullptr) return false;
  *value = static_cast<int32_t>(base::LoadLe32(at));
  return true;
}
bool EngineScriptHost::ReadDescText(script::ElementRef element, uint32_t property, uint32_t descType,
                                    uint32_t descProperty, std::string* text) {
  const uint8_t* desc = qdk::QueryTagParamExists(ChunkOf(element), property);
  const uint8_t* at = desc != nullptr ? qdk::QueryDescParamExists(desc, descProperty, descType) : nullptr;
  if (at == nullptr) return false;
  *text = ValueText(at);
  return true;
}

// Replaces or inserts a property of the element's chunk around its PropertyChanging/Changed calls: a
// number (block null) or a text/data/descriptor block (copied).
uint32_t EngineScriptHost::WriteProperty(script::ElementRef element, uint32_t property, const void* block,
                                         uint32_t number) {
  ElementInstance* i = Find(element);
  // The highest property accepted is 127; larger ones are refused before the type hears of a
  // change.
  if (i == nullptr || i->chunk == nullptr || property >= kMaxWritableProperty) return base::kFail;
  // One bit for each property from 0 to 63: property 5 gives mask0 0x20, property 40 gives mask1
  // 0x100. Properties 64 to 127 are announced with both masks zero. The range tests also keep the
  // shift below 32, as C++ requires.
  uint32_t mask0 = property < 32 ? 1u << property : 0;
  uint32_t mask1 = property >= 32 && property < 64 ? 1u << (property - 32) : 0;
  if (i->methods != nullptr && i->methods->propertyChanging != nullptr) {
    i->methods->propertyChanging(i, context_, mask0, mask1);
  }
  i = Find(element);  // the call may have moved it
  if (i == nullptr || i->chunk == nullptr) return base::kFail;
  void* chunk = i->chunk;
  base::StatusCode status = block != nullptr ? qdk::InsertTagParam(&chunk, property, qdk::QdkValue(block))
                                             : qdk::InsertTagParam(&chunk, property, qdk::QdkValue(number));
  // Stored back before the status is tested, because the insert works on the chunk's address and
  // may have replaced the block.
  i->chunk = static_cast<qdk::QdkObject*>(chunk);
  // A failed insert ends here without propertyChanged, so a type cannot count on that call after
  // each propertyChanging.
  if (status != base::kSuccess) return status;
  if (i->methods != nullptr && i->methods->propertyChanged != nullptr) {
    i->methods->propertyChanged(i, context_, mask0, mask1);
  }
  return 0;
}

uint32_t EngineScriptHost::WriteNumber(script::ElementRef element, uint32_t property, int32_t value) {
  return WriteProperty(element, property, nullptr, static_cast<uint32_t>(value));
}
uint32_t EngineScriptHost::WriteText(script::ElementRef element, uint32_t property, const char* text) {
  // A null text is written as an empty one, which leaves the property present. The block belongs
  // to this method and is freed whether or not the write succeeded.
  void* block = qdk::MakeQdkText(text != nullptr ? text : "");
  if (block == nullptr) return base::kFail;
  uint32_t result = WriteProperty(element, property, block, 0);
  base::OwnFreeMem(block);
  return result;
}
uint32_t EngineScriptHost::WriteRaw(script::ElementRef element, uint32_t property, const std::vector<uint8_t>& bytes) {
  void* block = qdk::MakeQdkData(bytes.data(), static_cast<uint32_t>(bytes.size()));
  if (block == nullptr) return base::kFail;
  uint32_t result = WriteProperty(element, property, block, 0);
  base::OwnFreeMem(block);
  return result;
}
uint32_t EngineScriptHost::WriteDesc(script::ElementRef element, uint32_t property, uint32_t descType,
                                     uint32_t descProperty, const void* block, const int32_t* number) {
  // This address lies inside the chunk, which the later write may move, so the change is made on a
  // copy of the descriptor.
  const uint8_t* old = qdk::QueryTagParamExists(ChunkOf(element), property);
  // The stored length leaves out its own four bytes: a length of 20 copies 24. Without an old
  // descriptor the new value goes into an empty one.
  void* desc = old != nullptr ? base::CopyDataMem(old, 0, static_cast<int32_t>(base::LoadLe32(old) + 4))
                              : qdk::CreateEmptyDesc();
  if (desc == nullptr) return base::kFail;
  // Exactly one source is used; when block is null, number must not be.
  base::StatusCode status =
      block != nullptr
          ? qdk::InsertDescParam(&desc, descProperty, qdk::QdkValue(block), descType)
          : qdk::InsertDescParam(&desc, descProperty, qdk::QdkValue(static_cast<uint32_t>(*number)), descType);
  // The element is written only after the descriptor took the value, so a failed insert leaves its
  // old property in place.
  uint32_t result = status == base::kSuccess ? WriteProperty(element, property, desc, 0) : status;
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

// Takes the whole value with its zero bytes, since ValueText would end the list at the first one.
bool EngineScriptHost::LanguageNames(std::string* names) {
  const uint8_t* at = qdk::QueryTagParamExists(context_->presentationChunk, qdk::ids::kApplLanguages);
  if (at == nullptr) return false;
  *names = ValueBytes(at);
  return true;
}

bool EngineScriptHost::EventScript(script::ElementRef element, int32_t event, std::string* text) {
  // The event number serves as the parameter's id inside the script descriptor. A negative one
  // would turn into a huge unsigned id in the cast below.
  if (event < 0) return false;
  const uint8_t* desc = qdk::QueryTagParamExists(ChunkOf(element), qdk::kPropScripts);
  const uint8_t* at =
      desc != nullptr ? qdk::QueryDescParamExists(desc, static_cast<uint32_t>(event), qdk::kDescEvents) : nullptr;
  if (at == nullptr) return false;
  *text = ValueText(at);
  return true;
}

// The presentation's own road for linked files (engine::LoadLinkedFile): the control's download
// relative to the presentation's address, or the file beside the presentation.
uint32_t EngineScriptHost::LoadLinkedFile(const char* name, std::string* bytes) {
  void* block = nullptr;
  uint32_t size = 0;
  base::StatusCode loaded = engine::LoadLinkedFile(context_, name, &block, &size);
  // A successful load without a block counts as a missing file, so the caller gets either bytes or
  // a number other than 0.
  if (loaded != base::kSuccess || block == nullptr) {
    base::OwnFreeMem(block);
    return loaded != base::kSuccess ? loaded : kMsgLinkedFileMissing;
  }
  // A file over the limit is reported as missing and leaves the caller's bytes unchanged; the
  // block is freed in both cases.
  bool fits = size <= kMaxLinkedFileBytes;
  if (fits) bytes->assign(static_cast<const char*>(block), size);
  base::OwnFreeMem(block);
  return fits ? 0 : kMsgLinkedFileMissing;
}

uint32_t EngineScriptHost::StartElementTimer(script::ElementRef element, uint32_t kind, uint32_t delayMs) {
  // Tested first so that no timer is started for an element that is not there.
  if (Find(element) == nullptr) return 0;
  uint32_t id = 0;
  if (engine::StartElementTimer(context_, delayMs, kind, nullptr, &id) != base::kSuccess) return 0;
  ElementInstance* i = Find(element);
  // The timer is running by now, so its identifier is returned even when there is no element left
  // to record it.
  if (i == nullptr) return id;
  // Only the paused kind has its own field; other kinds are recorded as the script timer.
  if (kind == kTimerKindPaused) {
    i->pausedTimerId = id;
  } else {
    i->scriptTimerId = id;
  }
  return id;
}
void EngineScriptHost::StopElementTimer(script::ElementRef element, uint32_t timer) {
  // The engine call takes an address and may change the number behind it; the comparisons below
  // need the original one.
  uint32_t id = timer;
  engine::StopElementTimer(context_, &id);
  ElementInstance* i = Find(element);
  if (i == nullptr) return;
  if (i->pausedTimerId == timer) i->pausedTimerId = 0;
  if (i->scriptTimerId == timer) i->scriptTimerId = 0;
}

int32_t EngineScriptHost::LastPageIndex() { return context_->lastPageIndex; }
bool EngineScriptHost::PageEntry(int32_t index, std::string* name, uint32_t* flags) {
  if (context_->pageDirectory == nullptr || index < 0) return false;
  uint32_t offset = qdk::QueryDescListOffset(context_->pageDirectory, static_cast<uint32_t>(index));
  // An offset of 0 means that the list has no entry at this index. Other offsets count from the
  // start of the directory.
  if (offset == 0) return false;
  const uint8_t* entry = context_->pageDirectory + offset;
  const uint8_t* n = qdk::QueryDescParamExists(entry, kPageEntryName, qdk::kDescPageEntry);
  if (n == nullptr) return false;
  *name = ValueText(n);
  // The flags are optional and read as 0 when absent, whereas an entry without a name fails as a
  // whole.
  const uint8_t* f = qdk::QueryDescParamExists(entry, kPageEntryFlags, qdk::kDescPageEntry);
  *flags = f != nullptr ? base::LoadLe32(f) : 0;
  return true;
}
int32_t EngineScriptHost::FindPageIndex(const char* name) { return engine::FindPageIndex(context_, name); }
std::string EngineScriptHost::CurrentPageName() {
  return context_->currentPageName != nullptr ? context_->currentPageName : "";
}
void EngineScriptHost::SetCurrentPage(const char* name) { SetCurrentPageName(context_, name); }
bool EngineScriptHost::PopPageHistory() { return engine::PopPageHistory(context_) == base::kSuccess; }
uint32_t EngineScriptHost::ShowCurrentPage(int32_t effect, int32_t speed) {
  // While attaching, nothing is shown: the page command has set the current name, and this only
  // reports whether such a page exists.
  if (attaching_) return FindPageIndex(CurrentPageName().c_str()) >= 0 ? 0 : script::kScriptNoPage;
  // Showing a page constructs and destroys elements whose scripts may give page commands. The open
  // switch makes DeferPageRequest queue these instead of starting a second change in the middle of
  // the first.
  BeginSwitch();
  int32_t result = engine::ShowCurrentPage(context_, effect, speed);
  EndSwitch();
  // Still true when this call was made inside an outer switch; the queue is then left for a later
  // point where no switch is open.
  if (!Switching()) {
    EngineScriptState* state = ScriptStateOf(context_);
    if (state != nullptr) RunDeferredPageRequests(state->script);
  }
  // The engine's answer is turned round: a result other than 0 is success there, while the
  // interpreter expects 0.
  return result != 0 ? 0 : script::kScriptNoPage;
}
bool EngineScriptHost::DeferPageRequest(const script::ScriptPageRequest& request) {
  // False tells the interpreter to carry out the request at once, true that it has been queued.
  if (!Switching()) return false;
  deferred_.push_back(request);
  return true;
}
void EngineScriptHost::RunDeferredPageRequests(script::ScriptContext* script) {
  // Tested again for each request, since one of them may open a switch or empty the queue through
  // a nested call.
  while (!deferred_.empty() && script != nullptr && !Switching()) {
    // Copied and removed before it runs. With A and B queued, A may reach ShowCurrentPage, whose
    // end runs B; the loop then finds the queue empty and A is not repeated.
    script::ScriptPageRequest request = deferred_.front();
    deferred_.pop_front();
    script::RunPageRequest(script, request);
  }
}
uint32_t EngineScriptHost::AddLayerPage(const char* name, uint32_t layer) {
  // A layer value other than the foreground one selects the background.
  void** array = layer == script::kLayerForeground ? &context_->foregroundLayer : &context_->backgroundLayer;
  // The page is looked up first, so an unknown name changes no layer.
  if (engine::FindPageIndex(context_, name) < 0 || engine::AddLayerPage(context_, array, name) == nullptr) {
    return script::kScriptNoPage;
  }
  // Only drawn again: the current page and the element whose script runs stay as they are.
  engine::PaintWindow(context_);
  return 0;
}
void EngineScriptHost::RemoveLayerPage(const char* name, uint32_t layer) {
  void** array = layer == script::kLayerForeground ? &context_->foregroundLayer : &context_->backgroundLayer;
  // RemoveLayerPages takes a list of names, so the single name gets its own zero and one more to
  // end the list: "Menu" becomes six bytes.
  std::string list(name != nullptr ? name : "");
  list.push_back('\0');
  list.push_back('\0');
  void* block = qdk::MakeQdkData(list.data(), static_cast<uint32_t>(list.size()));
  if (block == nullptr) return;
  // The window is painted only when at least one page was removed.
  if (RemoveLayerPages(context_, array, static_cast<const uint8_t*>(block)) > 0) engine::PaintWindow(context_);
  base::OwnFreeMem(block);
}
bool EngineScriptHost::TransitionsRunning() { return context_->runningTransitions > 0; }
void EngineScriptHost::PostExit() { GetWindowPlatform().postMessage(context_->window, PM_EXIT, 0, 1); }
void EngineScriptHost::PostLoadDialog() { GetWindowPlatform().postMessage(context_->window, PM_LOAD_DIALOG, 0, 0); }
// The window's WM_SETCURSOR handler applies the state: a forced cursor, or (CURSOR_NORMAL) the one the
// element under the pointer wants.
void EngineScriptHost::SetCursorState(uint32_t state) {
  // Stored before the window is told, because the handler reads it from the context. Without a
  // view window the state just waits there.
  context_->forcedCursor = state;
  if (context_->view != nullptr && context_->view->window != nullptr) {
    GetViewPlatform().sendSetCursor(context_->view->window);
  }
}
void EngineScriptHost::SetDefaultFont(const char* name, const int32_t* size) {
  // Size and name are independent: a null or unusable one leaves its current setting as it is.
  if (size != nullptr && *size > 0) SetViewSetting(context_, kViewFontSize, static_cast<uint32_t>(*size), 0);
  if (name != nullptr && name[0] != '\0') SetViewSetting(context_, kViewFontName, reinterpret_cast<uintptr_t>(name), 0);
}
int32_t EngineScriptHost::LastKey() { return static_cast<int32_t>(context_->lastKey); }
bool EngineScriptHost::PresentationTitle(std::string* title) {
  // The first call only asks for the size, the second fills the buffer. The title is then read up
  // to its zero, so the size has to include that.
  uint32_t size = GetPresentationTitle(context_, nullptr, 0);
  if (size == 0) return false;
  std::vector<char> buffer(size);
  GetPresentationTitle(context_, buffer.data(), size);
  *title = buffer.data();
  return true;
}
bool EngineScriptHost::ResolvePath(const char* name, std::string* path) {
  std::string n = name != nullptr ? name : "";
  // Counts "\a", "/a" and "C:a" as absolute. Other names are placed beside the presentation:
  // "D:\show\main" and "a.bmp" give "D:\show\a.bmp".
  bool absolute = (!n.empty() && (n[0] == '\\' || n[0] == '/')) || (n.size() > 1 && n[1] == ':');
  if (absolute || context_->fileName == nullptr) {
    *path = n;
  } else {
    std::string base = context_->fileName;
    size_t slash = base.find_last_of("\\/");
    *path = (slash == std::string::npos ? std::string() : base.substr(0, slash + 1)) + n;
  }
  // The Windows path limit of 260 includes the ending zero, so 259 characters is the longest
  // accepted. The path is filled in even when the answer is false.
  return path->size() < 260;
}
void EngineScriptHost::ShowErrorBox(uint32_t titleNumber, uint32_t textNumber) {
  const EnginePlatform& p = Platform();
  // Zeroed beforehand, so a text that cannot be loaded shows as empty instead of as stray memory.
  char title[256] = {}, text[512] = {};
  p.loadString(titleNumber, title, sizeof title);
  p.loadString(textNumber, text, sizeof text);
  p.messageBox(context_->window, text, title, 0x10);
}

bool EngineScriptHost::Trusted() { return context_->trusted; }
std::string EngineScriptHost::Origin() { return context_->origin; }

// --- Start, states and runs ---

EngineScriptState* ScriptStateOf(PresentationContext* context) {
  return context != nullptr ? static_cast<EngineScriptState*>(context->scriptTables[0]) : nullptr;
}
PresentationContext* PresentationOfScript(script::ScriptContext* script) {
  // Gives null for a script context whose host is of another class, so the caller learns that no
  // presentation stands behind it.
  auto* host = script != nullptr ? dynamic_cast<EngineScriptHost*>(script->host) : nullptr;
  return host != nullptr ? host->Context() : nullptr;
}
void SetEngineScriptOs(script::ScriptOs* os) { g_os = os; }
void SetScriptExtensionLoader(void (*loader)()) { g_extensionLoader = loader; }
script::ScriptOs* EngineScriptOs() { return g_os; }

// The table is read only in InitScripts, so a change takes effect at the next start of the script
// engine; null goes back to the player's table.
void SetScriptCommandTable(const char* packedTable) { g_commandTable = packedTable; }

base::StatusCode InitScripts() {
  const char* commands = g_commandTable != nullptr ? g_commandTable : script::PlayerCommandTable();
  return script::InitScriptEngine(commands, script::BuiltinFunctionTable()) == 0 ? base::kSuccess : base::kFail;
}

void TermScripts() {
  g_extensionsLoaded = false;
  script::ReleaseAllLineFiles();
  script::TermScriptEngine();
}

base::StatusCode CreateScriptState(PresentationContext* context) {
  if (g_os == nullptr || context == nullptr) return base::kFail;
  auto state = std::make_unique<EngineScriptState>(context);
  // The interpreter keeps working with the host inside the state, so the state must stay at this
  // heap address until its symbol table is freed.
  state->script = script::CreateSymbolTable(&state->host, g_os);
  if (state->script == nullptr) return base::kFail;
  // From here the context's slot owns the state and FreeScriptState has to release it. On the
  // failure above, the unique_ptr deletes it.
  context->scriptTables[0] = state.release();
  return base::kSuccess;
}

void FreeScriptState(PresentationContext* context) {
  EngineScriptState* state = ScriptStateOf(context);
  if (state == nullptr) return;
  // Emptied first, so code reached while the tables are being freed finds no state and starts no
  // script in it.
  context->scriptTables[0] = nullptr;
  // Freed before the state, since the tables refer to the host that is part of it.
  script::FreeSymbolTable(state->script);
  delete state;
}

namespace {

// Loads the extension libraries once, before the first script of a trusted presentation.
void PrepareToRun(EngineScriptState* state) {
  // An untrusted presentation leaves the flag unset, so a trusted one that runs later still gets
  // the libraries.
  if (g_extensionsLoaded || g_extensionLoader == nullptr || !state->host.Trusted()) return;
  // Set before the call, so a script run started by the loader does not enter it a second time.
  g_extensionsLoaded = true;
  g_extensionLoader();
}

int32_t InterpretEvent(PresentationContext* context, void*, ElementInstance* instance, int32_t event) {
  EngineScriptState* state = ScriptStateOf(context);
  if (state == nullptr || instance == nullptr) return 0;
  // Taken before anything runs, because the loader or a script may move or delete the instance.
  uint32_t sequence = instance->sequence;
  // onConstruct and onDestruct run inside a page switch: their page commands wait until it ends
  // (the end of the script run or page command that caused it, or the next event). The presentation
  // element's onConstruct runs before the first page is shown: its page commands choose that page.
  PrepareToRun(state);
  // The last condition limits this to the time before a first page exists; otherwise the
  // presentation element's onConstruct counts as part of a switch like that of other elements.
  bool attaching =
      event == kEventConstruct && sequence == context->presentationElementSequence && context->currentPageSequence == 0;
  bool inSwitch = !attaching && (event == kEventConstruct || event == kEventDestruct);
  if (inSwitch) state->host.BeginSwitch();
  state->host.SetAttaching(attaching);
  int32_t result = script::RunEventScript(state->script, sequence, event);
  // Cleared right after the run, since ShowCurrentPage would otherwise go on checking names
  // without showing a page.
  state->host.SetAttaching(false);
  if (inSwitch) {
    state->host.EndSwitch();
  } else if (!attaching) {
    state->host.RunDeferredPageRequests(state->script);
  }
  return result;
}

int32_t InterpretStatements(PresentationContext* context, ElementInstance*, const char* text) {
  EngineScriptState* state = ScriptStateOf(context);
  if (state == nullptr || text == nullptr) return 0;
  PrepareToRun(state);
  int32_t result = script::RunStatements(state->script, text, static_cast<uint32_t>(std::strlen(text)));
  // Link statements open no switch of their own, so requests left by earlier onConstruct or
  // onDestruct scripts can run now.
  state->host.RunDeferredPageRequests(state->script);
  return result;
}

int32_t ResumeWaiting(PresentationContext* context) {
  EngineScriptState* state = ScriptStateOf(context);
  if (state == nullptr || state->script == nullptr || !state->script->waiting) return 0;
  // With several transitions under way, only the call after the last one gets past this test.
  if (state->host.TransitionsRunning()) return 0;
  PrepareToRun(state);
  // The waiting script is resumed by sending this event to the presentation element, whichever
  // element it belonged to.
  int32_t result = script::RunEventScript(state->script, state->host.MainElement(), kEventResumeWaiting);
  state->host.RunDeferredPageRequests(state->script);
  return result;
}

const ScriptRuns kInterpreterRuns = {InterpretEvent, InterpretStatements, ResumeWaiting};
const ScriptRuns* g_runs = &kInterpreterRuns;

}  // namespace

// Only the pointer is kept, so the record must live as long as it is installed. Null brings back
// the interpreter.
void SetScriptRuns(const ScriptRuns* runs) { g_runs = runs != nullptr ? runs : &kInterpreterRuns; }

int32_t RunEventScript(PresentationContext* context, void* window, ElementInstance* instance, int32_t event) {
  return g_runs->event(context, window, instance, event);
}

int32_t RunLinkStatements(PresentationContext* context, ElementInstance* instance, const char* text) {
  return g_runs->statements(context, instance, text);
}

// Judges the text by its first token after empty lines: it runs nothing when that is no command,
// method or attribute. Without a script state or a text the answer is false, so the caller cannot
// take it for harmless.
bool LinkTextRunsNothing(PresentationContext* context, const char* text) {
  EngineScriptState* state = ScriptStateOf(context);
  if (state == nullptr || state->script == nullptr || text == nullptr) return false;
  std::string copy(text);
  script::ScriptToken token;
  token.text = copy.c_str();
  // Preset so that the loop body runs at least once.
  uint32_t code = script::kTokLineEnd;
  while (code == script::kTokLineEnd) {
    // The token owns the data read with it, so this is freed before the next read could overwrite
    // the pointer, and once more after the loop.
    base::OwnFreeMem(token.rawData);
    token.rawData = nullptr;
    code = script::NextToken(state->script, &token);
  }
  base::OwnFreeMem(token.rawData);
  // Attributes take up a block of 256 token codes, from kTokAttribute to kTokAttribute + 0xFF, so
  // they need a range test.
  return code != script::kTokCommand && code != script::kTokMethod &&
         !(code >= script::kTokAttribute && code < script::kTokAttribute + 0x100);
}

int32_t ResumeScriptAfterTransitions(PresentationContext* context) { return g_runs->resumeWaiting(context); }

bool ScriptVariableNumber(PresentationContext* context, const char* name, int32_t* value) {
  EngineScriptState* state = ScriptStateOf(context);
  script::ScriptVariable variable;
  // The caller's value is left unchanged when there is no state or no variable of this name.
  if (state == nullptr || !script::FindVariable(state->script, name, &variable)) return false;
  // Copied byte by byte, so the element's address need not be aligned for an int32_t.
  std::memcpy(value, script::VariableElement(state->script, variable, 0), sizeof *value);
  return true;
}

}  // namespace engine
