// The small window and dialog layer of the progress library: windows of registered classes whose
// messages go to a C++ object, modeless, child and modal dialogs from resource templates with
// handlers for their initialisation, OK, Cancel and any other message, and a modal message loop on a
// modeless dialog that a handler ends.
//
// A window is bound to its object after creation by subclassing (the class's own procedure, such as
// DefWindowProc, still receives what the object does not handle); a dialog through its dialog
// procedure from WM_INITDIALOG on. The binding ends with WM_NCDESTROY, after which the object's handle
// is null and OnNcDestroy has run. No exception leaves a window or dialog procedure: a handler that
// throws counts as not having handled its message (WM_INITDIALOG: as having returned TRUE).
//
// Memory: objects own their windows: deleting an object destroys its window when it still exists.
// A derived class whose OnNcDestroy matters destroys the window before its own destructor ends
// (Destroy()), because virtual calls no longer reach it from the base destructor.
#pragma once
#include <windows.h>

#include <string>

namespace progress {

// The module that holds the library's resources and owns its window classes: the DLL, or a test
// program that carries the same resources.
HINSTANCE ModuleInstance();
void SetModuleInstance(HINSTANCE instance);

class Window {
 public:
  Window() = default;
  Window(const Window&) = delete;
  Window& operator=(const Window&) = delete;
  virtual ~Window();

  HWND Handle() const { return window_; }
  // Creates a window of an already registered class and binds it. false when it could not be made.
  bool Create(DWORD exStyle, const char* className, const char* title, DWORD style, const RECT& rect, HWND parent,
              UINT_PTR id);
  void Destroy();

 protected:
  // true when handled, with the message's result in *result.
  virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) { return false; }
  virtual void OnNcDestroy() {}

 private:
  static LRESULT CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
  WNDPROC original_ = nullptr;
};

class Dialog {
 public:
  Dialog() = default;
  Dialog(const Dialog&) = delete;
  Dialog& operator=(const Dialog&) = delete;
  virtual ~Dialog();

  HWND Handle() const { return window_; }
  // A modeless dialog (or a child dialog, when the template has WS_CHILD) from template `id` of the
  // module. false when it could not be made.
  bool Create(int templateId, HWND parent);
  // A modal dialog: the value given to EndDialog, or -1 when it could not be made.
  INT_PTR DoModal(int templateId, HWND parent);
  // Runs a message loop for this modeless dialog until EndModalLoop (or until the window is gone or
  // WM_QUIT arrives, which is posted again for the caller's loop); returns the loop's result.
  int RunModalLoop();
  void EndModalLoop(int result);
  bool InModalLoop() const { return inModalLoop_; }
  // A modal dialog ends; a modeless one ends its modal loop, when one runs, and is hidden.
  void EndDialog(int result);
  void Destroy();

  HWND Item(int id) const { return window_ != nullptr ? GetDlgItem(window_, id) : nullptr; }
  void SetItemText(int id, const std::string& text);
  std::string ItemText(int id) const;
  void EnableItem(int id, bool enable);

 protected:
  virtual BOOL OnInitDialog() { return TRUE; }
  virtual void OnOK() { EndDialog(IDOK); }
  virtual void OnCancel() { EndDialog(IDCANCEL); }
  // true when handled, with the message's result in *result (the layer stores it as the dialog's
  // message result).
  virtual bool HandleMessage(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result) { return false; }
  virtual void OnNcDestroy() {}

 private:
  static INT_PTR CALLBACK Procedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  INT_PTR Dispatch(UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
  bool modal_ = false;
  bool inModalLoop_ = false;
  bool continueModal_ = false;
  int modalResult_ = 0;
};

}  // namespace progress
