// The interpreter's headers come before <windows.h>, whose macros shadow some of their names.
#include "engine/win/script_engine_win.h"

#include <string>

#include "base/memblock.h"
#include "engine/script_host.h"
#include "engine/win/module_resources.h"
#include "script/win/extensions.h"
#include "script/win/script_os_win.h"

namespace engine {

namespace {

// The dialog's number in the program file; the constants from kErrorIcon to kErrorSource are
// control numbers inside that dialog.
constexpr UINT kErrorDialog = 5000;
constexpr int kErrorIcon = 5010;
constexpr int kErrorElement = 5020;
constexpr int kErrorEvent = 5030;
constexpr int kErrorLine = 5040;
constexpr int kErrorText = 5050;
constexpr int kErrorSource = 5060;
constexpr int kErrorIconResource = 104;

// Set by InstallPlayerScripts; it names the file holding the dialog template and the module
// holding the icon.
HINSTANCE g_module = nullptr;

INT_PTR CALLBACK ErrorDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_INITDIALOG: {
      // DialogBoxIndirectParamA passes the report's address through lParam. The report outlives
      // the dialog, because ShowScriptError does not return before the dialog ends.
      const auto* report = reinterpret_cast<const script::ScriptErrorReport*>(lParam);
      SetWindowTextA(dialog, report->caption.c_str());
      HICON icon = LoadIconA(g_module, MAKEINTRESOURCEA(kErrorIconResource));
      if (icon != nullptr) SendDlgItemMessageA(dialog, kErrorIcon, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
      SetDlgItemTextA(dialog, kErrorElement, report->elementName.c_str());
      SetDlgItemTextA(dialog, kErrorEvent, report->eventName.c_str());
      SetDlgItemTextA(dialog, kErrorLine, std::to_string(report->line).c_str());
      SetDlgItemTextA(dialog, kErrorText, report->message.c_str());
      SetDlgItemTextA(dialog, kErrorSource, report->sourceLine.c_str());
      return TRUE;
    }
    case WM_COMMAND:
      // Escape arrives as IDCANCEL, which is neither number, so the dialog stays open until one of
      // the two buttons is chosen.
      if (LOWORD(wParam) == IDYES || LOWORD(wParam) == IDNO) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
      }
      return FALSE;
    case WM_CLOSE: return TRUE;  // closing the window does nothing
    default: return FALSE;
  }
}

class PlayerScriptOs : public script::ScriptOsWin {
 public:
  // Returns 1 to go on after IDYES, 0 after IDNO or when the template cannot be read, and -1 when
  // the dialog itself could not be shown.
  int32_t ShowScriptError(const script::ScriptErrorReport& report) override {
    void* dialogTemplate = LoadDialogTemplateFromFile(g_module, kErrorDialog);
    if (dialogTemplate == nullptr) return 0;  // the script stops
    // Both windows are asked for before the dialog opens, since the dialog takes activation and
    // focus for itself.
    HWND focus = GetFocus();
    HWND owner = GetActiveWindow();
    INT_PTR r = DialogBoxIndirectParamA(g_module, static_cast<LPCDLGTEMPLATEA>(dialogTemplate), owner, ErrorDialogProc,
                                        reinterpret_cast<LPARAM>(&report));
    base::OwnFreeMem(dialogTemplate);
    // The dialog runs its own message loop, during which the focused window may have been
    // destroyed.
    if (focus != nullptr && IsWindow(focus)) SetFocus(focus);
    // DialogBoxIndirectParamA gives 0 for an invalid owner and -1 for other failures; neither is a
    // button number.
    if (r == -1 || r == 0) return -1;
    return r == IDYES ? 1 : 0;
  }
};

void LoadPlayerExtensions() {
  std::string folder = script::ScriptExtensionFolder();
  script::LoadScriptExtensions(folder.c_str());
}

PlayerScriptOs g_os;

}  // namespace

void InstallPlayerScripts(HINSTANCE module) {
  // Stored before the script OS is installed, because ShowScriptError reads it.
  g_module = module;
  SetEngineScriptOs(&g_os);
  SetScriptExtensionLoader(LoadPlayerExtensions);
}

}  // namespace engine
