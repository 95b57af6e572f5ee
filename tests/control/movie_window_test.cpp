// The movie element over the system's video window. Natively over a recording stand-in: the window
// made, set up and opened at construction; placement at presentation and autostart; the mode
// notifications, where a stop after playing or pausing posts exactly one PM_PLAY_END and the loop
// flag starts the movie again; the script methods by mode and source; reload and destruction; the
// window slots; elements without a window. In the Windows build also through the real window class
// (under Wine: Wine's own msvfw32 and its AVI player) with an AVI that ffmpeg makes at configure time.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "base/memblock.h"
#include "control/control_types.h"
#include "control/movie_element.h"
#include "engine/element.h"
#include "engine/presentation.h"
#include "engine/window_proc.h"
#include "qdk/qdk.h"
#include "tests/control/element_chunk_util.h"
#include "tests/control/posted_messages.h"
#include "tests/engine/engine_fakes.h"
#include "tests/support/owned_block.h"

#ifdef _WIN32
#include <windows.h>

#include <cstdlib>
#include <filesystem>

#include "control/win/movie_window_win.h"
#include "tests/support/wait.h"
#endif

using namespace base;
using namespace qdk;
using namespace engine;
using namespace control;

namespace {

using element_test::PostedMessage;
using element_test::PostedMessages;

// Made-up handles. The fakes record and compare them without looking behind them, and their
// different values show whether a message went to the page or to the video window.
void* const kPage = reinterpret_cast<void*>(0x7000);
void* const kVideo = reinterpret_cast<void*>(0x5000);

// One call the element made on the video window platform (or a message it sent to the page).
struct Call {
  // The default arguments let an expectation name just what matters: {"size", kVideo} equals a
  // recorded call with zero parameters and an empty text.
  Call(std::string w, void* on = nullptr, uintptr_t wp = 0, intptr_t lp = 0, std::string t = "")
      : what(std::move(w)), window(on), wParam(wp), lParam(lp), text(std::move(t)) {}
  std::string what;
  void* window;
  uintptr_t wParam;
  intptr_t lParam;
  std::string text;  // the path or time format a message carried
  // Every field counts, so comparing two call lists checks the messages, their parameters, their
  // number and their order at once.
  bool operator==(const Call& o) const {
    return what == o.what && window == o.window && wParam == o.wParam && lParam == o.lParam && text == o.text;
  }
};

// gtest finds this operator through the type's namespace and prints a failed comparison as
// readable calls instead of raw bytes.
std::ostream& operator<<(std::ostream& out, const Call& c) {
  return out << c.what << "(" << c.window << ", " << c.wParam << ", " << c.lParam << ", \"" << c.text << "\")";
}

std::vector<Call>& Calls() {
  static std::vector<Call> calls;
  return calls;
}

// Stands in for the system's video window. A test sets registered, created and openResult
// beforehand to choose success or failure, while style, parent and subclassed hold what the
// element passed in. Everything except class registration and window creation is also appended to
// Calls().
class RecordingWindows : public MovieWindowSystem {
 public:
  int32_t registered = 1;
  void* created = kVideo;
  // Zero lets the element count its file as open; the test that sets 263 finds State()->open at 0.
  intptr_t openResult = 0;
  uint32_t style = 0;
  void* parent = nullptr;
  MciMovieState* subclassed = nullptr;

  int32_t RegisterVideoClass() override { return registered; }
  // Creation adds no entry to Calls(), so expected lists begin with the first message after it.
  // Tests check the parent and style through the fields.
  void* CreateVideoWindow(void* p, uint32_t s) override {
    parent = p;
    style = s;
    return created;
  }
  intptr_t Send(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) override {
    Call c{Name(message), window, wParam, lParam, ""};
    // These two messages carry a string pointer in lParam. The text is copied while the call lasts
    // and lParam is zeroed, because an address would differ from run to run and could not be
    // written into an expected list.
    if (message == kMciWndmOpenA || message == kMciWndmSetTimeFormatA) {
      c.text = reinterpret_cast<const char*>(lParam);
      c.lParam = 0;
    }
    Calls().push_back(c);
    // Just the open message has a result that a test can choose; the other messages report 0.
    return message == kMciWndmOpenA ? openResult : 0;
  }
  // The flags go into wParam and the geometry into the text: a rectangle at 10, 20 of 320 by 240
  // is recorded as "10,20,320x240".
  void Place(void* window, int32_t x, int32_t y, int32_t width, int32_t height, uint32_t flags) override {
    Calls().push_back(
        {"place", window, flags, 0,
         std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "x" + std::to_string(height)});
  }
  void Enable(void* window, bool enable) override { Calls().push_back({enable ? "enable" : "disable", window}); }
  // The size differs on purpose from the element's 320x240 rectangle, so a stored width of 160
  // proves that construction asked the window.
  void Size(void* window, int32_t* width, int32_t* height) override {
    *width = 160;
    *height = 120;
    Calls().push_back({"size", window});
  }
  // Keeping the state pointer lets tests check that the window is tied to the element's current
  // state; Unsubclass clears it again.
  void Subclass(void* window, MciMovieState* state) override {
    subclassed = state;
    Calls().push_back({"subclass", window});
  }
  void Unsubclass(void* window) override {
    subclassed = nullptr;
    Calls().push_back({"unsubclass", window});
  }
  void BringToForeground(void* window) override { Calls().push_back({"foreground", window}); }

  static std::string Name(uint32_t message) {
    switch (message) {
      case kMciClose: return "MCI_CLOSE";
      case kMciPlay: return "MCI_PLAY";
      case kMciSeek: return "MCI_SEEK";
      case kMciStop: return "MCI_STOP";
      case kMciPause: return "MCI_PAUSE";
      case kMciResume: return "MCI_RESUME";
      case kMciWndmSetTimers: return "SETTIMERS";
      case kMciWndmOpenA: return "OPEN";
      case kMciWndmSetTimeFormatA: return "SETTIMEFORMAT";
      case kWmCloseWindow: return "WM_CLOSE";
      case kWmSetRedraw: return "WM_SETREDRAW";
      // A message without a name is recorded as its decimal number, so an unexpected one still
      // shows up as a difference in the comparison.
      default: return std::to_string(message);
    }
  }
};

// The flags of a placement over the element. The tests add kSwpNoRedraw for each source except
// kSourceHosted, where the placement is expected with exactly these.
constexpr uint32_t kShown = kSwpShowWindow | kSwpNoActivate | kSwpNoZOrder;
constexpr uint32_t kAway = kSwpNoActivate | kSwpNoRedraw | kSwpNoZOrder;

class MovieWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallFakes();
    window_.postMessage = PostedMessages::Post;
    // Messages to the page enter the same list as those to the video window, under the same names.
    window_.sendMessage = [](void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) -> intptr_t {
      Calls().push_back({RecordingWindows::Name(message), window, wParam, lParam, ""});
      return 0;
    };
    SetWindowPlatform(&window_);
    SetElementTables(&ControlElementTables());
    SetMovieWindowSystem(&windows_);
    // Both lists outlive a single test, so leftovers of an earlier one are dropped here.
    PostedMessages::Take();
    Calls().clear();
    context_.window = kPage;
    context_.source = kSourceControlFile;
    context_.presentationElementArray = OwnAllocMem(0);
    // Linked files resolve against the presentation's folder.
    const char presentation[] = "C:\\filme\\show.qdk";
    // sizeof counts the terminating zero, so the copy is a complete string.
    context_.fileName = static_cast<char*>(CopyDataMem(presentation, 0, sizeof presentation));
    ASSERT_EQ(CreateQdkObject(kTagMOVI, chunk_.Address()), kSuccess);
    SetText(qdk::ids::kMoviProp11, "film.avi");
  }

  void TearDown() override {
    // The element goes first: its destruct still sends messages through the platforms and reads
    // the context. Only then are the array and the name freed and the pointers to this fixture's
    // members withdrawn.
    Destroy();
    OwnFreeMem(context_.presentationElementArray);
    OwnFreeMem(context_.fileName);
    SetMovieWindowSystem(nullptr);
    SetElementTables(nullptr);
    SetWindowPlatform(nullptr);
    RemoveFakes();
  }

  void SetText(uint32_t id, const std::string& text) {
    element_test::PutChunkBytes(chunk_.Address(), id, text.c_str(), text.size() + 1);
  }
  void SetFlags(uint32_t flags) { element_test::PutChunkDword(chunk_.Address(), qdk::ids::kMoviProp22, flags); }

  // The element in the presentation's array (where the end of a movie finds it again).
  ElementInstance* Create() {
    // Construction runs inside this call, so the sequence number and rectangle set below reach the
    // element afterwards. They take effect from the first presentation on; the calls made during
    // construction contain no placement.
    instance_ = CreateElementInstanceIn(&context_, chunk_.Get(), &context_.presentationElementArray, -1);
    if (instance_ != nullptr) {
      instance_->sequence = 4711;
      instance_->rect = PixelRect{10, 20, 320, 240};
    }
    return instance_;
  }
  void Destroy() {
    // Makes a second call harmless, as when a test has destroyed its element and TearDown comes
    // here again.
    if (instance_ == nullptr) return;
    instance_->methods->destruct(instance_, &context_, instance_->chunk);
    // The element's destruct closes the window but leaves its state block allocated, so the owner
    // of the instance frees it. A test may therefore still read State() after calling destruct
    // directly.
    OwnFreeMem(instance_->typeState);
    instance_->typeState = nullptr;
    instance_ = nullptr;
    OwnFreeMem(context_.presentationElementArray);
    // A fresh empty array lets the same test create another element; the loops over several cases
    // depend on it.
    context_.presentationElementArray = OwnAllocMem(0);
  }
  MciMovieState* State() { return static_cast<MciMovieState*>(instance_->typeState); }
  void Present() {
    // The test sets the shown flag itself before the call. Without a presentation, "start" merely
    // marks the movie as pending.
    instance_->flags |= kElemShown;
    ASSERT_EQ(instance_->methods->afterPresent(instance_, &context_), kSuccess);
  }
  int32_t Method(const char* name, void* const* args = nullptr) {
    const char* names = nullptr;
    const ScriptMethodEntry* entries = nullptr;
    instance_->methods->getMethods(instance_, &names, &entries);
    // The names lie one after another, each ending in a zero, and an empty name ends the list. The
    // position of a name is also its index in entries: searching "a\0b\0\0" for "b" steps 2 bytes
    // forward, and i is 1.
    for (int32_t i = 0; *names != 0; names += std::strlen(names) + 1, ++i) {
      if (std::strcmp(names, name) == 0) return entries[i].handler(&context_, kPage, instance_, args);
    }
    ADD_FAILURE() << "no method " << name;
    return -1;
  }
  // The window reports a mode to its parent: 0 when the element took the message.
  StatusCode Notify(uint32_t mode, void* from = kVideo) {
    intptr_t result = 0;
    // The notification carries the reporting window in wParam and its new mode in lParam; the
    // element compares the former with its own window.
    return instance_->methods->handleMessage(&context_, instance_, kPage, kMciWndmNotifyMode,
                                             reinterpret_cast<uintptr_t>(from), mode, &result);
  }
  std::vector<Call> Take() {
    std::vector<Call> taken;
    // Swapping leaves the shared list empty, so the next Take returns just the calls made since
    // this one.
    taken.swap(Calls());
    return taken;
  }

  WindowPlatform window_;
  RecordingWindows windows_;
  PresentationContext context_{};
  tests::OwnedBlock chunk_;
  ElementInstance* instance_ = nullptr;
};

TEST_F(MovieWindowTest, ClassInitRegistersTheWindowClass) {
  const ElementType& type = MovieElementType();
  ASSERT_NE(type.classInit, nullptr);
  EXPECT_EQ(type.classInit(), 1u);
  windows_.registered = 0;  // no library or no registration: nothing else fails
  EXPECT_EQ(type.classInit(), 0u);
  SetMovieWindowSystem(nullptr);
  EXPECT_EQ(type.classInit(), 0u);
}

TEST_F(MovieWindowTest, ConstructionMakesAndOpensTheWindow) {
  SetFlags(kMovieAutoStart | kMovieLoop);
  ASSERT_NE(Create(), nullptr);
  EXPECT_EQ(windows_.parent, kPage);
  EXPECT_EQ(windows_.style, 0x4800C10Au);
  // The folder comes from the presentation's path: "C:\filme\show.qdk" loses its last part and
  // "film.avi" takes its place. The file is opened before the time format is set and the size is
  // read, and the subclassing comes last.
  const std::vector<Call> expected = {
      {"SETTIMERS", kVideo, 40, 40, ""},
      {"OPEN", kVideo, 0, 0, "C:\\filme\\film.avi"},
      {"SETTIMEFORMAT", kVideo, 0, 0, "frames"},
      {"size", kVideo},
      {"subclass", kVideo},
  };
  EXPECT_EQ(Take(), expected);
  ASSERT_NE(State(), nullptr);
  EXPECT_EQ(windows_.subclassed, State());
  EXPECT_EQ(State()->mciWindow, kVideo);
  EXPECT_EQ(State()->pageWindow, kPage);
  EXPECT_EQ(State()->mode, kMciModeStop);
  EXPECT_EQ(GetMciMode(State()), kMciModeStop);
  EXPECT_EQ(GetMciMode(nullptr), 0u);
  EXPECT_EQ(State()->flags, kMovieAutoStart | kMovieLoop);
  EXPECT_EQ(State()->open, 1u);
  EXPECT_EQ(State()->width, 160);
  EXPECT_EQ(instance_->methods, &MovieElementType().methods);
  EXPECT_EQ(instance_->window, &MovieWindowInterface());
}

TEST_F(MovieWindowTest, PresentationPlacesTheWindowAndStartsAPendingMovie) {
  ASSERT_NE(Create(), nullptr);
  Take();
  // "start" before the first presentation only marks it.
  EXPECT_EQ(Method("start"), 0);
  EXPECT_EQ(State()->flags & kMovieAutoStart, kMovieAutoStart);
  EXPECT_TRUE(Take().empty());
  Present();
  // The window is placed before it plays. Presenting also clears the autostart mark, so the
  // pending start is used up.
  const std::vector<Call> expected = {
      {"place", kVideo, kShown | kSwpNoRedraw, 0, "10,20,320x240"},
      {"MCI_PLAY", kVideo, 0, 0, ""},
  };
  EXPECT_EQ(Take(), expected);
  EXPECT_EQ(State()->flags & kMovieAutoStart, 0u);
  // Painting keeps the window over the element (the window draws itself).
  ASSERT_EQ(instance_->methods->paint(instance_, &context_, chunk_.Get(), nullptr, PixelRect{}), kSuccess);
  EXPECT_EQ(Take(), (std::vector<Call>{{"place", kVideo, kShown | kSwpNoRedraw, 0, "10,20,320x240"}}));
}

TEST_F(MovieWindowTest, EditingHostsAndScreenlessUsesDoNotPlay) {
  struct Case {
    uint32_t source;
    uint32_t placeFlags;
  };
  // None of these sources may play, neither by the autostart flag nor by a later "start", yet the
  // window is still placed. Just the hosted source expects a placement that redraws.
  for (const Case& c : {Case{kSourceHosted, kShown}, Case{kSourceNoFile, kShown | kSwpNoRedraw},
                        Case{kSourceOffscreen, kShown | kSwpNoRedraw}}) {
    SCOPED_TRACE(c.source);
    context_.source = c.source;
    SetFlags(kMovieAutoStart);
    ASSERT_NE(Create(), nullptr);
    Take();
    Present();
    EXPECT_EQ(Take(), (std::vector<Call>{{"place", kVideo, c.placeFlags, 0, "10,20,320x240"}}));
    EXPECT_EQ(Method("start"), 0);
    EXPECT_TRUE(Take().empty());
    Destroy();
  }
}

TEST_F(MovieWindowTest, ScriptMethodsFollowTheMode) {
  ASSERT_NE(Create(), nullptr);
  Present();
  Take();
  struct Case {
    uint32_t mode;
    const char* start;  // what "start" sends (empty: nothing)
    const char* stop;   // what "stop" sends
  };
  // A paused movie is resumed instead of played anew, and "stop" pauses instead of stopping. A
  // mode outside the named ones, such as 528, is treated as under way: "start" resumes it and
  // "stop" pauses it.
  for (const Case& c : {Case{kMciModeStop, "MCI_PLAY", ""}, Case{kMciModeNotReady, "MCI_PLAY", "MCI_PAUSE"},
                        Case{kMciModePlay, "", "MCI_PAUSE"}, Case{kMciModePause, "MCI_RESUME", ""},
                        Case{528 /* seeking */, "MCI_RESUME", "MCI_PAUSE"}}) {
    SCOPED_TRACE(c.mode);
    State()->mode = c.mode;
    EXPECT_EQ(Method("start"), 0);
    std::vector<Call> sent = Take();
    EXPECT_EQ(sent.empty() ? "" : sent[0].what, c.start);
    EXPECT_LE(sent.size(), 1u);
    EXPECT_EQ(Method("stop"), 0);
    sent = Take();
    EXPECT_EQ(sent.empty() ? "" : sent[0].what, c.stop);
    EXPECT_LE(sent.size(), 1u);
  }
  // Seeking goes to a frame; an omitted number is frame 0, and so is "reset".
  int32_t frame = 12;
  // Script arguments arrive as pointers to their values, and a null pointer means that the
  // argument was omitted.
  void* args[] = {&frame};
  EXPECT_EQ(Method("seek", args), 0);
  void* omitted[] = {nullptr};
  EXPECT_EQ(Method("seek", omitted), 0);
  EXPECT_EQ(Method("reset"), 0);
  // "seek" names its target with kMciTo and the frame in lParam, while "reset" sends the same
  // message with wParam 0. That difference tells the last two entries apart.
  const std::vector<Call> seeks = {
      {"MCI_SEEK", kVideo, kMciTo, 12, ""}, {"MCI_SEEK", kVideo, kMciTo, 0, ""}, {"MCI_SEEK", kVideo, 0, 0, ""}};
  EXPECT_EQ(Take(), seeks);
}

TEST_F(MovieWindowTest, StopAfterPlayingEndsTheMovieOnce) {
  struct Case {
    uint32_t from;
    uint32_t to;
    bool ends;
  };
  // An end needs both sides: the previous mode must be play or pause and the new one stop. Leaving
  // not-ready or seeking for stop posts nothing, nor does a repeated stop.
  const Case cases[] = {
      {kMciModePlay, kMciModeStop, true},      {kMciModePause, kMciModeStop, true},
      {kMciModeNotReady, kMciModeStop, false}, {kMciModeStop, kMciModeStop, false},
      {kMciModePlay, kMciModePause, false},    {528 /* seeking */, kMciModeStop, false},
  };
  ASSERT_NE(Create(), nullptr);
  Present();
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.from) + " -> " + std::to_string(c.to));
    State()->mode = c.from;
    // The element takes the notification and stores the new mode even when no end follows, since
    // the next change is judged against it.
    EXPECT_EQ(Notify(c.to), kSuccess);
    EXPECT_EQ(State()->mode, c.to);
    const std::vector<PostedMessage> posted = PostedMessages::Take();
    ASSERT_EQ(posted.size(), c.ends ? 1u : 0u);
    if (c.ends) {
      EXPECT_EQ(posted[0].window, kPage);
      EXPECT_EQ(posted[0].message, PM_PLAY_END);
      EXPECT_EQ(posted[0].wParam, kMoviePlayEndEvent);
      EXPECT_EQ(posted[0].lParam, 4711);
    }
  }
  // Without the loop flag nothing starts again.
  Take();
  State()->mode = kMciModePlay;
  Notify(kMciModeStop);
  EXPECT_TRUE(Take().empty());
  // Other windows' notifications and other messages are not the element's.
  EXPECT_NE(Notify(kMciModePlay, reinterpret_cast<void*>(0x5001)), kSuccess);
  EXPECT_EQ(State()->mode, kMciModeStop);
  intptr_t result = 0;
  // Here the window is the right one but the message is not a mode notification, so it is refused
  // as well.
  EXPECT_NE(instance_->methods->handleMessage(&context_, instance_, kPage, kWmCloseWindow,
                                              reinterpret_cast<uintptr_t>(kVideo), kMciModePlay, &result),
            kSuccess);
}

TEST_F(MovieWindowTest, LoopFlagStartsTheMovieAgain) {
  SetFlags(kMovieLoop);
  ASSERT_NE(Create(), nullptr);
  Present();
  Take();
  State()->mode = kMciModePlay;
  EXPECT_EQ(Notify(kMciModeStop), kSuccess);
  // Looping does not suppress the end message; the page still hears of each finished run.
  EXPECT_EQ(PostedMessages::Take().size(), 1u);
  // From its start: played from its end it would stop again at once.
  EXPECT_EQ(Take(), (std::vector<Call>{{"MCI_SEEK", kVideo, 0, 0, ""}, {"MCI_PLAY", kVideo, 0, 0, ""}}));
}

TEST_F(MovieWindowTest, ReloadAndDestruction) {
  ASSERT_NE(Create(), nullptr);
  Present();
  Take();
  SetText(qdk::ids::kMoviProp11, "neu.avi");
  // Writing a property goes through the block's address and may move the block, so the instance
  // needs the current pointer before it reads the new name.
  instance_->chunk = chunk_.Get();
  EXPECT_EQ(Method("reload"), 0);
  // The window itself survives a reload: its file is stopped, closed and replaced, without new
  // timers, time format or size query. The subclassing is taken off first and put back after the
  // open.
  const std::vector<Call> reloaded = {
      {"unsubclass", kVideo},
      {"MCI_STOP", kVideo, 0, 0, ""},
      {"MCI_CLOSE", kVideo, 0, 0, ""},
      {"OPEN", kVideo, 0, 0, "C:\\filme\\neu.avi"},
      {"subclass", kVideo},
      {"place", kVideo, kShown | kSwpNoRedraw, 0, "10,20,320x240"},
      {"place", kVideo, kShown | kSwpNoRedraw, 0, "10,20,320x240"},
  };
  EXPECT_EQ(Take(), reloaded);
  EXPECT_EQ(windows_.subclassed, State());

  ASSERT_EQ(instance_->methods->destruct(instance_, &context_, chunk_.Get()), kSuccess);
  // Redrawing of the page is switched off around the closing and on again afterwards, before the
  // page is brought to the front.
  const std::vector<Call> closed = {
      {"unsubclass", kVideo},         {"WM_SETREDRAW", kPage, 0, 0, ""}, {"MCI_CLOSE", kVideo, 0, 0, ""},
      {"WM_CLOSE", kVideo, 0, 0, ""}, {"WM_SETREDRAW", kPage, 1, 0, ""}, {"foreground", kPage},
  };
  EXPECT_EQ(Take(), closed);
  EXPECT_EQ(State()->mciWindow, nullptr);
  // Nothing happens to a closed window.
  EXPECT_EQ(Method("start"), 0);
  EXPECT_EQ(Method("stop"), 0);
  // The first destruct set mciWindow to null, so a repeated one finds nothing to close and sends
  // nothing.
  ASSERT_EQ(instance_->methods->destruct(instance_, &context_, chunk_.Get()), kSuccess);
  EXPECT_TRUE(Take().empty());
}

TEST_F(MovieWindowTest, FileThatDoesNotOpenIsNotPlaced) {
  windows_.openResult = 263;  // the window's error for a file it cannot open
  ASSERT_NE(Create(), nullptr);
  // The window exists although its file did not open. The open field, not the handle, keeps paint
  // from placing it.
  EXPECT_EQ(State()->open, 0u);
  Take();
  ASSERT_EQ(instance_->methods->paint(instance_, &context_, chunk_.Get(), nullptr, PixelRect{}), kSuccess);
  EXPECT_TRUE(Take().empty());
}

TEST_F(MovieWindowTest, PropertyChangeRebuildsTheWindow) {
  ASSERT_NE(Create(), nullptr);
  Take();
  // A null context is refused before anything is closed. The six calls counted below cover this
  // call too, so it has sent none.
  EXPECT_EQ(instance_->methods->propertyChanging(instance_, nullptr, 1u << 11, 0), kInvalidArg);
  // The changed properties arrive as bits, and bit 11 (0x800) concerns the movie. The element is
  // closed here and rebuilt by propertyChanged; in between typeState is null and State() must not
  // be followed.
  EXPECT_EQ(instance_->methods->propertyChanging(instance_, &context_, 0, 1u << 11), kSuccess);
  EXPECT_EQ(instance_->typeState, nullptr);
  EXPECT_EQ(Take().size(), 6u) << "closed as by destruction";
  EXPECT_EQ(instance_->methods->propertyChanged(instance_, &context_, 0, 1u << 11), kSuccess);
  ASSERT_NE(State(), nullptr);
  EXPECT_EQ(State()->mciWindow, kVideo);
  // Other properties leave the window alone.
  Take();
  EXPECT_EQ(instance_->methods->propertyChanging(instance_, &context_, 1u << 12, 0), kSuccess);
  EXPECT_EQ(instance_->methods->propertyChanged(instance_, &context_, 1u << 12, 0), kSuccess);
  EXPECT_TRUE(Take().empty());
  int32_t wants = 0;
  EXPECT_EQ(instance_->methods->queryPalette(instance_, &context_, &wants), kSuccess);
  EXPECT_EQ(wants, 1);
}

TEST_F(MovieWindowTest, WindowSlots) {
  ASSERT_NE(Create(), nullptr);
  Take();
  const WindowInterface* slots = instance_->window;
  ASSERT_NE(slots, nullptr);
  slots->showElementWindow(&context_, instance_);
  slots->hideElementWindow(&context_, instance_);
  slots->enableElementWindow(&context_, instance_);
  slots->disableElementWindow(&context_, instance_);
  // This slot can be null, as it is in the media engine's table, so a caller has to test it first.
  ASSERT_NE(slots->repaintElementWindow, nullptr);
  slots->repaintElementWindow(&context_, instance_);
  const std::vector<Call> expected = {
      {"place", kVideo, kSwpShowWindow | kAway, 0, "0,0,0x0"},
      {"place", kVideo, kSwpHideWindow | kAway, 0, "0,0,0x0"},
      {"enable", kVideo},
      {"disable", kVideo},
      {"place", kVideo, kShown | kSwpNoRedraw, 0, "10,20,320x240"},
  };
  EXPECT_EQ(Take(), expected);
}

TEST_F(MovieWindowTest, ElementsWithoutWindow) {
  struct Case {
    const char* what;
    bool system;
    bool name;
    void* created;
  };
  for (const Case& c : {Case{"no video window platform", false, true, kVideo}, Case{"no movie", true, false, kVideo},
                        Case{"window not created", true, true, nullptr}}) {
    SCOPED_TRACE(c.what);
    SetMovieWindowSystem(c.system ? &windows_ : nullptr);
    windows_.created = c.created;
    // A new chunk drops the file name that SetUp stored, so the case without a name really lacks
    // the property.
    chunk_ = tests::OwnedBlock();
    ASSERT_EQ(CreateQdkObject(kTagMOVI, chunk_.Address()), kSuccess);
    // With autostart set, presenting would play at once if the element wrongly believed that it
    // had a window.
    SetFlags(kMovieAutoStart);
    if (c.name) SetText(qdk::ids::kMoviProp11, "film.avi");
    ASSERT_NE(Create(), nullptr);
    ASSERT_NE(State(), nullptr);
    EXPECT_EQ(State()->mciWindow, nullptr);
    EXPECT_EQ(State()->mode, kMciModeStop);
    Take();
    Present();
    EXPECT_EQ(Method("start"), 0);
    EXPECT_EQ(Method("stop"), 0);
    EXPECT_EQ(Method("reset"), 0);
    EXPECT_EQ(Method("reload"), 0);
    // The sender is null and so is the element's window. Comparing the two handles alone would
    // accept this message, so the element must also refuse when it has no window.
    EXPECT_EQ(Notify(kMciModeStop, nullptr), 1u);
    instance_->window->showElementWindow(&context_, instance_);
    EXPECT_TRUE(Take().empty());
    EXPECT_TRUE(PostedMessages::Take().empty());
    Destroy();
  }
}

TEST_F(MovieWindowTest, MediaEngineFlagSwitchesTheTables) {
  SetFlags(kMovieMediaEngine);
  ASSERT_NE(Create(), nullptr);
  // The type begins with the video window's tables, and construction swaps both pointers once it
  // sees the flag. Code must therefore call through the instance's tables, not through those of
  // the type.
  EXPECT_EQ(instance_->methods, &MovieMediaEngineMethods());
  EXPECT_EQ(instance_->window, &MovieMediaEngineWindowInterface());
  EXPECT_EQ(windows_.parent, nullptr) << "no video window for a media-engine movie";
  EXPECT_EQ(MovieMediaEngineMethods().handleMessage, nullptr);
  EXPECT_EQ(MovieMediaEngineWindowInterface().repaintElementWindow, nullptr);
}

#ifdef _WIN32
// --- Through the system's window class (Wine's msvfw32 under Wine) ---

// The page window: hands the video window's notifications to the element, as the presentation
// window's procedure does.
struct Page {
  PresentationContext* context = nullptr;
  ElementInstance* instance = nullptr;
  std::vector<uint32_t> modes;
};
// A window procedure gets no pointer to the test, so the page is global. While instance is null,
// notifications go to the default procedure; Start fills it in after construction, so modes begins
// with the presentation.
Page g_page;

LRESULT CALLBACK PageProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == kMciWndmNotifyMode && g_page.instance != nullptr) {
    // Recorded before the element decides, so notifications that it refuses are listed too.
    g_page.modes.push_back(static_cast<uint32_t>(lParam));
    intptr_t result = 0;
    if (g_page.instance->methods->handleMessage(g_page.context, g_page.instance, window, message, wParam, lParam,
                                                &result) == kSuccess)
      return result;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

bool Ended(size_t count) { return PostedMessages::Of(PM_PLAY_END).size() >= count; }

// Repeats the main paths with real windows and a real player. The base SetUp first installs the
// recorder, which this class then replaces along with the page handle and the presentation path.
class SystemMovieWindowTest : public MovieWindowTest {
 protected:
  void SetUp() override {
    const char* fixtures = std::getenv("SANDREL_MOVIE_FIXTURES");
    // Skipping returns before folder_ is set and before the base SetUp runs; TearDown tells this
    // case by the empty folder_.
    if (fixtures == nullptr) GTEST_SKIP() << "no AVI made by ffmpeg";
    folder_ = fixtures;
    MovieWindowTest::SetUp();
    HINSTANCE module = GetModuleHandleW(nullptr);
    SetMovieWindowSystem(&Win32MovieWindowSystem(module));
    ASSERT_NE(MovieElementType().classInit(), 0u) << "the video window class is not registered";
    WNDCLASSW page{};
    page.lpfnWndProc = PageProc;
    page.hInstance = module;
    page.lpszClassName = L"SandrelMovieTestPage";
    // The result is not checked: a later test in the same process finds the class already
    // registered, and creating the page still works then.
    RegisterClassW(&page);
    page_ = CreateWindowW(L"SandrelMovieTestPage", L"movie", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 0, 0, 400, 300, nullptr,
                          nullptr, module, nullptr);
    ASSERT_NE(page_, nullptr);
    context_.window = page_;
    const std::string presentation = (folder_ / "show.qdk").string();
    OwnFreeMem(context_.fileName);
    context_.fileName =
        static_cast<char*>(CopyDataMem(presentation.c_str(), 0, static_cast<int32_t>(presentation.size() + 1)));
  }
  void TearDown() override {
    // Without a page, either the test was skipped and there is nothing to undo, or SetUp failed
    // halfway and the base part still has to be taken down.
    if (page_ == nullptr) {
      if (!folder_.empty()) MovieWindowTest::TearDown();
      return;
    }
    // The element closes its video window while the page still exists. Clearing g_page next keeps
    // messages sent during DestroyWindow from reaching the destroyed element.
    Destroy();
    g_page = Page{};
    DestroyWindow(page_);
    MovieWindowTest::TearDown();
  }
  void Start(uint32_t flags, const char* name = "rawvideo.avi") {
    SetFlags(flags);
    SetText(qdk::ids::kMoviProp11, name);
    ASSERT_NE(Create(), nullptr);
    ASSERT_NE(State()->mciWindow, nullptr);
    ASSERT_EQ(State()->open, 1u) << "the video window did not open the AVI";
    g_page = Page{&context_, instance_, {}};
    Present();
  }
  // The colour at the middle of the video window as drawn on the screen.
  COLORREF Middle() {
    HWND video = static_cast<HWND>(State()->mciWindow);
    HDC dc = GetDC(video);
    // The point is the centre of the element's 320x240 rectangle. If the pixel cannot be read,
    // GetPixel returns CLR_INVALID, whose green and blue of 255 do not pass for red.
    const COLORREF colour = GetPixel(dc, 160, 120);
    ReleaseDC(video, dc);
    return colour;
  }

  std::filesystem::path folder_;
  HWND page_ = nullptr;
};

TEST_F(SystemMovieWindowTest, AviPlaysToItsEndOnce) {
  // Video 1 first: Wine's AVI player leaves an uncompressed AVI black when it is the process's
  // first movie (it plays and ends as it should), and draws it after a compressed one.
  for (const char* name : {"msvideo1.avi", "rawvideo.avi", "cinepak.avi"}) {
    SCOPED_TRACE(name);
    PostedMessages::Take();
    // An ASSERT inside Start leaves just that helper. This wrapper makes the test stop as well,
    // before it uses a missing window.
    ASSERT_NO_FATAL_FAILURE(Start(kMovieAutoStart, name));
    HWND video = static_cast<HWND>(State()->mciWindow);
    EXPECT_TRUE(IsWindowVisible(video));
    RECT r{};
    GetWindowRect(video, &r);
    EXPECT_EQ(r.right - r.left, 320);
    EXPECT_EQ(r.bottom - r.top, 240);
    EXPECT_EQ(reinterpret_cast<WNDPROC>(GetWindowLongPtrW(video, GWLP_WNDPROC)), MciVideoWndProc);
    // While it plays the window shows the red pictures, stretched over the element (the first
    // pictures of a process's first movie take a moment).
    auto red = [](COLORREF c) { return GetRValue(c) >= 200 && GetGValue(c) <= 40 && GetBValue(c) <= 40; };
    // The wait has to pump messages, because this thread owns the windows and their drawing and
    // notifications are handled on it.
    EXPECT_TRUE(tests::PumpUntil("red pictures in the window", [&] { return red(Middle()); })) << std::hex << Middle();
    // The two-second clip plays and stops once.
    ASSERT_TRUE(tests::PumpUntil("the end", [] { return Ended(1); })) << "modes reported: " << g_page.modes.size();
    EXPECT_EQ(g_page.modes.front(), kMciModePlay);
    tests::PumpFor(500);  // (a second end would come now)
    const std::vector<PostedMessage> ends = PostedMessages::Of(PM_PLAY_END);
    ASSERT_EQ(ends.size(), 1u);
    EXPECT_EQ(ends[0].window, page_);
    EXPECT_EQ(ends[0].lParam, 4711);
    EXPECT_EQ(GetMciMode(State()), kMciModeStop);
    // Destruction gives the window back its class procedure and closes it.
    ASSERT_EQ(instance_->methods->destruct(instance_, &context_, chunk_.Get()), kSuccess);
    // The window is already gone while the instance still exists. The Destroy below calls destruct
    // once more, which does nothing to a closed window.
    EXPECT_FALSE(IsWindow(video));
    g_page = Page{};
    Destroy();
  }
}

TEST_F(SystemMovieWindowTest, LoopFlagPlaysItAgain) {
  ASSERT_NO_FATAL_FAILURE(Start(kMovieAutoStart | kMovieLoop));
  ASSERT_TRUE(tests::PumpUntil("the end", [] { return Ended(1); }));
  // Started again from its start: a second later it still plays. An end meanwhile (this thread held
  // up past the clip's length) must have come a whole play of the two-second clip after the first.
  tests::PumpFor(1000);
  std::vector<PostedMessage> ends = PostedMessages::Of(PM_PLAY_END);
  if (ends.size() == 1) {
    EXPECT_EQ(GetMciMode(State()), kMciModePlay);
  } else {
    // The bound lies below the clip's 2000 milliseconds to leave room for timing, yet far above
    // the gap of a movie restarted at its end.
    EXPECT_GE(ends[1].at - ends[0].at, std::chrono::milliseconds(1500)) << "it ended again at once";
  }
  // A stop by script pauses it (a pause is no end); a start resumes it up to its next end.
  const size_t endsBefore = PostedMessages::Of(PM_PLAY_END).size();
  EXPECT_EQ(Method("stop"), 0);
  // The mode changes when the window's notification arrives, not when "stop" returns, so the test
  // waits for it.
  EXPECT_TRUE(tests::PumpUntil("the pause", [&] { return GetMciMode(State()) == kMciModePause; }));
  EXPECT_EQ(PostedMessages::Of(PM_PLAY_END).size(), endsBefore);
  EXPECT_EQ(Method("start"), 0);
  EXPECT_TRUE(tests::PumpUntil("the end after the resumed play", [&] { return Ended(endsBefore + 1); }));
}

TEST_F(SystemMovieWindowTest, MissingFileIsNotOpened) {
  SetText(qdk::ids::kMoviProp11, "fehlt.avi");
  ASSERT_NE(Create(), nullptr);
  ASSERT_NE(State()->mciWindow, nullptr);
  EXPECT_EQ(State()->open, 0u);
}
#endif

}  // namespace
