// The presentation window's messages while the control downloads a linked file: which pass, which
// are let go and which wait to be posted again, nested downloads, and the order they come back in.
#include "control/download_hold.h"

#include <gtest/gtest.h>

#include <tuple>
#include <vector>

#include "engine/window_proc.h"

using namespace control;

namespace {

TEST(DownloadHoldTest, WhatWaitsWhileALinkedFileDownloads) {
  struct Case {
    uint32_t message;
    HeldMessage held;
  };
  const Case cases[] = {
      {engine::kWmPaint, HeldMessage::kPass},
      {engine::kWmEraseBkgnd, HeldMessage::kPass},
      {engine::kWmSize, HeldMessage::kPass},
      {engine::kWmSetCursor, HeldMessage::kPass},
      {engine::kWmCaptureChanged, HeldMessage::kPass},
      {0x0002, HeldMessage::kPass},  // WM_DESTROY
      {0x0082, HeldMessage::kPass},  // WM_NCDESTROY
      // The messages that answer their sender (pointers of its thread) are not posted again.
      {engine::PM_GET_BASE_DIR, HeldMessage::kPass},
      {engine::PM_GET_DISPLAY_INFO, HeldMessage::kPass},
      {engine::PM_GET_PAGE_RECORD, HeldMessage::kPass},
      {engine::PM_TEXT_INPUT, HeldMessage::kPass},
      // Timer ticks and input run scripts: let go.
      {engine::kWmTimer, HeldMessage::kDrop},
      {engine::kWmKeyDown, HeldMessage::kDrop},
      {engine::kWmChar, HeldMessage::kDrop},
      {engine::kWmSysKeyUp, HeldMessage::kDrop},
      {engine::kWmMouseMove, HeldMessage::kDrop},
      {engine::kWmLButtonDown, HeldMessage::kDrop},
      {engine::kWmMButtonUp, HeldMessage::kDrop},
      {0x020A, HeldMessage::kDrop},  // WM_MOUSEWHEEL
      // The presentation's notifications: kept for later.
      {engine::kWmClose, HeldMessage::kKeep},
      {0x0111, HeldMessage::kKeep},  // WM_COMMAND of a form control
      {engine::PM_EXIT, HeldMessage::kKeep},
      {engine::PM_PLAY_END, HeldMessage::kKeep},
      {engine::PM_TRANSITION_TICK, HeldMessage::kKeep},
      {engine::PM_LOAD_DIALOG, HeldMessage::kKeep},
      {engine::PM_SCROLL_END, HeldMessage::kKeep},
      {engine::PM_AUDIO_BUFFER_DONE, HeldMessage::kKeep},
      {engine::PM_ANIMATION_TICK, HeldMessage::kKeep},
      {0x04C8, HeldMessage::kKeep},  // the video window's mode notification
  };
  for (const Case& c : cases) EXPECT_EQ(HoldDuringDownload(c.message), c.held) << std::hex << c.message;
}

std::vector<std::tuple<void*, uint32_t, uintptr_t, intptr_t>> g_posted;
void Record(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  g_posted.emplace_back(window, message, wParam, lParam);
}

// Without a download everything passes; kept messages come back in order once the outermost of
// nested downloads has ended, and only then.
TEST(DownloadHoldTest, KeptMessagesComeBackAfterTheOutermostDownload) {
  g_posted.clear();
  int window = 0;
  DownloadHold hold;
  EXPECT_EQ(hold.Hold(&window, engine::PM_PLAY_END, 14, 7), HeldMessage::kPass);
  EXPECT_EQ(hold.Hold(&window, engine::kWmTimer, 1, 0), HeldMessage::kPass);
  hold.Begin();
  EXPECT_TRUE(hold.Active());
  EXPECT_EQ(hold.Hold(&window, engine::PM_PLAY_END, 14, 7), HeldMessage::kKeep);
  EXPECT_EQ(hold.Hold(&window, engine::kWmTimer, 1, 0), HeldMessage::kDrop);
  hold.Begin();
  EXPECT_EQ(hold.Hold(&window, engine::PM_EXIT, 0, 1), HeldMessage::kKeep);
  hold.End(Record);
  EXPECT_TRUE(g_posted.empty());
  EXPECT_EQ(hold.Hold(&window, engine::kWmPaint, 0, 0), HeldMessage::kPass);
  hold.End(Record);
  EXPECT_FALSE(hold.Active());
  const std::vector<std::tuple<void*, uint32_t, uintptr_t, intptr_t>> want = {{&window, engine::PM_PLAY_END, 14, 7},
                                                                              {&window, engine::PM_EXIT, 0, 1}};
  EXPECT_EQ(g_posted, want);
  g_posted.clear();
  hold.End(Record);  // one End too many changes nothing
  EXPECT_TRUE(g_posted.empty());
  EXPECT_EQ(hold.Hold(&window, engine::PM_EXIT, 0, 1), HeldMessage::kPass);
}

// A long download under a ticking notification keeps a bounded number; the rest are let go.
TEST(DownloadHoldTest, KeptMessagesAreBounded) {
  g_posted.clear();
  int window = 0;
  DownloadHold hold;
  hold.Begin();
  for (int i = 0; i < 5000; ++i) EXPECT_EQ(hold.Hold(&window, engine::PM_ANIMATION_TICK, i, 0), HeldMessage::kKeep);
  hold.End(Record);
  ASSERT_EQ(g_posted.size(), 1024u);
  EXPECT_EQ(std::get<2>(g_posted.back()), 1023u);
}

}  // namespace
