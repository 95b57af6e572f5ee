// The owner of one OwnMemBlock (base/memblock.h) in a test: a qdk chunk, a formatted text, a removed
// parameter value, a copied surface area. It frees the block with base::OwnFreeMem when it goes out
// of scope, so a test that stops at a failed ASSERT leaks nothing under the sanitizers.
//
// It converts to the block's pointer, so it is passed where the block is read; functions that may
// move the block take its variable through Address() (InsertTagParam(chunk.Address(), ...)), and
// MovedTo() follows a block that a function returned at a new address. Release() hands the block to a
// new owner, Reset() frees it and takes another. Not copyable; movable.
#pragma once
#include <utility>

#include "base/memblock.h"

namespace tests {

class OwnedBlock {
 public:
  OwnedBlock() = default;
  explicit OwnedBlock(void* block) : block_(block) {}
  ~OwnedBlock() { base::OwnFreeMem(block_); }
  OwnedBlock(OwnedBlock&& other) noexcept : block_(other.Release()) {}
  OwnedBlock& operator=(OwnedBlock&& other) noexcept {
    Reset(other.Release());
    return *this;
  }
  OwnedBlock(const OwnedBlock&) = delete;
  OwnedBlock& operator=(const OwnedBlock&) = delete;

  operator void*() const { return block_; }
  void* Get() const { return block_; }
  template <typename T>
  T* As() const {
    return static_cast<T*>(block_);
  }
  // The variable holding the block, for functions that reallocate it or write a new block into it.
  void** Address() { return &block_; }
  // The block's address after a function moved it (InsertDataMem, OwnReallocMem): the old address is
  // already released, so nothing is freed.
  void MovedTo(void* block) { block_ = block; }

  void* Release() { return std::exchange(block_, nullptr); }
  void Reset(void* block = nullptr) {
    if (block != block_) base::OwnFreeMem(block_);
    block_ = block;
  }

 private:
  void* block_ = nullptr;
};

}  // namespace tests
