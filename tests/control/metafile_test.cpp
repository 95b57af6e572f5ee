// The clip element's metafiles: the checks of Windows and enhanced metafiles (damaged headers and
// records as a table, every truncated prefix refused), the picture extents of placeable files
// (and zero units per inch played as a plain metafile), the natural size of enhanced metafiles,
// files written by LibreOffice (skipped without soffice), and the clip element over a recording
// system side: kinds, the placeholder and built-in pictures, linked files, painting and changes.
#include "control/metafile.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "control/metafile_element.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "tests/control/element_chunk_util.h"
#include "tests/control/metafile_fixtures.h"
#include "tests/engine/engine_fakes.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"
#include "tests/support/wait.h"

using namespace base;
using namespace qdk;
using namespace engine;
using namespace control;
using namespace control::metafile_test;
using namespace tests;

namespace fs = std::filesystem;

namespace {

// Callers that only want the error code leave out `bits`, and the description goes into a local
// that is dropped.
MetafileError Read(const std::vector<uint8_t>& bytes, uint32_t kind, MetafileBits* bits = nullptr) {
  MetafileBits local;
  return ReadMetafile(bytes.data(), static_cast<uint32_t>(bytes.size()), kind, bits != nullptr ? bits : &local);
}

// Overwrites four existing bytes, low byte first. The vector does not grow, so at + 3 must lie
// inside it.
void Store32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

TEST(MetafileCheckTest, WellFormedFilesAreDescribed) {
  MetafileBits bits;
  const std::vector<uint8_t> wmf = WindowsMetafile();
  ASSERT_EQ(Read(wmf, kClipWindowsMetafile, &bits), MetafileError::kNone);
  EXPECT_EQ(bits.kind, kClipWindowsMetafile);
  EXPECT_EQ(bits.size, wmf.size());
  EXPECT_FALSE(bits.placeable);

  const std::vector<uint8_t> placeable = Placeable(wmf, 0, 0, 1440, 720, 1440);
  ASSERT_EQ(Read(placeable, kClipWindowsMetafile, &bits), MetafileError::kNone);
  EXPECT_TRUE(bits.placeable);
  // The description points into the caller's buffer just behind the placeable header; nothing is
  // copied, so the vector has to outlive `bits`. The size likewise counts the bare metafile only.
  EXPECT_EQ(bits.bits, placeable.data() + kPlaceableHeaderSize);
  EXPECT_EQ(bits.size, wmf.size());
  EXPECT_EQ(bits.unitsPerInch, 1440);

  const std::vector<uint8_t> emf = EnhancedMetafile();
  ASSERT_EQ(Read(emf, kClipEnhancedMetafile, &bits), MetafileError::kNone);
  EXPECT_EQ(bits.size, emf.size());
  int32_t w = 0, h = 0;
  EnhancedMetafileSize(bits, &w, &h);
  // The frame is in 0.01 mm and is scaled by the header's reference device: 5000 is 50 mm, times
  // 1000 pixels over 250 mm gives 200. The height is 25 mm times 500 over 125, which gives 100.
  EXPECT_EQ(w, 200);  // 50 mm at 1000 pixels per 250 mm
  EXPECT_EQ(h, 100);

  EXPECT_EQ(DetectMetafileKind(emf.data(), static_cast<uint32_t>(emf.size())), kClipEnhancedMetafile);
  EXPECT_EQ(DetectMetafileKind(wmf.data(), static_cast<uint32_t>(wmf.size())), kClipWindowsMetafile);
  // Three bytes cannot hold the four-byte record type of an enhanced header, so detection falls
  // back to the Windows kind. Detection only picks a reader; ReadMetafile still has to refuse such
  // data.
  EXPECT_EQ(DetectMetafileKind(emf.data(), 3), kClipWindowsMetafile);
}

TEST(MetafileCheckTest, ExtentsOfPlaceableAndPlainFiles) {
  const std::vector<uint8_t> wmf = WindowsMetafile();
  struct Case {
    std::vector<uint8_t> bytes;
    int32_t x, y;
  };
  // Placeable extents are box / units per inch * 2540, so 720 / 1440 gives 1270. The second box is
  // measured by its differences, 48 - -48 = 96 and 58 - 10 = 48, which gives the same picture
  // size. Without a usable scale the extents come from the element's pixels times 256.
  const Case cases[] = {
      // One inch by half an inch: 2540 x 1270 hundredths of a millimetre (its own aspect).
      {Placeable(wmf, 0, 0, 1440, 720, 1440), 2540, 1270},
      // A box not at the origin, 96 units per inch.
      {Placeable(wmf, -48, 10, 48, 58, 96), 2540, 1270},
      // Zero units per inch: played as a plain metafile, stretched (the element is 120 x 80).
      {Placeable(wmf, 0, 0, 1440, 720, 0), 120 * 256, 80 * 256},
      {wmf, 120 * 256, 80 * 256},
  };
  for (const Case& c : cases) {
    MetafileBits bits;
    ASSERT_EQ(Read(c.bytes, kClipWindowsMetafile, &bits), MetafileError::kNone);
    int32_t x = 0, y = 0;
    // 120 x 80 is the element's size. It must not influence the two placeable cases with a real
    // scale, and must decide the other two alone.
    WindowsMetafileExtents(bits, 120, 80, &x, &y);
    EXPECT_EQ(x, c.x);
    EXPECT_EQ(y, c.y);
  }
}

TEST(MetafileCheckTest, DamagedFilesAreRefused) {
  const std::vector<uint8_t> wmf = WindowsMetafile();
  const std::vector<uint8_t> emf = EnhancedMetafile();
  // Each damaged case but the last two changes a single field of a well-formed file, so the
  // expected error can only come from the check of that field. `what` names the case in a failure
  // message.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    uint32_t kind;
    MetafileError error;
  };
  std::vector<Case> cases;
  // Returns a fresh copy of the good file with one field at byte offset `at` replaced. A width of
  // 2 writes 16 bits, anything else 32.
  auto wmfWith = [&](size_t at, uint32_t v, int width) {
    std::vector<uint8_t> b = wmf;
    if (width == 2) {
      b[at] = static_cast<uint8_t>(v);
      b[at + 1] = static_cast<uint8_t>(v >> 8);
    } else {
      Store32(&b, at, v);
    }
    return b;
  };
  auto emfWith = [&](size_t at, uint32_t v) {
    std::vector<uint8_t> b = emf;
    Store32(&b, at, v);
    return b;
  };
  // The offsets follow the header that WindowsMetafile writes: type at byte 0, header words at 2,
  // version at 4, file size in words at 6, and the first record at 18.
  cases.push_back({"wmf type 3", wmfWith(0, 3, 2), kClipWindowsMetafile, MetafileError::kBadHeader});
  cases.push_back({"wmf header words 8", wmfWith(2, 8, 2), kClipWindowsMetafile, MetafileError::kBadHeader});
  cases.push_back({"wmf version 0x200", wmfWith(4, 0x200, 2), kClipWindowsMetafile, MetafileError::kBadHeader});
  cases.push_back(
      {"wmf size beyond the data", wmfWith(6, 0x7FFFFFFF, 4), kClipWindowsMetafile, MetafileError::kTruncated});
  // The size field counts words. The whole file has 19 (38 bytes) and the header alone 9, so a
  // size of 4 contradicts the header, while the huge one above is merely more than the data holds.
  cases.push_back({"wmf size below the header", wmfWith(6, 4, 4), kClipWindowsMetafile, MetafileError::kBadHeader});
  // A record needs at least 3 words, two for its size and one for its function. A smaller size
  // could also keep a walk over the records from advancing properly.
  cases.push_back({"wmf record of 2 words", wmfWith(18, 2, 4), kClipWindowsMetafile, MetafileError::kBadRecord});
  // Guards the arithmetic too: in 32 bits, 0xFFFFFFFF words doubled and added to offset 18 wrap
  // round to 16, which would look like a position inside the file.
  cases.push_back(
      {"wmf record of 4 G words", wmfWith(18, 0xFFFFFFFF, 4), kClipWindowsMetafile, MetafileError::kTruncated});
  // The last two bytes are the end record's function number. With another number there the sizes
  // still add up, but the records run out without an end.
  cases.push_back(
      {"wmf without end record", wmfWith(wmf.size() - 2, 0x0127, 2), kClipWindowsMetafile, MetafileError::kNoEnd});
  // In the enhanced header the record type is at byte 0, the header size at 4, the signature at 40
  // and the file size in bytes at 48. The first record after the header starts at 108, with its
  // size at 112.
  cases.push_back({"emf signature", emfWith(40, 0x20202020), kClipEnhancedMetafile, MetafileError::kBadHeader});
  cases.push_back({"emf header type", emfWith(0, 2), kClipEnhancedMetafile, MetafileError::kBadHeader});
  // 84 is a multiple of 4, so this case fails for being shorter than the 108 bytes the reader asks
  // for. The next one, 110, is long enough and fails for its alignment alone.
  cases.push_back({"emf header of 84 bytes", emfWith(4, 84), kClipEnhancedMetafile, MetafileError::kBadHeader});
  cases.push_back(
      {"emf header size not a multiple of 4", emfWith(4, 110), kClipEnhancedMetafile, MetafileError::kBadHeader});
  // The file has 128 bytes, a header of 108 and an end record of 20. 4096 claims more than there
  // is, and 100 below it claims less than the header itself.
  cases.push_back({"emf bytes beyond the data", emfWith(48, 4096), kClipEnhancedMetafile, MetafileError::kTruncated});
  cases.push_back({"emf bytes below the header", emfWith(48, 100), kClipEnhancedMetafile, MetafileError::kBadHeader});
  // Type and size already take 8 bytes, so a record of 4 cannot exist.
  cases.push_back({"emf record of 4 bytes", emfWith(112, 4), kClipEnhancedMetafile, MetafileError::kBadRecord});
  // 0x7FFFFFF0 is a multiple of 4, which leaves the length as the only thing wrong with it.
  cases.push_back(
      {"emf record past the end", emfWith(112, 0x7FFFFFF0), kClipEnhancedMetafile, MetafileError::kTruncated});
  // Type 14 at byte 108 marks the end record. Under another type the same 20 bytes pass as an
  // ordinary record that reaches the end of the file.
  cases.push_back({"emf without end record", emfWith(108, 0x27), kClipEnhancedMetafile, MetafileError::kNoEnd});
  cases.push_back(
      {"placeable header alone", Placeable({}, 0, 0, 10, 10, 96), kClipWindowsMetafile, MetafileError::kTruncated});
  // An empty vector may hand over a null data pointer with size 0, so the size has to be checked
  // before any byte is read.
  cases.push_back({"empty", {}, kClipWindowsMetafile, MetafileError::kTruncated});
  for (const Case& c : cases) {
    EXPECT_EQ(Read(c.bytes, c.kind), c.error) << c.what;
  }
}

// The size fields inside the files keep their full values, so any missing byte contradicts them.
// The lengths run from 0 to one short of the whole file: 38 bytes plain, 60 placeable and 128
// enhanced.
TEST(MetafileCheckTest, EveryTruncatedPrefixIsRefused) {
  const std::vector<uint8_t> wmf = WindowsMetafile();
  const std::pair<std::vector<uint8_t>, uint32_t> files[] = {
      {wmf, kClipWindowsMetafile},
      {Placeable(wmf, 0, 0, 100, 50, 96), kClipWindowsMetafile},
      {EnhancedMetafile(), kClipEnhancedMetafile},
  };
  for (const auto& [bytes, kind] : files) {
    for (size_t n = 0; n < bytes.size(); ++n) {
      // A separate copy of just n bytes, rather than the full buffer with a smaller size, lets a
      // memory checker notice a read beyond the prefix.
      std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_NE(Read(prefix, kind), MetafileError::kNone) << n << " of " << bytes.size();
    }
  }
}

// --- LibreOffice's files ---

bool HaveSoffice() { return std::system("command -v soffice > /dev/null 2>&1") == 0; }

// A drawing converted by LibreOffice into each of `extensions` (wmf, emf), in one profile (made by the
// first start): empty files when soffice cannot convert drawings, a failure when it did not finish
// in its time.
std::vector<std::vector<uint8_t>> LibreOfficeFiles(std::initializer_list<const char*> extensions) {
  const fs::path folder = UniqueTempPath("sandrel-metafile");
  fs::create_directories(folder);
  const fs::path svg = folder / "drawing.svg";
  WriteFileBytes(svg.string(), std::vector<uint8_t>([] {
                   const std::string s =
                       "<svg xmlns='http://www.w3.org/2000/svg' width='200' height='100'>"
                       "<rect width='200' height='100' fill='#ffffff'/>"
                       "<rect x='10' y='10' width='80' height='60' fill='#ff0000'/>"
                       "<ellipse cx='150' cy='50' rx='40' ry='30' fill='#0000ff'/></svg>";
                   return std::vector<uint8_t>(s.begin(), s.end());
                 }()));
  std::vector<std::vector<uint8_t>> files;
  for (const char* extension : extensions) {
    // soffice writes its result into the current directory, hence the cd. HOME points at the same
    // folder, so the profile is created there and removed with it, and the user's own profile
    // stays untouched.
    const std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() + "' " + kToolDeadline +
                                "soffice --headless --convert-to " + extension + " drawing.svg > /dev/null 2>&1";
    const int code = ExitCode(std::system(command.c_str()));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and this function has to
    // return one.
    EXPECT_FALSE(ToolTimedOut(code)) << "soffice did not convert the drawing in its time";
    // A failed conversion still adds an empty entry, so the results stay in the order of
    // `extensions` and the caller can index them.
    files.push_back(code == 0 ? ReadFileBytes((folder / (std::string("drawing.") + extension)).string())
                              : std::vector<uint8_t>());
  }
  fs::remove_all(folder);
  return files;
}

TEST(MetafileLibreOfficeTest, ConvertedDrawingsAreAccepted) {
  if (!HaveSoffice()) GTEST_SKIP() << "LibreOffice (soffice) is not installed";
  const std::vector<std::vector<uint8_t>> files = LibreOfficeFiles({"wmf", "emf"});
  const std::vector<uint8_t>& wmf = files[0];
  const std::vector<uint8_t>& emf = files[1];
  if (wmf.empty() || emf.empty()) GTEST_SKIP() << "soffice cannot convert drawings (libreoffice-draw missing)";
  MetafileBits bits;
  ASSERT_EQ(Read(wmf, DetectMetafileKind(wmf.data(), static_cast<uint32_t>(wmf.size())), &bits), MetafileError::kNone);
  ASSERT_TRUE(bits.placeable);
  int32_t x = 0, y = 0;
  // With an element of 1 x 1 a plain metafile would get 256 x 256, so the comparisons below hold
  // only if the extents come from the placeable box.
  WindowsMetafileExtents(bits, 1, 1, &x, &y);
  MetafileBits enhanced;
  ASSERT_EQ(Read(emf, DetectMetafileKind(emf.data(), static_cast<uint32_t>(emf.size())), &enhanced),
            MetafileError::kNone);
  EXPECT_EQ(enhanced.kind, kClipEnhancedMetafile);
  // The two files of one drawing: the placeable box and the enhanced frame agree (0.01 mm), and
  // keep the drawing's aspect of 2:1 within LibreOffice's margins.
  EXPECT_NEAR(x, enhanced.frame[2] - enhanced.frame[0], 30);
  EXPECT_NEAR(y, enhanced.frame[3] - enhanced.frame[1], 30);
  // The SVG is 200 x 100. The tolerance of 0.2 accepts ratios from 1.8 to 2.2.
  EXPECT_NEAR(static_cast<double>(x) / y, 2.0, 0.2);
  for (const auto& [bytes, kind] : {std::pair{wmf, kClipWindowsMetafile}, std::pair{emf, kClipEnhancedMetafile}}) {
    // Every truncated prefix is refused.
    for (size_t n = 0; n < bytes.size(); ++n) {
      std::vector<uint8_t> prefix(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(n));
      EXPECT_NE(Read(prefix, kind), MetafileError::kNone) << n << " of " << bytes.size();
    }
  }
}

// --- The element ---

struct Recorded {
  // What the element asked of the system side, in order, as short texts such as "emf 128", "wmf
  // 38", "play" or "destroy". The extents and rectangles hold the values of the latest call only.
  std::vector<std::string> calls;
  int32_t extentX = 0, extentY = 0;
  PixelRect playRect, playClip;
};
// Global because the platform's lambdas capture nothing. SetUp resets it, and tests reset it again
// between steps.
Recorded g_recorded;
// Only its address matters: it serves as a handle that is not null.
int g_handle = 0;

// Stands in for the system's metafile functions. Both creating functions succeed every time, so an
// empty handle in a test means that the element never called them.
MetafilePlatform RecordingPlatform() {
  MetafilePlatform p;
  p.fromEnhancedBits = [](const uint8_t*, uint32_t size) -> void* {
    g_recorded.calls.push_back("emf " + std::to_string(size));
    return &g_handle;
  };
  p.fromWindowsBits = [](const uint8_t*, uint32_t size, int32_t x, int32_t y) -> void* {
    // The size is the one the element passes on. For a placeable file this is the 38 bytes of the
    // bare metafile, not all 60.
    g_recorded.calls.push_back("wmf " + std::to_string(size));
    g_recorded.extentX = x;
    g_recorded.extentY = y;
    return &g_handle;
  };
  p.play = [](ViewSurface*, void*, const PixelRect& rect, const PixelRect& clip) {
    g_recorded.calls.push_back("play");
    g_recorded.playRect = rect;
    g_recorded.playClip = clip;
  };
  p.destroy = [](void*) { g_recorded.calls.push_back("destroy"); };
  return p;
}

// Serves the same enhanced metafile for the placeholder and the built-in picture, in a block from
// OwnAllocMem. The recorded number tells the two apart; any other number gets null and leaves no
// record.
void* ProgramPicture(uint32_t number) {
  if (number != kClipPlaceholderPicture && number != kClipBuiltInPicture) return nullptr;
  const std::vector<uint8_t> emf = EnhancedMetafile();
  void* block = OwnAllocMem(static_cast<uint32_t>(emf.size()));
  std::memcpy(block, emf.data(), emf.size());
  g_recorded.calls.push_back("resource " + std::to_string(number));
  return block;
}

// Drives the element type through its method table, as a presentation would, without a real window
// or system metafile. A test fills the chunk with SetData or SetName, calls Construct, and calls
// Free before constructing again.
class ClipElementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFakes();
    SetFakeString(20001, "SANDREL Warnung");
    SetFakeString(20260, "20260 %s");
    FakePlatform().loadProgramData = ProgramPicture;
    platform_ = RecordingPlatform();
    // The address of the member is registered, so TearDown has to withdraw it before the fixture
    // goes away.
    SetMetafilePlatform(&platform_);
    g_recorded = Recorded{};
    MakePixelsView(&view_, &pixels_, 320, 240, 0xFFFFFF);
    context_.view = &view_;
    context_.source = kSourceControlFile;
    folder_ = MakeTempFolder("clip");
    // The presentation file is never written. Its path only gives linked files a folder to be
    // looked up in.
    const std::string name = (folder_ / "page.qdk").string();
    // Allocated with OwnAllocMem to match the OwnFreeMem in TearDown; the extra byte holds the
    // terminating zero.
    context_.fileName = static_cast<char*>(OwnAllocMem(static_cast<uint32_t>(name.size() + 1)));
    std::memcpy(context_.fileName, name.c_str(), name.size() + 1);
    ASSERT_EQ(CreateQdkObject(kTagCLIP, chunk_.Address()), kSuccess);
    instance_.tag = kTagCLIP;
    // Covers x from 10 to 130 and y from 20 to 100, which the paint test relies on.
    instance_.rect = PixelRect{10, 20, 120, 80};
  }
  void TearDown() override {
    // Comes first, because destruct may still call destroy on the recording platform, which the
    // lines below take away.
    Free();
    OwnFreeMem(context_.fileName);
    SetMetafilePlatform(nullptr);
    fs::remove_all(folder_);
    RemoveFakes();
  }
  const ElementMethods& Methods() { return ClipElementType().methods; }
  base::StatusCode Construct() {
    // SetData works through the address of the chunk pointer, so the pointer is fetched anew for
    // every construction rather than kept.
    instance_.chunk = chunk_.Get();
    return Methods().construct(&instance_, &context_, chunk_.Get(), 0);
  }
  void Free() {
    // Makes a second call harmless, also after a property change has already released the state.
    // Otherwise destruct releases what the state holds, and the state block itself is freed here.
    if (instance_.typeState == nullptr) return;
    Methods().destruct(&instance_, &context_, chunk_.Get());
    OwnFreeMem(instance_.typeState);
    instance_.typeState = nullptr;
  }
  ClipState* State() { return static_cast<ClipState*>(instance_.typeState); }
  void SetData(uint32_t kind, const std::vector<uint8_t>& bytes) {
    element_test::PutChunkDword(chunk_.Address(), ids::kClipProp12, kind);
    element_test::PutChunkBytes(chunk_.Address(), ids::kClipProp13, bytes.data(), bytes.size());
  }
  void SetName(const std::string& name) {
    std::vector<uint8_t> bytes(name.begin(), name.end());
    // The linked name is stored as the data bytes of property 13 and needs its terminating zero
    // there.
    bytes.push_back(0);
    SetData(kClipLinkedFile, bytes);
  }

  MetafilePlatform platform_;
  ViewSurface view_{};
  std::vector<uint32_t> pixels_;
  PresentationContext context_{};
  OwnedBlock chunk_;
  ElementInstance instance_{};
  fs::path folder_;
};

TEST_F(ClipElementTest, KindsMakeTheirMetafiles) {
  const std::vector<uint8_t> wmf = WindowsMetafile();
  const std::vector<uint8_t> emf = EnhancedMetafile();
  struct Case {
    uint32_t kind;
    std::vector<uint8_t> bytes;
    // The one call expected on the system side; empty when the data must be refused before it gets
    // there.
    std::string call;
  };
  const Case cases[] = {
      {kClipDetect, emf, "emf " + std::to_string(emf.size())},
      {kClipDetect, wmf, "wmf " + std::to_string(wmf.size())},
      {kClipWindowsMetafile, Placeable(wmf, 0, 0, 96, 48, 96), "wmf " + std::to_string(wmf.size())},
      {kClipEnhancedMetafile, emf, "emf " + std::to_string(emf.size())},
      // Damaged data leaves the element empty; the system never sees it.
      {kClipEnhancedMetafile, std::vector<uint8_t>(emf.begin(), emf.end() - 4), ""},
      {kClipWindowsMetafile, emf, ""},
  };
  for (const Case& c : cases) {
    Free();
    // Reset after Free, since freeing the previous case's metafile records a "destroy" that would
    // spoil the count of one call below.
    g_recorded = Recorded{};
    SetData(c.kind, c.bytes);
    // Damaged data is not a construction error: the element succeeds and simply has no handle.
    // Only the unknown kind at the end of this test returns an error.
    EXPECT_EQ(Construct(), kSuccess);
    if (c.call.empty()) {
      EXPECT_TRUE(g_recorded.calls.empty());
      EXPECT_EQ(State()->handle, nullptr);
    } else {
      ASSERT_EQ(g_recorded.calls.size(), 1u);
      EXPECT_EQ(g_recorded.calls[0], c.call);
      EXPECT_NE(State()->handle, nullptr);
    }
  }
  // A placeable file keeps its own aspect: one inch by half an inch.
  Free();
  g_recorded = Recorded{};
  SetData(kClipWindowsMetafile, Placeable(wmf, 0, 0, 96, 48, 96));
  Construct();
  // 96 units at 96 per inch are 2540 hundredths of a millimetre, and 48 are 1270. Treated as a
  // plain file, the 120 x 80 element would give 30720 x 20480 instead.
  EXPECT_EQ(g_recorded.extentX, 2540);
  EXPECT_EQ(g_recorded.extentY, 1270);
  // An unknown kind.
  Free();
  // The bytes are a valid enhanced metafile, so the error can only come from the kind.
  SetData(0x777, emf);
  EXPECT_EQ(Construct(), kClipMsgUnknownFormat);
}

TEST_F(ClipElementTest, PaintsClippedToTheElementAndDestroysOnChange) {
  SetData(kClipEnhancedMetafile, EnhancedMetafile());
  ASSERT_EQ(Construct(), kSuccess);
  // The state keeps the picture's natural size, not the 120 x 80 of the element.
  EXPECT_EQ(State()->width, 200);
  EXPECT_EQ(State()->height, 100);
  // The clip rectangle covers 0 to 60 both ways. Cut with the element it leaves x from 10 to 60
  // and y from 20 to 60, that is 50 x 40 at (10, 20).
  ASSERT_EQ(Methods().paint(&instance_, &context_, chunk_.Get(), &view_, PixelRect{0, 0, 60, 60}), kSuccess);
  ASSERT_EQ(g_recorded.calls.back(), "play");
  // The picture is still played into the full element width. Only the clip shrinks, so a partial
  // repaint does not rescale the drawing.
  EXPECT_EQ(g_recorded.playRect.width, 120);
  EXPECT_EQ(g_recorded.playClip.x, 10);
  EXPECT_EQ(g_recorded.playClip.y, 20);
  EXPECT_EQ(g_recorded.playClip.width, 50);
  EXPECT_EQ(g_recorded.playClip.height, 40);
  g_recorded.calls.clear();
  // A clip rectangle beside the element plays nothing.
  Methods().paint(&instance_, &context_, chunk_.Get(), &view_, PixelRect{200, 0, 60, 60});
  // The rectangle starts at x = 200, beyond the element's right edge at 130, so the intersection
  // is empty.
  EXPECT_TRUE(g_recorded.calls.empty());
  // Property 13 changing: the metafile goes, and comes again from the new data.
  Methods().propertyChanging(&instance_, &context_, 1u << ids::kClipProp13, 0);
  EXPECT_EQ(g_recorded.calls, std::vector<std::string>{"destroy"});
  // The state block is gone as well, not just the handle, so State() must not be used until
  // propertyChanged has built a new one.
  EXPECT_EQ(instance_.typeState, nullptr);
  Methods().propertyChanged(&instance_, &context_, 1u << ids::kClipProp13, 0);
  EXPECT_NE(State()->handle, nullptr);
}

TEST_F(ClipElementTest, PlaceholderAndLinkedFiles) {
  // No data: only a presentation of an editing host shows the placeholder.
  ASSERT_EQ(Construct(), kSuccess);
  // Without data and outside a host, the element is empty but valid, and not even the picture
  // resource is requested.
  EXPECT_TRUE(g_recorded.calls.empty());
  Free();
  context_.source = kSourceHosted;
  ASSERT_EQ(Construct(), kSuccess);
  // Only the first call is compared, because the loaded picture is then turned into a metafile and
  // adds a call of its own.
  EXPECT_EQ(g_recorded.calls.front(), "resource 210");
  EXPECT_NE(State()->handle, nullptr);
  Free();
  context_.source = kSourceControlFile;

  // A linked file beside the presentation, by its extension.
  WriteFileBytes((folder_ / "picture.emf").string(), EnhancedMetafile());
  g_recorded = Recorded{};
  SetName("picture.emf");
  ASSERT_EQ(Construct(), kSuccess);
  // rfind with position 0 tests for a prefix. As the first call, it also shows that no program
  // picture was loaded before the file.
  EXPECT_EQ(g_recorded.calls.front().rfind("emf ", 0), 0u);
  Free();

  // A missing one: its error, then the built-in picture.
  g_recorded = Recorded{};
  // Cleared so that a line naming missing.wmf can only come from the construction below.
  Log().clear();
  SetName("missing.wmf");
  ASSERT_EQ(Construct(), kSuccess);
  // Construction succeeds even though the file is missing: the problem is reported in the log, and
  // the element shows picture 211 in its place.
  EXPECT_EQ(g_recorded.calls.front(), "resource 211");
  bool boxed = false;
  for (const std::string& line : Log()) boxed = boxed || line.find("missing.wmf") != std::string::npos;
  EXPECT_TRUE(boxed);
  Free();

  // Neither .wmf nor .emf.
  SetName("picture.png");
  // picture.png does not exist either, yet the result is the format error and not the fallback
  // that missing.wmf got, so the extension decides here.
  EXPECT_EQ(Construct(), kClipMsgUnknownFormat);
}

}  // namespace
