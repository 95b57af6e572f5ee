#include "control/download_hold.h"

#include "engine/window_proc.h"

namespace control {

namespace {

// Keys and mouse (the system's ranges WM_KEYFIRST..WM_KEYLAST and WM_MOUSEFIRST..WM_MOUSELAST).
constexpr uint32_t kKeyFirst = 0x0100, kKeyLast = 0x0109;
constexpr uint32_t kMouseFirst = 0x0200, kMouseLast = 0x020E;
constexpr uint32_t kWmCommand = 0x0111;
// The end of the private and registered messages.
constexpr uint32_t kMessageLast = 0xFFFF;
// Kept messages at the most (our own bound: a download of minutes under a ticking timer of the page);
// later ones are let go.
constexpr size_t kMaxKept = 1024;

// Private messages that only answer their sender (some carrying a pointer of the sending thread):
// they run no script and cannot be posted again.
bool OnlyAnswers(uint32_t message) {
  return message == engine::PM_GET_DISPLAY_INFO || message == engine::PM_GET_PAGE_RECORD ||
         message == engine::PM_TEXT_INPUT || message == engine::PM_GET_BASE_DIR;
}

}  // namespace

HeldMessage HoldDuringDownload(uint32_t message) {
  if (message == engine::kWmTimer || (message >= kKeyFirst && message <= kKeyLast) ||
      (message >= kMouseFirst && message <= kMouseLast)) {
    return HeldMessage::kDrop;
  }
  if (message == engine::kWmClose || message == kWmCommand) return HeldMessage::kKeep;
  if (message >= engine::kWmUser && message <= kMessageLast && !OnlyAnswers(message)) return HeldMessage::kKeep;
  return HeldMessage::kPass;
}

void DownloadHold::End(PostFn post) {
  if (depth_ > 0) --depth_;
  if (depth_ > 0) return;
  std::vector<Kept> kept;
  kept.swap(kept_);
  for (const Kept& k : kept) post(k.window, k.message, k.wParam, k.lParam);
}

HeldMessage DownloadHold::Hold(void* window, uint32_t message, uintptr_t wParam, intptr_t lParam) {
  if (depth_ == 0) return HeldMessage::kPass;
  HeldMessage held = HoldDuringDownload(message);
  if (held == HeldMessage::kKeep && kept_.size() < kMaxKept) kept_.push_back({window, message, wParam, lParam});
  return held;
}

}  // namespace control
