#include "packager/resource_tree.h"

#include <unordered_map>

#include "base/byte_order.h"
#include "base/byte_reader.h"

namespace packager {

namespace {

// Resource directory table: Characteristics, TimeDateStamp, MajorVersion, MinorVersion,
// NumberOfNameEntries, NumberOfIdEntries; then its entries: a name or id word, an offset word.
constexpr uint32_t kDirectorySize = 16;
constexpr uint32_t kEntrySize = 8;
// Resource data entry: DataRVA, Size, Codepage, Reserved.
constexpr uint32_t kDataEntrySize = 16;
// In an entry's name word: the offset of a name string; in its offset word: a subdirectory.
constexpr uint32_t kHighBit = 0x80000000u;
// The presentation's resource name.
const std::u16string kPresentationName = u"PRESENTATION";

uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }

class TreeReader {
 public:
  TreeReader(std::span<const uint8_t> section, uint32_t sectionAddress, std::string* reason)
      : section_(section),
        sectionAddress_(sectionAddress),
        entryBudget_(section.size() / kEntrySize),
        reason_(reason) {}

  bool ReadDirectory(uint64_t offset, uint32_t level, ResourceDirectory* directory) {
    if (level > kMaxResourceLevels) return Refuse("the resource tree is deeper than three levels");
    base::ByteReader table(section_.data(), section_.size());
    table.Seek(offset);
    directory->characteristics = table.U32Le();
    directory->timeDateStamp = table.U32Le();
    directory->majorVersion = table.U16Le();
    directory->minorVersion = table.U16Le();
    const uint32_t namedCount = table.U16Le();
    const uint32_t count = namedCount + table.U16Le();
    if (table.Failed()) return Refuse("a resource directory table lies outside the resource section");
    if (count > entryBudget_ || !table.Has(static_cast<uint64_t>(count) * kEntrySize)) {
      return Refuse("a resource directory table holds more entries than the resource section");
    }
    entryBudget_ -= count;
    directory->entries.resize(count);
    for (uint32_t i = 0; i < count; ++i) {
      const uint32_t nameWord = table.U32Le();
      const uint32_t offsetWord = table.U32Le();
      if (!ReadEntry(nameWord, offsetWord, i < namedCount, level, &directory->entries[i])) return false;
    }
    return true;
  }

 private:
  bool Refuse(const char* why) {
    if (reason_ != nullptr) *reason_ = why;
    return false;
  }

  bool ReadEntry(uint32_t nameWord, uint32_t offsetWord, bool named, uint32_t level, ResourceEntry* entry) {
    entry->named = named;
    if (named) {
      if ((nameWord & kHighBit) == 0) return Refuse("a named resource entry has no name string");
      if (!ReadName(nameWord & ~kHighBit, &entry->name)) return false;
    } else {
      if ((nameWord & kHighBit) != 0) return Refuse("a numbered resource entry has a name string");
      entry->id = nameWord;
    }
    if ((offsetWord & kHighBit) != 0) {
      entry->directory = std::make_unique<ResourceDirectory>();
      return ReadDirectory(offsetWord & ~kHighBit, level + 1, entry->directory.get());
    }
    return ReadLeaf(offsetWord, entry);
  }

  // A counted UTF-16 string: a 16-bit length, then that many characters.
  bool ReadName(uint64_t offset, std::u16string* name) {
    base::ByteReader text(section_.data(), section_.size());
    text.Seek(offset);
    const uint32_t length = text.U16Le();
    if (text.Failed() || !text.Has(2ull * length)) return Refuse("a resource name lies outside the resource section");
    name->resize(length);
    for (uint32_t i = 0; i < length; ++i) (*name)[i] = static_cast<char16_t>(text.U16Le());
    return true;
  }

  bool ReadLeaf(uint64_t offset, ResourceEntry* entry) {
    base::ByteReader leaf(section_.data(), section_.size());
    leaf.Seek(offset);
    const uint32_t address = leaf.U32Le();
    const uint32_t size = leaf.U32Le();
    entry->codePage = leaf.U32Le();
    entry->reserved = leaf.U32Le();
    if (leaf.Failed()) return Refuse("a resource data entry lies outside the resource section");
    // The data must lie inside the section's raw data: address - section address, size bytes.
    const uint64_t dataOffset = static_cast<uint64_t>(address) - sectionAddress_;
    if (address < sectionAddress_ || dataOffset > section_.size() || size > section_.size() - dataOffset) {
      return Refuse("resource data lies outside the resource section");
    }
    entry->data = section_.subspan(static_cast<size_t>(dataOffset), size);
    return true;
  }

  std::span<const uint8_t> section_;
  uint32_t sectionAddress_;
  uint64_t entryBudget_;
  std::string* reason_;
};

// Where each part of the tree goes, in the toolchain's order (see the header).
struct SectionPlan {
  std::vector<const ResourceDirectory*> tables;
  std::vector<const ResourceEntry*> names;
  std::vector<const ResourceEntry*> leaves;
  std::unordered_map<const void*, uint64_t> offsets;  // of each table, name string and data entry
  std::vector<uint64_t> dataOffsets;                  // of each leaf's data
  uint64_t directoryEnd = 0;                          // the end of the data entries
  uint64_t size = 0;
};

void CollectTables(const ResourceDirectory& directory, SectionPlan* plan, uint64_t* offset) {
  plan->tables.push_back(&directory);
  plan->offsets[&directory] = *offset;
  *offset += kDirectorySize + kEntrySize * directory.entries.size();
  for (const ResourceEntry& entry : directory.entries) {
    if (entry.directory) CollectTables(*entry.directory, plan, offset);
  }
}

SectionPlan PlanSection(const ResourceDirectory& root) {
  SectionPlan plan;
  uint64_t offset = 0;
  CollectTables(root, &plan, &offset);
  for (const ResourceDirectory* table : plan.tables) {
    for (const ResourceEntry& entry : table->entries) {
      if (entry.named) {
        plan.names.push_back(&entry);
        plan.offsets[&entry.name] = offset;
        offset += 2 + 2 * static_cast<uint64_t>(entry.name.size());
      }
    }
  }
  // The data entries in the order of their leaves (depth first, as the tables).
  offset = AlignUp(offset, kResourceDataAlignment);
  for (const ResourceDirectory* table : plan.tables) {
    for (const ResourceEntry& entry : table->entries) {
      if (!entry.directory) {
        plan.leaves.push_back(&entry);
        plan.offsets[&entry] = offset;
        offset += kDataEntrySize;
      }
    }
  }
  plan.directoryEnd = offset;
  for (const ResourceEntry* leaf : plan.leaves) {
    offset = AlignUp(offset, kResourceDataAlignment);
    plan.dataOffsets.push_back(offset);
    offset += leaf->data.size();
  }
  plan.size = AlignUp(offset, kResourceDataAlignment);
  return plan;
}

void AppendWord(SectionSink* sink, uint32_t value) {
  uint8_t bytes[4];
  base::StoreLe32(bytes, value);
  sink->Append(bytes, sizeof bytes);
}

void AppendHalf(SectionSink* sink, uint16_t value) {
  uint8_t bytes[2];
  base::StoreLe16(bytes, value);
  sink->Append(bytes, sizeof bytes);
}

void WriteTable(const ResourceDirectory& table, const SectionPlan& plan, SectionSink* sink) {
  uint16_t namedCount = 0;
  for (const ResourceEntry& entry : table.entries) namedCount += entry.named ? 1 : 0;
  AppendWord(sink, table.characteristics);
  AppendWord(sink, table.timeDateStamp);
  AppendHalf(sink, table.majorVersion);
  AppendHalf(sink, table.minorVersion);
  AppendHalf(sink, namedCount);
  AppendHalf(sink, static_cast<uint16_t>(table.entries.size() - namedCount));
  for (const ResourceEntry& entry : table.entries) {
    const uint32_t nameWord = entry.named ? kHighBit | static_cast<uint32_t>(plan.offsets.at(&entry.name)) : entry.id;
    const uint32_t offsetWord = entry.directory
                                    ? kHighBit | static_cast<uint32_t>(plan.offsets.at(entry.directory.get()))
                                    : static_cast<uint32_t>(plan.offsets.at(&entry));
    AppendWord(sink, nameWord);
    AppendWord(sink, offsetWord);
  }
}

// The directory part: every table, the name strings, and from the next multiple of 8 the data entries
// with the addresses the plan gives the data.
void WriteResourceDirectory(const SectionPlan& plan, uint32_t sectionAddress, SectionSink* sink) {
  uint64_t written = 0;
  for (const ResourceDirectory* table : plan.tables) {
    WriteTable(*table, plan, sink);
    written += kDirectorySize + kEntrySize * table->entries.size();
  }
  for (const ResourceEntry* entry : plan.names) {
    AppendHalf(sink, static_cast<uint16_t>(entry->name.size()));
    for (char16_t c : entry->name) AppendHalf(sink, static_cast<uint16_t>(c));
    written += 2 + 2 * static_cast<uint64_t>(entry->name.size());
  }
  const uint64_t entriesStart = AlignUp(written, kResourceDataAlignment);
  sink->AppendZeros(entriesStart - written);
  for (size_t i = 0; i < plan.leaves.size(); ++i) {
    const ResourceEntry* leaf = plan.leaves[i];
    AppendWord(sink, static_cast<uint32_t>(sectionAddress + plan.dataOffsets[i]));
    AppendWord(sink, static_cast<uint32_t>(leaf->data.size()));
    AppendWord(sink, leaf->codePage);
    AppendWord(sink, leaf->reserved);
  }
}

// The data of every leaf behind the directory part, each at its planned offset, and the zeros up to
// the section's end; the data whose bytes are `referenced` goes to the sink by reference.
void AppendResourceData(const SectionPlan& plan, std::span<const uint8_t> referenced, SectionSink* sink) {
  uint64_t written = plan.directoryEnd;
  for (size_t i = 0; i < plan.leaves.size(); ++i) {
    const std::span<const uint8_t> data = plan.leaves[i]->data;
    sink->AppendZeros(plan.dataOffsets[i] - written);
    if (!referenced.empty() && data.data() == referenced.data() && data.size() == referenced.size()) {
      sink->AppendReferenced(data);
    } else if (!data.empty()) {
      sink->Append(data.data(), data.size());
    }
    written = plan.dataOffsets[i] + data.size();
  }
  sink->AppendZeros(plan.size - written);
}

}  // namespace

bool CopyResourceDirectory(std::span<const uint8_t> section, uint32_t sectionAddress, ResourceDirectory* root,
                           std::string* reason) {
  *root = ResourceDirectory();
  TreeReader reader(section, sectionAddress, reason);
  return reader.ReadDirectory(0, 1, root);
}

bool ReplacePresentationResource(ResourceDirectory* root, std::span<const uint8_t> presentation) {
  for (ResourceEntry& type : root->entries) {
    if (type.named || type.id != kResourceTypeRcData) continue;
    // The first RCDATA entry decides.
    ResourceDirectory* names = type.directory.get();
    if (names == nullptr || names->entries.empty()) return false;
    size_t namedCount = 0;
    for (const ResourceEntry& entry : names->entries) namedCount += entry.named ? 1 : 0;
    ResourceEntry& first = names->entries.front();
    if (namedCount != 1 || !first.named || first.name != kPresentationName || !first.directory) return false;
    ResourceDirectory* languages = first.directory.get();
    if (languages->entries.empty() || languages->entries.front().directory) return false;
    languages->entries.front().data = presentation;
    return true;
  }
  return false;
}

uint64_t ResourceSectionSize(const ResourceDirectory& root) {
  const uint64_t size = PlanSection(root).size;
  return size <= UINT32_MAX ? size : 0;
}

void WriteResourceSection(const ResourceDirectory& root, uint32_t sectionAddress, std::span<const uint8_t> referenced,
                          SectionSink* sink) {
  const SectionPlan plan = PlanSection(root);
  WriteResourceDirectory(plan, sectionAddress, sink);
  AppendResourceData(plan, referenced, sink);
}

}  // namespace packager
