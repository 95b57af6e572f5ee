// The handler list a host gets from GetHandlerList: the handlers registered for one device's
// device-connected event, in the order the acquisition service reports them, with the index of the
// default handler (-1 when none). It implements the `WiaHandlerList` table of acquire/rvwia.h.
//
// Memory: made with Create (no exception), filled with Add, then handed to the host, who deletes it
// with slot 0. Texts and GUIDs live in the list and stay valid until then; nothing is added once the
// host has it.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "acquire/rvwia.h"

namespace acquire {

// One handler as the service reports it (texts in the system code page).
struct HandlerEntry {
  std::string name;
  std::string description;
  std::string icon;
  std::string commandLine;
  Guid clsid{};
};

class HandlerListObject final : public WiaHandlerList {
 public:
  // A new empty list for `deviceId`, or null without memory.
  static HandlerListObject* Create(const std::string& deviceId) noexcept;

  // Appends a handler; `isDefault` makes it the default one. false without memory.
  bool Add(HandlerEntry entry, bool isDefault) noexcept;
  int32_t DefaultIndex() const { return defaultIndex_; }

  void Delete() override;
  const char* GetDeviceId() override;
  int32_t GetCount() override;
  const char* GetName(int32_t index) override;
  const char* GetDescription(int32_t index) override;
  const char* GetIcon(int32_t index) override;
  const char* GetCommandLine(int32_t index) override;
  const Guid* GetClsid(int32_t index) override;
  int32_t IsDefault(int32_t index) override;
  void* Destroy(uint32_t flags) override;

 private:
  explicit HandlerListObject(const std::string& deviceId) : deviceId_(deviceId) {}
  ~HandlerListObject() = default;
  const HandlerEntry* At(int32_t index) const;
  const char* TextAt(int32_t index, std::string HandlerEntry::*field) const;

  std::string deviceId_;
  int32_t defaultIndex_ = -1;
  std::vector<HandlerEntry> entries_;
};

}  // namespace acquire
