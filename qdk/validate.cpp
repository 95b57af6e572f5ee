// The chunk header (tag and size words) and the check of a record that comes from outside against
// the bytes really present: every mask and value, and recursively every nested descriptor, descriptor
// list and chunk list to kQdkMaxDepth. Reads only; nothing is allocated.
#include "qdk/walk.h"

namespace qdk {

using namespace internal;

namespace {

base::StatusCode ValidateChunk(const void* object, uint64_t present, uint32_t depth);

base::StatusCode ValidateDescAt(const void* desc, uint32_t descType, uint64_t present, uint32_t depth);

// Checks the nested records of one value.
base::StatusCode ValidateValue(uint32_t owner, uint32_t id, uint32_t type, const uint8_t* value, uint32_t extent,
                               uint32_t depth) {
  if (depth > kQdkMaxDepth) return base::kFail;
  uint32_t nested = GetParamDescType(owner, id);
  switch (type) {
    // A property without a nested descriptor type passes on its outer length alone, which Walk has
    // already held against the record's end. Otherwise the extent, length word included, becomes
    // the bytes present for the nested check.
    case kQdkTypeDesc: return nested == 0 ? base::kSuccess : ValidateDescAt(value, nested, extent, depth + 1);
    case kQdkTypeChunkList: {
      base::StatusCode status = base::kSuccess;
      // The visitor stops at the first bad chunk, yet WalkList then returns that chunk's index,
      // not -1. So n < 0 reports only a damaged list, and status must carry a chunk's own failure.
      int32_t n = WalkList(value, true, [&](uint8_t* chunk, int32_t, uint32_t, uint32_t size) {
        status = ValidateChunk(chunk, size, depth + 1);
        return status == base::kSuccess;
      });
      return n < 0 ? base::kFail : status;
    }
    case kQdkTypeDescList: {
      base::StatusCode status = base::kSuccess;
      int32_t n = WalkList(value, false, [&](uint8_t* entry, int32_t, uint32_t, uint32_t size) {
        // With no nested type, status stays kSuccess and the walk goes on, so the entries' lengths
        // are still checked.
        if (nested != 0) status = ValidateDescAt(entry, nested, size, depth + 1);
        return status == base::kSuccess;
      });
      return n < 0 ? base::kFail : status;
    }
    default: return base::kSuccess;
  }
}

base::StatusCode ValidateRecord(const Record& r, uint32_t owner, uint32_t depth) {
  base::StatusCode nestedStatus = base::kSuccess;
  // Walk also returns kSuccess when the visitor stops it, so a nested failure has to come out
  // through nestedStatus.
  base::StatusCode status = Walk(r, [&](uint32_t id, uint32_t type, uint32_t pos, uint32_t extent) {
    // For a mask item the id is a group number; looking it up as a property could pick an
    // unrelated descriptor type.
    if (type == kMaskItem) return true;
    nestedStatus = ValidateValue(owner, id, type, r.base + pos, extent, depth);
    return nestedStatus == base::kSuccess;
  });
  return status != base::kSuccess ? status : nestedStatus;
}

base::StatusCode ValidateChunk(const void* object, uint64_t present, uint32_t depth) {
  Record r;
  if (depth > kQdkMaxDepth || !ChunkRecord(object, present, &r)) return base::kFail;
  // ChunkRecord cuts the limit down to the bytes present, so a size word of 400 with 200 present
  // gets through it and is refused only here.
  if (base::LoadLe32(r.base + 4) > present || r.schema == nullptr) return base::kFail;
  return ValidateRecord(r, QdkTagOf(object), depth);
}

base::StatusCode ValidateDescAt(const void* desc, uint32_t descType, uint64_t present, uint32_t depth) {
  Record r;
  if (depth > kQdkMaxDepth || !DescRecord(desc, descType, present, &r)) return base::kFail;
  // The sum is made in 64 bits: a length of 0xFFFFFFFF plus 4 would wrap to 3 and pass.
  if (static_cast<uint64_t>(base::LoadLe32(desc)) + 4 > present || r.schema == nullptr) return base::kFail;
  return ValidateRecord(r, descType, depth);
}

}  // namespace

// --- Chunk header ---

uint32_t QdkTagOf(const QdkObject* object) { return object == nullptr ? 0 : base::LoadLe32(object); }

uint32_t QdkSizeOf(const QdkObject* object) {
  return object == nullptr ? 0 : base::LoadLe32(static_cast<const uint8_t*>(object) + 4);
}

// Bytes behind the chunk's stated size are accepted and not looked at.
base::StatusCode ValidateQdkObject(const QdkObject* object, uint64_t bytesPresent) {
  if (object == nullptr) return base::kInvalidArg;
  return ValidateChunk(object, bytesPresent, 0);
}

base::StatusCode ValidateQdkDesc(const QdkDesc* desc, uint32_t descType, uint64_t bytesPresent) {
  if (desc == nullptr) return base::kInvalidArg;
  return ValidateDescAt(desc, descType, bytesPresent, 0);
}

}  // namespace qdk
