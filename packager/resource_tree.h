// The resource tree of a program file: read from the raw data of its resource section, the
// presentation's data replaced, and laid out again as a new section. The format is that of
// Microsoft's "PE Format" document (resource directory tables with their named and numbered entries,
// counted UTF-16 name strings, 16-byte resource data entries).
//
// Supported: the three levels the loader walks (type, name, language); a leaf may stand at any of
// them, a fourth level is refused. Entries keep their stored order, names, identifiers, code pages
// and the header words of every table.
//
// Layout written, the one the MinGW toolchain's linker gives its resource sections (so that a
// section read and written again comes out byte for byte the same): every directory table with its
// entries, depth first in stored order; then the name strings in the same order, back to back; then,
// from the next multiple of 8, the data entries in the order of their leaves; then the data of each
// leaf in the same order, each starting on a multiple of 8; the section's content ends on a multiple
// of 8.
//
// Safety: every table, entry, name string, data entry and data block must lie inside the section's
// raw data (64-bit arithmetic); the number of entries read is bounded by what the raw data can hold,
// so tables that point at each other cannot make the tree grow without end.
//
// Memory: the tree points into the caller's section bytes (and at the replacing presentation), which
// must outlive it; the laid-out section is written into the caller's sink.
#pragma once
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace packager {

// The loader walks type, name and language.
inline constexpr uint32_t kMaxResourceLevels = 3;
// The resource type of raw data (RT_RCDATA).
inline constexpr uint32_t kResourceTypeRcData = 10;
// Resource data starts on, and the section's content ends on, a multiple of this.
inline constexpr uint32_t kResourceDataAlignment = 8;

struct ResourceDirectory;

struct ResourceEntry {
  bool named = false;
  std::u16string name;  // when named
  uint32_t id = 0;      // when numbered
  // Either a subdirectory or a leaf.
  std::unique_ptr<ResourceDirectory> directory;
  std::span<const uint8_t> data;  // the leaf's data
  uint32_t codePage = 0;
  uint32_t reserved = 0;
};

struct ResourceDirectory {
  uint32_t characteristics = 0;
  uint32_t timeDateStamp = 0;
  uint16_t majorVersion = 0;
  uint16_t minorVersion = 0;
  std::vector<ResourceEntry> entries;  // the named entries first, as stored
};

// Copies the directory whose root table stands at offset 0 of `section` (the section's raw data) with
// its whole subtree into `root`; the leaves' data stay in `section` and are referred to.
// `sectionAddress` is the section's virtual address, against which data addresses count. false,
// with *reason set, when anything lies outside the raw data or the tree is deeper than three levels.
bool CopyResourceDirectory(std::span<const uint8_t> section, uint32_t sectionAddress, ResourceDirectory* root,
                           std::string* reason);

// Replaces the data of the presentation resource: the root's first RCDATA entry must lead to a
// directory with exactly one named entry, standing first, named "PRESENTATION" (upper case); the
// first entry below that name must be a leaf, whose data becomes `presentation`. false when the tree
// has no such resource (nothing is changed).
bool ReplacePresentationResource(ResourceDirectory* root, std::span<const uint8_t> presentation);

// Receives the laid-out section: bytes it copies, and once, the presentation's data by reference.
class SectionSink {
 public:
  virtual ~SectionSink() = default;
  virtual void Append(const uint8_t* bytes, size_t count) = 0;
  virtual void AppendZeros(size_t count) = 0;
  virtual void AppendReferenced(std::span<const uint8_t> bytes) = 0;
};

// Size of the laid-out content (a multiple of 8), or 0 when it would not fit the 32-bit fields.
uint64_t ResourceSectionSize(const ResourceDirectory& root);

// Writes the content (ResourceSectionSize bytes): the directory part (WriteResourceDirectory), then
// the leaves' data behind it (AppendResourceData), with data addresses counted from `sectionAddress`;
// the data whose bytes are `referenced` (the presentation) is handed to the sink by reference, all
// other bytes are copied.
void WriteResourceSection(const ResourceDirectory& root, uint32_t sectionAddress, std::span<const uint8_t> referenced,
                          SectionSink* sink);

}  // namespace packager
