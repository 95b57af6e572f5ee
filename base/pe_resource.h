// Resources of a program file read from disk without loading it: the walk over the resource
// directory of a PE image (the format of Microsoft's "PE Format" document: MZ stub, "PE\0\0"
// signature, COFF header, optional header, section table, resource directory tables with their
// named and numbered entries, resource data entries), and the group records of icons and cursors.
//
// Supported: 32-bit (PE32, optional-header magic 0x10B) and 64-bit (PE32+, 0x20B) images; the
// resource section is the first one whose name begins with ".rsr". The walk goes exactly three
// levels (type, name, language) and takes the first matching entry at each level. Left out: loading
// the image, relocations, resources outside the ".rsr" section.
//
// Safety: every read goes through the byte source and is bounded by its size; directory tables,
// entries, names and data entries must lie inside the section's raw data, and a data address whose
// bytes are not all inside the section's raw data is refused. Any failed check gives 0 (no resource).
//
// Memory: OwnFindResource allocates nothing; LoadResourceBlock hands out an OwnMemBlock that the
// caller frees.
#pragma once
#include <cstdint>

#include "base/byte_source.h"

namespace base {

// A resource type or name: a number up to 0xFFFF, or a counted UTF-16 string (a 16-bit count, then
// that many characters). The presentation's name is the count 12 and "PRESENTATION".
struct ResourceName {
  uint32_t number = 0;
  const uint16_t* counted = nullptr;
  constexpr ResourceName(uint32_t id) : number(id) {}  // NOLINT: numbers convert
  constexpr explicit ResourceName(const uint16_t* countedName) : counted(countedName) {}
};

inline constexpr uint32_t kRtCursor = 1;
inline constexpr uint32_t kRtIcon = 3;
inline constexpr uint32_t kRtDialog = 5;
inline constexpr uint32_t kRtRcData = 10;
inline constexpr uint32_t kRtGroupCursor = 12;
inline constexpr uint32_t kRtGroupIcon = 14;

// Longest name the walk compares; the count of a stored name must be below it.
inline constexpr uint32_t kMaxResourceNameLength = 2048;
// The language of the language-neutral entry.
inline constexpr uint32_t kLanguageNeutral = 0;
// Passed as the language: take the first entry of the language level, whatever its language.
inline constexpr uint32_t kAnyLanguage = 0xFFFFFFFFu;

// The counted name "PRESENTATION" of the presentation resource.
extern const uint16_t kPresentationResourceName[13];

// File offset of the resource data, or 0 when the file is no PE image, has no resource section or
// holds no such resource; *size (optional) receives the data's size.
uint32_t OwnFindResource(ByteSource& file, ResourceName type, ResourceName name, uint32_t language, uint32_t* size);

// A new block holding the data of the resource, or null. With a language of kLanguageNeutral that
// the file lacks, the first language of the name is taken (program resources are often stored under
// the language they were written in).
void* LoadResourceBlock(ByteSource& file, ResourceName type, ResourceName name, uint32_t language);

// The one image of an icon or cursor group record (RT_GROUP_ICON / RT_GROUP_CURSOR data): the
// record must hold exactly one image, and a cursor's image must have one plane and one bit per
// pixel. true and the image's resource id, else false.
bool FindGroupImageId(const void* group, uint32_t size, bool cursor, uint32_t* imageId);

}  // namespace base
