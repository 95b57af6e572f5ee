/*
 * Keeps handlers in the order they are added and answers the host's queries by index. The index
 * getters rely on At for the bounds check, and the text getters reach it through TextAt. The
 * pointers they return lead into the vector's entries, which a later Add may move, so filling must
 * be finished before the first pointer is given out.
 */
#include "acquire/handler_list.h"

#include <new>
#include <utility>

namespace acquire {

namespace {
constexpr uint32_t kDestroyFreesObject = 1;  // bit 0 of the destructor slot's flags
}

HandlerListObject* HandlerListObject::Create(const std::string& deviceId) noexcept {
  try {
    // Both the allocation and the copy of the id can throw; the exception ends here.
    return new HandlerListObject(deviceId);
  } catch (...) {
    return nullptr;
  }
}

bool HandlerListObject::Add(HandlerEntry entry, bool isDefault) noexcept {
  try {
    entries_.push_back(std::move(entry));
  } catch (...) {
    return false;
  }
  // Taken after the push, so the third entry gets index 2. A later default replaces an earlier
  // one.
  if (isDefault) defaultIndex_ = static_cast<int32_t>(entries_.size() - 1);
  return true;
}

const HandlerEntry* HandlerListObject::At(int32_t index) const {
  if (index < 0 || static_cast<size_t>(index) >= entries_.size()) return nullptr;
  return &entries_[static_cast<size_t>(index)];
}

void HandlerListObject::Delete() { Destroy(kDestroyFreesObject); }
const char* HandlerListObject::GetDeviceId() { return deviceId_.c_str(); }
int32_t HandlerListObject::GetCount() { return static_cast<int32_t>(entries_.size()); }

// The member pointer picks which text to return, so one bounds check serves all four text getters.
const char* HandlerListObject::TextAt(int32_t index, std::string HandlerEntry::*field) const {
  const HandlerEntry* entry = At(index);
  return entry != nullptr ? (entry->*field).c_str() : nullptr;
}

const char* HandlerListObject::GetName(int32_t index) { return TextAt(index, &HandlerEntry::name); }
const char* HandlerListObject::GetDescription(int32_t index) { return TextAt(index, &HandlerEntry::description); }
const char* HandlerListObject::GetIcon(int32_t index) { return TextAt(index, &HandlerEntry::icon); }
const char* HandlerListObject::GetCommandLine(int32_t index) { return TextAt(index, &HandlerEntry::commandLine); }

const Guid* HandlerListObject::GetClsid(int32_t index) {
  const HandlerEntry* entry = At(index);
  return entry != nullptr ? &entry->clsid : nullptr;
}

// The At test matters when there is no default: defaultIndex_ is then -1, and index -1 would
// otherwise match it and return 1.
int32_t HandlerListObject::IsDefault(int32_t index) { return At(index) != nullptr && index == defaultIndex_ ? 1 : 0; }

void* HandlerListObject::Destroy(uint32_t flags) {
  if ((flags & kDestroyFreesObject) != 0) {
    delete this;
  } else {
    // Ends the members' lifetime but leaves the storage to the caller.
    this->~HandlerListObject();
  }
  return this;
}

}  // namespace acquire
