// Builds small PE images in memory for the resource-walker tests: a DOS stub, the PE headers of a
// 32-bit or 64-bit image, a ".text" section and a ".rsrc" section holding a resource tree.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

namespace base {

struct PeResourceId {
  uint32_t number = 0;
  std::u16string name;  // used when not empty
};

struct PeResource {
  PeResourceId type;
  PeResourceId name;
  uint32_t language = 0;
  std::string data;
};

struct PeImage {
  std::vector<uint8_t> bytes;
  uint32_t rsrcRawOffset = 0;
  uint32_t rsrcVirtualAddress = 0;
  std::vector<uint32_t> dataEntryOffsets;  // file offsets of each resource's data entry, in input order
  std::vector<uint32_t> dataOffsets;       // file offsets of each resource's bytes
};

PeImage BuildPeImage(bool pe32Plus, const std::vector<PeResource>& resources);
// A counted name ({count, characters...}) for ResourceName.
std::vector<uint16_t> Counted(const std::u16string& name);

}  // namespace base
