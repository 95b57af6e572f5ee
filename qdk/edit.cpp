// Inserting, replacing and removing the properties of a chunk, a descriptor or an entry of a
// descriptor list held by a variable: presence bits, continuation masks and the size word are kept
// in step. The record is an OwnMemBlock that may move (the variable is updated); a failed allocation
// leaves it as it was. Old values handed out are new blocks owned by the caller.
#include <cstring>
#include <vector>

#include "qdk/walk.h"

namespace qdk {

using namespace internal;

namespace {

// --- Mutation helpers on a record that is a whole block ---

// What Splice puts in place of the cut bytes when it is given no data.
enum class Fill { kZeros, kLeft };  // kLeft: the bytes are left for the caller to write

// Replaces `cut` bytes at `at` by `length` bytes of `data` (null: zeros, or nothing written with
// Fill::kLeft). Growth is allocated before anything changes, so a failure leaves the block as it was.
bool Splice(void** variable, uint32_t at, uint32_t cut, const void* data, uint32_t length, Fill fill = Fill::kZeros) {
  void* block = *variable;
  uint32_t size = static_cast<uint32_t>(base::OwnMemSize(block));
  if (at > size || cut > size - at) return false;
  if (length > cut && static_cast<uint64_t>(size) + (length - cut) > base::kMemBlockMaxSize) return false;
  std::vector<uint8_t> own;
  const auto* src = static_cast<const uint8_t*>(data);
  const auto* bytes = static_cast<const uint8_t*>(block);
  if (src != nullptr && length > 0 && src < bytes + size && src + length > bytes) {
    own.assign(src, src + length);
    src = own.data();
  }
  uint32_t tail = size - at - cut;
  if (length > cut) {
    void* grown = base::OwnReallocMem(block, size + (length - cut));
    if (grown == nullptr) return false;
    block = grown;
  }
  auto* p = static_cast<uint8_t*>(block);
  std::memmove(p + at + length, p + at + cut, tail);
  if (src != nullptr) {
    std::memcpy(p + at, src, length);
  } else if (fill == Fill::kZeros) {
    std::memset(p + at, 0, length);
  }
  if (length < cut) block = base::OwnReallocMem(block, size - (cut - length));  // shrinking never fails
  *variable = block;
  return true;
}

bool BlockRecord(void* block, Kind kind, uint32_t descType, Record* r) {
  uint32_t present = static_cast<uint32_t>(base::OwnMemSize(block));
  if (kind == Kind::kChunk) {
    if (!ChunkRecord(block, present, r)) return false;
    r->limit = present;  // a loaded chunk's size word may count values left in the file
    return true;
  }
  if (!DescRecord(block, descType, present, r)) return false;
  r->limit = present;
  return true;
}

uint32_t ValueLength(uint32_t type, const QdkValue& value) {
  if (type == kQdkTypeDword) return 4;
  if (type == kQdkTypeFlag) return 0;
  return base::LoadLe32(value.data) + 4;
}

// A value to put in place: `length` bytes (length word included) copied from `bytes`; or, reserved,
// a length word of length - 4 with the bytes behind it left for the caller to write.
struct NewValue {
  const void* bytes;  // null when reserved
  uint32_t length;
  bool reserved = false;
};

// The length word of a value put in place without its bytes.
void WriteReservedLength(void* block, uint32_t offset, const NewValue& value) {
  if (value.reserved) base::StoreLe32(static_cast<uint8_t*>(block) + offset, value.length - 4);
}

// Puts the value of property `id` (of type `type`) in place; *valueOffset receives where it lies.
base::StatusCode PlaceParam(void** variable, Kind kind, uint32_t descType, uint32_t id, uint32_t type,
                            const NewValue& value, void** oldValue, uint32_t* addedMask, uint32_t* valueOffset) {
  Record r;
  if (!BlockRecord(*variable, kind, descType, &r)) return base::kFail;
  uint32_t end;
  if (WalkAll(r, &end) != base::kSuccess) return base::kFail;
  r.limit = end;
  Located at = Locate(r, id);
  if (at.status == base::kFail) return base::kFail;
  const void* bytes = value.bytes;
  const uint32_t length = value.length;

  if (at.status == base::kParamNotPresent) {
    // The id's mask is missing: the new masks and the value go behind the last value in one piece.
    uint32_t newMasks = id / 32 - at.group;
    if (id / 32 >= kQdkMaxMasks) return base::kFail;
    std::vector<uint8_t> piece(static_cast<size_t>(newMasks) * 4 + length);
    for (uint32_t i = 1; i <= newMasks; ++i) {
      base::StoreLe32(piece.data() + (i - 1) * 4, i < newMasks ? kContinuation : (1u << (id % 32)));
    }
    if (length != 0 && bytes != nullptr) std::memcpy(piece.data() + newMasks * 4, bytes, length);
    uint32_t lastMask = at.maskOffset;
    if (!Splice(variable, at.offset, 0, piece.data(), static_cast<uint32_t>(piece.size()))) return base::kFail;
    auto* base = static_cast<uint8_t*>(*variable);
    base::StoreLe32(base + lastMask, base::LoadLe32(base + lastMask) | kContinuation);
    if (addedMask != nullptr) addedMask[id / 32] |= 1u << (id % 32);
    *valueOffset = at.offset + newMasks * 4;
    WriteReservedLength(*variable, *valueOffset, value);
    BlockRecord(*variable, kind, descType, &r);
    return FixSize(r, kind);
  }

  if (at.present) {
    if (type == kQdkTypeFlag) return base::kSuccess;
    void* old = nullptr;
    if (oldValue != nullptr) {
      old = base::CopyDataMem(r.base, at.offset, static_cast<int32_t>(at.extent));
      if (old == nullptr) return base::kFail;
    }
    if (type == kQdkTypeDword) {
      std::memcpy(r.base + at.offset, bytes, 4);
    } else if (!Splice(variable, at.offset, at.extent, bytes, length, Fill::kLeft)) {
      base::OwnFreeMem(old);
      return base::kFail;
    }
    if (oldValue != nullptr) *oldValue = old;
    *valueOffset = at.offset;
    WriteReservedLength(*variable, *valueOffset, value);
    BlockRecord(*variable, kind, descType, &r);
    return FixSize(r, kind);
  }

  if (!Splice(variable, at.offset, 0, bytes, length, Fill::kLeft)) return base::kFail;
  auto* base = static_cast<uint8_t*>(*variable);
  base::StoreLe32(base + at.maskOffset, base::LoadLe32(base + at.maskOffset) | (1u << (id % 32)));
  if (addedMask != nullptr) addedMask[id / 32] |= 1u << (id % 32);
  *valueOffset = at.offset;
  WriteReservedLength(*variable, *valueOffset, value);
  BlockRecord(*variable, kind, descType, &r);
  return FixSize(r, kind);
}

// Checks the record and the id for an insertion; the property's type in *type.
base::StatusCode CheckInsertion(void** variable, Kind kind, uint32_t descType, uint32_t id, void** oldValue,
                                uint32_t* addedMask, uint32_t* type) {
  if (oldValue != nullptr) *oldValue = nullptr;
  if (addedMask != nullptr) std::memset(addedMask, 0, 16);
  if (variable == nullptr || *variable == nullptr) return base::kInvalidArg;
  Record r;
  if (!BlockRecord(*variable, kind, descType, &r) || r.schema == nullptr) return base::kFail;
  *type = GetSchemaParamType(id, r.schema);
  if (*type == kQdkTypeNone || (addedMask != nullptr && id >= 128)) return base::kFail;
  return base::kSuccess;
}

base::StatusCode InsertParam(void** variable, Kind kind, uint32_t descType, uint32_t id, const QdkValue& value,
                             void** oldValue, uint32_t* addedMask) {
  uint32_t type = kQdkTypeNone;
  base::StatusCode checked = CheckInsertion(variable, kind, descType, id, oldValue, addedMask, &type);
  if (checked != base::kSuccess) return checked;
  if (type != kQdkTypeDword && type != kQdkTypeFlag) {
    if (value.data == nullptr) return base::kInvalidArg;
    if (base::LoadLe32(value.data) > base::kMemBlockMaxSize - 4) return base::kFail;
  }
  uint8_t dword[4];
  base::StoreLe32(dword, value.dword);
  const NewValue placed{type == kQdkTypeDword || type == kQdkTypeFlag ? dword : value.data, ValueLength(type, value)};
  uint32_t offset = 0;
  return PlaceParam(variable, kind, descType, id, type, placed, oldValue, addedMask, &offset);
}

base::StatusCode RemoveParam(void** variable, Kind kind, uint32_t descType, uint32_t id, void** oldValue) {
  if (oldValue != nullptr) *oldValue = nullptr;
  if (variable == nullptr || *variable == nullptr) return base::kInvalidArg;
  Record r;
  if (!BlockRecord(*variable, kind, descType, &r) || r.schema == nullptr) return base::kFail;
  uint32_t type = GetSchemaParamType(id, r.schema);
  if (type == kQdkTypeNone) return base::kFail;
  uint32_t end;
  if (WalkAll(r, &end) != base::kSuccess) return base::kFail;
  r.limit = end;
  Located at = Locate(r, id);
  if (at.status == base::kFail) return base::kFail;
  if (at.status == base::kParamNotPresent || !at.present) return base::kSuccess;
  void* old = nullptr;
  if (oldValue != nullptr && type != kQdkTypeFlag) {
    old = base::CopyDataMem(r.base, at.offset, static_cast<int32_t>(at.extent));
    if (old == nullptr) return base::kFail;
  }
  if (at.extent != 0) Splice(variable, at.offset, at.extent, nullptr, 0);  // shrinking never fails
  auto* base = static_cast<uint8_t*>(*variable);
  base::StoreLe32(base + at.maskOffset, base::LoadLe32(base + at.maskOffset) & ~(1u << (id % 32)));
  // Continuation masks left at zero go, and the mask before each loses its bit 31.
  for (;;) {
    BlockRecord(*variable, kind, descType, &r);
    std::vector<uint32_t> masks{r.firstMask};
    if (Walk(r, [&](uint32_t, uint32_t t, uint32_t pos, uint32_t) {
          if (t == kMaskItem) masks.push_back(pos);
          return true;
        }) != base::kSuccess) {
      break;
    }
    if (masks.size() < 2 || base::LoadLe32(r.base + masks.back()) != 0) break;
    Splice(variable, masks.back(), 4, nullptr, 0);
    base = static_cast<uint8_t*>(*variable);
    uint32_t before = masks[masks.size() - 2];
    base::StoreLe32(base + before, base::LoadLe32(base + before) & ~kContinuation);
  }
  if (oldValue != nullptr) *oldValue = old;
  BlockRecord(*variable, kind, descType, &r);
  return FixSize(r, kind);
}

}  // namespace

base::StatusCode InsertTagParam(void** variable, uint32_t id, QdkValue value, void** oldValue, uint32_t* addedMask) {
  return InsertParam(variable, Kind::kChunk, 0, id, value, oldValue, addedMask);
}

base::StatusCode ReserveTagParam(void** variable, uint32_t id, uint32_t length, uint8_t** bytes) {
  if (bytes != nullptr) *bytes = nullptr;
  uint32_t type = kQdkTypeNone;
  base::StatusCode checked = CheckInsertion(variable, Kind::kChunk, 0, id, nullptr, nullptr, &type);
  if (checked != base::kSuccess) return checked;
  if (bytes == nullptr || type == kQdkTypeDword || type == kQdkTypeFlag) return base::kInvalidArg;
  if (length > base::kMemBlockMaxSize - 4) return base::kFail;
  uint32_t offset = 0;
  base::StatusCode placed =
      PlaceParam(variable, Kind::kChunk, 0, id, type, NewValue{nullptr, length + 4, true}, nullptr, nullptr, &offset);
  if (placed == base::kSuccess) *bytes = static_cast<uint8_t*>(*variable) + offset + 4;
  return placed;
}

base::StatusCode RemoveTagParam(void** variable, uint32_t id, void** oldValue) {
  return RemoveParam(variable, Kind::kChunk, 0, id, oldValue);
}

base::StatusCode InsertDescParam(void** variable, uint32_t id, QdkValue value, uint32_t descType) {
  return InsertParam(variable, Kind::kDesc, descType, id, value, nullptr, nullptr);
}

base::StatusCode RemoveDescParam(void** variable, uint32_t id, uint32_t descType) {
  return RemoveParam(variable, Kind::kDesc, descType, id, nullptr);
}

namespace {

// Adds one value handed out by a remove or replace (a dword or a QdkData block) to a chunk.
base::StatusCode KeepValue(void** chunk, uint32_t id, uint32_t type, void* value) {
  if (type == kQdkTypeDword) return InsertTagParam(chunk, id, QdkValue(base::LoadLe32(value)));
  return InsertTagParam(chunk, id, QdkValue(static_cast<const void*>(value)));
}

}  // namespace

base::StatusCode InsertTagParams(void** variable, const QdkObject* source, void** oldValues, uint32_t* addedMask128) {
  if (oldValues != nullptr) *oldValues = nullptr;
  if (source == nullptr) return base::kSuccess;
  if (variable == nullptr || *variable == nullptr) return base::kInvalidArg;
  Record src;
  if (!ChunkRecord(source, kUnbounded, &src) || src.schema == nullptr) return base::kFail;
  uint32_t end;
  if (WalkAll(src, &end) != base::kSuccess) return base::kFail;
  // Work from a copy: the source may be the chunk itself.
  std::vector<uint8_t> copy(src.base, src.base + end);
  src.base = copy.data();
  src.limit = end;
  struct Item {
    uint32_t id, type, pos;
  };
  std::vector<Item> items;
  Walk(src, [&](uint32_t id, uint32_t type, uint32_t pos, uint32_t) {
    if (type != kMaskItem && type != kQdkTypeFlag) items.push_back({id, type, pos});
    return true;
  });
  if (oldValues != nullptr) {
    base::StatusCode made = CreateQdkObject(QdkTagOf(source), oldValues);
    if (made != base::kSuccess) return base::kFail;
  }
  for (const Item& item : items) {
    const uint8_t* value = copy.data() + item.pos;
    QdkValue v =
        item.type == kQdkTypeDword ? QdkValue(base::LoadLe32(value)) : QdkValue(static_cast<const void*>(value));
    uint32_t added[4];
    void* old = nullptr;
    base::StatusCode status = InsertTagParam(variable, item.id, v, oldValues != nullptr ? &old : nullptr, added);
    if (status != base::kSuccess) return status;
    if (addedMask128 != nullptr) {
      for (int i = 0; i < 4; ++i) addedMask128[i] |= added[i];
    }
    if (old != nullptr) {
      base::StatusCode kept = KeepValue(oldValues, item.id, item.type, old);
      base::OwnFreeMem(old);
      if (kept != base::kSuccess) return base::kFail;
    }
  }
  return base::kSuccess;
}

base::StatusCode RemoveTagParams(void** variable, const uint32_t mask128[4], void** removed) {
  if (removed != nullptr) *removed = nullptr;
  if (variable == nullptr || *variable == nullptr || mask128 == nullptr) return base::kInvalidArg;
  if ((mask128[0] | mask128[1] | mask128[2] | mask128[3]) == 0) return base::kSuccess;
  const uint8_t* schema = FindTagSchema(*variable);
  if (schema == nullptr) return base::kFail;
  if (removed != nullptr && CreateQdkObject(QdkTagOf(*variable), removed) != base::kSuccess) return base::kFail;
  for (uint32_t id = 0; id < 128; ++id) {
    if ((mask128[id / 32] & (1u << (id % 32))) == 0 || id % 32 == 31) continue;
    uint32_t type = GetSchemaParamType(id, schema);
    if (type == kQdkTypeNone) continue;  // cannot be present in a sound chunk
    void* old = nullptr;
    base::StatusCode status = RemoveTagParam(variable, id, removed != nullptr ? &old : nullptr);
    if (status != base::kSuccess) return status;
    if (old != nullptr) {
      base::StatusCode kept = KeepValue(removed, id, type, old);
      base::OwnFreeMem(old);
      if (kept != base::kSuccess) return base::kFail;
    }
  }
  return base::kSuccess;
}

namespace {

// Applies `edit` to a copy of entry `index` of a QdkDescList held by a variable and splices the edited
// entry back, keeping the list's length word in step.
template <typename Edit>
base::StatusCode EditDescListEntry(void** variable, uint32_t index, Edit edit) {
  if (variable == nullptr || *variable == nullptr) return base::kInvalidArg;
  void* list = *variable;
  if (base::OwnMemSize(list) < 4 ||
      static_cast<uint64_t>(base::LoadLe32(list)) + 4 > static_cast<uint32_t>(base::OwnMemSize(list))) {
    return base::kFail;
  }
  uint32_t offset = 0;
  uint32_t extent = 0;
  if (WalkList(list, false,
               [&](uint8_t*, int32_t i, uint32_t at, uint32_t size) {
                 if (static_cast<uint32_t>(i) != index) return true;
                 offset = at;
                 extent = size;
                 return false;
               }) < 0 ||
      offset == 0) {
    return base::kFail;
  }
  void* entry = base::CopyDataMem(list, offset, static_cast<int32_t>(extent));
  if (entry == nullptr) return base::kFail;
  base::StatusCode status = edit(&entry);
  if (status == base::kSuccess) {
    uint32_t newExtent = static_cast<uint32_t>(base::OwnMemSize(entry));
    uint32_t listLength = base::LoadLe32(list);
    if (static_cast<uint64_t>(listLength) - extent + newExtent > base::kMemBlockMaxSize ||
        !Splice(variable, offset, extent, entry, newExtent)) {
      status = base::kFail;
    } else {
      base::StoreLe32(*variable, listLength - extent + newExtent);
    }
  }
  base::OwnFreeMem(entry);
  return status;
}

}  // namespace

base::StatusCode InsertDescListParam(void** variable, uint32_t index, uint32_t id, uint32_t descType, QdkValue value) {
  return EditDescListEntry(variable, index, [&](void** entry) { return InsertDescParam(entry, id, value, descType); });
}

base::StatusCode RemoveDescListParam(void** variable, uint32_t index, uint32_t id, uint32_t descType) {
  return EditDescListEntry(variable, index, [&](void** entry) { return RemoveDescParam(entry, id, descType); });
}

}  // namespace qdk
