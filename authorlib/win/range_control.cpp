// xRangeField: a numeric edit field with a spin scroll bar, limits and a warning box for values outside
// them. The outer window holds a vertical scroll bar and an edit field whose keys it filters; the key
// filter and the reading of the number are in control_rules.h.
#include <windows.h>

#include <commctrl.h>
#include <cstdio>

#include "authorlib/control_rules.h"
#include "authorlib/win/ferrow.h"
#include "authorlib/win/module.h"
#include "base/memblock.h"
#include "base/strutil.h"

namespace authorlib {

namespace {

// Joins an edit field and a scroll bar into one number field and reports changes to the parent.
// Arrow clicks change the stored value and write it into the field; typed text goes the other way
// and becomes the value only when the field loses the focus and the number lies within the limits.
// RangeControlProc serves the outer window and RangeEditProc the subclassed edit field, both from
// the RangeState in the outer window's user-data slot.
constexpr char kClassName[] = "xRangeField";
constexpr DWORD kScrollStyle = SBS_VERT | SBS_RIGHTALIGN;  // 5
// The edit field's dialog code: it takes characters and stands as the default button.
constexpr LRESULT kEditDialogCode = DLGC_WANTCHARS | DLGC_DEFPUSHBUTTON;  // 0x90
// Notifications to the parent.
constexpr uint32_t kValueChanged = 0x401;
// Sent for each EN_CHANGE of the edit field, before the text has been checked against the limits.
constexpr uint32_t kTextChanged = 0x402;
// The warning's text (into 512 bytes) and caption.
constexpr uint32_t kRangeWarning = 20097;  // "Der eingegebene Wert muß zwischen %d und %d liegen."
constexpr uint32_t kHintCaption = 20000;   // "BRIMWALD - Hinweis .."
constexpr size_t kWarningSize = 512;

struct RangeState {
  HWND edit;
  HWND scroll;
  int32_t minimum;
  int32_t maximum;
  // The last number accepted or set, which can differ from the text while the user is typing.
  int32_t value;
  // The edit field's own window procedure: RangeEditProc passes messages on to it, and OnDestroy
  // puts it back.
  WNDPROC editProc;
  bool warning;  // the warning box is open: leaving the field again is not checked
};

RangeState* State(HWND window) { return WindowState<RangeState>(window); }

// Finds the state through the parent, as the slot belongs to the outer window. A refused character
// is swallowed here and never reaches the edit field.
LRESULT CALLBACK RangeEditProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam) {
  RangeState* state = State(GetParent(edit));
  if (state == nullptr) return DefWindowProcA(edit, message, wParam, lParam);
  if (message == WM_GETDLGCODE) return kEditDialogCode;
  if (message == WM_CHAR && !AcceptRangeChar(static_cast<char>(wParam))) return 0;
  return CallWindowProcA(state->editProc, edit, message, wParam, lParam);
}

// 16 bytes hold the longest number, "-2147483648", with its zero. Setting the text of a
// single-line field raises EN_CHANGE, so the parent gets kTextChanged from here as well.
void ShowValue(RangeState* state) {
  char text[16];
  std::snprintf(text, sizeof(text), "%d", state->value);
  SetWindowTextA(state->edit, text);
}

int32_t ReadField(HWND edit) {
  char text[kRangeTextMax] = "";
  GetWindowTextA(edit, text, sizeof(text));
  return ReadRangeValue(text);
}

LRESULT OnCreate(HWND window, const CREATESTRUCTA* create) {
  auto* state = static_cast<RangeState*>(base::OwnAllocMem(sizeof(RangeState)));
  if (state == nullptr) return -1;
  *state = {nullptr, nullptr, 0, kRangeDefaultMaximum, 0, nullptr, false};
  auto style = static_cast<DWORD>(create->style);
  const char* text = create->lpszName != nullptr ? create->lpszName : "";
  int width = create->cx - 4;
  int height = create->cy - 4;
  // The bar gets the full width but is drawn at its standard width along the right edge; the edit
  // field leaves that strip free. An outer width of 100 gives 96, and with a 17-pixel bar the
  // field is 79 wide.
  state->scroll = CreateWindowExA(0, "Scrollbar", text, style | kScrollStyle, 0, 0, width, height, window, nullptr,
                                  LibraryInstance(), nullptr);
  state->edit = CreateWindowExA(0, "Edit", text, style, 0, 0, width - GetSystemMetrics(SM_CXVSCROLL), height, window,
                                nullptr, LibraryInstance(), nullptr);
  if (state->scroll == nullptr || state->edit == nullptr) {
    if (state->scroll != nullptr) DestroyWindow(state->scroll);
    if (state->edit != nullptr) DestroyWindow(state->edit);
    base::OwnFreeMem(state);
    return -1;
  }
  state->editProc = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(state->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(RangeEditProc)));
  SetWindowState(window, state);
  return 0;
}

// Steps from the stored value and not from the text in the field. At a limit the step falls
// through to the return, so the parent hears nothing.
void OnScroll(HWND window, RangeState* state, WORD code) {
  if (code == SB_LINEUP && state->value != state->maximum) {
    ++state->value;
  } else if (code == SB_LINEDOWN && state->value != state->minimum) {
    --state->value;
  } else {
    return;
  }
  ShowValue(state);
  NotifyParent(window, kValueChanged);
}

// Both limits count as valid. A number outside them leaves the stored value alone, and the focus
// returns to the field with the text still in it.
void OnLeaveField(HWND window, RangeState* state) {
  if (state->warning) return;
  int32_t number = ReadField(state->edit);
  if (number >= state->minimum && number <= state->maximum) {
    bool changed = number != state->value;
    // Stored before the parent is told, so a value the parent sets in reply is not overwritten.
    state->value = number;
    if (changed) NotifyParent(window, kValueChanged);
    return;
  }
  char format[kWarningSize];
  char caption[kStringBlockSize];
  LoadText(kRangeWarning, format, sizeof(format));
  LoadText(kHintCaption, caption, sizeof(caption));
  // The loaded text must keep its two %d in this order: limits of 0 and 100 give "zwischen 0 und
  // 100".
  char* message = base::FormatStringAlloc(format, state->minimum, state->maximum);
  // The box takes the focus, which can raise EN_KILLFOCUS again while it is open; without the flag
  // a second warning would follow.
  state->warning = true;
  MessageBoxA(window, message != nullptr ? message : format, caption, MB_OK);
  state->warning = false;
  base::OwnFreeMem(message);
  SetFocus(state->edit);
}

LRESULT OnCommand(HWND window, RangeState* state, WPARAM wParam, LPARAM lParam) {
  // Both children are created without an id, so the sender is told apart by its window handle.
  if (reinterpret_cast<HWND>(lParam) != state->edit) return 0;
  if (HIWORD(wParam) == EN_KILLFOCUS) OnLeaveField(window, state);
  if (HIWORD(wParam) == EN_CHANGE) NotifyParent(window, kTextChanged);
  return 0;
}

// Returns the length of the text, so 0 tells an empty field from a typed zero. The number is not
// checked against the limits.
LRESULT OnReadValue(RangeState* state, int32_t* value) {
  if (value == nullptr) return 0;
  char text[kRangeTextMax] = "";
  int length = GetWindowTextA(state->edit, text, sizeof(text));
  *value = ReadRangeValue(text);
  return length;
}

void OnDestroy(HWND window, RangeState* state) {
  // RangeEditProc needs the state, so the field gets its own procedure back and is destroyed
  // before the record is freed.
  SetWindowLongPtrA(state->edit, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(state->editProc));
  DestroyWindow(state->edit);
  DestroyWindow(state->scroll);
  SetWindowState(window, nullptr);
  base::OwnFreeMem(state);
}

LRESULT CALLBACK RangeControlProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CREATE) return OnCreate(window, reinterpret_cast<CREATESTRUCTA*>(lParam));
  RangeState* state = State(window);
  if (state == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  switch (message) {
    // Sets new limits without checking the current value or the text against them.
    case WM_USER + 1:
      state->minimum = static_cast<int32_t>(wParam);
      state->maximum = static_cast<int32_t>(lParam);
      return 0;
    // Sets the value as given, without a check against the limits and without kValueChanged, and
    // returns the previous one.
    case WM_USER + 2: {
      int32_t previous = state->value;
      state->value = static_cast<int32_t>(wParam);
      ShowValue(state);
      return previous;
    }
    case WM_USER + 3: return OnReadValue(state, reinterpret_cast<int32_t*>(lParam));
    case WM_VSCROLL: OnScroll(window, state, LOWORD(wParam)); return 0;
    case WM_COMMAND: return OnCommand(window, state, wParam, lParam);
    case WM_SETFONT:
    case WM_SETTEXT:
    // The break lets DefWindowProcA handle the message for the outer window too.
    case WM_SHOWWINDOW: SendMessageA(state->edit, message, wParam, lParam); break;
    // The outer window hands the focus on and selects the whole text, so that typing replaces the
    // old number.
    case WM_SETFOCUS:
      SetFocus(state->edit);
      SendMessageA(state->edit, EM_SETSEL, 0, -1);
      return 0;
    case WM_ENABLE:
      EnableWindow(state->edit, static_cast<BOOL>(wParam));
      EnableWindow(state->scroll, static_cast<BOOL>(wParam));
      return 0;
    case WM_DESTROY: OnDestroy(window, state); return 0;
    default: break;
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace

BOOL WINAPI InitRangeControl(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    InitCommonControls();
    return RegisterControlClass(instance, kClassName, RangeControlProc, nullptr) ? TRUE : FALSE;
  }
  if (reason == DLL_PROCESS_DETACH) return UnregisterControlClass(instance, kClassName) ? TRUE : FALSE;
  return TRUE;
}

}  // namespace authorlib
