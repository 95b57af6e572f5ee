// Helpers of the control's element tests: properties put into an element's chunk.
#pragma once
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "base/memblock.h"
#include "qdk/qdk.h"
#include "tests/support/owned_block.h"

namespace control::element_test {

// A data property of `size` bytes.
inline void PutChunkBytes(void** chunk, uint32_t id, const void* bytes, size_t size) {
  tests::OwnedBlock data(qdk::MakeQdkData(bytes, static_cast<uint32_t>(size)));
  ASSERT_EQ(qdk::InsertTagParam(chunk, id, qdk::QdkValue(static_cast<const void*>(data))), base::kSuccess);
}

inline void PutChunkDword(void** chunk, uint32_t id, uint32_t value) {
  ASSERT_EQ(qdk::InsertTagParam(chunk, id, qdk::QdkValue(value)), base::kSuccess);
}

}  // namespace control::element_test
