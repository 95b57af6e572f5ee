#include "engine/script_bridge.h"

#include <cstring>
#include <string>

#include "engine/appl_side.h"
#include "engine/element.h"
#include "engine/view.h"
#include "base/memblock.h"
#include "engine/presentation.h"
#include "qdk/qdk.h"
#include "engine/window_proc.h"

namespace engine {

namespace {

constexpr int32_t kMsgBadMember = 2563;  // "fehlerhaftes Objektattribut"

struct NameSearch {
  const char* name;
  uint32_t tag;
  uint32_t found = 0;
};

bool EqualNoCase(const char* a, const char* b) {
  for (;; ++a, ++b) {
    int x = static_cast<uint8_t>(*a), y = static_cast<uint8_t>(*b);
    if (x >= 'A' && x <= 'Z') x += 32;
    if (y >= 'A' && y <= 'Z') y += 32;
    if (x != y) return false;
    if (x == 0) return true;
  }
}

int32_t MatchName(ElementInstance* instance, int32_t, void* user) {
  auto* search = static_cast<NameSearch*>(user);
  if (search->tag != 0 && instance->tag != search->tag) return 1;
  const uint8_t* at = qdk::QueryTagParamExists(instance->chunk, qdk::kPropName);
  if (at == nullptr) return 1;
  uint32_t length = base::LoadLe32(at);
  std::string text(reinterpret_cast<const char*>(at + 4), strnlen(reinterpret_cast<const char*>(at + 4), length));
  if (!EqualNoCase(text.c_str(), search->name)) return 1;
  search->found = instance->sequence;
  return 0;
}

int32_t StopTimer(ElementInstance* instance, int32_t, void* user) {
  auto* context = static_cast<PresentationContext*>(user);
  if ((instance->flags & kElemTimerRunning) != 0) {
    StopElementTimer(context, &instance->scriptTimerId);
    instance->flags &= ~kElemTimerRunning;
  }
  return 1;
}

ElementInstance* Find(PresentationContext* context, uint32_t sequence) {
  return sequence == 0 ? nullptr : LocateElementBySequence(context, sequence);
}

}  // namespace

uint32_t BridgeFindByName(PresentationContext* context, const char* name, uint32_t tag) {
  if (name == nullptr) return 0;
  NameSearch search{name, tag};
  ForEachElement(context, MatchName, &search, kLayerAll);
  return search.found;
}
bool BridgeAlive(PresentationContext* context, uint32_t sequence) { return Find(context, sequence) != nullptr; }
uint32_t BridgeTag(PresentationContext* context, uint32_t sequence) {
  ElementInstance* i = Find(context, sequence);
  return i != nullptr ? i->tag : 0;
}
uint32_t BridgeFlags(PresentationContext* context, uint32_t sequence) {
  ElementInstance* i = Find(context, sequence);
  return i != nullptr ? i->flags : 0;
}
void BridgeChangeFlags(PresentationContext* context, uint32_t sequence, uint32_t set, uint32_t clear) {
  ElementInstance* i = Find(context, sequence);
  if (i != nullptr) i->flags = (i->flags & ~clear) | set;
}
void BridgeStopAllScriptTimers(PresentationContext* context) { ForEachElement(context, StopTimer, context, kLayerAll); }
const void* BridgeChunk(PresentationContext* context, uint32_t sequence) {
  ElementInstance* i = Find(context, sequence);
  return i != nullptr ? i->chunk : nullptr;
}

uint32_t BridgeWriteProperty(PresentationContext* context, uint32_t sequence, uint32_t property, const void* block,
                             uint32_t number) {
  ElementInstance* i = Find(context, sequence);
  if (i == nullptr || i->chunk == nullptr || property >= 128) return base::kFail;
  uint32_t mask0 = property < 32 ? 1u << property : 0;
  uint32_t mask1 = property >= 32 && property < 64 ? 1u << (property - 32) : 0;
  if (i->methods != nullptr && i->methods->propertyChanging != nullptr) {
    i->methods->propertyChanging(i, context, mask0, mask1);
  }
  i = Find(context, sequence);  // the call may have moved it
  if (i == nullptr || i->chunk == nullptr) return base::kFail;
  void* chunk = i->chunk;
  base::StatusCode status = block != nullptr ? qdk::InsertTagParam(&chunk, property, qdk::QdkValue(block))
                                       : qdk::InsertTagParam(&chunk, property, qdk::QdkValue(number));
  i->chunk = static_cast<qdk::QdkObject*>(chunk);
  if (status != base::kSuccess) return status;
  if (i->methods != nullptr && i->methods->propertyChanged != nullptr) {
    i->methods->propertyChanged(i, context, mask0, mask1);
  }
  return 0;
}

uint32_t BridgeStartTimer(PresentationContext* context, uint32_t sequence, uint32_t kind, uint32_t delay) {
  ElementInstance* i = Find(context, sequence);
  if (i == nullptr) return 0;
  uint32_t id = 0;
  if (StartElementTimer(context, delay, kind, nullptr, &id) != base::kSuccess) return 0;
  i = Find(context, sequence);
  if (i == nullptr) return id;
  if (kind == kTimerKindPaused) {
    i->pausedTimerId = id;
  } else {
    i->scriptTimerId = id;
  }
  return id;
}
void BridgeStopTimer(PresentationContext* context, uint32_t sequence, uint32_t timer) {
  uint32_t id = timer;
  StopElementTimer(context, &id);
  ElementInstance* i = Find(context, sequence);
  if (i == nullptr) return;
  if (i->pausedTimerId == timer) i->pausedTimerId = 0;
  if (i->scriptTimerId == timer) i->scriptTimerId = 0;
}

bool BridgeMethods(PresentationContext* context, uint32_t sequence, const char** names, const void** key,
                   uint32_t* count, BridgeMethod* out, uint32_t capacity) {
  const char* n = kUnivMethodNames;
  const ScriptMethodEntry* entries = kUnivMethods;
  if (sequence != 0) {
    ElementInstance* i = Find(context, sequence);
    if (i == nullptr || i->methods == nullptr || i->methods->getMethods == nullptr) return false;
    if (i->methods->getMethods(i, &n, &entries) != base::kSuccess || n == nullptr || entries == nullptr) return false;
  }
  uint32_t c = 0;
  for (const char* p = n; *p != 0 && c < capacity; p += std::strlen(p) + 1, ++c) {
    out[c].entry = &entries[c];
    out[c].argCount = entries[c].argCount > kBridgeMaxArgs ? kBridgeMaxArgs : entries[c].argCount;
    for (uint32_t a = 0; a < kBridgeMaxArgs; ++a) out[c].argTypes[a] = entries[c].argTypes[a];
  }
  *names = n;
  *key = entries;
  *count = c;
  return true;
}

bool BridgeProperties(PresentationContext* context, uint32_t sequence, const char** names, const void** key,
                      uint32_t* count, BridgeProperty* out, uint32_t capacity) {
  const char* n = kUnivPropertyNames;
  const ScriptPropertyEntry* entries = kUnivProperties;
  if (sequence != 0) {
    ElementInstance* i = Find(context, sequence);
    if (i == nullptr || i->methods == nullptr || i->methods->getProperties == nullptr) return false;
    if (i->methods->getProperties(i, &n, &entries) != base::kSuccess || n == nullptr || entries == nullptr) return false;
  }
  uint32_t c = 0;
  for (const char* p = n; *p != 0 && c < capacity; p += std::strlen(p) + 1, ++c) {
    const ScriptPropertyEntry& e = entries[c];
    out[c] = BridgeProperty{e.kind, e.ownerTag, e.property, e.descType, e.subEntries, e.subNames, &e};
  }
  *names = n;
  *key = entries;
  *count = c;
  return true;
}

int32_t BridgeCallMethod(PresentationContext* context, void* window, uint32_t sequence, const void* entry,
                         void* const* args) {
  ElementInstance* i = Find(context, sequence);
  if (i == nullptr || entry == nullptr) return 0;
  return static_cast<const ScriptMethodEntry*>(entry)->handler(context, window, i, args);
}
int32_t BridgeGetProperty(PresentationContext* context, uint32_t sequence, const void* entry, uintptr_t* value) {
  ElementInstance* i = Find(context, sequence);
  const auto* e = static_cast<const ScriptPropertyEntry*>(entry);
  if (i == nullptr || e == nullptr || (e->kind & 0xFF) != kPropComputed || e->getter == nullptr) return kMsgBadMember;
  return e->getter(context, i, value);
}
int32_t BridgeSetProperty(PresentationContext* context, uint32_t sequence, const void* entry, uintptr_t value) {
  ElementInstance* i = Find(context, sequence);
  const auto* e = static_cast<const ScriptPropertyEntry*>(entry);
  if (i == nullptr || e == nullptr) return kMsgBadMember;
  return CallPropertySetter(*e, context, i, value);
}
uint32_t BridgeSequence(const ElementInstance* instance) { return instance != nullptr ? instance->sequence : 0; }

int32_t BridgeShowCurrentPage(PresentationContext* context, int32_t effect, int32_t speed) {
  return ShowCurrentPage(context, effect, speed);
}
void BridgeSetCurrentPage(PresentationContext* context, const char* name) { SetCurrentPageName(context, name); }
bool BridgePopPageHistory(PresentationContext* context) { return PopPageHistory(context) == base::kSuccess; }
uint32_t BridgeAddLayerPage(PresentationContext* context, const char* name, uint32_t layer) {
  void** array = layer == 0 ? &context->foregroundLayer : &context->backgroundLayer;
  if (FindPageIndex(context, name) < 0) return base::kFail;
  if (AddLayerPage(context, array, name) == nullptr) return base::kFail;
  ShowCurrentPage(context, 0, 0);
  return 0;
}
void BridgeRemoveLayerPage(PresentationContext* context, const char* name, uint32_t layer) {
  void** array = layer == 0 ? &context->foregroundLayer : &context->backgroundLayer;
  std::string list(name != nullptr ? name : "");
  list.push_back('\0');
  list.push_back('\0');
  void* block = qdk::MakeQdkData(list.data(), static_cast<uint32_t>(list.size()));
  if (block == nullptr) return;
  if (RemoveLayerPages(context, array, static_cast<const uint8_t*>(block)) > 0) ShowCurrentPage(context, 0, 0);
  base::OwnFreeMem(block);
}
void BridgePostMessage(PresentationContext* context, bool exit) {
  if (GetWindowPlatform().postMessage == nullptr) return;
  if (exit) {
    GetWindowPlatform().postMessage(context->window, PM_EXIT, 0, 1);
  } else {
    GetWindowPlatform().postMessage(context->window, PM_LOAD_DIALOG, 0, 0);
  }
}
void BridgeSetCursor(PresentationContext* context, uint32_t state) {
  context->forcedCursor = state;
  if (GetWindowPlatform().setCursor != nullptr) GetWindowPlatform().setCursor(state);
}

}  // namespace engine
