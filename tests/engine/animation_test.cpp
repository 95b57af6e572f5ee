// The animation clock and keyframe motion: key search and interpolation tables, placement flags,
// alignment at creation, and whole presentations (written by mkqdk) driven tick by tick through the
// manual tick timer over fake view and window devices: positions at given times, final keys, the
// re-arm delay, stale ticks, a clock started before the window, and millisecond wrap-around.
#include "engine/animation.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/memblock.h"
#include "engine/appl_side.h"
#include "engine/presentation.h"
#include "engine/tick_timer.h"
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

constexpr uint32_t kQuarter = 0x4000;
constexpr uint32_t kHalfFraction = 0x8000;

// --- Records built in memory ---

struct KeySpec {
  uint32_t time;
  std::vector<std::pair<uint32_t, uint32_t>> values;  // (property, value); empty: no values chunk
  uint32_t flags = 0;                                 // 0: no property 4
};

// A key list (QdkDescList of 0x109) as the bytes of a QdkData.
std::vector<uint8_t> KeyList(const std::vector<KeySpec>& keys, uint32_t tag = kTagUNIV) {
  std::vector<uint8_t> list(4, 0);
  for (const KeySpec& k : keys) {
    OwnedBlock desc(CreateEmptyDesc());
    EXPECT_EQ(InsertDescParam(desc.Address(), kKeyTime, QdkValue(k.time), kDescKeyframe), kSuccess);
    if (k.flags != 0) {
      EXPECT_EQ(InsertDescParam(desc.Address(), kKeyFlags, QdkValue(k.flags), kDescKeyframe), kSuccess);
    }
    if (!k.values.empty()) {
      OwnedBlock values;
      EXPECT_EQ(CreateQdkObject(tag, values.Address()), kSuccess);
      for (const auto& [id, v] : k.values) EXPECT_EQ(InsertTagParam(values.Address(), id, QdkValue(v)), kSuccess);
      OwnedBlock data(MakeQdkData(values, QdkSizeOf(values)));
      EXPECT_EQ(InsertDescParam(desc.Address(), kKeyValues, QdkValue(static_cast<const void*>(data)), kDescKeyframe),
                kSuccess);
    }
    const auto* bytes = desc.As<const uint8_t>();
    list.insert(list.end(), bytes, bytes + LoadLe32(bytes) + 4);
  }
  StoreLe32(list.data(), static_cast<uint32_t>(list.size() - 4));
  return list;
}

// An element chunk with the given geometry (absent values: UINT32_MAX) and keys.
OwnedBlock ElementChunk(std::vector<std::pair<uint32_t, uint32_t>> geometry, const std::vector<KeySpec>& keys) {
  OwnedBlock chunk;
  EXPECT_EQ(CreateQdkObject(kTagUNIV, chunk.Address()), kSuccess);
  for (const auto& [id, v] : geometry) EXPECT_EQ(InsertTagParam(chunk.Address(), id, QdkValue(v)), kSuccess);
  std::vector<uint8_t> list = KeyList(keys);
  EXPECT_EQ(InsertTagParam(chunk.Address(), kPropKeyframes, QdkValue(static_cast<const void*>(list.data()))), kSuccess);
  return chunk;
}

const uint8_t* KeyAt(const void* chunk, uint32_t index) {
  const uint8_t* keys = QueryTagParamExists(chunk, kPropKeyframes);
  if (keys == nullptr || static_cast<int32_t>(index) >= CountDescList(keys)) return nullptr;
  return keys + QueryDescListOffset(keys, index);
}

uint32_t Prop(const void* chunk, uint32_t id) { return QueryTagParamDefault(chunk, id, 0xDEADBEEFu); }

// --- Key search and interpolation ---

TEST(KeyframeTest, FindSurroundingKeys) {
  std::vector<uint8_t> list = KeyList({{0, {}}, {1000, {}}, {2000, {}}});
  struct Case {
    int64_t time;
    int32_t result;
    int32_t lower;  // key index, -1 none
    int32_t upper;
  } cases[] = {
      {-40, kKeysBefore, -1, -1}, {0, kKeysBefore, -1, -1},   {1, kKeysBetween, 0, 1},   {1000, kKeysBetween, 0, 1},
      {1001, kKeysBetween, 1, 2}, {2000, kKeysBetween, 1, 2}, {2001, kKeysAfter, 2, -1}, {1LL << 40, kKeysAfter, 2, -1},
  };
  const uint8_t* key[3];
  for (uint32_t i = 0; i < 3; ++i) key[i] = list.data() + QueryDescListOffset(list.data(), i);
  for (const Case& c : cases) {
    const uint8_t* lower = nullptr;
    const uint8_t* upper = nullptr;
    EXPECT_EQ(FindSurroundingKeys(list.data(), c.time, &lower, &upper), c.result) << c.time;
    EXPECT_EQ(lower, c.lower < 0 ? nullptr : key[c.lower]) << c.time;
    EXPECT_EQ(upper, c.upper < 0 ? nullptr : key[c.upper]) << c.time;
  }
  // An empty list, a single key, and a damaged list (a key longer than the list).
  std::vector<uint8_t> empty = KeyList({});
  EXPECT_EQ(FindSurroundingKeys(empty.data(), 10, nullptr, nullptr), kKeysBefore);
  std::vector<uint8_t> one = KeyList({{0, {}}});
  EXPECT_EQ(FindSurroundingKeys(one.data(), 0, nullptr, nullptr), kKeysBefore);
  EXPECT_EQ(FindSurroundingKeys(one.data(), 1, nullptr, nullptr), kKeysAfter);
  std::vector<uint8_t> damaged = list;
  StoreLe32(damaged.data() + 4, 0x7FFFFFF0u);
  EXPECT_EQ(FindSurroundingKeys(damaged.data(), 1500, nullptr, nullptr), kKeysBefore);
  // Keys out of order never give an upper key at or before the lower one.
  std::vector<uint8_t> unordered = KeyList({{500, {}}, {0, {}}, {1000, {}}});
  const uint8_t* lower = nullptr;
  const uint8_t* upper = nullptr;
  EXPECT_EQ(FindSurroundingKeys(unordered.data(), 250, &lower, &upper), kKeysBefore);
  EXPECT_EQ(FindSurroundingKeys(unordered.data(), 750, &lower, &upper), kKeysBetween);
  EXPECT_EQ(LoadLe32(QueryDescParamExists(lower, kKeyTime, kDescKeyframe)), 0u);
  EXPECT_EQ(LoadLe32(QueryDescParamExists(upper, kKeyTime, kDescKeyframe)), 1000u);
}

TEST(KeyframeTest, InterpolateKeys) {
  OwnedBlock a, b;
  ASSERT_EQ(CreateQdkObject(kTagUNIV, a.Address()), kSuccess);
  ASSERT_EQ(CreateQdkObject(kTagUNIV, b.Address()), kSuccess);
  auto set = [](OwnedBlock& chunk, uint32_t id, int32_t v) {
    ASSERT_EQ(InsertTagParam(chunk.Address(), id, QdkValue(v)), kSuccess);
  };
  set(a, kPropLeft, 0);
  set(b, kPropLeft, kHalfFraction);
  set(a, kPropTop, 0x10000);
  set(b, kPropTop, -0x10000);
  set(a, kPropWidth, 0);
  set(b, kPropWidth, 1);
  set(a, kPropHeight, 0);
  set(b, kPropHeight, -3);
  struct Case {
    uint32_t property;
    int64_t t1, t2, time;
    int32_t value;
  } cases[] = {
      {kPropLeft, 0, 1000, 500, static_cast<int32_t>(kQuarter)},  // the middle
      {kPropLeft, 0, 1000, 1000, static_cast<int32_t>(kHalfFraction)},
      {kPropLeft, 0, 1000, 1, 32},            // 0x8000 / 1000 truncated
      {kPropLeft, 1000, 3000, 1500, 0x2000},  // times after the first key
      {kPropTop, 0, 1000, 250, 0x8000},       // moving backwards
      {kPropTop, 0, 1000, 750, -0x8000},
      {kPropWidth, 0, 1000, 999, 0},                   // integer division
      {kPropHeight, 0, 1000, 500, -1},                 // truncated toward zero
      {kPropLeft, 0, 0x7FFFFFFF, 0x40000000, 0x4000},  // the product needs 64 bits
  };
  for (const Case& c : cases) {
    int32_t v = 12345;
    EXPECT_EQ(InterpolateKeys(c.t1, c.t2, a, b, c.property, c.time, &v), kSuccess) << c.property << " " << c.time;
    EXPECT_EQ(v, c.value) << c.property << " " << c.time;
  }
  OwnedBlock c;
  ASSERT_EQ(CreateQdkObject(kTagUNIV, c.Address()), kSuccess);
  int32_t v = 0;
  EXPECT_EQ(InterpolateKeys(0, 1000, a, c, kPropLeft, 500, &v), kFail);  // a key lacks it
  EXPECT_EQ(InterpolateKeys(0, 1000, nullptr, b, kPropLeft, 500, &v), kFail);
  EXPECT_EQ(InterpolateKeys(1000, 1000, a, b, kPropLeft, 1000, &v), kFail);  // no span
}

TEST(KeyframeTest, DamagedValuesChunkIsNotRead) {
  std::vector<uint8_t> list = KeyList({{0, {{kPropLeft, 5}}}});
  const uint8_t* key = list.data() + 4;
  ASSERT_NE(KeyValues(key), nullptr);
  // The chunk's size word claims more than the data holds.
  uint8_t* data = QueryDescParamExists(key, kKeyValues, kDescKeyframe);
  ASSERT_NE(data, nullptr);
  StoreLe32(data + 8, LoadLe32(data) + 4);
  EXPECT_EQ(KeyValues(key), nullptr);
  OwnedBlock chunk;
  ASSERT_EQ(CreateQdkObject(kTagUNIV, chunk.Address()), kSuccess);
  EXPECT_EQ(SetFinalKey(chunk.Address(), key), kSuccess);
  EXPECT_EQ(QueryTagParamExists(chunk, kPropLeft), nullptr);
}

TEST(KeyframeTest, SetFinalKeyCopiesOnlyTheMovedValues) {
  std::vector<uint8_t> list =
      KeyList({{0, {{kPropLeft, 1}, {kPropTop, 2}, {kPropWidth, 3}, {kPropHeight, 4}, {kPropBackColor, 0xFF}}}});
  OwnedBlock chunk = ElementChunk({{kPropLeft, 100}, {kPropBackColor, 7}}, {});
  ASSERT_EQ(SetFinalKey(chunk.Address(), list.data() + 4), kSuccess);
  EXPECT_EQ(Prop(chunk, kPropLeft), 1u);
  EXPECT_EQ(Prop(chunk, kPropTop), 2u);
  EXPECT_EQ(Prop(chunk, kPropWidth), 3u);
  EXPECT_EQ(Prop(chunk, kPropHeight), 4u);
  EXPECT_EQ(Prop(chunk, kPropBackColor), 7u);
}

// --- Placement flags ---

TEST(KeyframeTest, PlacementFlags) {
  // The element: left 0.25, top 0.125, width 0.5, height 0.25.
  OwnedBlock element =
      ElementChunk({{kPropLeft, 0x4000}, {kPropTop, 0x2000}, {kPropWidth, 0x8000}, {kPropHeight, 0x4000}}, {});
  constexpr uint32_t kNone = 0xDEADBEEFu;
  struct Case {
    uint32_t flags;
    uint32_t left, top, width, height;
  } cases[] = {
      {0x1, 0xFFFF8000u, kNone, kNone, kNone},  // left = -width
      {0x2, 0x4000, kNone, kNone, kNone},       // the element's left
      {0x4, kNone, 0xFFFFC000u, kNone, kNone},  // top = -height
      {0x8, 0x10000, kNone, kNone, kNone},      // 1.0
      {0x10, kNone, 0x10000, kNone, kNone},
      {0x20, kNone, 0x2000, kNone, kNone},
      {0x40, 0x8000, kNone, kNone, kNone},  // left + width / 2
      {0x80, kNone, 0x4000, kNone, kNone},  // top + height / 2
      {0x100, kNone, kNone, 0, kNone},
      {0x200, kNone, kNone, kNone, 0},
      {0x400, kNone, kNone, 0x8000, kNone},
      {0x800, kNone, kNone, kNone, 0x4000},
      {0x1000, 0xC000, kNone, kNone, kNone},  // left + width
      {0x2000, kNone, 0x6000, kNone, kNone},  // top + height
      {0x4000, 0x8000, kNone, kNone, kNone},  // 0.5
      {0x8000, kNone, 0x8000, kNone, kNone},
      {0x1 | 0x4000, 0x8000, kNone, kNone, kNone},  // the later flag wins
      {0x8 | 0x2, 0x10000, kNone, kNone, kNone},    // 8 comes after 2
      {0x1000 | 0x40, 0xC000, kNone, kNone, kNone},
      {0x100 | 0x400, kNone, kNone, 0x8000, kNone},  // 0x400 after 0x100
      {0x5 | 0x300, 0xFFFF8000u, 0xFFFFC000u, 0, 0},
      {0x10000, kNone, kNone, kNone, kNone},  // unknown bits set nothing
  };
  for (const Case& c : cases) {
    OwnedBlock values;
    ASSERT_EQ(ComputeKeyFromFlags(c.flags, kTagIMAG, element, values.Address()), kSuccess) << std::hex << c.flags;
    EXPECT_EQ(QdkTagOf(values), kTagIMAG);
    EXPECT_EQ(Prop(values, kPropLeft), c.left) << std::hex << c.flags;
    EXPECT_EQ(Prop(values, kPropTop), c.top) << std::hex << c.flags;
    EXPECT_EQ(Prop(values, kPropWidth), c.width) << std::hex << c.flags;
    EXPECT_EQ(Prop(values, kPropHeight), c.height) << std::hex << c.flags;
  }
  // A flag that needs a value the element lacks fails; constants need nothing.
  OwnedBlock bare = ElementChunk({{kPropLeft, 0x4000}}, {});
  for (uint32_t flags : {0x1u, 0x4u, 0x20u, 0x40u, 0x400u, 0x800u, 0x1000u, 0x2000u, 0x4000u | 0x1u}) {
    OwnedBlock values;
    EXPECT_EQ(ComputeKeyFromFlags(flags, kTagUNIV, bare, values.Address()), kFail) << std::hex << flags;
    EXPECT_EQ(values.Get(), nullptr);
  }
  OwnedBlock values;
  EXPECT_EQ(ComputeKeyFromFlags(0x2 | 0x8 | 0x10 | 0x100 | 0x200 | 0x4000 | 0x8000, kTagUNIV, bare, values.Address()),
            kSuccess);
}

TEST(KeyframeTest, AlignmentFillsKeysDropsTheImpossibleAndStartsOnTheFirstKey) {
  PresentationContext context;
  context.source = kSourcePlainFile;
  // Width but no height: the key with flag 4 (top = -height) cannot be computed.
  OwnedBlock chunk = ElementChunk({{kPropLeft, 0x4000}, {kPropTop, 0x2000}, {kPropWidth, 0x8000}},
                                  {{0, {}, 0x1 | 0x20},                 // starts left of the page
                                   {500, {}, 0x4},                      // dropped
                                   {1000, {{kPropLeft, 0x4000}}, 0x8},  // has values: kept as stored
                                   {2000, {}, 0x4000}});                // left = 0.5
  ASSERT_EQ(ApplyAlignment(&context, chunk.Address()), kSuccess);
  const uint8_t* keys = QueryTagParamExists(chunk, kPropKeyframes);
  ASSERT_NE(keys, nullptr);
  ASSERT_EQ(CountDescList(keys), 3);
  const uint32_t times[] = {0, 1000, 2000};
  const uint32_t lefts[] = {0xFFFF8000u, 0x4000, 0x8000};
  for (uint32_t i = 0; i < 3; ++i) {
    const uint8_t* key = KeyAt(chunk, i);
    EXPECT_EQ(LoadLe32(QueryDescParamExists(key, kKeyTime, kDescKeyframe)), times[i]);
    const QdkObject* values = KeyValues(key);
    ASSERT_NE(values, nullptr) << i;
    EXPECT_EQ(QdkTagOf(values), kTagUNIV);
    EXPECT_EQ(Prop(values, kPropLeft), lefts[i]) << i;
  }
  EXPECT_EQ(Prop(KeyValues(KeyAt(chunk, 0)), kPropTop), 0x2000u);
  // The element took its first key's values.
  EXPECT_EQ(Prop(chunk, kPropLeft), 0xFFFF8000u);
  EXPECT_EQ(Prop(chunk, kPropTop), 0x2000u);
  EXPECT_EQ(Prop(chunk, kPropWidth), 0x8000u);
}

TEST(KeyframeTest, HostedScriptlessAndOffscreenKeepTheKeysAsStored) {
  for (uint32_t source : {kSourceHosted, kSourceNoFile, kSourceOffscreen}) {
    PresentationContext context;
    context.source = source;
    OwnedBlock chunk = ElementChunk({{kPropLeft, 0x4000}, {kPropWidth, 0x8000}}, {{0, {}, 0x1}, {1000, {}, 0x4000}});
    uint32_t before = QdkSizeOf(chunk);
    std::vector<uint8_t> stored(chunk.As<uint8_t>(), chunk.As<uint8_t>() + before);
    ASSERT_EQ(ApplyAlignment(&context, chunk.Address()), kSuccess);
    ASSERT_EQ(QdkSizeOf(chunk), before) << source;
    EXPECT_EQ(std::memcmp(chunk, stored.data(), before), 0) << source;
  }
}

// --- Whole presentations on the manual clock ---

struct Devices : FakeScreen {
  ManualTickTimer* clock = nullptr;
  uint32_t spendPerRedraw = 0;  // ms the manual clock moves on every present (a slow tick)
};
Devices* g_dev = nullptr;
int g_windowObject = 0;
void* const kWindow = &g_windowObject;

class AnimationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_dev = &dev_;
    dev_.clock = &clock_;
    SetTickTimers(&clock_);
    SetElementTables(&PlayerElementTables());
    view_ = FakeScreenPlatform(&dev_);
    view_.copyToWindow = [](const ViewSurface*, const PixelRect& r, bool) {
      g_dev->presented.push_back(r);
      g_dev->clock->now += g_dev->spendPerRedraw;
    };
    SetViewPlatform(&view_);
    SetWindowPlatform(&window_);
    ASSERT_EQ(CreateRasterTables(), kSuccess);
  }
  void TearDown() override {
    Close();
    FreeRasterTables();
    RemoveEngineTables();
    g_dev = nullptr;
  }

  // Opens the presentation; with `window` it gets its window view and shows its start page.
  PresentationContext* Open(const std::string& description, bool window = true) {
    context_ = BuildAndOpen(description, &file_);
    if (context_ != nullptr && window) ShowInWindow();
    return context_;
  }
  void ShowInWindow() { ::ShowInWindow(context_, kWindow); }
  void Close() { CloseInWindow(&context_, kWindow); }
  // Fires the armed timer and hands its tick to the window; the tick's time.
  uint64_t Tick() {
    EXPECT_TRUE(clock_.FireNext());
    ManualTickTimer::Posted tick{};
    EXPECT_TRUE(clock_.TakePosted(&tick));
    EXPECT_EQ(tick.window, kWindow);
    EXPECT_EQ(tick.message, PM_ANIMATION_TICK);
    PresentationWndProc(context_, kWindow, tick.message, tick.wParam, tick.lParam, nullptr);
    return static_cast<uint64_t>(tick.lParam);
  }
  // The first element of the current page.
  ElementInstance* Moving() {
    ElementInstance* page = CurrentPageElement(context_);
    return page != nullptr ? ElementAt(page->typeState, 0) : nullptr;
  }
  uint32_t MovingProp(uint32_t id) { return Moving() != nullptr ? Prop(Moving()->chunk, id) : 0xDEADBEEFu; }
  // The due time of the one armed timer, relative to now.
  int64_t NextDelay() {
    EXPECT_EQ(clock_.timers.size(), 1u);
    return clock_.timers.empty() ? -1 : static_cast<int64_t>(clock_.timers[0].due - clock_.now);
  }

  Devices dev_;
  ManualTickTimer clock_;
  ViewPlatform view_;
  WindowPlatform window_;
  OwnedBlock file_;
  PresentationContext* context_ = nullptr;
};

// 64 x 48 pixels; the element moves from left 0 to left 0.5 in one second.
const char kSlide[] =
    "presentation\n width 64\n height 48\n bgcolor 0x101010\n"
    "page One\n"
    "element UNIV\n left 0.0\n top 0.25\n width 0.25\n height 0.25\n bgcolor 0xFF0000\n"
    "  key 0 left 0.0\n  key 1000 left 0.5\n";

TEST_F(AnimationTest, ClockRunsWithThePresentationAndHoldsTheResolution) {
  ASSERT_NE(Open(kSlide), nullptr);
  EXPECT_EQ(clock_.held, 1);
  EXPECT_EQ(clock_.resolutions, std::vector<int32_t>{10});
  ASSERT_EQ(clock_.timers.size(), 1u);
  EXPECT_FALSE(clock_.timers[0].request.periodic);
  EXPECT_EQ(clock_.timers[0].request.resolutionMs, 10u);
  EXPECT_EQ(NextDelay(), 40);
  Close();
  EXPECT_EQ(clock_.held, 0);
  EXPECT_TRUE(clock_.timers.empty());
  EXPECT_EQ(clock_.resolutions, (std::vector<int32_t>{10, -10}));
}

TEST_F(AnimationTest, ElementMovesLinearlyAndStopsExactlyOnItsLastKey) {
  ASSERT_NE(Open(kSlide), nullptr);
  ASSERT_NE(Moving(), nullptr);
  EXPECT_EQ(MovingProp(kPropLeft), 0u);
  uint32_t last = 0;
  bool sawHalfway = false;
  for (int i = 0; i < 40; ++i) {
    uint64_t at = Tick();
    uint32_t left = MovingProp(kPropLeft);
    EXPECT_GE(left, last) << at;  // never backwards
    last = left;
    uint32_t expected = at >= 1000 ? kHalfFraction : static_cast<uint32_t>(at * kHalfFraction / 1000);
    EXPECT_EQ(left, expected) << at;
    if (at == 520) {
      sawHalfway = true;
      EXPECT_EQ(Moving()->rect.x, 17);  // 0.26 of 64 pixels, rounded
    }
    EXPECT_EQ(NextDelay(), 40);
  }
  EXPECT_TRUE(sawHalfway);
  EXPECT_EQ(MovingProp(kPropLeft), kHalfFraction);
  EXPECT_EQ(Moving()->rect.x, 32);
  EXPECT_FALSE(dev_.presented.empty());
}

TEST_F(AnimationTest, TickAtHalfASecondIsAtAQuarter) {
  ASSERT_NE(Open(kSlide), nullptr);
  clock_.now = 500;  // the first tick comes late, at 500 ms
  EXPECT_EQ(Tick(), 500u);
  EXPECT_EQ(MovingProp(kPropLeft), kQuarter);
}

TEST_F(AnimationTest, RedrawCoversTheOldAndTheNewRectangle) {
  ASSERT_NE(Open(kSlide), nullptr);
  clock_.now = 500;  // the tick at 500 moves the element from x 0 to x 16
  dev_.presented.clear();
  Tick();
  ASSERT_FALSE(dev_.presented.empty());
  // The union of 0-16 and 16-32, with the pixel on every side that partly covered edges may touch,
  // cut to the view.
  const PixelRect& r = dev_.presented.back();
  EXPECT_EQ(r.x, 0);
  EXPECT_EQ(r.y, 11);
  EXPECT_EQ(r.width, 33);
  EXPECT_EQ(r.height, 14);
}

// Fractional positions fill their edge pixels partly; none of them may stay behind the element.
TEST_F(AnimationTest, MovingElementLeavesNoTrail) {
  ASSERT_NE(Open(kSlide), nullptr);
  while (Tick() < 1100) {}
  PixelSurface s = ViewPixels(context_->view);
  int stray = 0;
  for (int32_t y = 0; y < 48; ++y) {
    for (int32_t x = 0; x < 64; ++x) {
      bool inside = x >= 32 && x < 48 && y >= 12 && y < 24;
      uint32_t pixel = ReadSurfacePixel(&s, x, y);
      if (inside ? pixel != 0xFF0000u : pixel != 0x101010u) ++stray;
    }
  }
  EXPECT_EQ(stray, 0);
}

TEST_F(AnimationTest, FirstTickAfterTheLastKeySetsTheFinalKey) {
  ASSERT_NE(Open(kSlide), nullptr);
  clock_.now = 5000;  // the window thread was busy: the first tick comes long after the last key
  EXPECT_EQ(Tick(), 5000u);
  EXPECT_EQ(MovingProp(kPropLeft), kHalfFraction);
  EXPECT_EQ(Moving()->rect.x, 32);
}

TEST_F(AnimationTest, ScriptMoveAfterTheLastKeyIsNotUndone) {
  ASSERT_NE(Open(kSlide), nullptr);
  while (Tick() < 1100) {}
  EXPECT_EQ(MovingProp(kPropLeft), kHalfFraction);
  ElementInstance* moving = Moving();
  ASSERT_EQ(InsertTagParam(&moving->chunk, kPropLeft, QdkValue(0x1000)), kSuccess);
  for (int i = 0; i < 5; ++i) Tick();
  EXPECT_EQ(MovingProp(kPropLeft), 0x1000u);
}

TEST_F(AnimationTest, NextTickIsAimedAtFortyMillisecondsLessTheTimeSpent) {
  ASSERT_NE(Open(kSlide), nullptr);
  struct Case {
    uint32_t spent;
    int64_t delay;
  } cases[] = {{0, 40}, {25, 15}, {29, 11}, {30, 10}, {35, 10}, {40, 10}, {60, 10}};
  for (const Case& c : cases) {
    dev_.spendPerRedraw = c.spent;  // the element's redraw is the tick's only present
    Tick();
    EXPECT_EQ(NextDelay(), c.delay) << c.spent;
  }
}

TEST_F(AnimationTest, StaleAndForgedTicksAreIgnored) {
  ASSERT_NE(Open(kSlide), nullptr);
  ASSERT_EQ(clock_.timers.size(), 1u);
  uint32_t armed = clock_.timers[0].id;
  // A tick of another timer: no motion, no second timer.
  PresentationWndProc(context_, kWindow, PM_ANIMATION_TICK, armed + 7, 600, nullptr);
  PresentationWndProc(context_, kWindow, PM_ANIMATION_TICK, 0, 600, nullptr);
  EXPECT_EQ(MovingProp(kPropLeft), 0u);
  EXPECT_EQ(clock_.timers.size(), 1u);
  // The real tick, then the same tick delivered twice: one timer stays armed.
  clock_.now = 460;
  Tick();
  PresentationWndProc(context_, kWindow, PM_ANIMATION_TICK, armed, 500, nullptr);
  EXPECT_EQ(clock_.timers.size(), 1u);
  // After the stop nothing moves and nothing is armed again.
  ASSERT_EQ(clock_.timers.size(), 1u);
  uint32_t next = clock_.timers[0].id;
  StopAnimationClock(context_);
  uint32_t left = MovingProp(kPropLeft);
  PresentationWndProc(context_, kWindow, PM_ANIMATION_TICK, next, 900, nullptr);
  EXPECT_EQ(MovingProp(kPropLeft), left);
  EXPECT_TRUE(clock_.timers.empty());
  EXPECT_EQ(clock_.held, 0);
}

TEST_F(AnimationTest, ClockStartedBeforeTheWindowIsArmedWithTheView) {
  ASSERT_NE(Open(kSlide, false), nullptr);
  EXPECT_EQ(clock_.held, 1);
  EXPECT_TRUE(clock_.timers.empty());  // nothing to tick yet
  clock_.Advance(3000);                // a dialog kept the window from being made
  EXPECT_TRUE(clock_.posted.empty());
  ShowInWindow();
  ASSERT_EQ(clock_.timers.size(), 1u);
  EXPECT_EQ(clock_.held, 1);  // started once
  // The element's timeline begins when its page appears, not when the presentation opened.
  EXPECT_EQ(Moving()->keyframeStart, 3000u);
  clock_.now = 3460;
  clock_.timers[0].due = 3500;
  EXPECT_EQ(Tick(), 3500u);
  EXPECT_EQ(MovingProp(kPropLeft), kQuarter);
}

TEST_F(AnimationTest, MillisecondsWrapAround) {
  clock_.now = 0xFFFFFFFFull - 300;  // the 32-bit millisecond count wraps 300 ms into the show
  ASSERT_NE(Open(kSlide), nullptr);
  uint32_t last = 0;
  for (int i = 0; i < 30; ++i) {
    uint64_t at = Tick();
    uint64_t since = at - (0xFFFFFFFFull - 300);
    uint32_t left = MovingProp(kPropLeft);
    EXPECT_GE(left, last);
    last = left;
    EXPECT_EQ(left, since >= 1000 ? kHalfFraction : static_cast<uint32_t>(since * kHalfFraction / 1000)) << since;
  }
  EXPECT_EQ(MovingProp(kPropLeft), kHalfFraction);
}

// Placement flags resolved at creation: flag 1 starts the element just outside the left edge, 0x4000
// ends it with its left edge on the page centre; width and height move too.
TEST_F(AnimationTest, PlacementFlagsInAPresentation) {
  const std::string description =
      "presentation\n width 64\n height 48\n"
      "page One\n"
      "element UNIV\n left 0.25\n top 0.25\n width 0.25\n height 0.25\n bgcolor 0xFF0000\n"
      "  key 0 flags 0xC21\n  key 400 flags 0x4C20\n  key 800 flags 0x4000 width 0.5\n";
  ASSERT_NE(Open(description), nullptr);
  ASSERT_NE(Moving(), nullptr);
  EXPECT_EQ(MovingProp(kPropLeft), 0xFFFFC000u);  // -width: the element starts on its first key
  EXPECT_EQ(MovingProp(kPropTop), 0x4000u);
  EXPECT_EQ(Moving()->rect.x, -16);
  for (int i = 0; i < 5; ++i) Tick();         // 40 .. 200 ms
  EXPECT_EQ(MovingProp(kPropLeft), 0x2000u);  // -0.25 + 200 / 400 * 0.75
  EXPECT_EQ(MovingProp(kPropWidth), 0x4000u);
  while (Tick() < 400) {}
  EXPECT_EQ(MovingProp(kPropLeft), 0x8000u);  // the page centre
  // The last key has values (width 0.5) and flags: it keeps its values as stored, so only the width
  // moves from the second key (the first key's values are not needed for it).
  for (int i = 0; i < 20; ++i) Tick();
  EXPECT_EQ(MovingProp(kPropWidth), 0x8000u);
  EXPECT_EQ(MovingProp(kPropLeft), 0x8000u);
  EXPECT_EQ(MovingProp(kPropHeight), 0x4000u);
}

}  // namespace
