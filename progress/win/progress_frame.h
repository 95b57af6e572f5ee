// The frames of the progress dialog: child dialogs that fill the main dialog and show the caption
// texts, a progress bar, the text lines and a Cancel button. CStdProgressFrame draws a sunken bar
// with the percentage centred in it (template 1538); CBmpProgressFrame composes the bar from the empty
// and full bar bitmaps (108, 109) and shows a child setup's sub-progress as a blue ramp over it, with
// a percent line from the ini file's template (template 110). The Flash frame (flash_frame.h) builds
// on the bitmap frame.
//
// Texts come from "vtooschk.ini" (plain keys; progress_resources.h names them and their defaults).
// A frame whose bitmaps cannot be loaded stays without them and draws no bar.
//
// Memory: the main dialog owns its frame; a frame owns its bitmaps.
#pragma once
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "progress/win/direct_bitmap.h"
#include "progress/win/progress_resources.h"
#include "progress/win/window_layer.h"

namespace progress {

// A text of the ini file (plain key), or its default.
std::string ReadIniText(const IniText& text);

class CProgressFrame : public Dialog {
 public:
  virtual void SetProgress(int32_t perMille) = 0;
  // A text without a line feed goes to the text item as it is; with one, the second line is shortened
  // to the item's width with an ellipsis in the middle of its path.
  virtual void SetText(const std::string& text);
  virtual void SetSubProgress(int32_t perMille, const std::string& text) {}
  // Sets the finished byte and shows 1000.
  virtual void Finish();

  bool cancelPending = false;
  bool finished = false;

 protected:
  void OnOK() override {}
  // Tells the main dialog (WM_COMMAND IDCANCEL with its own Cancel item's handle) and disables this
  // frame's Cancel button.
  void OnCancel() override;
  // The bar's rectangle in client coordinates, from the hidden item that marks it.
  RECT ItemRect(int id) const;
  // The caption of the main dialog and the Cancel button's text from the ini file.
  void SetCommonTexts();
};

class CStdProgressFrame : public CProgressFrame {
 public:
  // Creates the frame as a child dialog of `mainDialog`.
  explicit CStdProgressFrame(HWND mainDialog);
  void SetProgress(int32_t perMille) override;
  int32_t Progress() const { return progress_; }
  const RECT& BarRect() const { return barRect_; }

 protected:
  BOOL OnInitDialog() override;
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void DrawBar(HDC dc);

 private:
  RECT barRect_{};
  int32_t progress_ = 0;
};

class CBmpProgressFrame : public CProgressFrame {
 public:
  explicit CBmpProgressFrame(HWND mainDialog);
  void SetProgress(int32_t perMille) override;
  void SetSubProgress(int32_t perMille, const std::string& text) override;
  int32_t Progress() const { return progress_; }
  int32_t SubProgress() const { return subProgress_; }
  const RECT& BarRect() const { return barRect_; }
  // The bar as last composed (32 bits), and the empty and full bars it is composed of; null without
  // bitmaps.
  const tamrix::CDirectBitmap* WorkBitmap() const { return work_.get(); }
  const tamrix::CDirectBitmap* EmptyBar() const { return empty_.get(); }
  const tamrix::CDirectBitmap* FullBar() const { return full_.get(); }

 protected:
  CBmpProgressFrame() = default;  // for frames that create their window themselves
  BOOL OnInitDialog() override;
  bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) override;
  void DrawBar(HDC dc);
  void SetPercentLine();

 private:
  void LoadBarBitmaps();

  std::unique_ptr<tamrix::CDirectBitmap> empty_;
  std::unique_ptr<tamrix::CDirectBitmap> full_;
  std::unique_ptr<tamrix::CDirectBitmap> mask_;
  std::unique_ptr<tamrix::CDirectBitmap> work_;
  RECT barRect_{};
  int32_t progress_ = -1;
  int32_t subProgress_ = -1;
  std::string percentTemplate_;
};

}  // namespace progress
