// The main progress dialog (template 104, window class "tessaly.dfsjk4rt48ler1tn4myis394tksf"): an
// empty modeless container for one frame, chosen by WM_APP+1 before the first shown update and made
// by CreateFrame. While it exists it keeps AutoPlay off (autoplay_blocker.h); a parent setup's dialog
// publishes its session id and receives its children's sub-progress, a child's dialog forwards every
// update to its parent (sub_progress_win.h).
//
// Private messages (sent by the setup program): WM_APP+1 frame type (1 accepted, 0 refused; type 2
// takes a pointer to {application title, movie file}, honoured only when sent by the dialog's own
// thread, never when posted by any process, and when the pointers lie in readable memory), WM_APP+2
// freeze, WM_APP+3 finish (a modal loop
// until the user presses the frame's button), WM_APP+4 cancel request.
//
// COM is started for the thread while the dialog exists and stopped only when this dialog's own start
// succeeded (a host already in another apartment stays balanced).
//
// Memory: the dialog owns its frame and its receiver; the library (tessaly.cpp) owns the dialog.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "progress/win/progress_frame.h"
#include "progress/win/sub_progress_win.h"
#include "progress/win/window_layer.h"

namespace progress {

class CMainProgressDlg : public Dialog {
 public:
  // Registers the dialog's window class; a parent dialog makes its session id and publishes it in the
  // environment, a child's takes the inherited one.
  explicit CMainProgressDlg(bool childMode);
  ~CMainProgressDlg() override;

  // The modeless dialog from template 104, owned by `owner` (may be null). false when not made.
  bool CreateModeless(HWND owner);

  CProgressFrame* Frame() const { return frame_.get(); }
  bool FrameCreated() const { return frameCreated_; }
  int FrameType() const { return frameType_; }
  bool ChildMode() const { return childMode_; }
  const std::string& SessionId() const { return sessionId_; }
  DWORD AutoplayCookie() const { return autoplayCookie_; }
  bool CancelRequested() const { return cancelRequested_; }
  bool Finished() const { return finished_; }
  bool Frozen() const { return frozen_; }
  HWND ReceiverWindow() const { return receiver_.Handle(); }

  // The user's cancel has been reported: the request and the frame's pending byte are cleared and its
  // Cancel button is enabled again.
  void ClearCancelRequest();
  // Once per dialog: the chosen frame (a Flash frame falls back to the bitmap frame), the dialog sized
  // to it, the receiver of a parent, and the dialog shown unless a child's parent shows the progress.
  void CreateFrame();
  // The frame's value and text, forwarded to the parent in a child. Nothing without a frame or frozen.
  void PushProgress(int32_t perMille, const std::string& text);
  // Unless finished or frozen: finished, the frame's Finish, a modal loop until the dialog ends it.
  void RunFinishLoop();

 protected:
  BOOL OnInitDialog() override;
  void OnOK() override {}
  void OnCancel() override;
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void OnNcDestroy() override;

 private:
  LRESULT OnSetFrameType(WPARAM type, LPARAM texts);
  void OnFreeze();
  void OnFinish();
  void OnCancelRequest();
  std::unique_ptr<CProgressFrame> MakeFrame();
  void FitToFrame();

  std::unique_ptr<CProgressFrame> frame_;
  bool frameCreated_ = false;
  bool cancelRequested_ = false;
  bool frozen_ = false;
  bool finished_ = false;
  DWORD autoplayCookie_ = 0;
  CSubProgressReceiver receiver_;
  bool childMode_ = false;
  std::string sessionId_;
  int frameType_ = 0;
  std::string appTitle_;
  std::string movieFile_;
  bool typeChosen_ = false;
  bool comStarted_ = false;
};

}  // namespace progress
