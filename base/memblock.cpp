// Memory blocks and growable record arrays (see memblock.h for the contract).
//
// A block is one C runtime heap allocation of `capacity` bytes: a 16-byte header of four
// little-endian-in-memory 32-bit words, then the user bytes. Word 2, the allocator handle, holds the
// capacity (header included): the CRT heap needs no handle, and the capacity is what the in-place
// growth rule needs.
#include "base/memblock.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace base {

namespace {

constexpr uint32_t kWordZero = 1;      // header word set to 0 at allocation
constexpr uint32_t kWordCapacity = 2;  // the allocator handle: capacity in bytes, header included
constexpr uint32_t kWordSize = 3;      // user size

// Allocation failure injection for tests: -1 off, otherwise the number of further heap requests that
// succeed before one fails (and injection switches off again).
std::atomic<int32_t> g_failAfter{-1};

bool InjectedFailure() {
  int32_t left = g_failAfter.load(std::memory_order_relaxed);
  while (left >= 0) {
    if (g_failAfter.compare_exchange_weak(left, left - 1, std::memory_order_relaxed)) return left == 0;
  }
  return false;
}

uint8_t* Base(const void* block) { return static_cast<uint8_t*>(const_cast<void*>(block)) - kMemBlockHeaderSize; }

uint32_t HeaderWord(const void* block, uint32_t index) {
  uint32_t word;
  std::memcpy(&word, Base(block) + index * 4, 4);
  return word;
}

void SetHeaderWord(void* block, uint32_t index, uint32_t word) { std::memcpy(Base(block) + index * 4, &word, 4); }

// Capacity for a user size: size + header rounded up to a multiple of 4096. size <= kMemBlockMaxSize.
uint32_t CapacityFor(uint32_t size) {
  return (size + kMemBlockHeaderSize + (kMemBlockGranule - 1)) & ~(kMemBlockGranule - 1);
}

uint32_t UserSize(const void* block) { return HeaderWord(block, kWordSize); }

}  // namespace

void SetOwnMemFailAfter(int32_t count) { g_failAfter.store(count < 0 ? -1 : count, std::memory_order_relaxed); }

// --- Memory blocks ---

void* OwnAllocMem(uint32_t size) {
  if (size > kMemBlockMaxSize || InjectedFailure()) return nullptr;
  uint32_t capacity = CapacityFor(size);
  auto* base = static_cast<uint8_t*>(std::malloc(capacity));
  if (base == nullptr) return nullptr;
  void* block = base + kMemBlockHeaderSize;
  SetHeaderWord(block, 0, 0);  // reserved; zeroed so no header byte is ever uninitialised
  SetHeaderWord(block, kWordZero, 0);
  SetHeaderWord(block, kWordCapacity, capacity);
  SetHeaderWord(block, kWordSize, size);
  return block;
}

int32_t OwnFreeMem(void* block) {
  if (block == nullptr) return 0;
  std::free(Base(block));
  return 1;
}

uint32_t IndirectFreeMem(void** variable) {
  if (variable == nullptr || *variable == nullptr) return kErrorInvalidParameter;
  OwnFreeMem(*variable);
  *variable = nullptr;
  return 0;
}

int32_t OwnMemSize(const void* block) { return block == nullptr ? -1 : static_cast<int32_t>(UserSize(block)); }

uint32_t OwnMemCapacity(const void* block) { return block == nullptr ? 0 : HeaderWord(block, kWordCapacity); }

void* OwnReallocMem(void* block, uint32_t newSize) {
  if (block == nullptr || newSize > kMemBlockMaxSize) return nullptr;
  uint32_t oldSize = UserSize(block);
  uint32_t capacity = HeaderWord(block, kWordCapacity);
  uint32_t wanted = CapacityFor(newSize);
  // In place when the new size with its header lies in the same 4 KB granule as the old size
  // ((newSize + 16) >> 12 == oldSize >> 12) or the rounded capacity is unchanged; either way only
  // when the new size still fits the block.
  bool sameGranule = ((newSize + kMemBlockHeaderSize) >> 12) == (oldSize >> 12);
  if (newSize + kMemBlockHeaderSize <= capacity && (sameGranule || wanted == capacity)) {
    SetHeaderWord(block, kWordSize, newSize);
    return block;
  }
  bool shrinking = wanted < capacity;
  if (!shrinking && InjectedFailure()) return nullptr;
  auto* base = static_cast<uint8_t*>(std::realloc(Base(block), wanted));
  if (base == nullptr) {
    if (!shrinking) return nullptr;
    // The heap refused to shrink: the old block is large enough, keep it.
    SetHeaderWord(block, kWordSize, newSize);
    return block;
  }
  void* moved = base + kMemBlockHeaderSize;
  SetHeaderWord(moved, kWordCapacity, wanted);
  SetHeaderWord(moved, kWordSize, newSize);
  return moved;
}

int32_t MoveDataMem(const void* source, void* destination, int32_t length) {
  if (source == nullptr || destination == nullptr || length <= 0) return 0;
  std::memmove(destination, source, static_cast<size_t>(length));
  return 1;
}

void* CopyDataMem(const void* source, uint32_t offset, int32_t length) {
  if (source == nullptr || length <= 0) return nullptr;
  void* copy = OwnAllocMem(static_cast<uint32_t>(length));
  if (copy == nullptr) return nullptr;
  std::memcpy(copy, static_cast<const uint8_t*>(source) + offset, static_cast<size_t>(length));
  return copy;
}

// --- Growable arrays ---

void* InsertDataMem(void* block, int32_t position, const void* data, int32_t length) {
  if (block == nullptr || length < 0) return nullptr;
  if (length == 0) return block;
  uint32_t size = UserSize(block);
  uint32_t at = position == -1 ? size : static_cast<uint32_t>(position);
  if (position < -1 || at > size) return nullptr;
  if (static_cast<uint64_t>(size) + static_cast<uint32_t>(length) > kMemBlockMaxSize) return nullptr;
  // Data that lies inside the block itself would move with it: take a copy first.
  std::vector<uint8_t> own;
  const auto* src = static_cast<const uint8_t*>(data);
  const auto* blockBytes = static_cast<const uint8_t*>(block);
  if (src != nullptr && src + length > blockBytes && src < blockBytes + size) {
    own.assign(src, src + length);
    src = own.data();
  }
  void* grown = OwnReallocMem(block, size + static_cast<uint32_t>(length));
  if (grown == nullptr) return nullptr;
  auto* bytes = static_cast<uint8_t*>(grown);
  std::memmove(bytes + at + length, bytes + at, size - at);
  if (src != nullptr) {
    std::memcpy(bytes + at, src, static_cast<size_t>(length));
  } else {
    std::memset(bytes + at, 0, static_cast<size_t>(length));
  }
  return grown;
}

namespace {

bool DeleteRangeValid(const void* block, int32_t position, int32_t length) {
  if (block == nullptr || length <= 0 || position < 0) return false;
  uint32_t size = UserSize(block);
  return size != 0 && static_cast<uint64_t>(static_cast<uint32_t>(position)) + static_cast<uint32_t>(length) <= size;
}

void* CutRange(void* block, uint32_t position, uint32_t length) {
  uint32_t size = UserSize(block);
  auto* bytes = static_cast<uint8_t*>(block);
  std::memmove(bytes + position, bytes + position + length, size - position - length);
  return OwnReallocMem(block, size - length);  // shrinking never fails
}

}  // namespace

void* DeleteDataMem(void* block, int32_t position, int32_t length, void** removed) {
  if (removed != nullptr) *removed = nullptr;
  if (!DeleteRangeValid(block, position, length)) return nullptr;
  if (removed != nullptr) {
    *removed = CopyDataMem(block, static_cast<uint32_t>(position), length);
    if (*removed == nullptr) return nullptr;
  }
  return CutRange(block, static_cast<uint32_t>(position), static_cast<uint32_t>(length));
}

void* DeleteDataMemInto(void* block, int32_t position, int32_t length, void* buffer) {
  if (!DeleteRangeValid(block, position, length)) return nullptr;
  if (buffer != nullptr) std::memcpy(buffer, static_cast<uint8_t*>(block) + position, static_cast<size_t>(length));
  return CutRange(block, static_cast<uint32_t>(position), static_cast<uint32_t>(length));
}

uint32_t IDMIndirect(void** variable, int32_t position, const void* data, int32_t length) {
  if (variable == nullptr || *variable == nullptr) return kErrorInvalidParameter;
  void* result = InsertDataMem(*variable, position, data, length);
  if (result == nullptr) return kErrorInvalidData;
  *variable = result;
  return 0;
}

uint32_t DDMIndirect(void** variable, int32_t position, int32_t length, void** removed) {
  if (variable == nullptr || *variable == nullptr) {
    if (removed != nullptr) *removed = nullptr;
    return kErrorInvalidParameter;
  }
  void* result = DeleteDataMem(*variable, position, length, removed);
  if (result == nullptr) return kErrorInvalidData;
  *variable = result;
  return 0;
}

int32_t ProcessDataMem(void* block, uint32_t recordSize, uint32_t fieldOffset, DataMemCallback callback, void* user) {
  if (block == nullptr || recordSize == 0 || callback == nullptr) return 0;
  uint32_t count = UserSize(block) / recordSize;
  auto* bytes = static_cast<uint8_t*>(block);
  for (uint32_t i = 0; i < count; ++i) {
    if (callback(bytes + static_cast<size_t>(i) * recordSize + fieldOffset, static_cast<int32_t>(i), user) == 0) {
      return static_cast<int32_t>(i);
    }
  }
  return static_cast<int32_t>(count);
}

int32_t ProcessDataMemReverse(void* block, uint32_t recordSize, uint32_t fieldOffset, DataMemCallback callback,
                              void* user, int32_t* stoppedEarly) {
  if (stoppedEarly != nullptr) *stoppedEarly = 0;
  if (block == nullptr || recordSize == 0 || callback == nullptr) return 0;
  uint32_t count = UserSize(block) / recordSize;
  if (count == 0) return 0;
  auto* bytes = static_cast<uint8_t*>(block);
  for (uint32_t i = count; i-- > 0;) {
    if (callback(bytes + static_cast<size_t>(i) * recordSize + fieldOffset, static_cast<int32_t>(i), user) == 0) {
      if (stoppedEarly != nullptr) *stoppedEarly = 1;
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

int32_t ProcessDataMemEx(void** variable, uint32_t recordSize, uint32_t fieldOffset, DataMemCallback callback,
                         void* user) {
  if (variable == nullptr || *variable == nullptr || recordSize == 0 || callback == nullptr) return 0;
  uint32_t offset = 0;
  int32_t index = 0;
  for (;;) {
    void* block = *variable;
    if (block == nullptr) break;
    uint32_t size = UserSize(block);
    if (offset >= size || size - offset < recordSize) break;
    if (callback(static_cast<uint8_t*>(block) + offset + fieldOffset, index, user) == 0) return index;
    void* after = *variable;
    uint32_t newSize = after == nullptr ? 0 : UserSize(after);
    // A walk that stays put after a shrink visits the record that moved into this place (the callback
    // removed the one it was given); unchanged or grown (records appended), it moves on, so no record
    // is visited twice.
    if (newSize >= size) {
      offset += recordSize;
      ++index;
    }
  }
  return index;
}

int32_t FindDataMemItem(const void* block, uint32_t recordSize, uint32_t fieldOffset, uint32_t value,
                        uint32_t* offset) {
  if (block == nullptr || recordSize == 0 || fieldOffset > recordSize || recordSize - fieldOffset < 4) return 0;
  uint32_t count = UserSize(block) / recordSize;
  const auto* bytes = static_cast<const uint8_t*>(block);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t field;
    std::memcpy(&field, bytes + static_cast<size_t>(i) * recordSize + fieldOffset, 4);
    if (field == value) {
      if (offset != nullptr) *offset = i * recordSize;
      return 1;
    }
  }
  return 0;
}

int32_t ReplaceDataMemField(void* block, uint32_t recordSize, uint32_t fieldOffset, uint32_t oldValue,
                            uint32_t newValue) {
  if (block == nullptr || recordSize == 0 || fieldOffset > recordSize || recordSize - fieldOffset < 4) return 0;
  uint32_t count = UserSize(block) / recordSize;
  auto* bytes = static_cast<uint8_t*>(block);
  int32_t replaced = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* field = bytes + static_cast<size_t>(i) * recordSize + fieldOffset;
    uint32_t current;
    std::memcpy(&current, field, 4);
    if (current == oldValue) {
      std::memcpy(field, &newValue, 4);
      ++replaced;
    }
  }
  return replaced;
}

void* RemoveDataMemItem(void* block, uint32_t recordSize, uint32_t fieldOffset, uint32_t value) {
  if (block == nullptr) return nullptr;
  if (recordSize == 0 || fieldOffset > recordSize || recordSize - fieldOffset < 4) return block;
  uint32_t size = UserSize(block);
  uint32_t count = size / recordSize;
  auto* bytes = static_cast<uint8_t*>(block);
  // One compacting pass: the same result as removing the first match and rescanning until none is left.
  uint32_t kept = 0;
  for (uint32_t i = 0; i < count; ++i) {
    uint8_t* record = bytes + static_cast<size_t>(i) * recordSize;
    uint32_t field;
    std::memcpy(&field, record + fieldOffset, 4);
    if (field == value) continue;
    if (kept != i) std::memmove(bytes + static_cast<size_t>(kept) * recordSize, record, recordSize);
    ++kept;
  }
  if (kept == count) return block;
  uint32_t tail = size - count * recordSize;  // bytes behind the last whole record stay behind the records
  if (tail != 0) std::memmove(bytes + static_cast<size_t>(kept) * recordSize, bytes + count * recordSize, tail);
  return OwnReallocMem(block, kept * recordSize + tail);
}

}  // namespace base
