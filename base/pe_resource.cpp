#include "base/pe_resource.h"

#include <initializer_list>

#include "base/byte_order.h"
#include "base/byte_reader.h"
#include "base/memblock.h"

namespace base {

const uint16_t kPresentationResourceName[13] = {12, 'P', 'R', 'E', 'S', 'E', 'N', 'T', 'A', 'T', 'I', 'O', 'N'};

namespace {

// Fixed sizes and fields of the PE structures the walk reads.
// DOS header: "MZ", ..., e_lfarlc (the relocation table's offset) at 24, ..., e_lfanew (the offset of
// the PE signature) at 60.
constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kDosRelocOffset = 24;   // e_lfarlc
constexpr uint32_t kDosNewHeader = 60;     // e_lfanew
constexpr uint32_t kMinRelocTable = 0x40;  // a new-format stub has its relocation table at 0x40 or later
// "PE\0\0", then the COFF header: Machine, NumberOfSections, TimeDateStamp, PointerToSymbolTable,
// NumberOfSymbols, SizeOfOptionalHeader, Characteristics; then the optional header's magic.
constexpr uint32_t kPeSignatureSize = 4;
constexpr uint32_t kCoffHeaderSize = 20;
constexpr uint32_t kOptionalMagicSize = 2;
// Section header: Name[8], VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData, ...
constexpr uint32_t kSectionHeaderSize = 40;
// Resource directory table: Characteristics, TimeDateStamp, versions (two 16-bit words),
// NumberOfNameEntries, NumberOfIdEntries; then its entries: a name or id word, an offset word.
constexpr uint32_t kResourceDirectorySize = 16;
constexpr uint32_t kResourceEntrySize = 8;
// Resource data entry: DataRVA, Size, Codepage, Reserved.
constexpr uint32_t kResourceDataEntrySize = 16;
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
// In an entry's name word: a name string; in its offset word: a subdirectory.
constexpr uint32_t kHighBit = 0x80000000u;
// A COFF header names at most 96 sections (the loader's limit).
constexpr uint32_t kMaxSections = 96;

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

// The DOS header of a new-format executable; the offset of its PE signature.
bool ReadDosHeader(ByteSource& file, uint64_t* peOffset) {
  uint8_t bytes[kDosHeaderSize];
  if (!file.Read(0, bytes, sizeof bytes)) return false;
  ByteReader dos(bytes, sizeof bytes);
  if (!dos.NextEquals("MZ", 2)) return false;
  dos.Seek(kDosRelocOffset);
  const uint32_t relocTable = dos.U16Le();
  dos.Seek(kDosNewHeader);
  *peOffset = dos.U32Le();
  return !dos.Failed() && relocTable >= kMinRelocTable;
}

// The PE signature, the COFF header and the optional header's magic (PE32 or PE32+); the number of
// sections and the offset of the section table after the optional header.
bool ReadPeHeader(ByteSource& file, uint64_t peOffset, uint32_t* sectionCount, uint64_t* sectionTable) {
  uint8_t bytes[kPeSignatureSize + kCoffHeaderSize + kOptionalMagicSize];
  if (!file.Read(peOffset, bytes, sizeof bytes)) return false;
  ByteReader head(bytes, sizeof bytes);
  if (!head.NextEquals("PE\0\0", kPeSignatureSize)) return false;
  head.Skip(kPeSignatureSize + 2);  // signature, Machine
  *sectionCount = head.U16Le();
  head.Skip(4 + 4 + 4);  // TimeDateStamp, PointerToSymbolTable, NumberOfSymbols
  const uint32_t optionalSize = head.U16Le();
  head.Skip(2);  // Characteristics
  const uint16_t magic = head.U16Le();
  if (head.Failed() || (magic != kMagicPe32 && magic != kMagicPe32Plus)) return false;
  *sectionTable = peOffset + kPeSignatureSize + kCoffHeaderSize + optionalSize;
  return *sectionCount <= kMaxSections;
}

// One section header; *isResource tells whether it is the resource section (its name begins with
// ".rsr").
bool ReadSectionHeader(ByteSource& file, uint64_t offset, bool* isResource, Section* out) {
  uint8_t bytes[kSectionHeaderSize];
  if (!file.Read(offset, bytes, sizeof bytes)) return false;
  ByteReader header(bytes, sizeof bytes);
  *isResource = header.NextEquals(".rsr", 4);
  header.Skip(8 + 4);  // Name, VirtualSize
  out->virtualAddress = header.U32Le();
  out->rawSize = header.U32Le();
  out->rawOffset = header.U32Le();
  return !header.Failed();
}

bool FindResourceSection(ByteSource& file, Section* out) {
  uint64_t peOffset = 0;
  uint32_t sectionCount = 0;
  uint64_t table = 0;
  if (!ReadDosHeader(file, &peOffset) || !ReadPeHeader(file, peOffset, &sectionCount, &table)) return false;
  for (uint32_t i = 0; i < sectionCount; ++i) {
    bool isResource = false;
    Section section;
    if (!ReadSectionHeader(file, table + static_cast<uint64_t>(i) * kSectionHeaderSize, &isResource, &section)) {
      return false;
    }
    if (!isResource) continue;
    *out = section;
    uint64_t end = static_cast<uint64_t>(out->rawOffset) + out->rawSize;
    if (end > file.Size()) {  // a section that claims more bytes than the file has: keep what is there
      if (out->rawOffset > file.Size()) return false;
      out->rawSize = static_cast<uint32_t>(file.Size() - out->rawOffset);
    }
    return true;
  }
  return false;
}

// A counted UTF-16 name in the section: a 16-bit count, then the characters.
bool NameMatches(ByteSource& file, const Section& s, uint32_t nameOffset, const uint16_t* counted) {
  uint8_t countBytes[2];
  if (!ReadInSection(file, s, nameOffset, countBytes, 2)) return false;
  uint32_t count = LoadLe16(countBytes);
  if (count >= kMaxResourceNameLength || count != counted[0]) return false;
  uint8_t chars[2 * kMaxResourceNameLength];
  if (!ReadInSection(file, s, static_cast<uint64_t>(nameOffset) + 2, chars, 2 * count)) return false;
  ByteReader name(chars, 2 * count);
  for (uint32_t i = 0; i < count; ++i) {
    if (name.U16Le() != counted[1 + i]) return false;
  }
  return true;
}

// The number of entries (named ones first, then numbered ones) of the directory table at `directory`.
bool ReadDirectory(ByteSource& file, const Section& s, uint32_t directory, uint32_t* entryCount) {
  uint8_t bytes[kResourceDirectorySize];
  if (!ReadInSection(file, s, directory, bytes, sizeof bytes)) return false;
  ByteReader table(bytes, sizeof bytes);
  table.Skip(4 + 4 + 2 + 2);  // Characteristics, TimeDateStamp, MajorVersion, MinorVersion
  const uint32_t named = table.U16Le();
  const uint32_t numbered = table.U16Le();
  *entryCount = named + numbered;
  return !table.Failed();
}

// Entry `index` of the directory table at `directory`: its name (or id) word and its offset word.
bool ReadEntry(ByteSource& file, const Section& s, uint32_t directory, uint32_t index, uint32_t* name,
               uint32_t* target) {
  uint8_t bytes[kResourceEntrySize];
  const uint64_t at =
      static_cast<uint64_t>(directory) + kResourceDirectorySize + static_cast<uint64_t>(index) * kResourceEntrySize;
  if (!ReadInSection(file, s, at, bytes, sizeof bytes)) return false;
  ByteReader entry(bytes, sizeof bytes);
  *name = entry.U32Le();
  *target = entry.U32Le();
  return !entry.Failed();
}

bool EntryMatches(ByteSource& file, const Section& s, uint32_t name, const ResourceName& key) {
  if ((name & kHighBit) != 0) return key.counted != nullptr && NameMatches(file, s, name & ~kHighBit, key.counted);
  return key.counted == nullptr && name == key.number;
}

// Finds the entry of one directory level; its OffsetToData word, or false.
bool FindEntry(ByteSource& file, const Section& s, uint32_t directory, const ResourceName& key, bool anyEntry,
               uint32_t* target) {
  uint32_t count = 0;
  if (!ReadDirectory(file, s, directory, &count)) return false;
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t name = 0;
    uint32_t offset = 0;
    if (!ReadEntry(file, s, directory, i, &name, &offset)) return false;
    if (anyEntry || EntryMatches(file, s, name, key)) {
      *target = offset;
      return true;
    }
  }
  return false;
}

// The resource data entry at `dataEntry`: the file offset of the data (0 when it does not lie inside
// the section's raw bytes) and its size.
uint32_t ReadDataEntry(ByteSource& file, const Section& s, uint32_t dataEntry, uint32_t* size) {
  uint8_t bytes[kResourceDataEntrySize];
  if (!ReadInSection(file, s, dataEntry, bytes, sizeof bytes)) return 0;
  ByteReader entry(bytes, sizeof bytes);
  const uint32_t address = entry.U32Le();
  const uint32_t dataSize = entry.U32Le();
  if (entry.Failed() || address < s.virtualAddress) return 0;
  const uint64_t inSection = static_cast<uint64_t>(address) - s.virtualAddress;
  if (inSection > s.rawSize || dataSize > s.rawSize - inSection) return 0;
  const uint64_t offset = s.rawOffset + inSection;
  if (offset == 0 || offset > 0xFFFFFFFFu) return 0;
  *size = dataSize;
  return static_cast<uint32_t>(offset);
}

}  // namespace

uint32_t OwnFindResource(ByteSource& file, ResourceName type, ResourceName name, uint32_t language, uint32_t* size) {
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
  uint32_t dataSize = 0;
  const uint32_t offset = ReadDataEntry(file, s, dataEntry, &dataSize);
  if (offset != 0 && size != nullptr) *size = dataSize;
  return offset;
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
  if (group == nullptr || imageId == nullptr) return false;
  // GRPICONDIR: reserved, type, count (16-bit each); then 14-byte entries. Icons: width, height,
  // colours, reserved (bytes), planes, bit count; cursors: width, height (16-bit each), planes, bit
  // count. Both then the byte size (32-bit) and the image id (16-bit).
  ByteReader record(static_cast<const uint8_t*>(group), size);
  record.Skip(2 + 2);  // reserved, type
  const uint32_t count = record.U16Le();
  record.Skip(4);  // width, height (and an icon's colours and reserved byte)
  const uint32_t planes = record.U16Le();
  const uint32_t bitCount = record.U16Le();
  record.Skip(4);  // byte size
  const uint32_t id = record.U16Le();
  if (record.Failed() || count != 1) return false;
  if (cursor && (planes != 1 || bitCount != 1)) return false;
  *imageId = id;
  return true;
}

}  // namespace base
