// The start password dialog 3000 of the control ("Kennworteingabe:"): the password edit 3010, OK
// ("&Starten") and Cancel ("&Abbrechen"). The template is read from the control's module file.
#pragma once
#include <windows.h>

#include <cstdint>

#include "base/status.h"
#include "control/password.h"

namespace control {

inline constexpr uint32_t kPasswordDialog = 3000;
inline constexpr int kPasswordEdit = 3010;

// AskPresentationPassword with dialog 3000 of `module` as its prompt (modal, without owner). E_FAIL
// also when the template cannot be loaded.
base::StatusCode AskPasswordInDialog(HINSTANCE module, engine::PresentationContext* presentation, int32_t* result);
INT_PTR CALLBACK PasswordDlgProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace control
