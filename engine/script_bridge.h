// The element side of the script host (engine/script_host_engine.h) in a form free of the
// interpreter's types: the element framework and the interpreter publish records of the same names,
// so the host reaches the instances, chunks and type tables only through these calls.
//
// Memory: returned chunk addresses stay valid until the next change of the element or its array.
#pragma once
#include <cstdint>

namespace engine {

struct PresentationContext;
struct ElementInstance;

// Sequence-number walks (presentation element, background, page, foreground).
uint32_t BridgeFindByName(PresentationContext* context, const char* name, uint32_t tag);
bool BridgeAlive(PresentationContext* context, uint32_t sequence);
uint32_t BridgeTag(PresentationContext* context, uint32_t sequence);
uint32_t BridgeFlags(PresentationContext* context, uint32_t sequence);
void BridgeChangeFlags(PresentationContext* context, uint32_t sequence, uint32_t set, uint32_t clear);
void BridgeStopAllScriptTimers(PresentationContext* context);
// The element's chunk (null when absent).
const void* BridgeChunk(PresentationContext* context, uint32_t sequence);
// Replaces or inserts a property of the element's chunk around its PropertyChanging/Changed calls:
// a number (block null) or a text/data/descriptor block (copied). 0 or a failure.
uint32_t BridgeWriteProperty(PresentationContext* context, uint32_t sequence, uint32_t property, const void* block,
                             uint32_t number);
// Element timers: kind 0 the script timer, 1 the paused-script timer. The identifier, 0 on failure.
uint32_t BridgeStartTimer(PresentationContext* context, uint32_t sequence, uint32_t kind, uint32_t delay);
void BridgeStopTimer(PresentationContext* context, uint32_t sequence, uint32_t timer);

// Type tables: method i's argument count (at most kBridgeMaxArgs) and types; calling it with
// pointers to its arguments.
inline constexpr uint32_t kBridgeMaxArgs = 8;
struct BridgeMethod {
  const void* entry;
  uint32_t argCount;
  uint32_t argTypes[kBridgeMaxArgs];
};
struct BridgeProperty {
  uint32_t kind, ownerTag, property, descType;
  const void* subEntries;
  const char* subNames;
  const void* entry;  // the type's own record (computed properties are called through it)
};
// Names (multi-string list) and records of the element's type (sequence 0: the base type UNIV);
// false when the type publishes none. Count = number of names.
bool BridgeMethods(PresentationContext* context, uint32_t sequence, const char** names, const void** key,
                   uint32_t* count, BridgeMethod* out, uint32_t capacity);
bool BridgeProperties(PresentationContext* context, uint32_t sequence, const char** names, const void** key,
                      uint32_t* count, BridgeProperty* out, uint32_t capacity);
int32_t BridgeCallMethod(PresentationContext* context, void* window, uint32_t sequence, const void* entry,
                         void* const* args);
// A computed property's getter (0 and the value: a number, or the address of a text valid until the
// next call) and setter (0, a message number, 21305 for a read-only property); 2563 when the element
// or the getter is missing.
int32_t BridgeGetProperty(PresentationContext* context, uint32_t sequence, const void* entry, uintptr_t* value);
int32_t BridgeSetProperty(PresentationContext* context, uint32_t sequence, const void* entry, uintptr_t value);
// The sequence number of an instance (0 for null).
uint32_t BridgeSequence(const ElementInstance* instance);

// Pages, layers and the window (the view and window code's side).
int32_t BridgeShowCurrentPage(PresentationContext* context, int32_t effect, int32_t speed);
void BridgeSetCurrentPage(PresentationContext* context, const char* name);
bool BridgePopPageHistory(PresentationContext* context);
// layer: 0 foreground, 1 background. 0 or a failure.
uint32_t BridgeAddLayerPage(PresentationContext* context, const char* name, uint32_t layer);
void BridgeRemoveLayerPage(PresentationContext* context, const char* name, uint32_t layer);
void BridgePostMessage(PresentationContext* context, bool exit);
void BridgeSetCursor(PresentationContext* context, uint32_t state);

}  // namespace engine
