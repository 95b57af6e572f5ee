/*
 * Draws the child frames that fill the progress dialog and passes their Cancel click on to it.
 * OnInitDialog measures the hidden bar item and reads the texts, and in the bitmap frame also
 * loads the bar images, so it has to run before painting. After that SetProgress and
 * SetSubProgress store a value and invalidate the bar; WM_PAINT then reaches HandleMessage, whose
 * DrawBar reads the stored values and barRect_.
 */
#include "progress/win/progress_frame.h"

#include <algorithm>
#include <vector>

#include "progress/progress_rules.h"
#include "progress/win/loc_ini_file.h"
#include "progress/win/progress_resources.h"

namespace progress {
namespace {

// Characters DrawText may add when it puts an ellipsis into a path (DT_MODIFYSTRING).
constexpr size_t kEllipsisRoom = 4;

// The second line shortened to `width` pixels with the item's font: an ellipsis in the middle of the
// path.
std::string ShortenPath(HWND item, const std::string& line) {
  // DrawText writes its ellipsis into this buffer, so it needs spare room, and the zero fill keeps
  // the result terminated for the return below. A line of 20 characters gets 25 bytes.
  std::vector<char> buffer(line.begin(), line.end());
  buffer.resize(line.size() + kEllipsisRoom + 1, '\0');
  RECT rect{};
  GetClientRect(item, &rect);
  HDC dc = GetDC(item);
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(item, WM_GETFONT, 0, 0)));
  // DT_CALCRECT only measures and paints nothing here. DT_NOPREFIX keeps an & in a path as a
  // character instead of an underline mark.
  DrawTextA(dc, buffer.data(), static_cast<int>(line.size()), &rect,
            DT_SINGLELINE | DT_CALCRECT | DT_NOPREFIX | DT_PATH_ELLIPSIS | DT_MODIFYSTRING);
  SelectObject(dc, oldFont);
  ReleaseDC(item, dc);
  return std::string(buffer.data());
}

}  // namespace

std::string ReadIniText(const IniText& text) {
  tamrix::CLocIniFile ini(tamrix::kProgressIniFile, "", "");
  return ini.ReadString(text.section, text.key, text.defaultText, true);
}

void CProgressFrame::SetText(const std::string& text) {
  ProgressTextLines lines = SplitProgressText(text);
  if (!lines.twoLines) {
    SetItemText(kTextItem, text);
    return;
  }
  std::string second = lines.second.empty() ? std::string() : ShortenPath(Item(kTextItem), lines.second);
  SetItemText(kTextItem, lines.first + "\n" + second);
}

void CProgressFrame::Finish() {
  finished = true;
  SetProgress(kFullPerMille);
}

void CProgressFrame::OnCancel() {
  HWND parent = GetParent(Handle());
  if (parent != nullptr) {
    HWND parentCancel = GetDlgItem(parent, kCancelItem);
    // SendMessage returns only when the main dialog has handled the command, so the button is
    // disabled after that, and also when there is no parent.
    SendMessageA(parent, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), reinterpret_cast<LPARAM>(parentCancel));
  }
  EnableItem(kCancelItem, false);
}

RECT CProgressFrame::ItemRect(int id) const {
  RECT rect{};
  if (HWND item = Item(id)) {
    GetWindowRect(item, &rect);
    // A null source window means screen coordinates, and the count 2 converts both corners of the
    // rectangle. A missing item leaves it all zero.
    MapWindowPoints(nullptr, Handle(), reinterpret_cast<POINT*>(&rect), 2);
  }
  return rect;
}

void CProgressFrame::SetCommonTexts() {
  if (HWND parent = GetParent(Handle())) SetWindowTextA(parent, ReadIniText(kCaptionText).c_str());
  SetItemText(kCancelItem, ReadIniText(kCancelText));
}

// --- The drawn bar ---

CStdProgressFrame::CStdProgressFrame(HWND mainDialog) { Create(kDrawnFrameTemplate, mainDialog); }

BOOL CStdProgressFrame::OnInitDialog() {
  barRect_ = ItemRect(kBarItem);
  SetCommonTexts();
  return TRUE;
}

void CStdProgressFrame::SetProgress(int32_t perMille) {
  if (perMille == progress_) return;
  progress_ = perMille;
  RECT grown = barRect_;
  InflateRect(&grown, 1, 1);
  InvalidateRect(Handle(), &grown, FALSE);
}

bool CStdProgressFrame::HandleMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
  if (message != WM_PAINT) return false;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(Handle(), &paint);
  DrawBar(dc);
  EndPaint(Handle(), &paint);
  *result = 0;
  return true;
}

// The text is drawn twice at the same place, each time clipped to one part of the bar and with the
// two colours swapped, so a digit on the boundary changes colour there. ETO_OPAQUE also fills each
// part's background. With an inner bar from 12 to 208 and 98 filled pixels, the parts are 12 to
// 110 and 110 to 208.
void CStdProgressFrame::DrawBar(HDC dc) {
  RECT inner = barRect_;
  DrawEdge(dc, &inner, EDGE_SUNKEN, BF_RECT | BF_ADJUST);
  int32_t filled = DrawnFilledWidth(inner.right - inner.left, progress_);
  std::string text = DrawnBarText(progress_);
  HGDIOBJ oldFont = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageA(Handle(), WM_GETFONT, 0, 0)));
  SIZE extent{};
  GetTextExtentPoint32A(dc, text.c_str(), static_cast<int>(text.size()), &extent);
  int x = inner.left + (inner.right - inner.left - extent.cx) / 2;
  int y = inner.top + (inner.bottom - inner.top - extent.cy) / 2;
  COLORREF face = GetSysColor(COLOR_BTNFACE);
  RECT done = {inner.left, inner.top, inner.left + filled, inner.bottom};
  SetBkColor(dc, kDrawnBarColour);
  SetTextColor(dc, face);
  ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &done, text.c_str(), static_cast<UINT>(text.size()), nullptr);
  RECT rest = {inner.left + filled, inner.top, inner.right, inner.bottom};
  SetBkColor(dc, face);
  SetTextColor(dc, kDrawnBarColour);
  ExtTextOutA(dc, x, y, ETO_OPAQUE | ETO_CLIPPED, &rest, text.c_str(), static_cast<UINT>(text.size()), nullptr);
  SelectObject(dc, oldFont);
}

// --- The bitmap bar ---

CBmpProgressFrame::CBmpProgressFrame(HWND mainDialog) { Create(kBitmapFrameTemplate, mainDialog); }

BOOL CBmpProgressFrame::OnInitDialog() {
  // Measured first, because LoadBarBitmaps takes the size of its bitmaps from barRect_.
  barRect_ = ItemRect(kBarItem);
  SetCommonTexts();
  percentTemplate_ = ReadIniText(kPercentText);
  LoadBarBitmaps();
  return TRUE;
}

// The empty and full bars stretched (HALFTONE) from their resources to the bar's size at 32 bits, the
// work bitmap of the same size and the 8-bit mask of the ramp.
void CBmpProgressFrame::LoadBarBitmaps() {
  int32_t width = std::max<int32_t>(barRect_.right - barRect_.left, 1);
  int32_t height = std::max<int32_t>(barRect_.bottom - barRect_.top, 1);
  auto stretched = [&](int id) {
    tamrix::CDirectBitmap source(1, 1, 1);
    source.LoadFromResource(id, ModuleInstance());
    auto bar = std::make_unique<tamrix::CDirectBitmap>(width, height, 32);
    SetStretchBltMode(bar->DC(), HALFTONE);
    // HALFTONE stretching needs the brush origin set again after the mode, or brushes may be
    // misaligned.
    SetBrushOrgEx(bar->DC(), 0, 0, nullptr);
    StretchBlt(bar->DC(), 0, 0, width, height, source.DC(), 0, 0, source.Width(), source.Height(), SRCCOPY);
    return bar;
  };
  empty_ = stretched(kEmptyBarBitmap);
  full_ = stretched(kFullBarBitmap);
  work_ = std::make_unique<tamrix::CDirectBitmap>(empty_->Width(), empty_->Height(), empty_->BitsPerPixel());
  mask_ = std::make_unique<tamrix::CDirectBitmap>(width, height, 8);
}

// Only a changed line is set: the static item repaints on every new text.
void CBmpProgressFrame::SetPercentLine() {
  std::string line = PercentLine(percentTemplate_, progress_, subProgress_);
  if (line == ItemText(kPercentItem)) return;
  SetItemText(kPercentItem, line);
}

void CBmpProgressFrame::SetProgress(int32_t perMille) {
  if (perMille == progress_) return;
  progress_ = perMille;
  // A new main value drops the last sub-progress. Repeating the same value returns above and keeps
  // it; progress_ starts at -1, so a first 0 still counts as a change.
  subProgress_ = kUnknownPerMille;
  InvalidateRect(Handle(), &barRect_, FALSE);
  SetPercentLine();
}

void CBmpProgressFrame::SetSubProgress(int32_t perMille, const std::string& text) {
  // Handled before the comparison, so a new text shows even when the value is the same; an empty
  // text leaves the present one.
  if (!text.empty()) SetText(text);
  if (perMille == subProgress_) return;
  subProgress_ = perMille;
  InvalidateRect(Handle(), &barRect_, FALSE);
  SetPercentLine();
}

bool CBmpProgressFrame::HandleMessage(UINT message, WPARAM, LPARAM, LRESULT* result) {
  // Claiming the erase as done keeps the system from wiping the bar; the WM_PAINT branch fills
  // just the area outside barRect_ itself.
  if (message == WM_ERASEBKGND) {
    *result = 1;
    return true;
  }
  if (message != WM_PAINT) return false;
  PAINTSTRUCT paint;
  HDC dc = BeginPaint(Handle(), &paint);
  RECT client{};
  GetClientRect(Handle(), &client);
  HRGN outside = CreateRectRgnIndirect(&client);
  HRGN bar = CreateRectRgnIndirect(&barRect_);
  CombineRgn(outside, outside, bar, RGN_DIFF);
  FillRgn(dc, outside, GetSysColorBrush(COLOR_BTNFACE));
  DeleteObject(bar);
  DeleteObject(outside);
  DrawBar(dc);
  EndPaint(Handle(), &paint);
  *result = 0;
  return true;
}

void CBmpProgressFrame::DrawBar(HDC dc) {
  if (empty_ == nullptr || full_ == nullptr || work_ == nullptr || mask_ == nullptr) return;
  int32_t width = empty_->Width();
  int32_t height = empty_->Height();
  int32_t full = FullColumns(width, progress_);
  // The bar is rebuilt in the work bitmap on each paint, so an earlier ramp leaves no trace. At
  // width 200 with 80 full columns, the full bar covers columns 0 to 79 and the copy below takes
  // 80 to 199 from the empty one.
  tamrix::BlendBitmaps(*work_, 0, 0, full, height, *empty_, 0, 0, *full_, 0, 0);
  BitBlt(work_->DC(), full, 0, width - full, height, empty_->DC(), full, 0, SRCCOPY);
  RampColumns ramp = SubProgressRamp(width, mask_->Width(), subProgress_);
  if (ramp.ramp >= 1) {
    tamrix::FillAlphaRamp(*mask_, ramp.ramp);
    tamrix::BlendColorThroughMask(*work_, 0, 0, ramp.tinted, height, kSubProgressColour, *mask_, 0, 0);
  }
  BitBlt(dc, barRect_.left, barRect_.top, width, height, work_->DC(), 0, 0, SRCCOPY);
}

}  // namespace progress
