// A keystroke in 5 KB of text in a TEXT element: the typed character (the edit, the run offsets and the
// layout of the edit step) and the element's redraw (the paint lays the text out again and draws it),
// then a Backspace the same way, so the text stays the same from one iteration to the next. The
// references: a fresh layout and drawing of the same text (TextHide and the paint), and the same two
// keystrokes in a small editor over FreeType (the text changed, its lines broken again at spaces with
// FreeType's advances, the visible lines drawn glyph by glyph into the same view): once loading and
// rendering every glyph (FT_Load_Glyph, FT_Render_Glyph) and once through FreeType's cache of glyph
// bitmaps (FTC_SBitCache). Debian's DejaVu Sans at 12 points in a 640 x 480 view. The ratios to report
// are keystroke / fresh layout and keystroke / FreeType (one iteration of the keystroke benchmarks is
// two keystrokes); the goal is a keystroke under 2 ms. The edit step without the redraw is measured on
// its own.
#include <benchmark/benchmark.h>
#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_CACHE_H
#include FT_ADVANCES_H

#include <algorithm>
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
const char kDejaVuSans[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr int32_t kPoints = 12;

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

// --- The FreeType editor ---

// One glyph drawn: its 8-bit coverage bitmap at a pixel position.
struct GlyphImage {
  const uint8_t* buffer;
  int32_t width, rows, pitch, left, top, advance;  // advance in 1/64 pixel
};

// The view, the text and the line breaking of the reference editor; the glyph source is FreeType's
// renderer or its bitmap cache.
class FreeTypeEditor {
 public:
  virtual ~FreeTypeEditor() = default;
  bool Open() {
    if (FT_Init_FreeType(&library_) != 0) return false;
    if (!OpenFace()) return false;
    text_ = FiveKilobytes();
    pixels_.assign(static_cast<size_t>(kW) * kH, 0xFFFFFF);
    return true;
  }
  // Types at a third of the text, or takes the character there away, then lays out and draws.
  void Keystroke(bool type) {
    const size_t at = text_.size() / 3;
    if (type) {
      text_.insert(at, 1, 'x');
    } else {
      text_.erase(at, 1);
    }
    LayOut();
    Draw();
  }

 protected:
  virtual bool OpenFace() = 0;
  virtual bool Glyph(uint32_t index, GlyphImage* image) = 0;
  virtual int32_t Advance(uint32_t index) = 0;  // 1/64 pixel
  virtual int32_t LineHeight() = 0;             // pixels
  virtual uint32_t GlyphIndex(char c) = 0;
  FT_Library library_ = nullptr;

 private:
  struct Line {
    size_t first, count;
  };
  // Lines broken at spaces (and at the paragraph ends) to the view's width.
  void LayOut() {
    lines_.clear();
    size_t start = 0, lastSpace = SIZE_MAX;
    int64_t width = 0, widthAtSpace = 0;
    for (size_t i = 0; i < text_.size(); ++i) {
      const char c = text_[i];
      if (c == '\r' || c == '\n') {
        lines_.push_back(Line{start, i - start});
        if (c == '\r' && i + 1 < text_.size() && text_[i + 1] == '\n') ++i;
        start = i + 1;
        width = 0;
        lastSpace = SIZE_MAX;
        continue;
      }
      width += Advance(GlyphIndex(c));
      if (c == ' ') {
        lastSpace = i;
        widthAtSpace = width;
      } else if (width > int64_t{kW} * 64 && lastSpace != SIZE_MAX) {
        lines_.push_back(Line{start, lastSpace - start});
        start = lastSpace + 1;
        width -= widthAtSpace;
        lastSpace = SIZE_MAX;
      }
    }
    lines_.push_back(Line{start, text_.size() - start});
  }
  // The background, then the visible lines glyph by glyph, black blended by coverage.
  void Draw() {
    std::fill(pixels_.begin(), pixels_.end(), 0xFFFFFF);
    const int32_t height = LineHeight();
    int32_t baseline = height * 4 / 5;
    for (const Line& line : lines_) {
      if (baseline - height >= kH) break;
      int64_t pen = 0;
      for (size_t i = line.first; i < line.first + line.count; ++i) {
        GlyphImage g{};
        if (!Glyph(GlyphIndex(text_[i]), &g)) continue;
        Blend(g, static_cast<int32_t>(pen >> 6) + g.left, baseline - g.top);
        pen += g.advance;
      }
      baseline += height;
    }
    benchmark::DoNotOptimize(pixels_.data());
  }
  void Blend(const GlyphImage& g, int32_t x0, int32_t y0) {
    for (int32_t y = std::max(0, -y0); y < g.rows && y0 + y < kH; ++y) {
      const uint8_t* row = g.buffer + static_cast<ptrdiff_t>(y) * g.pitch;
      uint32_t* out = pixels_.data() + static_cast<size_t>(y0 + y) * kW;
      for (int32_t x = std::max(0, -x0); x < g.width && x0 + x < kW; ++x) {
        const uint32_t a = row[x];
        if (a == 0) continue;
        const uint32_t p = out[x0 + x];
        const uint32_t keep = 255 - a;
        out[x0 + x] =
            (((p >> 16 & 0xFF) * keep / 255) << 16) | (((p >> 8 & 0xFF) * keep / 255) << 8) | ((p & 0xFF) * keep / 255);
      }
    }
  }
  std::string text_;
  std::vector<Line> lines_;
  std::vector<uint32_t> pixels_;
};

// Every glyph loaded and rendered when it is drawn, advances from FT_Get_Advance.
class FreeTypeRenderEditor final : public FreeTypeEditor {
 public:
  ~FreeTypeRenderEditor() override {
    if (face_ != nullptr) FT_Done_Face(face_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }

 private:
  bool OpenFace() override {
    return FT_New_Face(library_, kDejaVuSans, 0, &face_) == 0 && FT_Set_Char_Size(face_, 0, kPoints * 64, 96, 96) == 0;
  }
  uint32_t GlyphIndex(char c) override { return FT_Get_Char_Index(face_, static_cast<uint8_t>(c)); }
  int32_t Advance(uint32_t index) override {
    FT_Fixed advance = 0;
    FT_Get_Advance(face_, index, FT_LOAD_NO_HINTING, &advance);
    return static_cast<int32_t>(advance >> 10);  // 16.16 to 26.6
  }
  int32_t LineHeight() override { return static_cast<int32_t>(face_->size->metrics.height >> 6); }
  bool Glyph(uint32_t index, GlyphImage* image) override {
    if (FT_Load_Glyph(face_, index, FT_LOAD_NO_HINTING) != 0 ||
        FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL) != 0) {
      return false;
    }
    const FT_GlyphSlot s = face_->glyph;
    *image = GlyphImage{s->bitmap.buffer,
                        static_cast<int32_t>(s->bitmap.width),
                        static_cast<int32_t>(s->bitmap.rows),
                        s->bitmap.pitch,
                        s->bitmap_left,
                        s->bitmap_top,
                        static_cast<int32_t>(s->advance.x)};
    return true;
  }
  FT_Face face_ = nullptr;
};

// Glyph bitmaps and advances from FreeType's cache (FTC_SBitCache over an FTC_Manager).
class FreeTypeCacheEditor final : public FreeTypeEditor {
 public:
  ~FreeTypeCacheEditor() override {
    if (manager_ != nullptr) FTC_Manager_Done(manager_);
    if (library_ != nullptr) FT_Done_FreeType(library_);
  }

 private:
  static FT_Error Requester(FTC_FaceID, FT_Library library, FT_Pointer, FT_Face* face) {
    return FT_New_Face(library, kDejaVuSans, 0, face);
  }
  bool OpenFace() override {
    if (FTC_Manager_New(library_, 0, 0, 0, Requester, nullptr, &manager_) != 0 ||
        FTC_SBitCache_New(manager_, &sbits_) != 0 || FTC_CMapCache_New(manager_, &cmaps_) != 0) {
      return false;
    }
    type_.face_id = reinterpret_cast<FTC_FaceID>(1);
    type_.width = type_.height = kPoints * 96 / 72;
    type_.flags = FT_LOAD_NO_HINTING | FT_LOAD_RENDER;
    FTC_ScalerRec scaler{
        type_.face_id, static_cast<FT_UInt>(kPoints * 64), static_cast<FT_UInt>(kPoints * 64), 0, 96, 96};
    FT_Size size = nullptr;
    if (FTC_Manager_LookupSize(manager_, &scaler, &size) != 0) return false;
    lineHeight_ = static_cast<int32_t>(size->metrics.height >> 6);
    return true;
  }
  uint32_t GlyphIndex(char c) override {
    return FTC_CMapCache_Lookup(cmaps_, type_.face_id, -1, static_cast<uint8_t>(c));
  }
  int32_t Advance(uint32_t index) override {
    FTC_SBit sbit = nullptr;
    return FTC_SBitCache_Lookup(sbits_, &type_, index, &sbit, nullptr) == 0 ? sbit->xadvance * 64 : 0;
  }
  int32_t LineHeight() override { return lineHeight_; }
  bool Glyph(uint32_t index, GlyphImage* image) override {
    FTC_SBit sbit = nullptr;
    if (FTC_SBitCache_Lookup(sbits_, &type_, index, &sbit, nullptr) != 0) return false;
    *image =
        GlyphImage{sbit->buffer, sbit->width, sbit->height, sbit->pitch, sbit->left, sbit->top, sbit->xadvance * 64};
    return true;
  }
  FTC_Manager manager_ = nullptr;
  FTC_SBitCache sbits_ = nullptr;
  FTC_CMapCache cmaps_ = nullptr;
  FTC_ImageTypeRec type_{};
  int32_t lineHeight_ = 0;
};

template <typename Editor>
void BM_KeystrokeFreeTypeT(benchmark::State& state) {
  Editor editor;
  if (!editor.Open()) {
    state.SkipWithError("DejaVu Sans or FreeType could not be set up");
    return;
  }
  for (auto _ : state) {
    editor.Keystroke(true);
    editor.Keystroke(false);
  }
  state.SetItemsProcessed(state.iterations() * 2);
}
void BM_KeystrokeFreeType(benchmark::State& state) { BM_KeystrokeFreeTypeT<FreeTypeRenderEditor>(state); }
void BM_KeystrokeFreeTypeCache(benchmark::State& state) { BM_KeystrokeFreeTypeT<FreeTypeCacheEditor>(state); }
BENCHMARK(BM_KeystrokeFreeType)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_KeystrokeFreeTypeCache)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
