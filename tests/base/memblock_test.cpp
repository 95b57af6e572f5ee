// Memory blocks and growable arrays: header, capacity rule, moving contract, bounds of the deletes,
// and the record walkers.
#include "base/memblock.h"

#include <gtest/gtest.h>

#include <cstring>
#include <numeric>
#include <vector>

#include "tests/support/owned_block.h"

using namespace base;
using namespace tests;

namespace {

// The header is the 16 bytes just before the data pointer, so index runs from 0 to 3. The tests
// expect 0 in word 1 and the data size in word 3.
uint32_t HeaderWord(const void* block, int index) {
  uint32_t word;
  std::memcpy(&word, static_cast<const uint8_t*>(block) - 16 + index * 4, 4);
  return word;
}

// Copies as many bytes as the header's size says, so tests can compare whole contents. The block
// must not be null: its size would be -1.
std::vector<uint8_t> Bytes(const void* block) {
  const auto* p = static_cast<const uint8_t*>(block);
  return std::vector<uint8_t>(p, p + OwnMemSize(block));
}

// The caller owns the block. An empty vector may have a null data(), so the copy is left out for
// it.
void* BlockOf(const std::vector<uint8_t>& bytes) {
  void* block = OwnAllocMem(static_cast<uint32_t>(bytes.size()));
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

TEST(MemBlock, CapacityRule) {
  struct Case {
    uint32_t size;
    uint32_t capacity;
  };
  // The capacity counts the 16 header bytes and is rounded up to whole granules of 4096: 4080 + 16
  // is exactly 4096, while 4081 + 16 = 4097 needs 8192. An empty block still takes one granule.
  const Case cases[] = {{0, 4096}, {1, 4096}, {4080, 4096}, {4081, 8192}, {8176, 8192}, {8177, 12288}};
  for (const Case& c : cases) {
    void* block = OwnAllocMem(c.size);
    ASSERT_NE(block, nullptr) << c.size;
    EXPECT_EQ(OwnMemSize(block), static_cast<int32_t>(c.size));
    EXPECT_EQ(OwnMemCapacity(block), c.capacity) << c.size;
    EXPECT_EQ(HeaderWord(block, 1), 0u);
    EXPECT_EQ(HeaderWord(block, 3), c.size);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(block) % 8, 0u);
    EXPECT_EQ(OwnFreeMem(block), 1);
  }
}

TEST(MemBlock, NullAndRefusedSizes) {
  EXPECT_EQ(OwnMemSize(nullptr), -1);
  EXPECT_EQ(OwnFreeMem(nullptr), 0);
  EXPECT_EQ(OwnMemCapacity(nullptr), 0u);
  void* variable = nullptr;
  EXPECT_EQ(IndirectFreeMem(&variable), kErrorInvalidParameter);
  EXPECT_EQ(IndirectFreeMem(nullptr), kErrorInvalidParameter);
  variable = OwnAllocMem(10);
  // Freeing through the variable also sets it to null, so the caller keeps no stale pointer.
  EXPECT_EQ(IndirectFreeMem(&variable), 0u);
  EXPECT_EQ(variable, nullptr);
  // Sizes whose capacity would overflow the size word are refused.
  EXPECT_EQ(OwnAllocMem(kMemBlockMaxSize + 1), nullptr);
  // Adding the 16 header bytes in 32 bits would wrap this size to 15 and the next one to 0, and a
  // tiny block would pass for a huge one.
  EXPECT_EQ(OwnAllocMem(0xFFFFFFFFu), nullptr);
  EXPECT_EQ(OwnAllocMem(0xFFFFFFF0u), nullptr);
  void* block = OwnAllocMem(4);
  EXPECT_EQ(OwnReallocMem(block, 0xFFFFFFF8u), nullptr);
  EXPECT_EQ(OwnMemSize(block), 4);  // the old block stays valid
  // Unlike the C library's realloc, a null block is not taken as a request for a new one.
  EXPECT_EQ(OwnReallocMem(nullptr, 4), nullptr);
  OwnFreeMem(block);
}

TEST(MemBlock, ReallocStaysWithinCapacity) {
  // Walk every size transition around the granule boundaries: the size never exceeds the capacity,
  // contents up to the smaller size survive, and a block stays in place while the classic rule holds.
  const uint32_t sizes[] = {0, 1, 100, 4079, 4080, 4081, 4090, 4095, 4096, 4097, 8175, 8176, 8177, 12000};
  for (uint32_t from : sizes) {
    for (uint32_t to : sizes) {
      void* block = OwnAllocMem(from);
      ASSERT_NE(block, nullptr);
      for (uint32_t i = 0; i < from; ++i) static_cast<uint8_t*>(block)[i] = static_cast<uint8_t>(i * 7);
      // From here the owner holds the result. The old pointer may be stale, so below it is
      // compared as an address and not read.
      OwnedBlock moved(OwnReallocMem(block, to));
      ASSERT_NE(moved, nullptr);
      EXPECT_EQ(OwnMemSize(moved), static_cast<int32_t>(to));
      EXPECT_GE(OwnMemCapacity(moved), to + 16) << from << " -> " << to;
      EXPECT_EQ(OwnMemCapacity(moved) % 4096, 0u);
      // The test asks for the same address just where this holds: from 100 to 4079 gives 4095 >>
      // 12 = 0 on both sides. Elsewhere, as from 4090 to 4080 (1 against 0), the block may move or
      // stay.
      if (((to + 16) >> 12) == (from >> 12)) {
        EXPECT_EQ(moved.Get(), block) << from << " -> " << to;
      }
      for (uint32_t i = 0; i < std::min(from, to); ++i) {
        ASSERT_EQ(moved.As<uint8_t>()[i], static_cast<uint8_t>(i * 7));
      }
    }
  }
}

TEST(MemBlock, SmallAppendsReallocateOnlyAtGranules) {
  OwnedBlock block(OwnAllocMem(0));
  int moves = 0;
  uint32_t capacity = OwnMemCapacity(block);
  for (int i = 0; i < 5000; ++i) {
    char c = static_cast<char>(i);
    void* before = block;
    // Position -1 appends. The call gets the address of the owner's pointer, so that it can store
    // a new one when the block moves.
    ASSERT_EQ(IDMIndirect(block.Address(), -1, &c, 1), 0u);
    if (OwnMemCapacity(block) != capacity) {
      ++moves;
      capacity = OwnMemCapacity(block);
    } else {
      EXPECT_EQ(block.Get(), before) << i;
    }
  }
  // The capacity changes at size 4081, where 4081 + 16 passes 4096; the final 5000 + 16 stays
  // below 8192.
  EXPECT_EQ(moves, 1);  // 4096 -> 8192 once
}

TEST(MemBlock, MoveAndCopy) {
  uint8_t area[32];
  std::iota(area, area + 32, 0);
  // The source comes first and the destination second, the reverse of memmove. A plain forward
  // copy would fail here: it would overwrite area[3] with 0 before reading it as a source byte.
  EXPECT_EQ(MoveDataMem(area, area + 3, 20), 1);  // overlapping, destination above the source
  for (int i = 0; i < 20; ++i) EXPECT_EQ(area[3 + i], i);
  std::iota(area, area + 32, 0);
  EXPECT_EQ(MoveDataMem(area + 5, area, 20), 1);
  for (int i = 0; i < 20; ++i) EXPECT_EQ(area[i], i + 5);
  EXPECT_EQ(MoveDataMem(nullptr, area, 4), 0);
  EXPECT_EQ(MoveDataMem(area, nullptr, 4), 0);
  EXPECT_EQ(MoveDataMem(area, area + 1, 0), 0);
  EXPECT_EQ(MoveDataMem(area, area + 1, -3), 0);

  std::iota(area, area + 32, 0);
  // The arguments are source, offset and length: 7 bytes from offset 10, values 10 to 16. The
  // result is a block of its own, which the caller frees.
  void* copy = CopyDataMem(area, 10, 7);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(Bytes(copy), std::vector<uint8_t>({10, 11, 12, 13, 14, 15, 16}));
  OwnFreeMem(copy);
  // A copy of no bytes gives null, not an empty block.
  EXPECT_EQ(CopyDataMem(area, 0, 0), nullptr);
  EXPECT_EQ(CopyDataMem(area, 0, -1), nullptr);
  EXPECT_EQ(CopyDataMem(nullptr, 0, 4), nullptr);
}

// Positions from 0 up to the size are valid, the size itself meaning the end, and -1 appends.
// Anything else gives null and leaves the contents as they were.
TEST(DataMem, Insert) {
  struct Case {
    const char* name;
    std::vector<uint8_t> start;
    int32_t position;
    std::vector<uint8_t> data;
    bool ok;
    std::vector<uint8_t> result;
  };
  const Case cases[] = {
      {"append", {1, 2, 3}, -1, {9, 8}, true, {1, 2, 3, 9, 8}},
      {"front", {1, 2, 3}, 0, {9}, true, {9, 1, 2, 3}},
      {"middle", {1, 2, 3}, 2, {7, 7}, true, {1, 2, 7, 7, 3}},
      {"at end", {1, 2, 3}, 3, {5}, true, {1, 2, 3, 5}},
      {"one beyond", {1, 2, 3}, 4, {5}, false, {1, 2, 3}},
      {"negative", {1, 2, 3}, -2, {5}, false, {1, 2, 3}},
      {"into empty", {}, 0, {4, 4}, true, {4, 4}},
  };
  for (const Case& c : cases) {
    OwnedBlock block(BlockOf(c.start));
    void* result = InsertDataMem(block, c.position, c.data.data(), static_cast<int32_t>(c.data.size()));
    if (c.ok) {
      ASSERT_NE(result, nullptr) << c.name;
      // A successful insert may have moved the block, so the owner must take the returned pointer.
      // After a refusal it goes on holding the old one.
      block.MovedTo(result);
    } else {
      EXPECT_EQ(result, nullptr) << c.name;
    }
    EXPECT_EQ(Bytes(block), c.result) << c.name;
  }
  OwnedBlock block(BlockOf({1, 2}));
  EXPECT_EQ(InsertDataMem(block, 0, "x", 0), block.Get());  // zero bytes: the same block
  EXPECT_EQ(InsertDataMem(block, 0, "x", -1), nullptr);
  EXPECT_EQ(InsertDataMem(nullptr, 0, "x", 1), nullptr);
  // Null data inserts zeros; data from inside the block itself survives the move.
  block.MovedTo(InsertDataMem(block, 1, nullptr, 2));
  EXPECT_EQ(Bytes(block), std::vector<uint8_t>({1, 0, 0, 2}));
  // 4070 + 16 bytes fit in one granule; with 100 more, 4186 need two, which forces the growth. The
  // byte 0x11 at the front marks where the data starts.
  OwnedBlock big(OwnAllocMem(4070));
  std::memset(big, 0x5A, 4070);
  big.As<uint8_t>()[0] = 0x11;
  void* moved = InsertDataMem(big, 0, big, 100);  // crosses the granule: the block moves while copying itself
  ASSERT_NE(moved, nullptr);
  big.MovedTo(moved);
  EXPECT_EQ(OwnMemSize(big), 4170);
  // Bytes 0 to 99 are the inserted copy and the old contents start at 100, so the mark shows up
  // twice; byte 99 is the last one copied and has the fill value.
  EXPECT_EQ(big.As<uint8_t>()[0], 0x11);
  EXPECT_EQ(big.As<uint8_t>()[100], 0x11);
  EXPECT_EQ(big.As<uint8_t>()[99], 0x5A);
  // Growth past the size limit is refused and leaves the block as it was.
  EXPECT_EQ(InsertDataMem(block, -1, nullptr, 0x7FFFFFFF), nullptr);
  EXPECT_EQ(OwnMemSize(block), 4);
}

// One table runs through three forms of the delete: the removed bytes returned as a new block,
// written to the caller's buffer, or returned as a block with a status and the block's variable
// updated. A range must lie wholly inside the block and have at least one byte.
TEST(DataMem, DeleteChecksTheRange) {
  struct Case {
    const char* name;
    int32_t position;
    int32_t length;
    bool ok;
    std::vector<uint8_t> result;
    std::vector<uint8_t> removed;
  };
  const Case cases[] = {
      {"front", 0, 2, true, {3, 4, 5}, {1, 2}},
      {"middle", 1, 3, true, {1, 5}, {2, 3, 4}},
      {"tail", 3, 2, true, {1, 2, 3}, {4, 5}},
      {"all", 0, 5, true, {}, {1, 2, 3, 4, 5}},
      {"zero length", 1, 0, false, {1, 2, 3, 4, 5}, {}},
      {"past the end", 4, 2, false, {1, 2, 3, 4, 5}, {}},
      {"position beyond", 6, 1, false, {1, 2, 3, 4, 5}, {}},
      {"negative position", -1, 1, false, {1, 2, 3, 4, 5}, {}},
      {"negative length", 0, -1, false, {1, 2, 3, 4, 5}, {}},
      {"overflowing sum", 2, 0x7FFFFFFF, false, {1, 2, 3, 4, 5}, {}},
  };
  for (const Case& c : cases) {
    for (int form = 0; form < 3; ++form) {
      OwnedBlock block(BlockOf({1, 2, 3, 4, 5}));
      // A value that is not null, so the null expected after a refused delete must have been
      // written by the call.
      void* removed = reinterpret_cast<void*>(1);
      uint8_t buffer[8] = {};
      void* result = nullptr;
      if (form == 0) result = DeleteDataMem(block, c.position, c.length, &removed);
      if (form == 1) result = DeleteDataMemInto(block, c.position, c.length, buffer);
      if (form == 2) {
        uint32_t status = DDMIndirect(block.Address(), c.position, c.length, &removed);
        EXPECT_EQ(status, c.ok ? 0u : kErrorInvalidData) << c.name;
        // This form is judged by its status above; result is set from the expected outcome so that
        // the shared checks below can run on it.
        result = c.ok ? block.Get() : nullptr;
      }
      if (c.ok) {
        ASSERT_NE(result, nullptr) << c.name << form;
        block.MovedTo(result);
        if (form != 1) {
          EXPECT_EQ(Bytes(removed), c.removed) << c.name;
          // The removed bytes are a separate block that belongs to the caller.
          OwnFreeMem(removed);
        } else {
          EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + c.removed.size()), c.removed);
        }
      } else {
        EXPECT_EQ(result, nullptr) << c.name << form;
        if (form != 1) {
          EXPECT_EQ(removed, nullptr) << c.name;
        }
      }
      // Checked after success and refusal alike: a refused delete must leave all five bytes in
      // place.
      EXPECT_EQ(Bytes(block), c.result) << c.name << form;
    }
  }
  void* empty = OwnAllocMem(0);
  EXPECT_EQ(DeleteDataMem(empty, 0, 1, nullptr), nullptr);
  OwnFreeMem(empty);
  EXPECT_EQ(DeleteDataMem(nullptr, 0, 1, nullptr), nullptr);
  void* none = nullptr;
  // A variable that holds null is a parameter error, unlike a bad range in a valid block, which
  // gives kErrorInvalidData.
  EXPECT_EQ(DDMIndirect(&none, 0, 1, nullptr), kErrorInvalidParameter);
  EXPECT_EQ(IDMIndirect(&none, 0, "a", 1), kErrorInvalidParameter);
  EXPECT_EQ(IDMIndirect(nullptr, 0, "a", 1), kErrorInvalidParameter);
}

// The block is exactly full, 4080 + 16 = 4096, so four more bytes cannot be added without an
// allocation, which is made to fail.
TEST(DataMem, FailedGrowthKeepsTheBlock) {
  void* block = OwnAllocMem(4080);
  std::memset(block, 3, 4080);
  SetOwnMemFailAfter(0);
  EXPECT_EQ(IDMIndirect(&block, -1, "abcd", 4), kErrorInvalidData);
  // Allocation failures are switched off again at once, since the setting is not tied to this
  // block and would hit later allocations too.
  SetOwnMemFailAfter(-1);
  EXPECT_EQ(OwnMemSize(block), 4080);
  EXPECT_EQ(static_cast<uint8_t*>(block)[4079], 3);
  // Removing with a copy that cannot be allocated changes nothing.
  void* removed = nullptr;
  SetOwnMemFailAfter(0);
  // The range is valid; what fails is the block for the removed bytes. It must be obtained before
  // the contents are shifted, or the ten bytes would be lost.
  EXPECT_EQ(DeleteDataMem(block, 0, 10, &removed), nullptr);
  SetOwnMemFailAfter(-1);
  EXPECT_EQ(OwnMemSize(block), 4080);
  OwnFreeMem(block);
}

// Records of 8 bytes: {id, value}.
struct Record {
  uint32_t id;
  uint32_t value;
};

// Builds the block by appending one record at a time; block may get a new address on the way, so
// it is returned at the end. The caller frees it.
void* RecordBlock(std::initializer_list<Record> records) {
  void* block = OwnAllocMem(0);
  for (const Record& r : records) IDMIndirect(&block, -1, &r, sizeof r);
  return block;
}

// Reads the id at the start of each whole record; a tail shorter than 8 bytes would be left out.
std::vector<uint32_t> Ids(const void* block) {
  std::vector<uint32_t> ids;
  for (int32_t at = 0; at + 8 <= OwnMemSize(block); at += 8) {
    uint32_t id;
    std::memcpy(&id, static_cast<const uint8_t*>(block) + at, 4);
    ids.push_back(id);
  }
  return ids;
}

// What a walk shares with Visitor through the user pointer: a log of the calls and how to react to
// them. The default stopAt of -1 matches none of the values used here. Modes 1 and 2 need
// variable, the address of the same block pointer the walker was given, so that both see a moved
// block.
struct Visit {
  std::vector<std::pair<uint32_t, int32_t>> seen;  // value field, index
  int32_t stopAt = -1;
  void** variable = nullptr;
  int mode = 0;  // 1 delete the record given, 2 append a record on the first visit of each id < 10
};

// Returns 1 to go on and 0 to stop. The value is copied out first because field may no longer
// point at this record once the block is changed below.
int32_t Visitor(void* field, int32_t index, void* user) {
  auto* v = static_cast<Visit*>(user);
  uint32_t value;
  std::memcpy(&value, field, 4);
  v->seen.emplace_back(value, index);
  if (v->mode == 1) {
    // field points at the value, 4 bytes into the record; going back 4 and subtracting the current
    // block start gives the record's offset.
    auto offset = static_cast<int32_t>(static_cast<uint8_t*>(field) - 4 - static_cast<uint8_t*>(*v->variable));
    DDMIndirect(v->variable, offset, 8, nullptr);
  } else if (v->mode == 2 && value < 10) {
    Record appended{value + 100, value + 10};
    IDMIndirect(v->variable, -1, &appended, 8);
  }
  return static_cast<int32_t>(value) == v->stopAt ? 0 : 1;
}

TEST(DataMem, Walkers) {
  void* block = RecordBlock({{1, 11}, {2, 12}, {3, 13}});
  Visit all;
  // Records of 8 bytes with the field at offset 4. A full walk returns the number of records, 3;
  // the stop at value 12 below returns that record's index, 1.
  EXPECT_EQ(ProcessDataMem(block, 8, 4, Visitor, &all), 3);
  EXPECT_EQ(all.seen, (std::vector<std::pair<uint32_t, int32_t>>{{11, 0}, {12, 1}, {13, 2}}));
  Visit stop;
  stop.stopAt = 12;
  EXPECT_EQ(ProcessDataMem(block, 8, 4, Visitor, &stop), 1);

  // Starts at 7 so that the 0 expected after a full walk must come from the call.
  int32_t stopped = 7;
  Visit reverse;
  // Going backwards, a full walk ends at -1, one before the first record. An empty or null block
  // gives 0 instead, as checked below.
  EXPECT_EQ(ProcessDataMemReverse(block, 8, 4, Visitor, &reverse, &stopped), -1);
  EXPECT_EQ(stopped, 0);
  EXPECT_EQ(reverse.seen, (std::vector<std::pair<uint32_t, int32_t>>{{13, 2}, {12, 1}, {11, 0}}));
  Visit middle;
  middle.stopAt = 12;
  EXPECT_EQ(ProcessDataMemReverse(block, 8, 4, Visitor, &middle, &stopped), 1);
  EXPECT_EQ(stopped, 1);
  void* empty = OwnAllocMem(0);
  EXPECT_EQ(ProcessDataMemReverse(empty, 8, 4, Visitor, &middle, &stopped), 0);
  EXPECT_EQ(ProcessDataMemReverse(nullptr, 8, 4, Visitor, &middle, nullptr), 0);
  EXPECT_EQ(ProcessDataMem(nullptr, 8, 4, Visitor, &middle), 0);
  EXPECT_EQ(ProcessDataMem(block, 0, 0, Visitor, &middle), 0);  // no endless walk on record size 0
  OwnFreeMem(empty);

  uint32_t offset = 99;
  // Looks for 3 in the field at offset 0. The third record matches, so the offset in bytes is 2 x
  // 8 = 16. With field offset 4 the values 11 to 13 are compared and none matches.
  EXPECT_EQ(FindDataMemItem(block, 8, 0, 3, &offset), 1);
  EXPECT_EQ(offset, 16u);
  EXPECT_EQ(FindDataMemItem(block, 8, 4, 3, &offset), 0);
  EXPECT_EQ(FindDataMemItem(block, 8, 6, 3, &offset), 0);  // field would leave the record
  // Turning id 2 into 1 leaves two neighbouring records with id 1, so the removal below must take
  // out both, including the one that slides into the freed place.
  EXPECT_EQ(ReplaceDataMemField(block, 8, 0, 2, 1), 1);
  EXPECT_EQ(Ids(block), (std::vector<uint32_t>{1, 1, 3}));
  // The removal returns the block to use from now on, so the variable is set again.
  block = RemoveDataMemItem(block, 8, 0, 1);
  EXPECT_EQ(Ids(block), (std::vector<uint32_t>{3}));
  EXPECT_EQ(RemoveDataMemItem(nullptr, 8, 0, 1), nullptr);
  OwnFreeMem(block);
}

// After each delete the following record slides to offset 0, so the walker has to stay at index 0.
// Stepping on would skip it: values 12 and 14 would not be seen.
TEST(DataMem, ProcessExDeletingVisitsEachOnce) {
  void* block = RecordBlock({{1, 11}, {2, 12}, {3, 13}, {4, 14}});
  Visit v;
  v.mode = 1;
  v.variable = &block;
  // Returns 0, the index reached when no record is left.
  EXPECT_EQ(ProcessDataMemEx(&block, 8, 4, Visitor, &v), 0);
  EXPECT_EQ(v.seen, (std::vector<std::pair<uint32_t, int32_t>>{{11, 0}, {12, 0}, {13, 0}, {14, 0}}));
  EXPECT_EQ(OwnMemSize(block), 0);
  OwnFreeMem(block);
}

// Records appended during the walk are visited too, once each and after the old ones: values 1 and
// 2 add 11 and 12, which come at indexes 2 and 3. The end must therefore be taken from the current
// size, not the size at the start.
TEST(DataMem, ProcessExAppendingDoesNotRevisit) {
  void* block = RecordBlock({{1, 1}, {2, 2}});
  Visit v;
  v.mode = 2;
  v.variable = &block;
  EXPECT_EQ(ProcessDataMemEx(&block, 8, 4, Visitor, &v), 4);
  EXPECT_EQ(v.seen, (std::vector<std::pair<uint32_t, int32_t>>{{1, 0}, {2, 1}, {11, 2}, {12, 3}}));
  Visit stop;
  stop.stopAt = 11;
  // This visitor changes nothing; it passes 1 and 2 and stops at value 11, so the result is its
  // index, 2.
  EXPECT_EQ(ProcessDataMemEx(&block, 8, 4, Visitor, &stop), 2);
  void* none = nullptr;
  EXPECT_EQ(ProcessDataMemEx(&none, 8, 4, Visitor, &stop), 0);
  EXPECT_EQ(ProcessDataMemEx(nullptr, 8, 4, Visitor, &stop), 0);
  OwnFreeMem(block);
}

}  // namespace
