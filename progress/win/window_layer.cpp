/*
 * Connects Win32 windows and dialogs to C++ objects and carries messages from the system's
 * callbacks to the objects' virtual handlers. A Window is looked up through a window property, a
 * Dialog through its DWLP_USER slot. In both, window_ is the shared sign of life: creation refuses
 * to run while it is set, and WM_NCDESTROY clears it before OnNcDestroy runs. Modal state in
 * Dialog decides how EndDialog closes it.
 */
#include "progress/win/window_layer.h"

#include <vector>

namespace progress {
namespace {

HINSTANCE g_moduleInstance = nullptr;
constexpr char kWindowProperty[] = "progress.window";

// Messages whose dialog-procedure result is returned directly instead of through DWLP_MSGRESULT.
bool ReturnsDirectly(UINT message) {
  // For these the system reads the dialog procedure's own return value. A brush returned for
  // WM_CTLCOLORSTATIC, for example, would otherwise reach it as TRUE, that is 1.
  switch (message) {
    case WM_CHARTOITEM:
    case WM_COMPAREITEM:
    case WM_CTLCOLORBTN:
    case WM_CTLCOLORDLG:
    case WM_CTLCOLOREDIT:
    case WM_CTLCOLORLISTBOX:
    case WM_CTLCOLORSCROLLBAR:
    case WM_CTLCOLORSTATIC:
    case WM_INITDIALOG:
    case WM_QUERYDRAGICON:
    case WM_VKEYTOITEM: return true;
    default: return false;
  }
}

}  // namespace

// Without a set instance this is the executable's module, so templates held in a DLL would not be
// found.
HINSTANCE ModuleInstance() { return g_moduleInstance != nullptr ? g_moduleInstance : GetModuleHandleA(nullptr); }
void SetModuleInstance(HINSTANCE instance) { g_moduleInstance = instance; }

Window::~Window() { Destroy(); }

bool Window::Create(DWORD exStyle, const char* className, const char* title, DWORD style, const RECT& rect, HWND parent,
                    UINT_PTR id) {
  if (window_ != nullptr) return false;
  HWND window = CreateWindowExA(exStyle, className, title, style, rect.left, rect.top, rect.right - rect.left,
                                rect.bottom - rect.top, parent, reinterpret_cast<HMENU>(id), ModuleInstance(), nullptr);
  if (window == nullptr) return false;
  window_ = window;
  // The property goes in before the procedure is swapped, because Procedure sends messages without
  // an object to DefWindowProcA, bypassing the class's own procedure. Messages sent during
  // CreateWindowExA never reach HandleMessage.
  SetPropA(window, kWindowProperty, this);
  original_ = reinterpret_cast<WNDPROC>(
      SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&Window::Procedure)));
  return true;
}

void Window::Destroy() {
  // DestroyWindow sends WM_NCDESTROY before it returns, and that handler clears window_, so a
  // second call does nothing.
  if (window_ != nullptr) DestroyWindow(window_);
}

LRESULT CALLBACK Window::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* self = static_cast<Window*>(GetPropA(window, kWindowProperty));
  if (self == nullptr) return DefWindowProcA(window, message, wParam, lParam);
  // Copied first because a handler may delete the object; self is not touched after HandleMessage.
  WNDPROC original = self->original_;
  if (message == WM_NCDESTROY) {
    RemovePropA(window, kWindowProperty);
    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(original));
    LRESULT result = CallWindowProcA(original, window, message, wParam, lParam);
    // Cleared before OnNcDestroy, so an override that deletes the object does not destroy the
    // window again.
    self->window_ = nullptr;
    try {
      self->OnNcDestroy();
    } catch (...) {}
    return result;
  }
  LRESULT result = 0;
  bool handled = false;
  try {
    handled = self->HandleMessage(message, wParam, lParam, &result);
  } catch (...) {
    handled = false;
  }
  return handled ? result : CallWindowProcA(original, window, message, wParam, lParam);
}

Dialog::~Dialog() { Destroy(); }

bool Dialog::Create(int templateId, HWND parent) {
  if (window_ != nullptr) return false;
  modal_ = false;
  HWND window = CreateDialogParamA(ModuleInstance(), MAKEINTRESOURCEA(templateId), parent, &Dialog::Procedure,
                                   reinterpret_cast<LPARAM>(this));
  // WM_INITDIALOG has already set window_; the comparison fails if the dialog was destroyed during
  // its initialisation.
  return window != nullptr && window == window_;
}

INT_PTR Dialog::DoModal(int templateId, HWND parent) {
  if (window_ != nullptr) return -1;
  // Set before the call because OnInitDialog runs inside it and may already use EndDialog.
  modal_ = true;
  INT_PTR result = DialogBoxParamA(ModuleInstance(), MAKEINTRESOURCEA(templateId), parent, &Dialog::Procedure,
                                   reinterpret_cast<LPARAM>(this));
  modal_ = false;
  return result;
}

int Dialog::RunModalLoop() {
  if (window_ == nullptr || inModalLoop_) return -1;
  inModalLoop_ = true;
  continueModal_ = true;
  // Stays the result when the loop ends without EndModalLoop.
  modalResult_ = -1;
  MSG msg;
  while (continueModal_ && window_ != nullptr) {
    BOOL got = GetMessageA(&msg, nullptr, 0, 0);
    if (got == 0) {
      PostQuitMessage(static_cast<int>(msg.wParam));
      break;
    }
    if (got < 0) break;
    // GetMessageA can deliver sent messages that destroy the window, hence the new test. A message
    // IsDialogMessageA has processed must not be dispatched again.
    if (window_ != nullptr && IsDialogMessageA(window_, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
  inModalLoop_ = false;
  return modalResult_;
}

void Dialog::EndModalLoop(int result) {
  modalResult_ = result;
  continueModal_ = false;
  if (window_ != nullptr) PostMessageA(window_, WM_NULL, 0, 0);  // wakes GetMessage
}

void Dialog::EndDialog(int result) {
  if (window_ == nullptr) return;
  if (modal_) {
    ::EndDialog(window_, result);
    return;
  }
  if (inModalLoop_) EndModalLoop(result);
  // The window still exists, so Create fails until Destroy is called.
  ShowWindow(window_, SW_HIDE);
}

void Dialog::Destroy() {
  if (window_ != nullptr) DestroyWindow(window_);
}

void Dialog::SetItemText(int id, const std::string& text) {
  if (window_ != nullptr) SetDlgItemTextA(window_, id, text.c_str());
}

std::string Dialog::ItemText(int id) const {
  HWND item = Item(id);
  if (item == nullptr) return {};
  // The reported length excludes the terminator: 3 characters give a 5-byte buffer.
  std::vector<char> text(static_cast<size_t>(GetWindowTextLengthA(item)) + 2, 0);
  int n = GetWindowTextA(item, text.data(), static_cast<int>(text.size()));
  return std::string(text.data(), n > 0 ? static_cast<size_t>(n) : 0);
}

void Dialog::EnableItem(int id, bool enable) {
  if (HWND item = Item(id)) EnableWindow(item, enable ? TRUE : FALSE);
}

INT_PTR CALLBACK Dialog::Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Dialog* self = nullptr;
  if (message == WM_INITDIALOG) {
    self = reinterpret_cast<Dialog*>(lParam);
    SetWindowLongPtrA(window, DWLP_USER, reinterpret_cast<LONG_PTR>(self));
    self->window_ = window;
  } else {
    // Messages sent before WM_INITDIALOG, such as WM_SETFONT, find zero here and get default
    // processing.
    self = reinterpret_cast<Dialog*>(GetWindowLongPtrA(window, DWLP_USER));
  }
  if (self == nullptr) return FALSE;
  if (message == WM_NCDESTROY) {
    SetWindowLongPtrA(window, DWLP_USER, 0);
    self->window_ = nullptr;
    try {
      self->OnNcDestroy();
    } catch (...) {}
    return FALSE;
  }
  try {
    return self->Dispatch(message, wParam, lParam);
  } catch (...) {
    return message == WM_INITDIALOG ? TRUE : FALSE;
  }
}

INT_PTR Dialog::Dispatch(UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) return OnInitDialog();
  LRESULT result = 0;
  if (HandleMessage(message, wParam, lParam, &result)) {
    if (ReturnsDirectly(message)) return static_cast<INT_PTR>(result);
    SetWindowLongPtrA(window_, DWLP_MSGRESULT, result);
    return TRUE;
  }
  // Reached only when HandleMessage declined, so a derived class can intercept OK and Cancel.
  // Enter and Esc, translated by IsDialogMessageA, also arrive here.
  if (message == WM_COMMAND && HIWORD(wParam) == BN_CLICKED) {
    if (LOWORD(wParam) == IDOK) {
      OnOK();
      return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
      OnCancel();
      return TRUE;
    }
  }
  return FALSE;
}

}  // namespace progress
