// Rendering for a hosting editor over real GDI (under Wine): a page rendered into a memory DC equals
// the view's own rendering of it pixel for pixel; a scaled rendering to half size keeps flat areas'
// colours; an element's bitmap shows the element over the whole bitmap; an off-screen view without a
// window never reaches a window.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "base/byte_source.h"
#include "base/memblock.h"
#include "engine/engine.h"
#include "engine/presentation.h"
#include "engine/view.h"
#include "engine/win/hosted_render_win.h"
#include "engine/win/player_platform_win.h"
#include "engine/window_proc.h"
#include "qdk/qdk.h"
#include "tests/support/owned_block.h"
#include "tools/mkqdk/mkqdk.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tools;
using namespace tests;

namespace {

const char kPages[] =
    "presentation\n width 64\n height 48\n bgcolor 0x101010\n"
    "page One\n"
    "element UNIV\n left 0.25\n top 0.25\n width 0.5\n height 0.5\n bgcolor 0xFF0000\n"
    "  border 0x100 0.03125 0x00FF00 0x0000FF\n";

// A 32-bit top-down DIB selected into a memory DC.
struct MemoryTarget {
  HDC dc = nullptr;
  HBITMAP dib = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
  int width = 0;
  int height = 0;
  MemoryTarget(int w, int h, uint32_t fill) : width(w), height(h) {
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof info.bmiHeader;
    info.bmiHeader.biWidth = w;
    info.bmiHeader.biHeight = -h;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    void* p = nullptr;
    dc = CreateCompatibleDC(nullptr);
    dib = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &p, nullptr, 0);
    bits = static_cast<uint32_t*>(p);
    old = SelectObject(dc, dib);
    for (int i = 0; i < w * h; ++i) bits[i] = fill;
  }
  ~MemoryTarget() {
    SelectObject(dc, old);
    DeleteObject(dib);
    DeleteDC(dc);
  }
  uint32_t At(int x, int y) const {
    GdiFlush();
    return bits[y * width + x] & 0xFFFFFF;
  }
};

uint32_t ViewAt(const ViewSurface* view, int x, int y) {
  const uint8_t* p = view->bits + y * view->pitch + x * view->bytesPerPixel;
  return (p[2] << 16) | (p[1] << 8) | p[0];
}

class HostedRenderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    InstallPlayerEngine();
    AttachModule(GetModuleHandleA(nullptr), 1);
    StartEngine();
    std::string error;
    ASSERT_EQ(BuildPresentationFromText(kPages, "", nullptr, file_.Address(), &error), kSuccess) << error;
    context_ = OpenPresentationFromSource(kSourcePlainFile, new MemoryByteSource(file_, OwnMemSize(file_)), "t.qdk");
    ASSERT_NE(context_, nullptr);
    // The view without a window: the page is painted, never presented.
    ASSERT_EQ(CreateOffscreenView(64, 48, 32, &view_), kSuccess);
    context_->view = view_;
    ASSERT_EQ(AttachPresentation(context_, context_->presentationChunk, nullptr), kSuccess);
    ASSERT_NE(CurrentPageElement(context_), nullptr);
    record_[1] = CurrentPageElement(context_)->chunk;
  }
  void TearDown() override {
    if (context_ != nullptr) {
      LeavePresentation(context_);
      ForgetElementWalks(context_);
      context_->view = nullptr;
      ClosePresentation(context_);
    }
    if (view_ != nullptr) FreeOffscreenView(view_);
    StopEngine();
  }
  OwnedBlock file_;
  PresentationContext* context_ = nullptr;
  ViewSurface* view_ = nullptr;
  void* record_[4] = {};
};

TEST_F(HostedRenderTest, PageIntoADcEqualsTheViewsOwnRendering) {
  EXPECT_EQ(ViewAt(view_, 20, 20), 0xFF0000u);
  MemoryTarget target(80, 60, 0x777777);
  ASSERT_EQ(RenderPageToDC(context_, record_, target.dc, 8, 6, 64, 48), kSuccess);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) ASSERT_EQ(target.At(x + 8, y + 6), ViewAt(view_, x, y)) << x << "," << y;
  }
  EXPECT_EQ(target.At(7, 5), 0x777777u);  // outside the rectangle: untouched
  EXPECT_EQ(target.At(72, 54), 0x777777u);
  // The context is as it was: its view, kind and current page.
  EXPECT_EQ(context_->view, view_);
  EXPECT_EQ(context_->source, uint32_t{kSourcePlainFile});
  EXPECT_NE(CurrentPageElement(context_), nullptr);

  void* notAPage[4] = {nullptr, context_->presentationChunk, nullptr, nullptr};
  EXPECT_EQ(RenderPageToDC(context_, notAPage, target.dc, 0, 0, 64, 48), kInvalidArg);
  EXPECT_EQ(RenderPageToDC(context_, nullptr, target.dc, 0, 0, 64, 48), kInvalidArg);
}

// A page the host hands over that is not built yet: built on copies from the record (the page chunk
// and the child records), rendered, and taken down again; the caller's chunks stay its own.
TEST_F(HostedRenderTest, UnbuiltPageFromItsRecordRendersLikeTheView) {
  ElementInstance* page = CurrentPageElement(context_);
  ElementInstance* element = FindElementBySequence(context_, page->sequence + 1);
  ASSERT_NE(element, nullptr);
  OwnedBlock pageChunk(CopyDataMem(page->chunk, 0, static_cast<int32_t>(QdkSizeOf(page->chunk))));
  OwnedBlock child(CopyDataMem(element->chunk, 0, static_cast<int32_t>(QdkSizeOf(element->chunk))));
  void* entry[3] = {nullptr, child, nullptr};
  OwnedBlock children(OwnAllocMem(sizeof entry));
  ASSERT_NE(children.Get(), nullptr);
  std::memcpy(children, entry, sizeof entry);
  void* record[4] = {nullptr, pageChunk, nullptr, children};
  uint32_t sequenceBefore = context_->currentPageSequence;

  MemoryTarget target(64, 48, 0x777777);
  ASSERT_EQ(RenderPageToDC(context_, record, target.dc, 0, 0, 64, 48), kSuccess);
  for (int y = 0; y < 48; ++y) {
    for (int x = 0; x < 64; ++x) ASSERT_EQ(target.At(x, y), ViewAt(view_, x, y)) << x << "," << y;
  }
  // Without its child record the page shows the presentation's background only.
  void* bare[4] = {nullptr, pageChunk, nullptr, nullptr};
  ASSERT_EQ(RenderPageToDC(context_, bare, target.dc, 0, 0, 64, 48), kSuccess);
  EXPECT_EQ(target.At(32, 24), 0x101010u);
  // The temporary page went away; the host's page is current again and the chunks are intact.
  EXPECT_EQ(context_->currentPageSequence, sequenceBefore);
  EXPECT_EQ(engine::FindElementByChunk(PresentationElement(context_)->typeState, pageChunk), nullptr);
  EXPECT_EQ(QdkTagOf(pageChunk), kTagSIDE);
  EXPECT_EQ(QdkTagOf(child), kTagUNIV);
}

TEST_F(HostedRenderTest, ScaledPageKeepsFlatColoursAtHalfSize) {
  MemoryTarget target(32, 24, 0);
  ASSERT_EQ(RenderPageScaled(context_, record_, target.dc, 0, 0, 32, 24), kSuccess);
  // The view's (x, y) lands at (x / 2, y / 2); inside flat areas halftone keeps the colour. Rows are
  // not upside down: the top-left background and the element's centre.
  EXPECT_EQ(target.At(1, 1), 0x101010u);
  EXPECT_EQ(target.At(16, 12), 0xFF0000u);
  EXPECT_EQ(target.At(30, 22), 0x101010u);
  EXPECT_EQ(target.At(12, 11), 0xFF0000u);
  EXPECT_EQ(target.At(5, 12), 0x101010u);
  // The view itself is untouched.
  EXPECT_EQ(ViewAt(view_, 20, 20), 0xFF0000u);
}

TEST_F(HostedRenderTest, ElementBitmapShowsTheElementAlone) {
  ElementInstance* page = CurrentPageElement(context_);
  ElementInstance* element = FindElementBySequence(context_, page->sequence + 1);
  ASSERT_NE(element, nullptr);
  HBITMAP bitmap = nullptr;
  ASSERT_EQ(RenderElementToBitmap(context_, element->chunk, 40, 20, &bitmap), kSuccess);
  ASSERT_NE(bitmap, nullptr);
  MemoryTarget target(40, 20, 0);
  HDC memory = CreateCompatibleDC(nullptr);
  HGDIOBJ old = SelectObject(memory, bitmap);
  BitBlt(target.dc, 0, 0, 40, 20, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  // The element sits at a quarter of the bitmap: (10,5)-(30,15), its fill red.
  EXPECT_EQ(target.At(20, 10), 0xFF0000u);
  EXPECT_EQ(target.At(2, 2), 0xFFFFFFu);  // the empty presentation's white around it
  EXPECT_EQ(ViewAt(view_, 20, 20), 0xFF0000u);
  // Without geometry the element covers the whole bitmap.
  OwnedBlock bare(CopyDataMem(element->chunk, 0, static_cast<int32_t>(QdkSizeOf(element->chunk))));
  for (uint32_t id : {kPropLeft, kPropTop, kPropWidth, kPropHeight, kPropBorder}) RemoveTagParam(bare.Address(), id);
  ASSERT_EQ(QueryTagParamExists(bare, kPropLeft), nullptr);
  ASSERT_EQ(RenderElementToBitmap(context_, bare, 40, 20, &bitmap), kSuccess);
  MemoryTarget whole(40, 20, 0);
  memory = CreateCompatibleDC(nullptr);
  old = SelectObject(memory, bitmap);
  BitBlt(whole.dc, 0, 0, 40, 20, memory, 0, 0, SRCCOPY);
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(bitmap);
  EXPECT_EQ(whole.At(0, 0), 0xFF0000u);
  EXPECT_EQ(whole.At(39, 19), 0xFF0000u);
  EXPECT_EQ(RenderElementToBitmap(context_, context_->presentationChunk, 40, 20, &bitmap), kInvalidArg);
  EXPECT_EQ(RenderElementToBitmap(context_, nullptr, 40, 20, &bitmap), kInvalidArg);
}

}  // namespace
