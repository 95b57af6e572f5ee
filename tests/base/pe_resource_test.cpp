// The resource walker over PE images: synthetic 32- and 64-bit images (names, numbers, languages,
// refusals, every truncated prefix), and, where Debian's tools are present, executables made by the
// i686 and x86_64 resource compilers and Wine's own DLLs, checked resource by resource against
// python3-pefile.
#include "base/pe_resource.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/memblock.h"
#include "tests/base/pe_fixture.h"
#include "tests/support/files.h"
#include "tests/support/source_dir.h"

using namespace base;
using namespace tests;

namespace {

// The order matters, because tests address these by index in dataOffsets and dataEntryOffsets: 0
// and 1 are the same name in two languages, 2 is a numbered name, 3 has a named type and 4 is the
// icon group.
std::vector<PeResource> SampleResources() {
  return {
      {{10, {}}, {0, u"PRESENTATION"}, 0, "APPL presentation bytes"},
      {{10, {}}, {0, u"PRESENTATION"}, 0x407, "german"},
      {{10, {}}, {7, {}}, 0x409, "seven"},
      {{0, u"CUSTOM"}, {1, {}}, 0, "custom!"},
      {{14, {}}, {103, {}}, 0x407, "group"},
  };
}

// Runs one lookup over a byte vector and passes on the file offset of the data, with 0 standing
// for not found. The size pointer may be null.
uint32_t Find(const std::vector<uint8_t>& bytes, ResourceName type, ResourceName name, uint32_t language,
              uint32_t* size) {
  MemoryByteSource source(bytes.data(), bytes.size());
  return OwnFindResource(source, type, name, language, size);
}

const std::vector<uint16_t> kPresentation = Counted(u"PRESENTATION");
// A ResourceName made from data() refers to this storage, so the vector has to outlive each lookup
// that uses it.
const std::vector<uint16_t> kCustom = Counted(u"CUSTOM");

TEST(PeResourceTest, FindsNamedAndNumberedEntriesInBothImageKinds) {
  for (bool plus : {false, true}) {
    SCOPED_TRACE(plus ? "PE32+" : "PE32");
    PeImage image = BuildPeImage(plus, SampleResources());
    uint32_t size = 0;
    EXPECT_EQ(Find(image.bytes, kRtRcData, ResourceName(kPresentationResourceName), 0, &size), image.dataOffsets[0]);
    // "APPL presentation bytes" has 4 + 1 + 12 + 1 + 5 = 23 characters, and no terminating zero is
    // counted.
    EXPECT_EQ(size, 23u);
    EXPECT_EQ(Find(image.bytes, kRtRcData, ResourceName(kPresentationResourceName), 0x407, &size),
              image.dataOffsets[1]);
    EXPECT_EQ(Find(image.bytes, kRtRcData, 7, 0x409, &size), image.dataOffsets[2]);
    EXPECT_EQ(Find(image.bytes, ResourceName(kCustom.data()), 1, 0, &size), image.dataOffsets[3]);
    EXPECT_EQ(size, 7u);
    // Languages compare exactly; kAnyLanguage takes the first.
    EXPECT_EQ(Find(image.bytes, kRtRcData, 7, 0, &size), 0u);
    // The previous successful lookup left 7 here, so a failed one has to clear the size itself.
    EXPECT_EQ(size, 0u);
    EXPECT_EQ(Find(image.bytes, kRtRcData, 7, kAnyLanguage, &size), image.dataOffsets[2]);
    // A name is not a number, and names compare with case and length.
    const std::vector<uint16_t> lower = Counted(u"presentation");
    // Eleven letters that are a true prefix of the stored twelve, so a comparison that ignored the
    // count would match.
    const std::vector<uint16_t> shorter = Counted(u"PRESENTATIO");
    EXPECT_EQ(Find(image.bytes, kRtRcData, ResourceName(lower.data()), 0, nullptr), 0u);
    EXPECT_EQ(Find(image.bytes, kRtRcData, ResourceName(shorter.data()), 0, nullptr), 0u);
    EXPECT_EQ(Find(image.bytes, 12, ResourceName(kPresentationResourceName), 0, nullptr), 0u);
    // LoadResourceBlock falls back to the first language of a neutral request.
    MemoryByteSource source(image.bytes.data(), image.bytes.size());
    // The sample holds this group only under 0x407, so the neutral request can succeed only
    // through the fallback. The block belongs to the caller, and its recorded size is exactly the
    // five data bytes.
    void* group = LoadResourceBlock(source, kRtGroupIcon, 103, kLanguageNeutral);
    ASSERT_NE(group, nullptr);
    EXPECT_EQ(std::string(static_cast<char*>(group), OwnMemSize(group)), "group");
    OwnFreeMem(group);
  }
}

// The plain lookup has no such fallback: a neutral request does not settle for the 0x407 entry,
// even though it is the only one.
TEST(PeResourceTest, LanguageOnlyUnderAnotherLanguageIsRefused) {
  PeImage image = BuildPeImage(false, {{{10, {}}, {0, u"PRESENTATION"}, 0x407, "german only"}});
  EXPECT_EQ(Find(image.bytes, kRtRcData, ResourceName(kPresentationResourceName), kLanguageNeutral, nullptr), 0u);
}

TEST(PeResourceTest, DataOutsideItsSectionIsRefused) {
  PeImage image = BuildPeImage(true, SampleResources());
  // Overwrites the address and size in the data entry of resource 3, both little-endian, and looks
  // that resource up. Each call works on a fresh copy, so the cases do not add up.
  auto patch = [&](uint32_t rva, uint32_t size) {
    std::vector<uint8_t> b = image.bytes;
    for (int i = 0; i < 4; ++i) {
      b[image.dataEntryOffsets[3] + i] = static_cast<uint8_t>(rva >> (8 * i));
      b[image.dataEntryOffsets[3] + 4 + i] = static_cast<uint8_t>(size >> (8 * i));
    }
    return Find(b, ResourceName(kCustom.data()), 1, 0, nullptr);
  };
  // The resource section is the last part of the file, so everything from its raw offset on
  // belongs to it.
  uint32_t sectionSize = static_cast<uint32_t>(image.bytes.size() - image.rsrcRawOffset);
  EXPECT_EQ(patch(image.rsrcVirtualAddress - 1, 1), 0u);                // below the section
  EXPECT_EQ(patch(image.rsrcVirtualAddress + sectionSize, 1), 0u);      // behind it
  EXPECT_EQ(patch(image.rsrcVirtualAddress + sectionSize - 4, 5), 0u);  // crossing its end
  // In 32 bits 0x3000 + 0xFFFFFFFF wraps to 0x2FFF, which would look as if it lay before the
  // section's end.
  EXPECT_EQ(patch(image.rsrcVirtualAddress, 0xFFFFFFFFu), 0u);          // size overflow
  // The counterpart to the refusals: the last four bytes of the section are still accepted, and
  // the address is translated to a file offset.
  EXPECT_EQ(patch(image.rsrcVirtualAddress + sectionSize - 4, 4), image.rsrcRawOffset + sectionSize - 4);
}

TEST(PeResourceTest, DamagedHeadersAreRefused) {
  PeImage image = BuildPeImage(false, SampleResources());
  // Each row changes a single byte of an otherwise valid image. Offset 63 is the top byte of the
  // header offset, which becomes 0x7F000080; 0x80 + 7 is the high byte of the section count, which
  // becomes 0x4002. The last row counts on the 224-byte optional header, so the image must be the
  // 32-bit one.
  struct Damage {
    const char* what;
    size_t offset;
    uint8_t value;
  } damages[] = {
      {"no MZ", 0, 'X'},
      {"relocation table below 0x40", 24, 0x3F},
      {"no PE signature", 0x81, 'X'},
      {"optional header magic", 0x80 + 24, 0x0C},
      {"header offset far out", 63, 0x7F},
      {"section count beyond the limit", 0x80 + 7, 0x40},
      {"resource section renamed", 0x80 + 24 + 224 + 40 + 3, 'x'},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::vector<uint8_t> b = image.bytes;
    b[d.offset] = d.value;
    EXPECT_EQ(Find(b, kRtRcData, ResourceName(kPresentationResourceName), 0, nullptr), 0u);
  }
  // A directory that claims 65535 + 65535 entries ends at the section's end.
  std::vector<uint8_t> b = image.bytes;
  b[image.rsrcRawOffset + 12] = b[image.rsrcRawOffset + 13] = b[image.rsrcRawOffset + 14] =
      b[image.rsrcRawOffset + 15] = 0xFF;
  // Type 99 does not exist, so no match can end the search before the claimed entries run past the
  // section.
  EXPECT_EQ(Find(b, 99, 1, 0, nullptr), 0u);
}

// Cuts the image at each possible length. A lookup may fail or succeed on a prefix, but a reported
// range must never reach beyond the bytes that are there.
TEST(PeResourceTest, EveryTruncatedPrefixStaysInside) {
  for (bool plus : {false, true}) {
    PeImage image = BuildPeImage(plus, SampleResources());
    for (size_t length = 0; length < image.bytes.size(); ++length) {
      std::vector<uint8_t> prefix(image.bytes.begin(), image.bytes.begin() + static_cast<long>(length));
      uint32_t size = 0;
      uint32_t offset = Find(prefix, ResourceName(kCustom.data()), 1, 0, &size);
      if (offset != 0) {
        // Widened to 64 bits so that a bad offset and size cannot wrap to a small sum and pass.
        EXPECT_LE(uint64_t{offset} + size, length);
      }
      // Resource 3 has seven data bytes; until the last of them is present the lookup has to give
      // 0. For longer prefixes either outcome is accepted.
      if (length < image.dataOffsets[3] + 7) {
        EXPECT_EQ(offset, 0u) << length;
      }
    }
  }
}

TEST(PeResourceTest, GroupRecordsHoldExactlyOneImage) {
  // reserved, type, count; entry: 4 bytes (icon) or 2+2 (cursor), planes, bit count, bytes, id.
  std::vector<uint8_t> icon = {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0, 0x28, 0x10, 0, 0, 5, 0};
  uint32_t id = 0;
  EXPECT_TRUE(FindGroupImageId(icon.data(), static_cast<uint32_t>(icon.size()), false, &id));
  EXPECT_EQ(id, 5u);
  // The count now says two while the record still has room for one: 6 header bytes and one 14-byte
  // entry make 20.
  std::vector<uint8_t> two = icon;
  two[4] = 2;
  EXPECT_FALSE(FindGroupImageId(two.data(), static_cast<uint32_t>(two.size()), false, &id));
  // One byte short, so the id at offsets 18 and 19 is cut in half.
  EXPECT_FALSE(FindGroupImageId(icon.data(), static_cast<uint32_t>(icon.size() - 1), false, &id));
  // Width and height take two bytes each here, so 32, 0, 64, 0 is 32 by 64. The fields behind them
  // sit at the same offsets as in the icon record.
  std::vector<uint8_t> cursor = {0, 0, 2, 0, 1, 0, 32, 0, 64, 0, 1, 0, 1, 0, 0x30, 0x01, 0, 0, 9, 0};
  EXPECT_TRUE(FindGroupImageId(cursor.data(), static_cast<uint32_t>(cursor.size()), true, &id));
  EXPECT_EQ(id, 9u);
  cursor[12] = 4;  // four bits per pixel: refused for a cursor
  EXPECT_FALSE(FindGroupImageId(cursor.data(), static_cast<uint32_t>(cursor.size()), true, &id));
}

// --- Reference checks with Debian's tools ---

std::string Run(const std::string& command) {
  std::string out;
#ifndef _WIN32
  FILE* pipe = popen(command.c_str(), "r");
  if (pipe == nullptr) return out;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) out.append(buffer, n);
  // Output of a command that failed is dropped whole, so a script that stops halfway does not pass
  // for a shorter listing.
  if (pclose(pipe) != 0) out.clear();
#else
  (void)command;
#endif
  return out;
}

// Probes by importing the module and looking at the exit status. Windows reports false, which
// skips the reference tests there.
bool HavePefile() {
#ifdef _WIN32
  return false;
#else
  return std::system("/usr/bin/python3 -c 'import pefile' >/dev/null 2>&1") == 0;
#endif
}

std::string ScriptPath() { return (SourceDir() / "tests/base/pe_resources.py").string(); }

// Turns one word of the listing into a resource name. "#10" is the number 10; any other word has a
// two-character prefix and then four hex digits per UTF-16 unit, low byte first, so "4100" is
// 0x0041. For text the result points into storage, which must stay alive and unchanged while the
// name is used.
ResourceName Parse(const std::string& word, std::vector<uint16_t>* storage) {
  if (word[0] == '#') return ResourceName(static_cast<uint32_t>(std::stoul(word.substr(1))));
  std::string hex = word.substr(2);
  storage->assign(1, static_cast<uint16_t>(hex.size() / 4));
  for (size_t i = 0; i + 4 <= hex.size(); i += 4) {
    uint32_t lo = std::stoul(hex.substr(i, 2), nullptr, 16), hi = std::stoul(hex.substr(i + 2, 2), nullptr, 16);
    storage->push_back(static_cast<uint16_t>(lo | hi << 8));
  }
  return ResourceName(storage->data());
}

// Compares every resource pefile lists with OwnFindResource; the number of resources compared.
int CompareWithPefile(const std::string& path) {
  std::string listing = Run("/usr/bin/python3 " + ScriptPath() + " '" + path + "'");
  std::vector<uint8_t> bytes = ReadFileBytes(path);
  std::istringstream lines(listing);
  std::string type, name;
  uint32_t language = 0, offset = 0, size = 0;
  int compared = 0;
  // Reads five fields per resource and stops at the first line that does not fit. An empty listing
  // compares nothing and returns 0, so callers check the returned count.
  while (lines >> type >> name >> language >> offset >> size) {
    // Type and name need a vector each, because both parsed names point into their storage until
    // the lookup is done.
    std::vector<uint16_t> typeName, nameName;
    ResourceName t = Parse(type, &typeName);
    ResourceName n = Parse(name, &nameName);
    uint32_t foundSize = 0;
    EXPECT_EQ(Find(bytes, t, n, language, &foundSize), offset) << path << " " << type << " " << name << " " << language;
    EXPECT_EQ(foundSize, size) << path << " " << type << " " << name;
    ++compared;
  }
  return compared;
}

TEST(PeResourceReferenceTest, WineDllsAgreeWithPefile) {
  if (!HavePefile()) GTEST_SKIP() << "python3-pefile not available";
  const std::filesystem::path folder = "/usr/lib/x86_64-linux-gnu/wine/x86_64-windows";
  if (!std::filesystem::exists(folder)) GTEST_SKIP() << "Wine's PE DLLs not installed";
  int total = 0;
  for (const char* dll : {"comctl32.dll", "user32.dll", "shell32.dll", "comdlg32.dll", "wineboot.exe"}) {
    std::filesystem::path path = folder / dll;
    if (std::filesystem::exists(path)) total += CompareWithPefile(path.string());
  }
  // Without a minimum the test would pass when the script printed nothing at all.
  EXPECT_GT(total, 100);
}

TEST(PeResourceReferenceTest, ResourceCompilerExecutablesAgreeWithPefile) {
  if (!HavePefile()) GTEST_SKIP() << "python3-pefile not available";
  auto dir = std::filesystem::temp_directory_path() / ("pe-ref-" + std::to_string(std::rand()));
  std::filesystem::create_directories(dir);
  WriteFileBytes(dir / "app.c", "int main(void) { return 0; }\n");
  WriteFileBytes(dir / "data.bin", "APPL-not-really");
  // LANGUAGE 7,1 is primary language 7 with sublanguage 1, that is 1 << 10 | 7 = 0x407. The script
  // defines three resources, which is the least the comparison below must see.
  WriteFileBytes(dir / "res.rc",
                 "LANGUAGE 0,0\nPRESENTATION RCDATA \"data.bin\"\n7 RCDATA { \"seven\" }\n"
                 "LANGUAGE 7,1\nOTHER RCDATA \"data.bin\"\n");
  int built = 0;
  for (const char* arch : {"i686", "x86_64"}) {
    std::string prefix = std::string(arch) + "-w64-mingw32-";
    std::string exe = (dir / (std::string(arch) + ".exe")).string();
    std::string cmd = "cd '" + dir.string() + "' && " + prefix + "windres res.rc -O coff -o res-" + arch + ".o && " +
                      prefix + "gcc app.c res-" + arch + ".o -o '" + exe + "' >/dev/null 2>&1";
    // An architecture whose tools are missing or fail is passed over; the other one can still run.
    if (std::system(cmd.c_str()) != 0) continue;
    ++built;
    EXPECT_GE(CompareWithPefile(exe), 3);
    std::vector<uint8_t> bytes = ReadFileBytes(exe);
    uint32_t size = 0;
    uint32_t offset = Find(bytes, kRtRcData, ResourceName(kPresentationResourceName), 0, &size);
    // Stops here on a miss, since offset 0 would make the next check read from the start of the
    // file.
    ASSERT_NE(offset, 0u);
    EXPECT_EQ(std::string(bytes.begin() + offset, bytes.begin() + offset + size), "APPL-not-really");
    const std::vector<uint16_t> other = Counted(u"OTHER");
    EXPECT_EQ(Find(bytes, kRtRcData, ResourceName(other.data()), 0, nullptr), 0u);
    EXPECT_NE(Find(bytes, kRtRcData, ResourceName(other.data()), 0x407, nullptr), 0u);
  }
  // Cleanup comes before the skip below, because GTEST_SKIP returns from the test.
  std::filesystem::remove_all(dir);
  if (built == 0) GTEST_SKIP() << "no MinGW resource compiler";
}

}  // namespace
