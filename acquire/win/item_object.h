// One item of a device as the host gets it from the walk or from FindItem: the `WiaItemInfo` table
// of acquire/rvwia.h over a WIA item and its property storage. Names, extension, thumbnail and its
// bitmap are read on first use and kept until the host deletes the object with slot 0.
//
// Memory: the object holds a reference to the item and to its storage; Delete releases both.
#pragma once
#include <windows.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include <wia.h>

#include "acquire/rvwia.h"
#include "acquire/win/com_util.h"

namespace acquire {

class ItemObject final : public WiaItemInfo {
 public:
  // A new object over `item` (its property storage is asked for here), or null without memory.
  static ItemObject* Create(ComPtr<IWiaItem> item) noexcept;
  // The WIA item of an object the library made (null for null).
  static IWiaItem* ItemOf(WiaItemInfo* info);

  void Delete() override;
  int32_t GetKind() override;
  int32_t GetFormat() override;
  const char* GetName() override;
  const char* GetFullName() override;
  const char* GetExtension() override;
  int32_t GetThumbWidth() override;
  int32_t GetThumbHeight() override;
  uint32_t GetThumbSize() override;
  const uint8_t* GetThumbData() override;
  const void* GetThumbDIB() override;
  int32_t GetPixelSize(int32_t* width, int32_t* height) override;
  int32_t GetItemTime(SystemTime* time) override;
  int32_t GetItemSize() override;

 private:
  // A text property read once: null when absent or not convertible.
  struct CachedText {
    bool read = false;
    std::optional<std::string> text;
  };

  explicit ItemObject(ComPtr<IWiaItem> item);
  ~ItemObject() = default;
  const char* Text(PROPID id, CachedText* cache);
  int32_t Int32Or0(PROPID id);
  const std::vector<uint8_t>* Thumbnail();

  ComPtr<IWiaItem> item_;
  ComPtr<IWiaPropertyStorage> storage_;
  CachedText name_;
  CachedText fullName_;
  CachedText extension_;
  bool thumbnailRead_ = false;
  std::optional<std::vector<uint8_t>> thumbnail_;
  bool dibBuilt_ = false;
  std::vector<uint8_t> dib_;
};

}  // namespace acquire
