// Helpers of the ferrow.dll host tests (see host_support.h).
#include "host_support.h"

#include <cstring>
#include <set>

namespace ferrowtest {

namespace {

// The dialog answerer: the windows present before the call, the callback, and whether it ran.
struct DialogWatch {
  // Windows in this set are never answered, so a dialog that was already open when the call began
  // is left alone.
  std::set<HWND> before;
  const std::function<void(HWND)>* onDialog = nullptr;
  int answered = 0;
  UINT_PTR timer = 0;
};
// A timer callback gets no user pointer, so the current watch is reached through this global. It
// holds one watch at a time, which means WithDialog must not be nested inside its own call.
DialogWatch* g_watch = nullptr;
// Milliseconds between looks for the dialog; the dialogs of Wine take a moment to come up.
constexpr UINT kWatchInterval = 100;

BOOL CALLBACK CollectWindow(HWND window, LPARAM set) {
  reinterpret_cast<std::set<HWND>*>(set)->insert(window);
  return TRUE;
}

std::set<HWND> ThreadWindows() {
  std::set<HWND> windows;
  EnumThreadWindows(GetCurrentThreadId(), CollectWindow, reinterpret_cast<LPARAM>(&windows));
  return windows;
}

// Runs whenever a message loop on this thread dispatches the timer, which a modal dialog's own
// loop does. That is how a test gets control while its call is still blocked.
void CALLBACK WatchTimer(HWND, UINT, UINT_PTR, DWORD) {
  if (g_watch == nullptr || g_watch->answered != 0) return;
  for (HWND window : ThreadWindows()) {
    char name[32] = "";
    GetClassNameA(window, name, sizeof(name));
    // A new window counts only when it is a dialog and already visible. One still hidden is passed
    // over and looked at again on the next tick, so the callback doesn't meet a half-built dialog.
    if (g_watch->before.count(window) != 0 || std::strcmp(name, "#32770") != 0 || !IsWindowVisible(window)) continue;
    // Marked and stopped before the callback runs, because the callback may send messages and let
    // another tick in, which would answer the same dialog twice.
    g_watch->answered = 1;
    KillTimer(nullptr, g_watch->timer);
    (*g_watch->onDialog)(window);
    return;
  }
}

BOOL CALLBACK CollectStatic(HWND child, LPARAM text) {
  char name[32] = "";
  GetClassNameA(child, name, sizeof(name));
  // Compared without regard to case, since window class names are case-insensitive.
  if (lstrcmpiA(name, "Static") == 0) {
    std::string* out = reinterpret_cast<std::string*>(text);
    std::string own = WindowText(child);
    // Statics without text, such as icons, add no blank line: "A", "" and "B" give "A\nB".
    if (!own.empty()) *out += (out->empty() ? "" : "\n") + own;
  }
  return TRUE;
}

}  // namespace

int WithDialog(const std::function<void(HWND)>& onDialog, const std::function<void()>& call) {
  DialogWatch watch;
  watch.before = ThreadWindows();
  watch.onDialog = &onDialog;
  g_watch = &watch;
  // Without a window the system picks the timer's number, so the returned value has to be kept for
  // KillTimer.
  watch.timer = SetTimer(nullptr, 0, kWatchInterval, WatchTimer);
  call();
  KillTimer(nullptr, watch.timer);
  g_watch = nullptr;
  return watch.answered;
}

std::string WindowText(HWND window) {
  // Longer texts are cut to 1023 characters and the zero.
  char text[1024] = "";
  GetWindowTextA(window, text, sizeof(text));
  return text;
}

std::string StaticTexts(HWND dialog) {
  std::string text;
  EnumChildWindows(dialog, CollectStatic, reinterpret_cast<LPARAM>(&text));
  return text;
}

void Press(HWND dialog, int id) {
  // Posting returns at once, so the callback can finish before the dialog handles the command and
  // closes. The button's handle goes along as it would in a real click.
  PostMessageA(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(dialog, id)));
}

std::vector<uint8_t> BitmapPixels(HBITMAP bitmap, int* width, int* height) {
  BITMAP info = {};
  std::vector<uint8_t> out;
  // On failure the result is empty, and width and height keep the caller's values.
  if (bitmap == nullptr || GetObjectA(bitmap, sizeof(info), &info) == 0) return out;
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = info.bmWidth;
  // A negative height asks for rows from the top down; a positive one would return the picture
  // upside down.
  bi.bmiHeader.biHeight = -info.bmHeight;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  // Rows of 32-bit pixels need no padding, so 480 x 78 pixels take exactly 149760 bytes.
  out.resize(static_cast<size_t>(info.bmWidth) * info.bmHeight * 4);
  HDC dc = GetDC(nullptr);
  GetDIBits(dc, bitmap, 0, info.bmHeight, out.data(), &bi, DIB_RGB_COLORS);
  ReleaseDC(nullptr, dc);
  *width = info.bmWidth;
  *height = info.bmHeight;
  return out;
}

Canvas::Canvas(int w, int h) : width(w), height(h) {
  BITMAPINFO bi = {};
  bi.bmiHeader.biSize = sizeof(bi.bmiHeader);
  bi.bmiHeader.biWidth = w;
  bi.bmiHeader.biHeight = -h;
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  void* pixels = nullptr;
  dc = CreateCompatibleDC(nullptr);
  // The pixel memory belongs to the bitmap, so bits is valid only until the destructor deletes it.
  bitmap = CreateDIBSection(dc, &bi, DIB_RGB_COLORS, &pixels, nullptr, 0);
  bits = static_cast<uint32_t*>(pixels);
  old = SelectObject(dc, bitmap);
}

Canvas::~Canvas() {
  // A bitmap can't be deleted while a DC has it selected, so the original one goes back in first.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
}

std::string ScratchFolder(const char* name) {
  char temp[MAX_PATH] = "";
  GetTempPathA(sizeof(temp), temp);
  // The process number keeps test programs that run at the same time out of each other's folders.
  std::string folder = std::string(temp) + "ferrow_" + name + "_" + std::to_string(GetCurrentProcessId());
  // Clears what an earlier run with the same number, or an earlier call with the same name, left
  // behind.
  RemoveTree(folder);
  CreateDirectoryA(folder.c_str(), nullptr);
  return folder;
}

void RemoveTree(const std::string& folder) {
  WIN32_FIND_DATAA entry;
  // A folder that doesn't exist gives no search handle, and the function then ends without effect.
  HANDLE search = FindFirstFileA((folder + "\\*").c_str(), &entry);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::string name = entry.cFileName;
      if (name == "." || name == "..") continue;
      std::string path = folder + "\\" + name;
      // A read-only file can't be deleted, so its attributes are reset first.
      SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
      // A link to a directory is removed as an entry and not entered, so the contents of its
      // target survive.
      if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0 &&
          (entry.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) {
        RemoveTree(path);
      } else if ((entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        RemoveDirectoryA(path.c_str());
      } else {
        DeleteFileA(path.c_str());
      }
    } while (FindNextFileA(search, &entry));
    // The search keeps the folder open, so it must end before the folder can be removed.
    FindClose(search);
  }
  RemoveDirectoryA(folder.c_str());
}

bool WriteFile(const std::string& path, const std::string& bytes) {
  HANDLE file = CreateFileA(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD written = 0;
  // The leading :: picks the system call; without it the name would mean this function.
  BOOL ok = ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  return ok && written == bytes.size();
}

std::string RunAndCapture(const std::string& commandLine) {
  SECURITY_ATTRIBUTES inherit = {sizeof(inherit), nullptr, TRUE};
  HANDLE read = nullptr, write = nullptr;
  if (!CreatePipe(&read, &write, &inherit, 0)) return "";
  // Only the write end may reach the child. The pipe itself was created inheritable, so the read
  // end is taken out again.
  SetHandleInformation(read, HANDLE_FLAG_INHERIT, 0);
  STARTUPINFOA startup = {};
  startup.cb = sizeof(startup);
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdOutput = write;
  startup.hStdError = write;
  PROCESS_INFORMATION process = {};
  // CreateProcess takes a writable command line, hence the copy.
  std::string line = commandLine;
  std::string output;
  if (CreateProcessA(nullptr, line.data(), nullptr, nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &startup,
                     &process)) {
    // The parent's write end must close before reading starts. While it is open the pipe never
    // reports its end, and the loop below would wait forever after the child exits.
    CloseHandle(write);
    write = nullptr;
    char buffer[4096];
    DWORD got = 0;
    while (ReadFile(read, buffer, sizeof(buffer), &got, nullptr) && got > 0) output.append(buffer, got);
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hProcess);
    CloseHandle(process.hThread);
  }
  if (write != nullptr) CloseHandle(write);
  CloseHandle(read);
  return output;
}

TestWindow::TestWindow(int width, int height) {
  static bool registered = false;
  if (!registered) {
    WNDCLASSA wc = {};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    // A system colour used as a class brush is passed as its index plus one.
    wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    wc.lpszClassName = "FerrowTestWindow";
    RegisterClassA(&wc);
    registered = true;
  }
  window_ = CreateWindowExA(0, "FerrowTestWindow", "ferrow test", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, width,
                            height, nullptr, nullptr, GetModuleHandleA(nullptr), this);
}

TestWindow::~TestWindow() { DestroyWindow(window_); }

HWND TestWindow::Child(const char* className, int id, DWORD style, int x, int y, int width, int height,
                       const char* text) {
  // For a child window the menu parameter carries the control's number.
  return CreateWindowExA(0, className, text, WS_CHILD | WS_VISIBLE | style, x, y, width, height, window_,
                         reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleA(nullptr), nullptr);
}

LRESULT CALLBACK TestWindow::Proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The object's address arrives with WM_NCCREATE and is stored for later messages. Messages sent
  // before that find no object and get only the default handling.
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTA*>(lParam);
    SetWindowLongPtrA(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(create->lpCreateParams));
  }
  auto* self = reinterpret_cast<TestWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
  if (self != nullptr && message == WM_COMMAND) {
    self->commands.push_back({LOWORD(wParam), HIWORD(wParam), reinterpret_cast<HWND>(lParam)});
  }
  if (self != nullptr && message == WM_NOTIFY) {
    const auto* header = reinterpret_cast<const NMHDR*>(lParam);
    // The structure is the sender's and is valid only during the message, so a copy is kept.
    if (header->code == static_cast<UINT>(LVN_BEGINDRAG)) self->drags.push_back(*reinterpret_cast<NMLISTVIEW*>(lParam));
  }
  return DefWindowProcA(window, message, wParam, lParam);
}

}  // namespace ferrowtest
