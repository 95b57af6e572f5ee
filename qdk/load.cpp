// Loading a chunk from a file: its header, then every present value, leaving the long properties 0-30
// that the caller names in the file (their offsets noted). Every length is checked against the chunk's
// size word and the size word against the source before anything is read. The chunk handed out is an
// OwnMemBlock owned by the caller.
#include <cstring>

#include "qdk/walk.h"

namespace qdk {

using namespace internal;

namespace {

// A chunk being loaded: the bytes kept so far (header, masks and the values loaded) and the place in
// the chunk as stored.
struct ChunkLoad {
  base::ByteSource& file;
  uint64_t fileOffset;
  uint32_t chunkSize;  // the size word, checked against the source
  const uint8_t* schema;
  uint32_t skipMask;
  void* block = nullptr;
  uint32_t pos = kQdkHeaderSize;  // offset in the chunk as stored
  uint32_t loadedMask0 = 0;       // mask 0 without the bits of the values left in the file
  QdkSkipped found;
};

// Grows the loaded block by `count` bytes; the new bytes' address, null when out of memory.
uint8_t* Append(ChunkLoad& load, uint32_t count) {
  uint32_t size = static_cast<uint32_t>(base::OwnMemSize(load.block));
  void* grown = base::OwnReallocMem(load.block, size + count);
  if (grown == nullptr) return nullptr;
  load.block = grown;
  return static_cast<uint8_t*>(load.block) + size;
}

// Reads `count` bytes at the current place, when they lie within the chunk.
bool ReadAt(ChunkLoad& load, uint32_t count, void* into) {
  return count <= load.chunkSize - load.pos && load.file.Read(load.fileOffset + load.pos, into, count);
}

// The chunk's header: a tag with a schema and a size word that fits the source behind fileOffset.
bool ReadChunkHeader(base::ByteSource& file, uint64_t fileOffset, uint8_t* header, const uint8_t** schema) {
  if (!file.Read(fileOffset, header, kQdkHeaderSize)) return false;
  uint32_t chunkSize = base::LoadLe32(header + 4);
  *schema = FindTagSchemaByTag(base::LoadLe32(header));
  uint64_t available = file.Size();
  return *schema != nullptr && chunkSize >= kQdkHeaderSize && fileOffset <= available &&
         chunkSize <= available - fileOffset;
}

bool LoadDword(ChunkLoad& load) {
  uint8_t* at = Append(load, 4);
  bool ok = at != nullptr && ReadAt(load, 4, at);
  load.pos += 4;
  return ok;
}

// A value of a longer type (a length word and its bytes). Property `bit` of mask 0 named by the skip
// mask is left in the file: its presence bit is cleared and the offset of its length word noted.
bool LoadLengthValue(ChunkLoad& load, uint32_t group, uint32_t bit) {
  uint8_t lengthWord[4];
  if (!ReadAt(load, 4, lengthWord)) return false;
  uint32_t length = base::LoadLe32(lengthWord);
  if (length > load.chunkSize - load.pos - 4) return false;
  if (group == 0 && (load.skipMask & (1u << bit)) != 0) {
    load.loadedMask0 &= ~(1u << bit);
    load.found.ids[load.found.count] = bit;
    load.found.offsets[load.found.count] = load.pos;
    ++load.found.count;
    load.pos += 4 + length;
    return true;
  }
  uint8_t* at = Append(load, 4 + length);
  if (at == nullptr) return false;
  std::memcpy(at, lengthWord, 4);
  load.pos += 4;
  bool ok = ReadAt(load, length, at + 4);
  load.pos += length;
  return ok;
}

// The values of the properties present in mask `group`, in id order.
bool LoadMaskGroup(ChunkLoad& load, uint32_t group, uint32_t mask) {
  for (uint32_t bit = 0; bit < 31; ++bit) {
    if ((mask & (1u << bit)) == 0) continue;
    uint32_t type = GetSchemaParamType(group * 32 + bit, load.schema);
    if (type == kQdkTypeNone) return false;
    if (type == kQdkTypeFlag) continue;  // presence is the value: nothing to read
    if (!(type == kQdkTypeDword ? LoadDword(load) : LoadLengthValue(load, group, bit))) return false;
  }
  return true;
}

// The continuation mask that follows the values of mask `group`; it is kept in the loaded chunk.
bool LoadNextMask(ChunkLoad& load, uint32_t group, uint32_t* mask) {
  uint8_t maskWord[4];
  if (group + 1 >= kQdkMaxMasks || !ReadAt(load, 4, maskWord)) return false;
  uint8_t* at = Append(load, 4);
  if (at == nullptr) return false;
  std::memcpy(at, maskWord, 4);
  load.pos += 4;
  *mask = base::LoadLe32(maskWord);
  return true;
}

// Every mask group from mask 0 (`mask`) on, each followed by the next mask while bit 31 says so.
bool LoadValues(ChunkLoad& load, uint32_t mask) {
  for (uint32_t group = 0;; ++group) {
    if (!LoadMaskGroup(load, group, mask)) return false;
    if ((mask & kContinuation) == 0) return true;
    if (!LoadNextMask(load, group, &mask)) return false;
  }
}

}  // namespace

base::StatusCode LoadContainerTag(base::ByteSource& file, uint32_t skipMask, uint64_t fileOffset, QdkSkipped* skipped,
                                  void** object) {
  if (skipped != nullptr) *skipped = QdkSkipped{};
  if (object == nullptr) return kQdkReadFault;
  *object = nullptr;
  uint8_t header[kQdkHeaderSize];
  const uint8_t* schema = nullptr;
  if (!ReadChunkHeader(file, fileOffset, header, &schema)) return kQdkReadFault;
  void* block = base::OwnAllocMem(kQdkHeaderSize);
  if (block == nullptr) return kQdkReadFault;
  std::memcpy(block, header, kQdkHeaderSize);
  uint32_t mask0 = base::LoadLe32(header + 8);
  ChunkLoad load{file, fileOffset, base::LoadLe32(header + 4), schema, skipMask, block, kQdkHeaderSize, mask0, {}};
  if (!LoadValues(load, mask0)) {
    base::OwnFreeMem(load.block);
    return kQdkReadFault;
  }
  base::StoreLe32(static_cast<uint8_t*>(load.block) + 8, load.loadedMask0);
  if (skipped != nullptr) *skipped = load.found;
  *object = load.block;
  return base::kSuccess;
}

}  // namespace qdk
