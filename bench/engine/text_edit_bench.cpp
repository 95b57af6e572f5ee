// A keystroke in 5 KB of text in a TEXT element: the typed character (the edit, the run offsets and the
// layout of the edit step) and the element's redraw (the paint lays the text out again and draws it),
// then a Backspace the same way, so the text stays the same from one iteration to the next. The
// reference: a fresh layout and drawing of the same text (TextHide and the paint). Debian's DejaVu Sans
// at 12 points in a 640 x 480 view. The ratio to report is keystroke / fresh layout (one iteration of
// the keystroke benchmarks is two keystrokes); the goal is a keystroke under 2 ms. The edit step
// without the redraw is measured on its own: the drawing of the glyphs dominates the redraw.
#include <benchmark/benchmark.h>
#include <cstring>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "engine/presentation.h"
#include "engine/text_edit.h"
#include "engine/text_element.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/font_manager.h"
#include "render/raster.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;

namespace {

constexpr int32_t kW = 640, kH = 480;
const char kDejaVu[] = "/usr/share/fonts/truetype/dejavu/";

class DejaVuLister final : public FontFolderLister {
 public:
  bool ProgramFontFolder(char* buffer, uint32_t size) const override {
    if (sizeof(kDejaVu) > size) return false;
    std::memcpy(buffer, kDejaVu, sizeof(kDejaVu));
    return true;
  }
  bool SystemFontFolder(char*, uint32_t) const override { return false; }
  void ForEachFontFile(const char* folder, FileCallback callback, void* user) const override {
    SystemFontFolderLister()->ForEachFontFile(folder, callback, user);
  }
};

// About 5 KB of words in paragraphs of some 400 characters.
std::string FiveKilobytes() {
  static const char* const kWords[] = {"editing",   "text",  "in",         "place", "with",  "a",  "caret", "and",
                                       "selection", "typed", "characters", "lines", "break", "at", "spaces"};
  std::string text;
  for (size_t i = 0; text.size() < 5000; ++i) {
    text += kWords[(i * 7) % 15];
    text += (i % 60 == 59) ? "\r\n" : " ";
  }
  return text;
}

struct Fixture {
  DejaVuLister lister;
  std::vector<uint32_t> pixels;
  ViewSurface view;
  PresentationContext context;
  ElementInstance instance;
  void* chunk = nullptr;
  void* appl = nullptr;
  TextEditInterface* edit = nullptr;

  bool Open() {
    if (CreateRasterTables() != kSuccess || InitFonts(&lister) != kSuccess || kTextType.classInit() != kSuccess) {
      return false;
    }
    pixels.assign(static_cast<size_t>(kW) * kH, 0xFFFFFF);
    view.bits = reinterpret_cast<uint8_t*>(pixels.data());
    view.rect = PixelRect{0, 0, kW, kH};
    view.pitch = kW * 4;
    view.bitsPerPixel = 32;
    view.bytesPerPixel = 4;
    view.info.imageSize = kW * kH * 4;
    context.view = &view;
    context.source = kSourceHosted;
    CreateQdkObject(kTagAPPL, &appl);
    InsertTagParam(&appl, kApplPageWidth, QdkValue(uint32_t{kW}));
    InsertTagParam(&appl, kApplPageWidth + 1, QdkValue(uint32_t{kH}));
    context.presentationChunk = static_cast<QdkObject*>(appl);
    CreateQdkObject(kTagTEXT, &chunk);
    void* texts = CreateEmptyDesc();
    void* value = MakeQdkText(FiveKilobytes().c_str());
    InsertDescParam(&texts, 0, QdkValue(static_cast<const void*>(value)), kDescTexts);
    InsertTagParam(&chunk, kTextTexts, QdkValue(static_cast<const void*>(texts)));
    OwnFreeMem(texts);
    OwnFreeMem(value);
    void* font = CreateEmptyDesc();
    void* face = MakeQdkText("DejaVu Sans");
    InsertDescParam(&font, 0, QdkValue(uint32_t{12}), kDescFont);
    InsertDescParam(&font, 1, QdkValue(static_cast<const void*>(face)), kDescFont);
    InsertTagParam(&chunk, kTextFont, QdkValue(static_cast<const void*>(font)));
    OwnFreeMem(font);
    OwnFreeMem(face);
    instance.tag = kTagTEXT;
    instance.chunk = static_cast<QdkObject*>(chunk);
    instance.rect = PixelRect{0, 0, kW, kH};
    if (kTextType.methods.construct(&instance, &context, instance.chunk, 0) != kSuccess || !Paint()) return false;
    void* object = nullptr;
    if (kTextType.methods.queryInterface(&instance, kTextEditInterfaceNumber, &object) != kSuccess) return false;
    edit = static_cast<TextEditInterface*>(object);
    // The caret in the middle of the text.
    const TextState* state = static_cast<TextState*>(instance.typeState);
    return edit->table->beginEdit(edit, &context, kW / 2, state->textRect.y + kH / 3) == kSuccess;
  }
  bool Paint() { return kTextType.methods.paint(&instance, &context, instance.chunk, &view, view.rect) == kSuccess; }
  ~Fixture() {
    if (edit != nullptr) edit->table->release(edit);
    if (instance.typeState != nullptr) {
      kTextType.methods.destruct(&instance, &context, instance.chunk);
      OwnFreeMem(instance.typeState);
    }
    OwnFreeMem(chunk);
    OwnFreeMem(appl);
    kTextType.classTerm();
    TermFonts();
    FreeRasterTables();
  }
};

bool OpenOrSkip(Fixture* f, benchmark::State& state) {
  if (f->Open()) return true;
  state.SkipWithError("the fonts or the text element could not be set up");
  return false;
}

void BM_Keystroke(benchmark::State& state) {
  Fixture f;
  if (!OpenOrSkip(&f, state)) return;
  for (auto _ : state) {
    kTextInput.character(&f.context, &f.instance, 'x', 0);
    f.Paint();
    kTextInput.keyDown(&f.context, &f.instance, kKeyBack, 0);
    f.Paint();
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_Keystroke)->Unit(benchmark::kMillisecond);

// The edit step alone (edit, run offsets, layout and caret), without the element's redraw.
void BM_KeystrokeWithoutRedraw(benchmark::State& state) {
  Fixture f;
  if (!OpenOrSkip(&f, state)) return;
  for (auto _ : state) {
    kTextInput.character(&f.context, &f.instance, 'x', 0);
    kTextInput.keyDown(&f.context, &f.instance, kKeyBack, 0);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_KeystrokeWithoutRedraw)->Unit(benchmark::kMillisecond);

void BM_FreshLayout(benchmark::State& state) {
  Fixture f;
  if (!OpenOrSkip(&f, state)) return;
  for (auto _ : state) {
    kTextType.methods.hide(&f.instance, &f.context, f.view.rect);
    f.Paint();
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FreshLayout)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
