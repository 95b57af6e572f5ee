// An editing host over real windows (under Wine): a presentation shown in a window as a host program
// shows it (presentation kind 4, the page size from the host), editing begun on its text element through
// the element's edit interface, clicks and keys sent through the window procedure, the result read back
// as RTF. Checks the edited text and its bold run, the system caret at the measured glyph advances, and
// the window's pixels after editing against the same RTF loaded fresh into the element.
//
// With SANDREL_EDIT_SHOTS naming a folder, the window before and after the edit is written there as
// before.bmp and after.bmp (the demo shows them).
#include <windows.h>

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/memblock.h"
#include "engine/element_tree.h"
#include "engine/engine.h"
#include "engine/presentation.h"
#include "engine/text_edit.h"
#include "engine/text_element.h"
#include "engine/view.h"
#include "engine/win/engine_platform_win.h"
#include "engine/win/player_platform_win.h"
#include "engine/window_proc.h"
#include "qdk/qdk.h"
#include "render/rtf.h"
#include "render/text_draw.h"
#include "tests/engine/player_win/presentation_window.h"
#include "tests/support/files.h"
#include "tests/support/owned_block.h"
#include "tests/support/wait.h"
#include "tools/mkqdk/mkqdk.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tools;
using namespace tests;

namespace {

constexpr int kWidth = 320;
constexpr int kHeight = 120;
const char kFont[] = "Z:/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The page size the host gives its presentation.
int32_t HostInfo(void*, PresentationInfo* info) {
  info->width = kWidth;
  info->height = kHeight;
  return 1;
}

// A 24-bit bottom-up BMP of 32-bit pixels.
void WriteBmp(const std::string& path, const std::vector<uint32_t>& pixels, int width, int height) {
  const int pitch = (width * 3 + 3) & ~3;
  std::string bytes(54 + pitch * height, '\0');
  auto put32 = [&](size_t at, uint32_t v) { std::memcpy(&bytes[at], &v, 4); };
  bytes[0] = 'B', bytes[1] = 'M';
  put32(2, static_cast<uint32_t>(bytes.size()));
  put32(10, 54);
  put32(14, 40);
  put32(18, static_cast<uint32_t>(width));
  put32(22, static_cast<uint32_t>(height));
  bytes[26] = 1;
  bytes[28] = 24;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const uint32_t p = pixels[static_cast<size_t>(y) * width + x];
      char* out = &bytes[54 + static_cast<size_t>(height - 1 - y) * pitch + x * 3];
      out[0] = static_cast<char>(p & 0xFF), out[1] = static_cast<char>((p >> 8) & 0xFF),
      out[2] = static_cast<char>((p >> 16) & 0xFF);
    }
  }
  WriteFileBytes(path, bytes);
}

StatusCode ReadForMkqdk(const char* name, void** block, uint32_t* size) {
  const std::vector<uint8_t> bytes = ReadFileBytes(name);
  if (bytes.empty() || (*block = OwnAllocMem(static_cast<uint32_t>(bytes.size()))) == nullptr) return kFail;
  std::memcpy(*block, bytes.data(), bytes.size());
  *size = static_cast<uint32_t>(bytes.size());
  return kSuccess;
}

int32_t FindText(ElementInstance* instance, int32_t, void* user) {
  if (instance->tag != kTagTEXT) return 1;
  *static_cast<ElementInstance**>(user) = instance;
  return 0;
}

class TextEditHostTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (GetSystemMetrics(SM_CXSCREEN) <= 0) GTEST_SKIP() << "no display";
    if (GetFileAttributesA(kFont) == INVALID_FILE_ATTRIBUTES) GTEST_SKIP() << "fonts-dejavu-core is not installed";
    InstallPlayerEngine();
    AttachModule(GetModuleHandleA(nullptr), 1);
    platform_ = Win32Platform();
    platform_.hostDisplayInfo = HostInfo;
    SetEnginePlatform(&platform_);
    StartEngine();
    const std::string description = std::string("presentation\n width 320\n height 120\n bgcolor 0xFFFFFF\n embed ") +
                                    "DejaVuSans.ttf \"" + kFont +
                                    "\"\npage One\nelement TEXT\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n"
                                    " texts 22 \"Hello world\"\n textfont 20 \"DejaVu Sans\"\n dword 13 1\n";
    std::string error;
    ASSERT_EQ(BuildPresentationFromText(description, "", ReadForMkqdk, file_.Address(), &error), kSuccess) << error;
    // A file of its own: the engine reads the embedded font from the presentation's file.
    char folder[MAX_PATH] = {};
    ASSERT_GT(GetTempPathA(MAX_PATH, folder), 0u);
    path_ = std::string(folder) + "sandrel_edit_host_" + std::to_string(GetCurrentProcessId()) + ".qdk";
    ASSERT_TRUE(WriteFileBytes(path_, std::string_view(static_cast<const char*>(file_.Get()), OwnMemSize(file_))));
    g_context = OpenPresentation(kSourcePlainFile, path_.c_str());
    ASSERT_NE(g_context, nullptr);
    WNDCLASSA wc{};
    wc.lpfnWndProc = PresentationTestWndProc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "Sandrel editing host test";
    RegisterClassA(&wc);
    window_ = CreateWindowExA(WS_EX_TOPMOST, wc.lpszClassName, "editing host", WS_POPUP, 20, 20, kWidth, kHeight,
                              nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(window_, nullptr);
    g_context->window = window_;
    ASSERT_EQ(CreateWindowView(g_context, window_, &view_), kSuccess);
    ASSERT_EQ(AttachPresentation(g_context, g_context->presentationChunk, nullptr), kSuccess);
    ShowWindow(window_, SW_SHOWNORMAL);
    UpdateWindow(window_);
    DispatchPresentationMessages();
    // From here on the presentation is the host's: the mouse edits.
    g_context->source = kSourceHosted;
    ForEachElement(g_context, FindText, &text_, kLayerAll);
    ASSERT_NE(text_, nullptr);
    void* object = nullptr;
    ASSERT_EQ(text_->methods->queryInterface(text_, kTextEditInterfaceNumber, &object), kSuccess);
    edit_ = static_cast<TextEditInterface*>(object);
  }

  void TearDown() override {
    if (edit_ != nullptr) edit_->table->release(edit_);
    if (g_context != nullptr) g_context->source = kSourcePlainFile;
    if (window_ != nullptr) DestroyWindow(window_);
    g_context = nullptr;
    SetEnginePlatform(&Win32Platform());
    if (!path_.empty()) DeleteFileA(path_.c_str());
  }

  TextState* State() { return static_cast<TextState*>(text_->typeState); }

  // A message as the window receives it, with the pointer of the last one.
  void Send(UINT message, WPARAM wParam, LPARAM lParam, int x = 0, int y = 0) {
    POINT p{x, y};
    ClientToScreen(window_, &p);
    g_last = LoopMessage{};
    g_last.window = window_;
    g_last.message = message;
    g_last.x = p.x;
    g_last.y = p.y;
    SendMessageA(window_, message, wParam, lParam);
  }
  void Key(WPARAM key) { Send(WM_KEYDOWN, key, 1); }
  void KeyUp(WPARAM key) { Send(WM_KEYUP, key, 0xC0000001); }
  void Type(const char* text) {
    for (const char* c = text; *c != 0; ++c) Send(WM_CHAR, static_cast<uint8_t>(*c), 1);
  }

  std::string Rtf() {
    void* block = nullptr;
    EXPECT_EQ(edit_->table->getTextRtf(edit_, &block), kSuccess);
    std::string out = block != nullptr ? static_cast<const char*>(block) : "";
    OwnFreeMem(block);
    return out;
  }

  EnginePlatform platform_;
  OwnedBlock file_;
  std::string path_;
  HWND window_ = nullptr;
  ViewSurface* view_ = nullptr;
  ElementInstance* text_ = nullptr;
  TextEditInterface* edit_ = nullptr;
};

TEST_F(TextEditHostTest, ClicksAndKeysThroughTheWindow) {
  const std::vector<uint32_t> before = ViewPixelsAs32(view_);
  ASSERT_EQ(edit_->table->beginEdit(edit_, g_context, 0, 0), kSuccess);
  const TextState* state = State();
  EXPECT_NE(state->editTimer, 0u);  // the edit timer repaints while the text is edited
  const TextRun* run = RichTextRunAt(&state->document, 0);
  ASSERT_NE(run, nullptr);
  ASSERT_NE(run->font, nullptr);
  int32_t advances[16] = {};
  TextExtent extent{};
  ASSERT_EQ(MeasureTextAnsi(nullptr, run->font, "Hello world", 11, advances, &run->format, &extent), kSuccess);
  int32_t hello = 0;
  for (int i = 0; i < 5; ++i) hello += advances[i];
  const int32_t helloX = state->textRect.x + ((run->x + 128) >> 8) + ((hello + 128) >> 8);
  const int32_t lineY = state->textRect.y + 4;

  // A click just right of "Hello": the caret there, at the measured advances. The window holds the
  // mouse while the button is down.
  Send(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(helloX + 1, lineY), helloX + 1, lineY);
  EXPECT_EQ(GetCapture(), window_);
  Send(WM_LBUTTONUP, 0, MAKELPARAM(helloX + 1, lineY), helloX + 1, lineY);
  EXPECT_EQ(GetCapture(), nullptr);
  EXPECT_EQ(state->caret.offset, 5u);
  POINT caret{};
  ASSERT_TRUE(GetCaretPos(&caret));
  EXPECT_EQ(caret.x, helloX);
  EXPECT_EQ(caret.y, state->textRect.y + static_cast<int32_t>(std::lround(run->y)));

  // "," typed; Shift+End selects " world", bold on, typed over: " there" in bold.
  Type(",");
  Key(VK_SHIFT);
  Key(VK_END);
  KeyUp(VK_SHIFT);
  CharFormat bold{};
  bold.mask = kEffectBold;
  bold.effects = kEffectBold;
  ASSERT_EQ(edit_->table->setCharFormat(edit_, g_context, &bold), kSuccess);
  Type(" there");
  Key(VK_HOME);
  Key(VK_DELETE);
  Type("J");
  DispatchPresentationMessages();

  const std::string rtf = Rtf();
  RtfContext context{nullptr, 0};
  RichTextDocument document{};
  ASSERT_EQ(ParseRtf(&context, rtf.c_str(), static_cast<uint32_t>(rtf.size()), &document, nullptr), kRtfOk) << rtf;
  std::string text, marks;
  for (uint32_t i = 0; i < RichTextRunCount(&document); ++i) {
    const TextRun* r = RichTextRunAt(&document, i);
    const char* bytes = RichTextRunText(&document, r);
    if (bytes == nullptr || (r->format.effects & (kRunEndOfText | kRunParagraphEnd)) != 0) continue;
    text.append(bytes, r->textLength);
    marks.append(r->textLength, (r->format.effects & kEffectBold) != 0 ? 'B' : '-');
  }
  FreeRichText(&document);
  EXPECT_EQ(text, "Jello, there");
  EXPECT_EQ(marks, "------BBBBBB");

  int32_t modified = 0;
  ASSERT_EQ(edit_->table->endEdit(edit_, g_context, &modified), kSuccess);
  EXPECT_EQ(modified, 1);
  EXPECT_EQ(state->editTimer, 0u);
  EXPECT_TRUE(WaitUntil(
      "the edited text in the view", [&] { return ViewPixelsAs32(view_) != before; }, kPatience,
      DispatchPresentationMessages));
  const std::vector<uint32_t> after = ViewPixelsAs32(view_);

  // The same RTF loaded fresh: the element's text becomes the RTF, the element is built again from its
  // chunk as after a change of its text property, and the page is drawn again.
  edit_->table->release(edit_);
  edit_ = nullptr;
  OwnedBlock texts(CreateEmptyDesc());
  OwnedBlock value(MakeQdkText(rtf.c_str()));
  ASSERT_EQ(InsertDescParam(texts.Address(), 0, QdkValue(static_cast<const void*>(value)), kDescTexts), kSuccess);
  const uint32_t textMask = 1u << kTextTexts;
  ASSERT_EQ(text_->methods->propertyChanging(text_, g_context, textMask, 0), kSuccess);
  ASSERT_EQ(
      InsertTagParam(reinterpret_cast<void**>(&text_->chunk), kTextTexts, QdkValue(static_cast<const void*>(texts))),
      kSuccess);
  ASSERT_EQ(text_->methods->propertyChanged(text_, g_context, textMask, 0), kSuccess);
  EXPECT_EQ(State()->format, kTextFormatRtf);
  RedrawRect(g_context, 0, 0, &text_->rect);
  WaitUntil(
      "the fresh text drawn as the edited one", [&] { return ViewPixelsAs32(view_) == after; }, kPatience,
      DispatchPresentationMessages);
  const std::vector<uint32_t> fresh = ViewPixelsAs32(view_);
  if (const char* shots = std::getenv("SANDREL_EDIT_SHOTS")) {
    WriteBmp(std::string(shots) + "\\before.bmp", before, kWidth, kHeight);
    WriteBmp(std::string(shots) + "\\after.bmp", after, kWidth, kHeight);
    WriteBmp(std::string(shots) + "\\fresh.bmp", fresh, kWidth, kHeight);
    WriteFileBytes(std::string(shots) + "\\edited.rtf", rtf);
  }
  int32_t differing = 0;
  for (size_t i = 0; i < fresh.size(); ++i) differing += fresh[i] != after[i] ? 1 : 0;
  EXPECT_EQ(differing, 0);
}

}  // namespace
