// A user for the control's modal dialogs under Wine: a helper thread waits for a dialog (window
// class "#32770") of the test's thread to be shown, plays it, and cancels it if the play leaves it
// open. The test runs the dialog on its own thread meanwhile and then calls Finish.
#pragma once
#include <windows.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

namespace control {

class DialogPlayer {
 public:
  // How long the helper waits for the dialog to appear.
  static constexpr std::chrono::seconds kDialogWait{20};

  explicit DialogPlayer(std::function<void(HWND)> play);
  ~DialogPlayer() { Finish(); }
  DialogPlayer(const DialogPlayer&) = delete;
  DialogPlayer& operator=(const DialogPlayer&) = delete;

  // After the dialog's call returned: stops waiting for a dialog that never came and joins.
  void Finish();
  bool Found() const { return found_; }

 private:
  DWORD thread_;
  std::atomic<bool> found_{false};
  std::atomic<bool> finished_{false};
  std::thread helper_;
};

}  // namespace control
