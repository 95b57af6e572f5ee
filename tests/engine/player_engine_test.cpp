// The player's engine over fake devices: the view and its DIB rules, page display into real pixels
// through the raster, start pages and layers of the APPL and SIDE types, the walks in layer order,
// hit tests from the top layer down, link following and the page history, timers, cursors and the
// private messages.
// Presentations are written by mkqdk.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/memblock.h"
#include "engine/appl_side.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "render/raster.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/support/owned_block.h"
#include "tools/mkqdk/mkqdk.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tools;
using namespace tests;

namespace {

// --- Fake devices ---

struct FakeDevices : FakeScreen {
  std::vector<std::string> posted;
  std::vector<std::string> sent;
  std::vector<uint32_t> cursors;
  int setCursorSends = 0;
  bool pointerKnown = false;
  int32_t pointerX = 0, pointerY = 0;
  bool ownThread = true;
  std::vector<std::pair<uint32_t, int32_t>> scripts;  // (sequence, event)
  std::map<uint32_t, int> scriptsThatRun;             // sequence -> 1: a script ran
  std::vector<std::string> statements;
  std::vector<uint32_t> killedTimers;
  int timerCount = 0;
};
FakeDevices* g_dev = nullptr;
int g_windowObject = 0;
void* const kWindow = &g_windowObject;

ViewPlatform MakeViewPlatform() {
  ViewPlatform p = FakeScreenPlatform(g_dev);
  p.pointerInWindow = [](void*, int32_t* x, int32_t* y) {
    *x = g_dev->pointerX;
    *y = g_dev->pointerY;
    return g_dev->pointerKnown;
  };
  p.sendSetCursor = [](void*) { ++g_dev->setCursorSends; };
  return p;
}

WindowPlatform MakeWindowPlatform() {
  WindowPlatform p;
  p.postMessage = [](void*, uint32_t m, uintptr_t w, intptr_t l) {
    g_dev->posted.push_back(std::to_string(m) + " " + std::to_string(w) + " " + std::to_string(l));
  };
  p.sendMessage = [](void*, uint32_t m, uintptr_t w, intptr_t l) -> intptr_t {
    g_dev->sent.push_back(std::to_string(m) + " " + std::to_string(w) + " " + std::to_string(l));
    return 0;
  };
  p.setCursor = [](uint32_t c) { g_dev->cursors.push_back(c); };
  p.fromOwnThread = [](void*) { return g_dev->ownThread; };
  return p;
}

EnginePlatform MakeEnginePlatform() {
  EnginePlatform p;
  p.setTimer = [](void*, uint32_t id, uint32_t) -> uintptr_t { return id; };
  p.killTimer = [](void*, uint32_t id) { g_dev->killedTimers.push_back(id); };
  return p;
}

// Event scripts and link statements are recorded; the scripts of the elements in scriptsThatRun count
// as having run.
const ScriptRuns kRecordedRuns = {[](PresentationContext*, void*, ElementInstance* i, int32_t e) -> int32_t {
                                    g_dev->scripts.emplace_back(i->sequence, e);
                                    return g_dev->scriptsThatRun.count(i->sequence) != 0 ? 1 : 0;
                                  },
                                  [](PresentationContext*, ElementInstance*, const char* text) -> int32_t {
                                    g_dev->statements.push_back(text);
                                    return 1;
                                  },
                                  [](PresentationContext*) -> int32_t { return 0; }};

class PlayerEngineTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_dev = &dev_;
    SetElementTables(&PlayerElementTables());
    SetScriptRuns(&kRecordedRuns);
    view_ = MakeViewPlatform();
    window_ = MakeWindowPlatform();
    platform_ = MakeEnginePlatform();
    SetViewPlatform(&view_);
    SetWindowPlatform(&window_);
    SetEnginePlatform(&platform_);
    ASSERT_EQ(CreateRasterTables(), kSuccess);
  }
  void TearDown() override {
    Close();
    FreeRasterTables();
    RemoveEngineTables();
    g_dev = nullptr;
  }

  // Builds the presentation and opens it with a window view (attached unless told otherwise).
  PresentationContext* Open(const std::string& description, bool attach = true) {
    context_ = BuildAndOpen(description, &file_);
    if (context_ == nullptr) return nullptr;
    ShowInWindow(context_, kWindow, attach);
    return context_;
  }
  void Close() { CloseInWindow(&context_, kWindow); }
  uint32_t Pixel(int32_t x, int32_t y) { return ViewPixel(context_, x, y); }
  intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0, int32_t x = 0, int32_t y = 0) {
    return SendToWindow(context_, kWindow, message, wParam, lParam, x, y);
  }
  void Click(int32_t x, int32_t y) {
    Send(kWmLButtonDown, 0, 0, x, y);
    Send(kWmLButtonUp, 0, 0, x, y);
  }
  std::string Current() { return context_->currentPageName != nullptr ? context_->currentPageName : ""; }

  FakeDevices dev_;
  ViewPlatform view_;
  WindowPlatform window_;
  EnginePlatform platform_;
  OwnedBlock file_;
  PresentationContext* context_ = nullptr;
};

// Pages of 64 x 48 pixels: fractions of 1/16 are whole pixels (4 and 3).
const char kThreePages[] =
    "presentation\n width 64\n height 48\n bgcolor 0x101010\n"
    "page One\n"
    "element UNIV\n left 0.25\n top 0.25\n width 0.5\n height 0.5\n bgcolor 0xFF0000\n link Two\n"
    "  border 0x100 0.03125 0x00FF00 0x0000FF\n"
    "page Two\n"
    "element UNIV\n left 0.0\n top 0.0\n width 0.25\n height 0.25\n bgcolor 0x00FF00\n link Three\n"
    "page Three\n"
    "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n bgcolor 0x0000FF\n link One\n";

// --- View ---

TEST_F(PlayerEngineTest, DibPitchAndRefusedSizesKeepTheView) {
  ViewSurface* view = nullptr;
  ASSERT_EQ(CreateOffscreenView(101, 10, 24, &view), kSuccess);
  EXPECT_EQ(view->pitch, 304);
  EXPECT_EQ(view->info.height, -10);  // top-down
  EXPECT_EQ(view->info.imageSize, 3040u);
  FreeViewDib(view);
  EXPECT_EQ(CreateViewDib(view, 0, 0), kFail);
  EXPECT_EQ(view->rect.width, 101);  // unchanged: no DIB was made
  EXPECT_EQ(view->pitch, 304);
  EXPECT_EQ(view->bits, nullptr);
  EXPECT_EQ(CreateViewDib(view, 1 << 20, 1 << 20), kFail);  // beyond the back buffer limit
  EXPECT_EQ(view->pitch, 304);
  EXPECT_EQ(FreeOffscreenView(view), kSuccess);
  EXPECT_EQ(CreateOffscreenView(0, 0, 32, &view), kFail);
  EXPECT_EQ(view, nullptr);
}

TEST_F(PlayerEngineTest, WindowOfSizeZeroGetsNoDibAndPaintsNothing) {
  dev_.clientW = 0;
  dev_.clientH = 0;
  ASSERT_NE(Open(kThreePages), nullptr);
  EXPECT_EQ(context_->view->bits, nullptr);
  EXPECT_TRUE(dev_.presented.empty());
  EXPECT_EQ(ResizeView(context_, 64, 0), 0);  // a zero height changes nothing
  EXPECT_EQ(context_->view->bits, nullptr);
  EXPECT_GT(ResizeView(context_, 64, 48), 0);
  EXPECT_EQ(Pixel(20, 20), 0xFF0000u);
}

TEST_F(PlayerEngineTest, ViewSettings) {
  ASSERT_NE(Open(kThreePages), nullptr);
  EXPECT_EQ(SetViewSetting(context_, kViewLanguage, 31, 0), 0);
  EXPECT_EQ(SetViewSetting(context_, kViewLanguage, 30, 0), 1);
  EXPECT_EQ(GetViewSetting(context_, kViewLanguage), 30u);
  EXPECT_EQ(GetViewSetting(context_, kViewFontSize), kViewDefaultFontSize);
  std::string longName(100, 'x');
  EXPECT_EQ(SetViewSetting(context_, kViewFontName, reinterpret_cast<uintptr_t>(longName.c_str()), 0), 1);
  EXPECT_EQ(std::strlen(reinterpret_cast<const char*>(GetViewSetting(context_, kViewFontName))), 63u);
  uint8_t grid[20] = {1};
  EXPECT_EQ(SetViewSetting(context_, kViewGrid, reinterpret_cast<uintptr_t>(grid), 0), 1);
  EXPECT_EQ(SetViewSetting(context_, kViewGrid, 0, 1), 1);
  EXPECT_EQ(context_->view->grid, nullptr);
}

TEST_F(PlayerEngineTest, PresentCutsToTheViewAndRefreshesTheCursorOnlyInside) {
  ASSERT_NE(Open(kThreePages), nullptr);
  dev_.presented.clear();
  dev_.setCursorSends = 0;
  dev_.pointerKnown = true;
  dev_.pointerX = 10;
  dev_.pointerY = 47;
  PresentRect(context_, PixelRect{-10, -10, 1000, 30}, 0, nullptr);
  ASSERT_EQ(dev_.presented.size(), 1u);
  EXPECT_EQ(dev_.presented[0].x, 0);
  EXPECT_EQ(dev_.presented[0].y, 0);
  EXPECT_EQ(dev_.presented[0].width, 64);
  EXPECT_EQ(dev_.presented[0].height, 20);
  EXPECT_EQ(dev_.setCursorSends, 0);  // the pointer is below the rectangle
  PresentRect(context_, PixelRect{100, 100, 10, 10}, 0, nullptr);
  EXPECT_EQ(dev_.presented.size(), 1u);  // nothing of it lies in the view
  PresentRect(context_, PixelRect{0, 40, 64, 8}, 0, nullptr);
  EXPECT_EQ(dev_.setCursorSends, 1);
  PresentRect(context_, PixelRect{0, 0, 64, 48}, -1, nullptr);
  EXPECT_EQ(dev_.presented.size(), 2u);
}

TEST_F(PlayerEngineTest, OffscreenViewNeverPresents) {
  OwnedBlock block;
  std::string error;
  ASSERT_EQ(BuildPresentationFromText(kThreePages, "", nullptr, block.Address(), &error), kSuccess);
  ViewSurface* view = nullptr;
  ASSERT_EQ(CreateOffscreenView(64, 48, 32, &view), kSuccess);
  PresentationContext* context = OpenPresentation(kSourceNoFile, nullptr);
  ASSERT_NE(context, nullptr);
  context->view = view;
  PresentRect(context, view->rect, 0, nullptr);
  PresentRectDirect(context);
  EXPECT_TRUE(dev_.presented.empty());
  context->view = nullptr;
  FreeOffscreenView(view);
  ClosePresentation(context);
}

// A presentation held whole in memory (its pages in the APPL chunk, the page's elements in the page)
// renders its current page into an off-screen view of the asked size (width rounded up to a
// multiple of 4) that never reaches a window; the caller's chunk stays its own.
TEST_F(PlayerEngineTest, PresentationInMemoryRendersOffscreenWithoutPresenting) {
  ASSERT_NE(Open(kThreePages), nullptr);
  ElementInstance* page = CurrentPageElement(context_);
  ASSERT_NE(page, nullptr);
  ElementInstance* element = FindElementBySequence(context_, page->sequence + 1);
  ASSERT_NE(element, nullptr);
  OwnedBlock side(CopyDataMem(page->chunk, 0, static_cast<int32_t>(QdkSizeOf(page->chunk))));
  OwnedBlock objects(MakeQdkData(element->chunk, QdkSizeOf(element->chunk)));
  ASSERT_EQ(InsertTagParam(side.Address(), kSideObjects, QdkValue(objects)), kSuccess);
  OwnedBlock appl;
  ASSERT_EQ(CreateQdkObject(kTagAPPL, appl.Address()), kSuccess);
  OwnedBlock pages(MakeQdkData(side, QdkSizeOf(side)));
  ASSERT_EQ(InsertTagParam(appl.Address(), kApplPages, QdkValue(pages)), kSuccess);
  Close();
  dev_.presented.clear();
  dev_.setCursorSends = 0;

  struct Seen {
    int32_t width = 0, height = 0;
    uint32_t centre = 0, corner = 0;
    bool windowless = false;
  } seen;
  auto present = [](const ViewSurface* view, void* user) {
    auto* s = static_cast<Seen*>(user);
    s->width = view->rect.width;
    s->height = view->rect.height;
    s->windowless = view->window == nullptr;
    PixelSurface surface = ViewPixels(view);
    s->centre = ReadSurfacePixel(&surface, 32, 24);
    s->corner = ReadSurfacePixel(&surface, 63, 47);
  };
  ASSERT_EQ(RenderPresentationOffscreen(appl, 61, 48, 32, present, &seen), kSuccess);
  EXPECT_EQ(seen.width, 64);
  EXPECT_EQ(seen.height, 48);
  EXPECT_TRUE(seen.windowless);
  EXPECT_EQ(seen.centre, 0xFF0000u);
  EXPECT_NE(seen.corner, 0xFF0000u);  // outside the element
  EXPECT_TRUE(dev_.presented.empty());
  EXPECT_EQ(dev_.setCursorSends, 0);
  EXPECT_EQ(QdkTagOf(appl), kTagAPPL);  // still the caller's
  // Without a present callback it still renders and cleans up; a page chunk is no presentation.
  EXPECT_EQ(RenderPresentationOffscreen(appl, 16, 16, 24, nullptr, nullptr), kSuccess);
  EXPECT_EQ(RenderPresentationOffscreen(side, 16, 16, 24, present, &seen), kInvalidArg);
  EXPECT_EQ(RenderPresentationOffscreen(nullptr, 16, 16, 24, present, &seen), kInvalidArg);
  EXPECT_TRUE(dev_.presented.empty());
}

// --- Page display ---

TEST_F(PlayerEngineTest, StartPageIsPaintedIntoTheBackBuffer) {
  ASSERT_NE(Open(kThreePages), nullptr);
  EXPECT_EQ(Current(), "One");
  // Presentation background, then the element (16,12)-(48,36) with a two-pixel border: outer line
  // green (start colour), inner line blue (end colour).
  EXPECT_EQ(Pixel(0, 0), 0x101010u);
  EXPECT_EQ(Pixel(15, 20), 0x101010u);
  EXPECT_EQ(Pixel(16, 20), 0x00FF00u);
  EXPECT_EQ(Pixel(17, 20), 0x0000FFu);
  EXPECT_EQ(Pixel(18, 20), 0xFF0000u);
  EXPECT_EQ(Pixel(47, 20), 0x00FF00u);
  EXPECT_EQ(Pixel(48, 20), 0x101010u);
  EXPECT_EQ(Pixel(30, 12), 0x00FF00u);
  EXPECT_EQ(Pixel(30, 35), 0x00FF00u);
  ASSERT_FALSE(dev_.presented.empty());
  EXPECT_EQ(dev_.presented.back().width, 64);
}

TEST_F(PlayerEngineTest, StartPageChoice) {
  struct Case {
    const char* startLine;
    const char* flags;  // of the three pages
    const char* expected;
  };
  const Case cases[] = {
      {"", "0 0 0", "A"},
      {" start C\n", "0 0 0", "C"},
      {" text 14 Nowhere\n", "0 0 0", "A"},  // not in the directory: as if missing
      {"", "1 2 0", "C"},                    // layer pages are never the start page
      {"", "1 2 3", ""},                     // no page at all
  };
  for (const Case& c : cases) {
    unsigned f[3];
    std::sscanf(c.flags, "%u %u %u", &f[0], &f[1], &f[2]);
    std::string d = std::string("presentation\n") + c.startLine;
    const char* names[3] = {"A", "B", "C"};
    for (int i = 0; i < 3; ++i) d += std::string("page ") + names[i] + "\n flags " + std::to_string(f[i]) + "\n";
    ASSERT_NE(Open(d), nullptr);
    EXPECT_EQ(Current(), c.expected) << c.startLine << c.flags;
    Close();
  }
}

TEST_F(PlayerEngineTest, LinksSwitchPagesAndTheHistoryPopsTwice) {
  ASSERT_NE(Open(kThreePages), nullptr);
  Click(30, 20);  // the red element of page One links to Two
  EXPECT_EQ(Current(), "Two");
  EXPECT_EQ(Pixel(5, 5), 0x00FF00u);
  EXPECT_EQ(Pixel(30, 30), 0x101010u);
  Click(5, 5);
  EXPECT_EQ(Current(), "Three");
  EXPECT_EQ(Pixel(30, 30), 0x0000FFu);
  EXPECT_EQ(PageHistoryLength(context_), 2);
  EXPECT_EQ(PopPageHistory(context_), kSuccess);
  EXPECT_EQ(Current(), "Two");
  EXPECT_EQ(PopPageHistory(context_), kSuccess);
  EXPECT_EQ(Current(), "One");
  EXPECT_EQ(PopPageHistory(context_), kFail);
  EXPECT_EQ(PopPageHistory(nullptr), kInvalidArg);
  // A click beside the element goes to the page and the presentation, which have no link.
  ShowCurrentPage(context_, 0, 0);
  Click(2, 2);
  EXPECT_EQ(Current(), "One");
}

TEST_F(PlayerEngineTest, LinkTextThatIsNoPageRunsAsStatements) {
  ASSERT_NE(Open("presentation\npage P\nelement UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n"
                 " link \"ShowNextPage\"\n"),
            nullptr);
  Click(10, 10);
  ASSERT_EQ(dev_.statements.size(), 1u);
  EXPECT_EQ(dev_.statements[0], "ShowNextPage");
  EXPECT_EQ(Current(), "P");
}

// Collects (tag letter, x) of the walked instances.
int32_t Collect(ElementInstance* instance, int32_t, void* user) {
  auto* out = static_cast<std::string*>(user);
  *out += static_cast<char>(instance->tag & 0xFF);
  const uint8_t* name = QueryTagParamExists(instance->chunk, kPropName);
  if (name != nullptr) *out += reinterpret_cast<const char*>(name + 4);
  *out += ' ';
  return 1;
}

const char kLayered[] =
    "presentation\n foreground Top\n background Bottom\n start Main\n"
    "page Main\n foreground Nav\n background Paper\n"
    "element UNIV\n title m1\n left 0.0\n top 0.0\n width 0.5\n height 0.5\n"
    "element UNIV\n title m2\n left 0.5\n top 0.5\n width 0.5\n height 0.5\n"
    "page Top\n flags 1\nelement UNIV\n title t1\n left 0.0\n top 0.0\n width 0.25\n height 0.25\n"
    "page Bottom\n flags 2\n"
    "page Nav\n flags 1\n foreground Top Nav\n"  // names itself and a page already in a layer
    "page Paper\n flags 2\n background Paper2\n"
    "page Paper2\n flags 2\n background Paper\n";  // pages naming each other

TEST_F(PlayerEngineTest, WalksGoThroughTheLayersInOrder) {
  ASSERT_NE(Open(kLayered), nullptr);
  std::string forward, reverse;
  ForEachElement(context_, Collect, &forward, kLayerAll);
  EXPECT_EQ(forward, "A SBottom SPaper SPaper2 SMain Um1 Um2 SNav STop Ut1 ");
  ForEachElementReverse(context_, Collect, &reverse, kLayerAll);
  EXPECT_EQ(reverse, "Ut1 STop SNav Um2 Um1 SMain SPaper2 SPaper SBottom A ");
  std::string pageOnly;
  ForEachElement(context_, Collect, &pageOnly, kLayerPage);
  EXPECT_EQ(pageOnly, "A SMain Um1 Um2 ");
  // Every layer page was added once.
  EXPECT_EQ(ElementCount(context_->foregroundLayer), 1);
  EXPECT_EQ(ElementCount(context_->pageForegroundLayers), 1);
  EXPECT_EQ(ElementCount(context_->pageBackgroundLayers), 2);
}

TEST_F(PlayerEngineTest, ClickGoesToTheTopmostElementUnderThePointer) {
  ASSERT_NE(Open(kLayered), nullptr);
  // The foreground element t1 has no script: the click goes on to m1 below, whose script runs.
  uint32_t m1Sequence = 0;
  ForEachElement(
      context_,
      [](ElementInstance* i, int32_t, void* user) -> int32_t {
        const uint8_t* name = QueryTagParamExists(i->chunk, kPropName);
        if (name != nullptr && std::strcmp(reinterpret_cast<const char*>(name + 4), "m1") == 0) {
          *static_cast<uint32_t*>(user) = i->sequence;
        }
        return 1;
      },
      &m1Sequence, kLayerAll);
  ASSERT_NE(m1Sequence, 0u);
  dev_.scriptsThatRun[m1Sequence] = 1;
  dev_.scripts.clear();
  Send(kWmLButtonUp, 0, 0, 2, 2);
  ASSERT_FALSE(dev_.scripts.empty());
  EXPECT_EQ(dev_.scripts.back(), std::make_pair(m1Sequence, int32_t{kEventLeftUp}));
  // Disabled, m1 is skipped and the page below gets the click.
  ElementInstance* m1Instance = FindElementBySequence(context_, m1Sequence);
  m1Instance->flags |= kElemDisabled;
  dev_.scripts.clear();
  Send(kWmLButtonUp, 0, 0, 2, 2);
  for (auto& s : dev_.scripts) EXPECT_NE(s.first, m1Sequence);
  EXPECT_FALSE(dev_.scripts.empty());
}

TEST_F(PlayerEngineTest, EllipseHitTestFollowsTheShape) {
  ASSERT_NE(Open("presentation\n width 64\n height 64\npage P\n"
                 "element UNIV\n circle 0.5 0.5 0.25 0.25\n bgcolor 0xFF0000\n link Q\n"
                 "page Q\n"),
            nullptr);
  EXPECT_EQ(Pixel(32, 32), 0xFF0000u);
  EXPECT_NE(Pixel(17, 17), 0xFF0000u);
  Click(17, 17);  // inside the bounding box, outside the ellipse
  EXPECT_EQ(Current(), "P");
  Click(32, 32);
  EXPECT_EQ(Current(), "Q");
}

TEST_F(PlayerEngineTest, PageSwitchInsideAWalkDestroysTheOldPageAfterTheWalk) {
  ASSERT_NE(Open(kLayered), nullptr);
  struct State {
    PresentationContext* context;
    int visits = 0;
  } state{context_};
  // Every callback after the first switches pages; the walk goes on over what is left. Under ASan a
  // touch of a freed page would end the test.
  ForEachElementReverse(
      context_,
      [](ElementInstance* i, int32_t, void* user) -> int32_t {
        auto* s = static_cast<State*>(user);
        ++s->visits;
        (void)i->flags;
        SetCurrentPageName(s->context, s->visits % 2 == 0 ? "Main" : "Top");
        ShowCurrentPage(s->context, 0, 0);
        return 1;
      },
      &state, kLayerAll);
  EXPECT_GT(state.visits, 1);
  EXPECT_FALSE(InElementWalk(context_));
  std::string forward;
  ForEachElement(context_, Collect, &forward, kLayerPage);
  EXPECT_EQ(forward, state.visits % 2 == 0 ? "A SMain Um1 Um2 " : "A STop Ut1 ");
}

TEST_F(PlayerEngineTest, ScriptTimersAndUnknownTimers) {
  ASSERT_NE(Open(kThreePages), nullptr);
  ElementInstance* page = CurrentPageElement(context_);
  ASSERT_NE(page, nullptr);
  uint32_t sequence = page->sequence;
  ASSERT_EQ(StartElementTimer(context_, 100, kTimerKindScript, nullptr, &page->scriptTimerId), kSuccess);
  page->flags |= kElemTimerRunning;
  uint32_t id = page->scriptTimerId;
  dev_.scripts.clear();
  Send(kWmTimer, id);
  ASSERT_EQ(dev_.scripts.size(), 1u);
  EXPECT_EQ(dev_.scripts[0], std::make_pair(sequence, int32_t{kEventTimer}));
  EXPECT_EQ(dev_.killedTimers.back(), id);
  Send(kWmTimer, id);  // killed: nobody owns it any more
  EXPECT_EQ(dev_.scripts.size(), 1u);
  // A repeating timer keeps firing.
  page = CurrentPageElement(context_);
  StartElementTimer(context_, 100, kTimerKindScript, nullptr, &page->scriptTimerId);
  page->flags |= kElemTimerRunning | kElemTimerRepeats;
  id = page->scriptTimerId;
  Send(kWmTimer, id);
  Send(kWmTimer, id);
  EXPECT_EQ(dev_.scripts.size(), 3u);
  Send(kWmTimer, 0x7700);  // unknown
  EXPECT_EQ(dev_.scripts.size(), 3u);
}

TEST_F(PlayerEngineTest, CursorsCloseAndPrivateMessages) {
  ASSERT_NE(Open(kThreePages), nullptr);
  context_->forcedCursor = kCursorNone;
  EXPECT_EQ(Send(kWmSetCursor, 0, kHitClient, 30, 20), 1);
  EXPECT_EQ(dev_.cursors.back(), kCursorNone);
  context_->forcedCursor = kCursorFree;
  Send(kWmSetCursor, 0, kHitClient, 30, 20);  // over the linked element
  EXPECT_EQ(dev_.cursors.back(), kCursorHand);
  Send(kWmSetCursor, 0, kHitClient, 2, 2);
  EXPECT_EQ(dev_.cursors.back(), kCursorArrow);

  EXPECT_EQ(Send(kWmClose), 0);
  ASSERT_EQ(dev_.posted.size(), 1u);
  EXPECT_EQ(dev_.posted[0], std::to_string(PM_EXIT) + " 0 0");

  char buffer[300] = "unchanged";
  // Sent by the window's own thread: copied (not as the loop's posted message).
  EXPECT_EQ(PresentationWndProc(context_, kWindow, PM_GET_BASE_DIR, sizeof buffer, reinterpret_cast<intptr_t>(buffer),
                                nullptr),
            0);
  EXPECT_STREQ(buffer, context_->fileName);
  std::strcpy(buffer, "unchanged");
  dev_.ownThread = false;
  PresentationWndProc(context_, kWindow, PM_GET_BASE_DIR, sizeof buffer, reinterpret_cast<intptr_t>(buffer), nullptr);
  EXPECT_STREQ(buffer, "unchanged");
  dev_.ownThread = true;
  Send(PM_GET_BASE_DIR, sizeof buffer, reinterpret_cast<intptr_t>(buffer));  // posted: refused
  EXPECT_STREQ(buffer, "unchanged");
}

TEST_F(PlayerEngineTest, ApplSettingsAndScriptProperties) {
  ASSERT_NE(Open("presentation\n style 0x48\n texts 19 x\n"
                 "page A\npage B\npage C\npage D\npage E\n"
                 " element UNIV\n element UNIV\n element UNIV\n"),
            nullptr);
  // The style flags are sent (they hold before anything else runs), not posted.
  ASSERT_FALSE(dev_.sent.empty());
  EXPECT_EQ(dev_.sent[0], std::to_string(PM_SET_EXIT_FLAGS) + " 0 72");
  EXPECT_TRUE(dev_.posted.empty());
  ElementInstance* appl = PresentationElement(context_);
  const char* names = nullptr;
  const ScriptPropertyEntry* entries = nullptr;
  ASSERT_EQ(appl->methods->getProperties(appl, &names, &entries), kSuccess);
  uintptr_t value = 0;
  EXPECT_EQ(entries[4].getter(context_, appl, &value), 0);  // "count"
  EXPECT_EQ(value, 5u);
  EXPECT_EQ(entries[3].setter(context_, appl, reinterpret_cast<uintptr_t>("Klingonisch")), kMsgBadLanguage);
  SetCurrentPageName(context_, "E");
  ShowCurrentPage(context_, 0, 0);
  ElementInstance* page = CurrentPageElement(context_);
  ASSERT_NE(page, nullptr);
  ASSERT_EQ(page->methods->getProperties(page, &names, &entries), kSuccess);
  EXPECT_EQ(entries[0].getter(context_, page, &value), 0);
  EXPECT_EQ(value, 3u);
}

TEST_F(PlayerEngineTest, LayerPageAsCurrentPagePaintsNoLayers) {
  ASSERT_NE(Open("presentation\n width 16\n height 16\n foreground Top\n start Main\n"
                 "page Main\n"
                 "page Top\n flags 1\nelement UNIV\n left 0.0\n top 0.0\n width 0.5\n height 0.5\n bgcolor 0x00FF00\n"),
            nullptr);
  EXPECT_EQ(Pixel(2, 2), 0x00FF00u);  // the foreground layer over Main
  SetCurrentPageName(context_, "Top");
  ShowCurrentPage(context_, 0, 0);
  EXPECT_EQ(Pixel(2, 2), 0x00FF00u);  // the page itself
  EXPECT_EQ(Pixel(40, 40), 0xFFFFFFu);
  std::string forward;
  ForEachElement(context_, Collect, &forward, kLayerAll);
  EXPECT_EQ(forward, "A STop U STop U ");  // the walks still visit the layer (only painting skips it)
}

}  // namespace
