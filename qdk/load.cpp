// Loading a chunk from a file: its header, then every present value, leaving the long properties 0-30
// that the caller names in the file (their offsets noted). Every length is checked against the chunk's
// size word and the size word against the source before anything is read. The chunk handed out is an
// OwnMemBlock owned by the caller.
#include <cstring>

#include "qdk/walk.h"

namespace qdk {

using namespace internal;

base::StatusCode LoadContainerTag(base::ByteSource& file, uint32_t skipMask, uint64_t fileOffset, QdkSkipped* skipped,
                                  void** object) {
  if (skipped != nullptr) *skipped = QdkSkipped{};
  if (object == nullptr) return kQdkReadFault;
  *object = nullptr;
  uint8_t header[kQdkHeaderSize];
  if (!file.Read(fileOffset, header, kQdkHeaderSize)) return kQdkReadFault;
  uint32_t chunkSize = base::LoadLe32(header + 4);
  const uint8_t* schema = FindTagSchemaByTag(base::LoadLe32(header));
  uint64_t available = file.Size();
  if (schema == nullptr || chunkSize < kQdkHeaderSize || fileOffset > available || chunkSize > available - fileOffset) {
    return kQdkReadFault;
  }
  void* block = base::OwnAllocMem(kQdkHeaderSize);
  if (block == nullptr) return kQdkReadFault;
  std::memcpy(block, header, kQdkHeaderSize);
  QdkSkipped found;
  uint32_t pos = kQdkHeaderSize;  // offset in the chunk as stored
  uint32_t mask = base::LoadLe32(header + 8);
  uint32_t loadedMask0 = mask;
  bool ok = true;
  auto append = [&](uint32_t count) -> uint8_t* {  // grows the block; the new bytes' address
    uint32_t size = static_cast<uint32_t>(base::OwnMemSize(block));
    void* grown = base::OwnReallocMem(block, size + count);
    if (grown == nullptr) return nullptr;
    block = grown;
    return static_cast<uint8_t*>(block) + size;
  };
  auto readAt = [&](uint32_t count, void* into) {
    return count <= chunkSize - pos && file.Read(fileOffset + pos, into, count);
  };
  for (uint32_t group = 0; ok; ++group) {
    for (uint32_t bit = 0; ok && bit < 31; ++bit) {
      if ((mask & (1u << bit)) == 0) continue;
      uint32_t id = group * 32 + bit;
      uint32_t type = GetSchemaParamType(id, schema);
      if (type == kQdkTypeNone) {
        ok = false;
      } else if (type == kQdkTypeFlag) {
        // presence is the value: nothing to read
      } else if (type == kQdkTypeDword) {
        uint8_t* at = append(4);
        ok = at != nullptr && readAt(4, at);
        pos += 4;
      } else {
        uint8_t lengthWord[4];
        ok = readAt(4, lengthWord);
        if (!ok) break;
        uint32_t length = base::LoadLe32(lengthWord);
        if (length > chunkSize - pos - 4) {
          ok = false;
        } else if (group == 0 && (skipMask & (1u << bit)) != 0) {
          loadedMask0 &= ~(1u << bit);
          found.ids[found.count] = id;
          found.offsets[found.count] = pos;
          ++found.count;
          pos += 4 + length;
        } else {
          uint8_t* at = append(4 + length);
          ok = at != nullptr;
          if (ok) {
            std::memcpy(at, lengthWord, 4);
            pos += 4;
            ok = readAt(length, at + 4);
            pos += length;
          }
        }
      }
    }
    if (!ok || (mask & kContinuation) == 0) break;
    uint8_t maskWord[4];
    ok = group + 1 < kQdkMaxMasks && readAt(4, maskWord);
    if (!ok) break;
    uint8_t* at = append(4);
    ok = at != nullptr;
    if (ok) std::memcpy(at, maskWord, 4);
    pos += 4;
    mask = base::LoadLe32(maskWord);
  }
  if (!ok) {
    base::OwnFreeMem(block);
    return kQdkReadFault;
  }
  base::StoreLe32(static_cast<uint8_t*>(block) + 8, loadedMask0);
  if (skipped != nullptr) *skipped = found;
  *object = block;
  return base::kSuccess;
}

}  // namespace qdk
