// Writing whole records: a new chunk, an empty descriptor and data blocks, the size word of a chunk or
// descriptor written in place, and the common part of an element copied under another tag. The
// blocks made here are OwnMemBlocks owned by the caller.
#include <cstring>

#include "qdk/walk.h"

namespace qdk {

using namespace internal;

base::StatusCode CreateQdkObject(uint32_t tag, void** object) {
  if (object == nullptr) return base::kInvalidArg;
  *object = nullptr;
  if (tag == 0) return base::kInvalidArg;
  void* block = base::OwnAllocMem(kQdkHeaderSize);
  if (block == nullptr) return base::kErrorOutOfMemory;
  auto* p = static_cast<uint8_t*>(block);
  base::StoreLe32(p, tag);
  base::StoreLe32(p + 4, kQdkHeaderSize);
  base::StoreLe32(p + 8, 0);
  *object = block;
  return base::kSuccess;
}

void* CreateEmptyDesc() {
  void* block = base::OwnAllocMem(8);
  if (block == nullptr) return nullptr;
  base::StoreLe32(block, 4);
  base::StoreLe32(static_cast<uint8_t*>(block) + 4, 0);
  return block;
}

void* MakeQdkData(const void* bytes, uint32_t length) {
  if (length > base::kMemBlockMaxSize - 4) return nullptr;
  void* block = base::OwnAllocMem(length + 4);
  if (block == nullptr) return nullptr;
  base::StoreLe32(block, length);
  if (length != 0) {
    if (bytes != nullptr) {
      std::memcpy(static_cast<uint8_t*>(block) + 4, bytes, length);
    } else {
      std::memset(static_cast<uint8_t*>(block) + 4, 0, length);
    }
  }
  return block;
}

void* MakeQdkText(const char* text) {
  if (text == nullptr) text = "";
  size_t length = std::strlen(text);
  if (length >= base::kMemBlockMaxSize - 4) return nullptr;
  return MakeQdkData(text, static_cast<uint32_t>(length + 1));
}

base::StatusCode UpdateTagSize(QdkObject* object, uint32_t bytesPresent) {
  Record r;
  if (!ChunkRecord(object, bytesPresent, &r) || r.schema == nullptr) {
    // The old size word may be anything: bound the walk by the bytes present only.
    if (object == nullptr || bytesPresent < kQdkHeaderSize) return base::kFail;
    r = Record{static_cast<uint8_t*>(object), bytesPresent, 8, 12, FindTagSchema(object)};
    if (r.schema == nullptr) return base::kFail;
  }
  r.limit = bytesPresent;
  return FixSize(r, Kind::kChunk);
}

base::StatusCode UpdateDescSize(QdkDesc* desc, uint32_t descType, uint32_t bytesPresent) {
  if (desc == nullptr || bytesPresent < 8) return base::kFail;
  Record r{static_cast<uint8_t*>(desc), bytesPresent, 4, 8, FindDescSchema(descType)};
  if (r.schema == nullptr) return base::kFail;
  return FixSize(r, Kind::kDesc);
}

QdkObject* CopyCommonPart(const QdkObject* object, uint32_t tag) {
  Record r;
  if (!ChunkRecord(object, kUnbounded, &r) || r.schema == nullptr) return nullptr;
  Located at = Locate(r, 11);
  if (at.status == base::kFail) return nullptr;
  uint32_t end = at.offset;  // where property 11 starts (or would start): behind the values of 0-10
  void* copy = base::OwnAllocMem(end);
  if (copy == nullptr) return nullptr;
  auto* p = static_cast<uint8_t*>(copy);
  std::memcpy(p, r.base, end);
  base::StoreLe32(p, tag);
  base::StoreLe32(p + 4, end);
  base::StoreLe32(p + 8, base::LoadLe32(r.base + 8) & 0x7FFu);
  return copy;
}

}  // namespace qdk
