#include "packager/pe_image.h"

#include "base/byte_order.h"
#include "base/byte_reader.h"
#include "packager/resource_tree.h"

namespace packager {

namespace {

// DOS header: "MZ" ... e_lfanew (the offset of the PE signature) at 60.
constexpr uint32_t kDosHeaderSize = 64;
constexpr uint32_t kDosNewHeader = 60;
// "PE\0\0", then the COFF header: Machine, NumberOfSections, TimeDateStamp, PointerToSymbolTable,
// NumberOfSymbols, SizeOfOptionalHeader, Characteristics.
constexpr uint32_t kPeSignatureSize = 4;
// Optional header fields (offsets from its start; the same in PE32 and PE32+ up to CheckSum).
constexpr uint16_t kMagicPe32 = 0x10B;
constexpr uint16_t kMagicPe32Plus = 0x20B;
constexpr uint32_t kOptSizeOfInitializedData = 8;
constexpr uint32_t kOptSectionAlignment = 32;
constexpr uint32_t kOptFileAlignment = 36;
constexpr uint32_t kOptSizeOfImage = 56;
constexpr uint32_t kOptSizeOfHeaders = 60;
constexpr uint32_t kOptCheckSum = 64;
constexpr uint32_t kOptRvaCountPe32 = 92;
constexpr uint32_t kOptRvaCountPe32Plus = 108;
// Data directories: RVA and size each.
constexpr uint32_t kDataDirectorySize = 8;
constexpr uint32_t kDirResource = 2;
constexpr uint32_t kDirCertificate = 4;  // a file offset, not an address
constexpr uint32_t kDirBaseRelocation = 5;
constexpr uint32_t kDirDebug = 6;
// Section header: Name[8], VirtualSize, VirtualAddress, SizeOfRawData, PointerToRawData,
// PointerToRelocations, PointerToLinenumbers, NumberOfRelocations, NumberOfLinenumbers, Characteristics.
constexpr uint32_t kSecVirtualSize = 8;
constexpr uint32_t kSecVirtualAddress = 12;
constexpr uint32_t kSecRawSize = 16;
constexpr uint32_t kSecRawOffset = 20;
constexpr uint32_t kScnInitializedData = 0x40;  // IMAGE_SCN_CNT_INITIALIZED_DATA
// Debug directory entry: ..., SizeOfData at 16, AddressOfRawData at 20, PointerToRawData at 24.
constexpr uint32_t kDebugEntrySize = 28;
// Base relocation block: PageRVA, SizeOfBlock, then 16-bit entries (type in the top 4 bits).
constexpr uint32_t kRelocBlockHeader = 8;
constexpr uint32_t kRelocLargestFixup = 8;  // a 64-bit address
// The loader's file alignment range (a smaller one only when it equals the section alignment).
constexpr uint32_t kMinFileAlignment = 512;
constexpr uint32_t kMaxFileAlignment = 0x10000;

struct Section {
  uint64_t headerOffset = 0;  // of the section header in the file
  uint32_t virtualSize = 0;
  uint32_t virtualAddress = 0;
  uint32_t rawSize = 0;
  uint32_t rawOffset = 0;
  uint32_t characteristics = 0;
  // The loader's extent in memory: the virtual size, or the raw size when that is 0.
  uint64_t Extent() const { return virtualSize != 0 ? virtualSize : rawSize; }
  uint64_t RawEnd() const { return static_cast<uint64_t>(rawOffset) + rawSize; }
};

struct Image {
  std::span<const uint8_t> bytes;
  uint64_t peOffset = 0;
  uint64_t optionalOffset = 0;
  uint32_t pointerToSymbolTable = 0;
  uint32_t sectionAlignment = 0;
  uint32_t fileAlignment = 0;
  uint32_t sizeOfHeaders = 0;
  uint32_t checkSum = 0;
  uint64_t directoryOffset = 0;
  uint32_t directoryCount = 0;
  std::vector<Section> sections;
  size_t resource = 0;    // index of the resource section
  size_t relocation = 0;  // index of the relocation section behind it, or sections.size()
};

uint64_t AlignUp(uint64_t value, uint64_t alignment) { return (value + alignment - 1) / alignment * alignment; }
bool IsPowerOfTwo(uint32_t value) { return value != 0 && (value & (value - 1)) == 0; }

bool Refuse(std::string* reason, const char* why) {
  if (reason != nullptr) *reason = why;
  return false;
}

struct DataDirectory {
  uint32_t address = 0;
  uint32_t size = 0;
};

DataDirectory ReadDirectory(const Image& image, uint32_t index) {
  if (index >= image.directoryCount) return {};
  const uint8_t* p = image.bytes.data() + image.directoryOffset + index * kDataDirectorySize;
  return {base::LoadLe32(p), base::LoadLe32(p + 4)};
}

// DOS header, PE signature, COFF header and the optional header's fields the re-packer uses.
bool ReadHeaders(Image* image, std::string* reason) {
  base::ByteReader file(image->bytes.data(), image->bytes.size());
  if (!file.NextEquals("MZ", 2) || !file.Has(kDosHeaderSize))
    return Refuse(reason, "not a program file (no MZ header)");
  file.Seek(kDosNewHeader);
  image->peOffset = file.U32Le();
  file.Seek(image->peOffset);
  if (!file.NextEquals("PE\0\0", kPeSignatureSize)) return Refuse(reason, "not a PE program file (no PE signature)");
  file.Skip(kPeSignatureSize + 2);  // Machine
  const uint32_t sectionCount = file.U16Le();
  file.Skip(4);  // TimeDateStamp
  image->pointerToSymbolTable = file.U32Le();
  file.Skip(4);  // NumberOfSymbols
  const uint32_t optionalSize = file.U16Le();
  file.Skip(2);  // Characteristics
  image->optionalOffset = file.Position();
  const uint16_t magic = file.U16Le();
  if (file.Failed() || !file.Has(optionalSize)) return Refuse(reason, "the PE headers are cut off");
  if (magic != kMagicPe32 && magic != kMagicPe32Plus)
    return Refuse(reason, "unknown optional header (not PE32 or PE32+)");
  if (sectionCount == 0 || sectionCount > kMaxImageSections) return Refuse(reason, "bad number of sections");
  const uint32_t countField = magic == kMagicPe32 ? kOptRvaCountPe32 : kOptRvaCountPe32Plus;
  if (optionalSize < countField + 4) return Refuse(reason, "the optional header is too short");
  const uint8_t* optional = image->bytes.data() + image->optionalOffset;
  image->sectionAlignment = base::LoadLe32(optional + kOptSectionAlignment);
  image->fileAlignment = base::LoadLe32(optional + kOptFileAlignment);
  image->sizeOfHeaders = base::LoadLe32(optional + kOptSizeOfHeaders);
  image->checkSum = base::LoadLe32(optional + kOptCheckSum);
  const uint32_t directoryCount = base::LoadLe32(optional + countField);
  image->directoryOffset = image->optionalOffset + countField + 4;
  if (directoryCount > (optionalSize - countField - 4) / kDataDirectorySize) {
    return Refuse(reason, "the data directories do not fit the optional header");
  }
  image->directoryCount = directoryCount;
  // Section table behind the optional header, inside the header area.
  base::ByteReader table(image->bytes.data(), image->bytes.size());
  table.Seek(image->optionalOffset + optionalSize);
  for (uint32_t i = 0; i < sectionCount; ++i) {
    Section s;
    s.headerOffset = table.Position();
    table.Skip(kSecVirtualSize);
    s.virtualSize = table.U32Le();
    s.virtualAddress = table.U32Le();
    s.rawSize = table.U32Le();
    s.rawOffset = table.U32Le();
    table.Skip(12);  // PointerToRelocations, PointerToLinenumbers, the two counts
    s.characteristics = table.U32Le();
    image->sections.push_back(s);
  }
  if (table.Failed() || table.Position() > image->sizeOfHeaders || image->sizeOfHeaders > image->bytes.size()) {
    return Refuse(reason, "the section table lies outside the header area");
  }
  return true;
}

bool CheckAlignments(const Image& image, std::string* reason) {
  const uint32_t file = image.fileAlignment;
  const uint32_t memory = image.sectionAlignment;
  if (!IsPowerOfTwo(file) || !IsPowerOfTwo(memory) || file > memory || file > kMaxFileAlignment ||
      (file < kMinFileAlignment && file != memory)) {
    return Refuse(reason, "the file or section alignment breaks the loader's rules");
  }
  return true;
}

// Sections in ascending, non-overlapping order in memory; raw data inside the file.
bool CheckSections(const Image& image, std::string* reason) {
  uint64_t memoryEnd = 0;
  for (const Section& s : image.sections) {
    if (s.virtualAddress < memoryEnd) return Refuse(reason, "sections overlap or are out of order in memory");
    memoryEnd = static_cast<uint64_t>(s.virtualAddress) + AlignUp(s.Extent(), image.sectionAlignment);
    if (s.rawSize != 0 && s.RawEnd() > image.bytes.size())
      return Refuse(reason, "a section's raw data lies outside the file");
  }
  if (memoryEnd > kMaxImageSize) return Refuse(reason, "the image is larger than 2 GB");
  return true;
}

// The resource section holds the resource directory's address at its start; only the relocation
// section may stand behind it, in the table, in memory and in the file.
bool FindResourceSection(Image* image, std::string* reason) {
  const DataDirectory resources = ReadDirectory(*image, kDirResource);
  const size_t count = image->sections.size();
  image->resource = count;
  for (size_t i = 0; i < count; ++i) {
    const Section& s = image->sections[i];
    if (resources.address >= s.virtualAddress && resources.address - s.virtualAddress < s.Extent()) image->resource = i;
  }
  if (resources.size == 0 || image->resource == count) return Refuse(reason, "the program has no resource section");
  const Section& rsrc = image->sections[image->resource];
  if (resources.address != rsrc.virtualAddress || rsrc.rawSize == 0) {
    return Refuse(reason, "the resource directory does not start its section");
  }
  if (rsrc.rawOffset % image->fileAlignment != 0 || rsrc.rawOffset < image->sizeOfHeaders) {
    return Refuse(reason, "the resource section's raw data is misplaced");
  }
  image->relocation = count;
  if (image->resource + 1 < count) {
    const DataDirectory relocs = ReadDirectory(*image, kDirBaseRelocation);
    const Section& next = image->sections[image->resource + 1];
    if (image->resource + 2 != count || relocs.size == 0 || relocs.address < next.virtualAddress ||
        relocs.address - next.virtualAddress > next.Extent() ||
        relocs.size > next.Extent() - (relocs.address - next.virtualAddress)) {
      return Refuse(reason, "a section other than the relocations stands behind the resource section");
    }
    const uint64_t relocOffset = relocs.address - next.virtualAddress;
    if (next.rawSize == 0 || next.rawOffset != rsrc.RawEnd() || relocOffset > next.rawSize ||
        relocs.size > next.rawSize - relocOffset) {
      return Refuse(reason, "the relocation section does not follow the resource section in the file");
    }
    image->relocation = image->resource + 1;
  }
  return true;
}

// Nothing but the resource and relocation sections may lie behind the resource section's start:
// no other raw data, no symbol table, no bytes after the last section.
bool CheckFileBehindResources(const Image& image, std::string* reason) {
  const Section& rsrc = image.sections[image.resource];
  for (size_t i = 0; i < image.resource; ++i) {
    const Section& s = image.sections[i];
    if (s.rawSize != 0 && s.RawEnd() > rsrc.rawOffset)
      return Refuse(reason, "a section's raw data lies behind the resources");
  }
  if (image.pointerToSymbolTable != 0 && image.pointerToSymbolTable >= rsrc.rawOffset) {
    return Refuse(reason, "a COFF symbol table lies behind the resources (the program was not stripped)");
  }
  const uint64_t end =
      image.relocation < image.sections.size() ? image.sections[image.relocation].RawEnd() : rsrc.RawEnd();
  if (end != image.bytes.size())
    return Refuse(reason, "data follows the last section (debug data, a signature or an overlay)");
  return true;
}

// The file offset of an address inside a section before the resources, or false.
bool AddressToOffset(const Image& image, uint64_t address, uint64_t size, uint64_t* offset) {
  for (size_t i = 0; i < image.resource; ++i) {
    const Section& s = image.sections[i];
    if (address >= s.virtualAddress && address - s.virtualAddress <= s.rawSize &&
        size <= s.rawSize - (address - s.virtualAddress)) {
      *offset = s.rawOffset + (address - s.virtualAddress);
      return true;
    }
  }
  return false;
}

// Debug data referenced from the debug directory must lie before the resources, in memory and in
// the file.
bool CheckDebugDirectory(const Image& image, DataDirectory debug, std::string* reason) {
  uint64_t offset = 0;
  if (!AddressToOffset(image, debug.address, debug.size, &offset))
    return Refuse(reason, "the debug directory lies outside its section");
  const Section& rsrc = image.sections[image.resource];
  for (uint64_t at = 0; at + kDebugEntrySize <= debug.size; at += kDebugEntrySize) {
    const uint8_t* entry = image.bytes.data() + offset + at;
    const uint64_t size = base::LoadLe32(entry + 16);
    const uint64_t address = base::LoadLe32(entry + 20);
    const uint64_t pointer = base::LoadLe32(entry + 24);
    if ((address != 0 && address + size > rsrc.virtualAddress) || (pointer != 0 && pointer + size > rsrc.rawOffset)) {
      return Refuse(reason, "debug data lies behind the resources");
    }
  }
  return true;
}

// Every data directory but the resources and relocations points before the resource section.
bool CheckDataDirectories(const Image& image, std::string* reason) {
  const uint64_t limit = image.sections[image.resource].virtualAddress;
  for (uint32_t i = 0; i < image.directoryCount; ++i) {
    const DataDirectory d = ReadDirectory(image, i);
    if (i == kDirResource || i == kDirBaseRelocation || (d.address == 0 && d.size == 0)) continue;
    if (i == kDirCertificate) return Refuse(reason, "the program is signed (its signature would break)");
    if (static_cast<uint64_t>(d.address) + d.size > limit) {
      return Refuse(reason, "a data directory points into the resource section or behind it");
    }
    if (i == kDirDebug && !CheckDebugDirectory(image, d, reason)) return false;
  }
  return true;
}

// The relocation blocks: well formed, and no fixup inside the resource or relocation sections (they
// are rewritten and moved).
bool CheckRelocations(const Image& image, std::string* reason) {
  const DataDirectory relocs = ReadDirectory(image, kDirBaseRelocation);
  if (relocs.size == 0) return true;
  uint64_t offset = 0;
  if (image.relocation < image.sections.size()) {
    const Section& s = image.sections[image.relocation];
    offset = s.rawOffset + (relocs.address - s.virtualAddress);  // checked by FindResourceSection
  } else if (!AddressToOffset(image, relocs.address, relocs.size, &offset)) {
    return Refuse(reason, "the relocations lie outside their section");
  }
  const uint64_t limit = image.sections[image.resource].virtualAddress;
  base::ByteReader blocks(image.bytes.data() + offset, relocs.size);
  while (blocks.Remaining() > 0) {
    const uint64_t page = blocks.U32Le();
    const uint32_t blockSize = blocks.U32Le();
    if (blocks.Failed() || blockSize < kRelocBlockHeader || !blocks.Has(blockSize - kRelocBlockHeader)) {
      return Refuse(reason, "a relocation block is damaged");
    }
    for (uint32_t n = (blockSize - kRelocBlockHeader) / 2; n > 0; --n) {
      const uint16_t fixup = blocks.U16Le();
      if ((fixup >> 12) != 0 && page + (fixup & 0xFFF) + kRelocLargestFixup > limit) {
        return Refuse(reason, "a relocation patches the resource section or behind it");
      }
    }
    blocks.Skip((blockSize - kRelocBlockHeader) % 2);
  }
  return true;
}

// Collects the laid-out resource section: bytes into the head until the presentation, which is
// referenced, and into the tail after it.
class SplitSink : public SectionSink {
 public:
  explicit SplitSink(RepackedImage* out) : out_(out) {}
  void Append(const uint8_t* bytes, size_t count) override { Target().insert(Target().end(), bytes, bytes + count); }
  void AppendZeros(size_t count) override { Target().resize(Target().size() + count, 0); }
  void AppendReferenced(std::span<const uint8_t> bytes) override {
    out_->presentation = bytes;
    referenced_ = true;
  }

 private:
  std::vector<uint8_t>& Target() { return referenced_ ? out_->tail : out_->head; }
  RepackedImage* out_;
  bool referenced_ = false;
};

// The PE checksum: the file's 16-bit little-endian words added with the carry folded back (the
// CheckSum field taken as 0), folded to 16 bits, plus the file's length. Since 0x10000 leaves 1 when
// divided by 0xFFFF, the words may be added 32 bits at a time and folded once at the end: the result
// is the same.
class Checksum {
 public:
  void Add(const uint8_t* bytes, size_t count) {
    length_ += count;
    if (count != 0 && odd_) {  // the high byte of the word begun by the last piece
      sum_ += static_cast<uint64_t>(bytes[0]) << 8;
      ++bytes;
      --count;
      odd_ = false;
    }
    size_t i = 0;
    for (; i + 4 <= count; i += 4) sum_ += base::LoadLe32(bytes + i);
    for (; i + 2 <= count; i += 2) sum_ += base::LoadLe16(bytes + i);
    if (i < count) {
      sum_ += bytes[i];
      odd_ = true;
    }
    Fold();
  }
  uint32_t Finish() {
    Fold();
    return static_cast<uint32_t>(sum_ + length_);
  }

 private:
  void Fold() {
    while (sum_ > 0xFFFF) sum_ = (sum_ & 0xFFFF) + (sum_ >> 16);
  }
  uint64_t sum_ = 0;
  uint64_t length_ = 0;
  bool odd_ = false;
};

void PatchWord(std::vector<uint8_t>* bytes, uint64_t offset, uint32_t value) {
  base::StoreLe32(bytes->data() + offset, value);
}

// The new sizes and places in the copied headers.
void PatchHeaders(const Image& image, uint64_t contentSize, uint64_t rawSize, RepackedImage* out) {
  const Section& rsrc = image.sections[image.resource];
  std::vector<uint8_t>* head = &out->head;
  const uint32_t newVirtualSize = rsrc.virtualSize != 0 ? static_cast<uint32_t>(contentSize) : 0;
  PatchWord(head, rsrc.headerOffset + kSecVirtualSize, newVirtualSize);
  PatchWord(head, rsrc.headerOffset + kSecRawSize, static_cast<uint32_t>(rawSize));
  // The resource directory's size: the section's raw size where the template gave that, else the
  // content's size.
  const DataDirectory resources = ReadDirectory(image, kDirResource);
  const uint64_t directorySize =
      resources.size == rsrc.rawSize && rsrc.rawSize != rsrc.virtualSize ? rawSize : contentSize;
  PatchWord(head, image.directoryOffset + kDirResource * kDataDirectorySize + 4, static_cast<uint32_t>(directorySize));
  Section last = rsrc;
  last.virtualSize = newVirtualSize;
  last.rawSize = static_cast<uint32_t>(rawSize);
  if (image.relocation < image.sections.size()) {
    const Section& reloc = image.sections[image.relocation];
    const uint32_t newAddress =
        static_cast<uint32_t>(AlignUp(last.virtualAddress + last.Extent(), image.sectionAlignment));
    PatchWord(head, reloc.headerOffset + kSecVirtualAddress, newAddress);
    PatchWord(head, reloc.headerOffset + kSecRawOffset, static_cast<uint32_t>(rsrc.rawOffset + rawSize));
    const DataDirectory relocs = ReadDirectory(image, kDirBaseRelocation);
    PatchWord(head, image.directoryOffset + kDirBaseRelocation * kDataDirectorySize,
              newAddress + (relocs.address - reloc.virtualAddress));
    last = reloc;
    last.virtualAddress = newAddress;
  }
  const uint8_t* optional = image.bytes.data() + image.optionalOffset;
  PatchWord(head, image.optionalOffset + kOptSizeOfImage,
            static_cast<uint32_t>(AlignUp(last.virtualAddress + last.Extent(), image.sectionAlignment)));
  if ((rsrc.characteristics & kScnInitializedData) != 0) {
    const uint64_t initialized = base::LoadLe32(optional + kOptSizeOfInitializedData) + rawSize - rsrc.rawSize;
    PatchWord(head, image.optionalOffset + kOptSizeOfInitializedData, static_cast<uint32_t>(initialized));
  }
}

void UpdateChecksum(const Image& image, RepackedImage* out) {
  if (image.checkSum == 0) return;
  const uint64_t field = image.optionalOffset + kOptCheckSum;
  PatchWord(&out->head, field, 0);
  Checksum sum;
  sum.Add(out->head.data(), out->head.size());
  sum.Add(out->presentation.data(), out->presentation.size());
  sum.Add(out->tail.data(), out->tail.size());
  PatchWord(&out->head, field, sum.Finish());
}

}  // namespace

std::vector<uint8_t> RepackedImage::Flatten() const {
  std::vector<uint8_t> bytes(head);
  bytes.insert(bytes.end(), presentation.begin(), presentation.end());
  bytes.insert(bytes.end(), tail.begin(), tail.end());
  return bytes;
}

bool RepackPlayerImage(std::span<const uint8_t> bytes, std::span<const uint8_t> presentation, RepackedImage* out,
                       std::string* reason) {
  *out = RepackedImage();
  Image image;
  image.bytes = bytes;
  if (!ReadHeaders(&image, reason) || !CheckAlignments(image, reason) || !CheckSections(image, reason) ||
      !FindResourceSection(&image, reason) || !CheckFileBehindResources(image, reason) ||
      !CheckDataDirectories(image, reason) || !CheckRelocations(image, reason)) {
    return false;
  }
  const Section& rsrc = image.sections[image.resource];
  ResourceDirectory root;
  if (!CopyResourceDirectory(bytes.subspan(rsrc.rawOffset, rsrc.rawSize), rsrc.virtualAddress, &root, reason))
    return false;
  if (!ReplacePresentationResource(&root, presentation)) {
    return Refuse(reason, "the program holds no \"PRESENTATION\" resource to replace");
  }
  const uint64_t contentSize = ResourceSectionSize(root);
  const uint64_t rawSize = AlignUp(contentSize, image.fileAlignment);
  const uint64_t relocRaw = image.relocation < image.sections.size() ? image.sections[image.relocation].rawSize : 0;
  const uint64_t relocExtent = image.relocation < image.sections.size() ? image.sections[image.relocation].Extent() : 0;
  if (contentSize == 0 || rsrc.rawOffset + rawSize + relocRaw > kMaxImageSize ||
      AlignUp(rsrc.virtualAddress + contentSize, image.sectionAlignment) +
              AlignUp(relocExtent, image.sectionAlignment) >
          kMaxImageSize) {
    return Refuse(reason, "the presentation makes the program larger than 2 GB");
  }
  out->head.assign(bytes.begin(), bytes.begin() + rsrc.rawOffset);
  PatchHeaders(image, contentSize, rawSize, out);
  SplitSink sink(out);
  WriteResourceSection(root, rsrc.virtualAddress, presentation, &sink);
  sink.AppendZeros(rawSize - contentSize);
  if (image.relocation < image.sections.size()) {
    const Section& reloc = image.sections[image.relocation];
    sink.Append(bytes.data() + reloc.rawOffset, reloc.rawSize);
  }
  UpdateChecksum(image, out);
  return true;
}

}  // namespace packager
