// Presentation files: presentations written by mkqdk are opened and every page loads; the checks of
// the data start, the directory and the page chunks; every truncated prefix; embedded files;
// information and title; linked files and name resolution; the OS layer's files and folder walks.
#include "engine/presentation.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "base/os.h"
#include "engine/element.h"
#include "engine/engine.h"
#include "engine/script_host.h"
#include "tests/engine/engine_fakes.h"
#include "tests/engine/script_host_test_os.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"
#include "tools/mkqdk/mkqdk.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tools;
using namespace tests;

namespace fs = std::filesystem;

namespace {

const char kThreePages[] =
    "presentation\n"
    "  title \"Three pages\"\n"
    "  width 800\n"
    "  height 600\n"
    "  style 0x88\n"
    "  windowcolor 0x102030\n"
    "page One\n"
    "element UNIV\n"
    "  left 0.1\n  top 0.1\n  width 0.5\n  height 0.25\n  bgcolor 0xFF0000\n  link \"Two\"\n"
    "element UNIV\n"
    "  circle 0.5 0.5 0.1 0.1\n"
    "page Two\n"
    "element TEXT\n"
    "  texts 22 \"Hallo\"\n"
    "page Three\n"
    "embed Font.ttf font.bin\n";

// Compiles a description into presentation bytes held in a vector, so that tests can cut or patch
// copies of them. A build error is recorded as a test failure with the builder's message; if no
// block came back, the result is an empty vector instead of a read through null.
std::vector<uint8_t> Build(const std::string& text, const fs::path& base) {
  OwnedBlock block;
  std::string error;
  StatusCode built = BuildPresentationFromText(text, base.string(), LoadFile, block.Address(), &error);
  EXPECT_EQ(built, kSuccess) << error;
  if (block == nullptr) return {};
  return std::vector<uint8_t>(block.As<uint8_t>(), block.As<uint8_t>() + OwnMemSize(block));
}

// Loads every page and its objects; the number of objects, or -1 on the first failure.
int LoadAllPages(PresentationContext* context, const std::vector<std::string>& names) {
  int objects = 0;
  for (const std::string& name : names) {
    // Stays zero for a page without an object list; the object load is skipped then and the page
    // counts as loaded with no objects.
    uint64_t objectsOffset = 0;
    OwnedBlock page;
    if (LoadPageChunk(context, name.c_str(), &objectsOffset, page.Address()) != kSuccess) return -1;
    // LoadPageObjects is given an existing block of length zero to add to, not a null one.
    OwnedBlock children(OwnAllocMem(0));
    StatusCode loaded = objectsOffset != 0 ? LoadPageObjects(context, objectsOffset, children.Address()) : kSuccess;
    // Counting and destroying come before the status check, so that instances created ahead of a
    // failure are released through the context as well.
    objects += ElementCount(children);
    while (ElementCount(children) > 0) DestroyElementInstance(context, ElementAt(children, 0), children.Address());
    if (loaded != kSuccess) return -1;
  }
  return objects;
}

// Gives each test a fresh folder holding three.qdk, built from kThreePages, and keeps the same
// bytes in bytes_ for making damaged copies.
class PresentationTest : public ::testing::Test {
 protected:
  // The order matters: the fakes and the script OS are in place before a test opens anything, and
  // font.bin is written before Build, which embeds it.
  void SetUp() override {
    InstallFakes();
    SetEngineScriptOs(TestScriptOs());
    dir_ = MakeTempFolder("presentation-test");
    ASSERT_TRUE(WriteFileBytes(dir_ / "font.bin", "FONTBYTES"));
    bytes_ = Build(kThreePages, dir_);
    path_ = dir_ / "three.qdk";
    ASSERT_TRUE(WriteFileBytes(path_, bytes_));
  }
  void TearDown() override {
    SetEngineScriptOs(nullptr);
    RemoveFakes();
    // Removes whatever the test wrote as well, so damaged copies need no cleanup of their own.
    fs::remove_all(dir_);
  }
  fs::path dir_;
  fs::path path_;
  std::vector<uint8_t> bytes_;
};

TEST_F(PresentationTest, OpensAndLoadsEveryPage) {
  PresentationContext* context = OpenPresentation(kSourcePlainFile, path_.string().c_str());
  ASSERT_NE(context, nullptr);
  // The index is zero-based: three pages give 2.
  EXPECT_EQ(context->lastPageIndex, 2);
  // In a plain file the presentation begins at the first byte; one inside a program file has an
  // offset other than zero.
  EXPECT_EQ(context->dataOffset, 0u);
  EXPECT_EQ(QdkTagOf(context->presentationChunk), kTagAPPL);
  // Pages and files were left in the file.
  EXPECT_EQ(QueryTagParamExists(context->presentationChunk, kApplPages), nullptr);
  EXPECT_EQ(LoadAllPages(context, {"One", "Two", "Three"}), 3);
  // A presentation with scripts has a script state while it is open.
  EXPECT_NE(ScriptStateOf(context), nullptr);
  PresentationInfo info;
  ASSERT_EQ(GetPresentationInfo(context, &info), 1);
  EXPECT_EQ(info.width, 800u);
  EXPECT_EQ(info.height, 600u);
  EXPECT_EQ(info.style, 0x88u);
  EXPECT_EQ(info.background, 0x102030u);
  // Without a buffer the call returns the size needed, terminator included: "Three pages" is 11
  // characters, so 12.
  EXPECT_EQ(GetPresentationTitle(context, nullptr, 0), 12u);
  // Six bytes hold five characters and the terminator. The title is cut to "Three", still
  // terminated, and with a buffer the result is 1, not a length.
  char title[6];
  EXPECT_EQ(GetPresentationTitle(context, title, sizeof title), 1u);
  EXPECT_STREQ(title, "Three");
  EXPECT_EQ(FindPageIndex(context, "Two"), 1);
  ClosePresentation(context);
}

TEST_F(PresentationTest, PageNamesCompareExactly) {
  PresentationContext* context = OpenPresentation(kSourcePlainFile, path_.string().c_str());
  ASSERT_NE(context, nullptr);
  uint64_t objects = 0;
  OwnedBlock page;
  // "two" differs in case and "Tw" is a mere prefix; both count as missing. FindPageEntry follows
  // the same rule but answers kFail instead of the message number, and it accepts null for results
  // the caller does not want.
  EXPECT_EQ(LoadPageChunk(context, "two", &objects, page.Address()), kMsgPageMissing);
  EXPECT_EQ(LoadPageChunk(context, "Tw", &objects, page.Address()), kMsgPageMissing);
  EXPECT_EQ(FindPageEntry(context, "Two", nullptr, nullptr), kSuccess);
  EXPECT_EQ(FindPageEntry(context, "TWO", nullptr, nullptr), kFail);
  // An empty page has no object list.
  ASSERT_EQ(LoadPageChunk(context, "Three", &objects, page.Address()), kSuccess);
  EXPECT_EQ(objects, 0u);
  ClosePresentation(context);
}

TEST_F(PresentationTest, DefaultsWithoutProperties) {
  std::vector<uint8_t> bare = Build("presentation\npage P\n", dir_);
  ASSERT_TRUE(WriteFileBytes(dir_ / "bare.qdk", bare));
  PresentationContext* context = OpenPresentation(kSourcePlainFile, (dir_ / "bare.qdk").string().c_str());
  ASSERT_NE(context, nullptr);
  PresentationInfo info;
  // A value that is neither the default nor zero shows that the call itself writes 640.
  info.width = 1;
  GetPresentationInfo(context, &info);
  EXPECT_EQ(info.width, 640u);
  EXPECT_EQ(info.height, 480u);
  EXPECT_EQ(info.style, 0u);
  EXPECT_EQ(info.background, 0xFFFFFFFFu);
  // No title means a needed size of 0, not 1 for an empty string.
  EXPECT_EQ(GetPresentationTitle(context, nullptr, 0), 0u);
  EXPECT_EQ(GetPresentationInfo(nullptr, &info), 0);
  ClosePresentation(context);
}

TEST_F(PresentationTest, RefusesFilesThatDoNotStartWithAnApplChunk) {
  std::vector<uint8_t> side = bytes_;
  // Overwrites the four tag bytes at the start. SIDE is the tag of a page chunk, so a known tag in
  // the wrong place is refused just like the unknown ABCD below.
  std::memcpy(side.data(), "SIDE", 4);
  ASSERT_TRUE(WriteFileBytes(dir_ / "side.qdk", side));
  EXPECT_EQ(OpenPresentation(kSourcePlainFile, (dir_ / "side.qdk").string().c_str()), nullptr);
  std::vector<uint8_t> junk = bytes_;
  std::memcpy(junk.data(), "ABCD", 4);
  ASSERT_TRUE(WriteFileBytes(dir_ / "junk.qdk", junk));
  EXPECT_EQ(OpenPresentation(kSourcePlainFile, (dir_ / "junk.qdk").string().c_str()), nullptr);
  EXPECT_EQ(OpenPresentation(kSourcePlainFile, (dir_ / "missing.qdk").string().c_str()), nullptr);
  // A plain file is no program file.
  EXPECT_EQ(OpenPresentation(kSourceProgramFile, path_.string().c_str()), nullptr);
}

TEST_F(PresentationTest, NamesTheCauseWhenAPresentationCannotBeOpened) {
  std::vector<uint8_t> other = bytes_;
  std::memcpy(other.data(), "SIDE", 4);
  // The size word follows the four tag bytes, so index 4 is its low byte. The file then claims one
  // byte more than it has and counts as truncated.
  std::vector<uint8_t> oversized = bytes_;
  oversized[4] = static_cast<uint8_t>(oversized[4] + 1);  // the size word one more than the chunk
  // One input and the cause it must give. The tag is judged ahead of the length: "hello" with its
  // newline is 6 bytes and is no presentation, while the first 8 bytes of a real file carry the
  // right tag and are reported as truncated. The intact bytes opened as a program file fail for
  // want of a resource.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t source;
    OpenFailure cause;
  } cases[] = {
      {"empty", {}, kSourcePlainFile, OpenFailure::kEmpty},
      {"text", {'h', 'e', 'l', 'l', 'o', '\n'}, kSourcePlainFile, OpenFailure::kNotPresentation},
      {"another chunk", other, kSourcePlainFile, OpenFailure::kNotPresentation},
      {"header cut", std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + 8), kSourcePlainFile,
       OpenFailure::kTruncated},
      {"half", std::vector<uint8_t>(bytes_.begin(), bytes_.begin() + bytes_.size() / 2), kSourcePlainFile,
       OpenFailure::kTruncated},
      {"size word too large", oversized, kSourcePlainFile, OpenFailure::kTruncated},
      {"no resource", bytes_, kSourceProgramFile, OpenFailure::kNoResource},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::path path = dir_ / "bad.qdk";
    ASSERT_TRUE(WriteFileBytes(path, c.bytes));
    // Starts at kNone, so the expected cause can only come from the call.
    OpenFailure why = OpenFailure::kNone;
    EXPECT_EQ(OpenPresentation(c.source, path.string().c_str(), &why), nullptr);
    EXPECT_EQ(why, c.cause);
  }
  OpenFailure why = OpenFailure::kNone;
  EXPECT_EQ(OpenPresentation(kSourcePlainFile, (dir_ / "missing.qdk").string().c_str(), &why), nullptr);
  EXPECT_EQ(why, OpenFailure::kNotFound);
  // A folder exists but cannot be read as a file, which is told apart from a missing name.
  EXPECT_EQ(OpenPresentation(kSourcePlainFile, dir_.string().c_str(), &why), nullptr);
  EXPECT_EQ(why, OpenFailure::kCannotRead);
  // A good file reports no cause.
  why = OpenFailure::kOther;
  PresentationContext* context = OpenPresentation(kSourcePlainFile, path_.string().c_str(), &why);
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(why, OpenFailure::kNone);
  ClosePresentation(context);
}

TEST_F(PresentationTest, PageChunkMustMatchItsDirectoryEntry) {
  PresentationContext* context = OpenPresentation(kSourcePlainFile, path_.string().c_str());
  ASSERT_NE(context, nullptr);
  uint64_t offset = 0;
  uint32_t size = 0;
  // Takes the place of page Two from the intact file. As the data starts at byte 0 there, the
  // offset can be used directly as an index into bytes_.
  ASSERT_EQ(FindPageEntry(context, "Two", &offset, &size), kSuccess);
  ClosePresentation(context);
  // A patch relative to the start of the page chunk: at 0 lies its tag, at 4 the low byte of its
  // size. The patch length comes from strlen, so the bytes must not contain a zero; "\x01" changes
  // exactly one byte.
  struct Case {
    const char* what;
    size_t at;
    const char* bytes;
  } cases[] = {{"not a SIDE", 0, "UNIV"}, {"size differs", 4, "\x01"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> damaged = bytes_;
    std::memcpy(damaged.data() + offset + c.at, c.bytes, std::strlen(c.bytes));
    ASSERT_TRUE(WriteFileBytes(dir_ / "damaged.qdk", damaged));
    // Opening still succeeds, since the damage lies in a page chunk and is noticed when that page
    // is loaded.
    PresentationContext* d = OpenPresentation(kSourcePlainFile, (dir_ / "damaged.qdk").string().c_str());
    ASSERT_NE(d, nullptr);
    uint64_t objects = 0;
    OwnedBlock page;
    EXPECT_EQ(LoadPageChunk(d, "Two", &objects, page.Address()), kMsgPageReadError);
    // A failed load must leave the caller's block null, with no half-checked page in it.
    EXPECT_EQ(page.Get(), nullptr);
    ClosePresentation(d);
  }
}

TEST_F(PresentationTest, ObjectChunksSmallerThanTheirHeaderEndTheWalk) {
  PresentationContext* context = OpenPresentation(kSourcePlainFile, path_.string().c_str());
  ASSERT_NE(context, nullptr);
  uint64_t objects = 0;
  OwnedBlock page;
  // Needed for the offset of page One's object list, which the loop below patches.
  ASSERT_EQ(LoadPageChunk(context, "One", &objects, page.Address()), kSuccess);
  ClosePresentation(context);
  // 0, 8 and 11 are too small for a chunk header; 0xFFFFFFF0 reaches far past the file. A walk
  // that trusted them could stand still at 0, or step back 16 bytes if the large value were added
  // in 32 bits.
  for (uint32_t badSize : {0u, 8u, 11u, 0xFFFFFFF0u}) {
    std::vector<uint8_t> damaged = bytes_;
    // Skips the four bytes at the head of the list and the first chunk's tag, then writes the size
    // with its low byte first: 11 becomes 0B 00 00 00.
    for (int i = 0; i < 4; ++i) damaged[objects + 4 + 4 + i] = static_cast<uint8_t>(badSize >> (8 * i));
    ASSERT_TRUE(WriteFileBytes(dir_ / "small.qdk", damaged));
    PresentationContext* d = OpenPresentation(kSourcePlainFile, (dir_ / "small.qdk").string().c_str());
    ASSERT_NE(d, nullptr);
    OwnedBlock children(OwnAllocMem(0));
    // The bad size is an error, not an early end of the list, and no instance remains from the
    // attempt.
    EXPECT_EQ(LoadPageObjects(d, objects, children.Address()), kMsgPageReadError) << badSize;
    EXPECT_EQ(ElementCount(children), 0);
    ClosePresentation(d);
  }
}

TEST_F(PresentationTest, EveryTruncatedPrefixFailsCleanly) {
  // Runs from the empty file to one byte short of the whole. Refusal at opening and failure at a
  // page are both accepted; what must not happen is that all three pages load from a shortened
  // file.
  for (size_t length = 0; length < bytes_.size(); ++length) {
    std::vector<uint8_t> prefix(bytes_.begin(), bytes_.begin() + static_cast<long>(length));
    ASSERT_TRUE(WriteFileBytes(dir_ / "cut.qdk", prefix));
    PresentationContext* context = OpenPresentation(kSourcePlainFile, (dir_ / "cut.qdk").string().c_str());
    if (context == nullptr) continue;
    // Whatever opened must refuse the pages that are cut off.
    EXPECT_EQ(LoadAllPages(context, {"One", "Two", "Three"}), -1) << length;
    ClosePresentation(context);
  }
}

TEST_F(PresentationTest, HostedAndFilelessKinds) {
  // A hosted presentation has no path and no file of its own; its information comes from the
  // platform hook.
  PresentationContext* hosted = OpenPresentation(kSourceHosted, nullptr);
  ASSERT_NE(hosted, nullptr);
  EXPECT_EQ(hosted->file, nullptr);
  // A marker value: for a hosted presentation any name is reported as found and the offset is left
  // untouched.
  uint64_t offset = 77;
  EXPECT_EQ(FindPageEntry(hosted, "any", &offset, nullptr), kSuccess);
  EXPECT_EQ(offset, 77u);
  // The unusual result 7 shows that the host's answer is handed through as it is, not turned into
  // 1.
  FakePlatform().hostDisplayInfo = [](void*, PresentationInfo* info) {
    info->width = 1;
    return 7;
  };
  PresentationInfo info;
  EXPECT_EQ(GetPresentationInfo(hosted, &info), 7);
  EXPECT_EQ(info.width, 1u);
  // Puts the default hook back, taken from a fresh EnginePlatform, so that the lambda does not
  // stay behind in the fake platform.
  FakePlatform().hostDisplayInfo = EnginePlatform{}.hostDisplayInfo;
  EXPECT_EQ(GetPresentationTitle(hosted, nullptr, 0), 0u);
  // No script state for kinds 4 and 6.
  EXPECT_EQ(ScriptStateOf(hosted), nullptr);
  ClosePresentation(hosted);
  PresentationContext* noFile = OpenPresentation(kSourceNoFile, nullptr);
  EXPECT_EQ(ScriptStateOf(noFile), nullptr);
  ClosePresentation(noFile);
}

TEST_F(PresentationTest, LinkedFilesResolveAgainstThePresentationFolder) {
  fs::create_directories(dir_ / "sub");
  ASSERT_TRUE(WriteFileBytes(dir_ / "sub" / "a.txt", "linked"));
  ASSERT_TRUE(WriteFileBytes(dir_ / "empty.txt", ""));
  PresentationContext* context = OpenPresentation(kSourcePlainFile, path_.string().c_str());
  ASSERT_NE(context, nullptr);
  OwnedBlock block;
  uint32_t size = 0;
  // Both kinds of slash work in a linked name, and ".." is folded, as "sub/../empty.txt" shows
  // below.
  ASSERT_EQ(LoadLinkedFile(context, "sub\\a.txt", block.Address(), &size), kSuccess);
  EXPECT_EQ(std::string(block.As<char>(), size), "linked");
  // Gives up the loaded file before the block's address is handed out again.
  block.Reset();
  ASSERT_EQ(LoadLinkedFile(context, "sub/../empty.txt", block.Address(), &size), kSuccess);
  // An empty file is a success with a block of size 0; a null block would mean that nothing was
  // loaded.
  EXPECT_NE(block.Get(), nullptr);
  EXPECT_EQ(size, 0u);
  block.Reset();
  EXPECT_EQ(LoadLinkedFile(context, "nothere.txt", block.Address(), &size), kMsgLinkedFileMissing);
  // A null name is a caller's error and gives kFail, while a name of 300 characters is reported
  // like a file that is not there.
  EXPECT_EQ(LoadLinkedFile(context, nullptr, block.Address(), &size), kFail);
  EXPECT_EQ(LoadLinkedFile(context, std::string(300, 'a').c_str(), block.Address(), &size), kMsgLinkedFileMissing);
  // The control's presentations fetch through the host.
  struct Provider : HostFileProvider {
    std::string root;
    // Writes a local path for any name, but reports success for a.txt alone: for b.txt the status
    // decides, although the buffer has been filled.
    StatusCode DownloadLinkedFile(const char* name, char* local, uint32_t size) override {
      std::string path = root + "/sub/" + name;
      std::snprintf(local, size, "%s", path.c_str());
      return std::string(name) == "a.txt" ? kSuccess : 20260;
    }
  } provider;
  provider.root = dir_.string();
  // Switches the open context to the control's kind, so the next loads ask the provider instead of
  // resolving against the presentation's folder. The provider is passed by address and outlives
  // the context, which is closed before the function ends.
  context->source = kSourceControlFile;
  SetHostFileProvider(context, &provider);
  ASSERT_EQ(LoadLinkedFile(context, "a.txt", block.Address(), &size), kSuccess);
  block.Reset();
  EXPECT_EQ(LoadLinkedFile(context, "b.txt", block.Address(), &size), kMsgLinkedFileMissing);
  ClosePresentation(context);
}

// An untrusted presentation brings no linked file larger than kMaxUntrustedLinkedFileBytes into
// memory (refused before anything is allocated); a trusted one is not bound by it.
TEST_F(PresentationTest, UntrustedLinkedFilesAreBounded) {
  ASSERT_TRUE(WriteFileBytes(dir_ / "big.bin", "x"));
  ASSERT_TRUE(WriteFileBytes(dir_ / "edge.bin", "x"));
  // One byte over the limit, and below a file exactly at it, to pin down the boundary. The sum is
  // formed in 64 bits, and resizing spares writing the contents.
  std::filesystem::resize_file(dir_ / "big.bin", uint64_t{kMaxUntrustedLinkedFileBytes} + 1);
  std::filesystem::resize_file(dir_ / "edge.bin", kMaxUntrustedLinkedFileBytes);
  struct Provider : HostFileProvider {
    std::string root;
    bool trusted = false;
    // Succeeds for either file, so a refusal comes from the size limit and not from the download.
    StatusCode DownloadLinkedFile(const char* name, char* local, uint32_t size) override {
      std::snprintf(local, size, "%s/%s", root.c_str(), name);
      return kSuccess;
    }
    bool Trusted() const override { return trusted; }
  };
  for (bool trusted : {false, true}) {
    Provider provider;
    provider.root = dir_.string();
    provider.trusted = trusted;
    PresentationContext* context = OpenPresentation(kSourceControlFile, path_.string().c_str());
    ASSERT_NE(context, nullptr);
    EXPECT_FALSE(context->trusted);  // a control's presentation is untrusted until its provider says otherwise
    // Setting the provider is what carries its trust into the context, so it must precede the
    // first linked load.
    SetHostFileProvider(context, &provider);
    EXPECT_EQ(context->trusted, trusted);
    OwnedBlock block;
    uint32_t size = 0;
    if (trusted) {
      ASSERT_EQ(LoadLinkedFile(context, "big.bin", block.Address(), &size), kSuccess);
      EXPECT_EQ(size, kMaxUntrustedLinkedFileBytes + 1);
    } else {
      // The refusal looks like a missing file to the caller, and the block stays null.
      EXPECT_EQ(LoadLinkedFile(context, "big.bin", block.Address(), &size), kMsgLinkedFileMissing);
      EXPECT_EQ(block.Get(), nullptr);
      // The limit is inclusive: a file of exactly that size still loads.
      ASSERT_EQ(LoadLinkedFile(context, "edge.bin", block.Address(), &size), kSuccess);
      EXPECT_EQ(size, kMaxUntrustedLinkedFileBytes);
    }
    ClosePresentation(context);
  }
}

// A base folder, a name relative to it or absolute, and the full path expected from the two.
struct PathCase {
  const char* folder;
  const char* name;
  const char* expected;
};

TEST(CombinePathTest, FormsFullPathNames) {
  // The rules behind the rows: slashes become backslashes, doubled ones merge, dots at the end of
  // a part go and a trailing backslash stays. ".." stops at the root: from C:\base the first one
  // removes "base" and two more change nothing, giving C:\a.txt. For a network name the root is
  // server plus share, so two of them after \\server\share\dir remove just "dir". A name with its
  // own drive or share ignores the folder.
  const PathCase cases[] = {
      {"C:\\base", "a.txt", "C:\\base\\a.txt"},
      {"C:\\base\\", "sub\\a.txt", "C:\\base\\sub\\a.txt"},
      {"C:\\base", "sub/a.txt", "C:\\base\\sub\\a.txt"},
      {"C:\\base\\deep", "..\\a.txt", "C:\\base\\a.txt"},
      {"C:\\base", "..\\..\\..\\a.txt", "C:\\a.txt"},
      {"C:\\base", ".\\a.txt", "C:\\base\\a.txt"},
      {"C:\\base", "a\\\\b.txt", "C:\\base\\a\\b.txt"},
      {"C:\\base", "\\root.txt", "C:\\root.txt"},
      {"C:\\base", "name.", "C:\\base\\name"},
      {"C:\\base", "dir.\\x", "C:\\base\\dir\\x"},
      {"C:\\base", "sub\\", "C:\\base\\sub\\"},
      {"C:\\", "..", "C:\\"},
      {"\\\\server\\share\\dir", "..\\..\\x", "\\\\server\\share\\x"},
      {"/tmp/x", "y/z", "\\tmp\\x\\y\\z"},
      {"/tmp/x", "/abs/y", "\\abs\\y"},
      {"C:\\base", "D:\\other\\..\\y.txt", "D:\\y.txt"},
      {"C:\\base", "\\\\srv\\share\\y.txt", "\\\\srv\\share\\y.txt"},
  };
  for (const PathCase& c : cases) {
    char result[kMaxPathLength];
    ASSERT_TRUE(CombinePath(c.folder, c.name, result, sizeof result)) << c.folder << " " << c.name;
    EXPECT_STREQ(result, c.expected) << c.folder << " " << c.name;
  }
  // Eight bytes are just enough for C:\base and its terminator, not for a name after it. The call
  // fails and leaves an empty string, not a cut path.
  char small[8];
  EXPECT_FALSE(CombinePath("C:\\base", "toolong.txt", small, sizeof small));
  EXPECT_EQ(small[0], 0);
}

TEST(ResolvePathTest, DrivesAndNetworkNamesStayUnchanged) {
  InstallFakes();
  PresentationContext context;
  char name[] = "C:\\pres\\show.qdk";
  context.fileName = name;
  char result[kMaxPathLength];
  // A name with a drive is copied as written: its ".." stays, whereas CombinePath folds it. A
  // relative name is joined to the folder part of fileName, here C:\pres.
  EXPECT_EQ(ResolvePath(&context, "D:\\x\\..\\y.jpg", result), 1);
  EXPECT_STREQ(result, "D:\\x\\..\\y.jpg");
  EXPECT_EQ(ResolvePath(&context, "\\\\srv\\s\\y.jpg", result), 1);
  EXPECT_STREQ(result, "\\\\srv\\s\\y.jpg");
  EXPECT_EQ(ResolvePath(&context, "pics\\y.jpg", result), 1);
  EXPECT_STREQ(result, "C:\\pres\\pics\\y.jpg");
  // A name that is too long gives 0 instead of a shortened path.
  EXPECT_EQ(ResolvePath(&context, std::string(270, 'x').c_str(), result), 0);
  // Drops the pointer to the local array, which the context does not own.
  context.fileName = nullptr;
  RemoveFakes();
}

TEST(FileLayerTest, LoadAndSaveFiles) {
  fs::path dir = MakeTempFolder("files-test");
  std::string target = (dir / "out.bin").string();
  EXPECT_EQ(SaveFile(target.c_str(), "abc", 3), kSuccess);
  // No file with the extra ending .tmp may remain beside the target after a save.
  EXPECT_FALSE(fs::exists(target + ".tmp"));
  OwnedBlock block;
  uint32_t size = 0;
  ASSERT_EQ(LoadFile(target.c_str(), block.Address(), &size), kSuccess);
  EXPECT_EQ(std::string(block.As<char>(), size), "abc");
  block.Reset();
  // Saving nothing replaces the three old bytes with an empty file, which then loads as a block of
  // size 0, not as null.
  EXPECT_EQ(SaveFile(target.c_str(), "", 0), kSuccess);
  ASSERT_EQ(LoadFile(target.c_str(), block.Address(), nullptr), kSuccess);
  EXPECT_NE(block.Get(), nullptr);
  EXPECT_EQ(OwnMemSize(block), 0);
  block.Reset();
  EXPECT_EQ(LoadFile(nullptr, block.Address(), nullptr), kInvalidArg);
  EXPECT_EQ(LoadFile(target.c_str(), nullptr, nullptr), kInvalidArg);
  EXPECT_EQ(LoadFile((dir / "missing").string().c_str(), block.Address(), nullptr), kErrorFileNotFound);
  EXPECT_EQ(SaveFile(nullptr, "x", 1), kInvalidArg);
  // Missing parent folders are not created. The test asks for a failure without fixing its code.
  EXPECT_NE(SaveFile((dir / "no" / "such" / "folder.bin").string().c_str(), "x", 1), kSuccess);
  fs::remove_all(dir);
}

TEST(FileLayerTest, WalksKeepTheCurrentFolderAndStopAtTheDepthLimit) {
  fs::path dir = MakeTempFolder("walk-test");
  ASSERT_TRUE(WriteFileBytes(dir / "a.ttf", "1"));
  // The upper-case ending must match "*.ttf" too, while folder.ttf below has a matching name but
  // is a folder and must not be listed as a file.
  ASSERT_TRUE(WriteFileBytes(dir / "B.TTF", "2"));
  ASSERT_TRUE(WriteFileBytes(dir / "c.txt", "3"));
  fs::create_directories(dir / "folder.ttf");
  // Makes a chain of kMaxFolderDepth + 5 folders, five deeper than the walk may go.
  fs::path deep = dir / "d";
  for (int i = 0; i < kMaxFolderDepth + 4; ++i) deep /= "d";
  fs::create_directories(deep);
  fs::path before = fs::current_path();
  std::vector<std::string> found;
  // The result is 1 although two files match, and 0 when none does, so it is no count;
  // ForEachSubfolder below does count and gives 2.
  EXPECT_EQ(ForEachFile(
                dir.string().c_str(), "*.ttf",
                [](const char* path, void* user) {
                  static_cast<std::vector<std::string>*>(user)->push_back(fs::path(path).filename().string());
                  return 1;
                },
                &found),
            1);
  // The order of a folder listing is not fixed. After sorting, upper case comes first, so "B.TTF"
  // stands before "a.ttf".
  std::sort(found.begin(), found.end());
  EXPECT_EQ(found, (std::vector<std::string>{"B.TTF", "a.ttf"}));
  EXPECT_EQ(ForEachFile(
                dir.string().c_str(), "*.none", [](const char*, void*) { return 1; }, nullptr),
            0);
  EXPECT_EQ(ForEachSubfolder(
                dir.string().c_str(), [](const char*, void*) { return 1; }, nullptr),
            2);
  int32_t deepest = 0;
  int32_t count = ForEachSubfolderRecursive(
      dir.string().c_str(),
      [](const char*, void* user, int32_t depth) {
        int32_t* d = static_cast<int32_t*>(user);
        *d = std::max(*d, depth);
        return 1;
      },
      &deepest, 0);
  // Depth starts at 0 for the direct subfolders, so the last level visited is one less than the
  // limit.
  EXPECT_EQ(deepest, kMaxFolderDepth - 1);
  EXPECT_EQ(count, kMaxFolderDepth + 1);  // folder.ttf and d ... down to the limit
  EXPECT_EQ(fs::current_path(), before);
  // "*.*" also matches a name without a dot. Case is ignored, and the pattern must cover the whole
  // name: "a?c" uses up "abc" and leaves the d of "abcd".
  EXPECT_TRUE(MatchFilePattern("*.*", "noext"));
  EXPECT_TRUE(MatchFilePattern("a?c*", "ABCdef"));
  EXPECT_FALSE(MatchFilePattern("a?c", "abcd"));
  fs::remove_all(dir);
}

#ifndef _WIN32
TEST(FileLayerTest, RecursiveWalksDoNotFollowLinks) {
  fs::path dir = MakeTempFolder("link-test");
  fs::create_directories(dir / "real" / "inner");
  // The link leads back to the starting folder; a walk that entered it would meet the same tree
  // again and report more than three folders.
  fs::create_directory_symlink(dir, dir / "real" / "loop");
  int32_t count = ForEachSubfolderRecursive(
      dir.string().c_str(), [](const char*, void*, int32_t) { return 1; }, nullptr, 0);
  EXPECT_EQ(count, 3);  // real, real/inner, real/loop (reported, not entered)
  fs::remove_all(dir);
}

TEST_F(PresentationTest, ProgramFilesOfBothArchitecturesOpen) {
  fs::path rc = dir_ / "res.rc";
  // Stores the presentation as a resource with the neutral language; german.rc differs in the
  // language alone, and that variant must not be found.
  ASSERT_TRUE(WriteFileBytes(rc, "LANGUAGE 0,0\nPRESENTATION RCDATA \"three.qdk\"\n"));
  ASSERT_TRUE(WriteFileBytes(dir_ / "german.rc", "LANGUAGE 7,1\nPRESENTATION RCDATA \"three.qdk\"\n"));
  ASSERT_TRUE(WriteFileBytes(dir_ / "app.c", "int main(void) { return 0; }\n"));
  int built = 0;
  for (const char* arch : {"i686", "x86_64"}) {
    for (const char* rcName : {"res", "german"}) {
      std::string prefix = std::string(arch) + "-w64-mingw32-";
      std::string exe = (dir_ / (std::string(arch) + "-" + rcName + ".exe")).string();
      // Changes into the folder first, because the resource script names three.qdk without a path.
      // windres turns the script into an object file, which gcc links into the program.
      std::string cmd = "cd '" + dir_.string() + "' && " + prefix + "windres " + rcName + ".rc -O coff -o " + rcName +
                        "-" + arch + ".o && " + prefix + "gcc app.c " + rcName + "-" + arch + ".o -o '" + exe +
                        "' >/dev/null 2>&1";
      // A failing command, such as an absent cross compiler, leaves out this combination without
      // failing the test.
      if (std::system(cmd.c_str()) != 0) continue;
      ++built;
      bool german = std::string(rcName) == "german";
      for (uint32_t source : {kSourceProgramFile, kSourceScreenSaver}) {
        PresentationContext* context = OpenPresentation(source, exe.c_str());
        if (german) {
          EXPECT_EQ(context, nullptr) << exe;
          continue;
        }
        ASSERT_NE(context, nullptr) << exe;
        // The data lies somewhere inside the program file, so page offsets count from there; that
        // all three objects load shows the shift is applied.
        EXPECT_NE(context->dataOffset, 0u);
        EXPECT_EQ(LoadAllPages(context, {"One", "Two", "Three"}), 3);
        ClosePresentation(context);
      }
    }
  }
  // With no program built nothing was checked, so the test reports itself as skipped, not passed.
  if (built == 0) GTEST_SKIP() << "no MinGW resource compiler";
}
#endif

}  // namespace
