/*
 * Runs a modal password prompt and hands the typed text back through a buffer the caller owns.
 * AskPresentationPassword receives RunPasswordDialog as a callback with the module in a Prompt.
 * The buffer's address travels as the dialog's init parameter to PasswordDlgProc, whose EndDialog
 * value becomes the status code.
 */
#include "control/win/password_dialog_win.h"

#include "base/memblock.h"
#include "engine/win/module_resources.h"

namespace control {

namespace {

struct Prompt {
  HINSTANCE module;
};

base::StatusCode RunPasswordDialog(void* user, char* buffer) {
  HINSTANCE module = static_cast<Prompt*>(user)->module;
  void* dialogTemplate = engine::LoadDialogTemplateFromFile(module, kPasswordDialog);
  if (dialogTemplate == nullptr) return base::kFail;
  INT_PTR ended = DialogBoxIndirectParamA(module, static_cast<LPCDLGTEMPLATEA>(dialogTemplate), nullptr,
                                          PasswordDlgProc, reinterpret_cast<LPARAM>(buffer));
  // The template is released only after the modal loop ends, and before the result is examined, so
  // both outcomes free it.
  base::OwnFreeMem(dialogTemplate);
  if (ended == -1) return base::kFail;
  return ended == 1 ? base::kSuccess : base::kAbort;
}

}  // namespace

base::StatusCode AskPasswordInDialog(HINSTANCE module, engine::PresentationContext* presentation, int32_t* result) {
  Prompt prompt{module};
  return AskPresentationPassword(presentation, RunPasswordDialog, &prompt, result);
}

INT_PTR CALLBACK PasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG:
      // WM_COMMAND does not carry the buffer address, so it is kept in the dialog's own storage.
      SetWindowLongPtrA(dialog, DWLP_USER, lParam);
      SendDlgItemMessageA(dialog, kPasswordEdit, EM_LIMITTEXT, kPasswordBufferSize, 0);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == IDOK) {
        auto* buffer = reinterpret_cast<char*>(GetWindowLongPtrA(dialog, DWLP_USER));
        if (buffer == nullptr) {
          EndDialog(dialog, 0);
          return TRUE;
        }
        // Writes at most kPasswordBufferSize bytes including the terminator; an empty edit still
        // ends with 1.
        GetDlgItemTextA(dialog, kPasswordEdit, buffer, kPasswordBufferSize);
        EndDialog(dialog, 1);
        return TRUE;
      }
      if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, 0);
        return TRUE;
      }
      return FALSE;
    default: return FALSE;
  }
}

}  // namespace control
