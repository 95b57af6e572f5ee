// Page transitions over a view with fake devices and manual tick timers: the rectangles each effect
// presents tick by tick, step counts and intervals, the fade's pixels against the blend formula and
// against ImageMagick's `composite -blend`, effects shown at once or refused, speeds clamped, the
// timer resolution held while transitions run, stale ticks after a stop, a fade stopped midway, a
// page switch during a transition and the resuming of a waiting script. Presentations are written by
// mkqdk.
#include "engine/transition.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/memblock.h"
#include "base/random.h"
#include "engine/animation.h"
#include "engine/appl_side.h"
#include "engine/engine.h"
#include "engine/presentation.h"
#include "engine/script_host.h"
#include "engine/tick_timer.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "render/raster.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"
#include "tools/mkqdk/mkqdk.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tools;
using namespace tests;

namespace {

struct Devices : FakeScreen {
  Devices() {
    clientW = 640;
    clientH = 520;
  }
  std::vector<std::pair<uint32_t, intptr_t>> posted;  // (message, lParam)
  int afterPresent = 0;                               // AfterPresent walks seen through the presentation element's type
  int resumes = 0;
  std::vector<int32_t> runningAtResume;
};
Devices* g_dev = nullptr;
int g_windowObject = 0;

// The player's element tables with UNIV's AfterPresent counted.
StatusCode CountAfterPresent(ElementInstance* instance, PresentationContext* context) {
  ++g_dev->afterPresent;
  const auto* methods =
      static_cast<const ElementMethods*>(FindClassTable(kTagUNIV, PlayerElementTables().elementMethodsTable));
  return methods->afterPresent != nullptr ? methods->afterPresent(instance, context) : kSuccess;
}
struct CountingTables {
  std::vector<ClassTableEntry> methods;
  ElementMethods univ;
  ElementTables tables;
  CountingTables() {
    const ElementTables& player = PlayerElementTables();
    univ = *static_cast<const ElementMethods*>(FindClassTable(kTagUNIV, player.elementMethodsTable));
    univ.afterPresent = CountAfterPresent;
    for (const ClassTableEntry* e = player.elementMethodsTable; e->tag != 0; ++e) {
      methods.push_back(e->tag == kTagUNIV ? ClassTableEntry{kTagUNIV, &univ} : *e);
    }
    methods.push_back({0, nullptr});
    tables = ElementTables{player.elementTypeTable, methods.data(), player.windowInterfaceTable,
                           player.childInterfaceTable, player.inputInterfaceTable};
  }
};
void* const kWindow = &g_windowObject;

bool SameRect(const PixelRect& a, const PixelRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}
std::string Show(const PixelRect& r) {
  return "(" + std::to_string(r.x) + "," + std::to_string(r.y) + "," + std::to_string(r.width) + "," +
         std::to_string(r.height) + ")";
}

// Pages as large as the presentation: each one colour over the whole page.
const char kPages[] =
    "presentation\n width 640\n height 520\n bgcolor 0x000000\n"
    "page One\n"
    "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n bgcolor 0xC02010\n"
    "page Two\n"
    "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n bgcolor 0x10E040\n"
    "page Three\n"
    "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n bgcolor 0x2030F0\n";

// No scripts run; the transitions' calls to resume a waiting script are counted.
const ScriptRuns kCountedResumes = {[](PresentationContext*, void*, ElementInstance*, int32_t) -> int32_t { return 0; },
                                    [](PresentationContext*, ElementInstance*, const char*) -> int32_t { return 0; },
                                    [](PresentationContext* c) -> int32_t {
                                      ++g_dev->resumes;
                                      g_dev->runningAtResume.push_back(c->runningTransitions);
                                      return 0;
                                    }};

class TransitionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_dev = &dev_;
    static const CountingTables kTables;
    SetElementTables(&kTables.tables);
    SetScriptRuns(&kCountedResumes);
    view_ = FakeScreenPlatform(&dev_);
    SetViewPlatform(&view_);
    window_ = WindowPlatform{};
    window_.postMessage = [](void*, uint32_t m, uintptr_t, intptr_t l) { g_dev->posted.emplace_back(m, l); };
    SetWindowPlatform(&window_);
    SetTickTimers(&timers_);
    SetRandomSeed(12345);
    ASSERT_EQ(CreateRasterTables(), kSuccess);
  }
  void TearDown() override {
    Close();
    FreeRasterTables();
    RemoveEngineTables();
    g_dev = nullptr;
  }

  PresentationContext* Open(const std::string& description = kPages) {
    context_ = BuildAndOpen(description, &file_);
    if (context_ == nullptr) return nullptr;
    ShowInWindow(context_, kWindow);
    StopAnimationClock(context_);  // only the transitions' timers run on the manual clock
    timers_.resolutions.clear();
    dev_.presented.clear();
    return context_;
  }
  void Close() { CloseInWindow(&context_, kWindow); }

  // Delivers the next tick through the window procedure; false when no timer runs.
  bool Tick() {
    if (!timers_.FireNext()) return false;
    ManualTickTimer::Posted p{};
    while (timers_.TakePosted(&p)) {
      EXPECT_EQ(p.window, kWindow);
      EXPECT_EQ(p.message, PM_TRANSITION_TICK);
      EXPECT_EQ(p.wParam, 0u);
      PresentationWndProc(context_, p.window, p.message, p.wParam, p.lParam, nullptr);
    }
    return true;
  }
  // Ticks until no timer runs; the number of ticks (bounded).
  int RunToEnd(int limit = 100000) {
    int n = 0;
    while (n < limit && Tick()) ++n;
    return n;
  }
  void SwitchTo(const char* page, int32_t effect, int32_t speed) {
    SetCurrentPageName(context_, page);
    ShowCurrentPage(context_, effect, speed);
  }
  uint32_t Pixel(int32_t x, int32_t y) { return ViewPixel(context_, x, y); }

  Devices dev_;
  ViewPlatform view_;
  WindowPlatform window_;
  ManualTickTimer timers_;
  OwnedBlock file_;
  PresentationContext* context_ = nullptr;
};

// Every pixel of `rect` appears in one of the presented rectangles.
bool Covers(const std::vector<PixelRect>& presented, const PixelRect& rect) {
  std::vector<uint8_t> seen(static_cast<size_t>(rect.width) * rect.height, 0);
  for (const PixelRect& p : presented) {
    for (int32_t y = std::max(p.y, rect.y); y < std::min(p.y + p.height, rect.y + rect.height); ++y) {
      for (int32_t x = std::max(p.x, rect.x); x < std::min(p.x + p.width, rect.x + rect.width); ++x) {
        seen[static_cast<size_t>(y - rect.y) * rect.width + (x - rect.x)] = 1;
      }
    }
  }
  return std::all_of(seen.begin(), seen.end(), [](uint8_t v) { return v != 0; });
}

// --- Traces ---

TEST_F(TransitionTest, StripesPresentRowPairsFromBothEndsUntilTheFirstRowPassesTheEnd) {
  ASSERT_NE(Open(), nullptr);
  PixelRect rows{0, 0, 640, 480};
  RedrawRect(context_, kAnimStripesHorz, 5, &rows);
  ASSERT_EQ(timers_.timers.size(), 1u);
  EXPECT_EQ(timers_.timers[0].request.intervalMs, 20u);
  EXPECT_EQ(timers_.timers[0].request.resolutionMs, 4u);
  EXPECT_TRUE(dev_.presented.empty());
  // 241 pairs (first 0, 2, ... 480), 3 per step at speed 5.
  EXPECT_EQ(RunToEnd(), 81);
  ASSERT_EQ(dev_.presented.size(), 482u);
  for (size_t pair = 0; pair < 241; ++pair) {
    int32_t first = static_cast<int32_t>(2 * pair), second = 481 - static_cast<int32_t>(2 * pair);
    ASSERT_TRUE(SameRect(dev_.presented[2 * pair], PixelRect{0, first, 640, 1})) << pair;
    ASSERT_TRUE(SameRect(dev_.presented[2 * pair + 1], PixelRect{0, second, 640, 1})) << pair;
  }

  // Columns with an odd start: first 4, second 15 (x + width = 15, odd), end 16.
  dev_.presented.clear();
  PixelRect columns{5, 7, 10, 30};
  RedrawRect(context_, kAnimStripesVert, 25, &columns);  // 11 pairs per step: one step
  EXPECT_EQ(RunToEnd(), 1);
  std::vector<int32_t> xs;
  for (const PixelRect& r : dev_.presented) {
    EXPECT_EQ(r.y, 7);
    EXPECT_EQ(r.width, 1);
    EXPECT_EQ(r.height, 30);
    xs.push_back(r.x);
  }
  EXPECT_EQ(xs, (std::vector<int32_t>{4, 15, 6, 13, 8, 11, 10, 9, 12, 7, 14, 5}));
}

TEST_F(TransitionTest, CubesPresentEveryCellOnceInRandomOrder) {
  ASSERT_NE(Open(), nullptr);
  PixelRect rect{10, 20, 100, 50};  // 5 x 3 cells
  RedrawRect(context_, kAnimCubes, 4, &rect);
  ASSERT_EQ(timers_.timers.size(), 1u);
  EXPECT_EQ(timers_.timers[0].request.intervalMs, 30u);
  EXPECT_EQ(RunToEnd(), 4);  // 15 cells, 4 per step
  ASSERT_EQ(dev_.presented.size(), 15u);
  std::set<std::pair<int32_t, int32_t>> cells;
  bool inOrder = true;
  for (size_t i = 0; i < dev_.presented.size(); ++i) {
    const PixelRect& r = dev_.presented[i];
    EXPECT_EQ(r.width, 24);
    EXPECT_EQ(r.height, 24);
    EXPECT_EQ((r.x - 10) % 24, 0);
    EXPECT_EQ((r.y - 20) % 24, 0);
    cells.emplace((r.x - 10) / 24, (r.y - 20) / 24);
    int32_t index = (r.y - 20) / 24 * 5 + (r.x - 10) / 24;
    if (index != static_cast<int32_t>(i)) inOrder = false;
  }
  EXPECT_EQ(cells.size(), 15u);
  EXPECT_FALSE(inOrder);
  EXPECT_TRUE(Covers(dev_.presented, rect));

  // The same seed gives the same order.
  std::vector<PixelRect> first = dev_.presented;
  dev_.presented.clear();
  SetRandomSeed(12345);
  RedrawRect(context_, kAnimCubes, 4, &rect);
  RunToEnd();
  ASSERT_EQ(dev_.presented.size(), first.size());
  for (size_t i = 0; i < first.size(); ++i) EXPECT_TRUE(SameRect(first[i], dev_.presented[i]));
}

TEST_F(TransitionTest, WipesPresentBandsCutAtTheFarEdge) {
  ASSERT_NE(Open(), nullptr);
  struct Case {
    int32_t effect;
    std::vector<PixelRect> bands;
  };
  const PixelRect rect{100, 50, 40, 23};
  const Case cases[] = {
      {kAnimBlendDown, {{100, 50, 40, 10}, {100, 60, 40, 10}, {100, 70, 40, 3}}},
      {kAnimBlendUp, {{100, 63, 40, 10}, {100, 53, 40, 10}, {100, 50, 40, 10}}},
      {kAnimBlendRight, {{100, 50, 10, 23}, {110, 50, 10, 23}, {120, 50, 10, 23}, {130, 50, 10, 23}}},
      {kAnimBlendLeft, {{130, 50, 10, 23}, {120, 50, 10, 23}, {110, 50, 10, 23}, {100, 50, 10, 23}}},
  };
  for (const Case& c : cases) {
    dev_.presented.clear();
    RedrawRect(context_, c.effect, 10, &rect);
    ASSERT_EQ(timers_.timers.size(), 1u);
    EXPECT_EQ(timers_.timers[0].request.intervalMs, 20u);
    EXPECT_EQ(RunToEnd(), static_cast<int>(c.bands.size())) << c.effect;
    ASSERT_EQ(dev_.presented.size(), c.bands.size()) << c.effect;
    for (size_t i = 0; i < c.bands.size(); ++i) {
      EXPECT_TRUE(SameRect(dev_.presented[i], c.bands[i])) << c.effect << " " << i << " " << Show(dev_.presented[i]);
    }
  }
}

TEST_F(TransitionTest, ShadesGrowTheirBandsUntilTheFrontPassesTheRectangle) {
  ASSERT_NE(Open(), nullptr);
  // Downwards over 64 rows at speed 25: f = -50, -25, 0, 25, 50 -> 5 steps (f reaches 75 >= 64).
  PixelRect rect{0, 0, 100, 64};
  RedrawRect(context_, kAnimShadesDown, 25, &rect);
  EXPECT_EQ(RunToEnd(), 5);
  // f = -50: o = -10 * 32 - 160 = -480 + 32k; slots 0, 32, 64 get the bands n = 5, 4, 3 (d = 16, 12, 9);
  // f = -25: o = -320 + 32k; n = 10, 9, 8 (d = 32, 28, 25); f = 0 and 25: full bands; f = 50: none.
  std::vector<PixelRect> expected = {
      {0, 8, 100, 16}, {0, 42, 100, 12}, {0, 75, 100, 9},  {0, 0, 100, 32}, {0, 34, 100, 28}, {0, 67, 100, 25},
      {0, 0, 100, 32}, {0, 32, 100, 32}, {0, 64, 100, 32}, {0, 0, 100, 32}, {0, 32, 100, 32}, {0, 64, 100, 32},
  };
  ASSERT_EQ(dev_.presented.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_TRUE(SameRect(dev_.presented[i], expected[i])) << i << " " << Show(dev_.presented[i]);
  }
  EXPECT_TRUE(Covers(dev_.presented, rect));

  // Step counts over 100 x 64 at speed 25. Up: f = 64 / 32 * 5 + 50 = 60, 35, 10, -15 (ends below 0).
  // "Left" (moving right): f = -50 ... 100, 125: ends only when f passes the width 100. "Right":
  // f = 100 / 40 * 5 + 50 = 60, 35, 10, -15.
  struct Case {
    int32_t effect;
    int ticks;
  };
  const Case cases[] = {{kAnimShadesUp, 3}, {kAnimShadesLeft, 7}, {kAnimShadesRight, 3}};
  for (const Case& c : cases) {
    dev_.presented.clear();
    RedrawRect(context_, c.effect, 25, &rect);
    EXPECT_EQ(RunToEnd(), c.ticks) << c.effect;
    EXPECT_TRUE(Covers(dev_.presented, rect)) << c.effect;
  }
}

// Every effect with a timer reveals the whole rectangle and ends, at the slowest and fastest speeds
// and on rectangles that do not start at the view's origin.
TEST_F(TransitionTest, EveryTimedEffectRevealsTheWholeRectangleAndEnds) {
  ASSERT_NE(Open(), nullptr);
  const PixelRect rects[] = {{0, 0, 640, 520}, {33, 17, 101, 67}, {600, 500, 40, 20}, {5, 5, 1, 1}};
  for (int32_t effect = 1; effect <= 12; ++effect) {
    for (int32_t speed : {1, 5, 25}) {
      for (const PixelRect& rect : rects) {
        dev_.presented.clear();
        RedrawRect(context_, effect, speed, &rect);
        ASSERT_EQ(timers_.timers.size(), 1u);
        int ticks = RunToEnd(5000);
        ASSERT_LT(ticks, 5000) << effect << " " << speed;
        EXPECT_TRUE(timers_.timers.empty());
        EXPECT_EQ(RunningTransitionCount(context_), 0);
        EXPECT_TRUE(Covers(dev_.presented, rect)) << effect << " " << speed << " " << Show(rect);
      }
    }
  }
  EXPECT_EQ(context_->runningTransitions, 0);
  EXPECT_EQ(timers_.held, 0);
}

TEST_F(TransitionTest, ShownAtOnceOrRefusedEffectsPresentTheWholeRectangleWithoutATimer) {
  ASSERT_NE(Open(), nullptr);
  PixelRect rect{10, 10, 50, 40};
  for (int32_t effect : {0, 13, 14, 15, 16, 17, 18, 19, -3, 1000}) {
    dev_.presented.clear();
    dev_.afterPresent = 0;
    RedrawRect(context_, effect, 5, &rect);
    EXPECT_TRUE(timers_.timers.empty()) << effect;
    EXPECT_EQ(dev_.afterPresent, 1) << effect;  // the page's one UNIV element
    ASSERT_EQ(dev_.presented.size(), 1u) << effect;
    EXPECT_TRUE(SameRect(dev_.presented[0], rect));
  }
  TransitionRecord record;
  EXPECT_EQ(StartTransition(context_->view, &record, 0, 5, rect), kSuccess);
  EXPECT_EQ(StartTransition(context_->view, &record, 18, 5, rect), kFail);
  EXPECT_EQ(StartTransition(context_->view, &record, -1, 5, rect), kFail);
  EXPECT_EQ(StartTransition(context_->view, nullptr, 1, 5, rect), kInvalidArg);
  EXPECT_EQ(StartTransition(context_->view, &record, 1, 5, PixelRect{640, 0, 10, 10}), kFail);
  EXPECT_EQ(StartTransition(context_->view, &record, 1, 5, PixelRect{-20, -20, 20, 600}), kFail);
  // A rectangle reaching past the view is cut to it.
  ASSERT_EQ(StartTransition(context_->view, &record, 9, 5, PixelRect{-20, 500, 100, 100}), kSuccess);
  EXPECT_TRUE(SameRect(record.rect, PixelRect{0, 500, 80, 20}));
  EndTransitionEffect(context_, &record);
}

TEST_F(TransitionTest, SpeedsAreClampedWhereTheTransitionStarts) {
  ASSERT_NE(Open(), nullptr);
  PixelRect rect{0, 0, 100, 100};
  struct Case {
    int32_t speed;
    int ticks;  // wipe downwards over 100 rows: ceil(100 / clamped speed)
  };
  for (Case c : {Case{0, 100}, Case{-7, 100}, Case{1, 100}, Case{25, 4}, Case{26, 4}, Case{1 << 30, 4}}) {
    RedrawRect(context_, kAnimBlendDown, c.speed, &rect);
    EXPECT_EQ(RunToEnd(), c.ticks) << c.speed;
  }
  EXPECT_EQ(ClampTransitionSpeed(INT32_MIN), 1);
  EXPECT_EQ(ClampTransitionSpeed(INT32_MAX), 25);
}

// --- Fade ---

uint8_t M(uint32_t a, uint32_t b) { return static_cast<uint8_t>((a * b + 255) >> 8); }

uint32_t BlendPixel(uint32_t oldPixel, uint32_t newPixel, uint32_t level) {
  uint32_t out = 0;
  for (int shift = 0; shift <= 16; shift += 8) {
    uint32_t a = (oldPixel >> shift) & 0xFF, b = (newPixel >> shift) & 0xFF;
    out |= static_cast<uint32_t>(M(level, a) + M(255 - level, b)) << shift;
  }
  return out;
}

TEST_F(TransitionTest, FadeAtSpeedFiveCopiesOnceThenBlendsThirtyThreeTimesFortyMillisecondsApart) {
  ASSERT_NE(Open(), nullptr);
  const uint32_t oldPixel = Pixel(5, 5);
  SwitchTo("Two", kAnimFade, 5);
  ASSERT_EQ(timers_.timers.size(), 1u);
  EXPECT_EQ(timers_.timers[0].request.intervalMs, 40u);
  const uint32_t newPixel = Pixel(5, 5);
  ASSERT_NE(oldPixel, newPixel);
  dev_.afterPresent = 0;
  // The first tick takes the new picture and presents nothing.
  ASSERT_TRUE(Tick());
  EXPECT_TRUE(dev_.presented.empty());
  std::vector<uint32_t> levels;
  for (int32_t level = 255; level > 0; level -= 8) levels.push_back(static_cast<uint32_t>(level));
  levels.push_back(0);
  ASSERT_EQ(levels.size(), 33u);
  for (size_t i = 0; i < levels.size(); ++i) {
    ASSERT_TRUE(Tick());
    ASSERT_EQ(dev_.presented.size(), i + 1);
    EXPECT_TRUE(SameRect(dev_.presented[i], PixelRect{0, 0, 640, 520}));
    ASSERT_EQ(Pixel(5, 5), BlendPixel(oldPixel, newPixel, levels[i])) << i;
    ASSERT_EQ(dev_.afterPresent, i + 1 == levels.size() ? 1 : 0) << i;
    ASSERT_EQ(Pixel(639, 519), BlendPixel(oldPixel, newPixel, levels[i])) << i;
  }
  EXPECT_EQ(timers_.now, 34u * 40u);
  EXPECT_TRUE(timers_.timers.empty());
  EXPECT_EQ(dev_.afterPresent, 1);  // told once, when the fade has ended
  EXPECT_FALSE(Tick());
  EXPECT_EQ(Pixel(5, 5), newPixel);
}

TEST_F(TransitionTest, FadeStoppedMidwayLeavesTheNewPictureInTheBackBuffer) {
  ASSERT_NE(Open(), nullptr);
  const uint32_t oldPixel = Pixel(5, 5);
  SwitchTo("Two", kAnimFade, 5);
  const uint32_t newPixel = Pixel(5, 5);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(Tick());
  ASSERT_NE(Pixel(5, 5), newPixel);
  ASSERT_NE(Pixel(5, 5), oldPixel);
  const uint32_t timer = timers_.timers.at(0).id;
  dev_.presented.clear();
  StopTransitions(context_);
  EXPECT_EQ(Pixel(5, 5), newPixel);
  EXPECT_EQ(Pixel(300, 400), newPixel);
  EXPECT_TRUE(timers_.timers.empty());
  EXPECT_EQ(context_->runningTransitions, 0);
  EXPECT_EQ(timers_.held, 0);
  // A tick of the stopped timer that was already on its way is ignored.
  PresentationWndProc(context_, kWindow, PM_TRANSITION_TICK, 0, static_cast<intptr_t>(timer), nullptr);
  EXPECT_TRUE(dev_.presented.empty());
  EXPECT_EQ(Pixel(5, 5), newPixel);
}

TEST_F(TransitionTest, PageSwitchDuringATransitionStopsItAndTheNextStartsFromTheNewContent) {
  ASSERT_NE(Open(), nullptr);
  SwitchTo("Two", kAnimFade, 5);
  const uint32_t two = Pixel(5, 5);
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(Tick());
  SwitchTo("Three", kAnimFade, 5);
  ASSERT_EQ(timers_.timers.size(), 1u);
  EXPECT_EQ(RunningTransitionCount(context_), 1);
  const uint32_t three = Pixel(5, 5);
  ASSERT_TRUE(Tick());  // the copy of the new picture
  ASSERT_TRUE(Tick());  // level 255: the old picture alone, which is page Two whole
  EXPECT_EQ(Pixel(5, 5), two);
  RunToEnd();
  EXPECT_EQ(Pixel(5, 5), three);
}

// ImageMagick's blend of two real pictures against the fade's pixels at several levels.
struct Picture {
  int32_t width = 0, height = 0;
  std::vector<uint8_t> rgb;
};

bool ReadPpm(const std::string& path, Picture* picture) {
  std::istringstream in(ReadFileString(path));
  std::string magic;
  int width = 0, height = 0, maximum = 0;
  if (!(in >> magic >> width >> height >> maximum) || magic != "P6" || maximum != 255) return false;
  if (width <= 0 || height <= 0 || width > 4096 || height > 4096) return false;
  in.get();
  picture->width = width;
  picture->height = height;
  picture->rgb.resize(static_cast<size_t>(width) * height * 3);
  in.read(reinterpret_cast<char*>(picture->rgb.data()), static_cast<std::streamsize>(picture->rgb.size()));
  return in.gcount() == static_cast<std::streamsize>(picture->rgb.size());
}

bool HaveTool(const char* name) {
#ifdef _WIN32
  (void)name;
  return false;  // the Debian tools are not reachable from the Windows build
#endif
  std::string command = std::string("command -v ") + name + " >/dev/null 2>&1";
  return std::system(command.c_str()) == 0;
}

void PutPicture(ViewSurface* view, const Picture& p) {
  for (int32_t y = 0; y < p.height; ++y) {
    for (int32_t x = 0; x < p.width; ++x) {
      const uint8_t* s = &p.rgb[(static_cast<size_t>(y) * p.width + x) * 3];
      uint8_t* d = view->bits + static_cast<size_t>(y) * view->pitch + static_cast<size_t>(x) * 4;
      d[0] = s[2];
      d[1] = s[1];
      d[2] = s[0];
    }
  }
}

// Noise with a gradient, for the formula check where ImageMagick's pictures are not at hand.
Picture MadePicture(uint32_t seed) {
  Picture p;
  p.width = 96;
  p.height = 64;
  p.rgb.resize(96 * 64 * 3);
  for (size_t i = 0; i < p.rgb.size(); ++i) {
    seed = seed * 1103515245u + 12345u;
    p.rgb[i] = static_cast<uint8_t>((seed >> 16) % 128 + (i / 3 % 96) * 127 / 95);
  }
  return p;
}

// The fade's pixels at every level equal the blend formula; with ImageMagick at hand, the pictures
// are two of its photographs and its `composite -blend` of them is compared at several levels.
TEST_F(TransitionTest, FadePixelsFollowTheBlendFormulaAndImageMagicksBlendOnRealPictures) {
  const bool magick = HaveTool("convert") && HaveTool("composite");
  std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("sandrel_fade_" + std::to_string(reinterpret_cast<uintptr_t>(this)));
  const std::string oldPath = (dir / "old.ppm").string(), newPath = (dir / "new.ppm").string();
  Picture oldPicture = MadePicture(1), newPicture = MadePicture(2);
  if (magick) {
    std::filesystem::create_directories(dir);
    ASSERT_EQ(std::system(("convert rose: -resize 96x64! -depth 8 " + oldPath).c_str()), 0);
    ASSERT_EQ(std::system(("convert wizard: -resize 96x64! -depth 8 " + newPath).c_str()), 0);
    ASSERT_TRUE(ReadPpm(oldPath, &oldPicture));
    ASSERT_TRUE(ReadPpm(newPath, &newPicture));
  }

  ASSERT_NE(Open(), nullptr);
  ViewSurface* view = context_->view;
  const PixelRect rect{0, 0, 96, 64};
  PutPicture(view, oldPicture);
  TransitionRecord record;
  ASSERT_EQ(StartTransition(view, &record, kAnimFade, 5, rect), kSuccess);
  struct Ender {
    PresentationContext* context;
    TransitionRecord* record;
    ~Ender() { EndTransitionEffect(context, record); }
  } ender{context_, &record};
  PutPicture(view, newPicture);
  ASSERT_EQ(RunTransitionStep(context_, &record), 0);  // takes the new picture

  int32_t level = 255;
  size_t compared = 0, offByOne = 0, offByTwo = 0;
  for (int step = 0; step < 33; ++step) {
    int32_t finished = RunTransitionStep(context_, &record);
    ASSERT_EQ(finished, step == 32 ? 1 : 0);
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < 96; ++x) {
        const uint8_t* o = &oldPicture.rgb[(static_cast<size_t>(y) * 96 + x) * 3];
        const uint8_t* n = &newPicture.rgb[(static_cast<size_t>(y) * 96 + x) * 3];
        uint32_t oldPixel = (uint32_t{o[0]} << 16) | (uint32_t{o[1]} << 8) | o[2];
        uint32_t newPixel = (uint32_t{n[0]} << 16) | (uint32_t{n[1]} << 8) | n[2];
        ASSERT_EQ(Pixel(x, y), BlendPixel(oldPixel, newPixel, static_cast<uint32_t>(level))) << step;
      }
    }
    if (magick && (step % 8 == 0 || step == 32)) {
      // composite -blend P old new: P % of the old picture over (100 - P) % of the new one.
      char percent[32];
      std::snprintf(percent, sizeof percent, "%.6f", level * 100.0 / 255.0);
      const std::string outPath = (dir / "out.ppm").string();
      std::string command =
          std::string("composite -blend ") + percent + " " + oldPath + " " + newPath + " -depth 8 " + outPath;
      ASSERT_EQ(std::system(command.c_str()), 0);
      Picture blended;
      ASSERT_TRUE(ReadPpm(outPath, &blended));
      ASSERT_EQ(blended.width, 96);
      for (int32_t y = 0; y < 64; ++y) {
        for (int32_t x = 0; x < 96; ++x) {
          uint32_t ours = Pixel(x, y);
          const uint8_t* im = &blended.rgb[(static_cast<size_t>(y) * 96 + x) * 3];
          for (int c = 0; c < 3; ++c) {
            int ourChannel = static_cast<int>((ours >> (16 - 8 * c)) & 0xFF);
            int diff = std::abs(ourChannel - im[c]);
            ASSERT_LE(diff, 2) << "level " << level << " at " << x << "," << y;
            ++compared;
            if (diff == 1) ++offByOne;
            if (diff == 2) ++offByTwo;
          }
        }
      }
    }
    level = std::max(level - 8, 0);
  }
  if (!magick) GTEST_SKIP() << "ImageMagick (convert, composite) missing: formula checked on made pictures";
  std::filesystem::remove_all(dir);
  // The engine's blend table rounds each product up to 1/256 steps where ImageMagick divides by 255:
  // the sum of two rounded products lies within 2 levels of the exact blend, and rarely beyond 1.
  EXPECT_GT(compared, 0u);
  EXPECT_LE(offByTwo * 1000, compared);
  std::printf("compared %zu channels: %zu off by one, %zu off by two\n", compared, offByOne, offByTwo);
}

// --- Timers, resolution, waiting scripts ---

TEST_F(TransitionTest, TwoTransitionsHoldTheResolutionUntilBothEndAndThenResumeTheWaitingScript) {
  ASSERT_NE(Open(), nullptr);
  PixelRect left{0, 0, 100, 100}, right{200, 0, 100, 50};
  RedrawRect(context_, kAnimBlendDown, 25, &left);   // 4 ticks
  RedrawRect(context_, kAnimBlendDown, 25, &right);  // 2 ticks
  EXPECT_EQ(context_->runningTransitions, 2);
  EXPECT_EQ(RunningTransitionCount(context_), 2);
  EXPECT_EQ(timers_.resolutions, (std::vector<int32_t>{10}));
  EXPECT_EQ(timers_.held, 1);
  RunToEnd();
  EXPECT_EQ(timers_.resolutions, (std::vector<int32_t>{10, -10}));
  EXPECT_EQ(timers_.held, 0);
  EXPECT_EQ(context_->runningTransitions, 0);
  // The script host is asked once, when the last has ended.
  ASSERT_FALSE(dev_.runningAtResume.empty());
  EXPECT_EQ(dev_.runningAtResume.back(), 0);
  EXPECT_EQ(std::count(dev_.runningAtResume.begin(), dev_.runningAtResume.end(), 0), 1);
}

TEST_F(TransitionTest, TicksPileUpNeverAndStaleTicksAreIgnored) {
  ASSERT_NE(Open(), nullptr);
  PixelRect rect{0, 0, 100, 100};
  RedrawRect(context_, kAnimBlendDown, 5, &rect);
  ASSERT_EQ(timers_.timers.size(), 1u);
  const uint32_t timer = timers_.timers[0].id;
  // Ten periods pass while the window thread is busy: one tick waits, not ten.
  timers_.Advance(200);
  EXPECT_EQ(timers_.posted.size(), 1u);
  ManualTickTimer::Posted p{};
  ASSERT_TRUE(timers_.TakePosted(&p));
  EXPECT_EQ(p.lParam, static_cast<intptr_t>(timer));
  PresentationWndProc(context_, kWindow, p.message, p.wParam, p.lParam, nullptr);
  EXPECT_EQ(dev_.presented.size(), 1u);
  timers_.Advance(20);
  EXPECT_EQ(timers_.posted.size(), 1u);
  timers_.posted.clear();
  // Unknown timers and a closed view's ticks change nothing.
  dev_.presented.clear();
  PresentationWndProc(context_, kWindow, PM_TRANSITION_TICK, 0, static_cast<intptr_t>(timer + 77), nullptr);
  EXPECT_TRUE(dev_.presented.empty());
  dev_.posted.clear();
  StopTransitions(context_);
  // Stopping posts a check so that a script waiting for the transitions goes on.
  ASSERT_EQ(dev_.posted.size(), 1u);
  EXPECT_EQ(dev_.posted[0].first, PM_TRANSITION_TICK);
  EXPECT_EQ(dev_.posted[0].second, 0);
  dev_.resumes = 0;
  PresentationWndProc(context_, kWindow, PM_TRANSITION_TICK, 0, 0, nullptr);
  EXPECT_EQ(dev_.resumes, 1);
  PresentationWndProc(context_, kWindow, PM_TRANSITION_TICK, 0, static_cast<intptr_t>(timer), nullptr);
  EXPECT_TRUE(dev_.presented.empty());
  // Stopping again (nothing runs) neither posts nor touches the resolution.
  dev_.posted.clear();
  StopTransitions(context_);
  EXPECT_TRUE(dev_.posted.empty());
  EXPECT_EQ(timers_.held, 0);
}

TEST_F(TransitionTest, WithoutATimerTheContentAppearsAtOnce) {
  ASSERT_NE(Open(), nullptr);
  timers_.refuse = true;
  const uint32_t oldPixel = Pixel(5, 5);
  SwitchTo("Two", kAnimFade, 5);
  EXPECT_NE(Pixel(5, 5), oldPixel);
  ASSERT_EQ(dev_.presented.size(), 1u);
  EXPECT_TRUE(SameRect(dev_.presented[0], PixelRect{0, 0, 640, 520}));
  EXPECT_EQ(context_->runningTransitions, 0);
  EXPECT_EQ(timers_.held, 0);
  EXPECT_EQ(dev_.resumes, 1);
  // Nothing installed at all: the refusing service.
  SetTickTimers(nullptr);
  dev_.presented.clear();
  SwitchTo("Three", kAnimCubes, 5);
  EXPECT_EQ(dev_.presented.size(), 1u);
  EXPECT_EQ(context_->runningTransitions, 0);
}

TEST_F(TransitionTest, ResizeAndViewDestructionStopRunningTransitions) {
  ASSERT_NE(Open(), nullptr);
  SwitchTo("Two", kAnimFade, 1);
  PixelRect rect{0, 0, 50, 50};
  RedrawRect(context_, kAnimCubes, 1, &rect);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(Tick());
  EXPECT_EQ(RunningTransitionCount(context_), 2);
  ResizeView(context_, 320, 240);
  EXPECT_EQ(RunningTransitionCount(context_), 0);
  EXPECT_TRUE(timers_.timers.empty());
  EXPECT_EQ(timers_.held, 0);
  SwitchTo("Three", kAnimShadesUp, 3);
  EXPECT_EQ(RunningTransitionCount(context_), 1);
  Close();  // DestroyView stops it (ASan sees any record left behind)
  EXPECT_TRUE(timers_.timers.empty());
  EXPECT_EQ(timers_.held, 0);
}

// --- The manual service itself ---

TEST(ManualTickTimerTest, OneShotTimersFireOnceAndCarryTheirTime) {
  ManualTickTimer timers;
  TickTimerRequest request;
  request.window = kWindow;
  request.message = 77;
  request.intervalMs = 40;
  request.periodic = false;
  request.payload = TickPayload::kTimeInLParam;
  uint32_t id = timers.Start(request);
  ASSERT_NE(id, 0u);
  timers.Advance(39);
  EXPECT_TRUE(timers.posted.empty());
  timers.Advance(100);
  ASSERT_EQ(timers.posted.size(), 1u);
  EXPECT_EQ(timers.posted[0].wParam, id);
  EXPECT_EQ(timers.posted[0].lParam, 40);
  EXPECT_TRUE(timers.timers.empty());
  EXPECT_EQ(timers.NowMs(), 139u);
}

}  // namespace
