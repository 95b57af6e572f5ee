// The format indexes of WiaItemInfo::GetFormat: the published WIA format identifiers numbered 1 to 32
// in the host's order; anything else (WiaImgFmt_UNDEFINED included) is 0.
#pragma once
#include <windows.h>

#include <cstdint>

namespace acquire {

inline constexpr int32_t kFormatCount = 32;

// 1-32 for a known format, else 0.
int32_t FormatIndexFromGuid(const GUID& format);
// The identifier of index 1-32; null for any other index.
const GUID* FormatGuidOfIndex(int32_t index);

}  // namespace acquire
