// Container records from hostile bytes: the input is a chunk (its size word clamped to the bytes
// given, so that the walkers' own checks are what keeps them inside). Every walker runs over it and
// over every nested record it reaches, whether or not the chunk validates; edits run on a copy; the
// same bytes are read again through LoadContainerTag over a memory byte source, and dumped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/strutil.h"
#include "qdk/qdk.h"
#include "tools/qdkdump/qdk_dump.h"

using namespace base;
using namespace qdk;
using namespace tools;

namespace {

// Copies the input into an owned block, walks it as a chunk, edits it, then reads the untouched
// input again through the loader and the dumper. WalkChunk tries every id, hands descriptors to
// WalkDesc and calls itself for chunk lists, with a depth passed down so that nesting in the bytes
// cannot recurse without end. Most results are ignored, since the calls only have to stay in
// bounds. The run aborts when an edit makes a valid chunk invalid or a load counts too many
// skipped records.
void WalkChunk(uint8_t* chunk, int depth);

// Tries ids 0 to 39 whether or not the descriptor holds them. Recursion stops at depth 8, but a
// call from WalkChunk at depth 8 arrives with 9: that descriptor is still read, and nothing nested
// in it is.
void WalkDesc(uint8_t* desc, uint32_t descType, int depth) {
  ProcessDescBits(
      desc, descType, [](uint8_t*, uint32_t, void*) -> int32_t { return 1; }, nullptr);
  for (uint32_t id = 0; id < 40; ++id) {
    uint8_t* at = nullptr;
    LocateDescParam(desc, id, descType, &at);
    LocateDescMask(desc, id, descType, &at);
    uint8_t* value = QueryDescParamExists(desc, id, descType);
    uint32_t nested = GetParamDescType(descType, id);
    if (value != nullptr && nested != 0 && depth < 8) WalkDesc(value, nested, depth + 1);
  }
}

// Carries the depth through the list walker's void* argument, because a lambda passed as a plain
// function pointer cannot capture it.
struct Depth {
  int depth;
};

void WalkChunk(uint8_t* chunk, int depth) {
  if (depth > 8) return;
  const uint8_t* schema = FindTagSchema(chunk);
  // Runs one id past kQdkMaxId, so the lookups also meet an id out of range.
  for (uint32_t id = 0; id < kQdkMaxId + 2; ++id) {
    uint8_t* at = nullptr;
    QueryTagParam(chunk, id, &at);
    LocateTagMask(chunk, id, &at);
    QueryTagParamDefault(chunk, id, 7);
    int32_t delta = 0;
    QdkValue dword(5u);
    GetParamSizeChange(chunk, id, &dword, &delta);
    GetParamSizeChange(chunk, id, nullptr, &delta);
    uint8_t* value = QueryTagParamExists(chunk, id);
    if (value == nullptr) continue;
    uint32_t type = GetSchemaParamType(id, schema);
    uint32_t nested = GetParamDescType(QdkTagOf(chunk), id);
    // Already one deeper, so the callback passes it on unchanged.
    Depth d{depth + 1};
    if (type == kQdkTypeDesc && nested != 0) WalkDesc(value, nested, depth + 1);
    if (type == kQdkTypeChunkList) {
      ProcessTagList(
          value,
          [](uint8_t* c, int32_t, void* user) -> int32_t {
            WalkChunk(c, static_cast<Depth*>(user)->depth);
            return 1;
          },
          &d);
      for (uint32_t i = 0; i < 4; ++i) QueryTagListOffset(value, i);
    }
    if (type == kQdkTypeDescList) {
      struct Ctx {
        uint32_t type;
        int depth;
      } ctx{nested, depth + 1};
      ProcessDescList(
          value,
          [](uint8_t* e, int32_t, void* user) -> int32_t {
            auto* c = static_cast<Ctx*>(user);
            if (c->type != 0) WalkDesc(e, c->type, c->depth);
            return 1;
          },
          &ctx);
      CountDescList(value);
      for (uint32_t i = 0; i < 4; ++i) QueryDescListOffset(value, i);
    }
    if (type == kQdkTypeData) {
      ForEachQdkString(
          value, [](const char*, int32_t, void*) -> int32_t { return 1; }, nullptr);
    }
  }
  uint32_t masks[4];
  GetTagPresenceMask(chunk, masks);
  int32_t x = 0, y = 0;
  GetOutlineBounds(chunk, &x, &y);
  OwnFreeMem(CopyCommonPart(chunk, kTagUNIV));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < kQdkHeaderSize || size > (1u << 20)) return 0;
  auto n = static_cast<uint32_t>(size);
  void* chunk = OwnAllocMem(n);
  std::memcpy(chunk, data, n);
  // The size word lies at offset 4 and is only ever lowered: with n = 100, a stored 5000 becomes
  // 100 and a stored 60 stays.
  if (QdkSizeOf(chunk) > n) StoreLe32(static_cast<uint8_t*>(chunk) + 4, n);
  bool valid = ValidateQdkObject(chunk, n) == kSuccess;
  WalkChunk(static_cast<uint8_t*>(chunk), 0);

  // Geometry edits on one copy, property edits on the chunk.
  void* copy = CopyDataMem(chunk, 0, static_cast<int32_t>(n));
  OffsetElementRel(copy, 0x1000, -0x2000);
  ResizeElement(copy, 0x8000, 0x30000, 0x4000, -0x4000, data[size - 1] & 0xF);
  OwnFreeMem(copy);
  uint8_t seed = data[size - 1];
  void* text = MakeQdkText("fuzz");
  for (uint32_t i = 0; i < 6; ++i) {
    // The six ids are distinct, so a removal never undoes an insertion of this loop. Seed 250
    // gives 10, 17, 24, 31, 38 and 5, of which 24 and 5 are removed.
    uint32_t id = (seed + i * 7u) % 40;
    if (i % 3 == 2) {
      void* old = nullptr;
      // Takes the address of chunk because the edit may replace the block; pointers into the old
      // one must not be kept across it.
      RemoveTagParam(&chunk, id, &old);
      OwnFreeMem(old);
    } else {
      uint32_t type = GetSchemaParamType(id, FindTagSchema(chunk));
      void* old = nullptr;
      uint32_t added[4];
      if (type == kQdkTypeDword || type == kQdkTypeFlag) {
        InsertTagParam(&chunk, id, 0x1234u, &old, added);
      } else if (type == kQdkTypeData) {
        InsertTagParam(&chunk, id, text, &old, added);
      }
      OwnFreeMem(old);
    }
    // The size comes from the block itself, as n is stale once an edit has grown or shrunk it.
    if (valid && ValidateQdkObject(chunk, static_cast<uint32_t>(OwnMemSize(chunk))) != kSuccess) std::abort();
  }
  OwnFreeMem(text);
  OwnFreeMem(chunk);

  // Reads the caller's bytes, which neither the clamped size word nor the edits have touched.
  MemoryByteSource source(data, size);
  for (uint32_t skip : {0u, 0x40008000u, 0x1000u}) {
    void* loaded = nullptr;
    QdkSkipped skipped;
    if (LoadContainerTag(source, skip, 0, &skipped, &loaded) == kSuccess) {
      if (skipped.count > 31) std::abort();
      WalkChunk(static_cast<uint8_t*>(loaded), 0);
      OwnFreeMem(loaded);
    }
  }
  std::string dump;
  DumpQdk(data, size, &dump);
  return 0;
}
