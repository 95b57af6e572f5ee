// The Flash frame of the progress dialog: above the bitmap bar it plays the setup's Flash movie in the
// outside Flash control (flash_container.h), and at the finish it shows closing texts and turns the
// Cancel button into a finish button. Template 103. When the frame's window is destroyed it deletes
// the movie file: the setup hands the library a temporary copy.
//
// The frame reports success only when the control was made and took the movie, loop and menu
// settings; otherwise the main dialog destroys it and uses the bitmap frame.
//
// Memory: the frame owns the control's container and its interface reference.
#pragma once
#include <windows.h>

#include <memory>
#include <string>

#include "base/win/flash_host.h"
#include "progress/win/flash_container.h"
#include "progress/win/progress_frame.h"

namespace progress {

class CFlashProgressFrame : public CBmpProgressFrame {
 public:
  CFlashProgressFrame(HWND mainDialog, std::string appTitle, std::string movieFile);
  ~CFlashProgressFrame() override;

  bool Succeeded() const { return success_; }
  // Sets finished, shows 1000, the closing line, the closing percent line and the finish button's text.
  void Finish() override;

 protected:
  BOOL OnInitDialog() override;
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnNcDestroy() override;

 private:
  bool StartMovie();

  bool success_ = false;
  std::string appTitle_;
  std::string movieFile_;
  std::string finalLine_;
  std::string finalPercentLine_;
  std::string finalButton_;
  std::unique_ptr<FlashContainer> container_;
  base::IShockwaveFlash* flash_ = nullptr;
};

}  // namespace progress
