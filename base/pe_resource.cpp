#include "base/pe_resource.h"

#include <cstring>
#include <initializer_list>

#include "base/memblock.h"

namespace base {

const uint16_t kPresentationResourceName[13] = {12, 'P', 'R', 'E', 'S', 'E', 'N', 'T', 'A', 'T', 'I', 'O', 'N'};

namespace {

// Fixed sizes of the PE structures the walk reads.
constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kDosRelocOffset = 24;   // e_lfarlc
constexpr uint32_t kDosNewHeader = 60;     // e_lfanew
constexpr uint32_t kMinRelocTable = 0x40;  // a new-format stub has its relocation table at 0x40 or later
constexpr uint32_t kCoffHeaderSize = 20;
constexpr uint32_t kSectionHeaderSize = 40;
constexpr uint32_t kResourceDirectorySize = 16;
constexpr uint32_t kResourceEntrySize = 8;
constexpr uint32_t kResourceDataEntrySize = 16;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kHighBit = 0x80000000u;
// A COFF header names at most 96 sections (the loader's limit).
constexpr uint32_t kMaxSections = 96;

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }
uint32_t Le32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}

struct Section {
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
};

// Reads `count` bytes at `offset` inside the section's raw data.
bool ReadInSection(ByteSource& file, const Section& s, uint64_t offset, void* into, uint32_t count) {
  if (offset > s.rawSize || count > s.rawSize - offset) return false;
  return file.Read(static_cast<uint64_t>(s.rawOffset) + offset, into, count);
}

bool FindResourceSection(ByteSource& file, Section* out) {
  uint8_t dos[kDosHeaderSize];
  if (!file.Read(0, dos, sizeof dos)) return false;
  if (dos[0] != 'M' || dos[1] != 'Z' || Le16(dos + kDosRelocOffset) < kMinRelocTable) return false;
  uint64_t pe = Le32(dos + kDosNewHeader);
  uint8_t head[4 + kCoffHeaderSize + 2];
  if (!file.Read(pe, head, sizeof head)) return false;
  if (std::memcmp(head, "PE\0\0", 4) != 0) return false;
  uint32_t sectionCount = Le16(head + 4 + 2);
  uint32_t optionalSize = Le16(head + 4 + 16);
  uint16_t magic = Le16(head + 4 + kCoffHeaderSize);
  if (magic != kMagicPe32 && magic != kMagicPe32Plus) return false;
  if (sectionCount > kMaxSections) return false;
  uint64_t table = pe + 4 + kCoffHeaderSize + optionalSize;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    uint8_t sh[kSectionHeaderSize];
    if (!file.Read(table + static_cast<uint64_t>(i) * kSectionHeaderSize, sh, sizeof sh)) return false;
    if (std::memcmp(sh, ".rsr", 4) != 0) continue;
    out->virtualAddress = Le32(sh + 12);
    out->rawSize = Le32(sh + 16);
    out->rawOffset = Le32(sh + 20);
    uint64_t end = static_cast<uint64_t>(out->rawOffset) + out->rawSize;
    if (end > file.Size()) {  // a section that claims more bytes than the file has: keep what is there
      if (out->rawOffset > file.Size()) return false;
      out->rawSize = static_cast<uint32_t>(file.Size() - out->rawOffset);
    }
    return true;
  }
  return false;
}

bool NameMatches(ByteSource& file, const Section& s, uint32_t nameOffset, const uint16_t* counted) {
  uint8_t countBytes[2];
  if (!ReadInSection(file, s, nameOffset, countBytes, 2)) return false;
  uint32_t count = Le16(countBytes);
  if (count >= kMaxResourceNameLength || count != counted[0]) return false;
  uint8_t chars[2 * kMaxResourceNameLength];
  if (!ReadInSection(file, s, static_cast<uint64_t>(nameOffset) + 2, chars, 2 * count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    if (Le16(chars + 2 * i) != counted[1 + i]) return false;
  }
  return true;
}

// Finds the entry of one directory level; its OffsetToData word, or false.
bool FindEntry(ByteSource& file, const Section& s, uint32_t directory, const ResourceName& key, bool anyEntry,
               uint32_t* target) {
  uint8_t dir[kResourceDirectorySize];
  if (!ReadInSection(file, s, directory, dir, sizeof dir)) return false;
  uint32_t named = Le16(dir + 12);
  uint32_t numbered = Le16(dir + 14);
  uint64_t entries = static_cast<uint64_t>(directory) + kResourceDirectorySize;
  for (uint32_t i = 0; i < named + numbered; ++i) {
    uint8_t entry[kResourceEntrySize];
    if (!ReadInSection(file, s, entries + static_cast<uint64_t>(i) * kResourceEntrySize, entry, sizeof entry)) {
      return false;
    }
    uint32_t name = Le32(entry);
    bool match;
    if (anyEntry) {
      match = true;
    } else if ((name & kHighBit) != 0) {
      match = key.counted != nullptr && NameMatches(file, s, name & ~kHighBit, key.counted);
    } else {
      match = key.counted == nullptr && name == key.number;
    }
    if (match) {
      *target = Le32(entry + 4);
      return true;
    }
  }
  return false;
}

}  // namespace

uint32_t OwnFindResource(ByteSource& file, ResourceName type, ResourceName name, uint32_t language,
                         uint32_t* size) {
  if (size != nullptr) *size = 0;
  Section s;
  if (!FindResourceSection(file, &s)) return 0;
  uint32_t level = 0;
  // Type and name levels: only a match that leads to a subdirectory is descended.
  for (const ResourceName* key : {&type, &name}) {
    uint32_t target = 0;
    if (!FindEntry(file, s, level, *key, false, &target) || (target & kHighBit) == 0) return 0;
    level = target & ~kHighBit;
  }
  uint32_t dataEntry = 0;
  ResourceName lang(language);
  if (!FindEntry(file, s, level, lang, language == kAnyLanguage, &dataEntry) || (dataEntry & kHighBit) != 0) {
    return 0;
  }
  uint8_t data[kResourceDataEntrySize];
  if (!ReadInSection(file, s, dataEntry, data, sizeof data)) return 0;
  uint32_t address = Le32(data);
  uint32_t dataSize = Le32(data + 4);
  // The data must lie inside the section's raw bytes.
  if (address < s.virtualAddress) return 0;
  uint64_t inSection = static_cast<uint64_t>(address) - s.virtualAddress;
  if (inSection > s.rawSize || dataSize > s.rawSize - inSection) return 0;
  uint64_t offset = s.rawOffset + inSection;
  if (offset == 0 || offset > 0xFFFFFFFFu) return 0;
  if (size != nullptr) *size = dataSize;
  return static_cast<uint32_t>(offset);
}

void* LoadResourceBlock(ByteSource& file, ResourceName type, ResourceName name, uint32_t language) {
  uint32_t size = 0;
  uint32_t offset = OwnFindResource(file, type, name, language, &size);
  if (offset == 0 && language == kLanguageNeutral) offset = OwnFindResource(file, type, name, kAnyLanguage, &size);
  if (offset == 0 || size > kMemBlockMaxSize) return nullptr;
  void* block = OwnAllocMem(size);
  if (block == nullptr) return nullptr;
  if (size != 0 && !file.Read(offset, block, size)) {
    OwnFreeMem(block);
    return nullptr;
  }
  return block;
}

bool FindGroupImageId(const void* group, uint32_t size, bool cursor, uint32_t* imageId) {
  // GRPICONDIR: reserved, type, count (16-bit each); then 14-byte entries.
  constexpr uint32_t kGroupHeader = 6;
  constexpr uint32_t kGroupEntry = 14;
  if (group == nullptr || imageId == nullptr || size < kGroupHeader + kGroupEntry) return false;
  const auto* g = static_cast<const uint8_t*>(group);
  if (Le16(g + 4) != 1) return false;
  const uint8_t* e = g + kGroupHeader;
  // Icons: width, height, colours, reserved (bytes), planes, bit count; cursors: width, height
  // (16-bit each), planes, bit count. Both then the byte size (32-bit) and the image id (16-bit).
  if (cursor && (Le16(e + 4) != 1 || Le16(e + 6) != 1)) return false;
  *imageId = Le16(e + 12);
  return true;
}

}  // namespace base
