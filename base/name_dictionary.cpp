#include "base/name_dictionary.h"

#include <cstring>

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
  for (uint32_t at = start; at < end; at += EntrySize(d, at)) {
    if (Compare(entry, reinterpret_cast<const char*>(Bytes(d) + at), caseSensitive) <= 0) {
      insert = at;
      break;
    }
  }
  uint32_t size = static_cast<uint32_t>(std::strlen(entry)) + 1 + Word(d, 0);
  Changed();  // before the block can move
  void* grown = InsertDataMem(d, static_cast<int32_t>(insert), entry, static_cast<int32_t>(size));
  if (grown == nullptr) return kFail;
  d = grown;
  *dictionary = d;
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
  Changed();
  OwnFreeMem(*dictionary);
  *dictionary = nullptr;
}

uint32_t DictionaryPayloadSize(NameDictionary dictionary) { return dictionary == nullptr ? 0 : Word(dictionary, 0); }

uint32_t DictionaryBucketOffset(NameDictionary dictionary, uint32_t letter) {
  return (dictionary == nullptr || letter >= kBucketCount) ? 0 : Bucket(dictionary, letter);
}

}  // namespace base
