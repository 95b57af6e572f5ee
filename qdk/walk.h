// Walking the qdk records, shared by the files of qdk/ (not for other callers): a record's bounds
// (a chunk by its size word, a descriptor by its length word), the walk over its masks and values,
// the place of one property, the walk over chunk and descriptor lists, and the size word written
// back after a change. Every step checks each value against the record's end and each list entry
// against the list's length; nothing here allocates, and the addresses it gives point into the
// record walked.
#pragma once
#include <cstdint>

#include "qdk/qdk.h"

namespace qdk {

namespace internal {

constexpr uint32_t kContinuation = 0x80000000u;
constexpr uint32_t kMaskItem = 0xFF;  // item type that Walk reports for a continuation mask

struct Record {
  uint8_t* base;
  uint32_t limit;       // bytes of the record
  uint32_t firstMask;   // offset of mask 0
  uint32_t firstValue;  // offset of the first value
  const uint8_t* schema;
};

// A chunk bounded by its size word (and by `present` when known).
bool ChunkRecord(const void* object, uint64_t present, Record* r);
bool DescRecord(const void* desc, uint32_t descType, uint64_t present, Record* r);

inline constexpr uint64_t kUnbounded = 0xFFFFFFFFull + 4;

// Bytes taken by a value of `type` at `pos`, checked against the record's end.
inline bool ValueExtent(const Record& r, uint32_t pos, uint32_t type, uint32_t* extent) {
  if (pos > r.limit) return false;
  uint32_t room = r.limit - pos;
  switch (type) {
    case kQdkTypeFlag: *extent = 0; return true;
    case kQdkTypeDword: *extent = 4; return room >= 4;
    case kQdkTypeDesc:
    case kQdkTypeChunkList:
    case kQdkTypeDescList:
    case kQdkTypeData: {
      if (room < 4) return false;
      uint32_t length = base::LoadLe32(r.base + pos);
      if (length > room - 4) return false;
      *extent = length + 4;
      return true;
    }
    default: return false;  // a present id without a type
  }
}

// Walks every present property and continuation mask: visit(id, type, offset, extent) -> false stops.
// A continuation mask is reported with type kMaskItem, id = its group number.
template <class Visit>
base::StatusCode Walk(const Record& r, Visit&& visit, uint32_t* end = nullptr) {
  if (r.schema == nullptr || r.limit < r.firstValue) return base::kFail;
  uint32_t pos = r.firstValue;
  uint32_t mask = base::LoadLe32(r.base + r.firstMask);
  for (uint32_t group = 0;; ++group) {
    for (uint32_t bit = 0; bit < 31; ++bit) {
      if ((mask & (1u << bit)) == 0) continue;
      uint32_t id = group * 32 + bit;
      uint32_t type = GetSchemaParamType(id, r.schema);
      uint32_t extent;
      if (!ValueExtent(r, pos, type, &extent)) return base::kFail;
      if (!visit(id, type, pos, extent)) {
        if (end != nullptr) *end = pos;
        return base::kSuccess;
      }
      pos += extent;
    }
    if ((mask & kContinuation) == 0) break;
    if (group + 1 >= kQdkMaxMasks || r.limit - pos < 4) return base::kFail;
    if (!visit(group + 1, kMaskItem, pos, 4)) {
      if (end != nullptr) *end = pos;
      return base::kSuccess;
    }
    mask = base::LoadLe32(r.base + pos);
    pos += 4;
  }
  if (end != nullptr) *end = pos;
  return base::kSuccess;
}

inline base::StatusCode WalkAll(const Record& r, uint32_t* end = nullptr) {
  return Walk(
      r, [](uint32_t, uint32_t, uint32_t, uint32_t) { return true; }, end);
}

struct Located {
  base::StatusCode status = base::kFail;
  uint32_t offset = 0;      // the value's place; for E_PARAM_NOT_PRESENT the end of the values
  uint32_t maskOffset = 0;  // the mask holding the id's bit; for E_PARAM_NOT_PRESENT the last mask
  uint32_t group = 0;       // that mask's number
  bool present = false;
  uint32_t type = 0;
  uint32_t extent = 0;
};

// The place of property `id`: its value when present, else where it would go.
Located Locate(const Record& r, uint32_t id);

// Visits the entries of a chunk list (chunks) or a descriptor list; -1 on a damaged list.
template <class Visit>
int32_t WalkList(const void* list, bool chunks, Visit&& visit) {
  if (list == nullptr) return 0;
  const auto* base = static_cast<const uint8_t*>(list);
  uint64_t end = static_cast<uint64_t>(base::LoadLe32(base)) + 4;
  uint64_t pos = 4;
  int32_t index = 0;
  while (pos < end) {
    uint64_t room = end - pos;
    uint64_t entry;
    if (chunks) {
      if (room < kQdkHeaderSize) return -1;
      entry = base::LoadLe32(base + pos + 4);
      if (entry < kQdkHeaderSize || entry > room) return -1;
    } else {
      if (room < 8) return -1;
      entry = static_cast<uint64_t>(base::LoadLe32(base + pos)) + 4;
      if (entry < 8 || entry > room) return -1;
    }
    if (!visit(const_cast<uint8_t*>(base + pos), index, static_cast<uint32_t>(pos), static_cast<uint32_t>(entry))) {
      return index;
    }
    ++index;
    pos += entry;
  }
  return index;
}

enum class Kind { kChunk, kDesc };

// Writes the size word (chunk) or length word (descriptor) from a walk of the record.
base::StatusCode FixSize(const Record& r, Kind kind);

}  // namespace internal

}  // namespace qdk
