// The player re-packer over program images built here field by field (PE32 and PE32+, resource
// sections laid out without padding, the way the older tools wrote them), read back through the
// player's own resource walker (base/pe_resource.h), and over damaged images.
#include <gtest/gtest.h>

#include <functional>
#include <span>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/byte_source.h"
#include "base/memblock.h"
#include "base/pe_resource.h"
#include "packager/pe_image.h"
#include "packager/resource_tree.h"
#include "tests/support/files.h"
#include "tests/support/source_dir.h"

using namespace packager;

namespace {

using Bytes = std::vector<uint8_t>;

// A node of a resource tree as the test writes it.
struct Node {
  // Decides which of name and id TreeWriter stores. Named children have to be listed before the
  // numbered ones, since the table header gives just two counts and the writer does not sort.
  bool named = false;
  std::u16string name;
  // A type, name or language identifier, depending on the level the node stands at.
  uint32_t id = 0;
  std::vector<Node> children;  // a directory when not a leaf
  // Set explicitly rather than derived from empty children: a directory without children is a case
  // of its own, used by the "no language leaf" tree.
  bool leaf = false;
  Bytes data;
  uint32_t codePage = 0;
};

// The third level of a tree. Its identifier is the language, and 0 means language neutral.
Node Leaf(uint32_t language, Bytes data, uint32_t codePage = 0) {
  Node n;
  n.id = language;
  n.leaf = true;
  n.data = std::move(data);
  n.codePage = codePage;
  return n;
}
// For the root the identifier is not written anywhere, so callers pass 0.
Node Dir(uint32_t id, std::vector<Node> children) {
  Node n;
  n.id = id;
  n.children = std::move(children);
  return n;
}
// The 0 identifier is a filler: for a named node TreeWriter stores the offset of the name string
// in its place.
Node NamedDir(std::u16string name, std::vector<Node> children) {
  Node n = Dir(0, std::move(children));
  n.named = true;
  n.name = std::move(name);
  return n;
}
// Copies the characters without a terminating zero, so sizes in the tests are plain character
// counts.
Bytes Text(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The odd length makes whatever the unpadded writer puts behind it start on an odd or otherwise
// unaligned offset, which the re-packer has to straighten out.
const Bytes kOldShow = Text("APPL old presentation, odd size");  // 31 bytes
const Bytes kRcData201 = Text("the second RCDATA");
// Long enough to stand out from the short texts, and one repeated value, as the tests compare it
// whole.
const Bytes kIcon(300, 0x5A);

// The player's resources: a named type (named entries stand first), an icon, a string table in two
// languages, RCDATA PRESENTATION and 201.
Node PlayerTree(const Bytes& show = kOldShow) {
  // The order of the types is relied on: the damage cases reach the icon through root entry 1 (at
  // 16 + 8) and RCDATA through root entry 3 (at 16 + 3 * 8), and the layout test indexes entries
  // by position. With kOldShow the tables and names take 416 bytes and the data 364, so the
  // section is 780 bytes long.
  return Dir(0, {NamedDir(u"MYTYPE", {Dir(1, {Leaf(0, Text("x"))})}), Dir(3, {Dir(1, {Leaf(0, kIcon)})}),
                 Dir(6, {Dir(7, {Leaf(0x407, Text("Deutsch"), 1252), Leaf(0x409, Text("English!"), 1252)})}),
                 Dir(10, {NamedDir(u"PRESENTATION", {Leaf(0, show)}), Dir(201, {Leaf(0, kRcData201)})})});
}

// Writes the tree depth first, each table followed by its entries' names and subtables or data
// entries, and all data behind, without padding.
class TreeWriter {
 public:
  // The address the section has in memory. Data entries hold image addresses, while tables and
  // names are referenced by offsets from the start of the section.
  TreeWriter(uint32_t sectionAddress) : address_(sectionAddress) {}
  // Good for one call per object, because out_ and leaves_ keep what they collected. The tables
  // have to be complete first: only then is it known where the data begins.
  Bytes Write(const Node& root) {
    WriteDirectory(root);
    for (auto& [entryOffset, node] : leaves_) {
      // The address is taken before the bytes are appended, so it is the start of this leaf's
      // data. For the player tree the first leaf lands at 0x2000 + 416 = 0x21A0.
      base::StoreLe32(&out_[entryOffset], static_cast<uint32_t>(address_ + out_.size()));
      out_.insert(out_.end(), node->data.begin(), node->data.end());
    }
    return out_;
  }

 private:
  // Appends one table and, through recursion, all below it, and returns the table's offset in the
  // section. Leaves are only queued here; Write fills in their addresses.
  uint32_t WriteDirectory(const Node& dir) {
    const uint32_t at = static_cast<uint32_t>(out_.size());
    uint16_t named = 0;
    for (const Node& c : dir.children) named += c.named ? 1 : 0;
    // Room for the header (16 bytes) and all entries (8 each) is reserved at once, because the
    // entries must stand together while names and subtables are appended behind them. The root
    // with its four types takes 48 bytes.
    out_.resize(at + 16 + 8 * dir.children.size(), 0);
    // Two counts instead of a flag per entry: named entries at offset 12, numbered ones at 14.
    // RCDATA in the player tree has one of each.
    base::StoreLe16(&out_[at + 12], named);
    base::StoreLe16(&out_[at + 14], static_cast<uint16_t>(dir.children.size() - named));
    for (size_t i = 0; i < dir.children.size(); ++i) {
      const Node& c = dir.children[i];
      const uint32_t entry = at + 16 + 8 * static_cast<uint32_t>(i);
      if (c.named) {
        // The high bit tells a name offset from a numeric identifier. The name goes to the current
        // end of the output, so its offset is read before the string is appended.
        base::StoreLe32(&out_[entry], 0x80000000u | static_cast<uint32_t>(out_.size()));
        // Name strings carry their length in 16-bit units in front and have no terminator:
        // PRESENTATION takes 2 + 24 = 26 bytes.
        Append16(static_cast<uint16_t>(c.name.size()));
        for (char16_t ch : c.name) Append16(ch);
      } else {
        base::StoreLe32(&out_[entry], c.id);
      }
      if (c.leaf) {
        // Without the high bit the offset leads to a data entry; with it, to a further table.
        base::StoreLe32(&out_[entry + 4], static_cast<uint32_t>(out_.size()));
        // Queued before the resize, while the size of the output is still the offset of the new
        // data entry.
        leaves_.push_back({out_.size(), &c});
        out_.resize(out_.size() + 16, 0);
        // Counted back from the end of the 16-byte data entry: size at offset 4, code page at 8.
        // The address at offset 0 stays zero until Write sets it.
        base::StoreLe32(&out_[out_.size() - 12], static_cast<uint32_t>(c.data.size()));
        base::StoreLe32(&out_[out_.size() - 8], c.codePage);
      } else {
        base::StoreLe32(&out_[entry + 4], 0x80000000u | WriteDirectory(c));
      }
    }
    return at;
  }
  // Low byte first. It makes no attempt at alignment, so an odd output size stays odd.
  void Append16(uint16_t v) {
    out_.push_back(static_cast<uint8_t>(v));
    out_.push_back(static_cast<uint8_t>(v >> 8));
  }
  uint32_t address_;
  Bytes out_;
  // Data entries still without an address, each with its node, in the order the data will follow.
  // The pointers lead into the caller's tree, which must outlive the call to Write.
  std::vector<std::pair<size_t, const Node*>> leaves_;
};

// Header layout of the images built here.
constexpr uint32_t kPeOffset = 0x80;
// The headers fill this much of the file, and the raw data of .text starts here. The resource
// section follows one file block later, at 0x600.
constexpr uint32_t kHeaders = 0x400;
constexpr uint32_t kFileAlign = 0x200;
constexpr uint32_t kSectionAlign = 0x1000;
// One section alignment after .text, which sits at 0x1000 and fits in a single page, so the
// addresses have no gap.
constexpr uint32_t kResourceAddress = 0x2000;

// Rounds up by division, so the alignment need not be a power of two. The sum is formed in 64 bits
// and cannot wrap for the sizes here. AlignUp(780, 0x200) is 1291 / 512 * 512 = 1024; 0 stays 0.
uint32_t AlignUp(uint64_t v, uint32_t a) { return static_cast<uint32_t>((v + a - 1) / a * a); }

struct ImageOptions {
  bool plus = false;
  // Without relocations the image has two sections and .rsrc ends the file.
  bool relocations = true;
  // 0 stands for an image without a checksum, which the re-packer leaves at 0.
  uint32_t checkSum = 0;
};

// An image with the places of its header fields. Re-packing changes field values but not where the
// headers stand, so tests copy this struct, replace its bytes with the re-packed ones and read
// both through the same offsets.
struct BuiltImage {
  Bytes bytes;
  uint32_t optional = 0;      // offset of the optional header
  uint32_t directories = 0;   // offset of the data directories
  uint32_t sectionTable = 0;  // offset of the section table
  // Each data directory is an address and a size of four bytes each. Used here: 2 resources, 4
  // signature, 5 relocations, 6 debug, 9 thread-local storage.
  uint32_t Dir(uint32_t index) const { return directories + 8 * index; }
  uint32_t Section(uint32_t index) const { return sectionTable + 40 * index; }
  // There is no bounds check, so four bytes must remain at the offset; tests therefore assert that
  // the re-packed bytes are not empty before reading.
  uint32_t Get(uint32_t offset) const { return base::LoadLe32(&bytes[offset]); }
  void Set(uint32_t offset, uint32_t value) { base::StoreLe32(&bytes[offset], value); }
};

// MZ stub, PE headers, .text (code with one 32-bit address in it), .rsrc, .reloc.
BuiltImage BuildImage(const Node& tree, ImageOptions options = {}) {
  BuiltImage image;
  Bytes& b = image.bytes;
  const Bytes resources = TreeWriter(kResourceAddress).Write(tree);
  // The section's size in the file is rounded to the file alignment, while the header keeps the
  // exact size as its virtual size. The player tree's 780 bytes occupy 1024.
  const uint32_t resourceRaw = AlignUp(resources.size(), kFileAlign);
  const uint32_t sections = options.relocations ? 3 : 2;
  // PE32+ has 16 more bytes of optional header because the stack and heap sizes are 64 bits wide.
  // This moves the section table from 0x98 + 224 = 376 to 392.
  const uint32_t optionalSize = options.plus ? 240 : 224;
  // In memory .reloc starts on the next page boundary behind the resources: 0x2000 + 0x1000 =
  // 0x3000 for the player tree.
  const uint32_t relocAddress = kResourceAddress + AlignUp(resources.size(), kSectionAlign);
  // Everything is zero to begin with, so unset fields and padding need no writes. The player tree
  // gives 0x400 + 0x200 + 0x400 + 0x200 = 3072 bytes, and the last section ends exactly at the end
  // of the file.
  b.assign(kHeaders + kFileAlign + resourceRaw + (options.relocations ? kFileAlign : 0), 0);
  b[0] = 'M';
  b[1] = 'Z';
  base::StoreLe16(&b[24], 0x40);  // e_lfarlc of a new-format stub
  // Offset 60 of the MZ header says where the PE signature stands.
  image.Set(60, kPeOffset);
  std::memcpy(&b[kPeOffset], "PE\0\0", 4);
  base::StoreLe16(&b[kPeOffset + 4], options.plus ? 0x8664 : 0x14C);
  base::StoreLe16(&b[kPeOffset + 6], static_cast<uint16_t>(sections));
  base::StoreLe16(&b[kPeOffset + 20], static_cast<uint16_t>(optionalSize));
  base::StoreLe16(&b[kPeOffset + 22], 0x102);
  image.optional = kPeOffset + 24;
  base::StoreLe16(&b[image.optional], options.plus ? 0x20B : 0x10B);
  image.Set(image.optional + 8, kFileAlign + resourceRaw + (options.relocations ? kFileAlign : 0));
  image.Set(image.optional + 16, 0x1000);  // AddressOfEntryPoint
  image.Set(image.optional + 32, kSectionAlign);
  image.Set(image.optional + 36, kFileAlign);
  // SizeOfImage is the end of the last section rounded to a page. Without .reloc that is the
  // address where .reloc would have started.
  image.Set(image.optional + 56, (options.relocations ? relocAddress + kSectionAlign : relocAddress));
  image.Set(image.optional + 60, kHeaders);
  image.Set(image.optional + 64, options.checkSum);
  // The number of data directories. Up to offset 64 the fields used here have the same place in
  // both formats; this one and the directories behind it are 16 bytes further on in PE32+.
  image.Set(image.optional + (options.plus ? 108 : 92), 16);
  image.directories = image.optional + (options.plus ? 112 : 96);
  image.Set(image.Dir(2), kResourceAddress);
  // The exact size, not the padded one, the same value as the section's virtual size.
  image.Set(image.Dir(2) + 4, static_cast<uint32_t>(resources.size()));
  image.sectionTable = image.optional + optionalSize;
  // Fills one 40-byte section header. Names must be at most 8 bytes, as a longer one would run
  // into the virtual size; shorter ones are zero padded by the cleared buffer.
  auto section = [&](uint32_t index, const char* name, uint32_t virtualSize, uint32_t address, uint32_t rawSize,
                     uint32_t rawOffset, uint32_t flags) {
    const uint32_t at = image.Section(index);
    std::memcpy(&b[at], name, std::strlen(name));
    image.Set(at + 8, virtualSize);
    image.Set(at + 12, address);
    image.Set(at + 16, rawSize);
    image.Set(at + 20, rawOffset);
    image.Set(at + 36, flags);
  };
  section(0, ".text", 0x10, 0x1000, kFileAlign, kHeaders, 0x60000020);
  section(1, ".rsrc", static_cast<uint32_t>(resources.size()), kResourceAddress, resourceRaw, kHeaders + kFileAlign,
          0xC0000040);
  // Bytes that can be recognised in .text, so a test sees when the code was moved or changed.
  std::fill(b.begin() + kHeaders, b.begin() + kHeaders + 0x10, 0x90);
  std::copy(resources.begin(), resources.end(), b.begin() + kHeaders + kFileAlign);
  if (options.relocations) {
    const uint32_t rawOffset = kHeaders + kFileAlign + resourceRaw;
    section(2, ".reloc", 12, relocAddress, kFileAlign, rawOffset, 0x42000040);
    image.Set(image.Dir(5), relocAddress);
    image.Set(image.Dir(5) + 4, 12);
    image.Set(rawOffset, 0x1000);                                        // page
    // A block header of 8 bytes, one fixup of 2, and 2 zero bytes that pad the block to a multiple
    // of 4.
    image.Set(rawOffset + 4, 12);                                        // block size
    // The top four bits are the fixup type (3 for a 32-bit address, 10 for a 64-bit one), the low
    // twelve the offset in the page.
    base::StoreLe16(&b[rawOffset + 8], options.plus ? 0xA004 : 0x3004);  // one address at 0x1004
  }
  if (options.checkSum != 0) image.Set(image.optional + 64, options.checkSum);
  return image;
}

// The data of a resource as the player finds it, or empty.
Bytes PlayerResource(const Bytes& image, base::ResourceName type, base::ResourceName name, uint32_t language) {
  base::MemoryByteSource file(image.data(), image.size());
  uint32_t size = 0;
  const uint32_t offset = base::OwnFindResource(file, type, name, language, &size);
  // The walker reports a missing resource as offset 0, which can never be a resource because the
  // MZ header stands there.
  if (offset == 0) return {};
  return Bytes(image.begin() + offset, image.begin() + offset + size);
}

// An empty result means refused, and only then is the reason stored.
Bytes Repack(const Bytes& image, const Bytes& show, std::string* reason = nullptr) {
  RepackedImage out;
  std::string why;
  if (!RepackPlayerImage(image, show, &out, &why)) {
    if (reason != nullptr) *reason = why;
    return {};
  }
  // Joined here, while the show is still alive: the re-packed image refers to the caller's
  // presentation bytes instead of holding a copy.
  return out.Flatten();
}

uint32_t Word(const Bytes& b, uint32_t offset) { return base::LoadLe32(&b[offset]); }

// The PE checksum computed plainly: 16-bit words with the carry folded back, plus the length.
uint32_t PlainChecksum(Bytes b, uint32_t field) {
  const size_t length = b.size();
  base::StoreLe32(&b[field], 0);
  if (b.size() % 2 != 0) b.push_back(0);
  uint64_t sum = 0;
  for (size_t i = 0; i < b.size(); i += 2) {
    sum += base::LoadLe16(&b[i]);
    // Folding after each word keeps the sum within 16 bits: 0xFFFF + 0x0002 = 0x10001 becomes
    // 0x0001 + 1 = 2.
    sum = (sum & 0xFFFF) + (sum >> 16);
  }
  return static_cast<uint32_t>(sum + length);
}

struct Flavour {
  const char* name;
  bool plus;
};
const Flavour kFlavours[] = {{"PE32", false}, {"PE32+", true}};

TEST(RepackTest, ThePlayerFindsTheNewPresentationAndEveryOtherResourceUnchanged) {
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    const BuiltImage in = BuildImage(PlayerTree(), {.plus = f.plus});
    // Checks the built image first, so a mistake in TreeWriter does not look like one of the
    // re-packer.
    ASSERT_EQ(PlayerResource(in.bytes, base::kRtRcData, base::ResourceName(base::kPresentationResourceName), 0),
              kOldShow);
    const Bytes show = Text("APPL the new presentation");
    const Bytes out = Repack(in.bytes, show);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(PlayerResource(out, base::kRtRcData, base::ResourceName(base::kPresentationResourceName), 0), show);
    EXPECT_EQ(PlayerResource(out, base::kRtRcData, 201, 0), kRcData201);
    EXPECT_EQ(PlayerResource(out, base::kRtIcon, 1, 0), kIcon);
    // Both languages are looked up, since they share type and name and differ in the last level
    // alone.
    EXPECT_EQ(PlayerResource(out, 6, 7, 0x409), Text("English!"));
    EXPECT_EQ(PlayerResource(out, 6, 7, 0x407), Text("Deutsch"));
    // Everything before the resource section is the same but for the patched header words.
    EXPECT_TRUE(
        std::equal(in.bytes.begin() + kHeaders, in.bytes.begin() + kHeaders + kFileAlign, out.begin() + kHeaders));
  }
}

TEST(RepackTest, SizesAndPlacesFollowTheLoadersRules) {
  for (const Flavour& f : kFlavours) {
    // The sizes lie on and around the three alignments in play: 8 for resource data, 512 in the
    // file and 4096 in memory. 20000 spans several pages.
    for (size_t showSize : {1u, 7u, 8u, 9u, 511u, 512u, 513u, 4095u, 4096u, 4097u, 20000u}) {
      SCOPED_TRACE(std::string(f.name) + " presentation of " + std::to_string(showSize));
      BuiltImage in = BuildImage(PlayerTree(), {.plus = f.plus});
      Bytes show(showSize);
      // Neighbouring bytes differ, so data placed one byte off would not compare equal.
      for (size_t i = 0; i < showSize; ++i) show[i] = static_cast<uint8_t>(i * 7 + 1);
      // The copy is made for its header offsets; the bytes are replaced on the next line.
      BuiltImage out = in;
      out.bytes = Repack(in.bytes, show);
      ASSERT_FALSE(out.bytes.empty());
      const uint32_t rsrc = out.Section(1), reloc = out.Section(2);
      const uint32_t content = out.Get(rsrc + 8), raw = out.Get(rsrc + 16);
      EXPECT_EQ(content % kResourceDataAlignment, 0u);
      // The virtual size is the content itself; the size in the file is that content rounded to
      // whole blocks.
      EXPECT_EQ(raw, AlignUp(content, kFileAlign));
      EXPECT_EQ(out.Get(out.Dir(2)), kResourceAddress);
      EXPECT_EQ(out.Get(out.Dir(2) + 4), content);
      // The relocation section moved behind the new resource section, its bytes unchanged.
      const uint32_t relocAddress = kResourceAddress + AlignUp(content, kSectionAlign);
      // Three places have to agree on the new address: the section header, the data directory
      // below, and SizeOfImage, which ends one page later.
      EXPECT_EQ(out.Get(reloc + 12), relocAddress);
      EXPECT_EQ(out.Get(reloc + 20), kHeaders + kFileAlign + raw);
      EXPECT_EQ(out.Get(out.Dir(5)), relocAddress);
      EXPECT_TRUE(std::equal(out.bytes.end() - kFileAlign, out.bytes.end(), in.bytes.end() - kFileAlign));
      EXPECT_EQ(out.Get(out.optional + 56), relocAddress + kSectionAlign);  // SizeOfImage
      // No gap and no trailing bytes: headers, .text, resources and relocations account for the
      // whole file.
      EXPECT_EQ(out.bytes.size(), kHeaders + kFileAlign + raw + kFileAlign);
      // Just the resource share of this sum changes; the two fixed blocks are those BuildImage put
      // in.
      EXPECT_EQ(out.Get(out.optional + 8), kFileAlign + raw + kFileAlign);  // SizeOfInitializedData
      // The presentation's data starts on a multiple of 8.
      base::MemoryByteSource file(out.bytes.data(), out.bytes.size());
      const uint32_t at =
          base::OwnFindResource(file, base::kRtRcData, base::ResourceName(base::kPresentationResourceName), 0, nullptr);
      // The result of the walker is a file offset, so the section's start at 0x600 is taken off.
      // As 0x600 and 0x2000 are both multiples of 8, the data is aligned in memory too.
      EXPECT_EQ((at - kHeaders - kFileAlign) % kResourceDataAlignment, 0u);
      EXPECT_EQ(Bytes(out.bytes.begin() + at, out.bytes.begin() + at + showSize), show);
    }
  }
}

TEST(RepackTest, RepackingAgainGivesTheSameFile) {
  for (const Flavour& f : kFlavours) {
    SCOPED_TRACE(f.name);
    const Bytes in = BuildImage(PlayerTree(), {.plus = f.plus}).bytes;
    const Bytes show = Text("APPL something else entirely");
    const Bytes once = Repack(in, show);
    EXPECT_EQ(Repack(in, show), once);
    // An output of the re-packer is already laid out its way, so a second run with the same
    // presentation has nothing left to change.
    EXPECT_EQ(Repack(once, show), once);
    // Packing the old presentation back into a packed copy gives the packed template again.
    const Bytes laidOut = Repack(in, kOldShow);
    // Compared with the laid-out template rather than the input, which has unpadded resources that
    // re-packing does not restore.
    EXPECT_EQ(Repack(Repack(laidOut, show), kOldShow), laidOut);
  }
}

TEST(RepackTest, WithoutRelocationsTheResourceSectionEndsTheImage) {
  const BuiltImage in = BuildImage(PlayerTree(), {.relocations = false});
  BuiltImage out = in;
  out.bytes = Repack(in.bytes, Bytes(10000, 1));
  ASSERT_FALSE(out.bytes.empty());
  // With no section behind it, the padded raw size of .rsrc reaches to the end of the file.
  EXPECT_EQ(out.bytes.size(), kHeaders + kFileAlign + out.Get(out.Section(1) + 16));
  EXPECT_EQ(out.Get(out.optional + 56), kResourceAddress + AlignUp(out.Get(out.Section(1) + 8), kSectionAlign));
}

TEST(RepackTest, ANonZeroCheckSumIsComputedAgain) {
  // The value itself is irrelevant; being different from 0 is what asks for a new checksum.
  const BuiltImage in = BuildImage(PlayerTree(), {.checkSum = 0x1234});
  for (size_t showSize : {5u, 6u}) {
    BuiltImage out = in;
    out.bytes = Repack(in.bytes, Bytes(showSize, 0xEE));
    ASSERT_FALSE(out.bytes.empty());
    EXPECT_EQ(out.Get(out.optional + 64), PlainChecksum(out.bytes, out.optional + 64));
  }
  const BuiltImage plain = BuildImage(PlayerTree());
  // A template without a checksum must not acquire one.
  EXPECT_EQ(Word(Repack(plain.bytes, Bytes(5, 1)), plain.optional + 64), 0u);
}

TEST(RepackTest, APresentationOnlyTheRepackerReferencesIsNotCopiedIntoTheHead) {
  const Bytes in = BuildImage(PlayerTree()).bytes;
  const Bytes show(100000, 3);
  RepackedImage out;
  std::string reason;
  ASSERT_TRUE(RepackPlayerImage(in, show, &out, &reason)) << reason;
  // The same pointer, not merely equal bytes: the result borrows the presentation, so the caller
  // must keep it alive as long as the result is used.
  EXPECT_EQ(out.presentation.data(), show.data());
  EXPECT_EQ(out.presentation.size(), show.size());
  // Headers and the other resources amount to a few kilobytes, so a copy of the 100000 bytes would
  // show up here.
  EXPECT_LT(out.head.size() + out.tail.size(), 10000u);
}

// Images that cannot be re-packed, each with the reason it gives.
struct Damage {
  // Shown by SCOPED_TRACE, to tell which case failed.
  const char* name;
  // Works on a fresh image for each case, so damages do not add up.
  std::function<void(BuiltImage*)> change;
  const char* reason;  // a part of the reason
};

// Each damage applied to the player image: the re-packer refuses it with its reason.
void ExpectRefused(std::span<const Damage> cases) {
  for (const Damage& d : cases) {
    SCOPED_TRACE(d.name);
    BuiltImage image = BuildImage(PlayerTree());
    d.change(&image);
    std::string reason;
    EXPECT_TRUE(Repack(image.bytes, Text("APPL"), &reason).empty());
    // Checks the cause as well as the refusal; otherwise a case could pass because some earlier
    // check happened to reject the image.
    EXPECT_NE(reason.find(d.reason), std::string::npos) << reason;
  }
}

TEST(RepackTest, DamagedOrUnsupportedImagesAreRefusedWithTheirReason) {
  // The offsets are those of PE32, the format ExpectRefused builds: the directory count, for one,
  // is at 92 there and at 108 in PE32+. Of the section counts, 0 and 97 are refused as numbers,
  // while 30 is refused for its room: 376 + 30 * 40 = 1576 lies beyond the 1024 bytes of headers.
  const Damage cases[] = {
      {"no MZ", [](BuiltImage* i) { i->bytes[0] = 'X'; }, "no MZ"},
      {"no PE signature", [](BuiltImage* i) { i->bytes[kPeOffset + 1] = 'X'; }, "no PE signature"},
      {"PE header past the end", [](BuiltImage* i) { i->Set(60, 0xFFFFFFF0u); }, "no PE signature"},
      {"unknown magic", [](BuiltImage* i) { i->bytes[i->optional] = 0x07; }, "optional header"},
      {"no sections", [](BuiltImage* i) { base::StoreLe16(&i->bytes[kPeOffset + 6], 0); }, "number of sections"},
      {"97 sections", [](BuiltImage* i) { base::StoreLe16(&i->bytes[kPeOffset + 6], 97); }, "number of sections"},
      {"section table past the headers", [](BuiltImage* i) { base::StoreLe16(&i->bytes[kPeOffset + 6], 30); },
       "section table"},
      {"too many data directories", [](BuiltImage* i) { i->Set(i->optional + 92, 1000); }, "data directories"},
      {"file alignment 300", [](BuiltImage* i) { i->Set(i->optional + 36, 300); }, "alignment"},
      {"file alignment above the section alignment", [](BuiltImage* i) { i->Set(i->optional + 36, 0x2000); },
       "alignment"},
      {"no resource directory", [](BuiltImage* i) { i->Set(i->Dir(2), 0), i->Set(i->Dir(2) + 4, 0); },
       "no resource section"},
      {"resources in the middle of a section", [](BuiltImage* i) { i->Set(i->Dir(2), kResourceAddress + 16); },
       "does not start"},
      {"raw data past the end of the file", [](BuiltImage* i) { i->Set(i->Section(1) + 16, 0x100000); },
       "outside the file"},
      {"sections overlap in memory", [](BuiltImage* i) { i->Set(i->Section(1) + 12, 0x1000); }, "overlap"},
      {"an unknown section behind the resources", [](BuiltImage* i) { i->Set(i->Dir(5), 0), i->Set(i->Dir(5) + 4, 0); },
       "other than the relocations"},
      {"a gap before the relocations",
       [](BuiltImage* i) { i->Set(i->Section(2) + 20, i->Get(i->Section(2) + 20) + 0x200); }, "outside the file"},
      {"bytes after the last section", [](BuiltImage* i) { i->bytes.push_back(0); }, "follows the last section"},
      {"a symbol table", [](BuiltImage* i) { i->Set(kPeOffset + 12, static_cast<uint32_t>(i->bytes.size() - 4)); },
       "symbol table"},
      {"a signature", [](BuiltImage* i) { i->Set(i->Dir(4), 0x600), i->Set(i->Dir(4) + 4, 8); }, "signed"},
      {"a directory into the resources",
       [](BuiltImage* i) { i->Set(i->Dir(9), kResourceAddress), i->Set(i->Dir(9) + 4, 8); }, "data directory points"},
      {"debug data behind the resources",
       [](BuiltImage* i) {
         // One 28-byte debug entry, placed in the unused part of .text at file offset 0x420.
         i->Set(i->Dir(6), 0x1000 + 0x20), i->Set(i->Dir(6) + 4, 28);
         // The entry's size (at 16) and file offset (at 24) name the last 64 bytes of the file,
         // inside .reloc. That offset would go stale once the relocations move.
         i->Set(kHeaders + 0x20 + 16, 64), i->Set(kHeaders + 0x20 + 24, static_cast<uint32_t>(i->bytes.size() - 64));
       },
       "debug data"},
      {"relocations behind their raw data",  // once read past the end of the file
       [](BuiltImage* i) {
         // The larger virtual size keeps the directory, moved to 0x3800, inside the section in
         // memory, although only 0x200 bytes of it exist in the file.
         i->Set(i->Section(2) + 8, 0x1000);
         i->Set(i->Dir(5), i->Get(i->Dir(5)) + 0x800);
       },
       "does not follow"},
      {"a fixup inside the resources", [](BuiltImage* i) { i->Set(i->Get(i->Section(2) + 20), kResourceAddress); },
       "relocation patches"},
      {"a relocation block of size 0", [](BuiltImage* i) { i->Set(i->Get(i->Section(2) + 20) + 4, 0); }, "damaged"},
      {"a relocation block longer than the relocations",
       [](BuiltImage* i) { i->Set(i->Get(i->Section(2) + 20) + 4, 0x1000); }, "damaged"},
  };
  ExpectRefused(cases);
}

// Resource trees the re-packer refuses or leaves alone.
TEST(RepackTest, ResourceTreesWithoutAReplaceablePresentationAreRefused) {
  struct Case {
    const char* name;
    Node tree;
  };
  // Together these say what is accepted: the presentation is the first and the single named RCDATA
  // entry, its name matches in full and in case, and it has a language leaf. Numbered entries such
  // as 201 may follow, as the player tree shows.
  const Case cases[] = {
      {"no RCDATA", Dir(0, {Dir(3, {Dir(1, {Leaf(0, kIcon)})})})},
      {"PRESENTATION not the first name",
       Dir(0, {Dir(10, {NamedDir(u"ABC", {Leaf(0, kOldShow)}), NamedDir(u"PRESENTATION", {Leaf(0, kOldShow)})})})},
      {"two named entries",
       Dir(0, {Dir(10, {NamedDir(u"PRESENTATION", {Leaf(0, kOldShow)}), NamedDir(u"SECOND", {Leaf(0, kOldShow)})})})},
      {"lower case name", Dir(0, {Dir(10, {NamedDir(u"presentation", {Leaf(0, kOldShow)})})})},
      {"a longer name", Dir(0, {Dir(10, {NamedDir(u"PRESENTATIONS", {Leaf(0, kOldShow)})})})},
      {"no language leaf", Dir(0, {Dir(10, {NamedDir(u"PRESENTATION", {})})})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string reason;
    EXPECT_TRUE(Repack(BuildImage(c.tree).bytes, Text("APPL"), &reason).empty());
    // All cases give a reason that mentions the resource by name, including the one that has no
    // RCDATA at all.
    EXPECT_NE(reason.find("PRESENTATION"), std::string::npos) << reason;
  }
}

TEST(RepackTest, DamagedResourceTreesAreRefused) {
  // File offset of the resource section, 0x600. Offsets read from the tables are relative to it
  // and have to be added.
  const uint32_t rsrc = kHeaders + kFileAlign;
  const Damage cases[] = {
      {"root entry count beyond the section", [&](BuiltImage* i) { base::StoreLe16(&i->bytes[rsrc + 14], 0xFFFF); },
       "more entries"},
      {"subtable outside the section", [&](BuiltImage* i) { i->Set(rsrc + 16 + 4, 0x80000000u | 0x7FFFFFF0u); },
       "outside"},
      {"name string outside the section",
       [&](BuiltImage* i) {
         // The RCDATA table is the fourth type; its named entry's name word.
         const uint32_t rcdata = i->Get(rsrc + 16 + 3 * 8 + 4) & 0x7FFFFFFF;
         // The high bit stays set, so the entry still claims to have a name string, but one far
         // beyond the section.
         i->Set(rsrc + rcdata + 16, 0x80000000u | 0x00FFFFF0u);
       },
       "name"},
      {"data outside the section",
       [&](BuiltImage* i) {
         // Follows the icon from root entry 1 to its table, its languages and its data entry, at
         // 126, 150 and 174. The mask takes off the bit that marks a subtable.
         const uint32_t icons = i->Get(rsrc + 16 + 8 + 4) & 0x7FFFFFFF;
         const uint32_t languages = i->Get(rsrc + icons + 16 + 4) & 0x7FFFFFFF;
         const uint32_t leaf = i->Get(rsrc + languages + 16 + 4);
         // The size field of the data entry. The address stays valid, so the end of the data is
         // what lies outside.
         i->Set(rsrc + leaf + 4, 0x100000);
       },
       "data lies outside"},
      {"data address before the section",
       [&](BuiltImage* i) {
         const uint32_t icons = i->Get(rsrc + 16 + 8 + 4) & 0x7FFFFFFF;
         const uint32_t languages = i->Get(rsrc + icons + 16 + 4) & 0x7FFFFFFF;
         // The address of .text, below the section's own 0x2000: taking the section address off it
         // would wrap around in unsigned arithmetic.
         i->Set(rsrc + i->Get(rsrc + languages + 16 + 4), 0x1000);
       },
       "data lies outside"},
      {"a table that holds itself", [&](BuiltImage* i) { i->Set(rsrc + 16 + 4, 0x80000000u); }, "three levels"},
      {"a fourth level",
       [&](BuiltImage* i) {
         // The icon's language entry leads to the icon table again.
         const uint32_t icons = i->Get(rsrc + 16 + 8 + 4) & 0x7FFFFFFF;
         const uint32_t languages = i->Get(rsrc + icons + 16 + 4) & 0x7FFFFFFF;
         // Makes the tree a cycle in which each offset is valid by itself, so the limit on the
         // depth has to stop the walk.
         i->Set(rsrc + languages + 16 + 4, 0x80000000u | icons);
       },
       "three levels"},
      {"a named entry without a name string",
       [&](BuiltImage* i) {
         const uint32_t rcdata = i->Get(rsrc + 16 + 3 * 8 + 4) & 0x7FFFFFFF;
         // Clears the high bit while the table header still counts one named entry, so the two
         // contradict each other.
         i->Set(rsrc + rcdata + 16, 5);
       },
       "no name string"},
  };
  ExpectRefused(cases);
}

TEST(RepackTest, EveryTruncatedImageIsRefused) {
  for (const Flavour& f : kFlavours) {
    const Bytes image = BuildImage(PlayerTree(), {.plus = f.plus}).bytes;
    // Stops one byte short of the full image, which is accepted. Even that one byte matters,
    // because the last section's raw data reaches to the end of the file.
    for (size_t length = 0; length < image.size(); ++length) {
      const Bytes prefix(image.begin(), image.begin() + length);
      std::string reason;
      EXPECT_TRUE(Repack(prefix, Text("APPL"), &reason).empty()) << f.name << " length " << length;
      EXPECT_FALSE(reason.empty());
    }
  }
}

// Small programs linked by Debian's MinGW-w64 toolchain (tests/packager/repack_fixtures/make.sh): the
// resource section as the toolchain lays it out, a relocation section behind it, a checksum.
const char* const kToolchainPrograms[] = {"tiny-i686.exe", "tiny-x86_64.exe"};

Bytes ToolchainProgram(const char* name) {
  return tests::ReadFileBytes(tests::SourceDir() / "tests/packager/repack_fixtures" / name);
}

TEST(RepackToolchainTest, AProgramWithItsOwnPresentationComesOutByteForByte) {
  for (const char* name : kToolchainPrograms) {
    SCOPED_TRACE(name);
    const Bytes program = ToolchainProgram(name);
    ASSERT_FALSE(program.empty());
    // Any language will do, so the test does not depend on the one the toolchain gave the
    // resource.
    const Bytes own = PlayerResource(program, base::kRtRcData, base::ResourceName(base::kPresentationResourceName),
                                     base::kAnyLanguage);
    EXPECT_EQ(own, Text("hello presentation"));
    // Holds only while the re-packer orders and pads tables, names and data as the toolchain does
    // and arrives at the same checksum.
    EXPECT_EQ(Repack(program, own), program);
  }
}

TEST(RepackToolchainTest, ALargePresentationMovesTheRelocationsAndKeepsEverythingElse) {
  for (const char* name : kToolchainPrograms) {
    SCOPED_TRACE(name);
    const Bytes program = ToolchainProgram(name);
    Bytes show(70000);
    // Mixing in the higher byte makes successive runs of 256 bytes differ, so a block that is
    // swapped or repeated is noticed.
    for (size_t i = 0; i < show.size(); ++i) show[i] = static_cast<uint8_t>(i ^ (i >> 8));
    const Bytes out = Repack(program, show);
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(
        PlayerResource(out, base::kRtRcData, base::ResourceName(base::kPresentationResourceName), base::kAnyLanguage),
        show);
    EXPECT_EQ(PlayerResource(out, base::kRtRcData, 201, base::kAnyLanguage),
              PlayerResource(program, base::kRtRcData, 201, base::kAnyLanguage));
    EXPECT_EQ(PlayerResource(out, 6, 1, 0x407), PlayerResource(program, 6, 1, 0x407));
    // The relocation section's bytes end the file unchanged, 70000 bytes further on.
    const size_t relocRaw = 0x200;
    EXPECT_TRUE(std::equal(program.end() - relocRaw, program.end(), out.end() - relocRaw));
    // The fixture's own 18 bytes take 24 when aligned, and 70000 is a multiple of 8, so the
    // content grows by 69976. That is 136 blocks and 344 bytes, expected here as 137 blocks, or
    // 70144. An old section with 344 or more bytes of padding would grow by 136, so new fixtures
    // may need another number.
    EXPECT_EQ(out.size() - program.size(), AlignUp(70000 - 24, kFileAlign));
    EXPECT_EQ(Repack(out, show), out);
  }
}

TEST(RepackToolchainTest, EveryTruncatedProgramIsRefused) {
  for (const char* name : kToolchainPrograms) {
    const Bytes program = ToolchainProgram(name);
    for (size_t length = 0; length < program.size(); ++length) {
      std::string reason;
      EXPECT_TRUE(Repack(Bytes(program.begin(), program.begin() + length), Text("APPL"), &reason).empty())
          << name << " length " << length;
    }
  }
}

TEST(ResourceTreeTest, ATreeLaidOutTwiceComesOutTheSame) {
  // The address has to be the same in all calls of this test, since the data entries contain it.
  const Bytes section = TreeWriter(0x5000).Write(PlayerTree());
  ResourceDirectory root;
  std::string reason;
  ASSERT_TRUE(CopyResourceDirectory(section, 0x5000, &root, &reason)) << reason;
  struct VectorSink : SectionSink {
    Bytes bytes;
    void Append(const uint8_t* b, size_t n) override { bytes.insert(bytes.end(), b, b + n); }
    void AppendZeros(size_t n) override { bytes.resize(bytes.size() + n, 0); }
    // Referenced bytes are copied like the others, so the vector ends up holding the complete
    // section.
    void AppendReferenced(std::span<const uint8_t> b) override { Append(b.data(), b.size()); }
  } first, second;
  WriteResourceSection(root, 0x5000, {}, &first);
  // The size is worked out without writing, and has to match what is then written.
  EXPECT_EQ(first.bytes.size(), ResourceSectionSize(root));
  ResourceDirectory again;
  ASSERT_TRUE(CopyResourceDirectory(first.bytes, 0x5000, &again, &reason)) << reason;
  WriteResourceSection(again, 0x5000, {}, &second);
  // The two written sections are compared, not the first with its source, which has no padding.
  EXPECT_EQ(second.bytes, first.bytes);
  // Names, identifiers, code pages and order survive.
  ASSERT_EQ(again.entries.size(), 4u);
  EXPECT_TRUE(again.entries[0].named);
  EXPECT_EQ(again.entries[0].name, u"MYTYPE");
  EXPECT_EQ(again.entries[1].id, 3u);
  // Root entry 2 is the string table type, its single entry is the name 7, and the directory below
  // that holds the two languages.
  const ResourceDirectory& strings = *again.entries[2].directory->entries[0].directory;
  ASSERT_EQ(strings.entries.size(), 2u);
  EXPECT_EQ(strings.entries[1].id, 0x409u);
  EXPECT_EQ(strings.entries[1].codePage, 1252u);
}

}  // namespace
