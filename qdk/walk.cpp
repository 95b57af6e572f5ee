// Walking the qdk records (see walk.h) and the walkers of chunk and descriptor lists that qdk.h offers.
// Lists and records are only read here (FixSize writes a size word in place); nothing is allocated.
#include "qdk/walk.h"

namespace qdk {

namespace internal {

// The limit becomes the smaller of the size word and `present`. An unknown tag still returns true
// with a null schema, so callers test the schema themselves.
bool ChunkRecord(const void* object, uint64_t present, Record* r) {
  if (object == nullptr || present < kQdkHeaderSize) return false;
  auto* base = static_cast<uint8_t*>(const_cast<void*>(object));
  uint32_t size = base::LoadLe32(base + 4);
  if (size < kQdkHeaderSize) return false;
  *r = Record{base, static_cast<uint32_t>(size < present ? size : present), 8, 12, FindTagSchema(object)};
  return true;
}

bool DescRecord(const void* desc, uint32_t descType, uint64_t present, Record* r) {
  if (desc == nullptr || present < 8) return false;
  auto* base = static_cast<uint8_t*>(const_cast<void*>(desc));
  // The length word does not count itself, hence the 4. The smallest descriptor is 8 bytes: the
  // length word and mask 0.
  uint64_t total = static_cast<uint64_t>(base::LoadLe32(base)) + 4;
  if (total < 8) return false;
  if (total > present) total = present;
  *r = Record{base, static_cast<uint32_t>(total), 4, 8, FindDescSchema(descType)};
  return true;
}

// Adds up the extents of the present values before `id`. An absent id whose mask exists gives
// kSuccess with present false and the offset where its value would go; kParamNotPresent means the
// masks end before its group.
Located Locate(const Record& r, uint32_t id) {
  Located result;
  if (r.schema == nullptr || r.limit < r.firstValue) return result;
  uint32_t pos = r.firstValue;
  uint32_t maskOffset = r.firstMask;
  uint32_t mask = base::LoadLe32(r.base + maskOffset);
  for (uint32_t group = 0;; ++group) {
    // Bit 31 is the continuation flag, so each mask names 31 properties. Id 37 is group 1, bit 5,
    // while ids 31, 63 and so on never match in this loop.
    for (uint32_t bit = 0; bit < 31; ++bit) {
      uint32_t n = group * 32 + bit;
      bool present = (mask & (1u << bit)) != 0;
      uint32_t type = GetSchemaParamType(n, r.schema);
      if (n == id) {
        result.offset = pos;
        result.maskOffset = maskOffset;
        result.group = group;
        result.present = present;
        result.type = type;
        if (present && !ValueExtent(r, pos, type, &result.extent)) return result;  // E_FAIL
        result.status = base::kSuccess;
        return result;
      }
      if (!present) continue;
      uint32_t extent;
      if (!ValueExtent(r, pos, type, &extent)) return result;
      pos += extent;
    }
    result.offset = pos;
    result.maskOffset = maskOffset;
    result.group = group;
    if ((mask & kContinuation) == 0) {
      result.status = base::kParamNotPresent;
      return result;
    }
    // ValueExtent keeps pos within the limit, so the subtraction cannot wrap. The room must be
    // known before the next mask is read, and the group cap ends a long chain of masks.
    if (group + 1 >= kQdkMaxMasks || r.limit - pos < 4) return result;  // E_FAIL
    // Asking for id 31 gives the offset of mask 1, with maskOffset still at mask 0, whose top bit
    // announces it.
    if (id == group * 32 + 31) {                                        // the place of the next mask
      result.present = true;
      result.extent = 4;
      result.status = base::kSuccess;
      return result;
    }
    maskOffset = pos;
    mask = base::LoadLe32(r.base + pos);
    pos += 4;
  }
}

// The walk is bounded by r.limit, so the caller sets that to the bytes really there when the
// stored size may be stale. If the walk ends at 24, a chunk gets 24 and a descriptor 20, as its
// length leaves out its own word. A failed walk writes nothing.
base::StatusCode FixSize(const Record& r, Kind kind) {
  uint32_t end;
  if (Walk(
          r, [](uint32_t, uint32_t, uint32_t, uint32_t) { return true; }, &end) != base::kSuccess)
    return base::kFail;
  base::StoreLe32(kind == Kind::kChunk ? r.base + 4 : r.base, kind == Kind::kChunk ? end : end - 4);
  return base::kSuccess;
}

}  // namespace internal

using namespace internal;

// A callback result of 0 stops the walk and its entry's index is returned: stopping at the third
// entry gives 2, as does a full walk over two. On a damaged list the entries before the damage
// have already been handed out when -1 comes back.
int32_t ProcessTagList(const QdkChunkList* list, QdkListCallback callback, void* user) {
  if (callback == nullptr) return 0;
  return WalkList(list, true,
                  [&](uint8_t* entry, int32_t index, uint32_t, uint32_t) { return callback(entry, index, user) != 0; });
}

int32_t ProcessDescList(const QdkDescList* list, QdkListCallback callback, void* user) {
  if (callback == nullptr) return 0;
  return WalkList(list, false,
                  [&](uint8_t* entry, int32_t index, uint32_t, uint32_t) { return callback(entry, index, user) != 0; });
}

base::StatusCode ProcessDescBits(const QdkDesc* desc, uint32_t descType, QdkParamCallback callback, void* user) {
  Record r;
  // Only the descriptor's own length word bounds this walk, so that word must not exceed the
  // memory behind `desc`.
  if (callback == nullptr || !DescRecord(desc, descType, kUnbounded, &r) || r.schema == nullptr) return base::kFail;
  if (WalkAll(r) != base::kSuccess) return base::kFail;  // the whole descriptor is sound before any callback
  // A callback that stops early still yields kSuccess.
  return Walk(r, [&](uint32_t id, uint32_t type, uint32_t pos, uint32_t) {
    return type == kMaskItem || callback(r.base + pos, id, user) != 0;
  });
}

int32_t CountDescList(const QdkDescList* list) {
  return WalkList(list, false, [](uint8_t*, int32_t, uint32_t, uint32_t) { return true; });
}

namespace {

// Byte offset of entry `index` of a chunk list (chunks) or descriptor list; 0 when it has fewer.
uint32_t ListOffset(const void* list, bool chunks, uint32_t index) {
  // Zero can stand for "not found" because the first entry lies at offset 4, behind the list's
  // length word.
  uint32_t found = 0;
  WalkList(list, chunks, [&](uint8_t*, int32_t i, uint32_t offset, uint32_t) {
    // The walk ends at the wanted entry, so damage further on goes unnoticed, while damage before
    // it gives 0.
    if (static_cast<uint32_t>(i) != index) return true;
    found = offset;
    return false;
  });
  return found;
}

}  // namespace

// The offset counts from the list's start, length word included.
uint32_t QueryDescListOffset(const QdkDescList* list, uint32_t index) { return ListOffset(list, false, index); }

uint32_t QueryTagListOffset(const QdkChunkList* list, uint32_t index) { return ListOffset(list, true, index); }

}  // namespace qdk
