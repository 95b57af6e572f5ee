// What the presentation window does with its messages while the control downloads a linked file on
// the window's thread. The system's download lets the window's messages through while it waits, and
// the construct, command or statement waiting for the file holds its element's and the
// presentation's records: nothing may run a script or change a page meanwhile. So, during a download:
// timer ticks and input are let go (a timer fires again; input under the progress dialog was not
// meant for the page), the presentation's own notifications (its private messages, WM_CLOSE, the
// commands of its form controls) are kept and posted again, in their order, when the outermost
// download has ended, and everything else (painting, sizing, the messages that only answer, such as
// the pointer messages of the presentation's own thread) passes.
//
// Memory: the kept messages, in the object; one object per control, used on the window's thread.
#pragma once
#include <cstdint>
#include <vector>

namespace control {

enum class HeldMessage : uint32_t {
  kPass,  // handled as always
  kDrop,  // not handled (the window's default procedure answers it)
  kKeep,  // posted again when the download has ended
};

// The rule above for one message.
HeldMessage HoldDuringDownload(uint32_t message);

class DownloadHold {
 public:
  using PostFn = void (*)(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

  // Around every download on the window's thread (downloads nest: a script run by a passed message
  // may fetch a file too).
  void Begin() { ++depth_; }
  // The end of a download; after the outermost one the kept messages go to `post` in their order.
  void End(PostFn post);
  bool Active() const { return depth_ > 0; }
  // While a download runs: kDrop or kKeep for a message that must not reach the presentation now
  // (a kept one is remembered, up to a bound), kPass otherwise; always kPass without a download.
  HeldMessage Hold(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam);

 private:
  struct Kept {
    void* window;
    uint32_t message;
    uintptr_t wParam;
    intptr_t lParam;
  };
  int depth_ = 0;
  std::vector<Kept> kept_;
};

}  // namespace control
