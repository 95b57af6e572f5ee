/*
 * Reads icons, cursors, dialog templates and other resources straight from the file a module was
 * loaded from. OpenModuleFile turns the module handle into an open byte source, and the loaders
 * hand that source to the resource walker of base. Icons and cursors take two lookups, the group
 * record first and then the image it names, and end as a system handle. Failures along the way
 * come back as null, with no error code.
 */
#include "engine/win/module_resources.h"

#include <memory>

#include "base/memblock.h"
#include "base/os.h"

namespace engine {

namespace {

constexpr DWORD kIconFormatVersion = 0x30000;

std::unique_ptr<base::ByteSource> OpenModuleFile(HMODULE module) {
  char path[base::kMaxPathLength];
  DWORD length = GetModuleFileNameA(module, path, sizeof path);
  // A return equal to the buffer size means the name was cut off, so it is refused rather than
  // opened as a different path.
  if (length == 0 || length >= sizeof path) return nullptr;
  uint32_t error = 0;
  return std::unique_ptr<base::ByteSource>(base::OpenFileSource(path, &error));
}

HICON LoadImageFromFile(HMODULE module, base::ResourceName groupName, bool cursor) {
  std::unique_ptr<base::ByteSource> file = OpenModuleFile(module);
  if (!file) return nullptr;
  void* group = base::LoadResourceBlock(*file, cursor ? base::kRtGroupCursor : base::kRtGroupIcon, groupName,
                                        base::kLanguageNeutral);
  if (group == nullptr) return nullptr;
  uint32_t imageId = 0;
  bool found = base::FindGroupImageId(group, static_cast<uint32_t>(base::OwnMemSize(group)), cursor, &imageId);
  // The group block is needed only for the image number, so it goes back before the result is
  // checked and both paths free it.
  base::OwnFreeMem(group);
  if (!found) return nullptr;
  void* image =
      base::LoadResourceBlock(*file, cursor ? base::kRtCursor : base::kRtIcon, imageId, base::kLanguageNeutral);
  if (image == nullptr) return nullptr;
  // The flag is TRUE for an icon and FALSE for a cursor, whose data begins with its hot spot. The
  // handle does not refer to the block, which is freed next.
  HICON handle = CreateIconFromResource(static_cast<PBYTE>(image), static_cast<DWORD>(base::OwnMemSize(image)),
                                        cursor ? FALSE : TRUE, kIconFormatVersion);
  base::OwnFreeMem(image);
  return handle;
}

}  // namespace

void* LoadResourceFromFile(HMODULE module, base::ResourceName type, base::ResourceName name, uint32_t language) {
  std::unique_ptr<base::ByteSource> file = OpenModuleFile(module);
  if (!file) return nullptr;
  // The source closes on return; the block stays with the caller, who frees it with OwnFreeMem.
  return base::LoadResourceBlock(*file, type, name, language);
}

HICON LoadIconFromFile(HMODULE module, base::ResourceName groupName) {
  return LoadImageFromFile(module, groupName, false);
}

HCURSOR LoadCursorFromFile(HMODULE module, base::ResourceName groupName) {
  return static_cast<HCURSOR>(LoadImageFromFile(module, groupName, true));
}

void* LoadDialogTemplateFromFile(HMODULE module, uint32_t id) {
  return LoadResourceFromFile(module, base::kRtDialog, id, base::kLanguageNeutral);
}

}  // namespace engine
