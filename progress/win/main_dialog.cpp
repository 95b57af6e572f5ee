#include "progress/win/main_dialog.h"

#include <cstring>

#include "progress/sub_progress.h"
#include "progress/win/autoplay_blocker.h"
#include "progress/win/flash_frame.h"
#include "progress/win/progress_resources.h"

namespace progress {
namespace {

constexpr size_t kMaxPassedText = 32768;  // characters of a title or file name taken from WM_APP+1

void RegisterDialogClass() {
  WNDCLASSA wc{};
  wc.style = 0;
  wc.lpfnWndProc = DefDlgProcA;
  wc.cbWndExtra = DLGWINDOWEXTRA;
  wc.hInstance = ModuleInstance();
  wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
  wc.lpszClassName = kMainDialogClass;
  RegisterClassA(&wc);  // an existing class is fine
}

// The end of the committed, readable memory region that holds `p`; null when `p` is not readable.
const uint8_t* ReadableUntil(const void* p) {
  MEMORY_BASIC_INFORMATION info{};
  constexpr DWORD kReadable = PAGE_READONLY | PAGE_READWRITE | PAGE_WRITECOPY | PAGE_EXECUTE_READ |
                              PAGE_EXECUTE_READWRITE | PAGE_EXECUTE_WRITECOPY;
  if (VirtualQuery(p, &info, sizeof info) == 0 || info.State != MEM_COMMIT ||
      (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) != 0 || (info.Protect & kReadable) == 0) {
    return nullptr;
  }
  return static_cast<const uint8_t*>(info.BaseAddress) + info.RegionSize;
}

// true when `size` bytes at `p` lie in readable memory of this process.
bool Readable(const void* p, size_t size) {
  const auto* at = static_cast<const uint8_t*>(p);
  const uint8_t* end = at + size;
  while (at < end) {
    at = ReadableUntil(at);
    if (at == nullptr) return false;
  }
  return true;
}

// A zero-terminated text of at most kMaxPassedText characters in readable memory; false otherwise.
bool ReadPassedText(const char* text, std::string* out) {
  out->clear();
  if (text == nullptr) return true;
  const uint8_t* readableEnd = nullptr;
  for (size_t i = 0; i < kMaxPassedText; ++i) {
    const auto* at = reinterpret_cast<const uint8_t*>(text + i);
    if (readableEnd == nullptr || at >= readableEnd) readableEnd = ReadableUntil(at);
    if (readableEnd == nullptr) return false;
    if (text[i] == 0) return true;
    out->push_back(text[i]);
  }
  return false;
}

// WM_APP+1 carries a pointer, which only the dialog's own thread may hand it by sending the message.
// InSendMessageEx tells a message sent by another thread; a posted one (from any process) looks like
// an own send to the window procedure, so a message hook of the dialog's thread strips the pointer
// from every posted WM_APP+1 for the dialog as it is retrieved (type 2 is then refused as without
// its texts).
HHOOK g_postedMessageHook = nullptr;
HWND g_guardedDialog = nullptr;

LRESULT CALLBACK StripPostedPointer(int code, WPARAM removal, LPARAM message) {
  if (code == HC_ACTION) {
    auto* posted = reinterpret_cast<MSG*>(message);
    if (posted->message == kSetFrameTypeMessage && posted->hwnd != nullptr && posted->hwnd == g_guardedDialog) {
      posted->lParam = 0;
    }
  }
  return CallNextHookEx(g_postedMessageHook, code, removal, message);
}

void GuardAgainstPostedPointers(HWND dialog) {
  g_guardedDialog = dialog;
  if (g_postedMessageHook == nullptr) {
    g_postedMessageHook = SetWindowsHookExA(WH_GETMESSAGE, StripPostedPointer, nullptr, GetCurrentThreadId());
  }
}

void EndGuard(HWND dialog) {
  if (g_guardedDialog != dialog) return;
  g_guardedDialog = nullptr;
  if (g_postedMessageHook != nullptr) UnhookWindowsHookEx(g_postedMessageHook);
  g_postedMessageHook = nullptr;
}

}  // namespace

CMainProgressDlg::CMainProgressDlg(bool childMode) : childMode_(childMode) {
  RegisterDialogClass();
  if (childMode_) {
    sessionId_ = InheritedSessionId();
  } else {
    sessionId_ = MakeSessionId();
    SetEnvironmentVariableA(kSessionVariable, sessionId_.c_str());
  }
}

CMainProgressDlg::~CMainProgressDlg() { Destroy(); }

bool CMainProgressDlg::CreateModeless(HWND owner) { return Create(kMainDialogTemplate, owner); }

BOOL CMainProgressDlg::OnInitDialog() {
  GuardAgainstPostedPointers(Handle());
  comStarted_ = SUCCEEDED(CoInitialize(nullptr));
  autoplayCookie_ = RegisterAutoplayBlocker();
  return TRUE;
}

void CMainProgressDlg::OnNcDestroy() {
  EndGuard(Handle());
  if (autoplayCookie_ != 0) RevokeAutoplayBlocker(autoplayCookie_);
  autoplayCookie_ = 0;
  if (comStarted_) CoUninitialize();
  comStarted_ = false;
}

void CMainProgressDlg::OnCancel() {
  if (finished_) {
    Dialog::OnCancel();
  } else {
    cancelRequested_ = true;
  }
}

bool CMainProgressDlg::HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) {
  switch (message) {
    case kSetFrameTypeMessage: *result = OnSetFrameType(wParam, lParam); return true;
    case kFreezeMessage: OnFreeze(); break;
    case kFinishMessage: OnFinish(); break;
    case kCancelRequestMessage: OnCancelRequest(); break;
    default: return false;
  }
  *result = 0;
  return true;
}

LRESULT CMainProgressDlg::OnSetFrameType(WPARAM type, LPARAM texts) {
  if (frameCreated_ || typeChosen_) return 0;
  typeChosen_ = true;  // an invalid type uses up the one choice as well
  if (type == kDrawnFrame || type == kBitmapFrame) {
    frameType_ = static_cast<int>(type);
    return 1;
  }
  // Sent by this thread (a posted one arrives without its pointer: StripPostedPointer), never by another.
  if (type != kFlashFrame || texts == 0 || InSendMessageEx(nullptr) != ISMEX_NOSEND) return 0;
  const auto* pair = reinterpret_cast<const char* const*>(texts);
  std::string title, movie;
  if (!Readable(pair, 2 * sizeof(char*)) || !ReadPassedText(pair[0], &title) || !ReadPassedText(pair[1], &movie)) {
    return 0;
  }
  appTitle_ = std::move(title);
  movieFile_ = std::move(movie);
  frameType_ = kFlashFrame;
  return 1;
}

// Later progress pushes and the finish loop are skipped.
void CMainProgressDlg::OnFreeze() { frozen_ = true; }

void CMainProgressDlg::OnFinish() {
  if (frame_ != nullptr) RunFinishLoop();
}

void CMainProgressDlg::OnCancelRequest() {
  cancelRequested_ = true;
  if (frame_ != nullptr) {
    frame_->cancelPending = true;
    frame_->EnableItem(kCancelItem, false);
  }
}

void CMainProgressDlg::ClearCancelRequest() {
  cancelRequested_ = false;
  if (frame_ != nullptr) {
    frame_->cancelPending = false;
    frame_->EnableItem(kCancelItem, true);
  }
}

std::unique_ptr<CProgressFrame> CMainProgressDlg::MakeFrame() {
  if (frameType_ == kFlashFrame) {
    frameType_ = kBitmapFrame;
    DWORD attributes = movieFile_.empty() ? INVALID_FILE_ATTRIBUTES : GetFileAttributesA(movieFile_.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
      auto flash = std::make_unique<CFlashProgressFrame>(Handle(), appTitle_, movieFile_);
      if (flash->Handle() != nullptr && flash->Succeeded()) {
        frameType_ = kFlashFrame;
        return flash;
      }
    }
  }
  if (frameType_ == kBitmapFrame) return std::make_unique<CBmpProgressFrame>(Handle());
  return std::make_unique<CStdProgressFrame>(Handle());
}

// The dialog's client area equals the frame's; a Flash frame's dialog is centred on its owner.
void CMainProgressDlg::FitToFrame() {
  RECT client{};
  GetClientRect(frame_->Handle(), &client);
  RECT window = client;
  AdjustWindowRectEx(&window, static_cast<DWORD>(GetWindowLongPtrA(Handle(), GWL_STYLE)), FALSE,
                     static_cast<DWORD>(GetWindowLongPtrA(Handle(), GWL_EXSTYLE)));
  SetWindowPos(Handle(), nullptr, 0, 0, window.right - window.left, window.bottom - window.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowPos(frame_->Handle(), nullptr, 0, 0, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  if (frameType_ != kFlashFrame) return;
  HWND owner = GetWindow(Handle(), GW_OWNER);
  RECT around{};
  if (owner == nullptr || !GetWindowRect(owner, &around)) {
    SystemParametersInfoA(SPI_GETWORKAREA, 0, &around, 0);
  }
  RECT mine{};
  GetWindowRect(Handle(), &mine);
  int x = around.left + (around.right - around.left - (mine.right - mine.left)) / 2;
  int y = around.top + (around.bottom - around.top - (mine.bottom - mine.top)) / 2;
  SetWindowPos(Handle(), nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void CMainProgressDlg::CreateFrame() {
  if (frameCreated_) return;
  frameCreated_ = true;
  frame_ = MakeFrame();
  if (frame_->Handle() == nullptr) return;
  FitToFrame();
  if (!childMode_) {
    receiver_.Create(Handle(), ReceiverClassName(sessionId_), [this](int32_t perMille, const std::string& text) {
      if (frame_ != nullptr) frame_->SetSubProgress(perMille, text);
    });
  }
  ShowWindow(frame_->Handle(), SW_SHOW);
  if (!(childMode_ && !sessionId_.empty() && frameType_ != kDrawnFrame)) {
    ShowWindow(Handle(), SW_SHOW);
    EnableWindow(Handle(), TRUE);
  }
}

void CMainProgressDlg::PushProgress(int32_t perMille, const std::string& text) {
  if (frame_ == nullptr || frozen_) return;
  frame_->SetProgress(perMille);
  if (!text.empty()) frame_->SetText(text);
  if (childMode_) SendSubProgress(sessionId_, Handle(), perMille, text);
}

void CMainProgressDlg::RunFinishLoop() {
  if (frame_ == nullptr || finished_ || frozen_) return;
  finished_ = true;
  frame_->Finish();
  RunModalLoop();
}

}  // namespace progress
