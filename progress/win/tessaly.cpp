// tessaly.dll: the progress window library's one export, Update, and its process-wide state.
//
// Update(command, placement, owner record, text, per mille, reserved), stdcall:
//   0 create: the dialog (hidden until the first update with a text), or the existing one; returns
//     its window. "/G" on the process's command line makes it a child setup's dialog.
//   1 update: the value (never lower than the last, at most 1000) and the text; the first update with
//     a text places, makes and shows the frame. Returns the dialog's window once after the user asked
//     to cancel, else 0.
//   2 hide: hides the dialog until the next update with a text (a child's dialog stays as it is).
//   3 finish and close: a Flash frame first shows its closing texts and waits for its finish button;
//     then the dialog is destroyed (a later 0 makes a new one). Returns 0.
//   other commands: 0.
// The owner record is the caller's structure whose second 32-bit field is the owner window; a null
// record means no owner. Everything runs on the caller's thread; no exception leaves the export.
//
// Memory: the library owns the dialog between commands 0 and 3.
#include "progress/win/tessaly.h"

#include <windows.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "progress/progress_rules.h"
#include "progress/win/main_dialog.h"
#include "progress/win/window_layer.h"

namespace progress {
namespace {

constexpr int32_t kCommandCreate = 0;
constexpr int32_t kCommandUpdate = 1;
constexpr int32_t kCommandHide = 2;
constexpr int32_t kCommandFinish = 3;
constexpr size_t kOwnerFieldOffset = 4;  // the owner window: the record's second 32-bit field

struct LibraryState {
  std::unique_ptr<CMainProgressDlg> dialog;
  int32_t lastPerMille = 0;
  bool childMode = false;
  bool showPending = false;
  bool placed = false;
  std::string lastText;
};

LibraryState& State() {
  static LibraryState state;
  return state;
}

HWND OwnerWindow(const void* ownerRecord) {
  if (ownerRecord == nullptr) return nullptr;
  int32_t value = 0;
  std::memcpy(&value, static_cast<const uint8_t*>(ownerRecord) + kOwnerFieldOffset, sizeof value);
  HWND owner = reinterpret_cast<HWND>(static_cast<intptr_t>(value));  // handles are sign-extended
  return IsWindow(owner) ? owner : nullptr;
}

void PlaceProgressWindow(HWND window, int32_t placement) {
  HDC screen = GetDC(nullptr);
  int32_t width = GetDeviceCaps(screen, HORZRES);
  int32_t height = GetDeviceCaps(screen, VERTRES);
  ReleaseDC(nullptr, screen);
  RECT rect{};
  GetWindowRect(window, &rect);
  ScreenPoint p = PlaceOnScreen(width, height, rect.right - rect.left, rect.bottom - rect.top, placement);
  MoveWindow(window, p.x, p.y, rect.right - rect.left, rect.bottom - rect.top, FALSE);
}

intptr_t Create(const void* ownerRecord) {
  LibraryState& state = State();
  state.showPending = true;
  state.lastPerMille = 0;
  state.childMode = HasChildSwitch(GetCommandLineA());
  if (state.dialog != nullptr) return reinterpret_cast<intptr_t>(state.dialog->Handle());
  auto dialog = std::make_unique<CMainProgressDlg>(state.childMode);
  if (!dialog->CreateModeless(OwnerWindow(ownerRecord))) return 0;
  state.dialog = std::move(dialog);
  state.lastText.clear();  // a new dialog shows its first text whatever the last one was
  state.placed = false;    // and is placed like the first
  return reinterpret_cast<intptr_t>(state.dialog->Handle());
}

intptr_t Update(int32_t placement, const char* text, int32_t perMille) {
  LibraryState& state = State();
  int32_t value = NextPerMille(perMille, state.lastPerMille);
  CMainProgressDlg* dialog = state.dialog.get();
  if (dialog == nullptr) return 0;
  if (dialog->CancelRequested()) {
    dialog->ClearCancelRequest();
    return reinterpret_cast<intptr_t>(dialog->Handle());
  }
  if (text == nullptr && state.showPending) return 0;
  if (!state.placed) {
    PlaceProgressWindow(dialog->Handle(), placement);
    state.placed = true;
  }
  if (state.showPending) {
    if (!dialog->FrameCreated()) {
      dialog->CreateFrame();
    } else if (!state.childMode) {
      ShowWindow(dialog->Handle(), SW_SHOW);
      EnableWindow(dialog->Handle(), TRUE);
    }
    state.showPending = false;
  }
  std::string newText = text != nullptr ? text : "";
  if (value != state.lastPerMille || newText != state.lastText) {
    state.lastPerMille = value;
    state.lastText = newText;
    dialog->PushProgress(value, newText);
  }
  return 0;
}

intptr_t Hide() {
  LibraryState& state = State();
  state.showPending = true;
  if (state.dialog != nullptr && !state.childMode) {
    EnableWindow(state.dialog->Handle(), FALSE);
    ShowWindow(state.dialog->Handle(), SW_HIDE);
  }
  return 0;
}

intptr_t Finish() {
  LibraryState& state = State();
  if (state.dialog == nullptr) return 0;
  CMainProgressDlg* dialog = state.dialog.get();
  if (dialog->FrameType() == kFlashFrame && dialog->Frame() != nullptr && !dialog->CancelRequested()) {
    EnableWindow(dialog->Handle(), TRUE);
    ShowWindow(dialog->Handle(), SW_SHOW);
    dialog->RunFinishLoop();
  }
  std::unique_ptr<CMainProgressDlg> closing = std::move(state.dialog);
  closing->Destroy();
  return 0;
}

}  // namespace

intptr_t RunUpdate(int32_t command, int32_t placement, const void* ownerRecord, const char* text, int32_t perMille) {
  try {
    switch (command) {
      case kCommandCreate: return Create(ownerRecord);
      case kCommandUpdate: return Update(placement, text, perMille);
      case kCommandHide: return Hide();
      case kCommandFinish: return Finish();
      default: return 0;
    }
  } catch (...) {
    return 0;
  }
}

void CloseOnUnload() {
  LibraryState& state = State();
  if (state.dialog == nullptr) return;
  if (GetWindowThreadProcessId(state.dialog->Handle(), nullptr) == GetCurrentThreadId()) {
    state.dialog.reset();  // its windows and their objects go with it
  } else {
    state.dialog.release();  // a dialog of another thread cannot be destroyed here; its memory stays
  }
}

}  // namespace progress

extern "C" intptr_t WINAPI Update(int32_t command, int32_t placement, const void* ownerRecord, const char* text,
                                  int32_t perMille, int32_t reserved) {
  return progress::RunUpdate(command, placement, ownerRecord, text, perMille);
}
