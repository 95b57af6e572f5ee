// The view over real GDI (under Wine): a presentation attached to a real window paints its start page
// into the DIB section, and the window's pixels, read back from the screen, come to equal the DIB's; a
// page switch by a click message shows the linked page in the window too.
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
#include "engine/win/player_platform_win.h"
#include "engine/window_proc.h"
#include "tests/engine/player_win/presentation_window.h"
#include "tests/support/owned_block.h"
#include "tests/support/wait.h"
#include "tests/support/win/window_pixels.h"
#include "tools/mkqdk/mkqdk.h"

using namespace base;
using namespace qdk;
using namespace render;
using namespace engine;
using namespace tools;
using namespace tests;

namespace {

// The window's client pixels as 32-bit rows (0x00RRGGBB).
std::vector<uint32_t> WindowPixels(HWND window, int width, int height) {
  return tests::WindowPixels(window, RECT{0, 0, width, height});
}

TEST(PlayerWinTest, WindowShowsTheViewsPixels) {
  if (GetSystemMetrics(SM_CXSCREEN) <= 0) GTEST_SKIP() << "no display";
  InstallPlayerEngine();
  AttachModule(GetModuleHandleA(nullptr), 1);
  StartEngine();
  const char description[] =
      "presentation\n width 160\n height 120\n bgcolor 0x204060\n"
      "page One\nelement UNIV\n left 0.25\n top 0.25\n width 0.5\n height 0.5\n bgcolor 0xE03020\n"
      " border 0x200 0.025 0xFFFFFF 0x000000\n link Two\n"
      "page Two\nelement UNIV\n circle 0.5 0.5 0.25 0.25\n bgcolor 0x30C040\n";
  OwnedBlock file;
  std::string error;
  ASSERT_EQ(BuildPresentationFromText(description, "", nullptr, file.Address(), &error), kSuccess) << error;
  g_context = OpenPresentationFromSource(kSourcePlainFile, new MemoryByteSource(file, OwnMemSize(file)), "t.qdk");
  ASSERT_NE(g_context, nullptr);

  WNDCLASSA wc{};
  wc.style = CS_HREDRAW | CS_VREDRAW;
  wc.lpfnWndProc = PresentationTestWndProc;
  wc.hInstance = GetModuleHandleA(nullptr);
  wc.lpszClassName = "Sandrel view test";
  RegisterClassA(&wc);
  HWND window = CreateWindowExA(WS_EX_TOPMOST, wc.lpszClassName, "view test", WS_POPUP, 10, 10, 160, 120, nullptr,
                                nullptr, wc.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  g_context->window = window;
  ViewSurface* view = nullptr;
  ASSERT_EQ(CreateWindowView(g_context, window, &view), kSuccess);
  ASSERT_NE(view->bits, nullptr);
  ASSERT_EQ(AttachPresentation(g_context, g_context->presentationChunk, nullptr), kSuccess);
  ShowWindow(window, SW_SHOWNORMAL);
  UpdateWindow(window);
  DispatchPresentationMessages();

  std::vector<uint32_t> fromView = ViewPixelsAs32(view);
  EXPECT_EQ(fromView[60 * 160 + 80], 0xE03020u);
  auto windowShowsView = [&] { return WindowPixels(window, 160, 120) == fromView; };
  EXPECT_TRUE(
      WaitUntil("the window to show the view's pixels", windowShowsView, kPatience, DispatchPresentationMessages));

  // A click on the linked element shows page Two in the view and in the window.
  POINT p{80, 60};
  ClientToScreen(window, &p);
  g_last = LoopMessage{};
  g_last.window = window;
  g_last.message = WM_LBUTTONUP;
  g_last.x = p.x;
  g_last.y = p.y;
  PresentationWndProc(g_context, window, WM_LBUTTONUP, 0, MAKELPARAM(80, 60), &g_last);
  ASSERT_TRUE(WaitUntil(
      "page Two in the view",
      [&] {
        return g_context->currentPageName != nullptr && std::strcmp(g_context->currentPageName, "Two") == 0 &&
               ViewPixelsAs32(view)[60 * 160 + 80] == 0x30C040u;
      },
      kPatience, DispatchPresentationMessages));
  fromView = ViewPixelsAs32(view);
  EXPECT_EQ(fromView[5 * 160 + 5], 0x204060u);
  EXPECT_TRUE(WaitUntil("the window to show page Two", windowShowsView, kPatience, DispatchPresentationMessages));

  LeavePresentation(g_context);
  DestroyView(g_context, window);
  PresentationContext* context = g_context;
  g_context = nullptr;
  DestroyWindow(window);
  ForgetElementWalks(context);
  ClosePresentation(context);
  StopEngine();
}

}  // namespace
