// The palette host over the presentation's view: page sample, element walk, system palette, install.
#include "engine/view_palette.h"

#include <algorithm>
#include <cstring>

#include "engine/element_tree.h"
#include "engine/presentation.h"
#include "engine/view.h"

namespace engine {

// An element without a method table or without this slot counts as a no. `wants` starts at 0, so a
// method that reports success but writes no answer is a no as well.
bool ElementSuppliesPalette(ElementInstance* instance, PresentationContext* context) {
  if (instance == nullptr || instance->methods == nullptr || instance->methods->queryPalette == nullptr) return false;
  int32_t wants = 0;
  return instance->methods->queryPalette(instance, context, &wants) == base::kSuccess && wants != 0;
}

namespace {

const PalettePlatform kNoPalettePlatform{};
// Never null: it starts at the default table and SetPalettePlatform turns null back into it, so
// GetPalettePlatform can dereference it unchecked. The installed table is kept by address and must
// outlive its use.
const PalettePlatform* g_palettePlatform = &kNoPalettePlatform;

// Travels through the walk's untyped user pointer. `supplied` only ever goes from false to true,
// so one element that says yes decides the result whatever later ones answer.
struct PaletteQuery {
  PresentationContext* context;
  bool supplied;
};

// QueryElementPalette: every element is asked; the walk goes on to the end.
int32_t QueryElementPalette(ElementInstance* instance, int32_t, void* user) {
  auto* query = static_cast<PaletteQuery*>(user);
  if (ElementSuppliesPalette(instance, query->context)) query->supplied = true;
  return 1;
}

// The settings that change how a page paints (language slot, default font) go with the sample view.
void CopyViewSettings(const ViewSurface* from, ViewSurface* to) {
  to->language = from->language;
  to->hostNumber = from->hostNumber;
  to->fontSize = from->fontSize;
  std::memcpy(to->fontName, from->fontName, sizeof to->fontName);
}

}  // namespace

const PalettePlatform& GetPalettePlatform() { return *g_palettePlatform; }
void SetPalettePlatform(const PalettePlatform* platform) {
  g_palettePlatform = platform != nullptr ? platform : &kNoPalettePlatform;
}

uint32_t ViewPaletteHost::ViewBitsPerPixel() {
  // Without a view the depth is 0, which no real surface has.
  if (context_ == nullptr || context_->view == nullptr) return 0;
  return context_->view->bitsPerPixel;
}

bool ViewPaletteHost::QueryElementPalettes() {
  PaletteQuery query{context_, false};
  ForEachElement(context_, QueryElementPalette, &query, kLayerAll);
  return query.supplied;
}

base::StatusCode ViewPaletteHost::PaintPageSample(const render::PixelSurface& sample) {
  if (context_ == nullptr || context_->view == nullptr || sample.bits == nullptr) return base::kInvalidArg;
  ViewSurface* offscreen = nullptr;
  // Made before the context is touched, so a failure here needs no restoring.
  if (CreateOffscreenView(sample.width, sample.height, sample.bitsPerPixel, &offscreen) != base::kSuccess)
    return base::kFail;
  // PaintPageOnce gets only the context, so the target is changed by swapping the context's view
  // and source. Both are put back right after painting, with no return in between; otherwise the
  // context would keep a view that is freed below.
  ViewSurface* saved = context_->view;
  const uint32_t savedSource = context_->source;
  CopyViewSettings(saved, offscreen);
  context_->source = kSourceOffscreen;
  context_->view = offscreen;
  PaintPageOnce(context_);
  context_->view = saved;
  context_->source = savedSource;
  // The sample and the off-screen DIB have the same size and depth, so the same rows.
  const render::PixelSurface drawn = ViewPixels(offscreen);
  // The smaller pitch and the smaller height bound the copy, so neither buffer is overrun should
  // they differ. A 256-pixel row at 24 bits is 768 bytes. Row offsets are computed in 64 bits.
  const int32_t rowBytes = std::min(drawn.pitch, sample.pitch);
  for (int32_t y = 0; y < std::min(drawn.height, sample.height); ++y) {
    std::memcpy(sample.bits + int64_t{y} * sample.pitch, drawn.bits + int64_t{y} * drawn.pitch, rowBytes);
  }
  FreeOffscreenView(offscreen);
  return base::kSuccess;
}

base::StatusCode ViewPaletteHost::ReadSystemPalette(render::PaletteEntry entries[render::kPaletteEntries]) {
  if (context_ == nullptr || context_->view == nullptr) return base::kFail;
  // The default slot answers false, so without an installed platform this ends in kFail and the
  // entries are not written.
  return GetPalettePlatform().readSystemPalette(context_->view->window, entries) ? base::kSuccess : base::kFail;
}

base::StatusCode ViewPaletteHost::InstallPalette(const render::LogicalPalette& palette,
                                                 const uint32_t colorTable[render::kPaletteEntries]) {
  if (context_ == nullptr || context_->view == nullptr) return base::kInvalidArg;
  ViewSurface* view = context_->view;
  const PalettePlatform& platform = GetPalettePlatform();
  void* made = nullptr;
  if (!platform.createPalette(&palette, &made)) return base::kFail;  // the old palette and tables stay
  // The old handle, the new one and both colour tables change under one lock, so code that holds
  // the same lock cannot meet the new palette with the old colours.
  LockPresentation(context_);
  // Deletion goes through the view's platform table, not the palette one. `made` may be null after
  // a successful createPalette; the view then simply has no palette object.
  if (view->palette != nullptr) GetViewPlatform().deletePalette(view->palette);
  view->palette = made;
  std::memcpy(view->info.colors, colorTable, sizeof view->info.colors);
  // The DIB has a colour table of its own beside the one in `info`, and both must hold the same
  // colours. It is reached through the memory DC, and only when there is a DIB.
  if (view->dib != nullptr) platform.setDibColorTable(view->memoryDc, view->info.colors);
  UnlockPresentation(context_);
  return base::kSuccess;
}

void BuildViewPalette(PresentationContext* context) {
  // The host is just a wrapper around the context pointer, so one on the stack for the length of
  // the call is enough.
  ViewPaletteHost host(context);
  render::BuildPalette(&host, 0);
}

void UseViewSystemPalette(PresentationContext* context) {
  ViewPaletteHost host(context);
  render::UseSystemPalette(&host);
}

}  // namespace engine
