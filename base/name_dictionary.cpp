#include "base/name_dictionary.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "base/ansi_text.h"
#include "base/memblock.h"

namespace base {

namespace {

constexpr uint32_t kBucketCount = 26;

void Changed() { g_dictionaryGeneration.fetch_add(1, std::memory_order_relaxed); }
constexpr uint32_t kBucketTable = 8;

uint8_t* Bytes(NameDictionary d) { return static_cast<uint8_t*>(d); }

uint32_t Word(NameDictionary d, uint32_t offset) {
  uint32_t w;
  std::memcpy(&w, Bytes(d) + offset, 4);
  return w;
}

void SetWord(NameDictionary d, uint32_t offset, uint32_t w) { std::memcpy(Bytes(d) + offset, &w, 4); }

uint32_t Bucket(NameDictionary d, uint32_t letter) { return Word(d, kBucketTable + 4 * letter); }

// Bucket index of a name, or -1 when its upper-cased first character is not A-Z.
int32_t LetterOf(const char* name) {
  uint8_t c = AnsiUpper(static_cast<uint8_t>(name[0]));
  return (c >= 'A' && c <= 'Z') ? c - 'A' : -1;
}

uint32_t BlockEnd(NameDictionary d) { return static_cast<uint32_t>(OwnMemSize(d)); }

// Offset of the first non-empty bucket after letter, or the end of the block.
uint32_t RangeEnd(NameDictionary d, uint32_t letter) {
  for (uint32_t l = letter + 1; l < kBucketCount; ++l) {
    if (Bucket(d, l) != 0) return Bucket(d, l);
  }
  return BlockEnd(d);
}

uint32_t EntrySize(NameDictionary d, uint32_t offset) {
  return static_cast<uint32_t>(std::strlen(reinterpret_cast<const char*>(Bytes(d) + offset))) + 1 + Word(d, 0);
}

int32_t Compare(const char* a, const char* b, bool caseSensitive) { return OrderNames(a, b, !caseSensitive); }

bool Equal(const char* a, const char* b, bool caseSensitive) {
  return caseSensitive ? std::strcmp(a, b) == 0 : EqualNamesI(a, b);
}

// --- Lookup index ---
//
// A bucket is a list of entries of varying length, so a name is found by walking it. For large
// dictionaries (the variables of a script that declares thousands) each thread keeps, per dictionary
// block, the offset of every entry of every bucket; the entries are in ascending order of their
// upper-cased names (the first key of OrderNames, whichever case rule added them), so the entries of
// one upper-cased name are found by binary search and then walked in stored order as before. An
// index is valid while the process-wide generation and the block's size are those it was made for;
// AddToDictionary keeps the index of the dictionary it changes up to date.

// Smallest block that gets an index: the built-in command, function and keyword tables stay below it
// and are walked.
constexpr uint32_t kIndexMinBytes = 16 * 1024;
// Dictionaries indexed per thread at most (the set is cleared when it grows past this).
constexpr size_t kMaxIndexes = 32;

struct DictionaryIndex {
  uint64_t generation = 0;
  uint32_t blockSize = 0;
  std::vector<uint32_t> offsets[kBucketCount];
};

thread_local std::unordered_map<const void*, DictionaryIndex> t_indexes;

uint8_t UpperOf(uint8_t c) { return AnsiUpper(c); }

// < 0, 0, > 0: the upper-cased names compared.
int32_t CompareUpper(const char* a, const char* b) {
  for (;; ++a, ++b) {
    uint8_t x = UpperOf(static_cast<uint8_t>(*a));
    uint8_t y = UpperOf(static_cast<uint8_t>(*b));
    if (x != y) return x < y ? -1 : 1;
    if (x == 0) return 0;
  }
}

const char* NameAt(NameDictionary d, uint32_t offset) { return reinterpret_cast<const char*>(Bytes(d) + offset); }

// Builds the index of a block; false (no index) when a bucket is out of order.
bool BuildIndex(NameDictionary d, DictionaryIndex* index) {
  const uint32_t end = BlockEnd(d);
  for (uint32_t letter = 0; letter < kBucketCount; ++letter) {
    std::vector<uint32_t>& offsets = index->offsets[letter];
    offsets.clear();
    uint32_t start = Bucket(d, letter);
    if (start == 0) continue;
    uint32_t stop = RangeEnd(d, letter);
    for (uint32_t at = start; at < stop && at < end; at += EntrySize(d, at)) {
      if (!offsets.empty() && CompareUpper(NameAt(d, offsets.back()), NameAt(d, at)) > 0) return false;
      offsets.push_back(at);
    }
  }
  index->generation = DictionaryGeneration();
  index->blockSize = end;
  return true;
}

// The valid index of a large block (made when missing or stale), or null.
DictionaryIndex* IndexOf(NameDictionary d) {
  const uint32_t size = BlockEnd(d);
  if (size < kIndexMinBytes) return nullptr;
  auto found = t_indexes.find(d);
  if (found != t_indexes.end() && found->second.generation == DictionaryGeneration() &&
      found->second.blockSize == size) {
    return &found->second;
  }
  if (found == t_indexes.end() && t_indexes.size() >= kMaxIndexes) t_indexes.clear();
  DictionaryIndex& index = t_indexes[d];
  if (!BuildIndex(d, &index)) {
    t_indexes.erase(d);
    return nullptr;
  }
  return &index;
}

// Position in `offsets` of the first entry whose upper-cased name is not below the name's.
size_t LowerBound(NameDictionary d, const std::vector<uint32_t>& offsets, const char* name) {
  return static_cast<size_t>(
      std::lower_bound(offsets.begin(), offsets.end(), name,
                       [d](uint32_t at, const char* n) { return CompareUpper(NameAt(d, at), n) < 0; }) -
      offsets.begin());
}

// The index after `size` bytes went in at `insert`, the entry's position in its bucket `slot`.
void IndexInserted(DictionaryIndex* index, uint32_t letter, size_t slot, uint32_t insert, uint32_t size) {
  std::vector<uint32_t>& offsets = index->offsets[letter];
  offsets.insert(offsets.begin() + static_cast<ptrdiff_t>(slot), insert);
  for (size_t i = slot + 1; i < offsets.size(); ++i) offsets[i] += size;
  for (uint32_t l = letter + 1; l < kBucketCount; ++l) {
    for (uint32_t& at : index->offsets[l]) at += size;
  }
  index->blockSize += size;
}

}  // namespace

StatusCode CreateDictionary(const char* packedList, NameDictionary* out, uint32_t payloadSize, bool caseSensitive) {
  if (out != nullptr) *out = nullptr;
  if (packedList == nullptr || out == nullptr) return kInvalidArg;
  NameDictionary d = OwnAllocMem(kDictionaryHeaderSize);
  if (d == nullptr) return kFail;
  std::memset(d, 0, kDictionaryHeaderSize);
  SetWord(d, 0, payloadSize);
  Changed();
  for (const char* p = packedList; *p != 0;) {
    AddToDictionary(&d, p, caseSensitive);  // entries that cannot be added are skipped
    p += std::strlen(p) + 1 + payloadSize;
  }
  *out = d;
  return kSuccess;
}

StatusCode AddToDictionary(NameDictionary* dictionary, const char* entry, bool caseSensitive) {
  if (dictionary == nullptr || *dictionary == nullptr || entry == nullptr) return kInvalidArg;
  NameDictionary d = *dictionary;
  int32_t letter = LetterOf(entry);
  if (letter < 0) return kFail;
  uint32_t start = Bucket(d, letter);
  if (start == 0) {
    start = kDictionaryHeaderSize;
    for (int32_t l = letter - 1; l >= 0; --l) {
      if (Bucket(d, l) != 0) {
        start = Bucket(d, l);
        break;
      }
    }
  }
  uint32_t end = RangeEnd(d, letter);
  uint32_t insert = end;
  // The first entry the name goes before: past the entries of lower upper-cased names, the entries of
  // the same one in stored order.
  DictionaryIndex* index = IndexOf(d);
  size_t slot = 0;
  if (index != nullptr) {
    const std::vector<uint32_t>& offsets = index->offsets[letter];
    slot = LowerBound(d, offsets, entry);
    while (slot < offsets.size() && Compare(entry, NameAt(d, offsets[slot]), caseSensitive) > 0) ++slot;
    if (slot < offsets.size()) insert = offsets[slot];
  } else {
    for (uint32_t at = start; at < end; at += EntrySize(d, at)) {
      if (Compare(entry, reinterpret_cast<const char*>(Bytes(d) + at), caseSensitive) <= 0) {
        insert = at;
        break;
      }
    }
  }
  uint32_t size = static_cast<uint32_t>(std::strlen(entry)) + 1 + Word(d, 0);
  DictionaryIndex kept;
  if (index != nullptr) {
    kept = std::move(*index);
    t_indexes.erase(d);
  }
  Changed();  // before the block can move
  void* grown = InsertDataMem(d, static_cast<int32_t>(insert), entry, static_cast<int32_t>(size));
  if (grown == nullptr) return kFail;
  d = grown;
  *dictionary = d;
  if (index != nullptr) {
    IndexInserted(&kept, static_cast<uint32_t>(letter), slot, insert, size);
    kept.generation = DictionaryGeneration();
    t_indexes[d] = std::move(kept);
  }
  if (Bucket(d, letter) == 0) SetWord(d, kBucketTable + 4 * letter, insert);
  for (uint32_t l = letter + 1; l < kBucketCount; ++l) {
    if (Bucket(d, l) != 0) SetWord(d, kBucketTable + 4 * l, Bucket(d, l) + size);
  }
  return kSuccess;
}

StatusCode LookupDictionary(NameDictionary* dictionary, const char* name, const char** entryName, void** payload,
                            bool caseSensitive) {
  if (entryName != nullptr) *entryName = nullptr;
  if (payload != nullptr) *payload = nullptr;
  if (dictionary == nullptr || *dictionary == nullptr || name == nullptr) return kInvalidArg;
  NameDictionary d = *dictionary;
  int32_t letter = LetterOf(name);
  if (letter < 0) return kFail;
  uint32_t start = Bucket(d, letter);
  if (start == 0) return kFail;
  if (DictionaryIndex* index = IndexOf(d)) {
    const std::vector<uint32_t>& offsets = index->offsets[letter];
    for (size_t slot = LowerBound(d, offsets, name);
         slot < offsets.size() && CompareUpper(NameAt(d, offsets[slot]), name) == 0; ++slot) {
      const char* candidate = NameAt(d, offsets[slot]);
      if (Equal(name, candidate, caseSensitive)) {
        if (entryName != nullptr) *entryName = candidate;
        if (payload != nullptr) *payload = Bytes(d) + offsets[slot] + std::strlen(candidate) + 1;
        return kSuccess;
      }
    }
    return kFail;
  }
  uint32_t end = RangeEnd(d, letter);
  for (uint32_t at = start; at < end; at += EntrySize(d, at)) {
    const char* candidate = reinterpret_cast<const char*>(Bytes(d) + at);
    if (Equal(name, candidate, caseSensitive)) {
      if (entryName != nullptr) *entryName = candidate;
      if (payload != nullptr) *payload = Bytes(d) + at + std::strlen(candidate) + 1;
      return kSuccess;
    }
  }
  return kFail;
}

StatusCode ForEachDictionaryEntry(NameDictionary* dictionary, DictionaryCallback callback, void* user) {
  if (dictionary == nullptr || *dictionary == nullptr || callback == nullptr) return kInvalidArg;
  NameDictionary d = *dictionary;
  uint32_t end = BlockEnd(d);
  int32_t index = 0;
  for (uint32_t at = kDictionaryHeaderSize; at < end; at += EntrySize(d, at), ++index) {
    const char* name = reinterpret_cast<const char*>(Bytes(d) + at);
    if (callback(name, Bytes(d) + at + std::strlen(name) + 1, index, user) == 0) break;
  }
  return kSuccess;
}

void FreeDictionary(NameDictionary* dictionary) {
  if (dictionary == nullptr) return;
  t_indexes.erase(*dictionary);
  Changed();
  OwnFreeMem(*dictionary);
  *dictionary = nullptr;
}

uint32_t DictionaryPayloadSize(NameDictionary dictionary) { return dictionary == nullptr ? 0 : Word(dictionary, 0); }

bool DictionaryCanHold(const char* name) { return name != nullptr && LetterOf(name) >= 0; }

uint32_t DictionaryBucketOffset(NameDictionary dictionary, uint32_t letter) {
  return (dictionary == nullptr || letter >= kBucketCount) ? 0 : Bucket(dictionary, letter);
}

}  // namespace base
