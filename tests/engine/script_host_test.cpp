// The script host over a real presentation written by mkqdk: clicks whose onLeftDown scripts switch
// pages, settimer with onTimer, variables kept across events, link statements, and script errors
// reaching the error sink (the recording script OS); the presentation element's own onConstruct,
// computed properties, methods of up to eight arguments, trust of presentations the control opened,
// the resuming of a script that waits for the transitions, and the TEXT element's properties.
#include "engine/script_host.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/byte_source.h"
#include "base/memblock.h"
#include "engine/appl_side.h"
#include "engine/presentation.h"
#include "engine/text_element.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "render/raster.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/engine/script_host_test_os.h"
#include "tests/support/owned_block.h"
#include "tools/mkqdk/mkqdk.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tools;
using namespace tests;

namespace {

int g_windowObject = 0;
void* const kWindow = &g_windowObject;
std::vector<uint32_t>* g_timers = nullptr;
std::vector<std::pair<uint32_t, intptr_t>> g_posted;
std::vector<std::pair<uint32_t, intptr_t>> g_sent;
std::vector<uint32_t> g_cursors;                 // the cursors the window set
PresentationContext* g_cursorContext = nullptr;  // where the view's WM_SETCURSOR goes

// A test element type (the control's tag CLIP, which the player has no type for): UNIV with the
// methods "five" and "eight", which record their arguments (numbers; -1 for an omitted one; texts by
// their length).
std::vector<int32_t> g_wideArgs;
int32_t RecordArgs(void* const* args, uint32_t count, const uint32_t* types) {
  g_wideArgs.clear();
  for (uint32_t i = 0; i < count; ++i) {
    if (args[i] == nullptr) {
      g_wideArgs.push_back(-1);
    } else if (types[i] == kArgText) {
      g_wideArgs.push_back(static_cast<int32_t>(std::strlen(*static_cast<const char* const*>(args[i]))));
    } else {
      g_wideArgs.push_back(*static_cast<const int32_t*>(args[i]));
    }
  }
  return 0;
}
const uint32_t kFiveTypes[] = {kArgNumber, kArgText, kArgNumber, kArgNumber, kArgNumber};
const uint32_t kEightTypes[] = {kArgNumber, kArgNumber, kArgNumber, kArgNumber,
                                kArgNumber, kArgNumber, kArgNumber, kArgText};
int32_t MethodFive(PresentationContext*, void*, ElementInstance*, void* const* args) {
  return RecordArgs(args, 5, kFiveTypes);
}
int32_t MethodEight(PresentationContext*, void*, ElementInstance*, void* const* args) {
  return RecordArgs(args, 8, kEightTypes);
}
const char kWideMethodNames[] = "five\0eight\0";
const ScriptMethodEntry kWideMethods[] = {
    {0, MethodFive, 5, {kArgNumber, kArgText, kArgNumber, kArgNumber, kArgNumber}},
    {0, MethodEight, 8, {kArgNumber, kArgNumber, kArgNumber, kArgNumber, kArgNumber, kArgNumber, kArgNumber, kArgText}},
};
StatusCode WideGetMethods(ElementInstance*, const char** names, const ScriptMethodEntry** entries) {
  *names = kWideMethodNames;
  *entries = kWideMethods;
  return kSuccess;
}

// The test type's mouse-move slot records the keys it is given.
std::vector<uintptr_t> g_moveKeys;
int32_t RecordMove(PresentationContext*, ElementInstance*, int32_t, int32_t, uintptr_t keys) {
  g_moveKeys.push_back(keys);
  return 1;
}
const InputInterface kWideInput = {{0, 0, 0}, nullptr, nullptr, nullptr,    nullptr, nullptr,
                                   nullptr,   nullptr, nullptr, RecordMove, nullptr};

// The player's tables with the test type added.
struct WideTables {
  std::vector<ClassTableEntry> types, methods, inputs;
  ElementMethods wide;
  ElementTables tables;
  WideTables() {
    const ElementTables& player = PlayerElementTables();
    for (const ClassTableEntry* e = player.elementTypeTable; e->tag != 0; ++e) types.push_back(*e);
    for (const ClassTableEntry* e = player.elementMethodsTable; e->tag != 0; ++e) methods.push_back(*e);
    wide = UnivElementType().methods;
    wide.getMethods = WideGetMethods;
    types.push_back({kTagCLIP, &UnivElementType()});
    methods.push_back({kTagCLIP, &wide});
    for (const ClassTableEntry* e = player.inputInterfaceTable; e->tag != 0; ++e) inputs.push_back(*e);
    inputs.push_back({kTagCLIP, &kWideInput});
    types.push_back({0, nullptr});
    methods.push_back({0, nullptr});
    inputs.push_back({0, nullptr});
    tables = ElementTables{types.data(), methods.data(), player.windowInterfaceTable, player.childInterfaceTable,
                           inputs.data()};
  }
};

// The control's file provider of a kind-8 presentation, local or not.
class TestProvider : public HostFileProvider {
 public:
  explicit TestProvider(bool local) : local_(local) {}
  StatusCode DownloadLinkedFile(const char*, char*, uint32_t) override { return kFail; }
  bool Trusted() const override { return local_; }

 private:
  bool local_;
};

int g_extensionLoads = 0;
void CountExtensionLoad() { ++g_extensionLoads; }
std::vector<std::string> g_boxes;  // the texts of the error boxes shown
// The boxes a case expects: its one text, none for an empty one.
std::vector<std::string> ExpectedBoxes(const char* box) {
  return *box != 0 ? std::vector<std::string>{box} : std::vector<std::string>{};
}

// The first script error begins with `prefix` (element:line:number:): the dialog's "go on" lets the
// rest of the line report too.
void ExpectFirstScriptError(const char* prefix) {
  ASSERT_GE(TestScriptErrorCount(), 1u);
  EXPECT_EQ(TestScriptError(0).rfind(prefix, 0), 0u) << TestScriptError(0);
}

class ScriptHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_timers = &timers_;
    g_posted.clear();
    g_sent.clear();
    g_extensionLoads = 0;
    static const WideTables kTables;
    SetElementTables(&kTables.tables);
    view_ = FakeScreenPlatform(&screen_);
    g_cursors.clear();
    g_cursorContext = nullptr;
    view_.sendSetCursor = [](void* window) {
      if (g_cursorContext != nullptr) {
        SendToWindow(g_cursorContext, window, kWmSetCursor, 0, 1, g_cursorContext->pointerX, g_cursorContext->pointerY);
      }
    };
    SetViewPlatform(&view_);
    window_ = WindowPlatform{};
    window_.postMessage = [](void*, uint32_t message, uintptr_t, intptr_t lParam) {
      g_posted.emplace_back(message, lParam);
    };
    window_.setCursor = [](uint32_t cursor) { g_cursors.push_back(cursor); };
    window_.sendMessage = [](void*, uint32_t message, uintptr_t, intptr_t lParam) -> intptr_t {
      g_sent.emplace_back(message, lParam);
      return 0;
    };
    SetWindowPlatform(&window_);
    platform_ = EnginePlatform{};
    platform_.setTimer = [](void*, uint32_t id, uint32_t) -> uintptr_t {
      g_timers->push_back(id);
      return id;
    };
    platform_.killTimer = [](void*, uint32_t) {};
    g_boxes.clear();
    platform_.loadString = [](uint32_t number, char* buffer, uint32_t size) -> uint32_t {
      std::string text = number == 20001 ? "Fehler" : number == 20264 ? "fehlt %s" : "";
      if (text.empty() || text.size() >= size) return 0;
      std::memcpy(buffer, text.c_str(), text.size() + 1);
      return static_cast<uint32_t>(text.size());
    };
    platform_.messageBox = [](void*, const char* text, const char*, uint32_t) -> int32_t {
      g_boxes.push_back(text);
      return 1;
    };
    SetEnginePlatform(&platform_);
    SetEngineScriptOs(TestScriptOs());
    ASSERT_EQ(InitScripts(), kSuccess);
    ASSERT_EQ(CreateRasterTables(), kSuccess);
  }
  void TearDown() override {
    Close();
    TermScripts();
    FreeRasterTables();
    SetEngineScriptOs(nullptr);
    SetScriptExtensionLoader(nullptr);
    RemoveEngineTables();
    g_timers = nullptr;
  }
  // provider: for a presentation the control opened (kind 8).
  PresentationContext* Open(const std::string& description, HostFileProvider* provider = nullptr) {
    context_ = BuildAndOpen(description, &file_, provider != nullptr ? kSourceControlFile : kSourcePlainFile);
    if (context_ == nullptr) return nullptr;
    if (provider != nullptr) SetHostFileProvider(context_, provider);
    ShowInWindow(context_, kWindow);
    return context_;
  }
  void Close() { CloseInWindow(&context_, kWindow); }
  intptr_t Send(uint32_t message, uintptr_t wParam = 0, intptr_t lParam = 0, int32_t x = 0, int32_t y = 0) {
    return SendToWindow(context_, kWindow, message, wParam, lParam, x, y);
  }
  void Click(int32_t x, int32_t y) {
    Send(kWmLButtonDown, 0, 0, x, y);
    Send(kWmLButtonUp, 0, 0, x, y);
  }
  std::string Current() { return context_->currentPageName != nullptr ? context_->currentPageName : ""; }
  int32_t Variable(const char* name) {
    int32_t value = -99999;
    ScriptVariableNumber(context_, name, &value);
    return value;
  }

  std::vector<uint32_t> timers_;
  FakeScreen screen_;
  ViewPlatform view_;
  WindowPlatform window_;
  EnginePlatform platform_;
  OwnedBlock file_;
  PresentationContext* context_ = nullptr;
};

const char kButtonPages[] =
    "presentation\n width 64\n height 48\n"
    "page One\n"
    " script onConstruct \"int clicks\"\n"
    "element UNIV\n title Knopf\n left 0.0\n top 0.0\n width 0.5\n height 0.5\n bgcolor 0xFF0000\n"
    "  script onLeftDown \"clicks = clicks + 1\\nShowNextPage\"\n"
    "page Two\n"
    "element UNIV\n title Zurueck\n left 0.0\n top 0.0\n width 0.5\n height 0.5\n"
    "  script onLeftDown \"clicks = clicks + 10\\nShowPreviousPage\"\n";

TEST_F(ScriptHostTest, ClickScriptsSwitchPagesAndKeepVariables) {
  ASSERT_NE(Open(kButtonPages), nullptr);
  EXPECT_EQ(Current(), "One");
  Click(5, 5);
  EXPECT_EQ(Current(), "Two");
  Click(5, 5);
  EXPECT_EQ(Current(), "One");
  EXPECT_EQ(Variable("clicks"), 11);
  Click(50, 40);  // beside the element: nothing runs
  EXPECT_EQ(Current(), "One");
  ExpectNoScriptErrors();
}

TEST_F(ScriptHostTest, SetTimerFiresOnTimer) {
  ASSERT_NE(Open("presentation\n width 64\n height 48\n"
                 "page One\n"
                 "element UNIV\n title Uhr\n left 0.0\n top 0.0\n width 0.5\n height 0.5\n"
                 "  script onConstruct \"int ticks\\nticks = 0\\nthis.settimer 100, 1\"\n"
                 "  script onTimer \"ticks = ticks + 1\\nif ticks == 2 then\\nShowNextPage\\nendif\"\n"
                 "page Two\n"),
            nullptr);
  ASSERT_FALSE(timers_.empty());
  uint32_t id = timers_.back();
  Send(kWmTimer, id);
  EXPECT_EQ(Variable("ticks"), 1);
  EXPECT_EQ(Current(), "One");
  Send(kWmTimer, id);
  EXPECT_EQ(Current(), "Two");
  ExpectNoScriptErrors();
}

TEST_F(ScriptHostTest, ScriptErrorReachesTheErrorSink) {
  ASSERT_NE(Open("presentation\n width 64\n height 48\n"
                 "page One\n"
                 "element UNIV\n title Fehler\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n"
                 "  script onLeftDown \"x = 1\"\n"),
            nullptr);
  Click(5, 5);
  ExpectFirstScriptError("Fehler:1:2304:");
}

TEST_F(ScriptHostTest, LinkStatementsAndPropertyWrites) {
  ASSERT_NE(Open("presentation\n width 64\n height 48\n"
                 "page One\n"
                 "element UNIV\n title Feld\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n bgcolor 0x112233\n"
                 "  link \"Feld.bgcolor = 4478310\\nShowNextPage\"\n"
                 "page Two\n"),
            nullptr);
  Click(5, 5);
  EXPECT_EQ(Current(), "Two");
  ExpectNoScriptErrors();
}

TEST_F(ScriptHostTest, LinkToAMissingPageShowsThePageMissingBox) {
  struct Case {
    const char* link;
    const char* box;     // empty: no box
    const char* result;  // the page shown after the click
  } cases[] = {
      {"Nowhere", "fehlt Nowhere", "One"},
      {"\"Seite 3\"", "fehlt Seite 3", "One"},
      {"\"Nowhere = 1\"", "fehlt Nowhere = 1", "One"},  // a link's run would end at once
      {"Two", "", "Two"},
      {"\"ShowNextPage\"", "", "Two"},
      {"\"\\nShowNextPage\"", "", "Two"},
      {"\"Feld.bgcolor = 1\"", "", "One"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.link);
    g_boxes.clear();
    // The link by its property number: mkqdk's `link` refuses a word that is no page and no command.
    ASSERT_NE(Open(std::string("presentation\n width 64\n height 48\npage One\n"
                               "element UNIV\n title Feld\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n text 7 ") +
                   c.link + "\npage Two\n"),
              nullptr);
    Click(5, 5);
    EXPECT_EQ(Current(), c.result);
    EXPECT_EQ(g_boxes, ExpectedBoxes(c.box));
    ExpectNoScriptErrors();
    Close();
  }
}

TEST_F(ScriptHostTest, StartPageThatCannotBeShownIsReported) {
  struct Case {
    const char* description;
    const char* box;  // empty: no box
    base::StatusCode result;
    const char* current;
  } cases[] = {
      {"presentation\n start Two\npage One\npage Two\n", "", kSuccess, "Two"},
      {"presentation\npage One\n", "", kSuccess, "One"},
      {"presentation\n text 14 Nowhere\npage One\n", "fehlt Nowhere", kSuccess, "One"},
      {"presentation\n text 14 Nowhere\n", "fehlt Nowhere", kMsgPageMissing, ""},
      {"presentation\n", "fehlt ", kMsgPageMissing, ""},
      {"presentation\npage Top\n flags 1\n", "fehlt ", kMsgPageMissing, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.description);
    g_boxes.clear();
    ASSERT_NE(Open(c.description), nullptr);
    EXPECT_EQ(ReportStartPage(context_), c.result);
    EXPECT_EQ(Current(), c.current);
    EXPECT_EQ(g_boxes, ExpectedBoxes(c.box));
    Close();
  }
}

TEST_F(ScriptHostTest, PageCommandFromOnConstructWaitsForTheSwitch) {
  ASSERT_NE(Open("presentation\n width 64\n height 48\n"
                 "page One\n"
                 "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n"
                 "  script onLeftDown \"ShowNextPage\"\n"
                 "page Two\n"
                 " script onConstruct \"ShowNextPage\"\n"
                 "page Three\n"),
            nullptr);
  Click(5, 5);
  EXPECT_EQ(Current(), "Three");
  ExpectNoScriptErrors();
}

TEST_F(ScriptHostTest, PauseResumesOnItsTimer) {
  ASSERT_NE(Open("presentation\n width 64\n height 48\n"
                 "page One\n"
                 "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n"
                 "  script onLeftDown \"int phase\\nphase = 1\\nPause 500\\nphase = 2\\nShowNextPage\"\n"
                 "page Two\n"),
            nullptr);
  timers_.clear();
  Click(5, 5);
  EXPECT_EQ(Variable("phase"), 1);
  EXPECT_EQ(Current(), "One");
  ASSERT_FALSE(timers_.empty());
  Send(kWmTimer, timers_.back());
  EXPECT_EQ(Variable("phase"), 2);
  EXPECT_EQ(Current(), "Two");
  ExpectNoScriptErrors();
}

// The presentation element's onConstruct runs when the presentation is attached to its view, before
// the start page's; its onDestruct when the presentation is left (here an error names it).
TEST_F(ScriptHostTest, PresentationOnConstructRunsBeforeTheStartPage) {
  ASSERT_NE(Open("presentation\n title Schau\n width 64\n height 48\n"
                 " script onConstruct \"int started\\nint order\\nstarted = this.count\\norder = 1\"\n"
                 " script onDestruct \"fehlt = 1\"\n"
                 "page One\n"
                 " script onConstruct \"int seen\\nseen = started\\norder = order * 10 + 2\"\n"
                 "page Two\n"),
            nullptr);
  EXPECT_EQ(Variable("started"), 2);
  EXPECT_EQ(Variable("seen"), 2);
  EXPECT_EQ(Variable("order"), 12);
  ExpectNoScriptErrors();
  Close();
  ASSERT_GE(TestScriptErrorCount(), 1u);
  EXPECT_EQ(TestScriptError(0).rfind("Schau:1:2304:", 0), 0u) << TestScriptError(0);
}

// A page command of the presentation's onConstruct chooses the first page shown: the start page is
// never built, the chosen one once.
TEST_F(ScriptHostTest, PageCommandOfThePresentationOnConstructChoosesTheFirstPage) {
  ASSERT_NE(Open("presentation\n width 64\n height 48\n"
                 " script onConstruct \"int built\\nbuilt = 0\\nShowPage \\\"Two\\\"\"\n"
                 "page One\n"
                 " script onConstruct \"built = built + 100\"\n"
                 "page Two\n"
                 " script onConstruct \"built = built + 1\"\n"),
            nullptr);
  EXPECT_EQ(Current(), "Two");
  EXPECT_EQ(Variable("built"), 1);
  ExpectNoScriptErrors();
}

// Layer pages are built as pages are: their onConstruct runs, their key scripts fire and scripts
// reach them by name.
TEST_F(ScriptHostTest, LayerPagesRunTheirScriptsAndAreFoundByName) {
  // The presentation's layers are built before its own onConstruct: the layer page declares.
  ASSERT_NE(Open("presentation\n width 64\n height 48\n foreground Over\n start Main\n"
                 "page Main\n"
                 " script onConstruct \"int hidden\"\n"
                 "element UNIV\n title Knopf\n left 0.0\n top 0.0\n width 0.5\n height 0.5\n"
                 "  script onLeftDown \"Over.hide\\nhidden = 1\"\n"
                 "page Over\n flags 1\n"
                 " script onConstruct \"int built\\nint keys\\nbuilt = built + 1\"\n"
                 " script onKeyDown \"keys = keys + 1\"\n"),
            nullptr);
  EXPECT_EQ(Variable("built"), 1);
  Send(kWmKeyDown, 'A');
  EXPECT_EQ(Variable("keys"), 1);
  Click(5, 5);
  EXPECT_EQ(Variable("hidden"), 1);
  ExpectNoScriptErrors();
}

// AddForegroundPage of a page that already sits in a layer succeeds without adding it again; adding
// a new one only draws again: the current page is not rebuilt, and the script that added it goes on
// as its own element's (a later error names that element).
TEST_F(ScriptHostTest, AddingLayerPagesKeepsTheCurrentPage) {
  ASSERT_NE(Open("presentation\n width 64\n height 48\n foreground Over\n start Main\n"
                 "page Main\n"
                 " script onConstruct \"int built\\nint stage\\nbuilt = built + 1\"\n"
                 "element UNIV\n title Knopf\n left 0.0\n top 0.0\n width 0.5\n height 0.5\n"
                 "  script onLeftDown \"AddForegroundPage \\\"Over\\\"\\nstage = 1\\n"
                 "AddBackgroundPage \\\"Under\\\"\\nstage = 2\\nfehlt = 1\"\n"
                 "page Over\n flags 1\n"
                 " script onConstruct \"int overs\\novers = overs + 1\"\n"
                 "page Under\n flags 2\n"),
            nullptr);
  EXPECT_EQ(Variable("built"), 1);
  Click(5, 5);
  EXPECT_EQ(Variable("stage"), 2);
  EXPECT_EQ(Variable("overs"), 1);
  EXPECT_EQ(Variable("built"), 1);
  EXPECT_EQ(ElementCount(context_->foregroundLayer), 1);
  EXPECT_EQ(ElementCount(context_->backgroundLayer), 1);
  ExpectFirstScriptError("Knopf:5:2304:");
}

// SetCursor stores the state and lets the window choose: CURSOR_NORMAL over an element that shows
// the hand gives the hand at once, not the arrow until the mouse moves.
TEST_F(ScriptHostTest, SetCursorLetsTheWindowApplyTheState) {
  ASSERT_NE(Open("presentation\n width 64\n height 48\n"
                 "page One\n"
                 "element UNIV\n title Knopf\n left 0.0\n top 0.0\n width 0.5\n height 0.5\n"
                 "  script onLeftDown \"SetCursor CURSOR_WAIT\"\n"
                 "  script onLeftUp \"SetCursor CURSOR_NORMAL\"\n"),
            nullptr);
  g_cursorContext = context_;
  Send(kWmMouseMove, 0, 0, 5, 5);
  g_cursors.clear();
  Send(kWmLButtonDown, 0, 0, 5, 5);
  EXPECT_EQ(g_cursors, std::vector<uint32_t>{kCursorWait});
  Send(kWmLButtonUp, 0, 0, 5, 5);
  EXPECT_EQ(g_cursors, (std::vector<uint32_t>{kCursorWait, kCursorHand}));
  ExpectNoScriptErrors();
}

// SetDefaultFont sets the view's default font name and size, each only when given.
TEST_F(ScriptHostTest, SetDefaultFontSetsTheViewsFont) {
  ASSERT_NE(Open("presentation\n width 64\n height 48\n"
                 "page One\n"
                 " script onConstruct \"SetDefaultFont \\\"Verdana\\\", 20\"\n"
                 "element UNIV\n title Knopf\n left 0.0\n top 0.0\n width 0.5\n height 0.5\n"
                 "  script onLeftDown \"SetDefaultFont \\\"Times\\\"\"\n"),
            nullptr);
  EXPECT_STREQ(context_->view->fontName, "Verdana");
  EXPECT_EQ(context_->view->fontSize, 20u);
  Click(5, 5);
  EXPECT_STREQ(context_->view->fontName, "Times");
  EXPECT_EQ(context_->view->fontSize, 20u);
  ExpectNoScriptErrors();
}

// An element's mouse-move slot gets the buttons and keys held (the message's wParam).
TEST_F(ScriptHostTest, MouseMoveSlotGetsTheKeysHeld) {
  ASSERT_NE(Open("presentation\n width 64\n height 48\n"
                 "page One\n"
                 "element CLIP\n title Breit\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n"),
            nullptr);
  g_moveKeys.clear();
  const uintptr_t kLeftButtonAndShift = 0x0001 | 0x0004;  // MK_LBUTTON | MK_SHIFT
  Send(kWmMouseMove, 0, 0, 5, 5);
  Send(kWmMouseMove, kLeftButtonAndShift, 0, 6, 6);
  ASSERT_FALSE(g_moveKeys.empty());
  EXPECT_EQ(g_moveKeys.back(), kLeftButtonAndShift);
}

// Computed properties call the element types' getters and setters: APPL language, count and style,
// the page's child count, UNIV's type and isvisible; a read-only one refuses an assignment (21305),
// an unknown language gives 21304, and the language of a presentation without a list fails as a bad
// attribute (2563).
TEST_F(ScriptHostTest, ComputedPropertiesReachGettersAndSetters) {
  ASSERT_NE(Open("presentation\n title Schau\n width 64\n height 48\n text 19 \"Deutsch\"\n"
                 "page One\n"
                 " script onConstruct \"int kids\\nkids = this.count\"\n"
                 "element UNIV\n title Knopf\n left 0.0\n top 0.0\n width 0.5\n height 0.5\n"
                 "  script onLeftDown \"int pages\\nint tag\\nint seen\\nstring lang\\n"
                 "pages = Schau.count\\nlang = Schau.language\\nSchau.language = \\\"Deutsch\\\"\\n"
                 "tag = this.type\\nKnopf.isvisible = 0\\nseen = Knopf.isvisible\\nSchau.style = 9\\n"
                 "int after\\nafter = 1\"\n"
                 "element UNIV\n title Fest\n left 0.5\n top 0.5\n width 0.5\n height 0.5\n"
                 "  script onLeftDown \"Schau.count = 5\"\n"
                 "element UNIV\n title Sprache\n left 0.5\n top 0.0\n width 0.5\n height 0.5\n"
                 "  script onLeftDown \"Schau.language = \\\"English\\\"\"\n"
                 "page Two\n"),
            nullptr);
  EXPECT_EQ(Variable("kids"), 3);
  Click(5, 5);
  ExpectNoScriptErrors();
  EXPECT_EQ(Variable("pages"), 2);
  EXPECT_EQ(Variable("tag"), static_cast<int32_t>(kTagUNIV));
  EXPECT_EQ(Variable("seen"), 0);
  EXPECT_EQ(Variable("after"), 1);
  // The "style" setter sends its flags: they hold when the script goes on.
  EXPECT_TRUE(g_posted.empty());
  ASSERT_EQ(g_sent.size(), 1u);
  EXPECT_EQ(g_sent[0].first, static_cast<uint32_t>(PM_SET_EXIT_FLAGS));
  EXPECT_EQ(g_sent[0].second, 9);
  Click(40, 40);
  ASSERT_EQ(TestScriptErrorCount(), 1u);
  EXPECT_EQ(TestScriptError(0).rfind("Fest:1:21305:", 0), 0u) << TestScriptError(0);
  Click(40, 5);
  ASSERT_EQ(TestScriptErrorCount(), 2u);
  EXPECT_EQ(TestScriptError(1).rfind("Sprache:1:21304:", 0), 0u) << TestScriptError(1);
}

TEST_F(ScriptHostTest, LanguageWithoutListIsABadAttribute) {
  ASSERT_NE(Open("presentation\n title Schau\n width 64\n height 48\n"
                 "page One\n"
                 " script onConstruct \"string lang\\nlang = Schau.language\"\n"),
            nullptr);
  ASSERT_GE(TestScriptErrorCount(), 1u);
  EXPECT_NE(TestScriptError(0).find(":2563:"), std::string::npos) << TestScriptError(0);
}

// Methods take every argument count up to eight, omitted arguments included.
TEST_F(ScriptHostTest, MethodsWithFiveAndEightArguments) {
  ASSERT_NE(Open("presentation\n width 64\n height 48\n"
                 "page One\n"
                 "element CLIP\n title Breit\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n"
                 "  script onLeftDown \"int phase\\nthis.five 1, \\\"abc\\\", 3, 4, 5\\nphase = 1\"\n"
                 "  script onRightDown \"Breit.eight 1, 2, 3, , 5, 6, 7, \\\"xy\\\"\"\n"),
            nullptr);
  Click(5, 5);
  EXPECT_EQ(Variable("phase"), 1);
  EXPECT_EQ(g_wideArgs, (std::vector<int32_t>{1, 3, 3, 4, 5}));
  Send(kWmRButtonDown, 0, 0, 5, 5);
  EXPECT_EQ(g_wideArgs, (std::vector<int32_t>{1, 2, 3, -1, 5, 6, 7, 2}));
  ExpectNoScriptErrors();
}

// A presentation the control opened from an address that is not local gets no extension libraries
// and no log file; a local one gets the extension libraries, loaded once before its first script.
TEST_F(ScriptHostTest, UntrustedPresentationIsRefusedLogFileAndExtensions) {
  const char kLog[] =
      "presentation\n width 64\n height 48\n"
      "page One\n"
      "element UNIV\n title Log\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n"
      "  script onLeftDown \"LogFile \\\"sandrel_trust.log\\\", \\\"x\\\"\"\n";
  SetScriptExtensionLoader(CountExtensionLoad);
  TestProvider remote(false);
  ASSERT_NE(Open(kLog, &remote), nullptr);
  Click(5, 5);
  EXPECT_EQ(g_extensionLoads, 0);
  ASSERT_EQ(TestScriptErrorCount(), 1u);
  EXPECT_EQ(TestScriptError(0).rfind("Log:1:21010:", 0), 0u) << TestScriptError(0);
  Close();

  TestProvider local(true);
  ASSERT_NE(Open("presentation\n width 64\n height 48\n"
                 "page One\n"
                 " script onConstruct \"int n\\nn = 1\"\n"
                 "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n"
                 "  script onLeftDown \"n = n + 1\"\n",
                 &local),
            nullptr);
  Click(5, 5);
  EXPECT_EQ(Variable("n"), 2);
  EXPECT_EQ(g_extensionLoads, 1);  // once per engine start
}

// A script that waits for the running transitions goes on when the transitions report their end
// (ResumeScriptAfterTransitions), and not before the last one has ended.
TEST_F(ScriptHostTest, WaitingScriptResumesWhenTheTransitionsEnd) {
  ASSERT_NE(Open("presentation\n width 64\n height 48\n"
                 "page One\n"
                 "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n"
                 "  script onLeftDown \"int phase\\nphase = 1\\nWaitAnimation\\nphase = 2\\nShowNextPage\"\n"
                 "page Two\n"),
            nullptr);
  EXPECT_EQ(ResumeScriptAfterTransitions(context_), 0);  // nothing waits
  context_->runningTransitions = 2;
  Click(5, 5);
  EXPECT_EQ(Variable("phase"), 1);
  context_->runningTransitions = 1;
  EXPECT_EQ(ResumeScriptAfterTransitions(context_), 0);  // one still runs
  EXPECT_EQ(Variable("phase"), 1);
  context_->runningTransitions = 0;
  EXPECT_EQ(ResumeScriptAfterTransitions(context_), 1);
  EXPECT_EQ(Variable("phase"), 2);
  EXPECT_EQ(Current(), "Two");
  EXPECT_EQ(ResumeScriptAfterTransitions(context_), 0);
  ExpectNoScriptErrors();
}

// The TEXT element's script properties: the computed "fgcolor" through the text's character format,
// stored numbers and coordinates, and the font sub-record.
TEST_F(ScriptHostTest, TextPropertiesFromScripts) {
  platform_.windowTextColor = [] { return 0x0A0B0Cu; };
  ASSERT_NE(Open("presentation\n width 64\n height 48\n"
                 "page One\n"
                 "element TEXT\n title Txt\n left 0.0\n top 0.0\n width 0.5\n height 1.0\n"
                 "  texts 22 \"{\\\\rtf1{\\\\colortbl;\\\\red255\\\\green0\\\\blue0;}\\\\cf1 Rot}\"\n"
                 "  dword 18 0x800\n"
                 "element TEXT\n title Auto\n left 0.5\n top 0.0\n width 0.25\n height 0.5\n"
                 "  texts 22 \"{\\\\rtf1 automatisch}\"\n"
                 "element UNIV\n title Knopf\n left 0.75\n top 0.5\n width 0.25\n height 0.5\n"
                 "  script onLeftDown \"int red\\nint autocol\\nint blue\\nint sx\\nint sx2\\nint al\\nint size\\n"
                 "red = Txt.fgcolor\\nautocol = Auto.fgcolor\\nTxt.fgcolor = 255\\nblue = Txt.fgcolor\\n"
                 "sx = Txt.shadowx\\nTxt.shadowx = 16\\nsx2 = Txt.shadowx\\nTxt.alignment = 4\\nal = Txt.alignment\\n"
                 "Txt.font.size = 20\\nsize = Txt.font.size\"\n"),
            nullptr);
  Click(60, 40);
  ExpectNoScriptErrors();
  EXPECT_EQ(Variable("red"), 0xFF0000);
  EXPECT_EQ(Variable("autocol"), 0x0A0B0C);
  EXPECT_EQ(Variable("blue"), 255);
  EXPECT_EQ(Variable("sx"), 2);  // 0x800 of 64 pixels
  EXPECT_EQ(Variable("sx2"), 16);
  EXPECT_EQ(Variable("al"), 4);
  EXPECT_EQ(Variable("size"), 20);
  // The writes reached the chunk: a shadow offset of a quarter of the width, alignment 4 and the font
  // size in the font sub-record; the text was rebuilt after them.
  ElementInstance* text = nullptr;
  ForEachElement(
      context_,
      [](ElementInstance* instance, int32_t, void* user) -> int32_t {
        if (instance->tag != kTagTEXT) return 1;
        *static_cast<ElementInstance**>(user) = instance;
        return 0;
      },
      &text, kLayerAll);
  ASSERT_NE(text, nullptr);
  EXPECT_EQ(QueryTagParamDefault(text->chunk, kTextShadowX, 0), 0x4000u);
  EXPECT_EQ(QueryTagParamDefault(text->chunk, kTextAlignment, 0), 4u);
  const uint8_t* font = QueryTagParamExists(text->chunk, kTextFont);
  ASSERT_NE(font, nullptr);
  const uint8_t* size = QueryDescParamExists(font, 0, kDescFont);
  ASSERT_NE(size, nullptr);
  EXPECT_EQ(LoadLe32(size), 20u);
  const auto* state = static_cast<const TextState*>(text->typeState);
  ASSERT_NE(state, nullptr);
  EXPECT_GT(RichTextRunCount(&state->document), 0u);
}

}  // namespace
