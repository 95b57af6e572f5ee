// The Flash element over a recording platform: the movie stream's header and its reads (a linked
// movie of 1000 bytes gives a 1008-byte stream), the playback flags, the construction's order and its
// failures (no module, a missing linked file, a refused connection), painting cut to the view and the
// clip, the script methods ("start" only when shown, "seek" kept within the movie's frames, "frames"),
// a change of the movie rebuilding the control, and the site released exactly once; and a page with a
// linked movie through the engine, its scripts calling the methods (with and without the module).
#include "control/flash_element.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "base/byte_order.h"
#include "base/memblock.h"
#include "control/control_types.h"
#include "engine/element.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "tests/control/element_chunk_util.h"
#include "tests/control/printing_search_fixture.h"
#include "tests/engine/engine_fakes.h"
#include "tests/engine/script_host_test_os.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"

using namespace base;
using namespace engine;
using namespace control;
using namespace tests;

namespace fs = std::filesystem;

namespace {

// --- The movie stream ---

std::vector<uint8_t> Movie(size_t size) {
  std::vector<uint8_t> bytes(size);
  // Since 7 is odd, the byte values repeat only after 256 bytes, so a piece that is skipped,
  // doubled or shifted by a few bytes shows up in the comparison.
  for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i * 7 + 3);
  return bytes;
}

// The block comes from OwnAllocMem with exactly the size of the bytes, because
// BuildFlashMovieBlock compares the size it is told with the block's own.
void* FileBlock(const std::vector<uint8_t>& bytes) {
  void* block = OwnAllocMem(static_cast<uint32_t>(bytes.size()));
  // data() of an empty vector may be null, and memcpy must not get a null pointer even for zero
  // bytes.
  if (!bytes.empty()) std::memcpy(block, bytes.data(), bytes.size());
  return block;
}

// The whole stream read in pieces of `piece` bytes.
std::vector<uint8_t> ReadAll(const uint8_t* blob, uint32_t piece) {
  FlashStream stream{blob, 0};
  std::vector<uint8_t> out;
  std::vector<uint8_t> buffer(piece);
  uint32_t n = 0;
  // A short last piece still counts as done, and only the read after it reports the end. With
  // pieces of 300 the 1008 bytes come as 300, 300, 300 and 108, and the fifth read ends the loop.
  while (ReadFlashStream(&stream, buffer.data(), piece, &n) == kFlashReadDone)
    out.insert(out.end(), &buffer[0], &buffer[n]);
  return out;
}

TEST(FlashStreamTest, LinkedMovieOf1000BytesGivesA1008ByteStreamWithItsHeader) {
  const std::vector<uint8_t> movie = Movie(1000);
  OwnedBlock block(BuildFlashMovieBlock(FileBlock(movie), 1000));
  ASSERT_NE(block.Get(), nullptr);
  // 4 bytes of length, 8 of header and 1000 of movie make 1012. The length in front counts what
  // follows it, 1008, and is not part of the stream that is read.
  EXPECT_EQ(OwnMemSize(block), 1012);
  EXPECT_EQ(LoadLe32(block.As<uint8_t>()), 1008u);
  // The pieces split the header (1), end exactly behind it (8), run from the header into the movie
  // (300) and ask for more than the whole stream (4096).
  for (uint32_t piece : {1u, 8u, 300u, 4096u}) {
    const std::vector<uint8_t> stream = ReadAll(block.As<uint8_t>(), piece);
    ASSERT_EQ(stream.size(), 1008u) << piece;
    EXPECT_EQ(LoadLe32(stream.data()), kFlashStreamMagic);
    EXPECT_EQ(LoadLe32(stream.data() + 4), 1000u);
    EXPECT_TRUE(std::equal(movie.begin(), movie.end(), stream.begin() + 8)) << piece;
  }
  // An empty file still has its header.
  OwnedBlock empty(BuildFlashMovieBlock(OwnAllocMem(0), 0));
  ASSERT_NE(empty.Get(), nullptr);
  EXPECT_EQ(ReadAll(empty.As<uint8_t>(), 64).size(), 8u);
  // No file, or a size that is not the block's: nothing.
  EXPECT_EQ(BuildFlashMovieBlock(nullptr, 0), nullptr);
  EXPECT_EQ(BuildFlashMovieBlock(FileBlock(movie), 999), nullptr);
}

TEST(FlashStreamTest, ReadsAtTheEndBadPointersAndNoMovie) {
  const std::vector<uint8_t> movie = Movie(20);
  OwnedBlock block(BuildFlashMovieBlock(FileBlock(movie), 20));
  FlashStream stream{block.As<uint8_t>(), 0};
  uint8_t buffer[64];
  uint32_t count = 0;
  EXPECT_EQ(ReadFlashStream(&stream, buffer, 10, &count), kFlashReadDone);
  EXPECT_EQ(count, 10u);
  // The stream has 8 + 20 = 28 bytes. After the first 10 this read asks for 64 and takes the
  // remaining 18, which only the offset shows here.
  EXPECT_EQ(ReadFlashStream(&stream, buffer, 64, nullptr), kFlashReadDone);  // the count is optional
  EXPECT_EQ(stream.offset, 28u);
  // After the end: S_FALSE, and the caller's count stays as it was.
  count = 4711;
  EXPECT_EQ(ReadFlashStream(&stream, buffer, 64, &count), kFlashReadEnd);
  EXPECT_EQ(count, 4711u);
  // The stream already stands at its end, so this also shows that a missing buffer is reported
  // before the end is looked at.
  EXPECT_EQ(ReadFlashStream(&stream, nullptr, 64, &count), kFlashReadBadPointer);
  EXPECT_EQ(ReadFlashStream(nullptr, buffer, 64, &count), kFlashReadBadPointer);
  // A stream without a blob is an ended stream, not a bad pointer, and it leaves the count alone
  // too.
  FlashStream none{nullptr, 0};
  EXPECT_EQ(ReadFlashStream(&none, buffer, 64, &count), kFlashReadEnd);
  EXPECT_EQ(count, 4711u);
}

TEST(FlashStreamTest, BlobByStorageKind) {
  OwnedBlock chunk;
  ASSERT_EQ(qdk::CreateQdkObject(qdk::kTagFLSH, chunk.Address()), kSuccess);
  const std::string stream = "stream bytes";
  element_test::PutChunkBytes(chunk.Address(), qdk::ids::kFlshProp13, stream.data(), stream.size());
  const uint8_t* property = qdk::QueryTagParamExists(chunk.Get(), qdk::ids::kFlshProp13);
  // Laid out like the block of a linked movie: the length 4, then four bytes. For the linked kind
  // the blob is this block itself, length included.
  uint8_t block[8] = {4, 0, 0, 0, 'a', 'b', 'c', 'd'};
  struct Case {
    uint32_t kind;  // 0: absent
    const uint8_t* blob;
  };
  // The absent kind has to come first: the loop sets property 12 and does not remove it again.
  for (const Case& c : {Case{0, nullptr}, Case{kFlashStorageEmbedded, property}, Case{kFlashStorageLinked, block},
                        Case{0x601, nullptr}, Case{1, nullptr}}) {
    if (c.kind != 0) element_test::PutChunkDword(chunk.Address(), qdk::ids::kFlshProp12, c.kind);
    // Inserting a property may move the chunk, so the pointer is fetched anew for each case. The
    // one stored in the embedded case only says that something is expected; the comparison uses
    // the fresh pointer.
    property = qdk::QueryTagParamExists(chunk.Get(), qdk::ids::kFlshProp13);
    const uint8_t* want = c.blob == nullptr ? nullptr : c.kind == kFlashStorageEmbedded ? property : c.blob;
    EXPECT_EQ(FlashMovieBlob(chunk.Get(), block), want) << c.kind;
  }
}

TEST(FlashLogicTest, PlaybackFlagsAndSeekTargets) {
  struct Flags {
    uint32_t flags;
    int16_t playing, loop, menu;
  };
  // On is -1, the automation value for true. Flags 4 turn on the menu alone and 7 all three
  // switches, while the bits above the lowest three are ignored: 0xFFFFFFF8 gives the same as 0.
  for (const Flags& f : {Flags{kFlashDefaultFlags, -1, -1, 0}, Flags{4, 0, 0, -1}, Flags{0, 0, 0, 0},
                         Flags{7, -1, -1, -1}, Flags{0xFFFFFFF8u, 0, 0, 0}}) {
    const FlashSwitches s = FlashSwitchesOf(f.flags);
    EXPECT_EQ(s.playing, f.playing) << f.flags;
    EXPECT_EQ(s.loop, f.loop) << f.flags;
    EXPECT_EQ(s.menu, f.menu) << f.flags;
  }
  struct Seek {
    bool given;
    int32_t frame, total, want;
  };
  // The target is kept from 0 to the total, both included: 500 of 120 becomes 120, -3 becomes 0,
  // and with a total of 0 frame 7 becomes 0. A missing argument is passed as null and gives 0.
  for (const Seek& s : {Seek{true, 500, 120, 120}, Seek{false, 0, 120, 0}, Seek{true, 5, 120, 5},
                        Seek{true, 120, 120, 120}, Seek{true, -3, 120, 0}, Seek{true, 7, 0, 0}}) {
    EXPECT_EQ(FlashSeekTarget(s.given ? &s.frame : nullptr, s.total), s.want) << s.frame << "/" << s.total;
  }
}

// --- The element over a recording platform ---

struct Recorder {
  // Each platform call becomes one line of text here, so a test compares order and arguments in a
  // single string. The switches below let a test take away the module, the connection or the
  // automation interface.
  std::vector<std::string> calls;
  bool module = true;
  bool connectFails = false;
  bool automation = true;
  int32_t frames = 120;
  int sites = 0;     // made
  int released = 0;  // given back
  std::vector<uint8_t> loaded;
  PixelRect bounds, area;
  void* dc = nullptr;

  // The calls since the last time, one a line.
  std::string Take() {
    // Taking the calls empties the list, so each check sees only what happened since the one
    // before, and an empty string means that no noted call was made.
    std::string all;
    for (const std::string& c : calls) all += c + "\n";
    calls.clear();
    return all;
  }
};
// The functions of the platform table capture nothing and find the current test's recorder through
// this pointer. It has to be set before the element uses the platform and must stay until the last
// call is noted.
Recorder* g_recorder = nullptr;

std::string Rect(const PixelRect& r) {
  return std::to_string(r.x) + " " + std::to_string(r.y) + " " + std::to_string(r.width) + " " +
         std::to_string(r.height);
}
void Note(const std::string& call) { g_recorder->calls.push_back(call); }

// The entries are matched by position, so their order must follow the members of FlashPlatform.
// Getting the module and asking for the total of frames leave no line in the log.
const FlashPlatform kRecordingPlatform = {
    []() -> void* { return g_recorder->module ? g_recorder : nullptr; },
    [](void*) { Note("freeModule"); },
    [](void*, void* window) -> void* {
      Note(window != nullptr ? "createSite window" : "createSite");
      // A site is no real object, only a running number from 1, so it is never null. The number
      // comes back in the release line: "release 2" means the second site made.
      return reinterpret_cast<void*>(static_cast<uintptr_t>(++g_recorder->sites));
    },
    [](void*, const PixelRect& rect) -> StatusCode {
      Note("connect " + Rect(rect));
      return g_recorder->connectFails ? kFail : kSuccess;
    },
    [](void*, FlashStream* stream) -> StatusCode {
      g_recorder->loaded.clear();
      uint8_t buffer[100];
      uint32_t n = 0;
      // Read in pieces of 100 bytes, so a stream of 1008 bytes takes ten full reads and one of 8.
      // What was loaded before is dropped first, so after a rebuild only the newest movie is
      // compared.
      while (ReadFlashStream(stream, buffer, sizeof buffer, &n) == kFlashReadDone) {
        g_recorder->loaded.insert(g_recorder->loaded.end(), buffer, buffer + n);
      }
      Note("loadMovie " + std::to_string(g_recorder->loaded.size()));
      return kSuccess;
    },
    [](void*, const FlashSwitches& s) {
      // Answering false stands for a control without the automation interface; nothing is noted,
      // so the missing line can be tested.
      if (!g_recorder->automation) return false;
      Note("switches " + std::to_string(s.playing) + " " + std::to_string(s.loop) + " " + std::to_string(s.menu));
      return true;
    },
    [](void*, const PixelRect& rect) { Note("place " + Rect(rect)); },
    [](void*, void* dc, const PixelRect& bounds, const PixelRect& area) -> StatusCode {
      Note("draw " + Rect(bounds) + " / " + Rect(area));
      g_recorder->dc = dc;
      return kSuccess;
    },
    [](void*, void*, const PixelRect& rect) { Note("activate " + Rect(rect)); },
    [](void*, FlashCall operation, int32_t argument, int32_t* out) -> StatusCode {
      if (!g_recorder->automation) return kNoInterface;
      switch (operation) {
        case FlashCall::kPlay: Note("Play"); break;
        case FlashCall::kStop: Note("Stop"); break;
        case FlashCall::kRewind: Note("Rewind"); break;
        case FlashCall::kGotoFrame: Note("GotoFrame " + std::to_string(argument)); break;
        // The only operation that writes to the out pointer. It adds no line, so reading "frames"
        // does not disturb the expected calls.
        case FlashCall::kTotalFrames: *out = g_recorder->frames; break;
      }
      return kSuccess;
    },
    [](void* site) {
      Note("release " + std::to_string(reinterpret_cast<uintptr_t>(site)));
      ++g_recorder->released;
    },
};

// Calls the element's method table directly with a hand-made instance, context and view, so each
// test decides the order of calls the engine would otherwise make.
class FlashElementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_recorder = &recorder_;
    SetFlashPlatform(&kRecordingPlatform);
    ASSERT_EQ(qdk::CreateQdkObject(qdk::kTagFLSH, chunk_.Address()), kSuccess);
    // Any address that is not null will do here and for the window below: the recording platform
    // only stores or compares these pointers and never uses what they point to.
    view_.memoryDc = &view_;
    view_.rect = PixelRect{0, 0, 200, 150};
    context_.view = &view_;
    context_.window = &context_;
    instance_.tag = qdk::kTagFLSH;
    instance_.rect = PixelRect{10, 20, 100, 80};
  }
  // The element goes before its class, and both before the platform and the recorder, because
  // destruct and classTerm still call the platform and those calls are noted. The state may
  // already be null after a change of the movie.
  void TearDown() override {
    if (instance_.typeState != nullptr) {
      Methods().destruct(&instance_, &context_, chunk_.Get());
      // Destruct gives back the site and the movie block but leaves the state allocated, so
      // whoever holds the instance frees it.
      OwnFreeMem(instance_.typeState);
    }
    if (FlashElementType().classTerm != nullptr) FlashElementType().classTerm();
    OwnFreeMem(context_.fileName);
    SetFlashPlatform(nullptr);
    g_recorder = nullptr;
  }

  const ElementMethods& Methods() { return FlashElementType().methods; }
  void StartClass() { FlashElementType().classInit(); }
  // An embedded movie: the stream form in property 13.
  void Embed(const std::vector<uint8_t>& movie) {
    // The header is the magic and the movie's size, 8 bytes in all, so a movie of 10 bytes gives a
    // stream of 18. No length is written in front, since the data property is made with its size.
    std::vector<uint8_t> stream(8);
    StoreLe32(stream.data(), kFlashStreamMagic);
    StoreLe32(stream.data() + 4, static_cast<uint32_t>(movie.size()));
    stream.insert(stream.end(), movie.begin(), movie.end());
    element_test::PutChunkDword(chunk_.Address(), qdk::ids::kFlshProp12, kFlashStorageEmbedded);
    element_test::PutChunkBytes(chunk_.Address(), qdk::ids::kFlshProp13, stream.data(), stream.size());
  }
  // The class started and an element with a small embedded movie built, its calls forgotten.
  void BuildWithSmallMovie() {
    StartClass();
    Embed(Movie(10));
    ASSERT_EQ(Construct(), kSuccess);
    Calls();
  }
  StatusCode Construct() {
    // Putting a property may move the chunk, so the instance gets the current address before each
    // construction.
    instance_.chunk = chunk_.Get();
    return Methods().construct(&instance_, &context_, chunk_.Get(), 0);
  }
  FlashState* State() { return static_cast<FlashState*>(instance_.typeState); }
  // The names lie one behind the other, each closed by a zero, and an empty name ends the list.
  // The index advances with the names and so picks the handler that belongs to the name.
  int32_t Method(const char* name, void* const* args = nullptr) {
    const char* names = nullptr;
    const ScriptMethodEntry* entries = nullptr;
    Methods().getMethods(&instance_, &names, &entries);
    for (int32_t i = 0; *names != 0; names += std::strlen(names) + 1, ++i) {
      if (std::strcmp(names, name) == 0) return entries[i].handler(&context_, nullptr, &instance_, args);
    }
    ADD_FAILURE() << "no method " << name;
    return -1;
  }
  uintptr_t Frames() {
    const char* names = nullptr;
    const ScriptPropertyEntry* entries = nullptr;
    Methods().getProperties(&instance_, &names, &entries);
    // The second name is reached by stepping over the first and its zero; entry 1 belongs to it.
    // It has no setter, so scripts can read "frames" but not set it.
    EXPECT_STREQ(names + std::strlen(names) + 1, "frames");
    EXPECT_EQ(entries[1].setter, nullptr);
    // Starts at a value no test expects, so a result of 0 proves that the getter wrote it.
    uintptr_t value = 99;
    EXPECT_EQ(entries[1].getter(&context_, &instance_, &value), 0);
    return value;
  }
  std::string Calls() { return recorder_.Take(); }

  Recorder recorder_;
  OwnedBlock chunk_;
  ViewSurface view_{};
  PresentationContext context_{};
  ElementInstance instance_{};
};

TEST_F(FlashElementTest, RegisteredInTheControlTables) {
  const ElementTables& tables = ControlElementTables();
  // Addresses are compared, not contents: the three tables must lead to the element's own objects.
  EXPECT_EQ(FindClassTable(qdk::kTagFLSH, tables.elementTypeTable), &FlashElementType());
  EXPECT_EQ(FindClassTable(qdk::kTagFLSH, tables.elementMethodsTable), &FlashElementType().methods);
  EXPECT_EQ(FindClassTable(qdk::kTagFLSH, tables.windowInterfaceTable), &FlashWindowInterface());
  EXPECT_EQ(Methods().queryPalette, UnivElementType().methods.queryPalette);
}

TEST_F(FlashElementTest, EmbeddedMovieConstructsInOrderWithDefaultFlags) {
  StartClass();
  Embed(Movie(1000));
  ASSERT_EQ(Construct(), kSuccess);
  EXPECT_EQ(Calls(),
            "createSite window\n"
            "connect 10 20 100 80\n"
            "loadMovie 1008\n"
            "switches -1 -1 0\n");
  // What the platform read begins with the magic, so the length in front of the blob was not
  // handed out as part of the stream.
  EXPECT_EQ(LoadLe32(recorder_.loaded.data()), kFlashStreamMagic);
  EXPECT_EQ(LoadLe32(recorder_.loaded.data() + 4), 1000u);
  EXPECT_NE(State()->site, nullptr);
  // An embedded movie is served straight from the chunk's property, so the state holds no block of
  // its own.
  EXPECT_EQ(State()->movieBlock, nullptr);
  // Property 11 = 4: stopped, not looping, with the menu; a control without the automation interface
  // keeps its own.
  Methods().destruct(&instance_, &context_, chunk_.Get());
  element_test::PutChunkDword(chunk_.Address(), qdk::ids::kFlshProp11, 4);
  ASSERT_EQ(Construct(), kSuccess);
  EXPECT_NE(Calls().find("switches 0 0 -1\n"), std::string::npos);
  Methods().destruct(&instance_, &context_, chunk_.Get());
  recorder_.automation = false;
  ASSERT_EQ(Construct(), kSuccess);
  // The missing automation interface costs only the switches; the construction itself still
  // succeeds.
  EXPECT_EQ(Calls().find("switches"), std::string::npos);
}

TEST_F(FlashElementTest, LinkedMovieIsFetchedAndServedWithItsHeader) {
  StartClass();
  fs::path dir = MakeTempFolder("control-flash");
  const std::string presentation = (dir / "show.qdk").string();
  // Only the folder of this path matters, because the linked name is looked up beside the
  // presentation; show.qdk itself is never written. The copy is an own memory block, since
  // TearDown frees it with OwnFreeMem.
  context_.fileName =
      static_cast<char*>(CopyDataMem(presentation.c_str(), 0, static_cast<int32_t>(presentation.size() + 1)));
  const std::vector<uint8_t> movie = Movie(1000);
  ASSERT_TRUE(WriteFileBytes(dir / "movie.swf", movie));
  const std::string name = "movie.swf";
  element_test::PutChunkDword(chunk_.Address(), qdk::ids::kFlshProp12, kFlashStorageLinked);
  // The stored size includes the closing zero of the name.
  element_test::PutChunkBytes(chunk_.Address(), qdk::ids::kFlshProp13, name.c_str(), name.size() + 1);
  ASSERT_EQ(Construct(), kSuccess);
  EXPECT_NE(Calls().find("loadMovie 1008\n"), std::string::npos);
  ASSERT_EQ(recorder_.loaded.size(), 1008u);
  EXPECT_TRUE(std::equal(movie.begin(), movie.end(), recorder_.loaded.begin() + 8));
  // The fetched file is kept in the length-and-header form, 4 + 8 + 1000 bytes, for as long as the
  // control may read from it.
  EXPECT_EQ(OwnMemSize(State()->movieBlock), 1012);
  // A missing file, or no name: no control, the site given back.
  Methods().destruct(&instance_, &context_, chunk_.Get());
  // The state outlives destruct, so it can still be asked here, and its block pointer must be
  // cleared or the next destruct would free it again.
  EXPECT_EQ(State()->movieBlock, nullptr);
  Calls();
  const std::string missing = "missing.swf";
  element_test::PutChunkBytes(chunk_.Address(), qdk::ids::kFlshProp13, missing.c_str(), missing.size() + 1);
  EXPECT_EQ(Construct(), kFail);
  // The site is made before the file is fetched, so the failure has to give it back. It is the
  // second site of this test, and no connection is tried.
  EXPECT_EQ(Calls(), "createSite window\nrelease 2\n");
  EXPECT_EQ(State()->site, nullptr);
  ASSERT_EQ(qdk::RemoveTagParam(chunk_.Address(), qdk::ids::kFlshProp13), kSuccess);
  EXPECT_EQ(Construct(), kFail);
  // Over all three constructions, one good and two failed, every site made has been given back.
  EXPECT_EQ(recorder_.released, recorder_.sites);
  fs::remove_all(dir);
}

TEST_F(FlashElementTest, WithoutTheModuleNothingIsPaintedAndMethodsGiveZero) {
  recorder_.module = false;
  StartClass();
  Embed(Movie(10));
  EXPECT_EQ(Construct(), kFail);
  // The failed construction is not carried into painting: the engine goes on with an element that
  // draws nothing.
  EXPECT_EQ(Methods().paint(&instance_, &context_, chunk_.Get(), &view_, view_.rect), kSuccess);
  EXPECT_EQ(Methods().afterPresent(&instance_, &context_), kSuccess);
  // Without this flag "start" would do nothing anyway, and its 0 would say nothing about the
  // missing module.
  instance_.flags |= kElemShown;
  int32_t frame = 5;
  void* args[1] = {&frame};
  for (const char* name : {"start", "stop", "reset", "reload"}) EXPECT_EQ(Method(name), 0) << name;
  EXPECT_EQ(Method("seek", args), 0);
  EXPECT_EQ(Frames(), 0u);
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(recorder_.sites, 0);
}

TEST_F(FlashElementTest, RefusedConnectionGivesTheSiteBack) {
  StartClass();
  Embed(Movie(10));
  recorder_.connectFails = true;
  EXPECT_EQ(Construct(), kFail);
  // The movie is not loaded after a refused connection, and the painting that follows finds no
  // site and makes no platform call.
  EXPECT_EQ(Calls(), "createSite window\nconnect 10 20 100 80\nrelease 1\n");
  EXPECT_EQ(Methods().paint(&instance_, &context_, chunk_.Get(), &view_, view_.rect), kSuccess);
  EXPECT_EQ(Calls(), "");
}

TEST_F(FlashElementTest, PaintPlacesTheControlAndDrawsTheWholeMovieInsideTheClip) {
  BuildWithSmallMovie();
  struct Case {
    PixelRect element, clip;
    const char* calls;
  };
  // The first rectangle drawn stays the whole element, so a clip cuts the movie instead of
  // squeezing it. In the second case x 10 to 110 meets 50 to 70 and y 20 to 100 meets 0 to 40,
  // leaving 50 20 20 20. In the third the 200 x 150 view is the limit and leaves 50 x 50.
  const Case cases[] = {
      {{10, 20, 100, 80}, {0, 0, 200, 150}, "place 10 20 100 80\ndraw 10 20 100 80 / 10 20 100 80\n"},
      {{10, 20, 100, 80}, {50, 0, 20, 40}, "place 10 20 100 80\ndraw 10 20 100 80 / 50 20 20 20\n"},
      {{150, 100, 100, 80}, {0, 0, 400, 400}, "place 150 100 100 80\ndraw 150 100 100 80 / 150 100 50 50\n"},
      {{10, 20, 100, 80}, {120, 0, 20, 20}, "place 10 20 100 80\n"},  // clipped away
      {{-200, 20, 100, 80}, {0, 0, 200, 150}, "place -200 20 100 80\n"},
  };
  for (const Case& c : cases) {
    instance_.rect = c.element;
    EXPECT_EQ(Methods().paint(&instance_, &context_, chunk_.Get(), &view_, c.clip), kSuccess);
    EXPECT_EQ(Calls(), c.calls) << Rect(c.element) << " / " << Rect(c.clip);
  }
  EXPECT_EQ(recorder_.dc, view_.memoryDc);
  // After the presentation and on a move the control is activated at the element's place.
  instance_.rect = PixelRect{10, 20, 100, 80};
  EXPECT_EQ(Methods().afterPresent(&instance_, &context_), kSuccess);
  EXPECT_EQ(FlashWindowInterface().repaintElementWindow(&context_, &instance_), kSuccess);
  EXPECT_EQ(FlashWindowInterface().showElementWindow(&context_, &instance_), kSuccess);
  // Three calls were made but only two activate the control; the log does not tell which one left
  // it alone.
  EXPECT_EQ(Calls(), "activate 10 20 100 80\nactivate 10 20 100 80\n");
}

TEST_F(FlashElementTest, ScriptMethods) {
  BuildWithSmallMovie();
  // Not shown: "start" does nothing, "stop" and "reset" work.
  EXPECT_EQ(Method("start"), 0);
  EXPECT_EQ(Method("stop"), 0);
  EXPECT_EQ(Method("reset"), 0);
  EXPECT_EQ(Method("reload"), 0);
  // "reload" is accepted and gives 0 but reaches no platform call.
  EXPECT_EQ(Calls(), "Stop\nRewind\n");
  instance_.flags |= kElemShown;
  EXPECT_EQ(Method("start"), 0);
  EXPECT_EQ(Calls(), "Play\n");
  // "seek" within the movie's 120 frames; without an argument to frame 0.
  int32_t frame = 500;
  // Arguments arrive as pointers to their values, so changing frame changes the next call. A null
  // entry is an argument the script left out.
  void* args[1] = {&frame};
  EXPECT_EQ(Method("seek", args), 0);
  frame = 33;
  EXPECT_EQ(Method("seek", args), 0);
  void* none[1] = {nullptr};
  EXPECT_EQ(Method("seek", none), 0);
  EXPECT_EQ(Calls(), "GotoFrame 120\nGotoFrame 33\nGotoFrame 0\n");
  EXPECT_EQ(Frames(), 120u);
  // Without the automation interface nothing happens and everything gives 0.
  recorder_.automation = false;
  EXPECT_EQ(Method("seek", args), 0);
  EXPECT_EQ(Method("start"), 0);
  EXPECT_EQ(Frames(), 0u);
  EXPECT_EQ(Calls(), "");
  // Without context nothing either.
  recorder_.automation = true;
  const char* names = nullptr;
  const ScriptMethodEntry* entries = nullptr;
  Methods().getMethods(&instance_, &names, &entries);
  // Entry 0 is taken straight from the table because the Method helper always passes a context.
  EXPECT_EQ(entries[0].handler(nullptr, nullptr, &instance_, nullptr), 0);
  EXPECT_EQ(Calls(), "");
}

TEST_F(FlashElementTest, ChangingTheMovieRebuildsTheControlAndTheSiteGoesOnce) {
  BuildWithSmallMovie();
  // A changed property is reported as the bit whose number is its id, in either of two masks; the
  // calls below use both.
  const uint32_t movieBit = 1u << qdk::ids::kFlshProp13;
  EXPECT_EQ(Methods().propertyChanging(&instance_, nullptr, movieBit, 0), kInvalidArg);
  // Property 11 holds only playback flags, so its change leaves the control and its site
  // untouched.
  EXPECT_EQ(Methods().propertyChanging(&instance_, &context_, 1u << qdk::ids::kFlshProp11, 0), kSuccess);
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(Methods().propertyChanging(&instance_, &context_, 0, movieBit), kSuccess);
  // The old control must be gone completely before the property changes; propertyChanged then
  // builds a new one from an empty state.
  EXPECT_EQ(instance_.typeState, nullptr);
  EXPECT_EQ(Methods().propertyChanged(&instance_, &context_, movieBit, 0), kSuccess);
  // The first site is released before the second is made, so two controls never exist at once. The
  // stream is 8 + 10 = 18 bytes.
  EXPECT_EQ(Calls(), "release 1\ncreateSite window\nconnect 10 20 100 80\nloadMovie 18\nswitches -1 -1 0\n");
  Methods().destruct(&instance_, &context_, chunk_.Get());
  // A second destruct finds the site already cleared; otherwise the log would show "release 2"
  // twice.
  Methods().destruct(&instance_, &context_, chunk_.Get());
  EXPECT_EQ(Calls(), "release 2\n");
  EXPECT_EQ(recorder_.released, 2);
  FlashElementType().classTerm();
  EXPECT_EQ(Calls(), "freeModule\n");
}

// --- The element in a presentation, through the engine and its scripts ---

class FlashPresentationTest : public ControlEngineTest {
 protected:
  void SetUp() override {
    ControlEngineTest::SetUp();
    g_recorder = &recorder_;
    // The platform has to be in place before classInit, which takes the module from it.
    SetFlashPlatform(&kRecordingPlatform);
    FlashElementType().classInit();
    dir_ = MakeTempFolder("control-flash-show");
    ASSERT_TRUE(WriteFileBytes(dir_ / "movie.swf", Movie(1000)));
  }
  void TearDown() override {
    // The engine ends first, while platform and recorder still stand, so whatever it closes can
    // still reach them.
    ControlEngineTest::TearDown();
    FlashElementType().classTerm();
    SetFlashPlatform(nullptr);
    g_recorder = nullptr;
    fs::remove_all(dir_);
  }
  // Opens the description as a presentation in the temporary folder (where its linked movie lies)
  // and shows its start page.
  bool OpenInFolder(const std::string& description) {
    // With a window of 200 x 100, an element of half the width and height measures 100 x 50, the
    // numbers the tests expect.
    screen_.clientW = 200;
    screen_.clientH = 100;
    context_ = BuildAndOpen(description, &file_);
    if (context_ == nullptr) return false;
    const std::string name = (dir_ / "show.qdk").string();
    // The name is exchanged before the page is shown, because building the element already looks
    // for the linked movie in that folder. The old name is freed first, as the context owns it.
    OwnFreeMem(context_->fileName);
    context_->fileName = static_cast<char*>(CopyDataMem(name.c_str(), 0, static_cast<int32_t>(name.size() + 1)));
    context_->window = Window();
    return ShowInWindow(context_, Window());
  }
  std::string Calls() { return recorder_.Take(); }

  Recorder recorder_;
  fs::path dir_;
};

TEST_F(FlashPresentationTest, LinkedMovieOnAPageAndItsScripts) {
  const std::string description =
      "presentation\n width 200\n height 100\n start P\n"
      "page P\n"
      "element FLSH\n title Film\n left 0.0\n top 0.0\n width 0.5\n height 0.5\n linkflash movie.swf\n"
      "element UNIV\n left 0.5\n top 0.0\n width 0.5\n height 0.5\n bgcolor 0xFF0000\n"
      "  script onLeftDown \"Film.seek 500\\nFilm.seek\\nFilm.stop\\nFilm.start\\nFilm.reset\\n"
      "Film.seek Film.frames - 100\"\n";
  ASSERT_TRUE(OpenInFolder(description));
  std::string calls = Calls();
  // Built before its place is known: the first painting places it.
  EXPECT_EQ(calls.find("createSite window\nconnect "), 0u) << calls;
  // The connect rectangle is deliberately left out of the comparison; place must carry the real
  // position, 0 0 100 50.
  EXPECT_NE(calls.find("\nloadMovie 1008\nswitches -1 -1 0\nplace 0 0 100 50\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("draw 0 0 100 50 / 0 0 100 50\n"), std::string::npos) << calls;
  EXPECT_NE(calls.find("activate 0 0 100 50\n"), std::string::npos) << calls;
  EXPECT_EQ(recorder_.loaded.size(), 1008u);

  // The point lies in the right-hand element, x 100 to 200 and y 0 to 50, whose script drives the
  // movie.
  Click(150, 20);
  // One line for each statement of the script: 500 is held to 120, the seek without an argument
  // goes to 0, and the last one reads 120 frames and goes to 120 - 100 = 20. "Play" appears
  // because the element is shown.
  EXPECT_EQ(Calls(), "GotoFrame 120\nGotoFrame 0\nStop\nPlay\nRewind\nGotoFrame 20\n");
  ExpectNoScriptErrors();
  // Leaving the presentation gives the site back.
  CloseInWindow(&context_, Window());
  EXPECT_EQ(recorder_.released, recorder_.sites);
  EXPECT_EQ(recorder_.sites, 1);
}

TEST_F(FlashPresentationTest, WithoutTheModuleTheScriptsRunOn) {
  // SetUp has already started the class with a module, so it is ended and started again for the
  // missing module to take effect. The calls are then dropped, since ending it notes "freeModule".
  FlashElementType().classTerm();
  recorder_.module = false;
  FlashElementType().classInit();
  Calls();
  const std::string description =
      "presentation\n width 200\n height 100\n start P\n"
      "page P\n"
      "element FLSH\n title Film\n left 0.0\n top 0.0\n width 0.5\n height 0.5\n linkflash movie.swf\n"
      "element UNIV\n left 0.5\n top 0.0\n width 0.5\n height 0.5\n bgcolor 0xFF0000\n"
      "  script onLeftDown \"Film.seek 5\\nFilm.start\\nif Film.frames == 0 then\\nShowPage \\\"Q\\\"\\n"
      "endif\"\n"
      "page Q\n";
  ASSERT_TRUE(OpenInFolder(description));
  EXPECT_EQ(ViewPixel(context_, 20, 20) & 0xFFFFFF, 0xFFFFFFu);  // nothing painted where the movie would be
  // The script reaches ShowPage only if "seek" and "start" raise no error and "frames" gives 0, so
  // the page change proves all of it.
  Click(150, 20);
  ExpectNoScriptErrors();
  EXPECT_EQ(Current(), "Q");  // "frames" gave 0
  EXPECT_EQ(Calls(), "");
  EXPECT_EQ(recorder_.sites, 0);
}

}  // namespace
