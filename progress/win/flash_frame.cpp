/*
 * Runs a Flash movie above the inherited bitmap bar. Creating the dialog reads the closing texts
 * and starts the movie, and the outcome is kept for the main dialog to ask about. The control is
 * closed on WM_DESTROY, and the movie file is deleted after that.
 */
#include "progress/win/flash_frame.h"

#include "progress/progress_rules.h"
#include "progress/win/progress_resources.h"

namespace progress {

CFlashProgressFrame::CFlashProgressFrame(HWND mainDialog, std::string appTitle, std::string movieFile)
    : appTitle_(std::move(appTitle)), movieFile_(std::move(movieFile)) {
  Create(kFlashFrameTemplate, mainDialog);
}

// Destroyed here rather than in a base destructor, while virtual calls still reach this class's
// HandleMessage and OnNcDestroy.
CFlashProgressFrame::~CFlashProgressFrame() { Destroy(); }

BOOL CFlashProgressFrame::OnInitDialog() {
  CBmpProgressFrame::OnInitDialog();
  finalLine_ = ReplaceToken(ReadIniText(kFinalLineText), kAppTitleToken, appTitle_);
  finalPercentLine_ = ReadIniText(kFinalPercentText);
  finalButton_ = ReadIniText(kFinalButtonText);
  // A failed start does not stop the dialog's creation; it shows only in Succeeded.
  success_ = StartMovie();
  return TRUE;
}

// The control in the placeholder's rectangle, given the movie, no looping and no context menu.
bool CFlashProgressFrame::StartMovie() {
  RECT rect = ItemRect(kFlashPlaceholderItem);
  container_ = FlashContainer::Create(Handle(), rect, kFlashControlId, kFlashWindowName);
  if (container_ == nullptr) return false;
  flash_ = container_->QueryFlash();
  if (flash_ == nullptr) return false;
  BSTR movie = base::AnsiToBstr(movieFile_.c_str());
  if (movie == nullptr) return false;
  // The string stays the caller's, so it is freed whether or not the call succeeded. The first
  // failing setting skips the rest.
  HRESULT result = flash_->put_Movie(movie);
  SysFreeString(movie);
  if (SUCCEEDED(result)) result = flash_->put_Loop(base::kFlashFalse);
  if (SUCCEEDED(result)) result = flash_->put_Menu(base::kFlashFalse);
  return SUCCEEDED(result);
}

void CFlashProgressFrame::Finish() {
  CProgressFrame::Finish();
  // Set after the base call, so the closing texts are what stays on show.
  SetItemText(kTextItem, finalLine_);
  SetItemText(kPercentItem, finalPercentLine_);
  SetItemText(kCancelItem, finalButton_);
  // A cancel request may have disabled this button, which now has to serve as the finish button.
  EnableItem(kCancelItem, true);
}

bool CFlashProgressFrame::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  // The control leaves while its windows still exist.
  if (message == WM_DESTROY) {
    // The interface reference goes first, because Close may unload the module that implements it.
    if (flash_ != nullptr) flash_->Release();
    flash_ = nullptr;
    if (container_ != nullptr) container_->Close();
  }
  return CBmpProgressFrame::HandleMessage(message, wParam, lParam, result);
}

void CFlashProgressFrame::OnNcDestroy() {
  if (flash_ != nullptr) flash_->Release();
  flash_ = nullptr;
  container_.reset();
  // Deleted even when the movie never started, since a frame the main dialog rejects is destroyed
  // the same way.
  if (!movieFile_.empty()) DeleteFileA(movieFile_.c_str());
}

}  // namespace progress
