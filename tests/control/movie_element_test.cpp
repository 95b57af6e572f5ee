// The movie element over the media engine's headless host and an off-screen view: an ffmpeg-made
// MPEG-1 clip, embedded in the element or linked as a file, is painted scaled into the element's
// rectangle, starts at its first presentation (not before), posts exactly one PM_PLAY_END with the
// element's sequence number, and again when started once more; the editing host neither plays nor
// pauses; reset and reload; elements whose movie is missing, unreadable or not a movie are built
// without one; the byte source's reads at and beyond the end.
#include "control/movie_element.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "base/memblock.h"
#include "control/control_types.h"
#include "engine/element.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "media/headless_host.h"
#include "qdk/qdk.h"
#include "render/raster.h"
#include "tests/control/element_chunk_util.h"
#include "tests/control/posted_messages.h"
#include "tests/engine/engine_fakes.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/media/fast_host.h"
#include "tests/media/media_test_util.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"
#include "tests/support/wait.h"

using namespace base;
using namespace qdk;
using namespace engine;
using namespace control;
using namespace tests;

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kWhite = 0xFFFFFF;

using element_test::PostedMessage;
using element_test::PostedMessages;

// The end messages posted to the page window.
std::vector<PostedMessage> PlayEnds() { return PostedMessages::Of(PM_PLAY_END); }

using media::mediatest::FastHost;

// A 64x48 MPEG-1 system stream of 25 pictures (one second) with MPEG audio: a red picture on the
// left half, blue on the right. Empty when ffmpeg is missing.
const std::vector<uint8_t>& Clip() {
  static const std::vector<uint8_t> bytes = [] {
    if (!media::mediatest::HaveTool("ffmpeg")) return std::vector<uint8_t>{};
    const std::string path = media::mediatest::Tmp("movie.mpg");
    const bool made = media::mediatest::RunCommand(
        "ffmpeg -nostdin -y -f lavfi -i color=c=red:size=32x48:rate=25 -f lavfi -i color=c=blue:size=32x48:rate=25 "
        "-f lavfi -i sine=frequency=440:sample_rate=44100 -filter_complex '[0][1]hstack' -t 1 "
        "-c:v mpeg1video -q:v 2 -c:a mp2 -f mpeg " +
        path);
    return made ? ReadFileBytes(path) : std::vector<uint8_t>{};
  }();
  return bytes;
}

class MovieElementTest : public ::testing::Test {
 protected:
  static constexpr int32_t kWidth = 160;
  static constexpr int32_t kHeight = 120;

  void SetUp() override {
    if (Clip().empty()) GTEST_SKIP() << "ffmpeg missing";
    InstallFakes();
    window_.postMessage = PostedMessages::Post;
    // The window's client area starts at (300, 200) on the screen.
    window_.screenToClient = [](void*, int32_t* x, int32_t* y) {
      *x -= 300;
      *y -= 200;
    };
    SetWindowPlatform(&window_);
    PostedMessages::Take();
    media::SetEngineSoundTiming({20, 2000});
    ASSERT_EQ(media::StartMediaEngine(&host_), 0);
    ASSERT_EQ(render::CreateRasterTables(), kSuccess);
    MakePixelsView(&view_, &pixels_, kWidth, kHeight, kWhite);
    context_.view = &view_;
    context_.window = &view_;
    context_.source = kSourceControlFile;
    ASSERT_EQ(CreateQdkObject(kTagMOVI, chunk_.Address()), kSuccess);
    instance_.tag = kTagMOVI;
    instance_.sequence = 4711;
    instance_.rect = PixelRect{10, 20, 128, 96};
    begun_ = true;
  }

  void TearDown() override {
    if (!begun_) return;
    Destruct();
    OwnFreeMem(context_.fileName);
    render::FreeRasterTables();
    media::StopMediaEngine();
    SetWindowPlatform(nullptr);
    RemoveFakes();
  }

  void SetBytes(uint32_t id, const void* bytes, size_t size) {
    element_test::PutChunkBytes(chunk_.Address(), id, bytes, size);
  }
  void SetDword(uint32_t id, uint32_t value) { element_test::PutChunkDword(chunk_.Address(), id, value); }
  void Embed(const std::vector<uint8_t>& bytes, uint32_t storage = 0) {
    SetDword(qdk::ids::kMoviProp22, kMovieMediaEngine);
    SetDword(qdk::ids::kMoviProp23, storage);
    SetBytes(qdk::ids::kMoviProp11, bytes.data(), bytes.size());
  }

  // The tables construction chose (a media-engine movie's own).
  const ElementMethods& Methods() {
    return instance_.methods != nullptr ? *instance_.methods : MovieElementType().methods;
  }
  void Construct() {
    instance_.chunk = chunk_.Get();
    instance_.methods = &MovieElementType().methods;
    ASSERT_EQ(Methods().construct(&instance_, &context_, chunk_.Get(), 0), kSuccess);
  }
  void Destruct() {
    if (instance_.typeState == nullptr) return;
    Methods().destruct(&instance_, &context_, chunk_.Get());
    OwnFreeMem(instance_.typeState);
    instance_.typeState = nullptr;
  }
  MovieState* State() { return static_cast<MovieState*>(instance_.typeState); }
  int32_t Method(const char* name) {
    const char* names = nullptr;
    const ScriptMethodEntry* entries = nullptr;
    Methods().getMethods(&instance_, &names, &entries);
    for (int32_t i = 0; *names != 0; names += std::strlen(names) + 1, ++i) {
      if (std::strcmp(names, name) == 0) {
        auto handler = reinterpret_cast<int32_t (*)(PresentationContext*, void*, ElementInstance*, void* const*)>(
            entries[i].handler);
        return handler(&context_, nullptr, &instance_, nullptr);
      }
    }
    ADD_FAILURE() << "no method " << name;
    return -1;
  }
  void Present() {
    instance_.flags |= kElemShown;
    ASSERT_EQ(Methods().afterPresent(&instance_, &context_), kSuccess);
  }
  uint32_t Pixel(int32_t x, int32_t y) { return ViewPixel(&context_, x, y) & 0xFFFFFF; }
  // A pixel of the frame bitmap (32-bit, top-down) as the player converted it.
  uint32_t FramePixel(uint32_t x, uint32_t y) {
    const uint8_t* p = static_cast<const uint8_t*>(State()->frameBits) + size_t{y} * State()->pitch + 4 * x;
    return p[0] | p[1] << 8 | p[2] << 16;
  }
  media::PlayerCounters Counters() {
    media::PlayerCounters c;
    media::GetPlayerCounters(State()->player, &c);
    return c;
  }

  FastHost host_;
  WindowPlatform window_;
  ViewSurface view_{};
  std::vector<uint32_t> pixels_;
  PresentationContext context_{};
  OwnedBlock chunk_;
  ElementInstance instance_{};
  bool begun_ = false;
};

// Near a colour: each channel within `tolerance`.
bool Near(uint32_t pixel, uint32_t colour, int tolerance) {
  for (int shift : {0, 8, 16}) {
    if (std::abs(static_cast<int>((pixel >> shift) & 0xFF) - static_cast<int>((colour >> shift) & 0xFF)) > tolerance)
      return false;
  }
  return true;
}

TEST_F(MovieElementTest, EmbeddedClipPaintsScaledAndEndsOnce) {
  Embed(Clip());
  Construct();
  ASSERT_NE(State()->player, nullptr);
  EXPECT_EQ(State()->storageFlags, kMovieEmbedded);
  EXPECT_EQ(State()->videoWidth, 64u);
  EXPECT_EQ(State()->videoHeight, 48u);
  EXPECT_EQ(State()->pitch, 256u);
  // The element's bytes are a private copy: the chunk may move or change under the player.
  EXPECT_NE(State()->embedded, QueryTagParamExists(chunk_.Get(), qdk::ids::kMoviProp11) + 4);

  // Painting shows the first picture stretched twice over the element's 128x96 rectangle, and nothing
  // outside it.
  ASSERT_EQ(Methods().paint(&instance_, &context_, chunk_.Get(), &view_, PixelRect{0, 0, kWidth, kHeight}), kSuccess);
  // Solid areas: the view shows the frame's own pixels (the engine's colour conversion made them).
  EXPECT_TRUE(Near(FramePixel(5, 5), 0xFF0000, 32)) << std::hex << FramePixel(5, 5);
  EXPECT_TRUE(Near(FramePixel(60, 40), 0x0000FF, 32)) << std::hex << FramePixel(60, 40);
  EXPECT_TRUE(Near(Pixel(20, 40), FramePixel(5, 10), 1)) << std::hex << Pixel(20, 40);
  EXPECT_TRUE(Near(Pixel(130, 100), FramePixel(60, 40), 1)) << std::hex << Pixel(130, 100);
  EXPECT_EQ(Pixel(9, 40), kWhite);
  EXPECT_EQ(Pixel(20, 19), kWhite);
  EXPECT_EQ(Pixel(138, 100), kWhite);
  // A clip rectangle limits the drawing.
  std::fill(pixels_.begin(), pixels_.end(), kWhite);
  ASSERT_EQ(Methods().paint(&instance_, &context_, chunk_.Get(), &view_, PixelRect{100, 0, 60, 60}), kSuccess);
  EXPECT_EQ(Pixel(99, 30), kWhite);
  EXPECT_TRUE(Near(Pixel(120, 30), FramePixel(55, 5), 1)) << std::hex << Pixel(120, 30);
  EXPECT_EQ(Pixel(120, 61), kWhite);

  // "start" before the first presentation only marks it; the presentation places the pictures on the
  // screen and starts it.
  EXPECT_EQ(Method("start"), 0);
  EXPECT_EQ(State()->flags & kMovieAutoStart, kMovieAutoStart);
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // (it would play now)
  EXPECT_EQ(Counters().shown, 0u);
  EXPECT_TRUE(PlayEnds().empty());
  Present();
  EXPECT_EQ(State()->flags & kMovieAutoStart, 0u);
  ASSERT_TRUE(WaitUntil("the end message", [&] { return !PlayEnds().empty(); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(50));  // (a second one would come now)
  std::vector<PostedMessage> ends = PlayEnds();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].window, &view_);
  EXPECT_EQ(ends[0].wParam, kMoviePlayEndEvent);
  EXPECT_EQ(ends[0].lParam, 4711);
  EXPECT_EQ(Counters().shown, 25u);
  const media::VideoDisplay* display = media::GetPlayerDisplay(State()->player);
  ASSERT_NE(display, nullptr);

  // Started again it meets the end at once (there is no rewind), and reset says so.
  EXPECT_EQ(Method("start"), 0);
  ASSERT_TRUE(WaitUntil("a second end message", [&] { return PlayEnds().size() == 2; }));
  EXPECT_EQ(Method("reset"), kFail);
  EXPECT_EQ(Method("reload"), 0);
  EXPECT_EQ(Method("stop"), 0);
}

TEST_F(MovieElementTest, LinkedFileByNameAndStorageKinds) {
  fs::path dir = MakeTempFolder("control-movie");
  const std::string presentation = (dir / "show.qdk").string();
  context_.fileName =
      static_cast<char*>(CopyDataMem(presentation.c_str(), 0, static_cast<int32_t>(presentation.size() + 1)));
  ASSERT_TRUE(WriteFileBytes(dir / "film.mpg", Clip()));
  const std::string name = "film.mpg";
  SetDword(qdk::ids::kMoviProp22, kMovieMediaEngine | kMovieAutoStart);
  SetBytes(qdk::ids::kMoviProp11, name.c_str(), name.size() + 1);
  // Property 23 absent: a file name.
  Construct();
  ASSERT_NE(State()->player, nullptr);
  EXPECT_EQ(State()->storageFlags, 0u);
  EXPECT_NE(State()->file, nullptr);
  Present();  // autostart from the element's flags
  ASSERT_TRUE(WaitUntil("the end message", [&] { return PlayEnds().size() == 1; }));
  Destruct();
  // 0x1000: a file name too.
  SetDword(qdk::ids::kMoviProp23, kMovieLinkedFile);
  Construct();
  EXPECT_NE(State()->player, nullptr);
  EXPECT_NE(State()->file, nullptr);
  Destruct();
  // A missing file: an element without movie whose methods do nothing.
  const std::string missing = "fehlt.mpg";
  SetBytes(qdk::ids::kMoviProp11, missing.c_str(), missing.size() + 1);
  Construct();
  EXPECT_EQ(State()->player, nullptr);
  Present();
  EXPECT_EQ(Method("start"), 0);
  EXPECT_EQ(Method("stop"), 0);
  EXPECT_EQ(Method("reset"), 0);
  EXPECT_EQ(Method("reload"), 0);
  ASSERT_EQ(Methods().paint(&instance_, &context_, chunk_.Get(), &view_, PixelRect{0, 0, kWidth, kHeight}), kSuccess);
  EXPECT_EQ(Pixel(20, 40), kWhite);
  fs::remove_all(dir);
}

TEST_F(MovieElementTest, EditingHostNeitherPlaysNorPauses) {
  Embed(Clip());
  context_.source = kSourceHosted;
  Construct();
  ASSERT_NE(State()->player, nullptr);
  Present();
  EXPECT_EQ(Method("start"), 0);
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // (it would play now)
  EXPECT_EQ(Counters().shown, 0u);
  EXPECT_TRUE(PlayEnds().empty());
  EXPECT_EQ(Method("stop"), 0);
}

TEST_F(MovieElementTest, DestroyWhilePlayingPostsNothingLater) {
  Embed(Clip());
  Construct();
  Present();
  EXPECT_EQ(Method("start"), 0);
  Destruct();  // stops and joins the player within its wait
  const size_t ends = PlayEnds().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(100));  // (a late message would come now)
  EXPECT_EQ(PlayEnds().size(), ends);
}

TEST_F(MovieElementTest, ElementsWithoutMovie) {
  // Without the media engine's flag the element belongs to the system's video window (none installed
  // here): no player.
  SetDword(qdk::ids::kMoviProp23, 0);
  SetBytes(qdk::ids::kMoviProp11, Clip().data(), Clip().size());
  Construct();
  EXPECT_EQ(instance_.methods, &MovieElementType().methods);
  EXPECT_EQ(static_cast<MciMovieState*>(instance_.typeState)->mciWindow, nullptr);
  Destruct();
  // Bytes that are no movie, and an empty property.
  const std::vector<uint8_t> noise(4096, 0x5A);
  Embed(noise);
  Construct();
  EXPECT_EQ(State()->player, nullptr);
  EXPECT_EQ(State()->embedded, nullptr);
  Destruct();
  Embed({});
  Construct();
  EXPECT_EQ(State()->player, nullptr);
  Destruct();
  // Property 11 missing.
  OwnedBlock empty;
  ASSERT_EQ(CreateQdkObject(kTagMOVI, empty.Address()), kSuccess);
  ASSERT_EQ(InsertTagParam(empty.Address(), qdk::ids::kMoviProp22, QdkValue(kMovieMediaEngine)), kSuccess);
  instance_.chunk = empty.Get();
  instance_.methods = &MovieElementType().methods;
  ASSERT_EQ(Methods().construct(&instance_, &context_, empty.Get(), 0), kSuccess);
  EXPECT_EQ(State()->player, nullptr);
  Destruct();
}

TEST_F(MovieElementTest, PropertyChangeRebuildsTheMovie) {
  Embed(Clip());
  Construct();
  ASSERT_NE(State()->player, nullptr);
  EXPECT_EQ(Methods().propertyChanging(&instance_, nullptr, 1u << 11, 0), kInvalidArg);
  EXPECT_EQ(Methods().propertyChanging(&instance_, &context_, 1u << 11, 0), kSuccess);
  EXPECT_EQ(instance_.typeState, nullptr);
  EXPECT_EQ(Methods().propertyChanged(&instance_, &context_, 1u << 11, 0), kSuccess);
  ASSERT_NE(State(), nullptr);
  EXPECT_NE(State()->player, nullptr);
  int32_t wants = 0;
  EXPECT_EQ(Methods().queryPalette(&instance_, &context_, &wants), kSuccess);
  EXPECT_EQ(wants, 1);
}

TEST(MovieElementData, ReadsAtAndBeyondTheEnd) {
  uint8_t bytes[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  MovieState state{};
  state.storageFlags = kMovieEmbedded;
  state.embedded = bytes;
  state.embeddedSize = sizeof bytes;
  uint8_t buffer[16] = {};
  uint32_t got = 99;
  EXPECT_EQ(ReadMovieData(4, 0, buffer, 16, &got, &state), 0);
  EXPECT_EQ(got, 6u);
  EXPECT_EQ(buffer[0], 4);
  got = 99;
  EXPECT_EQ(ReadMovieData(10, 0, buffer, 16, &got, &state), kFail);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(ReadMovieData(0xFFFFFFFF, 0, buffer, 16, &got, &state), kFail);
  // From a file: a short read at the end, none beyond it, and the 64-bit offset.
  MemoryByteSource file(bytes, sizeof bytes);
  MovieState linked{};
  linked.file = &file;
  EXPECT_EQ(ReadMovieData(8, 0, buffer, 16, &got, &linked), 0);
  EXPECT_EQ(got, 2u);
  EXPECT_EQ(buffer[0], 8);
  EXPECT_EQ(ReadMovieData(10, 0, buffer, 16, &got, &linked), 0);
  EXPECT_EQ(got, 0u);
  EXPECT_EQ(ReadMovieData(0, 1, buffer, 16, &got, &linked), kFail);
  EXPECT_EQ(ReadMovieData(0, 0, buffer, 16, &got, nullptr), kFail);
  // Only the end of the video stream posts.
  EXPECT_EQ(NotifyMovieEnd(nullptr, 2, &state), 0);
}

TEST(MovieElementTables, RegisteredAmongTheControlTypes) {
  const ElementTables& tables = ControlElementTables();
  bool type = false, window = false;
  for (const ClassTableEntry* e = tables.elementTypeTable; e->tag != 0; ++e)
    type |= e->tag == kTagMOVI && e->pointer == &MovieElementType();
  for (const ClassTableEntry* e = tables.windowInterfaceTable; e->tag != 0; ++e)
    window |= e->tag == kTagMOVI && e->pointer == &MovieWindowInterface();
  EXPECT_TRUE(type);
  EXPECT_TRUE(window);
}

}  // namespace
