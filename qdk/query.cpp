// Reading the properties of a record: the address of a value or of the mask holding its bit, a dword
// with a default, the presence masks, and the size change that setting a property would make. Reads
// only; the addresses handed out point into the record and are invalid after it changes.
#include <cstring>

#include "qdk/walk.h"

namespace qdk {

using namespace internal;

namespace {

// What a located address points at: the property's value or the mask holding its bit.
enum class Place { kValue, kMask };

// The address of property `id` in a record (`found`: its bounds were read): the place of its value
// (where it would go when absent) or of its mask. E_FAIL for a record without bounds or schema.
base::StatusCode LocateAddress(bool found, const Record& r, uint32_t id, Place place, uint8_t** address) {
  if (address != nullptr) *address = nullptr;
  if (!found || r.schema == nullptr) return base::kFail;
  Located at = Locate(r, id);
  if (at.status == base::kSuccess && address != nullptr) {
    *address = r.base + (place == Place::kMask ? at.maskOffset : at.offset);
  }
  return at.status;
}

// The value of property `id` when it is present, else null (ids 31, 63 and 95 are masks).
uint8_t* PresentValue(bool found, const Record& r, uint32_t id) {
  if (id % 32 == 31 || !found) return nullptr;
  Located at = Locate(r, id);
  return at.status == base::kSuccess && at.present ? r.base + at.offset : nullptr;
}

}  // namespace

base::StatusCode QueryTagParam(const QdkObject* object, uint32_t id, uint8_t** address) {
  Record r{};
  bool found = ChunkRecord(object, kUnbounded, &r);
  return LocateAddress(found, r, id, Place::kValue, address);
}

uint8_t* QueryTagParamExists(const QdkObject* object, uint32_t id) {
  Record r{};
  bool found = ChunkRecord(object, kUnbounded, &r);
  return PresentValue(found, r, id);
}

uint32_t QueryTagParamDefault(const QdkObject* object, uint32_t id, uint32_t defaultValue) {
  uint8_t* value = QueryTagParamExists(object, id);
  if (value == nullptr || GetSchemaParamType(id, FindTagSchema(object)) != kQdkTypeDword) return defaultValue;
  return base::LoadLe32(value);
}

base::StatusCode LocateDescParam(const QdkDesc* desc, uint32_t id, uint32_t descType, uint8_t** address) {
  Record r{};
  bool found = DescRecord(desc, descType, kUnbounded, &r);
  return LocateAddress(found, r, id, Place::kValue, address);
}

uint8_t* QueryDescParamExists(const QdkDesc* desc, uint32_t id, uint32_t descType) {
  Record r{};
  bool found = DescRecord(desc, descType, kUnbounded, &r);
  return PresentValue(found, r, id);
}

base::StatusCode LocateTagMask(const QdkObject* object, uint32_t id, uint8_t** maskAddress) {
  Record r{};
  bool found = ChunkRecord(object, kUnbounded, &r);
  return LocateAddress(found, r, id, Place::kMask, maskAddress);
}

base::StatusCode LocateDescMask(const QdkDesc* desc, uint32_t id, uint32_t descType, uint8_t** maskAddress) {
  Record r{};
  bool found = DescRecord(desc, descType, kUnbounded, &r);
  return LocateAddress(found, r, id, Place::kMask, maskAddress);
}

base::StatusCode GetTagPresenceMask(const QdkObject* object, uint32_t mask128[4]) {
  if (mask128 == nullptr) return base::kInvalidArg;
  std::memset(mask128, 0, 16);
  Record r;
  if (!ChunkRecord(object, kUnbounded, &r) || r.schema == nullptr) return base::kFail;
  mask128[0] = base::LoadLe32(r.base + r.firstMask);
  return Walk(r, [&](uint32_t group, uint32_t type, uint32_t pos, uint32_t) {
    if (type == kMaskItem) mask128[group] = base::LoadLe32(r.base + pos);
    return true;
  });
}

int32_t GetParamSizeChange(const QdkObject* object, uint32_t id, const QdkValue* newValue, int32_t* delta) {
  if (delta != nullptr) *delta = 0;
  Record r;
  if (!ChunkRecord(object, kUnbounded, &r) || r.schema == nullptr) return -1;
  uint32_t type = GetSchemaParamType(id, r.schema);
  if (type == kQdkTypeNone) return -1;
  Located at = Locate(r, id);
  if (at.status == base::kFail) return -1;
  bool present = at.status == base::kSuccess && at.present;
  int64_t change = 0;
  if (type == kQdkTypeDword) {
    if (present && newValue == nullptr) change = -4;
    if (!present && newValue != nullptr) change = 4;
  } else if (type != kQdkTypeFlag) {
    if (present) change -= at.extent;
    if (newValue != nullptr && newValue->data != nullptr)
      change += static_cast<int64_t>(base::LoadLe32(newValue->data)) + 4;
  }
  // Masks that an insert adds or a remove takes away count too.
  if (newValue != nullptr && at.status == base::kParamNotPresent)
    change += 4 * static_cast<int64_t>(id / 32 - at.group);
  if (newValue == nullptr && present && at.group > 0 &&
      (base::LoadLe32(r.base + at.maskOffset) & ~(1u << (id % 32))) == 0) {
    change -= 4;
  }
  if (change < INT32_MIN || change > INT32_MAX) return -1;
  if (delta != nullptr) *delta = static_cast<int32_t>(change);
  return 0;
}

}  // namespace qdk
