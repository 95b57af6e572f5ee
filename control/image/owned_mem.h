// OwnedMem: a unique_ptr over an OwnMemBlock (base/memblock.h), freed with OwnFreeMem; the decoders
// hold their working blocks and the picture's blocks in it until they hand them to the record.
#pragma once
#include <memory>

#include "base/memblock.h"

namespace control {

struct OwnMemFree {
  void operator()(void* p) const { base::OwnFreeMem(p); }
};
template <class T>
using OwnedMem = std::unique_ptr<T, OwnMemFree>;

}  // namespace control
