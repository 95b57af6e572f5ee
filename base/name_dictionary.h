// NameDictionary: a sorted name table with one bucket per initial letter A-Z and a fixed-size payload
// per name, kept in one OwnMemBlock (base/memblock.h). Used for the interpreter's command, function,
// keyword and variable dictionaries and by the RTF reader for its control words.
//
// Block layout: bytes 0-3 payload size, 4-7 reserved (0), 8-111 the 26 bucket offsets (byte offset of
// the bucket's first entry from the block start, 0 when empty), then the entries bucket after bucket.
// An entry is the name, a zero, then the payload (no alignment). Within a bucket the entries are in
// ascending name order (OrderNames, ansi_text.h); an equal name goes before the one already there, and
// lookup returns the first match, so the newest of equal names wins. Only names whose upper-cased
// first character is A-Z can be held. Large dictionaries are searched through a per-thread index of
// their entries (binary search); the block itself is all there is to store or copy.
//
// Packed name list: entries laid out like dictionary entries, ended by an empty name (one zero byte).
//
// Ownership: the dictionary variable owns the block; every operation that may grow the block takes the
// variable's address, since the block can move. Entry and payload addresses handed out by lookups are
// valid until the next addition.
#pragma once
#include <atomic>
#include <cstdint>

#include "base/status.h"

namespace base {

using NameDictionary = void*;  // the OwnMemBlock, or null

inline constexpr uint32_t kDictionaryHeaderSize = 112;

using DictionaryCallback = int32_t (*)(const char* name, void* payload, int32_t index, void* user);

StatusCode CreateDictionary(const char* packedList, NameDictionary* out, uint32_t payloadSize, bool caseSensitive);
StatusCode AddToDictionary(NameDictionary* dictionary, const char* entry, bool caseSensitive);
StatusCode LookupDictionary(NameDictionary* dictionary, const char* name, const char** entryName, void** payload,
                            bool caseSensitive);
StatusCode ForEachDictionaryEntry(NameDictionary* dictionary, DictionaryCallback callback, void* user);
void FreeDictionary(NameDictionary* dictionary);
// The payload size stored in a dictionary (0 for null).
uint32_t DictionaryPayloadSize(NameDictionary dictionary);
// True when a dictionary can hold the name (its upper-cased first character is A-Z).
bool DictionaryCanHold(const char* name);
// Bucket offset of a letter index 0-25 (for tests and dumps).
uint32_t DictionaryBucketOffset(NameDictionary dictionary, uint32_t letter);
// A count that changes whenever any dictionary of the process is created, grown or freed. Caches of
// lookup results compare it to know that no dictionary changed since they were filled.
inline std::atomic<uint64_t> g_dictionaryGeneration{1};
inline uint64_t DictionaryGeneration() { return g_dictionaryGeneration.load(std::memory_order_relaxed); }

}  // namespace base
