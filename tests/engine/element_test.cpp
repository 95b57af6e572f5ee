// The element framework against recording fakes of the script, raster and view seams: engine start
// and stop order, instance lifecycle (re-finding records, refused re-entered destruction), geometry,
// border lines and colours, background fills, timers, tooltips, the UNIV methods and properties,
// random numbers, processor features and error boxes.
#include "engine/element.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/cpu_features.h"
#include "base/memblock.h"
#include "base/random.h"
#include "base/strutil.h"
#include "engine/build.h"
#include "engine/engine.h"
#include "engine/error_box.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "render/raster.h"
#include "tests/engine/engine_fakes.h"
#include "tests/support/owned_block.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tests;

namespace {

// Converts to 16.16 fixed point, rounding halves away from zero. The cast goes through int32_t so
// that a negative fraction keeps its two's complement bits: -0.125 gives -8192, stored as
// 0xFFFFE000. 0.02 gives 1310.72, so 1311.
constexpr uint32_t Frac(double f) {
  return static_cast<uint32_t>(static_cast<int32_t>(f * 65536.0 + (f < 0 ? -0.5 : 0.5)));
}

// Uses EXPECT rather than ASSERT because an ASSERT cannot return from a function with a result.
// The caller takes over the block and either passes it to Create, which expects it to be adopted,
// or holds it in an OwnedBlock.
void* Chunk(uint32_t tag) {
  void* chunk = nullptr;
  EXPECT_EQ(CreateQdkObject(tag, &chunk), kSuccess);
  return chunk;
}

// Takes the address of the chunk pointer because an insert can hand back a different block.
// Callers must use their pointer as it stands after the call, not a copy made before it.
void SetRect(void** chunk, double left, double top, double width, double height) {
  InsertTagParam(chunk, kPropLeft, QdkValue(Frac(left)));
  InsertTagParam(chunk, kPropTop, QdkValue(Frac(top)));
  InsertTagParam(chunk, kPropWidth, QdkValue(Frac(width)));
  InsertTagParam(chunk, kPropHeight, QdkValue(Frac(height)));
}

// Builds the descriptor completely before it goes into the chunk. InsertDescParam works on the
// address of the block pointer, so only the pointer left after the last pair is the right one to
// insert.
void SetDesc(void** chunk, uint32_t id, uint32_t descType,
             std::initializer_list<std::pair<uint32_t, uint32_t>> values) {
  OwnedBlock desc(CreateEmptyDesc());
  for (auto [pid, v] : values) InsertDescParam(desc.Address(), pid, QdkValue(v), descType);
  InsertTagParam(chunk, id, QdkValue(static_cast<const void*>(desc)));
}

// For tooltip texts the slot is the language number: a text stored in slot 0 gives no tool while
// the view's language is 3.
void SetDescText(void** chunk, uint32_t id, uint32_t descType, uint32_t slot, const char* text) {
  OwnedBlock desc(CreateEmptyDesc());
  OwnedBlock value(MakeQdkText(text));
  InsertDescParam(desc.Address(), slot, QdkValue(static_cast<const void*>(value)), descType);
  InsertTagParam(chunk, id, QdkValue(static_cast<const void*>(desc)));
}

// Gives each test a context with an empty element array that draws on the fake view. Tests go
// through the context's array pointer, since creating elements can move the array and replace that
// pointer.
class ElementTest : public ::testing::Test {
 protected:
  // The fakes go in first because the context takes its view from them. ASSERT stops the set-up
  // when the raster tables cannot be built, as the drawing tests need them.
  void SetUp() override {
    InstallFakes();
    ASSERT_EQ(CreateRasterTables(), kSuccess);
    context_ = new PresentationContext;
    context_->source = kSourcePlainFile;
    context_->view = FakeView();
    context_->window = &window_;
    // Keeps the address of the first, empty block only. Once elements have been created the
    // context's pointer is the current one, and that is the one TearDown frees.
    array_ = OwnAllocMem(0);
    context_->presentationElementArray = array_;
  }
  // Elements go first, while the view, the raster tables and the fakes are still in place, because
  // destroying one can run onDestruct and kill a timer through the fakes. The loop takes record 0
  // every time, as the array shrinks under it, and relies on each destruction removing a record.
  void TearDown() override {
    while (ElementCount(context_->presentationElementArray) > 0) {
      DestroyElementInstance(context_, ElementAt(context_->presentationElementArray, 0),
                             &context_->presentationElementArray);
    }
    OwnFreeMem(context_->presentationElementArray);
    delete context_;
    FreeRasterTables();
    RemoveFakes();
  }
  // The returned pointer points into the element array, so it holds only until the array moves. A
  // test that creates further elements and still needs this one has to keep its sequence number
  // and look it up with FindElementBySequence.
  ElementInstance* Create(void* chunk) {
    ElementInstance* instance = nullptr;
    bool adopted = false;
    CreateElementInstance(context_, chunk, &context_->presentationElementArray, 0, &instance, &adopted);
    EXPECT_TRUE(adopted);
    return instance;
  }
  // The pixels of the fake view that something was drawn on.
  int32_t CountPainted() {
    // Counts pixels whose colour is not zero, so black drawing does not count; the tests that use
    // it draw in red.
    int32_t count = 0;
    for (int32_t y = 0; y < FakeView()->rect.height; ++y) {
      for (int32_t x = 0; x < FakeView()->rect.width; ++x) count += FakeViewPixel(x, y) != 0 ? 1 : 0;
    }
    return count;
  }
  std::vector<std::string> LogWith(const std::string& prefix) {
    std::vector<std::string> out;
    for (const std::string& line : Log()) {
      // Searching backwards from position 0 can match only at the start of the line, which makes
      // this a prefix test.
      if (line.rfind(prefix, 0) == 0) out.push_back(line);
    }
    return out;
  }

  PresentationContext* context_ = nullptr;
  void* array_ = nullptr;
  // Only the address is used, as a window handle that differs from null and from other handles.
  int window_ = 0;
};

TEST_F(ElementTest, StartAndStopRunInTheirOrder) {
  // Static, because the lambdas below become plain function pointers and so cannot capture
  // anything.
  static std::vector<std::string>* log = &Log();
  static const ElementType kTypeA = {{0, 0, 0},
                                     [] {
                                       log->push_back("classInit A");
                                       return kSuccess;
                                     },
                                     [] { log->push_back("classTerm A"); },
                                     UnivElementType().methods};
  // Has no classInit, so start must skip the empty slot, while stop still has to call its
  // classTerm.
  static const ElementType kTypeB = {
      {0, 0, 0}, nullptr, [] { log->push_back("classTerm B"); }, UnivElementType().methods};
  // The entry with tag 0 ends the table. UNIV comes first, since the first entry also serves tags
  // that are not found.
  static const ClassTableEntry kTypes[] = {
      {kTagUNIV, &UnivElementType()}, {kTagTEXT, &kTypeA}, {kTagIMAG, &kTypeB}, {0, nullptr}};
  static const ClassTableEntry kMethods[] = {{kTagUNIV, &UnivElementType().methods}, {0, nullptr}};
  static const ClassTableEntry kNone[] = {{0, nullptr}};
  static const ElementTables kTables = {kTypes, kMethods, kNone, kNone, kNone};
  // The tables must be set before StartEngine, which walks them to run the classInit functions.
  // They are static because the engine is given their address; RemoveFakes takes it away again.
  SetElementTables(&kTables);
  StartEngine();
  StopEngine();
  EXPECT_EQ(Log(),
            (std::vector<std::string>{"loadCursors", "classInit A", "classTerm A", "classTerm B", "freeCursors"}));
  EXPECT_EQ(GetRandomSeed(), 42u);  // the fake tick count

  Log().clear();
  // The control build wraps printing, sound and the media engine around the steps of the first
  // run. Services and cursors are released in reverse order of their start, but the classTerm
  // functions run in table order, A before B.
  SetEngineBuild(EngineBuild::kControl);
  StartEngine();
  // The drawing lock exists from start to stop in this build, so it is checked on both sides of
  // StopEngine.
  EXPECT_NE(GetDrawingLock(), nullptr);
  StopEngine();
  EXPECT_EQ(GetDrawingLock(), nullptr);
  EXPECT_EQ(Log(), (std::vector<std::string>{"initPrinting", "initSound", "loadCursors", "startMediaEngine",
                                             "classInit A", "classTerm A", "classTerm B", "stopMediaEngine",
                                             "freeCursors", "termSound", "termPrinting"}));
}

TEST_F(ElementTest, TagTablesFallBackToTheFirstEntry) {
  const ElementTables& t = GetElementTables();
  EXPECT_EQ(FindClassTable(MakeTag("ZZZZ"), t.elementMethodsTable), &UnivElementType().methods);
  // Starts as a non-null value, so that the null checked below must have been written by the
  // lookup. A type without a window interface is a success with a null result, not an error.
  const void* window = reinterpret_cast<const void*>(1);
  EXPECT_EQ(FindClassInterface(MakeTag("ZZZZ"), t.windowInterfaceTable, &window), kSuccess);
  EXPECT_EQ(window, nullptr);
  // UNIV's slot 0 (QueryElementInterface) is empty, its Construct slot is filled.
  EXPECT_EQ(FindClassSlot(kTagUNIV, offsetof(ElementType, methods), t.elementTypeTable), nullptr);
  // The slot is addressed by its byte offset inside ElementType: the offset of the methods table
  // plus the offset of the member in it.
  EXPECT_NE(
      FindClassSlot(kTagUNIV, offsetof(ElementType, methods) + offsetof(ElementMethods, construct), t.elementTypeTable),
      nullptr);
}

TEST_F(ElementTest, CreationSetsFlagsRunsOnConstructAndRefusesDuplicates) {
  void* chunk = Chunk(kTagUNIV);
  SetRect(&chunk, 0.25, 0.25, 0.5, 0.5);
  OwnedBlock link(MakeQdkText("Two"));
  InsertTagParam(&chunk, kPropLink, QdkValue(static_cast<const void*>(link)));
  // A keyframe list of four zero bytes is enough to set the keyframes flag, just as the presence
  // of a link sets the hand cursor flag.
  OwnedBlock list(OwnAllocMem(4));
  StoreLe32(list, 0);
  InsertTagParam(&chunk, kPropKeyframes, QdkValue(static_cast<const void*>(list)));
  ElementInstance* instance = Create(chunk);
  ASSERT_NE(instance, nullptr);
  // Compares the whole flag word, so a flag set by mistake fails the test as well as a missing
  // one.
  EXPECT_EQ(instance->flags, kElemConstructed | kElemHandCursor | kElemKeyframes);
  EXPECT_EQ(instance->keyframeStart, 0u);  // the animation clock does not run
  EXPECT_EQ(instance->tag, kTagUNIV);
  // Event 0 is onConstruct. The fake writes the element's sequence number and the event, and
  // comparing the whole list shows that the script ran exactly once.
  EXPECT_EQ(LogWith("script"), std::vector<std::string>{"script " + std::to_string(instance->sequence) + " 0"});
  bool adopted = true;
  // Passes the same chunk again, which is what counts as a duplicate. The flag starts as true, so
  // the refusal has to write false; the chunk then still belongs to the first record. The instance
  // result is optional and may be null.
  CreateElementInstance(context_, chunk, &context_->presentationElementArray, 0, nullptr, &adopted);
  EXPECT_FALSE(adopted);
  EXPECT_EQ(ElementCount(context_->presentationElementArray), 1);
  // Without a view no script runs.
  context_->view = nullptr;
  ElementInstance* quiet = Create(Chunk(kTagIMAG));
  ASSERT_NE(quiet, nullptr);
  // Still the one line from the first element: the second creation succeeded without logging a
  // script.
  EXPECT_EQ(LogWith("script").size(), 1u);
  context_->view = FakeView();
}

TEST_F(ElementTest, RecordsAreFoundAgainWhenAScriptMovesTheArray) {
  // onConstruct of the first element creates 300 more, so the array moves under it.
  SetFakeScript([](PresentationContext* c, ElementInstance* i, int32_t event) {
    // The guard on event and tag ends the recursion: the IMAG elements created below run
    // onConstruct through this same function and must not create more.
    if (event != 0 || i->tag != kTagUNIV) return;
    for (int k = 0; k < 300; ++k) {
      void* more = nullptr;
      CreateQdkObject(kTagIMAG, &more);
      // Uses the context's own array pointer, the one the outer creation also works on, so the
      // outer call sees where the array went.
      CreateElementInstance(c, more, &c->presentationElementArray, 0, nullptr, nullptr);
    }
  });
  void* first = Chunk(kTagUNIV);
  ElementInstance* instance = Create(first);
  ASSERT_NE(instance, nullptr);
  // The chunk pointer identifies the record: a result that still pointed into the old array, or at
  // one of the new elements, would not match. The count is the first element plus the 300.
  EXPECT_EQ(instance->chunk, first);
  EXPECT_EQ(ElementCount(context_->presentationElementArray), 301);
  SetFakeScript(nullptr);
}

TEST_F(ElementTest, DestructionRunsOnDestructStopsTimersAndRefusesReentry) {
  ElementInstance* instance = Create(Chunk(kTagUNIV));
  ASSERT_NE(instance, nullptr);
  uint32_t interval = 250;
  // Method arguments arrive as an array of pointers. The null second entry means that no repeat
  // was given.
  void* args[2] = {&interval, nullptr};
  EXPECT_EQ(kUnivMethods[6].handler(context_, &window_, instance, args), 0);  // settimer
  EXPECT_NE(instance->flags & kElemTimerRunning, 0u);
  // onDestruct tries to destroy the same element again: refused.
  static StatusCode inner = 0;
  // The result is kept in a static variable because the lambda cannot capture. Event 1 is
  // onDestruct; at that point the record is still in the array but marked as being destroyed, so
  // the inner call must fail and leave the outer one to finish.
  SetFakeScript([](PresentationContext* c, ElementInstance* i, int32_t event) {
    if (event == 1) inner = DestroyElementInstance(c, i, &c->presentationElementArray);
  });
  Log().clear();
  EXPECT_EQ(DestroyElementInstance(context_, instance, &context_->presentationElementArray), kSuccess);
  EXPECT_EQ(inner, kFail);
  EXPECT_EQ(ElementCount(context_->presentationElementArray), 0);
  // Stops here when lines are missing, because the next checks index the log. The script line
  // comes before killTimer, so onDestruct runs while the element's timer is still going.
  ASSERT_GE(Log().size(), 2u);
  EXPECT_EQ(Log()[0].rfind("script ", 0), 0u);
  EXPECT_EQ(Log()[1].rfind("killTimer", 0), 0u);
  // A record that is not in the array is refused.
  ElementInstance stray;
  EXPECT_EQ(DestroyElementInstance(context_, &stray, &context_->presentationElementArray), kFail);
  SetFakeScript(nullptr);
}

// The engine's capture ends with the element that held it, and when the window loses the mouse.
TEST_F(ElementTest, MouseCaptureEndsWithItsElementAndWithTheWindowsCapture) {
  ElementInstance* instance = Create(Chunk(kTagUNIV));
  ASSERT_NE(instance, nullptr);
  CaptureMouse(context_, instance);
  EXPECT_EQ(DestroyElementInstance(context_, instance, &context_->presentationElementArray), kSuccess);
  // Bit 0 of inputFlags is set while the engine holds a capture. Were it to survive the element,
  // later mouse input would be directed at a record that is gone.
  EXPECT_EQ(context_->inputFlags & 1, 0u);

  instance = Create(Chunk(kTagUNIV));
  ASSERT_NE(instance, nullptr);
  CaptureMouse(context_, instance);
  // The last but one argument of this message is the window that gains the capture. Here it is the
  // presentation's own window, so nothing has been lost.
  PresentationWndProc(context_, &window_, kWmCaptureChanged, 0, reinterpret_cast<intptr_t>(&window_), nullptr);
  EXPECT_EQ(context_->inputFlags & 1, 1u);  // taken by the window itself: kept
  int other = 0;
  PresentationWndProc(context_, &window_, kWmCaptureChanged, 0, reinterpret_cast<intptr_t>(&other), nullptr);
  // Both marks have to go together: the bit in the context and the flag in the element that held
  // the capture.
  EXPECT_EQ(context_->inputFlags & 1, 0u);
  EXPECT_EQ(instance->flags & kElemCaptured, 0u);
}

// One row of the rectangle test: the position and size as fractions of the view, and the shape and
// pixels they must give. The pixel rectangle is checked even when the shape is kShapeNone.
struct GeometryCase {
  const char* name;
  int32_t viewWidth, viewHeight;
  double left, top, width, height;
  uint32_t shape;
  PixelRect rect;
};

TEST_F(ElementTest, RectangleGeometryRoundsHalfUp) {
  // 0.0007 is stored as 46, and 46 * 640 / 65536 is 0.45, which rounds to a width of 0: no shape,
  // yet the other three values are still computed. In the last row 70000 * 32767 is 2293690000,
  // above INT32_MAX, so the width is clamped instead of turning negative.
  const GeometryCase cases[] = {
      {"quarter", 640, 480, 0.25, 0.25, 0.5, 0.5, kShapeRect, {160, 120, 320, 240}},
      {"width rounds to zero", 640, 480, 0.1, 0.1, 0.0007, 0.5, kShapeNone, {64, 48, 0, 240}},
      {"negative left", 640, 480, -0.125, 0.0, 0.25, 0.25, kShapeRect, {-80, 0, 160, 120}},
      {"huge view, 64-bit products", 70000, 60000, 0.0, 0.0, 32767.0, 1.0, kShapeRect, {0, 0, INT32_MAX, 60000}},
  };
  for (const GeometryCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The instance is a local that never enters the element array, so the chunk is not adopted and
    // is held by an OwnedBlock here.
    OwnedBlock chunk(Chunk(kTagUNIV));
    SetRect(chunk.Address(), c.left, c.top, c.width, c.height);
    ElementInstance instance;
    instance.tag = kTagUNIV;
    instance.chunk = chunk;
    ComputeElementGeometry(context_, &instance, c.viewWidth, c.viewHeight);
    EXPECT_EQ(instance.shape, c.shape);
    EXPECT_EQ(instance.rect.x, c.rect.x);
    EXPECT_EQ(instance.rect.y, c.rect.y);
    EXPECT_EQ(instance.rect.width, c.rect.width);
    EXPECT_EQ(instance.rect.height, c.rect.height);
  }
  EXPECT_EQ(FractionToPixels(3, 0x8000), 2);  // 1.5 rounds up
}

TEST_F(ElementTest, EllipseAndPolygonGeometry) {
  OwnedBlock ellipse(Chunk(kTagUNIV));
  // Keys 0 and 1 are the centre, 2 and 3 the radii. On 640 x 480 the centre is 320,240 and the
  // radii are 160 and 60, so the bounding box starts at 160,180 and measures 320 x 120.
  SetDesc(ellipse.Address(), kPropOutline, kDescOutline,
          {{0, Frac(0.5)}, {1, Frac(0.5)}, {2, Frac(0.25)}, {3, Frac(0.125)}});
  ElementInstance e;
  e.tag = kTagUNIV;
  e.chunk = ellipse;
  ComputeElementGeometry(context_, &e, 640, 480);
  EXPECT_EQ(e.shape, kShapeEllipse);
  EXPECT_EQ(e.rect.x, 160);
  EXPECT_EQ(e.rect.y, 180);
  EXPECT_EQ(e.rect.width, 320);
  EXPECT_EQ(e.rect.height, 120);

  OwnedBlock polygon(Chunk(kTagUNIV));
  // Three points as x,y pairs. The box runs from the smallest to the largest coordinate: x from
  // 0.1 to 0.5 and y from 0.1 to 0.9, which on a 1000 pixel view gives 100,100 and 400 x 800.
  uint32_t points[6] = {Frac(0.1), Frac(0.2), Frac(0.5), Frac(0.1), Frac(0.3), Frac(0.9)};
  OwnedBlock data(MakeQdkData(points, sizeof points));
  OwnedBlock desc(CreateEmptyDesc());
  // The point data goes under key 4 of the outline descriptor, beside the ellipse's keys 0 to 3.
  InsertDescParam(desc.Address(), 4, QdkValue(static_cast<const void*>(data)), kDescOutline);
  InsertTagParam(polygon.Address(), kPropOutline, QdkValue(static_cast<const void*>(desc)));
  ElementInstance p;
  p.tag = kTagUNIV;
  p.chunk = polygon;
  ComputeElementGeometry(context_, &p, 1000, 1000);
  EXPECT_EQ(p.shape, kShapePolygon);
  EXPECT_EQ(p.rect.x, 100);
  EXPECT_EQ(p.rect.y, 100);
  EXPECT_EQ(p.rect.width, 400);
  EXPECT_EQ(p.rect.height, 800);
  // Two points are no polygon.
  OwnedBlock shortData(MakeQdkData(points, 16));
  // 16 bytes are two points of 8 bytes each. Inserting under the same key and the same property
  // replaces the three-point outline.
  InsertDescParam(desc.Address(), 4, QdkValue(static_cast<const void*>(shortData)), kDescOutline);
  InsertTagParam(polygon.Address(), kPropOutline, QdkValue(static_cast<const void*>(desc)));
  // Taken again because the insert above may have replaced the block that the instance pointed to.
  p.chunk = polygon;
  ComputeElementGeometry(context_, &p, 1000, 1000);
  EXPECT_EQ(p.shape, kShapeNone);
}

TEST_F(ElementTest, BorderColoursFollowTheSwapTable) {
  // Plain border of three lines: inner to outer.
  EXPECT_EQ(BorderLineColour(0x100, 0xC0C0C0, 0x404040, 0, 0, 3), 0xC0C0C0u);
  // The middle line of three lies halfway between the colours in each channel: 0xC0 is 192 and
  // 0x40 is 64, which gives 128 or 0x80.
  EXPECT_EQ(BorderLineColour(0x100, 0xC0C0C0, 0x404040, 0, 1, 3), 0x808080u);
  EXPECT_EQ(BorderLineColour(0x100, 0xC0C0C0, 0x404040, 0, 2, 3), 0x404040u);
  // Type 0x200 swaps bottom and left.
  EXPECT_EQ(BorderLineColour(0x200, 0xC0C0C0, 0x404040, 2, 0, 3), 0x404040u);
  EXPECT_EQ(BorderLineColour(0x200, 0xC0C0C0, 0x404040, 3, 2, 3), 0xC0C0C0u);
  // The arguments after the two colours are the side, the line and the number of lines. Side 1 is
  // outside the swap, so its first line keeps the start colour.
  EXPECT_EQ(BorderLineColour(0x200, 0xC0C0C0, 0x404040, 1, 0, 3), 0xC0C0C0u);
  // One line: the start colour only.
  EXPECT_EQ(BorderLineColour(0x200, 0xC0C0C0, 0x404040, 2, 0, 1), 0x404040u);
  // From type 6 on the end colour is the average.
  EXPECT_EQ(BorderLineColour(0x600, 0xFF0000, 0x0000FF, 0, 1, 2), 0x7F007Fu);
  // Types outside the table use the plain row.
  EXPECT_EQ(BorderLineColour(0x0, 0x112233, 0x445566, 2, 0, 2), 0x112233u);
  EXPECT_EQ(BorderLineColour(0xFF00, 0x112233, 0x445566, 3, 0, 2), 0x112233u);
}

TEST_F(ElementTest, ShowDrawsBackgroundBorderAndTooltipInOrder) {
  SetFakeViewSize(100, 100);
  void* chunk = Chunk(kTagUNIV);
  // On the 100 x 100 view this is 10,10 with 5 x 4 pixels. The border width below, 0.02, comes to
  // 2 pixels and so to two lines per side.
  SetRect(&chunk, 0.1, 0.1, 0.05, 0.04);
  InsertTagParam(&chunk, kPropBackColor, QdkValue(0x00FF00u));
  SetDesc(&chunk, kPropBorder, kDescBorder, {{0, 0x100}, {1, 0xFFFFFF}, {2, 0x000000}, {3, Frac(0.02)}});
  SetDescText(&chunk, kPropTooltips, kDescTexts, 0, "tip");
  ElementInstance* instance = Create(chunk);
  ASSERT_NE(instance, nullptr);
  // Drops the onConstruct line that creation logged, so that the comparison below sees only what
  // showing does.
  Log().clear();
  ASSERT_EQ(ShowElement(context_, instance, nullptr), kSuccess);
  EXPECT_NE(instance->flags & kElemShown, 0u);
  // Rectangle 10,10 5x4 filled green, then two border lines per side over it, the second one inwards:
  // white outside, black inside, nothing around it.
  for (int32_t y = 9; y <= 14; ++y) {
    for (int32_t x = 9; x <= 15; ++x) {
      bool outer = x >= 10 && x <= 14 && y >= 10 && y <= 13;
      bool inner = x >= 11 && x <= 13 && y >= 11 && y <= 12;
      // The two lines cover the whole 5 x 4 rectangle: a white ring around 3 x 2 black pixels. Any
      // green left over would mean that the fill came after the border or that the second line did
      // not move inwards.
      uint32_t expected = inner ? 0x000000u : outer ? 0xFFFFFFu : 0u;
      EXPECT_EQ(FakeViewPixel(x, y), expected) << x << "," << y;
    }
  }
  EXPECT_EQ(Log(), std::vector<std::string>{"addTool 1 10,10,5,4 tip"});
  // The tool takes the current counter value and the counter moves on, so the first tool is 1 and
  // 2 is next. 0 stands for an element without a tool.
  EXPECT_EQ(instance->toolId, 1u);
  EXPECT_EQ(context_->tooltipCounter, 2u);
  // Hiding removes the tool.
  Log().clear();
  HideElement(context_, instance, nullptr);
  EXPECT_EQ(Log(), std::vector<std::string>{"removeTool 1"});
  EXPECT_EQ(instance->toolId, 0u);
  // A missing context is reported by a code and not dereferenced.
  EXPECT_EQ(ShowElement(nullptr, instance, nullptr), 20100u);
}

TEST_F(ElementTest, UnplacedAndHiddenElementsDrawNothing) {
  void* chunk = Chunk(kTagUNIV);
  // 0.0001 is stored as 7, and 7 * 640 / 65536 rounds to 0 pixels of width. The background colour
  // is set so that drawing by mistake would show up in the count.
  SetRect(&chunk, 0.1, 0.1, 0.0001, 0.5);
  InsertTagParam(&chunk, kPropBackColor, QdkValue(0xFF0000u));
  ElementInstance* tiny = Create(chunk);
  ShowElement(context_, tiny, nullptr);
  EXPECT_EQ(CountPainted(), 0);
  EXPECT_EQ(tiny->flags & kElemShown, 0u);
  void* other = Chunk(kTagUNIV);
  SetRect(&other, 0.1, 0.1, 0.5, 0.5);
  InsertTagParam(&other, kPropBackColor, QdkValue(0xFF0000u));
  ElementInstance* hidden = Create(other);
  EXPECT_EQ(kUnivMethods[1].handler(context_, &window_, hidden, nullptr), 0);  // hide
  ShowElement(context_, hidden, nullptr);
  EXPECT_EQ(CountPainted(), 0);
  // Starts at 1, so the 0 checked below must come from the getter.
  uintptr_t visible = 1;
  kUnivProperties[9].getter(context_, hidden, &visible);
  EXPECT_EQ(visible, 0u);
  // Off-screen rendering paints hidden elements too.
  context_->source = kSourceOffscreen;
  ShowElement(context_, hidden, nullptr);
  EXPECT_GT(CountPainted(), 0);
  context_->source = kSourcePlainFile;  // so the chunks are freed with the records
}

TEST_F(ElementTest, ControlBuildFillsThePixelRectangle) {
  // Needs no reset in the test, since RemoveFakes goes back to the player build.
  SetEngineBuild(EngineBuild::kControl);
  void* chunk = Chunk(kTagUNIV);
  SetRect(&chunk, 0.5, 0.5, 0.25, 0.25);
  InsertTagParam(&chunk, kPropBackColor, QdkValue(0x123456u));
  ElementInstance* instance = Create(chunk);
  ShowElement(context_, instance, nullptr);
  // 320,240 160x120 without anti-aliased edges.
  EXPECT_EQ(FakeViewPixel(320, 240), 0x123456u);
  // The last pixel inside is 320 + 160 - 1 = 479 and 240 + 120 - 1 = 359. Column 480 and row 360
  // already lie outside, so a fill that is one pixel too large fails below.
  EXPECT_EQ(FakeViewPixel(479, 359), 0x123456u);
  EXPECT_EQ(FakeViewPixel(319, 240), 0u);
  EXPECT_EQ(FakeViewPixel(480, 359), 0u);
  EXPECT_EQ(FakeViewPixel(320, 360), 0u);
}

TEST_F(ElementTest, TimerIdentifiersCarryTheKindAndWrap) {
  // The counter moves in steps of 0x100, which leaves the low byte of an identifier free for the
  // timer kind. Starting two steps below the overflow makes the third timer wrap.
  SetTimerCounter(0xFFFFFE00u);
  uint32_t a = 0, b = 0, c = 0;
  uintptr_t system = 0;
  ASSERT_EQ(StartElementTimer(context_, 100, kTimerKindPaused, &system, &a), kSuccess);
  EXPECT_EQ(a, 0xFFFFFE01u);
  // The fake setTimer returns the identifier plus 1, which shows that the system's own number is
  // passed back separately from the engine's.
  EXPECT_EQ(system, 0xFFFFFE02u);
  ASSERT_EQ(StartElementTimer(context_, 100, kTimerKindAnimation, nullptr, &b), kSuccess);
  EXPECT_EQ(b, 0xFFFFFF64u);
  ASSERT_EQ(StartElementTimer(context_, 100, kTimerKindScript, nullptr, &c), kSuccess);
  EXPECT_EQ(c, 0x100u);  // wrapped from 0xFFFFFF00 to 0x100, never 0
  EXPECT_EQ(StopElementTimer(context_, &a), kSuccess);
  // Stopping also clears the caller's variable, so a stopped timer cannot be mistaken for a
  // running one.
  EXPECT_EQ(a, 0u);
  context_->window = nullptr;
  EXPECT_EQ(StartElementTimer(context_, 100, 0, nullptr, &a), kInvalidArg);
  context_->window = &window_;
  AttachModule(nullptr, 1);
  // Attaching the module puts the counter back to its first value, after the starts above had
  // moved it on.
  EXPECT_EQ(GetTimerCounter(), 0x100u);
}

TEST_F(ElementTest, TooltipCounterSkipsZero) {
  // The last value before the overflow. The next identifier has to be 1, because a toolId of 0
  // means that the element has no tool.
  context_->tooltipCounter = 0xFFFFFFFFu;
  void* a = Chunk(kTagUNIV);
  SetRect(&a, 0, 0, 0.5, 0.5);
  SetDescText(&a, kPropTooltips, kDescTexts, 0, "a");
  void* b = Chunk(kTagUNIV);
  SetRect(&b, 0, 0, 0.5, 0.5);
  SetDescText(&b, kPropTooltips, kDescTexts, 0, "b");
  ElementInstance* first = Create(a);
  ShowElement(context_, first, nullptr);
  // Noted before the second element is created, since that may move the array and leave the first
  // pointer stale. The record is looked up again below.
  uint32_t sequence = first->sequence;
  ElementInstance* second = Create(b);
  ShowElement(context_, second, nullptr);
  first = FindElementBySequence(context_->presentationElementArray, sequence);
  EXPECT_EQ(first->toolId, 0xFFFFFFFFu);
  EXPECT_EQ(second->toolId, 1u);
  // Only a text in the current language slot makes a tool.
  FakeView()->language = 3;
  void* c = Chunk(kTagUNIV);
  SetRect(&c, 0, 0, 0.5, 0.5);
  SetDescText(&c, kPropTooltips, kDescTexts, 0, "c");
  ElementInstance* third = Create(c);
  ShowElement(context_, third, nullptr);
  EXPECT_EQ(third->toolId, 0u);
  FakeView()->language = 0;
}

TEST_F(ElementTest, UnivMethodsAndProperties) {
  void* chunk = Chunk(kTagUNIV);
  SetRect(&chunk, 0.25, 0.25, 0.5, 0.5);
  ElementInstance* instance = Create(chunk);
  // Names and tables line up.
  const char* names = nullptr;
  const ScriptMethodEntry* methods = nullptr;
  instance->methods->getMethods(instance, &names, &methods);
  int32_t index = -1;
  // Looks the name up in the packed name list; the index found there must select the same handler
  // in the method table, because scripts find a method by name and call it by position. ASSERT
  // guards the subscript that follows.
  ASSERT_EQ(FindMultiString(names, "settimer", &index, nullptr), 1);
  EXPECT_EQ(methods[index].handler, kUnivMethods[6].handler);
  // settimer without an interval, event without its number.
  EXPECT_EQ(kUnivMethods[6].handler(context_, &window_, instance, nullptr), kMsgIntervalMissing);
  EXPECT_EQ(kUnivMethods[8].handler(context_, &window_, instance, nullptr), kMsgEventMissing);
  // settimer with repeat, then again while running: nothing changes.
  uint32_t interval = 4000, repeat = 1;
  void* args[2] = {&interval, &repeat};
  Log().clear();
  kUnivMethods[6].handler(context_, &window_, instance, args);
  kUnivMethods[6].handler(context_, &window_, instance, args);
  // Two calls but one log line: the second settimer sees that the timer is running and does not
  // start another, which would leave the first without an owner.
  EXPECT_EQ(LogWith("setTimer").size(), 1u);
  EXPECT_EQ(instance->flags & (kElemTimerRunning | kElemTimerRepeats), kElemTimerRunning | kElemTimerRepeats);
  kUnivMethods[7].handler(context_, &window_, instance, nullptr);  // killtimer
  EXPECT_EQ(instance->flags & kElemTimerRunning, 0u);
  // repaint: speed outside 1-25 becomes 5.
  int32_t effect = 3, speed = 40;
  void* repaintArgs[2] = {&effect, &speed};
  EXPECT_EQ(kUnivMethods[5].handler(context_, &window_, instance, repaintArgs), 0);
  // invert toggles; isenabled follows enable/disable; type is read-only.
  kUnivMethods[2].handler(context_, &window_, instance, nullptr);
  EXPECT_NE(instance->flags & kElemHidden, 0u);
  // Property 9 is the writable side of the hidden flag, inverted: writing 1 clears the flag that
  // invert has just set.
  EXPECT_EQ(CallPropertySetter(kUnivProperties[9], context_, instance, 1), 0);
  EXPECT_EQ(instance->flags & kElemHidden, 0u);
  EXPECT_EQ(CallPropertySetter(kUnivProperties[10], context_, instance, 0), 0);
  uintptr_t enabled = 1;
  kUnivProperties[10].getter(context_, instance, &enabled);
  EXPECT_EQ(enabled, 0u);
  // The setter reports the refusal by a message number, and the getter below shows that the type
  // is unchanged.
  EXPECT_EQ(CallPropertySetter(kUnivProperties[11], context_, instance, 5), kMsgReadOnly);
  uintptr_t type = 0;
  kUnivProperties[11].getter(context_, instance, &type);
  EXPECT_EQ(type, kTagUNIV);
  // disablebg switches the background off.
  kUnivMethods[10].handler(context_, &window_, instance, nullptr);
  EXPECT_NE(instance->flags & kElemNoBackground, 0u);
}

// The UNIV methods that touch an element's window go to its type's window slots; a type without a
// repaint slot, or without a window interface, is left alone.
TEST_F(ElementTest, UnivMethodsCallTheWindowSlots) {
  // Each lambda uses the comma operator to log a line and still return kSuccess in a single
  // expression.
  static const WindowInterface kRecording = {
      {0, 0, 0},
      [](PresentationContext*, ElementInstance*) { return Log().push_back("window show"), kSuccess; },
      [](PresentationContext*, ElementInstance*) { return Log().push_back("window hide"), kSuccess; },
      [](PresentationContext*, ElementInstance*) { return Log().push_back("window enable"), kSuccess; },
      [](PresentationContext*, ElementInstance*) { return Log().push_back("window disable"), kSuccess; },
      [](PresentationContext*, ElementInstance*) { return Log().push_back("window repaint"), kSuccess; },
  };
  WindowInterface noRepaint = kRecording;
  noRepaint.repaintElementWindow = nullptr;
  void* chunk = Chunk(kTagUNIV);
  SetRect(&chunk, 0.25, 0.25, 0.5, 0.5);
  ElementInstance* instance = Create(chunk);
  // The sequence number stays valid when records move, so every round looks the element up by it,
  // before and after the calls.
  const uint32_t sequence = instance->sequence;
  struct Case {
    const WindowInterface* window;
    std::vector<std::string> expected;
  };
  // The order of the lines follows the order of the calls below, where each invert shows up as a
  // hide or a show. Without a repaint slot only the last line is missing; without an interface
  // there are none.
  const Case cases[] = {
      {&kRecording,
       {"window hide", "window show", "window hide", "window show", "window disable", "window enable",
        "window repaint"}},
      {&noRepaint, {"window hide", "window show", "window hide", "window show", "window disable", "window enable"}},
      {nullptr, {}},
  };
  for (const Case& c : cases) {
    instance = FindElementBySequence(context_->presentationElementArray, sequence);
    ASSERT_NE(instance, nullptr);
    // Swaps the interface on the same element. The null case comes last, so after the loop the
    // record no longer points to noRepaint, which ends with this test before TearDown destroys the
    // element.
    instance->window = c.window;
    Log().clear();
    kUnivMethods[1].handler(context_, &window_, instance, nullptr);  // hide
    kUnivMethods[0].handler(context_, &window_, instance, nullptr);  // show
    kUnivMethods[2].handler(context_, &window_, instance, nullptr);  // invert: hidden
    kUnivMethods[2].handler(context_, &window_, instance, nullptr);  // invert: shown again
    kUnivMethods[4].handler(context_, &window_, instance, nullptr);  // disable
    kUnivMethods[3].handler(context_, &window_, instance, nullptr);  // enable
    kUnivMethods[5].handler(context_, &window_, instance, nullptr);  // repaint
    EXPECT_EQ(LogWith("window"), c.expected);
    instance = FindElementBySequence(context_->presentationElementArray, sequence);
    ASSERT_NE(instance, nullptr);
    // The calls come in pairs that cancel each other, so both flags must be clear afterwards, also
    // for the type without a window.
    EXPECT_EQ(instance->flags & (kElemHidden | kElemDisabled), 0u);
  }
}

// Each call multiplies the seed by 16807 modulo 2^31 - 1 and returns the new seed modulo the
// argument. Starting from 1, the generator's well-known check value is 1043618065 after 10000
// steps.
TEST(RandomNumberTest, MinimalStandardSequence) {
  SetRandomSeed(1);
  EXPECT_EQ(RandomNumber(4), 3u);  // 16807 mod 4
  SetRandomSeed(1);
  // A limit of 0 still advances the seed but returns 0, which avoids a division by zero. These
  // 9999 calls and the next one make the 10000.
  for (int i = 0; i < 9999; ++i) RandomNumber(0);
  EXPECT_EQ(RandomNumber(0), 0u);
  EXPECT_EQ(GetRandomSeed(), 1043618065u);
  // 0 and 2^31 - 1 are both 0 modulo 2^31 - 1, and from there every product would be 0 again. Such
  // seeds are replaced by 1.
  SetRandomSeed(0);
  EXPECT_EQ(GetRandomSeed(), 1u);
  SetRandomSeed(0x7FFFFFFFu);
  EXPECT_EQ(GetRandomSeed(), 1u);
}

TEST(CpuFeaturesTest, VendorRules) {
  // The positions of these bits in the EDX register of CPUID leaf 1.
  constexpr uint32_t kFpu = 1u, kCmov = 1u << 15, kMmx = 1u << 23, kSse = 1u << 25, kSse2 = 1u << 26;
  // In 0x5B the low part 0x03 is FPU and MMX, as the rows below show; the remaining 0x58 comes
  // from CMOV, SSE and SSE2.
  EXPECT_EQ(CpuFeaturesFrom("GenuineIntel", kFpu | kCmov | kMmx | kSse | kSse2, false, 0), 0x5Bu);
  EXPECT_EQ(CpuFeaturesFrom("GenuineIntel", kFpu | kSse | kSse2, false, 0), 0x01u);  // no MMX: no SSE
  // The last two arguments say whether the extended CPUID data is available and what it holds.
  // Both top bits together add 0x30; without the data, or with bit 30 alone, only 0x03 remains.
  // SSE is not reported for this vendor.
  EXPECT_EQ(CpuFeaturesFrom("AuthenticAMD", kFpu | kMmx, true, 3u << 30), 0x33u);
  EXPECT_EQ(CpuFeaturesFrom("AuthenticAMD", kFpu | kMmx, false, 3u << 30), 0x03u);
  EXPECT_EQ(CpuFeaturesFrom("AuthenticAMD", kFpu | kMmx | kSse, true, 1u << 30), 0x03u);
  EXPECT_EQ(CpuFeaturesFrom("CentaurHauls", kFpu | kMmx, false, 0), 0u);
  uint32_t here = GetCpuFeatures();
#if defined(__x86_64__)
  // FPU and MMX belong to the x86-64 baseline, so they can be required of any such machine;
  // further bits depend on the processor.
  EXPECT_EQ(here & (kCpuFpu | kCpuMmx), kCpuFpu | kCpuMmx);
#else
  (void)here;
#endif
}

// Error boxes need only the string table and the message box of the fakes, so there is no context
// or raster set-up here.
class ErrorBoxTest : public ::testing::Test {
 protected:
  void SetUp() override { InstallFakes(); }
  void TearDown() override { RemoveFakes(); }
};

TEST_F(ErrorBoxTest, ArgumentsFillThePlaceholdersLastToFirst) {
  SetFakeString(20001, "Fehler");
  SetFakeString(20260, "Datei %s fehlt (%d)");
  // The arguments are passed in reverse order of the placeholders: 7 goes to the final %d and the
  // file name to the first %s. The result 1 is what the fake message box returns.
  EXPECT_EQ(ShowErrorBox(nullptr, 20001, 20260, 7, "bild.jpg"), 1);
  EXPECT_EQ(Log(), std::vector<std::string>{"box Fehler|Datei bild.jpg fehlt (7)|002030"});
  // Without arguments the text is shown as it stands.
  Log().clear();
  ShowErrorBox(nullptr, 20001, 20260);
  EXPECT_EQ(Log(), std::vector<std::string>{"box Fehler|Datei %s fehlt (%d)|002030"});
  // A missing string shows nothing.
  Log().clear();
  // No text is registered under 29999, so the load gives length 0, and 0 is returned without
  // opening a box.
  EXPECT_EQ(ShowErrorBox(nullptr, 20001, 29999), 0);
  EXPECT_TRUE(Log().empty());
}

TEST_F(ErrorBoxTest, SilentContextsShowNothing) {
  // Both texts exist, so a box that does not appear can only be due to the context.
  SetFakeString(1, "t");
  SetFakeString(2, "x");
  PresentationContext context;
  for (uint32_t source : {kSourceNoFile, kSourceOffscreen}) {
    context.source = source;
    EXPECT_EQ(ShowErrorBox(&context, 1, 2), 0);
  }
  OwnedBlock appl;
  CreateQdkObject(kTagAPPL, appl.Address());
  InsertTagParam(appl.Address(), kApplStyle, QdkValue(kStyleNoErrorBoxes));
  // Back to a source that does show boxes, so that only the style flag in the APPL chunk can
  // suppress this one.
  context.source = kSourcePlainFile;
  context.presentationChunk = appl;
  EXPECT_EQ(ShowErrorBox(&context, 1, 2), 0);
  EXPECT_TRUE(Log().empty());
}

TEST_F(ErrorBoxTest, TextsOfAnyLength) {
  // Long enough to show that the result grows with its arguments instead of being cut at a fixed
  // size.
  std::string name(5000, 'n');
  // The first placeholder takes the last argument; missing ones give 0.
  uintptr_t ordered[3] = {42, 0xFFFFFFFFu, reinterpret_cast<uintptr_t>(name.c_str())};
  OwnedBlock text(FormatErrorText("[%s] %u %05d|%-4x|%X %q", ordered, 3));
  ASSERT_NE(text.Get(), nullptr);
  // The array is used from its end: the name for %s, 0xFFFFFFFF as unsigned for %u, 42 padded with
  // zeros to five places. %-4x and %X find nothing left and print 0, the first padded on the right
  // to four places. The unknown %q is copied as it stands.
  EXPECT_EQ(std::string(text.As<char>()), "[" + name + "] 4294967295 00042|0   |0 %q");
}

}  // namespace
