// Editing a TEXT element through the presentation window's procedure, with the messages a keyboard
// sends (key down, the character, key up; AltGr as Ctrl and Alt held): a presentation written by mkqdk
// with one TEXT element in 20-point DejaVu Sans, shown in a window over a fake screen, edited as a
// hosting editor does. One table of key sequences with the text and the selection after each; then
// the caret measured under the control build's drawing lock while another thread holds it.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "engine/appl_side.h"
#include "engine/build.h"
#include "engine/element_tree.h"
#include "engine/text_edit.h"
#include "engine/window_proc.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/engine/text_fixture.h"
#include "tests/support/wait.h"

#ifndef _WIN32
#include <sys/syscall.h>
#include <unistd.h>
#endif

using namespace base;
using namespace render;
using namespace engine;
using namespace tests;

namespace {

void* const kWindow = reinterpret_cast<void*>(0x5151);
std::atomic<int> g_caretShown{0};

// Virtual keys of the sequences beside the editing keys of engine/text_edit.h.
constexpr uint32_t kKeyF5 = 0x74;

int32_t FindText(ElementInstance* instance, int32_t, void* user) {
  if (instance->tag != qdk::kTagTEXT) return 1;
  *static_cast<ElementInstance**>(user) = instance;
  return 0;
}

class TextEditWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!std::filesystem::exists(std::string(kDejaVuFolder) + "DejaVuSans.ttf")) {
      GTEST_SKIP() << "fonts-dejavu-core is not installed";
    }
    SetElementTables(&PlayerElementTables());
    screen_.clientW = 320;
    screen_.clientH = 120;
    view_ = FakeScreenPlatform(&screen_);
    SetViewPlatform(&view_);
    platform_.showCaret = [](void*, int32_t, int32_t, int32_t) { ++g_caretShown; };
    SetEnginePlatform(&platform_);
    ASSERT_EQ(CreateRasterTables(), kSuccess);
    ASSERT_EQ(InitFonts(&lister_), kSuccess);
    ASSERT_EQ(kTextType.classInit(), kSuccess);
  }

  void TearDown() override {
    Close();
    if (kTextType.classTerm != nullptr) kTextType.classTerm();
    TermFonts();
    FreeRasterTables();
    RemoveEngineTables();
  }

  void Close() {
    if (edit_ != nullptr) edit_->table->release(edit_);
    edit_ = nullptr;
    text_ = nullptr;
    if (context_ != nullptr) context_->source = kSourcePlainFile;  // closed as the presentation it was opened as
    CloseInWindow(&context_, kWindow);
  }

  // The presentation with its text, shown in the window and edited by a host, the caret at the start.
  void Begin(const std::string& text) {
    Close();
    const std::string description =
        "presentation\n width 320\n height 120\n bgcolor 0xFFFFFF\npage One\nelement TEXT\n left 0.0\n top 0.0\n"
        " width 1.0\n height 1.0\n texts 22 \"" +
        text + "\"\n textfont 20 \"DejaVu Sans\"\n";
    context_ = BuildAndOpen(description, &file_);
    ASSERT_NE(context_, nullptr);
    ASSERT_TRUE(ShowInWindow(context_, kWindow));
    context_->source = kSourceHosted;
    ForEachElement(context_, FindText, &text_, kLayerAll);
    ASSERT_NE(text_, nullptr);
    void* object = nullptr;
    ASSERT_EQ(text_->methods->queryInterface(text_, kTextEditInterfaceNumber, &object), kSuccess);
    edit_ = static_cast<TextEditInterface*>(object);
    const TextState* state = State();
    ASSERT_EQ(edit_->table->beginEdit(edit_, context_, state->textRect.x, state->textRect.y), kSuccess);
    ASSERT_EQ(state->caret.offset, 0u);
  }

  TextState* State() { return static_cast<TextState*>(text_->typeState); }
  void Send(uint32_t message, uintptr_t wParam) { SendToWindow(context_, kWindow, message, wParam, 1); }

  // A sequence of window messages: <E> <L> <R> <B> <F> press and release End, Left, Right, Backspace
  // and F5; <S> <C> <A> hold Shift, Ctrl and Alt down, <s> <c> <a> let them go; [Kc] is a key that
  // types: key K down, the character byte c, key K up.
  void Play(const std::string& script) {
    struct Key {
      char code;
      uint32_t key;
      uint32_t message;  // 0: down and up
    } const keys[] = {{'E', kKeyEnd, 0},
                      {'L', kKeyLeft, 0},
                      {'R', kKeyRight, 0},
                      {'B', kKeyBack, 0},
                      {'F', kKeyF5, 0},
                      {'S', kKeyShift, kWmKeyDown},
                      {'s', kKeyShift, kWmKeyUp},
                      {'C', kKeyControl, kWmKeyDown},
                      {'c', kKeyControl, kWmKeyUp},
                      {'A', kKeyMenu, kWmKeyDown},
                      {'a', kKeyMenu, kWmKeyUp}};
    for (size_t i = 0; i < script.size(); ++i) {
      if (script[i] == '[' && i + 3 < script.size()) {  // '[', key, character, ']'
        Send(kWmKeyDown, static_cast<uint8_t>(script[i + 1]));
        Send(kWmChar, static_cast<uint8_t>(script[i + 2]));
        Send(kWmKeyUp, static_cast<uint8_t>(script[i + 1]));
        i += 3;
        continue;
      }
      if (script[i] != '<' || i + 2 >= script.size()) continue;
      for (const Key& k : keys) {
        if (k.code != script[i + 1]) continue;
        if (k.message == 0 || k.message == kWmKeyDown) Send(kWmKeyDown, k.key);
        if (k.message == 0 || k.message == kWmKeyUp) Send(kWmKeyUp, k.key);
      }
      i += 2;
    }
  }

  // The document's text without the layout's breaks and the end mark.
  std::string Text() {
    std::string text;
    const RichTextDocument* doc = &State()->document;
    for (uint32_t i = 0; i < RichTextRunCount(doc); ++i) {
      const TextRun* run = RichTextRunAt(doc, i);
      if ((run->format.effects & (kRunLayoutInserted | kRunEndOfText)) != 0) continue;
      const char* bytes = RichTextRunText(doc, run);
      if (bytes != nullptr) text.append(bytes, run->textLength);
    }
    return text;
  }

  std::string Selection() {
    void* block = nullptr;
    EXPECT_EQ(edit_->table->getSelectionPlain(edit_, context_, &block), kSuccess);
    std::string out = block != nullptr ? static_cast<const char*>(block) : "";
    OwnFreeMem(block);
    return out;
  }

  DejaVuLister lister_;
  FakeScreen screen_;
  ViewPlatform view_;
  EnginePlatform platform_;
  OwnedBlock file_;
  PresentationContext* context_ = nullptr;
  ElementInstance* text_ = nullptr;
  TextEditInterface* edit_ = nullptr;
};

TEST_F(TextEditWindowTest, KeySequences) {
  struct Case {
    const char* text;
    const char* script;
    const char* expected;
    const char* selection;
  } const cases[] = {
      // AltGr (Ctrl and Alt held) types the characters of a German keyboard: @ { [ ] } \ ~ and the euro
      // sign (0x80 in Windows-1252).
      {"ab", "<E><C><A>[Q@]<a><c>", "ab@", ""},
      {"ab", "<E><C><A>[7{][8[][9]][0}]<a><c>", "ab{[]}", ""},
      {"ab", "<E><C><A>[\xDB\\][\xBB~][E\x80]<a><c>", "ab\\~\x80", ""},
      // Ctrl with a letter gives a control character, which is not typed.
      {"ab", "<E><C>[A\x01][B\x02]<c>", "ab", ""},
      // A key that neither types nor deletes (F5, Left) ends the selection while Shift is not held;
      // Ctrl and Alt alone keep it (Ctrl+C copies it).
      {"abcd", "<E><S><L><L><s>", "abcd", "cd"},
      {"abcd", "<E><S><L><L><s><F>", "abcd", ""},
      {"abcd", "<E><S><L><L><s><L>[Xx]", "axbcd", ""},
      {"abcd", "<E><S><L><L><s><C><c>", "abcd", "cd"},
      {"abcd", "<E><S><L><L><F><s>", "abcd", "cd"},
      // A typed character replaces the selection, with Shift held or not, AltGr's characters too.
      {"abcd", "<E><S><L><L><s>[Xx]", "abx", ""},
      {"abcd", "<E><S><L><L>[XX]<s>", "abX", ""},
      {"abcd", "<E><S><L><L><s><C><A>[Q@]<a><c>", "ab@", ""},
      // The keys that delete the selection themselves still do.
      {"abcd", "<E><S><L><L><s><B>", "ab", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.script);
    Begin(c.text);
    if (HasFatalFailure()) return;
    Play(c.script);
    EXPECT_EQ(Text(), c.expected);
    EXPECT_EQ(Selection(), c.selection);
  }
}

#ifndef _WIN32
// The scheduler state of a thread of this process ('S' while it sleeps, waiting for a lock).
char ThreadState(long tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::stringstream text;
  text << stat.rdbuf();
  const std::string line = text.str();
  const size_t close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() ? line[close + 2] : '?';
}

// In the control build the caret is measured under the process-wide drawing lock: while another thread
// holds it, a key that moves the caret waits before the caret is placed, and goes on once it is let go.
TEST_F(TextEditWindowTest, CaretMeasuredUnderTheDrawingLock) {
  SetEngineBuild(EngineBuild::kControl);
  CreateDrawingLock();
  Begin("abcd");
  if (!HasFatalFailure()) {
    const int shown = g_caretShown;
    std::atomic<long> tid{0};
    std::atomic<bool> done{false};
    GetDrawingLock()->Enter();
    std::thread key([&] {
      tid = static_cast<long>(syscall(SYS_gettid));
      Send(kWmKeyDown, kKeyRight);
      done = true;
    });
    EXPECT_TRUE(WaitUntil("the key handled or waiting", [&] { return done || (tid != 0 && ThreadState(tid) == 'S'); }));
    EXPECT_FALSE(done);
    EXPECT_EQ(g_caretShown, shown);
    GetDrawingLock()->Leave();
    key.join();
    EXPECT_EQ(State()->caret.offset, 1u);
    EXPECT_GT(g_caretShown, shown);
  }
  Close();
  SetEngineBuild(EngineBuild::kPlayer);
  FreeDrawingLock();
}
#endif

}  // namespace
