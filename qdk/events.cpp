// The event names of the scripts and the events each tag offers, as numbers or as a string list.
// The shared name list is constant; the lists made per tag are OwnMemBlocks owned by the caller.
#include <cstring>
#include <vector>

#include "qdk/qdk.h"

namespace qdk {

namespace {

// The position in this array is the event number that GetEventName and TagEvents work with, so a
// name inserted in the middle would renumber those behind it.
constexpr const char* kEventNames[kEventCount] = {
    "onConstruct",  "onDestruct", "onLeftDown",    "onLeftUp",     "onRightDown", "onRightUp",
    "onMiddleDown", "onMiddleUp", "onDoubleClick", "onMouseEnter", "onMouseExit", "onTimer",
    "onKeyUp",      "onKeyDown",  "onPlayEnd",     "onAudioStep",  "onInput",
};

struct EventNameList {
  std::vector<uint8_t> bytes;
  EventNameList() {
    // Room for the length word, whose value is known once the names are in.
    bytes.resize(4);
    // The + 1 copies the terminating zero, which is what separates the names.
    for (const char* name : kEventNames) bytes.insert(bytes.end(), name, name + std::strlen(name) + 1);
    base::StoreLe32(bytes.data(), static_cast<uint32_t>(bytes.size() - 4));
  }
};

// Events a tag adds to 0-11.
std::vector<int32_t> TagEvents(uint32_t tag) {
  std::vector<int32_t> events;
  // A tag matched by no branch below still gets these twelve.
  for (int32_t i = 0; i < 12; ++i) events.push_back(i);
  if (tag == kTagSIDE) {
    events.insert(events.end(), {12, 13});
  } else if (tag == kTagAPPL) {
    events.insert(events.end(), {12, 13, 15});
  } else if (tag == kTagMOVI || tag == kTagSCRO) {
    events.push_back(14);
  } else if (tag == kTagWOBJ || tag == kTagBTTN || tag == kTagCHCK || tag == kTagRADI || tag == kTagCMBO ||
             tag == kTagLBOX || tag == kTagEFLD) {
    events.push_back(16);
  }
  return events;
}

}  // namespace

// Meant for two calls: copy 0 stores the size needed, then copy 1 stores the name. For event 11,
// "onTimer", the size is 8 with its zero. The buffer must have room for it.
int32_t GetEventName(uint32_t eventId, void* buffer, int32_t copy) {
  if (eventId >= kEventCount || buffer == nullptr) return 0;
  const char* name = kEventNames[eventId];
  auto length = static_cast<uint32_t>(std::strlen(name) + 1);
  if (copy != 0) {
    std::memcpy(buffer, name, length);
  } else {
    std::memcpy(buffer, &length, 4);
  }
  return 1;
}

const QdkData* GetEventNameList() {
  // Built on the first call and kept until the program ends, so the caller must not free the
  // result.
  static const EventNameList list;
  return list.bytes.data();
}

void* GetTagEventList(uint32_t tag, int32_t mode) {
  std::vector<int32_t> events = TagEvents(tag);
  if (mode == 1) {
    // The block carries no count, so -1 marks its end: SIDE has 14 events and gets 15 entries, 60
    // bytes.
    events.push_back(-1);
    void* block = base::OwnAllocMem(static_cast<uint32_t>(events.size() * 4));
    if (block == nullptr) return nullptr;
    for (size_t i = 0; i < events.size(); ++i) {
      base::StoreLe32(static_cast<uint8_t*>(block) + i * 4, static_cast<uint32_t>(events[i]));
    }
    return block;
  }
  if (mode == 2) {
    std::vector<uint8_t> bytes(4);
    for (int32_t e : events) {
      const char* name = kEventNames[e];
      bytes.insert(bytes.end(), name, name + std::strlen(name) + 1);
    }
    // Stored before the closing zero is added, so the length word does not count that byte.
    base::StoreLe32(bytes.data(), static_cast<uint32_t>(bytes.size() - 4));
    bytes.push_back(0);
    void* block = base::OwnAllocMem(static_cast<uint32_t>(bytes.size()));
    if (block != nullptr) std::memcpy(block, bytes.data(), bytes.size());
    return block;
  }
  return nullptr;
}

}  // namespace qdk
