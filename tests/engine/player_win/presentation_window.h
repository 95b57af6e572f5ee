// What the tests of a presentation in a real window share (under Wine): the window procedure that
// hands every message to the engine's handler with the presentation of the test, a message pump (to
// wait with: tests::WaitUntil(what, done, tests::kPatience, DispatchPresentationMessages)), and the
// view's pixels as 0x00RRGGBB.
#pragma once
#include <windows.h>

#include <cstdint>
#include <vector>

#include "engine/presentation.h"
#include "engine/view.h"
#include "engine/win/player_platform_win.h"
#include "engine/window_proc.h"

namespace tests {

// The presentation the window shows (null: the default procedure) and the last message the pump read.
inline engine::PresentationContext* g_context = nullptr;
inline engine::LoopMessage g_last;

inline LRESULT CALLBACK PresentationTestWndProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (g_context == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  return engine::PresentationWndProc(g_context, window, message, wParam, lParam, &g_last);
}

// Dispatches the messages waiting for this thread, each noted as the last one read.
inline void DispatchPresentationMessages() {
  MSG msg;
  while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
    g_last = engine::ToLoopMessage(msg);
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

inline std::vector<uint32_t> ViewPixelsAs32(const engine::ViewSurface* view) {
  std::vector<uint32_t> pixels;
  for (int y = 0; y < view->rect.height; ++y) {
    for (int x = 0; x < view->rect.width; ++x) {
      const uint8_t* p = view->bits + y * view->pitch + x * view->bytesPerPixel;
      pixels.push_back(view->bytesPerPixel >= 3 ? (p[2] << 16) | (p[1] << 8) | p[0] : 0);
    }
  }
  return pixels;
}

}  // namespace tests
