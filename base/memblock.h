// Memory blocks and growable record arrays: the lowest layer of the engine and of the container
// library that the authoring library and the packager link against.
//
// Every dynamic allocation is an OwnMemBlock: the user pointer points 16 bytes into a block behind a
// header of four 32-bit words (0 reserved, 1 zero, 2 allocator handle, 3 user size). The capacity is
// user size + 16 rounded up to a multiple of 4096, so appending small pieces reallocates only when a
// 4 KB boundary is crossed. Blocks come from the C runtime heap. Whoever receives a block owns it and
// frees it with OwnFreeMem or IndirectFreeMem; operations that may move a block return the new
// pointer (the old one is then invalid), and the Indirect forms update the caller's variable.
//
// A DataMem is a block holding a dense array of fixed-size records; the record size is not stored,
// every walker is told it. Positions are byte offsets; position -1 means the end.
//
// Sizes coming from callers are checked: requests that would overflow the 32-bit size word are
// refused, deletes check that position + length lies inside the block.
#pragma once
#include <cstdint>

#include "base/status.h"

namespace base {

inline constexpr uint32_t kMemBlockHeaderSize = 16;
inline constexpr uint32_t kMemBlockGranule = 4096;
// Largest user size a block may have: the capacity (size + header, rounded up) must fit 32 bits.
inline constexpr uint32_t kMemBlockMaxSize = 0x7FFFF000u - kMemBlockHeaderSize;

// --- Memory blocks ---
void* OwnAllocMem(uint32_t size);
int32_t OwnFreeMem(void* block);             // 1 freed, 0 for null
uint32_t IndirectFreeMem(void** variable);   // 0, or 0x57 when the variable or its block is null
int32_t OwnMemSize(const void* block);       // user size, -1 for null
uint32_t OwnMemCapacity(const void* block);  // bytes reserved for the block, header included; 0 for null
void* OwnReallocMem(void* block, uint32_t newSize);
// Copies length bytes; safe for overlapping areas. 1, or 0 for a null pointer or length <= 0.
int32_t MoveDataMem(const void* source, void* destination, int32_t length);
void* CopyDataMem(const void* source, uint32_t offset, int32_t length);
// For tests: after `count` further successful heap requests (allocations and growing reallocations),
// the next one fails once. A negative count switches the injection off.
void SetOwnMemFailAfter(int32_t count);

// --- Growable arrays ---
// InsertDataMem: a null `data` inserts zero bytes; `data` may point into the block itself.
// The deletes refuse (null) a range that does not lie inside the block; `removed` is null on failure.
void* InsertDataMem(void* block, int32_t position, const void* data, int32_t length);
void* DeleteDataMem(void* block, int32_t position, int32_t length, void** removed);
void* DeleteDataMemInto(void* block, int32_t position, int32_t length, void* buffer);
uint32_t IDMIndirect(void** variable, int32_t position, const void* data, int32_t length);
uint32_t DDMIndirect(void** variable, int32_t position, int32_t length, void** removed);

// Callback of the record walkers: (address of the field in record i, i, user) -> 0 stops the walk.
using DataMemCallback = int32_t (*)(void* field, int32_t index, void* user);
int32_t ProcessDataMem(void* block, uint32_t recordSize, uint32_t fieldOffset, DataMemCallback callback, void* user);
int32_t ProcessDataMemReverse(void* block, uint32_t recordSize, uint32_t fieldOffset, DataMemCallback callback,
                              void* user, int32_t* stoppedEarly);
int32_t ProcessDataMemEx(void** variable, uint32_t recordSize, uint32_t fieldOffset, DataMemCallback callback,
                         void* user);
int32_t FindDataMemItem(const void* block, uint32_t recordSize, uint32_t fieldOffset, uint32_t value, uint32_t* offset);
int32_t ReplaceDataMemField(void* block, uint32_t recordSize, uint32_t fieldOffset, uint32_t oldValue,
                            uint32_t newValue);
void* RemoveDataMemItem(void* block, uint32_t recordSize, uint32_t fieldOffset, uint32_t value);

}  // namespace base
