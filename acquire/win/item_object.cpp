/*
 * Presents one WIA item to the host, taking the kind from the item and the other values from its
 * property storage. Texts, thumbnail bytes and the bitmap are fetched on first request and then
 * kept in the object, because the host receives pointers into them. Numbers, format and time are
 * returned by value and read anew on each call.
 */
#include "acquire/win/item_object.h"

#include <utility>

#include "acquire/item_values.h"
#include "acquire/win/formats.h"
#include "acquire/win/properties.h"

namespace acquire {

// The parameter has been moved from when the body runs, so the query goes through item_.
ItemObject::ItemObject(ComPtr<IWiaItem> item) : item_(std::move(item)) { item_.As(IID_IWiaPropertyStorage, &storage_); }

ItemObject* ItemObject::Create(ComPtr<IWiaItem> item) noexcept {
  // Refusing null here lets GetKind use item_ without a test of its own.
  if (!item) return nullptr;
  try {
    return new ItemObject(std::move(item));
  } catch (...) {
    return nullptr;
  }
}

IWiaItem* ItemObject::ItemOf(WiaItemInfo* info) {
  // The cast is unchecked, so info must be an ItemObject. The pointer is borrowed: no reference is
  // added, and the caller must not release it.
  return info != nullptr ? static_cast<ItemObject*>(info)->item_.Get() : nullptr;
}

void ItemObject::Delete() { delete this; }

int32_t ItemObject::GetKind() {
  LONG flags = 0;
  if (item_->GetItemType(&flags) != S_OK) return kItemKindOther;
  return ItemKindFromFlags(static_cast<uint32_t>(flags));
}

int32_t ItemObject::GetFormat() {
  GUID format{};
  return ReadGuid(storage_.Get(), WIA_IPA_FORMAT, &format) ? FormatIndexFromGuid(format) : 0;
}

const char* ItemObject::Text(PROPID id, CachedText* cache) {
  if (!cache->read) {
    // Set before the read, so a failed read is remembered as absent and not tried again. A second
    // read could also replace a string whose pointer the host still holds.
    cache->read = true;
    std::string text;
    if (ReadText(storage_.Get(), id, &text)) cache->text = std::move(text);
  }
  return cache->text ? cache->text->c_str() : nullptr;
}

const char* ItemObject::GetName() { return Text(WIA_IPA_ITEM_NAME, &name_); }
const char* ItemObject::GetFullName() { return Text(WIA_IPA_FULL_ITEM_NAME, &fullName_); }

const char* ItemObject::GetExtension() {
  const char* extension = Text(WIA_IPA_FILENAME_EXTENSION, &extension_);
  return extension != nullptr ? extension : "";
}

int32_t ItemObject::Int32Or0(PROPID id) {
  int32_t value = 0;
  return ReadInt32(storage_.Get(), id, &value) ? value : 0;
}

int32_t ItemObject::GetThumbWidth() { return Int32Or0(WIA_IPC_THUMB_WIDTH); }
int32_t ItemObject::GetThumbHeight() { return Int32Or0(WIA_IPC_THUMB_HEIGHT); }
int32_t ItemObject::GetItemSize() { return Int32Or0(WIA_IPA_ITEM_SIZE); }

const std::vector<uint8_t>* ItemObject::Thumbnail() {
  if (!thumbnailRead_) {
    // As with the texts, one attempt only, whether it succeeds or fails.
    thumbnailRead_ = true;
    std::vector<uint8_t> bytes;
    if (ReadBytes(storage_.Get(), WIA_IPC_THUMBNAIL, &bytes)) thumbnail_ = std::move(bytes);
  }
  return thumbnail_ ? &*thumbnail_ : nullptr;
}

uint32_t ItemObject::GetThumbSize() {
  const std::vector<uint8_t>* bytes = Thumbnail();
  return bytes != nullptr ? static_cast<uint32_t>(bytes->size()) : 0;
}

const uint8_t* ItemObject::GetThumbData() {
  const std::vector<uint8_t>* bytes = Thumbnail();
  // An empty vector may return a non-null data pointer, so emptiness is tested separately.
  return bytes != nullptr && !bytes->empty() ? bytes->data() : nullptr;
}

const void* ItemObject::GetThumbDIB() {
  if (!dibBuilt_) {
    dibBuilt_ = true;
    const std::vector<uint8_t>* bytes = Thumbnail();
    if (bytes != nullptr) {
      try {
        // The sides are read now and must agree with the bytes: 80 x 60 needs 60 x 240 = 14400
        // bytes and gives a 14440-byte bitmap. Any other count leaves dib_ empty, and the host
        // gets null.
        dib_ = BuildThumbnailDib(GetThumbWidth(), GetThumbHeight(), *bytes);
      } catch (...) {  // no memory for the bitmap
        dib_.clear();
      }
    }
  }
  return dib_.empty() ? nullptr : dib_.data();
}

int32_t ItemObject::GetPixelSize(int32_t* width, int32_t* height) {
  if (width == nullptr || height == nullptr) return 0;
  int32_t w = 0;
  int32_t h = 0;
  // Both sides go into locals first, so a failure of the second leaves the caller's width
  // untouched.
  if (!ReadInt32(storage_.Get(), WIA_IPA_PIXELS_PER_LINE, &w) ||
      !ReadInt32(storage_.Get(), WIA_IPA_NUMBER_OF_LINES, &h)) {
    return 0;
  }
  *width = w;
  *height = h;
  return 1;
}

int32_t ItemObject::GetItemTime(SystemTime* time) {
  std::vector<uint16_t> words;
  // A null time is refused by ItemTimeFromWords, after the property has been read.
  return ReadWords(storage_.Get(), WIA_IPA_ITEM_TIME, &words) && ItemTimeFromWords(words, time) ? 1 : 0;
}

}  // namespace acquire
