// The demo presentation as the player reads it, and the chunk-tree dump.
#include <gtest/gtest.h>

#include <string>

#include "qdk/qdk.h"
#include "tests/support/owned_block.h"
#include "tools/qdkdump/qdk_dump.h"

using namespace base;
using namespace qdk;
using namespace tools;
using namespace tests;

namespace {

// The demo presentation's file, and the size of a block.
OwnedBlock DemoFile() {
  // BuildDemoPresentation gets the address of the owner's pointer, so the new block belongs to
  // file and is released with it.
  OwnedBlock file;
  BuildDemoPresentation(file.Address());
  return file;
}
// The length is asked of OwnMemSize rather than of QdkSizeOf, so that a test can hold the two
// against each other.
uint32_t SizeOf(const void* block) { return static_cast<uint32_t>(OwnMemSize(block)); }

// One entry of the page directory, copied out of the chunk: the page's title, and where its chunk
// lies in the file, in bytes.
struct PageRef {
  std::string name;
  uint32_t offset;
  uint32_t size;
};

// Callback for ProcessDescList; user is the vector of PageRef to fill. An entry that lacks its
// name (1), offset (0) or size (5) is left out and returns 0. A collected one returns 1, and the
// test expects 2 from the whole walk over two entries.
int32_t CollectPage(uint8_t* entry, int32_t, void* user) {
  uint8_t* name = QueryDescParamExists(entry, 1, kDescPageEntry);
  uint8_t* offset = QueryDescParamExists(entry, 0, kDescPageEntry);
  uint8_t* size = QueryDescParamExists(entry, 5, kDescPageEntry);
  if (name == nullptr || offset == nullptr || size == nullptr) return 0;
  // The text begins four bytes into the parameter, while the two numbers are read from its start.
  static_cast<std::vector<PageRef>*>(user)->push_back(
      {reinterpret_cast<char*>(name + 4), LoadLe32(offset), LoadLe32(size)});
  return 1;
}

TEST(DemoPresentation, ReadsAsThePlayerReadsIt) {
  OwnedBlock demo = DemoFile();
  ASSERT_NE(demo.Get(), nullptr);
  ASSERT_EQ(ValidateQdkObject(demo, SizeOf(demo)), kSuccess);
  EXPECT_EQ(QdkTagOf(demo), kTagAPPL);
  EXPECT_EQ(QdkSizeOf(demo), SizeOf(demo));
  MemoryByteSource source(demo, SizeOf(demo));
  OwnedBlock appl;
  QdkSkipped skipped;
  // The mask has one bit per property number to leave unread: 0x40008000 is bits 15 and 30. Their
  // places in the file are reported through skipped instead.
  ASSERT_EQ(LoadContainerTag(source, 0x40008000u, 0, &skipped, appl.Address()), kSuccess);
  EXPECT_EQ(skipped.count, 1u);  // property 15; there is no embedded-file directory
  EXPECT_EQ(QueryTagParamDefault(appl, 9, 0), 640u);
  EXPECT_EQ(QueryTagParamDefault(appl, 10, 0), 480u);
  std::vector<PageRef> pages;
  ASSERT_EQ(ProcessDescList(QueryTagParamExists(appl, kApplPageDirectory), CollectPage, &pages), 2);
  ASSERT_EQ(pages.size(), 2u);
  EXPECT_EQ(pages[0].name, "Start");
  EXPECT_EQ(pages[1].name, "Info");
  EXPECT_EQ(pages[0].offset, skipped.offsets[0] + 4);  // the first chunk of property 15
  // The pages lie back to back, without padding between them.
  EXPECT_EQ(pages[1].offset, pages[0].offset + pages[0].size);
  // Each page is loaded by its directory entry alone, then its chunk's own tag, size and name must
  // agree with that entry.
  for (const PageRef& page : pages) {
    OwnedBlock side;
    QdkSkipped objects;
    ASSERT_EQ(LoadContainerTag(source, 1u << kSideObjects, page.offset, &objects, side.Address()), kSuccess);
    EXPECT_EQ(QdkTagOf(side), kTagSIDE);
    EXPECT_EQ(QdkSizeOf(side), page.size);
    uint8_t* name = QueryTagParamExists(side, kPropName);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(name + 4)), page.name);
    // The skipped offset counts from the start of the page's chunk, so page.offset is added to
    // find the list in the file. For the load at offset 0 above, the two are the same.
    ASSERT_EQ(objects.count, 1u);
    // The objects: a chunk list at the skipped offset, each element read whole.
    const uint8_t* list = demo.As<const uint8_t>() + page.offset + objects.offsets[0];
    std::vector<uint32_t> tags;
    ProcessTagList(
        list,
        [](uint8_t* chunk, int32_t, void* user) -> int32_t {
          static_cast<std::vector<uint32_t>*>(user)->push_back(QdkTagOf(chunk));
          return 1;
        },
        &tags);
    EXPECT_EQ(tags, (std::vector<uint32_t>{kTagTEXT, kTagUNIV}));
  }
}

TEST(DemoPresentation, DumpShowsTheTree) {
  OwnedBlock demo = DemoFile();
  std::string text;
  ASSERT_EQ(DumpQdk(demo, SizeOf(demo), &text), kSuccess);
  // Each text is looked for anywhere in the dump, so their order is not tested. The last one
  // expects the byte 0xFC as the four characters \xFC.
  for (const char* line :
       {"APPL size ", "  6: text \"Sandrel demo\"", "  9: dword 640 (0x00000280)", "  15: chunk list, 2 chunks",
        "    [0] SIDE size", "      12: chunk list, 2 chunks", "          22: descriptor 0x102",
        "            0: text \"Willkommen bei Sandrel\"", "            2: text \"ShowNextPage\"",
        "  16: descriptor list of 0x104, 2 entries", "      1: text \"Info\"", "Zur\\xFCck"}) {
    EXPECT_NE(text.find(line), std::string::npos) << line;
  }
}

TEST(DemoPresentation, EveryTruncatedPrefixIsRefused) {
  OwnedBlock demo = DemoFile();
  std::string text;
  // The whole file stays in memory and just the stated length shrinks, from 0 to one byte short.
  for (uint32_t n = 0; n < SizeOf(demo); ++n) {
    EXPECT_EQ(DumpQdk(demo, n, &text), kFail) << n;
    EXPECT_FALSE(text.empty());
    MemoryByteSource source(demo, n);
    void* chunk = nullptr;
    // With a mask of 0 no property is skipped, so missing bytes cannot hide behind one that was
    // left unread.
    EXPECT_EQ(LoadContainerTag(source, 0, 0, nullptr, &chunk), kQdkReadFault) << n;
  }
}

TEST(DemoPresentation, DumpOfDataKinds) {
  OwnedBlock chunk;
  CreateQdkObject(kTagIMAG, chunk.Address());
  // The first four bytes are the little-endian length 20, followed by 20 data bytes. The dump is
  // to show the first 16, up to 0C, and then the dots.
  const uint8_t picture[] = {20, 0, 0, 0, 0xFF, 0xD8, 0xFF, 0xE0, 1,  2,  3,  4,
                             5,  6, 7, 8, 9,    10,   11,   12,   13, 14, 15, 16};
  InsertTagParam(chunk.Address(), 22, picture);
  // Six bytes: two texts, each with its terminating zero, the last one supplied by the literal.
  OwnedBlock names(MakeQdkData("de\0en", 6));
  InsertTagParam(chunk.Address(), 6, static_cast<const void*>(names));
  std::string text;
  ASSERT_EQ(DumpQdk(chunk, static_cast<uint32_t>(OwnMemSize(chunk)), &text), kSuccess);
  EXPECT_NE(text.find("6: text list \"de\" \"en\""), std::string::npos) << text;
  EXPECT_NE(text.find("22: data 20 bytes: FF D8 FF E0 01 02 03 04 05 06 07 08 09 0A 0B 0C ..."), std::string::npos)
      << text;
  // The second dword, 12, equals the array's length, so the tag is what the refusal has to name.
  const uint8_t unknown[] = {'Z', 'Z', 'Z', 'Z', 12, 0, 0, 0, 0, 0, 0, 0};
  EXPECT_EQ(DumpQdk(unknown, sizeof unknown, &text), kFail);
  EXPECT_NE(text.find("unknown chunk tag"), std::string::npos);
}

}  // namespace
