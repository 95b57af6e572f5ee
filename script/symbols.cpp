// Program-wide dictionaries and the per-presentation symbol table.
#include <cstring>
#include <set>

#include "base/memblock.h"
#include "script/internal.h"
#include "script/tables.h"

namespace script {

// A command or function name carries a pointer-sized payload, while a keyword carries a four-byte
// index. All three stay null until InitScriptEngine builds them.
base::NameDictionary g_scriptCommands = nullptr;
base::NameDictionary g_scriptFunctions = nullptr;
base::NameDictionary g_scriptKeywords = nullptr;

namespace {

uint32_t g_pauseDelay = 0;
std::set<const void*> g_extensionEntries;  // records added by AddScriptFunctions

// The first name in this list is already empty, so a dictionary made from it starts without
// entries.
const char kEmptyList[1] = {0};

// Packs each keyword as its name, a zero byte and its index in native byte order; "string" becomes
// six letters, a zero and the number 1. An empty name ends the list.
std::string KeywordList() {
  std::string list;
  for (uint32_t i = 0; i < kKeywordCount; ++i) {
    list += kKeywordNames[i];
    list.push_back(0);
    list.append(reinterpret_cast<const char*>(&i), 4);
  }
  list.push_back(0);
  return list;
}

// Frees the strings behind one text variable, whose elements are char pointers kept in the value
// store. Other types are passed over.
int32_t FreeStringElements(const char* name, void* payload, int32_t index, void* user) {
  auto* context = static_cast<ScriptContext*>(user);
  ScriptVariable v;
  std::memcpy(&v, payload, sizeof v);
  if (v.type != kValueText) return 1;
  uint32_t count = VariableElementCount(v);
  for (uint32_t i = 0; i < count; ++i) {
    char* text;
    // Copied bytewise because runs are packed without padding: a pointer run may start at offset
    // 4, right after a single int.
    std::memcpy(&text, VariableElement(context, v, i), sizeof text);
    base::OwnFreeMem(text);
  }
  return 1;
}

}  // namespace

// Either table may be null, which gives an empty dictionary. Call this before AddScriptFunctions,
// which adds nothing while the function dictionary is null.
uint32_t InitScriptEngine(const char* commandTable, const char* functionTable) {
  base::CreateDictionary(commandTable ? commandTable : kEmptyList, &g_scriptCommands, sizeof(void*), false);
  base::CreateDictionary(functionTable ? functionTable : kEmptyList, &g_scriptFunctions, sizeof(void*), false);
  std::string keywords = KeywordList();
  base::CreateDictionary(keywords.c_str(), &g_scriptKeywords, 4, false);
  return 0;
}

void TermScriptEngine() {
  g_extensionEntries.clear();
  base::FreeDictionary(&g_scriptKeywords);
  base::FreeDictionary(&g_scriptFunctions);
  base::FreeDictionary(&g_scriptCommands);
}

uint32_t AddScriptFunctions(const char* packedList) {
  if (packedList == nullptr || g_scriptFunctions == nullptr) return 0;
  uint32_t added = 0;
  // Steps over the name, its zero byte and the pointer; with eight-byte pointers a three-letter
  // name takes 3 + 1 + 8 = 12 bytes.
  for (const char* p = packedList; *p != 0; p += std::strlen(p) + 1 + sizeof(void*)) {
    // A refused name is neither counted nor marked as an extension, and the loop still moves past
    // it.
    if (base::AddToDictionary(&g_scriptFunctions, p, false) != base::kSuccess) continue;
    const void* entry = nullptr;
    std::memcpy(&entry, p + std::strlen(p) + 1, sizeof entry);
    g_extensionEntries.insert(entry);
    ++added;
  }
  return added;
}

bool IsExtensionFunction(const void* entry) { return g_extensionEntries.count(entry) != 0; }

base::NameDictionary* CommandDictionary() { return &g_scriptCommands; }
base::NameDictionary* FunctionDictionary() { return &g_scriptFunctions; }
base::NameDictionary* KeywordDictionary() { return &g_scriptKeywords; }

// Builds the layout that AddScriptFunctions walks. The result holds zero bytes inside, and an
// entry with an empty name would end the list early.
std::string PackNameList(const std::vector<std::pair<const char*, const void*>>& entries) {
  std::string list;
  for (const auto& [name, address] : entries) {
    list += name;
    list.push_back(0);
    list.append(reinterpret_cast<const char*>(&address), sizeof address);
  }
  list.push_back(0);
  return list;
}

void SetScriptPauseDelay(uint32_t milliseconds) { g_pauseDelay = milliseconds; }
uint32_t ScriptPauseDelay() { return g_pauseDelay; }

ScriptContext* CreateSymbolTable(ScriptHost* host, ScriptOs* os) {
  if (host == nullptr || os == nullptr) return nullptr;
  auto* context = new ScriptContext;
  context->host = host;
  context->os = os;
  context->textBuffer = static_cast<char*>(base::OwnAllocMem(kScriptTextBufferSize));
  if (context->textBuffer != nullptr) std::memset(context->textBuffer, 0, kScriptTextBufferSize);
  // Starts as a zero-length block rather than null, because AddVariable rejects a null store and
  // takes its size as the next free offset.
  context->valueStore = base::OwnAllocMem(0);
  base::CreateDictionary(kEmptyList, &context->variables, sizeof(ScriptVariable), true);
  for (const ScriptConstantEntry& constant : kScriptConstantTable) {
    ScriptVariable v;
    v.type = kValueInt;
    v.elementSize = 4;
    AddVariable(context, constant.name, v, &constant.value, 4);
  }
  return context;
}

uint32_t FreeSymbolTable(ScriptContext* context) {
  if (context == nullptr) return 0;
  FreeScriptState(context);
  while (!context->paused.empty()) FreePausedScript(context, context->paused.begin()->first);
  base::OwnFreeMem(context->textBuffer);
  // Must come before the value store and the dictionary are freed: the callback reads descriptors
  // from one and string pointers from the other.
  if (context->variables != nullptr) base::ForEachDictionaryEntry(&context->variables, FreeStringElements, context);
  base::OwnFreeMem(context->valueStore);
  base::FreeDictionary(&context->variables);
  delete context;
  return 0;
}

// Appends the values to the store and records where they begin, overwriting the caller's
// valueOffset. With 8 bytes stored, a 4-byte value gets offset 8 and the store grows to 12. Null
// values give a zeroed run.
uint32_t AddVariable(ScriptContext* context, const char* name, ScriptVariable variable, const void* values,
                     uint32_t byteCount) {
  if (context == nullptr || name == nullptr || context->valueStore == nullptr) return base::kInvalidArg;
  uint32_t size = static_cast<uint32_t>(base::OwnMemSize(context->valueStore));
  // The sum is made in 64 bits, so a large byteCount cannot wrap round and pass the limit.
  if (static_cast<uint64_t>(size) + byteCount > context->valueStoreLimit) return base::kFail;
  variable.valueOffset = size;
  if (byteCount > 0) {
    void* grown = base::OwnReallocMem(context->valueStore, size + byteCount);
    if (grown == nullptr) return base::kFail;
    context->valueStore = grown;
    uint8_t* area = static_cast<uint8_t*>(grown) + size;
    if (values != nullptr)
      std::memcpy(area, values, byteCount);
    else
      std::memset(area, 0, byteCount);
  }
  std::string entry(name);
  entry.push_back(0);
  entry.append(reinterpret_cast<const char*>(&variable), sizeof variable);
  base::StatusCode status = base::AddToDictionary(&context->variables, entry.data(), true);
  if (status != base::kSuccess) {
    // Leave the store as it was, so no value run belongs to nobody.
    void* shrunk = base::OwnReallocMem(context->valueStore, size);
    if (shrunk != nullptr) context->valueStore = shrunk;
    return status;
  }
  return 0;
}

// Hands out a copy of the descriptor, so changing it does not alter the table. On failure the
// output is left untouched.
bool FindVariable(ScriptContext* context, const char* name, ScriptVariable* variable) {
  void* payload = nullptr;
  if (base::LookupDictionary(&context->variables, name, nullptr, &payload, true) != base::kSuccess) return false;
  std::memcpy(variable, payload, sizeof *variable);
  return true;
}

// The pointer lasts only until the store is next resized, since AddVariable may move the block;
// keep the descriptor instead. The caller must keep element below VariableElementCount.
uint8_t* VariableElement(ScriptContext* context, const ScriptVariable& variable, uint32_t element) {
  return static_cast<uint8_t*>(context->valueStore) + variable.valueOffset +
         static_cast<uint64_t>(element) * variable.elementSize;
}

// Dimensions 3 and 4 give 12 elements. Without dimensions the product stays 1, so a plain variable
// counts as one element.
uint32_t VariableElementCount(const ScriptVariable& variable) {
  uint64_t count = 1;
  for (uint32_t i = 0; i < variable.dimensionCount && i < kMaxDimensions; ++i) count *= variable.dimensions[i];
  return static_cast<uint32_t>(count);
}

// The element is taken by value because FreeSymbolTable passes a key from the very map entry that
// is erased here.
void FreePausedScript(ScriptContext* context, ElementRef element) {
  if (context == nullptr) return;
  auto it = context->paused.find(element);
  if (it == context->paused.end()) return;
  // The host is asked to stop the timer and change flags only for a live element, but the entry is
  // erased either way, which lets the loop in FreeSymbolTable finish.
  if (context->host->ElementAlive(element)) {
    context->host->StopElementTimer(element, it->second->timer);
    context->host->ChangeElementFlags(element, 0, kElementPaused);
  }
  context->paused.erase(it);
}

void FreeScriptState(ScriptContext* context) {
  if (context != nullptr) context->waiting.reset();
}

}  // namespace script
