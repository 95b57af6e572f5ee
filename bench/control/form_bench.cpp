// A keystroke in the control's edit field: the character typed through the window procedure, the
// field's text updated and its rectangle redrawn into the view and presented (a fake 32-bit screen),
// then Backspace the same way, so the text keeps its length. The reference on the same text in the
// same run: FreeType rendering each of the field's characters at the same size (the glyph work a
// text redraw needs). Goal: a keystroke (update and redraw) under 2 ms.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <string>

#include "base/os.h"
#include "control/control_types.h"
#include "control/form_control.h"
#include "engine/element_tree.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "engine/window_proc.h"
#include "render/font_manager.h"
#include "render/raster.h"
#include "tests/engine/engine_test_harness.h"
#include "tests/support/owned_block.h"

namespace {

constexpr char kFontFolder[] = "/usr/share/fonts/truetype/dejavu/";
constexpr char kFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kText[] = "Hallo Welt, dies ist ein Formular mit Text";
constexpr int32_t kPoints = 11;

class DejaVuFolder final : public render::FontFolderLister {
 public:
  bool ProgramFontFolder(char* buffer, uint32_t size) const override {
    if (sizeof kFontFolder > size) return false;
    std::memcpy(buffer, kFontFolder, sizeof kFontFolder);
    return true;
  }
  bool SystemFontFolder(char*, uint32_t) const override { return false; }
  void ForEachFontFile(const char* folder, base::FileCallback callback, void* user) const override {
    render::SystemFontFolderLister()->ForEachFontFile(folder, callback, user);
  }
};

int g_window;

struct Form {
  engine::FakeScreen screen;
  engine::ViewPlatform view{};
  DejaVuFolder fonts;
  tests::OwnedBlock file;
  engine::PresentationContext* context = nullptr;
  engine::ElementInstance* field = nullptr;

  Form() {
    screen.clientW = 640;
    screen.clientH = 480;
    view = engine::FakeScreenPlatform(&screen);
    engine::SetViewPlatform(&view);
    engine::SetElementTables(&control::ControlElementTables());
    render::CreateRasterTables();
    render::InitFonts(&fonts);
    context = engine::BuildAndOpen(std::string("presentation\n width 640\n height 480\n start S\npage S\n"
                                               "element UNIV\n left 0.0\n top 0.0\n width 1.0\n height 1.0\n"
                                               " bgcolor 0xFFFFFF\n"
                                               "element EFLD\n title f\n left 0.05\n top 0.1\n width 0.6\n"
                                               " height 0.07\n font 14 11 \"DejaVu Sans\"\n items 12 \"") +
                                       kText + "\"\n",
                                   &file);
    if (context == nullptr) return;
    context->window = &g_window;
    if (!engine::ShowInWindow(context, &g_window)) return;
    engine::ForEachElement(
        context,
        [](engine::ElementInstance* e, int32_t, void* user) {
          if (e->tag != qdk::kTagEFLD) return 1;
          *static_cast<engine::ElementInstance**>(user) = e;
          return 0;
        },
        &field, engine::kLayerAll);
    if (field != nullptr) control::SetFormFocus(context, field, 10000, 0);  // caret at the end
  }
};

Form& TheForm() {
  static Form form;
  return form;
}

void BM_EditFieldKeystroke(benchmark::State& state) {
  Form& form = TheForm();
  if (form.field == nullptr) {
    state.SkipWithError("the form could not be built (fonts-dejavu-core installed?)");
    return;
  }
  for (auto _ : state) {
    engine::SendToWindow(form.context, &g_window, engine::kWmChar, 'x', 0);
    engine::SendToWindow(form.context, &g_window, engine::kWmKeyDown, control::kKeyBack, 0);
    engine::SendToWindow(form.context, &g_window, engine::kWmKeyUp, control::kKeyBack, 0);
  }
  // Seconds per keystroke (a typed character or a Backspace).
  state.counters["per_keystroke"] =
      benchmark::Counter(2, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_EditFieldKeystroke)->Unit(benchmark::kMicrosecond);

// The reference: FreeType renders the field's characters at 11 points and 96 dots per inch, twice
// (a keystroke pair redraws the text twice).
void BM_FreeTypeFieldText(benchmark::State& state) {
  FT_Library library = nullptr;
  FT_Face face = nullptr;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFontFile, 0, &face) != 0) {
    state.SkipWithError("FreeType cannot open DejaVu Sans");
    return;
  }
  FT_Set_Char_Size(face, 0, kPoints * 64, 96, 96);
  const size_t length = std::strlen(kText);
  for (auto _ : state) {
    for (int pass = 0; pass < 2; ++pass) {
      for (size_t i = 0; i < length; ++i) {
        FT_Load_Char(face, static_cast<unsigned char>(kText[i]), FT_LOAD_RENDER | FT_LOAD_NO_HINTING);
        benchmark::DoNotOptimize(face->glyph->bitmap.buffer);
      }
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}
BENCHMARK(BM_FreeTypeFieldText)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
