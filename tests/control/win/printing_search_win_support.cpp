/*
 * A modal dialog blocks the thread that opens it, so a second thread looks every 20 ms for a
 * dialog of the constructing thread and plays it, while atomic flags carry the stop request and
 * the result.
 */
#include "tests/control/win/printing_search_win_support.h"

#include <cstring>

namespace control {

namespace {

BOOL CALLBACK FindDialog(HWND window, LPARAM user) {
  char name[32] = {};
  GetClassNameA(window, name, sizeof name);
  if (std::strcmp(name, "#32770") != 0 || !IsWindowVisible(window)) return TRUE;
  *reinterpret_cast<HWND*>(user) = window;
  return FALSE;
}

}  // namespace

DialogPlayer::DialogPlayer(std::function<void(HWND)> play) : thread_(GetCurrentThreadId()) {
  helper_ = std::thread([this, play] {
    const auto until = std::chrono::steady_clock::now() + kDialogWait;
    HWND dialog = nullptr;
    while (dialog == nullptr && !finished_ && std::chrono::steady_clock::now() < until) {
      EnumThreadWindows(thread_, FindDialog, reinterpret_cast<LPARAM>(&dialog));
      if (dialog == nullptr) Sleep(20);
    }
    if (dialog == nullptr) return;
    found_ = true;
    play(dialog);
    // Only a dialog the play left open gets the cancel, which lets the blocked call return.
    if (IsWindow(dialog)) PostMessageA(dialog, WM_COMMAND, IDCANCEL, 0);
  });
}

void DialogPlayer::Finish() {
  finished_ = true;
  if (helper_.joinable()) helper_.join();
}

}  // namespace control
