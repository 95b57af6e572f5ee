// The resource walker over hostile PE files: a few lookups by number, by name and by language, the
// block loader with its language fallback, and the group-record reader over whatever it found.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include "base/byte_source.h"
#include "base/memblock.h"
#include "base/pe_resource.h"

using namespace base;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  MemoryByteSource file(data, size);
  uint32_t found = 0;
  OwnFindResource(file, kRtRcData, ResourceName(kPresentationResourceName), kLanguageNeutral, &found);
  OwnFindResource(file, kRtRcData, 7, kAnyLanguage, &found);
  static const uint16_t kCustom[] = {6, 'C', 'U', 'S', 'T', 'O', 'M'};
  OwnFindResource(file, ResourceName(kCustom), 1, 0, &found);
  for (uint32_t type : {kRtGroupIcon, kRtGroupCursor}) {
    void* group = LoadResourceBlock(file, type, 103, kLanguageNeutral);
    uint32_t id = 0;
    if (group != nullptr &&
        FindGroupImageId(group, static_cast<uint32_t>(OwnMemSize(group)), type == kRtGroupCursor, &id)) {
      OwnFreeMem(LoadResourceBlock(file, type == kRtGroupCursor ? kRtCursor : kRtIcon, id, kLanguageNeutral));
    }
    OwnFreeMem(group);
  }
  return 0;
}
