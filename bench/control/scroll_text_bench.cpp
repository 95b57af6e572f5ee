// A scrolling-text frame: the element's rectangle (480 x 40 pixels of a 640 x 480 32-bit view) filled
// with its background, the visible run of a 20-point DejaVu Sans text drawn at its place and the
// border drawn, as the scroll thread does once per frame (the copy to the window is the system's).
// The reference: cairo drawing the same rectangle and text with FreeType's rendering of the same
// font into the same pixels. The goal is a frame under 2 ms. Needs fonts-dejavu-core.
#include <benchmark/benchmark.h>
#include <cairo-ft.h>
#include <cairo.h>
#include <ft2build.h>
#include FT_FREETYPE_H

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "base/memblock.h"
#include "control/scroll_text.h"
#include "engine/build.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "qdk/qdk.h"
#include "render/font_manager.h"
#include "render/raster.h"

namespace {

constexpr char kFontFolder[] = "/usr/share/fonts/truetype/dejavu/";
constexpr char kFontFile[] = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
constexpr char kText[] = "Sandrel: a scrolling text that runs through its element like a ticker, frame by frame";
constexpr int32_t kViewWidth = 640, kViewHeight = 480;
constexpr engine::PixelRect kElement{80, 200, 480, 40};
constexpr int32_t kPoints = 20;

class DejaVuLister final : public render::FontFolderLister {
 public:
  bool ProgramFontFolder(char* buffer, uint32_t size) const override {
    // sizeof counts the closing zero, so the 33 characters need 34 bytes. A smaller buffer is
    // refused before anything is written, and the copy carries its own terminator.
    if (sizeof(kFontFolder) > size) return false;
    std::memcpy(buffer, kFontFolder, sizeof(kFontFolder));
    return true;
  }
  // No system folder is offered, so the one folder this lister names is the DejaVu folder above.
  bool SystemFontFolder(char*, uint32_t) const override { return false; }
  void ForEachFontFile(const char* folder, base::FileCallback callback, void* user) const override {
    render::SystemFontFolderLister()->ForEachFontFile(folder, callback, user);
  }
};

// The members point at one another: view.bits into pixels, context.view at view, instance.chunk at
// the block in chunk. A Scene must therefore stay where it was built, and pixels must not be
// resized afterwards.
struct Scene {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(size_t{kViewWidth} * kViewHeight, 0xFFFFFF);
  engine::ViewSurface view;
  engine::PresentationContext context;
  void* appl = nullptr;
  void* chunk = nullptr;
  engine::ElementInstance instance;
  DejaVuLister lister;
  bool ready = false;

  Scene() {
    engine::SetEngineBuild(engine::EngineBuild::kControl);
    engine::CreateDrawingLock();
    render::CreateRasterTables();
    // On failure ready stays false and no element is constructed. The pixel memory already exists
    // by then, and it is the one part of the scene that the cairo benchmark uses.
    if (render::InitFonts(&lister) != base::kSuccess) return;
    view.bits = reinterpret_cast<uint8_t*>(pixels.data());
    view.rect = engine::PixelRect{0, 0, kViewWidth, kViewHeight};
    // Rows lie without padding: 640 pixels of 4 bytes make a pitch of 2560, which matches the
    // layout of the vector.
    view.pitch = kViewWidth * 4;
    view.bitsPerPixel = 32;
    view.bytesPerPixel = 4;
    context.view = &view;
    context.source = engine::kSourceControlFile;
    qdk::CreateQdkObject(qdk::kTagAPPL, &appl);
    qdk::InsertTagParam(&appl, qdk::ids::kApplPageWidth, qdk::QdkValue(uint32_t{kViewWidth}));
    qdk::InsertTagParam(&appl, qdk::ids::kApplPageWidth + 1, qdk::QdkValue(uint32_t{kViewHeight}));
    context.presentationChunk = static_cast<qdk::QdkObject*>(appl);
    qdk::CreateQdkObject(qdk::kTagSCRO, &chunk);
    // The descriptors are filled from the inside out: the text goes into its list before the list
    // goes into the chunk, and the size and face name go into the font descriptor before that
    // does.
    void* texts = qdk::CreateEmptyDesc();
    void* text = qdk::MakeQdkText(kText);
    qdk::InsertDescParam(&texts, 0, qdk::QdkValue(static_cast<const void*>(text)), qdk::kDescTexts);
    qdk::InsertTagParam(&chunk, qdk::ids::kScroTexts, qdk::QdkValue(static_cast<const void*>(texts)));
    void* font = qdk::CreateEmptyDesc();
    void* face = qdk::MakeQdkText("DejaVu Sans");
    qdk::InsertDescParam(&font, 0, qdk::QdkValue(uint32_t{kPoints}), qdk::kDescFont);
    qdk::InsertDescParam(&font, 1, qdk::QdkValue(static_cast<const void*>(face)), qdk::kDescFont);
    qdk::InsertTagParam(&chunk, qdk::ids::kScroFont, qdk::QdkValue(static_cast<const void*>(font)));
    for (void* p : {texts, text, font, face}) base::OwnFreeMem(p);
    instance.tag = qdk::kTagSCRO;
    instance.shape = render::kShapeRect;
    instance.rect = kElement;
    instance.flags = engine::kElemShown | engine::kElemConstructed;
    // Taken only after the last insert, because the insert calls receive the address of the chunk
    // pointer and may change it.
    instance.chunk = static_cast<qdk::QdkObject*>(chunk);
    const engine::ElementMethods& m = control::ScrollTextElementType().methods;
    m.construct(&instance, &context, instance.chunk, 0);
    m.paint(&instance, &context, instance.chunk, &view, view.rect);  // the thread's copy of the element
    // The order of the test matters: the run is prepared only when construct has found a font.
    ready = State()->font != nullptr && control::PrepareScrollRun(State());
  }
  control::ScrollTextState* State() { return static_cast<control::ScrollTextState*>(instance.typeState); }
};

// The scene is built on the first call and shared by both benchmarks, so its setup stays outside
// the timed loops.
Scene& TheScene() {
  static Scene scene;
  return scene;
}

void BM_ScrollTextFrame(benchmark::State& state) {
  Scene& scene = TheScene();
  if (!scene.ready) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  control::ScrollTextState* s = scene.State();
  // The library may call this function several times with different iteration counts. Resetting
  // the run makes each call start from the same place instead of where the last one stopped.
  s->run = control::FirstScrollRun(s->length, kElement.width, s->speed);
  for (auto _ : state) {
    // A true result starts the text over with a fresh first run, so the loop can go on for any
    // number of iterations.
    if (control::DrawScrollFrame(s)) s->run = control::FirstScrollRun(s->length, kElement.width, s->speed);
    benchmark::DoNotOptimize(scene.pixels.data());
  }
}

// cairo: the same rectangle filled, the same text from the same place through FreeType, clipped.
void BM_ScrollTextFrameCairo(benchmark::State& state) {
  Scene& scene = TheScene();
  FT_Library library;
  FT_Face face;
  if (FT_Init_FreeType(&library) != 0 || FT_New_Face(library, kFontFile, 0, &face) != 0) {
    state.SkipWithError("DejaVu Sans is not installed");
    return;
  }
  // RGB24 keeps each pixel in 32 bits with the top byte unused, so cairo can draw straight into
  // the scene's pixels with the same 2560-byte rows.
  cairo_surface_t* surface =
      cairo_image_surface_create_for_data(reinterpret_cast<unsigned char*>(scene.pixels.data()), CAIRO_FORMAT_RGB24,
                                          kViewWidth, kViewHeight, kViewWidth * 4);
  cairo_t* cr = cairo_create(surface);
  cairo_font_face_t* cairoFace = cairo_ft_font_face_create_for_ft_face(face, 0);
  cairo_set_font_face(cr, cairoFace);
  // Points become pixels at 96 dots per inch: 20 * 4 / 3 is about 26.7.
  cairo_set_font_size(cr, kPoints * 4.0 / 3.0);
  // The text starts just outside the right edge, at x = 80 + 480 = 560, and moves left from there.
  double offset = kElement.width;
  for (auto _ : state) {
    // A cairo clip can only shrink until the state is restored, so each frame sets its clip inside
    // a save and restore pair.
    cairo_save(cr);
    cairo_rectangle(cr, kElement.x, kElement.y, kElement.width, kElement.height);
    cairo_clip(cr);
    cairo_set_source_rgb(cr, 1, 1, 1);
    cairo_paint(cr);
    cairo_set_source_rgb(cr, 0, 0, 0);
    // The y given to cairo is the text's baseline: 200 + 24 = 224, within the element's rows 200
    // to 239.
    cairo_move_to(cr, kElement.x + offset, kElement.y + 24);
    cairo_show_text(cr, kText);
    cairo_restore(cr);
    // Finishes any pending drawing into the pixel memory, so that its cost falls within the frame.
    cairo_surface_flush(surface);
    // One pixel per frame from 480 down to -1501, then back to 480: a cycle of 1982 frames. Frames
    // in which the text is partly or wholly outside the clip count in the average too.
    offset = offset < -1500 ? kElement.width : offset - 1;
    benchmark::DoNotOptimize(scene.pixels.data());
  }
  // The cairo objects are released before the FreeType face they draw with, and the face before
  // its library.
  cairo_destroy(cr);
  cairo_surface_destroy(surface);
  cairo_font_face_destroy(cairoFace);
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

BENCHMARK(BM_ScrollTextFrame)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ScrollTextFrameCairo)->Unit(benchmark::kMillisecond)->MinTime(1.0);

}  // namespace

BENCHMARK_MAIN();
