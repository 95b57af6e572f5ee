/*
 * Runs a whole presentation against a screen held in memory. BuildAndOpen turns a text description
 * into a block and opens it, ShowInWindow gives the context a view and attaches its start page,
 * SendToWindow feeds it messages, ViewPixel reads back what was drawn, and CloseInWindow undoes it
 * all. The platform callbacks reach the fake screen through one file-level pointer, so
 * FakeScreenPlatform has to run before a view is created.
 */
#include "tests/engine/engine_test_harness.h"

#include <gtest/gtest.h>

#include "base/byte_source.h"
#include "base/memblock.h"
#include "engine/appl_side.h"
#include "engine/element.h"
#include "engine/engine.h"
#include "engine/script_host.h"
#include "engine/tick_timer.h"
#include "engine/view_palette.h"
#include "engine/window_proc.h"
#include "render/raster.h"
#include "tools/mkqdk/mkqdk.h"

namespace engine {

namespace {
// Shared by the callbacks, which capture nothing: a second FakeScreenPlatform call redirects the
// tables made earlier to the new screen too.
FakeScreen* g_screen = nullptr;
}  // namespace

ViewPlatform FakeScreenPlatform(FakeScreen* screen) {
  g_screen = screen;
  ViewPlatform p;
  p.createMemoryDc = [](void*) -> void* { return reinterpret_cast<void*>(1); };
  p.screenBitsPerPixel = [](void*) -> uint32_t { return 32; };
  p.clientSize = [](void*, int32_t* w, int32_t* h) {
    *w = g_screen->clientW;
    *h = g_screen->clientH;
    return true;
  };
  p.createDib = [](void*, const ViewBitmapInfo* info, uint8_t** bits, void** previous) -> void* {
    // Handles count up from 1, so none is null and a freed one is not handed out again. The map
    // keeps its vectors in place, so *bits stays valid while other DIBs are added.
    void* handle = reinterpret_cast<void*>(static_cast<uintptr_t>(++g_screen->dibCounter));
    auto& memory = g_screen->dibs[handle];
    memory.assign(info->imageSize, 0);
    *bits = memory.data();
    *previous = nullptr;
    return handle;
  };
  p.freeDib = [](void*, void* dib, void*) { g_screen->dibs.erase(dib); };
  p.copyToWindow = [](const ViewSurface*, const PixelRect& r, bool) { g_screen->presented.push_back(r); };
  return p;
}

void RemoveEngineTables() {
  SetViewPlatform(nullptr);
  SetWindowPlatform(nullptr);
  SetPalettePlatform(nullptr);
  SetEnginePlatform(nullptr);
  SetControlServices(nullptr);
  SetScriptRuns(nullptr);
  SetElementTables(nullptr);
  SetTickTimers(nullptr);
}

PresentationContext* BuildAndOpen(const std::string& description, tests::OwnedBlock* file, uint32_t source) {
  std::string error;
  void* built = nullptr;
  EXPECT_EQ(tools::BuildPresentationFromText(description, "", nullptr, &built, &error), base::kSuccess) << error;
  file->Reset(built);
  if (built == nullptr) return nullptr;
  PresentationContext* context =
      OpenPresentationFromSource(source, new base::MemoryByteSource(built, base::OwnMemSize(built)), "t.qdk");
  EXPECT_NE(context, nullptr);
  return context;
}

bool ShowInWindow(PresentationContext* context, void* window, bool attach) {
  ViewSurface* view = nullptr;
  base::StatusCode created = CreateWindowView(context, window, &view);
  EXPECT_EQ(created, base::kSuccess);
  // Without attach the result is that of creating the view alone.
  if (created != base::kSuccess || !attach) return created == base::kSuccess;
  base::StatusCode attached = AttachPresentation(context, context->presentationChunk, nullptr);
  EXPECT_EQ(attached, base::kSuccess);
  return attached == base::kSuccess;
}

void CloseInWindow(PresentationContext** context, void* window) {
  if (*context == nullptr) return;
  // Each of these steps still needs the context, so closing it comes last.
  LeavePresentation(*context);
  DestroyView(*context, window);
  ForgetElementWalks(*context);
  ClosePresentation(*context);
  *context = nullptr;
}

intptr_t SendToWindow(PresentationContext* context, void* window, uint32_t message, uintptr_t wParam, intptr_t lParam,
                      int32_t x, int32_t y) {
  LoopMessage m;
  m.window = window;
  m.message = message;
  m.wParam = wParam;
  m.lParam = lParam;
  m.x = x;
  m.y = y;
  return PresentationWndProc(context, window, message, wParam, lParam, &m);
}

void MakePixelsView(ViewSurface* view, std::vector<uint32_t>* pixels, int32_t width, int32_t height, uint32_t fill) {
  pixels->assign(static_cast<size_t>(width) * height, fill);
  // The view borrows the vector's storage: growing or reassigning *pixels later leaves bits
  // dangling. Rows are packed without padding, so a width of 240 gives a pitch of 960.
  view->bits = reinterpret_cast<uint8_t*>(pixels->data());
  view->rect = PixelRect{0, 0, width, height};
  view->pitch = width * 4;
  view->bitsPerPixel = 32;
  view->bytesPerPixel = 4;
  view->info.imageSize = static_cast<uint32_t>(width * height * 4);
}

uint32_t ViewPixel(const PresentationContext* context, int32_t x, int32_t y) {
  render::PixelSurface s = ViewPixels(context->view);
  return render::ReadSurfacePixel(&s, x, y);
}

}  // namespace engine
