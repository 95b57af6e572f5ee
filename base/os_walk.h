// The one folder walk that each form of the OS layer (base/os_std.cpp, base/win/os_win.cpp) implements
// and the folder walks of base/os.h are made of: every entry of `folder` other than "." and ".."
// reported to the callback with `depth`, and with `recurse` each subfolder that is not a link walked
// with depth + 1 up to kMaxFolderDepth. *stop is set when a callback returned 0. The number of
// subfolders met.
#pragma once
#include <cstdint>

#include "base/os.h"

namespace base {

int32_t WalkSubfolders(const char* folder, FolderDepthCallback callback, void* user, int32_t depth, bool recurse,
                       bool* stop);

}  // namespace base
