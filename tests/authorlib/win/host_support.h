// Helpers of the ferrow.dll host tests under Wine: answering the modal dialogs the library opens (file,
// folder and colour requests, message boxes, dialog 4000) from a timer on the test's own thread, the
// pixels of a bitmap or a device context, a scratch folder, reg.exe's output, and a test window that
// records the WM_COMMAND and WM_NOTIFY messages its children send.
#pragma once
#include <windows.h>

#include <commctrl.h>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace ferrowtest {

// Runs `call` and, when a dialog window (class "#32770") of this thread appears while it runs, calls
// `onDialog` with it once. The number of dialogs answered (0 or 1).
int WithDialog(const std::function<void(HWND dialog)>& onDialog, const std::function<void()>& call);

// Texts of a dialog's static children (a message box's text) joined by newlines, and its caption.
std::string StaticTexts(HWND dialog);
std::string WindowText(HWND window);
// Presses a button of a dialog (IDOK, IDCANCEL, IDYES ...) by posting its command.
void Press(HWND dialog, int id);

// 32-bit top-down BGRA pixels of a bitmap (width x height x 4 bytes).
std::vector<uint8_t> BitmapPixels(HBITMAP bitmap, int* width, int* height);

// A 32-bit top-down DIB section and a memory DC with it selected, for drawing into.
struct Canvas {
  Canvas(int width, int height);
  ~Canvas();
  Canvas(const Canvas&) = delete;
  Canvas& operator=(const Canvas&) = delete;
  uint32_t Pixel(int x, int y) const { return bits[y * width + x] & 0xFFFFFF; }  // 0x00RRGGBB
  int width, height;
  HDC dc = nullptr;
  HBITMAP bitmap = nullptr;
  HGDIOBJ old = nullptr;
  uint32_t* bits = nullptr;
};

// A fresh folder under the Wine prefix's temporary folder (removed with its contents by the caller).
std::string ScratchFolder(const char* name);
void RemoveTree(const std::string& folder);
bool WriteFile(const std::string& path, const std::string& bytes);

// Runs a command line (a Windows program such as reg.exe) and returns what it wrote to its output.
std::string RunAndCapture(const std::string& commandLine);

// A top-level test window: children are created in it, and it records what they send.
class TestWindow {
 public:
  TestWindow(int width = 600, int height = 400);
  ~TestWindow();
  HWND Handle() const { return window_; }
  HWND Child(const char* className, int id, DWORD style, int x, int y, int width, int height, const char* text = "");
  struct Command {
    int id;
    int code;
    HWND from;
  };
  std::vector<Command> commands;
  std::vector<NMLISTVIEW> drags;

 private:
  static LRESULT CALLBACK Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  HWND window_ = nullptr;
};

}  // namespace ferrowtest
