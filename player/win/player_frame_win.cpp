/*
 * Start-up guards for the player and the screen saver: a last-resort crash report and a display
 * test, each telling the user through the engine's error box.
 */
#include "player/win/player_frame_win.h"

#include "engine/error_box.h"

namespace player {

namespace {

constexpr uint32_t kMinimumBits = 8;

}  // namespace

LONG WINAPI CrashFilter(EXCEPTION_POINTERS* exception) {
  uint32_t code = 0;
  uintptr_t offset = 0;
  if (exception != nullptr && exception->ExceptionRecord != nullptr) {
    code = exception->ExceptionRecord->ExceptionCode;
    // Counted from the program's load base, so the same fault gives the same offset wherever the
    // program is loaded.
    offset = reinterpret_cast<uintptr_t>(exception->ExceptionRecord->ExceptionAddress) -
             reinterpret_cast<uintptr_t>(GetModuleHandleA(nullptr));
  }
  // The text's placeholders take the arguments last to first: code, then the address offset.
  engine::ShowErrorBox(nullptr, kMsgTitleError, kMsgCrash, static_cast<uint32_t>(offset), code);
  // Ends the process without the system's own crash box.
  return EXCEPTION_EXECUTE_HANDLER;
}

base::StatusCode CheckColorDepth() {
  HDC dc = GetDC(nullptr);
  // Planar displays spread a pixel's bits over planes: 1 bit x 4 planes gives 4, which is refused.
  int bits = GetDeviceCaps(dc, BITSPIXEL) * GetDeviceCaps(dc, PLANES);
  ReleaseDC(nullptr, dc);
  if (bits >= static_cast<int>(kMinimumBits)) return base::kSuccess;
  engine::ShowErrorBox(nullptr, kMsgTitleError, kMsgColourDepth);
  return base::kFail;
}

}  // namespace player
