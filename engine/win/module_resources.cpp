#include "engine/win/module_resources.h"

#include <memory>

#include "base/memblock.h"
#include "base/os.h"

namespace {

constexpr DWORD kIconFormatVersion = 0x30000;

std::unique_ptr<ByteSource> OpenModuleFile(HMODULE module) {
  char path[kMaxPathLength];
  DWORD length = GetModuleFileNameA(module, path, sizeof path);
  if (length == 0 || length >= sizeof path) return nullptr;
  uint32_t error = 0;
  return std::unique_ptr<ByteSource>(OpenFileSource(path, &error));
}

HICON LoadImageFromFile(HMODULE module, ResourceName groupName, bool cursor) {
  std::unique_ptr<ByteSource> file = OpenModuleFile(module);
  if (!file) return nullptr;
  void* group = LoadResourceBlock(*file, cursor ? kRtGroupCursor : kRtGroupIcon, groupName, kLanguageNeutral);
  if (group == nullptr) return nullptr;
  uint32_t imageId = 0;
  bool found = FindGroupImageId(group, static_cast<uint32_t>(OwnMemSize(group)), cursor, &imageId);
  OwnFreeMem(group);
  if (!found) return nullptr;
  void* image = LoadResourceBlock(*file, cursor ? kRtCursor : kRtIcon, imageId, kLanguageNeutral);
  if (image == nullptr) return nullptr;
  HICON handle = CreateIconFromResource(static_cast<PBYTE>(image), static_cast<DWORD>(OwnMemSize(image)),
                                        cursor ? FALSE : TRUE, kIconFormatVersion);
  OwnFreeMem(image);
  return handle;
}

}  // namespace

void* LoadResourceFromFile(HMODULE module, ResourceName type, ResourceName name, uint32_t language) {
  std::unique_ptr<ByteSource> file = OpenModuleFile(module);
  if (!file) return nullptr;
  return LoadResourceBlock(*file, type, name, language);
}

HICON LoadIconFromFile(HMODULE module, ResourceName groupName) { return LoadImageFromFile(module, groupName, false); }

HCURSOR LoadCursorFromFile(HMODULE module, ResourceName groupName) {
  return static_cast<HCURSOR>(LoadImageFromFile(module, groupName, true));
}

void* LoadDialogTemplateFromFile(HMODULE module, uint32_t id) {
  return LoadResourceFromFile(module, kRtDialog, id, kLanguageNeutral);
}
