// Resources read from a module's file on disk without loading it (the player's own hand cursor,
// dialog templates of the player and the control): the module's file name, the resource walker of
// base/pe_resource.h, and CreateIconFromResource for icons and cursors.
//
// Icons and cursors: the group record (RT_GROUP_ICON / RT_GROUP_CURSOR) must hold exactly one image
// (a cursor's with one plane and one bit per pixel); the handle is built from that image's
// RT_ICON / RT_CURSOR data with format version 0x30000. Language: the language-neutral entry, else
// the first language of the name.
//
// Memory: blocks are OwnMemBlocks and handles are the caller's (DestroyIcon / DestroyCursor).
#pragma once
#include <windows.h>

#include <cstdint>

#include "base/pe_resource.h"

namespace engine {

void* LoadResourceFromFile(HMODULE module, base::ResourceName type, base::ResourceName name, uint32_t language);
HICON LoadIconFromFile(HMODULE module, base::ResourceName groupName);
HCURSOR LoadCursorFromFile(HMODULE module, base::ResourceName groupName);
void* LoadDialogTemplateFromFile(HMODULE module, uint32_t id);

}  // namespace engine
