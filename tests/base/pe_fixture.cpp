/*
 * Assembles a small PE file in one byte vector: a fixed block of headers and an empty code
 * section, followed by a resource section. The resource section grows in a separate buffer whose
 * internal links are offsets from its own start. Directories and data entries are laid out first,
 * then name strings, then resource bytes, and two pending lists carry the entry offsets that can
 * only be filled once the later parts have a place. The section sizes are written last, when the
 * buffer has stopped growing, and the buffer is then appended to the headers.
 */
#include "tests/base/pe_fixture.h"

#include <cstring>
#include <map>

namespace base {

namespace {

// Stores the low 16 bits in little-endian order and drops the rest. The two bytes must already
// exist, because the vector is not grown here.
void Put16(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
void Put32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Appends n zero bytes and returns their offset. Callers keep offsets rather than pointers, since
// a later resize may move the storage.
size_t Grow(std::vector<uint8_t>& b, size_t n) {
  size_t at = b.size();
  b.resize(at + n);
  return at;
}
// Pads with zeros up to the next multiple of n: 23 bytes with n = 4 become (23 + 3) / 4 * 4 = 24.
void Align(std::vector<uint8_t>& b, size_t n) { b.resize((b.size() + n - 1) / n * n); }

bool Same(const PeResourceId& a, const PeResourceId& b) { return a.number == b.number && a.name == b.name; }

struct Fixups {
  std::vector<std::pair<size_t, std::u16string>> names;  // entry offset -> name to place
};

}  // namespace

// The count comes first and no zero follows, so u"CUSTOM" gives seven elements beginning with 6.
std::vector<uint16_t> Counted(const std::u16string& name) {
  std::vector<uint16_t> out{static_cast<uint16_t>(name.size())};
  for (char16_t c : name) out.push_back(static_cast<uint16_t>(c));
  return out;
}

PeImage BuildPeImage(bool pe32Plus, const std::vector<PeResource>& resources) {
  constexpr uint32_t kRsrcRaw = 0x400, kRsrcVa = 0x3000, kPe = 0x80;
  PeImage image;
  std::vector<uint8_t>& b = image.bytes;
  b.resize(kRsrcRaw);
  b[0] = 'M';
  b[1] = 'Z';
  Put16(b, 24, 0x40);
  Put32(b, 60, kPe);
  std::memcpy(&b[kPe], "PE\0\0", 4);
  // The section table starts right behind the optional header, so this size moves it: to 376 in
  // the 32-bit image and to 392 in the 64-bit one.
  uint32_t optionalSize = pe32Plus ? 240 : 224;
  Put16(b, kPe + 4, pe32Plus ? 0x8664 : 0x14C);
  Put16(b, kPe + 6, 2);
  Put16(b, kPe + 20, optionalSize);
  Put16(b, kPe + 24, pe32Plus ? 0x20B : 0x10B);
  size_t table = kPe + 24 + optionalSize;
  std::memcpy(&b[table], ".text\0\0\0", 8);
  Put32(b, table + 8, 0x100);
  Put32(b, table + 12, 0x1000);
  Put32(b, table + 16, 0x200);
  Put32(b, table + 20, 0x200);
  std::memcpy(&b[table + 40], ".rsrc\0\0\0", 8);

  // The resource tree, in input order of first appearance.
  std::vector<uint8_t> r;
  std::vector<std::pair<size_t, std::u16string>> names;
  std::vector<std::pair<size_t, size_t>> dataFixups;  // data entry offset in r -> resource index
  // Reserves a 16-byte header and 8 bytes per entry, but fills in only the two entry counts. The
  // entries stay zero until the loops below know their targets.
  auto directory = [&](const std::vector<std::pair<PeResourceId, size_t>>& entries) {
    size_t at = Grow(r, 16 + 8 * entries.size());
    uint32_t named = 0;
    for (const auto& e : entries) named += e.first.name.empty() ? 0 : 1;
    Put16(r, at + 12, named);
    Put16(r, at + 14, static_cast<uint32_t>(entries.size()) - named);
    return at;
  };
  // Named entries first, as the format asks.
  auto ordered = [](std::vector<PeResourceId> ids) {
    std::vector<PeResourceId> out;
    for (auto& id : ids)
      if (!id.name.empty()) out.push_back(id);
    for (auto& id : ids)
      if (id.name.empty()) out.push_back(id);
    return out;
  };
  std::vector<PeResourceId> types;
  for (const auto& res : resources) {
    bool seen = false;
    for (const auto& t : types) seen = seen || Same(t, res.type);
    if (!seen) types.push_back(res.type);
  }
  types = ordered(types);
  std::vector<std::pair<PeResourceId, size_t>> rootEntries;
  for (const auto& t : types) rootEntries.push_back({t, 0});
  size_t root = directory(rootEntries);
  for (size_t ti = 0; ti < types.size(); ++ti) {
    std::vector<PeResourceId> namesOfType;
    for (const auto& res : resources) {
      if (!Same(res.type, types[ti])) continue;
      bool seen = false;
      for (const auto& n : namesOfType) seen = seen || Same(n, res.name);
      if (!seen) namesOfType.push_back(res.name);
    }
    namesOfType = ordered(namesOfType);
    std::vector<std::pair<PeResourceId, size_t>> nameEntries;
    for (const auto& n : namesOfType) nameEntries.push_back({n, 0});
    size_t nameDir = directory(nameEntries);
    // Entry ti lies behind the 16-byte header; for ti = 1 that is root + 24.
    size_t rootEntry = root + 16 + 8 * ti;
    if (types[ti].name.empty())
      Put32(r, rootEntry, types[ti].number);
    else
      names.push_back({rootEntry, types[ti].name});
    // The high bit marks the target as a subdirectory. Leaf entries are written without it and
    // point to a data entry.
    Put32(r, rootEntry + 4, 0x80000000u | static_cast<uint32_t>(nameDir));
    for (size_t ni = 0; ni < namesOfType.size(); ++ni) {
      std::vector<size_t> langs;
      for (size_t k = 0; k < resources.size(); ++k) {
        if (Same(resources[k].type, types[ti]) && Same(resources[k].name, namesOfType[ni])) langs.push_back(k);
      }
      std::vector<std::pair<PeResourceId, size_t>> langEntries;
      for (size_t k : langs) langEntries.push_back({PeResourceId{resources[k].language, {}}, k});
      size_t langDir = directory(langEntries);
      size_t nameEntry = nameDir + 16 + 8 * ni;
      if (namesOfType[ni].name.empty())
        Put32(r, nameEntry, namesOfType[ni].number);
      else
        names.push_back({nameEntry, namesOfType[ni].name});
      Put32(r, nameEntry + 4, 0x80000000u | static_cast<uint32_t>(langDir));
      for (size_t li = 0; li < langs.size(); ++li) {
        size_t langEntry = langDir + 16 + 8 * li;
        Put32(r, langEntry, resources[langs[li]].language);
        size_t dataEntry = Grow(r, 16);
        Put32(r, langEntry + 4, static_cast<uint32_t>(dataEntry));
        dataFixups.push_back({dataEntry, langs[li]});
      }
    }
  }
  for (const auto& [entry, name] : names) {
    Align(r, 2);
    size_t at = Grow(r, 2 + 2 * name.size());
    Put16(r, at, static_cast<uint32_t>(name.size()));
    for (size_t i = 0; i < name.size(); ++i) Put16(r, at + 2 + 2 * i, name[i]);
    Put32(r, entry, 0x80000000u | static_cast<uint32_t>(at));
  }
  // Sized up front because the loop below runs in tree order and stores by input index.
  image.dataEntryOffsets.resize(resources.size());
  image.dataOffsets.resize(resources.size());
  for (const auto& [entry, k] : dataFixups) {
    Align(r, 4);
    size_t at = Grow(r, resources[k].data.size());
    if (!resources[k].data.empty()) std::memcpy(&r[at], resources[k].data.data(), resources[k].data.size());
    // A data entry holds an address relative to the image base, while the links inside the tree
    // are relative to the section.
    Put32(r, entry, kRsrcVa + static_cast<uint32_t>(at));
    Put32(r, entry + 4, static_cast<uint32_t>(resources[k].data.size()));
    image.dataEntryOffsets[k] = kRsrcRaw + static_cast<uint32_t>(entry);
    image.dataOffsets[k] = kRsrcRaw + static_cast<uint32_t>(at);
  }
  // Padding has to come before the sizes are recorded, so that they match the bytes appended
  // below.
  Align(r, 16);
  Put32(b, table + 40 + 8, static_cast<uint32_t>(r.size()));
  Put32(b, table + 40 + 12, kRsrcVa);
  Put32(b, table + 40 + 16, static_cast<uint32_t>(r.size()));
  Put32(b, table + 40 + 20, kRsrcRaw);
  b.insert(b.end(), r.begin(), r.end());
  image.rsrcRawOffset = kRsrcRaw;
  image.rsrcVirtualAddress = kRsrcVa;
  return image;
}

}  // namespace base
