// xFontSize: an editable drop-down of point sizes (8 to 72) that also takes typed sizes. The outer
// window holds a combo box whose edit child filters the keys; the reading of a typed size is in
// control_rules.h.
#include <windows.h>

#include <commctrl.h>
#include <cstdio>

#include "authorlib/control_rules.h"
#include "authorlib/win/ferrow.h"
#include "authorlib/win/module.h"
#include "base/memblock.h"

namespace authorlib {

namespace {

// Wraps a combo box in an outer window that offers the owner three messages: select a size, read
// it, clear the selection. The combo's edit child is subclassed, so keys pass SizeEditProc before
// the edit class sees them. Both windows work on one SizeState, which hangs on the outer window
// and is found from the edit through its grandparent. The parent is notified with 1 for a chosen
// or confirmed size, 2 for focus gained and 3 for focus lost.
constexpr char kClassName[] = "xFontSize";
constexpr int kComboId = 9900;
constexpr DWORD kComboStyle = WS_CHILD | WS_VISIBLE | WS_VSCROLL | CBS_DROPDOWN | CBS_HASSTRINGS;  // 0x50200202
// The combo box's edit child lies at this point of the combo.
constexpr POINT kEditPoint = {3, 3};

struct SizeState {
  HWND combo;
  // Null when no child was found in the combo; the control then works without key filtering.
  HWND edit;
  WNDPROC editProc;  // the edit class's own window procedure
};

SizeState* State(HWND window) { return WindowState<SizeState>(window); }

// The outer control of an edit child: the combo's parent.
HWND OuterOf(HWND edit) { return GetParent(GetParent(edit)); }

bool IsTabOrEnter(WPARAM key) { return key == VK_TAB || key == VK_RETURN; }

// Tab and Enter confirm the typed size: the key press notifies the parent with the same code as a
// list choice, and the release is swallowed too. Other keys go on to the edit's own procedure
// unless the character is refused.
LRESULT CALLBACK SizeEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  HWND outer = OuterOf(edit);
  SizeState* state = State(outer);
  if (state == nullptr) return DefWindowProcA(edit, message, wParam, lParam);
  switch (message) {
    case WM_KEYDOWN:
      if (IsTabOrEnter(wParam)) {
        NotifyParent(outer, 1);
        // Keeps the focus in the edit even if the parent moved it while handling the notification.
        SetFocus(edit);
        return 0;
      }
      break;
    case WM_KEYUP:
      if (IsTabOrEnter(wParam)) return 0;
      break;
    case WM_CHAR: {
      char text[kFontSizeTextMax + 1] = "";
      // The text is read before the new character is in it, so the rule judges the character
      // against what was there already.
      GetWindowTextA(edit, text, sizeof(text));
      if (!AcceptFontSizeChar(static_cast<char>(wParam), text)) return 0;
      break;
    }
    default: break;
  }
  return CallWindowProcA(state->editProc, edit, message, wParam, lParam);
}

// The list ends at a zero byte. Each entry carries its size as item data, so a selected "12" is
// read back as 12 without parsing. CB_ERR and CB_ERRSPACE are negative, and such an entry gets no
// data.
void AddSizes(HWND combo) {
  for (const uint8_t* size = kFontSizes; *size != 0; ++size) {
    char text[8];
    std::snprintf(text, sizeof(text), "%d", *size);
    LRESULT index = SendMessageA(combo, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text));
    if (index >= 0) SendMessageA(combo, CB_SETITEMDATA, index, *size);
  }
}

LRESULT OnCreate(HWND window, const CREATESTRUCTA* create) {
  auto* state = static_cast<SizeState*>(base::OwnAllocMem(sizeof(SizeState)));
  if (state == nullptr) return -1;
  *state = {};
  // For a drop-down combo the creation height includes the opened list, so create->cy decides how
  // far the list can drop.
  state->combo = CreateWindowExA(0, "ComboBox", "", static_cast<DWORD>(create->style) | kComboStyle, 0, 0, create->cx,
                                 create->cy, window, reinterpret_cast<HMENU>(kComboId), LibraryInstance(), nullptr);
  if (state->combo == nullptr) {
    base::OwnFreeMem(state);
    return -1;
  }
  state->edit = ChildWindowFromPoint(state->combo, kEditPoint);
  // ChildWindowFromPoint returns the combo itself when no child lies at the point; subclassing
  // that would hook the wrong window.
  if (state->edit == state->combo) state->edit = nullptr;
  // Must come before the subclassing, because SizeEditProc looks the state up through this window.
  SetWindowState(window, state);
  if (state->edit != nullptr) {
    state->editProc = reinterpret_cast<WNDPROC>(
        SetWindowLongPtrA(state->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(SizeEditProc)));
  }
  // Set before measuring, since the font determines the height of the closed combo. The outer
  // window is then fitted around it: a combo of 80 by 21 gives 84 by 25.
  SendMessageA(state->combo, WM_SETFONT, reinterpret_cast<WPARAM>(GetStockObject(ANSI_VAR_FONT)), TRUE);
  RECT combo;
  GetWindowRect(state->combo, &combo);
  SetWindowPos(window, nullptr, 0, 0, combo.right - combo.left + 4, combo.bottom - combo.top + 4,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  AddSizes(state->combo);
  SendMessageA(state->combo, CB_SETCURSEL, kFontSizeDefaultEntry, 0);
  return 0;
}

// The search is for the exact text, so 1 does not match an entry "10". An entry that is already
// current is not selected again.
LRESULT OnSelectSize(SizeState* state, int32_t size) {
  char text[16];
  std::snprintf(text, sizeof(text), "%d", size);
  LRESULT entry =
      SendMessageA(state->combo, CB_FINDSTRINGEXACT, static_cast<WPARAM>(-1), reinterpret_cast<LPARAM>(text));
  if (entry != CB_ERR) {
    if (SendMessageA(state->combo, CB_GETCURSEL, 0, 0) != entry) SendMessageA(state->combo, CB_SETCURSEL, entry, 0);
    return 0;
  }
  // Clearing the selection also empties the edit field, so it has to happen before the text is
  // set.
  SendMessageA(state->combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0);
  SetWindowTextA(state->combo, text);
  return 0;
}

// Returns 2 with the size of a selected entry, or 1 if there is one but no place to store it.
// Otherwise the result is that of ParseFontSize on the typed text; the size is written only for 3
// and is left untouched for other results.
LRESULT OnReadSize(SizeState* state, int32_t* size) {
  LRESULT entry = SendMessageA(state->combo, CB_GETCURSEL, 0, 0);
  if (entry != CB_ERR) {
    if (size == nullptr) return 1;
    *size = static_cast<int32_t>(SendMessageA(state->combo, CB_GETITEMDATA, entry, 0));
    return 2;
  }
  char text[kFontSizeTextMax + 1] = "";
  GetWindowTextA(state->combo, text, sizeof(text));
  int32_t typed = 0;
  int32_t result = ParseFontSize(text, &typed);
  if (result == 3 && size != nullptr) *size = typed;
  return result;
}

LRESULT OnCommand(HWND window, SizeState* state, WPARAM wParam, LPARAM lParam) {
  if (reinterpret_cast<HWND>(lParam) != state->combo) return 0;
  switch (HIWORD(wParam)) {
    case CBN_SELCHANGE: NotifyParent(window, 1); break;
    case CBN_SETFOCUS: NotifyParent(window, 2); break;
    case CBN_KILLFOCUS: NotifyParent(window, 3); break;
    default: break;
  }
  return 0;
}

// The edit gets its own procedure back before the combo is destroyed. The state stays attached
// until then, because the combo can still send WM_COMMAND while it goes away.
void OnDestroy(HWND window, SizeState* state) {
  if (state->edit != nullptr && state->editProc != nullptr) {
    SetWindowLongPtrA(state->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(state->editProc));
  }
  DestroyWindow(state->combo);
  SetWindowState(window, nullptr);
  base::OwnFreeMem(state);
}

LRESULT CALLBACK SizeControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return OnCreate(window, reinterpret_cast<CREATESTRUCTA*>(lParam));
  SizeState* state = State(window);
  if (state == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    case WM_COMMAND: return OnCommand(window, state, wParam, lParam);
    case WM_USER + 1: return OnSelectSize(state, static_cast<int32_t>(lParam));
    case WM_USER + 2: return OnReadSize(state, reinterpret_cast<int32_t*>(lParam));
    case WM_USER + 3: SendMessageA(state->combo, CB_SETCURSEL, static_cast<WPARAM>(-1), 0); return 0;
    case WM_SETFONT:
    case WM_SETTEXT:
    // These three reach the combo and then the default handling of the outer window as well; the
    // focus and enable messages below stop here.
    case WM_SHOWWINDOW: SendMessageA(state->combo, message, wParam, lParam); break;
    case WM_SETFOCUS: SetFocus(state->combo); return 0;
    case WM_KILLFOCUS: SendMessageA(state->combo, message, wParam, lParam); return 0;
    case WM_ENABLE: EnableWindow(state->combo, static_cast<BOOL>(wParam)); return 0;
    case WM_DESTROY: OnDestroy(window, state); return 0;
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

// Returns 0 for success and a Windows error code for failure, the reverse of InitRulerControl,
// where TRUE means success.
DWORD WINAPI InitSizeControl(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    InitCommonControls();
    return RegisterControlClass(instance, kClassName, SizeControlProc, nullptr) ? 0 : GetLastError();
  }
  if (reason == DLL_PROCESS_DETACH) return UnregisterControlClass(instance, kClassName) ? 0 : GetLastError();
  return 0;
}

}  // namespace authorlib
