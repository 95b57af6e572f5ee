// Editing a TEXT element in place, with Debian's DejaVu fonts, through the element's input interface
// (clicks and keys as the presentation window hands them over) and its edit interface: the edge cases
// of caret, selection, typing and pending formats as one table of scripted key sequences, the
// interface's slots, failed allocations during an edit, the caret against measured advances, and the
// written RTF read back by unrtf and LibreOffice.
#include "engine/text_edit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <regex>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include "engine/window_proc.h"
#include "render/text_draw.h"
#include "tests/engine/text_fixture.h"
#include "tests/support/files.h"
#include "tests/support/wait.h"

using namespace base;
using namespace render;
using namespace engine;
using namespace tests;

namespace {

namespace fs = std::filesystem;

int g_textInputPosts = 0;

class TextEditingTest : public TextEditTest {
 protected:
  void TearDown() override {
    if (edit_ != nullptr) edit_->table->release(edit_);
    TextEditTest::TearDown();
  }

  // Builds the element from a text (20-point DejaVu Sans), paints it, and begins editing in a hosted
  // presentation with the caret at the text's start.
  void Begin(const char* text, int32_t points = 20) {
    SetFont(static_cast<uint32_t>(points), "DejaVu Sans");
    SetText(0, text);
    context_.source = kSourceHosted;
    ConstructAndPaint();
    void* object = nullptr;
    ASSERT_EQ(kTextType.methods.queryInterface(&instance_, kTextEditInterfaceNumber, &object), kSuccess);
    edit_ = static_cast<TextEditInterface*>(object);
    ASSERT_EQ(edit_->table->beginEdit(edit_, &context_, State()->textRect.x, State()->textRect.y), kSuccess);
    ASSERT_EQ(State()->caret.offset, 0u);
  }

  // A script of keys: letters and digits are typed; <L> <R> <U> <D> <H> <E> <B> (Backspace) <X>
  // (Delete) <N> (Return) <T> (Tab) <S> and <s> (Shift down and up) <b> and <p> (bold on and off
  // through the character format).
  void Play(const std::string& script) {
    for (size_t i = 0; i < script.size(); ++i) {
      if (script[i] != '<') {
        EXPECT_EQ(kTextInput.character(&context_, &instance_, static_cast<uint8_t>(script[i]), 0), 0);
        continue;
      }
      const char code = script[i + 1];
      i += 2;
      struct Key {
        char code;
        uint32_t key;
      } const keys[] = {{'L', kKeyLeft},   {'R', kKeyRight}, {'U', kKeyUp},   {'D', kKeyDown},
                        {'H', kKeyHome},   {'E', kKeyEnd},   {'B', kKeyBack}, {'X', kKeyDelete},
                        {'N', kKeyReturn}, {'T', kKeyTab},   {'S', kKeyShift}};
      if (code == 's') {
        EXPECT_EQ(kTextInput.keyUp(&context_, &instance_, kKeyShift, 0), 0);
      } else if (code == 'b' || code == 'p') {
        CharFormat bold{};
        bold.mask = kEffectBold;
        bold.effects = code == 'b' ? kEffectBold : 0;
        EXPECT_EQ(edit_->table->setCharFormat(edit_, &context_, &bold), kSuccess);
      } else {
        for (const Key& k : keys) {
          if (k.code == code) {
            EXPECT_EQ(kTextInput.keyDown(&context_, &instance_, k.key, 0), 0);
          }
        }
      }
    }
  }

  // The document's text (layout breaks left out, paragraph ends as "\n", without the end mark) and, in
  // a second string, a 'B' under every bold character, '-' under the others.
  void Text(std::string* text, std::string* bold) {
    text->clear();
    bold->clear();
    const RichTextDocument* doc = &State()->document;
    for (uint32_t i = 0; i < RichTextRunCount(doc); ++i) {
      const TextRun* run = RichTextRunAt(doc, i);
      const uint32_t kind = run->format.effects;
      if ((kind & (kRunLayoutInserted | kRunEndOfText)) != 0) continue;
      if ((kind & kRunParagraphEnd) != 0) {
        *text += "\n";
        *bold += "\n";
        continue;
      }
      const char* bytes = RichTextRunText(doc, run);
      if (bytes == nullptr) continue;
      text->append(bytes, run->textLength);
      bold->append(run->textLength, (kind & kEffectBold) != 0 ? 'B' : '-');
    }
  }

  std::string Block(StatusCode (*get)(TextEditInterface*, PresentationContext*, void**)) {
    void* block = nullptr;
    EXPECT_EQ(get(edit_, &context_, &block), kSuccess);
    std::string out = block != nullptr ? static_cast<const char*>(block) : "";
    OwnFreeMem(block);
    return out;
  }
  std::string SelectionPlain() { return Block(edit_->table->getSelectionPlain); }
  std::string Rtf() {
    void* block = nullptr;
    EXPECT_EQ(edit_->table->getTextRtf(edit_, &block), kSuccess);
    std::string out = block != nullptr ? static_cast<const char*>(block) : "";
    OwnFreeMem(block);
    return out;
  }

  // The runs and y of the line of every character that is not a paragraph end: the lines it lies on.
  std::vector<float> LineTops() {
    std::vector<float> tops;
    const RichTextDocument* doc = &State()->document;
    for (uint32_t i = 0; i < RichTextRunCount(doc); ++i) {
      const TextRun* run = RichTextRunAt(doc, i);
      if ((run->format.effects & (kRunLayoutInserted | kRunLayoutPassed | kRunParagraphEnd | kRunEndOfText)) != 0) {
        continue;
      }
      if (std::find(tops.begin(), tops.end(), run->y) == tops.end()) tops.push_back(run->y);
    }
    return tops;
  }

  TextEditInterface* edit_ = nullptr;
};

// The edge cases as scripts: the text, the bold marks, and the selection after each script.
TEST_F(TextEditingTest, ScriptedEdits) {
  struct Case {
    const char* text;
    const char* script;
    const char* expected;
    const char* bold;
    const char* selection;
  } const cases[] = {
      // Typing and moving.
      {"abc", "<E>de", "abcde", "-----", ""},
      {"abc", "<R>X<R>Y", "aXbYc", "-----", ""},
      {"abc", "<E><L><L>Z", "aZbc", "----", ""},
      // Typing over a selection replaces it and keeps its common format.
      {"{\\rtf1 one {\\b two} three}", "<H><R><R><R><R><S><R><R><R><s>XY", "one XY three", "----BB------", ""},
      // Bold with nothing selected, then typing: bold; moving first drops the pending bold.
      {"abc", "<E><b>de", "abcde", "---BB", ""},
      {"abc", "<E><b><L>x", "abxc", "----", ""},
      // Backspace and Delete, a paragraph end as a whole; Backspace after a typed Return joins.
      {"abcd", "<E><B><B>", "ab", "--", ""},
      {"abcd", "<H><X><R><X>", "bd", "--", ""},
      {"abcd", "<R><R><N>", "ab\ncd", "--\n--", ""},
      {"abcd", "<R><R><N><B>", "abcd", "----", ""},
      {"ab\r\ncd", "<H><R><R><X>", "abcd", "----", ""},
      {"ab\r\ncd", "<D><H><B>", "abcd", "----", ""},
      {"ab", "<E><T>c", "ab\tc", "----", ""},
      // Selections with Shift: right to left, then Shift+Right shrinks it from its start.
      {"abcdef", "<E><S><L><L><L>", "abcdef", "------", "def"},
      {"abcdef", "<E><S><L><L><L><R>", "abcdef", "------", "ef"},
      {"abcdef", "<S><R><R><R><s><R>", "abcdef", "------", ""},  // a move without Shift ends it
      {"abcdef", "<S><R><R><R><L><L><L><L>", "abcdef", "------", ""},
      {"abcdef", "<R><R><S><R><R><s><B>", "abef", "----", ""},
      {"abcdef", "<H><S><E><s>Z", "Z", "-", ""},
      // An empty text takes typed text in the view's font.
      {"", "ab<N>c", "ab\nc", "--\n-", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + " / " + c.script);
    if (edit_ != nullptr) {
      edit_->table->release(edit_);
      edit_ = nullptr;
      kTextType.methods.destruct(&instance_, &context_, Chunk());
    }
    Begin(c.text);
    if (HasFatalFailure()) return;
    Play(c.script);
    std::string text, bold;
    Text(&text, &bold);
    EXPECT_EQ(text, c.expected);
    EXPECT_EQ(bold, c.bold);
    EXPECT_EQ(SelectionPlain(), c.selection);
    int32_t has = -1;
    EXPECT_EQ(edit_->table->hasSelection(edit_, &has), kSuccess);
    EXPECT_EQ(has, c.selection[0] != 0 ? 1 : 0);
    // The runs' offsets follow each other and the text block holds exactly their bytes.
    const RichTextDocument* doc = &State()->document;
    uint32_t offset = 0;
    for (uint32_t i = 0; i < RichTextRunCount(doc); ++i) {
      EXPECT_EQ(RichTextRunAt(doc, i)->textOffset, offset) << "run " << i;
      offset += RichTextRunAt(doc, i)->textLength;
    }
    EXPECT_EQ(static_cast<int32_t>(offset), OwnMemSize(doc->text));
  }
}

// Return inside a centred paragraph: both lines stay in the paragraph and centred; Backspace joins them.
TEST_F(TextEditingTest, ReturnInCentredParagraph) {
  Begin("{\\rtf1{\\fonttbl{\\f0 DejaVu Sans;}}\\qc\\fs40 centred words\\par}");
  Play("<H><R><R><R><R><R><R><R><N>");
  const RichTextDocument* doc = &State()->document;
  std::vector<const TextRun*> texts;
  for (uint32_t i = 0; i < RichTextRunCount(doc); ++i) {
    const TextRun* run = RichTextRunAt(doc, i);
    if ((run->format.effects & (kRunParagraphEnd | kRunEndOfText | kRunLayoutPassed)) == 0) texts.push_back(run);
  }
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0]->paragraph, texts[1]->paragraph);
  EXPECT_EQ(RichTextParagraphAt(doc, texts[0]->paragraph)->alignment, 2);
  EXPECT_LT(texts[0]->y, texts[1]->y);
  const int32_t width = State()->textRect.width * 256;
  for (const TextRun* run : texts) {
    EXPECT_NEAR(run->x, (width - run->width) / 2, 256) << std::string(RichTextRunText(doc, run), run->textLength);
  }
  TextParagraph para{};
  ASSERT_EQ(edit_->table->getParaFormat(edit_, &para), kSuccess);
  EXPECT_EQ(para.alignment, 2);
  EXPECT_NE(para.mask & kParaAlignment, 0u);
  EXPECT_EQ(LineTops().size(), 2u);
  Play("<B>");
  EXPECT_EQ(LineTops().size(), 1u);
  std::string text, bold;
  Text(&text, &bold);
  EXPECT_EQ(text, "centred words\n");
}

// SetSelection (0, -1) selects all but the end mark, (5, 10) does nothing, (-1, x) removes it;
// DeleteSelectedText keeps the selection's format pending; the plain text stays as loaded.
TEST_F(TextEditingTest, SelectionSlots) {
  Begin("{\\rtf1 Hello {\\b world}}");
  EXPECT_EQ(edit_->table->setSelection(edit_, &context_, 5, 10), kSuccess);
  EXPECT_EQ(SelectionPlain(), "");
  EXPECT_EQ(edit_->table->setSelection(edit_, &context_, 0, -1), kSuccess);
  EXPECT_EQ(SelectionPlain(), "Hello world");
  const std::string rtf = Block(edit_->table->getSelectionRtf);
  EXPECT_NE(rtf.find("\\b"), std::string::npos) << rtf;
  EXPECT_NE(rtf.find("world"), std::string::npos) << rtf;
  EXPECT_EQ(edit_->table->setSelection(edit_, &context_, -1, 0), kSuccess);
  EXPECT_EQ(SelectionPlain(), "");
  Play("<E><S><L><L><s>");
  int32_t deleted = -1;
  ASSERT_EQ(edit_->table->deleteSelectedText(edit_, &context_, &deleted), kSuccess);
  EXPECT_EQ(deleted, 1);
  ASSERT_EQ(edit_->table->deleteSelectedText(edit_, &context_, &deleted), kSuccess);
  EXPECT_EQ(deleted, 0);
  CharFormat format{};
  ASSERT_EQ(edit_->table->getCharFormat(edit_, &context_, &format), kSuccess);
  EXPECT_NE(format.effects & kEffectBold, 0u);  // pending from the deleted "ld"
  Play("LD");
  std::string text, bold;
  Text(&text, &bold);
  EXPECT_EQ(text, "Hello worLD");
  EXPECT_EQ(bold, "------BBBBB");
  void* plain = nullptr;
  ASSERT_EQ(edit_->table->getTextPlain(edit_, &plain), kSuccess);
  EXPECT_STREQ(static_cast<const char*>(plain), "{\\rtf1 Hello {\\b world}}");
  OwnFreeMem(plain);
  int32_t modified = -1;
  ASSERT_EQ(edit_->table->endEdit(edit_, &context_, &modified), kSuccess);
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(kTextInput.character(&context_, &instance_, 'x', 0), 1);  // not editing: not consumed
}

// GetCharFormat over 10- and 12-point bold runs clears the height bit and keeps the others;
// SetCharFormat on a selection applies only there, with a new face added to the font table.
TEST_F(TextEditingTest, CharacterFormats) {
  Begin("{\\rtf1{\\fonttbl{\\f0 DejaVu Sans;}}\\b\\fs20 ten \\fs24 twelve}");
  ASSERT_EQ(edit_->table->setSelection(edit_, &context_, 0, -1), kSuccess);
  CharFormat format{};
  ASSERT_EQ(edit_->table->getCharFormat(edit_, &context_, &format), kSuccess);
  EXPECT_EQ(format.mask & kCharMaskHeight, 0u);
  EXPECT_NE(format.mask & kEffectBold, 0u);
  EXPECT_NE(format.effects & kEffectBold, 0u);
  EXPECT_NE(format.mask & kCharMaskFace, 0u);
  EXPECT_STREQ(format.faceName, "DejaVu Sans");
  ASSERT_EQ(edit_->table->setSelection(edit_, &context_, -1, 0), kSuccess);
  Play("<H><S><R><R><R><s>");
  CharFormat change{};
  change.mask = kCharMaskFace | kCharMaskHeight | kEffectItalic;
  change.effects = kEffectItalic;
  change.height = 30;
  std::strcpy(change.faceName, "DejaVu Serif");
  ASSERT_EQ(edit_->table->setCharFormat(edit_, &context_, &change), kSuccess);
  const RichTextDocument* doc = &State()->document;
  const TextRun* first = RichTextRunAt(doc, 0);
  EXPECT_EQ(std::string(RichTextRunText(doc, first), first->textLength), "ten");
  EXPECT_EQ(first->format.height, 30);
  EXPECT_NE(first->format.effects & kEffectItalic, 0u);
  EXPECT_NE(first->format.effects & kEffectBold, 0u);
  EXPECT_STREQ(first->format.faceName, "DejaVu Serif");
  std::vector<std::string> faces;
  ASSERT_EQ(
      edit_->table->enumTextFonts(
          edit_, [](const char* face, void* user) { static_cast<std::vector<std::string>*>(user)->push_back(face); },
          &faces),
      kSuccess);
  EXPECT_EQ(faces, (std::vector<std::string>{"DejaVu Sans", "DejaVu Serif"}));
  for (uint32_t i = 1; i < RichTextRunCount(doc); ++i) {
    const TextRun* run = RichTextRunAt(doc, i);
    EXPECT_EQ(run->format.effects & kEffectItalic, 0u) << i;
  }
  TextParagraph right{};
  right.mask = kParaAlignment;
  right.alignment = 1;
  ASSERT_EQ(edit_->table->setParaFormat(edit_, &right), kSuccess);
  EXPECT_EQ(RichTextParagraphAt(doc, first->paragraph)->alignment, 1);
}

// A hosted text without a text of its own shows the placeholder; formats set before editing stay
// pending; editing begins by deleting the placeholder, left aligned, and the first typed text takes the
// pending formats.
TEST_F(TextEditingTest, PlaceholderTextGoesWhenEditingBegins) {
  platform_.loadString = [](uint32_t number, char* buffer, uint32_t size) -> uint32_t {
    const char* text = number == 20080 ? "{\\rtf1{\\fonttbl{\\f0 DejaVu Sans;}}\\qc\\fs40 Click to edit\\par}" : "";
    std::snprintf(buffer, size, "%s", text);
    return static_cast<uint32_t>(std::strlen(buffer));
  };
  kTextType.classTerm();
  ASSERT_EQ(kTextType.classInit(), kSuccess);
  context_.source = kSourceHosted;
  ConstructAndPaint();
  ASSERT_NE(State()->flags & kTextDefaultInUse, 0u);
  void* object = nullptr;
  ASSERT_EQ(kTextType.methods.queryInterface(&instance_, kTextEditInterfaceNumber, &object), kSuccess);
  edit_ = static_cast<TextEditInterface*>(object);
  CharFormat bold{};
  bold.mask = kEffectBold;
  bold.effects = kEffectBold;
  ASSERT_EQ(edit_->table->setCharFormat(edit_, &context_, &bold), kSuccess);
  std::string text, marks;
  Text(&text, &marks);
  EXPECT_EQ(text, "Click to edit\n");  // pending, the text unchanged
  CharFormat reported{};
  ASSERT_EQ(edit_->table->getCharFormat(edit_, &context_, &reported), kSuccess);
  EXPECT_NE(reported.mask & kEffectBold, 0u);
  EXPECT_NE(reported.effects & kEffectBold, 0u);  // the pending format, before editing too
  ASSERT_EQ(edit_->table->beginEdit(edit_, &context_, State()->textRect.x + 50, State()->textRect.y), kSuccess);
  EXPECT_EQ(State()->flags & kTextDefaultInUse, 0u);
  Text(&text, &marks);
  EXPECT_EQ(text, "");
  Play("Hi");
  Text(&text, &marks);
  EXPECT_EQ(text, "Hi");
  EXPECT_EQ(marks, "BB");
  TextParagraph paragraph{};
  ASSERT_EQ(edit_->table->getParaFormat(edit_, &paragraph), kSuccess);
  EXPECT_EQ(paragraph.alignment, 0);
  int32_t modified = 0;
  ASSERT_EQ(edit_->table->endEdit(edit_, &context_, &modified), kSuccess);
  EXPECT_EQ(modified, 1);
}

// Plain and RTF text inserted at the caret, replacing a selection; bad RTF changes nothing.
TEST_F(TextEditingTest, InsertText) {
  Begin("ac");
  Play("<R>");
  ASSERT_EQ(edit_->table->insertTextPlain(edit_, &context_, "b\r\nx"), kSuccess);
  std::string text, bold;
  Text(&text, &bold);
  EXPECT_EQ(text, "ab\nxc");
  ASSERT_EQ(edit_->table->insertTextRtf(edit_, &context_, "{\\rtf1{\\fonttbl{\\f0 DejaVu Serif;}}\\b BOLD}"), kSuccess);
  Text(&text, &bold);
  EXPECT_EQ(text, "ab\nxBOLDc");
  EXPECT_EQ(bold, "--\n-BBBB-");
  EXPECT_EQ(State()->caret.offset, 9u);
  const std::string before = Rtf();
  EXPECT_EQ(edit_->table->insertTextRtf(edit_, &context_, "not rtf"), kInvalidArg);
  EXPECT_EQ(Rtf(), before);
  Play("<H><S><E><s>");
  ASSERT_EQ(edit_->table->insertTextPlain(edit_, &context_, "new"), kSuccess);
  Text(&text, &bold);
  EXPECT_EQ(text, "ab\nnew");
  // An empty text replaces the selection with nothing; without a selection it changes nothing.
  Play("<S><L><L><s>");
  ASSERT_EQ(edit_->table->insertTextPlain(edit_, &context_, ""), kSuccess);
  Text(&text, &bold);
  EXPECT_EQ(text, "ab\nn");
  EXPECT_EQ(SelectionPlain(), "");
  ASSERT_EQ(edit_->table->insertTextPlain(edit_, &context_, ""), kSuccess);
  Text(&text, &bold);
  EXPECT_EQ(text, "ab\nn");
}

// Every allocation of an edit step failing in turn: the step reports the failure and the document
// (its RTF, its runs) is what it was before; then the step succeeds.
TEST_F(TextEditingTest, FailedAllocationLeavesTheDocument) {
  Begin("{\\rtf1 one {\\b two} three\\par four}");
  Play("<H><R><R><S><R><R><R><R><R><R><s>");
  const std::string before = Rtf();
  const uint32_t runs = RichTextRunCount(&State()->document);
  bool succeeded = false;
  for (int32_t fail = 0; fail < 200 && !succeeded; ++fail) {
    SetOwnMemFailAfter(fail);
    const StatusCode status = edit_->table->insertTextRtf(edit_, &context_, "{\\rtf1\\i new\\par text}");
    SetOwnMemFailAfter(-1);
    if (status == kSuccess) {
      succeeded = true;
      break;
    }
    EXPECT_EQ(Rtf(), before) << "failing after " << fail;
    EXPECT_EQ(RichTextRunCount(&State()->document), runs) << "failing after " << fail;
    EXPECT_EQ(SelectionPlain(), "e two ") << "failing after " << fail;
  }
  EXPECT_TRUE(succeeded);
  std::string text, bold;
  Text(&text, &bold);
  EXPECT_EQ(text, "onnew\ntextthree\nfour");
}

// A click places the caret at the nearest character boundary: its x equals the measured advances;
// dragging selects; Up and Down keep the column.
TEST_F(TextEditingTest, ClicksAndCaret) {
  Begin("Wide words here\r\nand more");
  const RichTextDocument* doc = &State()->document;
  const TextRun* run = RichTextRunAt(doc, 0);
  int32_t advances[32] = {};
  TextExtent extent{};
  ASSERT_EQ(MeasureTextAnsi(nullptr, run->font, "Wide words here", 15, advances, &run->format, &extent), kSuccess);
  const PixelRect box = State()->textRect;
  int32_t sum = 0;
  for (int i = 0; i < 4; ++i) sum += advances[i];
  const int32_t y = box.y + 5;
  // Just right of the fourth boundary, then a drag to the end of the first line.
  ASSERT_EQ(kTextInput.leftDown(&context_, &instance_, box.x + ((sum + 128) >> 8) + 1, y), 0);
  EXPECT_EQ(State()->caret.offset, 4u);
  EXPECT_EQ(g_caret.x, box.x + ((run->x + 128) >> 8) + ((sum + 128) >> 8));
  EXPECT_EQ(g_caret.y, box.y + static_cast<int32_t>(std::lround(run->y)));
  EXPECT_NE(context_.inputFlags & 1, 0u);  // captured
  ASSERT_EQ(kTextInput.mouseMove(&context_, &instance_, box.x + box.width - 2, y, 0), 0);
  ASSERT_EQ(kTextInput.leftUp(&context_, &instance_, box.x + box.width - 2, y), 0);
  EXPECT_EQ(context_.inputFlags & 1, 0u);
  EXPECT_EQ(SelectionPlain(), " words here");
  // A click far below the text: the last line; Up keeps the column.
  ASSERT_EQ(kTextInput.leftDown(&context_, &instance_, box.x + ((sum + 128) >> 8), box.y + box.height - 1), 0);
  ASSERT_EQ(kTextInput.leftUp(&context_, &instance_, 0, 0), 0);
  EXPECT_EQ(SelectionPlain(), "");
  const uint32_t lower = State()->caret.offset;
  EXPECT_GT(lower, 17u);
  const int32_t goal = State()->goalX;
  Play("<U>");
  EXPECT_LE(State()->caret.offset, 15u);
  Play("<U><D>");  // the column stays the one of the click
  EXPECT_EQ(State()->caret.offset, lower);
  EXPECT_EQ(State()->goalX, goal);
  // Every caret movement tells the host's window.
  WindowPlatform window;
  window.postMessage = [](void*, uint32_t message, uintptr_t wParam, intptr_t lParam) {
    if (message == PM_TEXT_INPUT && wParam == kTextInputCaretMoved && lParam == 0) ++g_textInputPosts;
  };
  SetWindowPlatform(&window);
  Play("<L><R>");
  ASSERT_EQ(kTextInput.leftDown(&context_, &instance_, box.x, y), 0);
  ASSERT_EQ(kTextInput.leftUp(&context_, &instance_, box.x, y), 0);
  SetWindowPlatform(nullptr);
  EXPECT_EQ(g_textInputPosts, 4);  // two keys, the click's caret and the button's release
  // Outside the hosted presentation the mouse does not edit.
  context_.source = kSourcePlainFile;
  EXPECT_EQ(kTextInput.leftDown(&context_, &instance_, box.x, y), 1);
}

// What editing asks of the window: the edit timer runs from the start of editing to its end (or to the
// element's end) and repaints; a press captures the mouse for the window, the release (or the end of
// editing while the button is held) lets it go.
std::vector<std::string> g_windowCalls;

TEST_F(TextEditingTest, EditTimerAndMouseCapture) {
  platform_.setTimer = [](void*, uint32_t id, uint32_t interval) -> uintptr_t {
    g_windowCalls.push_back("set " + std::to_string(id) + " " + std::to_string(interval));
    return id;
  };
  platform_.killTimer = [](void*, uint32_t id) { g_windowCalls.push_back("kill " + std::to_string(id)); };
  platform_.captureMouse = [](void* window) {
    g_windowCalls.push_back(window == reinterpret_cast<void*>(0x1234) ? "capture" : "capture elsewhere");
  };
  platform_.releaseMouse = [](void* window) {
    g_windowCalls.push_back(window == reinterpret_cast<void*>(0x1234) ? "release" : "release elsewhere");
  };
  g_windowCalls.clear();
  context_.window = reinterpret_cast<void*>(0x1234);
  Begin("Some text");
  const uint32_t timer = State()->editTimer;
  EXPECT_EQ(timer & 0xFF, kTimerKindTextEdit);
  ASSERT_EQ(g_windowCalls, std::vector<std::string>{"set " + std::to_string(timer) + " 500"});
  // The edit timer repaints; another element's timer is not the text's.
  EXPECT_EQ(kTextInput.timer(&context_, &instance_, timer), 0);
  EXPECT_EQ(kTextInput.timer(&context_, &instance_, timer + 0x100), 1);
  // Beginning again keeps the running timer.
  ASSERT_EQ(edit_->table->beginEdit(edit_, &context_, State()->textRect.x, State()->textRect.y), kSuccess);
  EXPECT_EQ(State()->editTimer, timer);

  const PixelRect box = State()->textRect;
  g_windowCalls.clear();
  ASSERT_EQ(kTextInput.leftDown(&context_, &instance_, box.x + 2, box.y + 5), 0);
  ASSERT_EQ(kTextInput.mouseMove(&context_, &instance_, box.x + 40, box.y + 5, 0), 0);
  ASSERT_EQ(kTextInput.leftUp(&context_, &instance_, box.x + 40, box.y + 5), 0);
  EXPECT_EQ(g_windowCalls, (std::vector<std::string>{"capture", "release"}));
  EXPECT_EQ(instance_.flags & kElemCaptured, 0u);

  // Editing ends while the button is held: the mouse is let go and the timer stops.
  g_windowCalls.clear();
  ASSERT_EQ(kTextInput.leftDown(&context_, &instance_, box.x + 2, box.y + 5), 0);
  int32_t modified = 0;
  ASSERT_EQ(edit_->table->endEdit(edit_, &context_, &modified), kSuccess);
  EXPECT_EQ(g_windowCalls, (std::vector<std::string>{"capture", "release", "kill " + std::to_string(timer)}));
  EXPECT_EQ(State()->editTimer, 0u);
  EXPECT_EQ(context_.inputFlags & 1, 0u);
  EXPECT_EQ(kTextInput.timer(&context_, &instance_, timer), 1);

  // Ended without a window to stop it on: the timer stops itself when it fires next.
  ASSERT_EQ(edit_->table->beginEdit(edit_, &context_, box.x, box.y), kSuccess);
  const uint32_t second = State()->editTimer;
  ASSERT_NE(second, 0u);
  ASSERT_EQ(edit_->table->endEdit(edit_, nullptr, &modified), kSuccess);
  g_windowCalls.clear();
  EXPECT_EQ(kTextInput.timer(&context_, &instance_, second), 0);
  EXPECT_EQ(g_windowCalls, std::vector<std::string>{"kill " + std::to_string(second)});

  // The element goes away while it is edited with the button held.
  ASSERT_EQ(edit_->table->beginEdit(edit_, &context_, box.x, box.y), kSuccess);
  const uint32_t third = State()->editTimer;
  ASSERT_EQ(kTextInput.leftDown(&context_, &instance_, box.x + 2, box.y + 5), 0);
  g_windowCalls.clear();
  ASSERT_EQ(kTextType.methods.destruct(&instance_, &context_, Chunk()), kSuccess);
  EXPECT_EQ(g_windowCalls, (std::vector<std::string>{"release", "kill " + std::to_string(third)}));
  EXPECT_EQ(context_.inputFlags & 1, 0u);
  ASSERT_EQ(kTextType.methods.construct(&instance_, &context_, Chunk(), 0), kSuccess);
  context_.window = nullptr;
}

// The written RTF read back by unrtf and by LibreOffice: the same text, with the bold words bold.
TEST_F(TextEditingTest, WrittenRtfReadByOtherTools) {
  const bool unrtf = std::system("command -v unrtf >/dev/null 2>&1") == 0;
  const bool soffice = std::system("command -v soffice >/dev/null 2>&1") == 0;
  if (!unrtf && !soffice) GTEST_SKIP() << "neither unrtf nor LibreOffice is installed";
  Begin("Plain start");
  Play("<E> <b>bold<p> and<N>next line");
  const fs::path folder = fs::temp_directory_path() / ("sandrel_edit_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  WriteFileBytes(folder / "edited.rtf", Rtf());
  if (unrtf) {
    const std::string out = (folder / "unrtf.html").string();
    ASSERT_EQ(
        std::system(("unrtf --html '" + (folder / "edited.rtf").string() + "' > '" + out + "' 2>/dev/null").c_str()),
        0);
    // unrtf's HTML with every tag but bold's left out.
    const std::string html = std::regex_replace(ReadFileString(out), std::regex("<(?!/?b>)[^>]*>|<b></b>"), "");
    EXPECT_NE(html.find("<b>bold</b>"), std::string::npos) << html;
    EXPECT_NE(html.find("Plain start"), std::string::npos) << html;
    EXPECT_NE(html.find("next line"), std::string::npos) << html;
  }
  if (soffice) {
    const std::string command = "cd '" + folder.string() + "' && HOME='" + folder.string() + "' " + kToolDeadline +
                                "soffice --headless -env:UserInstallation=file://" + folder.string() +
                                "/profile --convert-to txt:Text --outdir . edited.rtf >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string text = ReadFileString(folder / "edited.txt");
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    std::string lines;
    for (char c : text) lines += c == '\r' ? '\n' : c;
    EXPECT_NE(lines.find("Plain start bold and\n"), std::string::npos) << lines;
    EXPECT_NE(lines.find("next line"), std::string::npos) << lines;
  }
  std::error_code error;
  fs::remove_all(folder, error);
}

}  // namespace
