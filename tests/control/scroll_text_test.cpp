// The scrolling text: the run's steps as tables (speed 8, -16 and 0 over synthetic advances, an empty
// text), and the element over an off-screen view with Debian's DejaVu fonts and a fake clock: frames
// paced at least 10 ms apart, the text drawn moving left, stop then start resuming where it stood,
// the end of the text posting PM_SCROLL_END with the element's sequence number, onPlayEnd once per
// run, a looping element starting again, start while hidden, a stale end message, and an unknown
// text source.
#include "control/scroll_text.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <numeric>
#include <thread>
#include <vector>

#include "base/memblock.h"
#include "engine/build.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "qdk/qdk.h"
#include "render/font_manager.h"
#include "render/raster.h"
#include "tests/control/element_chunk_util.h"
#include "tests/engine/engine_fakes.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/engine/text_fixture.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"
#include "tests/support/wait.h"

using namespace base;
using namespace qdk;
using namespace engine;
using namespace control;
using namespace tests;

namespace {

// --- The run's steps ---

// Frames until the text is over (at most `limit`), checking after every step that the run covers the
// rectangle: it starts at or left of the left edge unless it is the text's start, reaches the right
// edge unless it is the text's end, and its width is the sum of its characters' advances.
int32_t FramesUntilOver(const std::vector<int32_t>& advances, int32_t width, int32_t speed, int32_t limit,
                        uint32_t* maxCount) {
  const uint32_t length = static_cast<uint32_t>(advances.size());
  ScrollRun run = FirstScrollRun(length, width, speed);
  *maxCount = 0;
  for (int32_t frame = 0; frame < limit; ++frame) {
    if (StepScrollRun(&run, advances.data(), length, width, speed)) return frame;
    EXPECT_EQ(run.runWidth, std::accumulate(advances.begin() + run.first, advances.begin() + run.first + run.count, 0))
        << "frame " << frame;
    if (run.count > 0 && speed != 0) {
      if (run.first > 0) {
        EXPECT_LE(run.offset, 0) << "frame " << frame;
      }
      if (run.first + run.count < length) {
        EXPECT_GE(run.offset + run.runWidth, width * 8) << "frame " << frame;
      }
    }
    *maxCount = std::max(*maxCount, run.count);
    run.offset -= speed;
  }
  return limit;
}

TEST(ScrollRunTest, StepsAsTable) {
  // Five characters of 10 pixels (80 eighths) through a rectangle 30 pixels wide.
  const std::vector<int32_t> advances(5, 80);
  struct Case {
    int32_t speed;
    int32_t frames;     // drawn before the text is over
    uint32_t maxCount;  // most characters visible at once
  };
  const Case cases[] = {
      // 1 pixel per frame to the left: 30 pixels to enter, 50 for the text to pass the left edge.
      {8, 81, 4},
      // 2 pixels per frame to the right: the text enters at the left, and is over when its start
      // has crossed the right edge (50 + 30 pixels).
      {-16, 40, 4},
      // 3 pixels per frame.
      {24, 27, 4},
      // Standing still: the run never fills and the text never ends.
      {0, 1000, 0},
  };
  for (const Case& c : cases) {
    uint32_t maxCount = 0;
    EXPECT_EQ(FramesUntilOver(advances, 30, c.speed, 1000, &maxCount), c.frames) << "speed " << c.speed;
    EXPECT_EQ(maxCount, c.maxCount) << "speed " << c.speed;
  }
}

TEST(ScrollRunTest, EmptyTextEndsWithoutReadingAdvances) {
  // No advances at all: a read of advance(first) at first == length would fault.
  for (int32_t speed : {8, -8}) {
    ScrollRun run = FirstScrollRun(0, 30, speed);
    bool over = false;
    for (int32_t frame = 0; frame < 100 && !over; ++frame) {
      over = StepScrollRun(&run, nullptr, 0, 30, speed);
      run.offset -= speed;
    }
    EXPECT_TRUE(over) << "speed " << speed;
  }
}

TEST(ScrollRunTest, EntersFromTheRightEdgeOrTheLeft) {
  const ScrollRun left = FirstScrollRun(7, 40, 8);
  EXPECT_EQ(left.offset, 320);
  EXPECT_EQ(left.first, 0u);
  const ScrollRun right = FirstScrollRun(7, 40, -16);
  EXPECT_EQ(right.offset, 0);
  EXPECT_EQ(right.first, 7u);
}

// --- The element ---

// The fake clock: time moves only when the thread sleeps. Every wait is recorded.
std::atomic<uint64_t> g_now{1000};
std::atomic<bool> g_verticalBlank{true};
std::mutex g_sleepsMutex;
std::vector<uint32_t> g_sleeps;
std::atomic<int32_t> g_presented{0};
const ScrollPacing kFakePacing = {
    [] { return g_now.load(); },
    [](uint32_t ms) {
      {
        std::lock_guard<std::mutex> g(g_sleepsMutex);
        g_sleeps.push_back(ms);
      }
      g_now += ms;
      std::this_thread::yield();
    },
    [] { return g_verticalBlank.load(); },
    [] {},
    [] {},
};

struct Posted {
  uint32_t message;
  uintptr_t wParam;
  intptr_t lParam;
};
std::mutex g_postedMutex;
std::vector<Posted> g_posted;

int32_t g_playEnds = 0;

class ScrollTextElementTest : public ::testing::Test {
 protected:
  static constexpr int32_t kWidth = 200;
  static constexpr int32_t kHeight = 60;
  static constexpr uint32_t kWhite = 0xFFFFFF;

  void SetUp() override {
    if (!std::filesystem::exists(std::string(kDejaVuFolder) + "DejaVuSans.ttf")) {
      GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }
    InstallFakes();
    SetEngineBuild(EngineBuild::kControl);
    CreateDrawingLock();
    window_.postMessage = [](void*, uint32_t message, uintptr_t wParam, intptr_t lParam) {
      std::lock_guard<std::mutex> g(g_postedMutex);
      g_posted.push_back({message, wParam, lParam});
    };
    SetWindowPlatform(&window_);
    view_platform_.copyToWindow = [](const ViewSurface*, const PixelRect&, bool) { ++g_presented; };
    SetViewPlatform(&view_platform_);
    g_posted.clear();
    g_sleeps.clear();
    g_presented = 0;
    g_playEnds = 0;
    g_verticalBlank = true;
    SetScrollPacing(&kFakePacing);
    SetFakeScript([](PresentationContext*, ElementInstance*, int32_t event) {
      if (event == kScrollPlayEndEvent) ++g_playEnds;
    });
    ASSERT_EQ(render::CreateRasterTables(), kSuccess);
    ASSERT_EQ(render::InitFonts(&lister_), kSuccess);
    MakePixelsView(&view_, &pixels_, kWidth, kHeight, kWhite);
    view_.window = &view_;
    view_.dib = &view_;
    context_.view = &view_;
    context_.window = &view_;
    context_.source = kSourceControlFile;
    ASSERT_EQ(CreateQdkObject(kTagAPPL, appl_.Address()), kSuccess);
    element_test::PutChunkDword(appl_.Address(), ids::kApplPageWidth, kWidth);
    element_test::PutChunkDword(appl_.Address(), ids::kApplPageWidth + 1, kHeight);
    context_.presentationChunk = appl_.Get();
    ASSERT_EQ(CreateQdkObject(kTagSCRO, chunk_.Address()), kSuccess);
    ElementInstance record{};
    record.tag = kTagSCRO;
    record.sequence = 77;
    record.methods = &ScrollTextElementType().methods;
    record.shape = render::kShapeRect;
    record.rect = PixelRect{20, 10, 100, 30};
    context_.presentationElementArray = InsertDataMem(OwnAllocMem(0), -1, &record, sizeof record);
    ASSERT_NE(context_.presentationElementArray, nullptr);
    begun_ = true;
  }

  void TearDown() override {
    if (!begun_) return;
    if (Instance()->typeState != nullptr) {
      Methods().destruct(Instance(), &context_, Instance()->chunk);
      static_cast<ScrollTextState*>(Instance()->typeState)->~ScrollTextState();
      OwnFreeMem(Instance()->typeState);
    }
    OwnFreeMem(context_.presentationElementArray);
    render::TermFonts();
    render::FreeRasterTables();
    SetScrollPacing(nullptr);
    SetViewPlatform(nullptr);
    SetWindowPlatform(nullptr);
    FreeDrawingLock();
    RemoveFakes();
  }

  ElementInstance* Instance() { return ElementAt(context_.presentationElementArray, 0); }
  const ElementMethods& Methods() { return ScrollTextElementType().methods; }
  ScrollTextState* State() { return static_cast<ScrollTextState*>(Instance()->typeState); }

  void SetText(const char* text, uint32_t source = kScrollSourceText) {
    OwnedBlock texts(CreateEmptyDesc());
    OwnedBlock value(MakeQdkText(text));
    ASSERT_EQ(InsertDescParam(texts.Address(), 0, QdkValue(static_cast<const void*>(value)), kDescTexts), kSuccess);
    ASSERT_EQ(InsertTagParam(chunk_.Address(), ids::kScroTexts, QdkValue(static_cast<const void*>(texts))), kSuccess);
    OwnedBlock sources(CreateEmptyDesc());
    ASSERT_EQ(InsertDescParam(sources.Address(), 0, QdkValue(source), kDescTextTypes), kSuccess);
    ASSERT_EQ(InsertTagParam(chunk_.Address(), ids::kScroTextTypes, QdkValue(static_cast<const void*>(sources))),
              kSuccess);
  }
  void SetDword(uint32_t id, uint32_t value) { element_test::PutChunkDword(chunk_.Address(), id, value); }
  void SetFont(uint32_t points) {
    OwnedBlock font(CreateEmptyDesc());
    ASSERT_EQ(InsertDescParam(font.Address(), 0, QdkValue(points), kDescFont), kSuccess);
    OwnedBlock name(MakeQdkText("DejaVu Sans"));
    ASSERT_EQ(InsertDescParam(font.Address(), 1, QdkValue(static_cast<const void*>(name)), kDescFont), kSuccess);
    ASSERT_EQ(InsertTagParam(chunk_.Address(), ids::kScroFont, QdkValue(static_cast<const void*>(font))), kSuccess);
  }

  void Construct() {
    Instance()->chunk = chunk_.Get();
    ASSERT_EQ(Methods().construct(Instance(), &context_, chunk_.Get(), 0), kSuccess);
    Instance()->flags |= kElemConstructed;
  }
  void Show() {
    Instance()->flags |= kElemShown;
    ASSERT_EQ(Methods().paint(Instance(), &context_, chunk_.Get(), &view_, view_.rect), kSuccess);
  }
  int32_t Method(const char* name) {
    const char* names = nullptr;
    const ScriptMethodEntry* entries = nullptr;
    Methods().getMethods(Instance(), &names, &entries);
    for (int32_t i = 0; *names != 0; names += std::strlen(names) + 1, ++i) {
      if (std::strcmp(names, name) == 0) return entries[i].handler(&context_, &view_, Instance(), nullptr);
    }
    ADD_FAILURE() << "no method " << name;
    return -1;
  }
  std::vector<Posted> Ends() {
    std::lock_guard<std::mutex> g(g_postedMutex);
    std::vector<Posted> ends;
    for (const Posted& p : g_posted) {
      if (p.message == PM_SCROLL_END) ends.push_back(p);
    }
    return ends;
  }
  // Hands the posted end messages to the element as the window would.
  void DeliverEnds() {
    std::vector<Posted> ends = Ends();
    {
      std::lock_guard<std::mutex> g(g_postedMutex);
      g_posted.clear();
    }
    for (const Posted& p : ends) {
      intptr_t result = -1;
      EXPECT_EQ(Methods().handleMessage(&context_, Instance(), &view_, p.message, p.wParam, p.lParam, &result), 0);
    }
  }
  // Leftmost column of text pixels (not white) inside the element, -1 when none.
  int32_t TextLeft() {
    LockPresentation(&context_);
    int32_t found = -1;
    for (int32_t x = 21; x < 119 && found < 0; ++x) {
      for (int32_t y = 11; y < 39; ++y) {
        if ((pixels_[static_cast<size_t>(y) * kWidth + x] & 0xFFFFFF) != kWhite) {
          found = x;
          break;
        }
      }
    }
    UnlockPresentation(&context_);
    return found;
  }

  WindowPlatform window_;
  ViewPlatform view_platform_;
  DejaVuLister lister_;
  ViewSurface view_{};
  std::vector<uint32_t> pixels_;
  PresentationContext context_{};
  OwnedBlock appl_;
  OwnedBlock chunk_;
  bool begun_ = false;
};

TEST_F(ScrollTextElementTest, RunsToTheEndAndPostsItsSequenceNumber) {
  SetText("Hi");
  SetFont(12);
  SetDword(ids::kScroProp13, 64);  // 8 pixels per frame: the run is short
  Construct();
  ASSERT_NE(State()->font, nullptr);
  EXPECT_EQ(State()->length, 2u);
  Show();
  EXPECT_EQ(Method("start"), 0);
  ASSERT_TRUE(WaitUntil("the end message", [&] { return !Ends().empty(); }));
  const std::vector<Posted> ends = Ends();
  ASSERT_EQ(ends.size(), 1u);
  EXPECT_EQ(ends[0].wParam, 0u);
  EXPECT_EQ(ends[0].lParam, 77);
  // Each frame: the vertical blank returned at once, so the thread slept the rest of 10 ms.
  {
    std::lock_guard<std::mutex> g(g_sleepsMutex);
    ASSERT_FALSE(g_sleeps.empty());
    for (uint32_t ms : g_sleeps) EXPECT_EQ(ms, kScrollMinFrameMs);
  }
  EXPECT_GT(g_presented.load(), 0);
  DeliverEnds();
  EXPECT_EQ(g_playEnds, 1);
  EXPECT_EQ(State()->runState, kScrollIdle);
  EXPECT_EQ(State()->thread, nullptr);
}

TEST_F(ScrollTextElementTest, WithoutVerticalBlankSleeps15Ms) {
  g_verticalBlank = false;
  SetText("Hi");
  SetFont(12);
  SetDword(ids::kScroProp13, 64);
  Construct();
  Show();
  Method("start");
  ASSERT_TRUE(WaitUntil("the end message", [&] { return !Ends().empty(); }));
  std::lock_guard<std::mutex> g(g_sleepsMutex);
  ASSERT_FALSE(g_sleeps.empty());
  for (uint32_t ms : g_sleeps) EXPECT_EQ(ms, kScrollSleepMs);
}

TEST_F(ScrollTextElementTest, StopThenStartResumesWhereTheTextStood) {
  SetText("Scrolling text that takes a long while to pass, a long while to pass, a long while to pass");
  SetFont(14);
  Construct();
  Show();
  Method("start");
  ASSERT_TRUE(WaitUntil("41 frames", [&] { return State()->frames > 40; }));
  Method("stop");
  EXPECT_EQ(State()->runState, kScrollStopped);
  EXPECT_EQ(State()->thread, nullptr);
  const ScrollRun stood = State()->run;
  const uint64_t stoppedFrames = State()->frames;
  // Drawn: text pixels have entered from the right edge.
  EXPECT_GE(TextLeft(), 20);
  EXPECT_LT(TextLeft(), 119);
  Method("start");
  EXPECT_EQ(State()->runState, kScrollRunning);
  ASSERT_TRUE(WaitUntil("five more frames", [&] { return State()->frames > stoppedFrames + 5; }));
  Method("stop");
  // On from where it stood, to the left; not back at the right edge.
  const ScrollRun later = State()->run;
  EXPECT_TRUE(later.first > stood.first || (later.first == stood.first && later.offset < stood.offset))
      << later.first << " " << later.offset << " / " << stood.first << " " << stood.offset;
  EXPECT_TRUE(Ends().empty());
}

TEST_F(ScrollTextElementTest, LoopingElementStartsAgainAfterEachEnd) {
  SetText("Go");
  SetFont(12);
  SetDword(ids::kScroProp13, 80);
  SetDword(ids::kScroProp14, kScrollLoop);
  Construct();
  Show();
  Method("start");
  for (int32_t round = 1; round <= 3; ++round) {
    ASSERT_TRUE(WaitUntil("the end message", [&] { return !Ends().empty(); })) << "round " << round;
    DeliverEnds();
    EXPECT_EQ(g_playEnds, round);
    EXPECT_EQ(State()->runState, kScrollRunning) << "round " << round;
  }
  Method("stop");
}

TEST_F(ScrollTextElementTest, StartWhileHiddenStartsWhenShown) {
  SetText("Later");
  SetFont(12);
  Construct();
  EXPECT_EQ(Method("start"), 0);
  EXPECT_EQ(State()->thread, nullptr);
  EXPECT_NE(State()->flags & kScrollAutoStart, 0u);
  Show();
  ASSERT_EQ(Methods().afterPresent(Instance(), &context_), kSuccess);
  EXPECT_EQ(State()->runState, kScrollRunning);
  EXPECT_NE(State()->thread, nullptr);
  Method("stop");
}

// The auto-start flag is kept ("start when shown") through the first start: shown, left and shown
// again, the running ticker goes on; once stopped (or run out) a stop request stays pending until the
// next start, so later presents (repaints) do not start it by themselves.
TEST_F(ScrollTextElementTest, AutoStartIsKeptAcrossShowingTheElementAgain) {
  SetText("A ticker that starts when it is shown, again and again");
  SetFont(12);
  SetDword(ids::kScroProp14, kScrollAutoStart);
  Construct();
  Show();
  ASSERT_EQ(Methods().afterPresent(Instance(), &context_), kSuccess);
  EXPECT_EQ(State()->runState, kScrollRunning);
  EXPECT_NE(State()->flags & kScrollAutoStart, 0u);
  // Left while running: hidden, the thread goes on; shown again: still running, not started twice.
  ASSERT_EQ(Methods().hide(Instance(), &context_, view_.rect), kSuccess);
  Instance()->flags &= ~kElemShown;
  Show();
  ASSERT_EQ(Methods().afterPresent(Instance(), &context_), kSuccess);
  EXPECT_EQ(State()->runState, kScrollRunning);
  // Stopped by the script: a repaint's present does not start it again.
  Method("stop");
  ASSERT_EQ(Methods().afterPresent(Instance(), &context_), kSuccess);
  EXPECT_EQ(State()->runState, kScrollStopped);
  EXPECT_EQ(State()->thread, nullptr);
  EXPECT_NE(State()->flags & kScrollAutoStart, 0u);
}

TEST_F(ScrollTextElementTest, OtherElementsAndStaleEndMessagesAreLeftAlone) {
  SetText("Msg");
  SetFont(12);
  Construct();
  Show();
  intptr_t result = -1;
  // Another element's end, and another message, are not taken.
  EXPECT_EQ(Methods().handleMessage(&context_, Instance(), &view_, PM_SCROLL_END, 0, 78, &result), 1);
  EXPECT_EQ(Methods().handleMessage(&context_, Instance(), &view_, PM_PLAY_END, 0, 77, &result), 1);
  // An end message while a new run goes on is taken and ignored: the run continues, no onPlayEnd.
  Method("start");
  EXPECT_EQ(Methods().handleMessage(&context_, Instance(), &view_, PM_SCROLL_END, 0, 77, &result), 0);
  EXPECT_EQ(State()->runState, kScrollRunning);
  EXPECT_EQ(g_playEnds, 0);
  Method("stop");
}

TEST_F(ScrollTextElementTest, DestructWhileRunningWaitsForTheThread) {
  SetText("A text being drawn while the element goes away");
  SetFont(12);
  Construct();
  Show();
  Method("start");
  ASSERT_TRUE(WaitUntil("four frames", [&] { return State()->frames > 3; }));
  // Destruct stops and joins the thread before the font and text go; ASan sees any later use.
  Methods().destruct(Instance(), &context_, chunk_.Get());
  EXPECT_EQ(State()->thread, nullptr);
  EXPECT_EQ(State()->font, nullptr);
}

TEST_F(ScrollTextElementTest, UnknownTextSourceLeavesTheElementEmpty) {
  SetText("Name", 0x777);
  Construct();
  EXPECT_EQ(State()->text, nullptr);
  Show();
  Method("start");
  EXPECT_EQ(State()->thread, nullptr);
  EXPECT_EQ(State()->runState, kScrollIdle);
}

TEST_F(ScrollTextElementTest, TextFromALinkedFile) {
  const std::filesystem::path folder = MakeTempFolder("scroll-text");
  ASSERT_TRUE(WriteFileBytes(folder / "ticker.txt", std::string_view("Aus der Datei")));
  const std::string name = (folder / "page.qdk").string();
  context_.fileName = static_cast<char*>(OwnAllocMem(static_cast<uint32_t>(name.size() + 1)));
  std::memcpy(context_.fileName, name.c_str(), name.size() + 1);
  SetText("ticker.txt", kScrollSourceFile);
  SetFont(12);
  Construct();
  ASSERT_NE(State()->text, nullptr);
  EXPECT_STREQ(State()->text, "Aus der Datei");
  EXPECT_EQ(State()->length, 13u);
  // A missing file leaves the element empty.
  Methods().destruct(Instance(), &context_, chunk_.Get());
  SetText("missing.txt", kScrollSourceFile);
  Construct();
  EXPECT_EQ(State()->text, nullptr);
  OwnFreeMem(context_.fileName);
  context_.fileName = nullptr;
  std::filesystem::remove_all(folder);
}

TEST_F(ScrollTextElementTest, EditingHostDrawsTheWholeTextAtTheLeftEdge) {
  context_.source = kSourceHosted;
  SetText("Host");
  SetFont(14);
  SetDword(ids::kScroProp15, 0x1000);  // a left margin of 1/16 of the view: 12.5 pixels
  Construct();
  Show();
  // Drawn by the paint itself, from the text rectangle's left edge; no thread.
  const int32_t left = TextLeft();
  EXPECT_GE(left, 20 + 12);
  EXPECT_LE(left, 20 + 16);
  Method("start");
  EXPECT_EQ(State()->thread, nullptr);
}

}  // namespace
