/*
 * Answers the script interpreter's requests to the operating system with Win32 ANSI calls. Times
 * travel as 64-bit FILETIME counts and become a SYSTEMTIME only for formatting. File handles and
 * registry keys sit in small scope guards, so the early returns close them too. Failures come back
 * as false, an empty string or a code, and the sole state shared between methods is the owner
 * window.
 */
#include "script/win/script_os_win.h"

#include <windows.h>

#include <commdlg.h>
#include <shellapi.h>
// The interface's own names, not the system's ANSI/wide macros.
#undef MessageBox
#undef ShellExecute

#include <cstring>

#include "base/memblock.h"
#include "base/os.h"
#include "base/pe_resource.h"
#include "script/win/wincall.h"

namespace script {

namespace {

HWND Hwnd(void* window) { return static_cast<HWND>(window); }

// ticks counts 100-nanosecond steps from the start of 1601, so 864,000,000,000 is 1601-01-02
// 00:00. No time zone is applied. A negative count is refused before the unsigned casts could turn
// it into a huge one.
bool TicksToSystemTime(int64_t ticks, SYSTEMTIME* st) {
  if (ticks < 0) return false;
  FILETIME ft;
  ft.dwLowDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks));
  ft.dwHighDateTime = static_cast<DWORD>(static_cast<uint64_t>(ticks) >> 32);
  return FileTimeToSystemTime(&ft, st) != 0;
}

// A file handle closed at the end of the scope.
struct FileHandle {
  HANDLE h;
  explicit FileHandle(HANDLE handle) : h(handle) {}
  ~FileHandle() {
    if (h != INVALID_HANDLE_VALUE) CloseHandle(h);
  }
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  bool ok() const { return h != INVALID_HANDLE_VALUE; }
};

// h stays null while there is no key to close; its address is handed to the registry calls to be
// filled.
struct RegKey {
  HKEY h = nullptr;
  ~RegKey() {
    if (h != nullptr) RegCloseKey(h);
  }
};

}  // namespace

// Works in one pass: "h:mm:ss tt" becomes "H:mm:ss", where the first t removes the blank before it
// and the second finds nothing left to remove. "tt h:mm" becomes "H:mm".
std::string TwentyFourHourFormat(const std::string& format) {
  std::string out;
  bool quoted = false;
  bool markerFirst = false;  // a marker at the start takes the blanks after it
  for (char ch : format) {
    // Quoted text is literal in a time format, so an h or t inside it must stay. The quotes are
    // copied too, since GetTimeFormatA needs them.
    if (ch == '\'') quoted = !quoted;
    if (!quoted && ch == 't') {
      while (!out.empty() && out.back() == ' ') out.pop_back();
      // Only a marker with nothing before it takes the blanks that follow; after a marker further
      // on, they still separate the next part.
      markerFirst = out.empty();
      continue;
    }
    if (markerFirst && ch == ' ') continue;
    markerFirst = false;
    out += !quoted && ch == 'h' ? 'H' : ch;
  }
  return out;
}

int32_t ScriptOsWin::ShowScriptError(const ScriptErrorReport& report) {
  std::string text = report.elementName;
  if (!report.eventName.empty()) text += " / " + report.eventName;
  text += "\r\n" + std::to_string(report.line) + ": " + report.sourceLine + "\r\n\r\n" + report.message;
  int r = MessageBoxA(Hwnd(owner_), text.c_str(), report.caption.c_str(), MB_YESNO | MB_ICONEXCLAMATION | MB_TASKMODAL);
  // MessageBoxA returns 0 when the box could not be shown; -1 keeps that apart from the answer No,
  // which is 0.
  if (r == 0) return -1;
  return r == IDYES ? 1 : 0;
}

// Both calls order by the user's language and not by byte value: "a" comes before "B" although its
// byte is larger.
int32_t ScriptOsWin::CompareText(const char* a, const char* b, bool ignoreCase) {
  return ignoreCase ? lstrcmpiA(a, b) : lstrcmpA(a, b);
}

bool ScriptOsWin::DateText(int64_t ticks, std::string* text) {
  SYSTEMTIME st;
  if (!TicksToSystemTime(ticks, &st)) return false;
  char buffer[128];
  int n = GetDateFormatA(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &st, nullptr, buffer, sizeof buffer);
  if (n <= 0) return false;
  *text = buffer;
  return true;
}

bool ScriptOsWin::TimeText(int64_t ticks, std::string* text) {
  SYSTEMTIME st;
  if (!TicksToSystemTime(ticks, &st)) return false;
  char format[96];
  // The fallback holds neither h nor t, so TwentyFourHourFormat passes it through unchanged.
  if (GetLocaleInfoA(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT, format, sizeof format) <= 0) {
    std::strcpy(format, "HH:mm:ss");
  }
  std::string forced = TwentyFourHourFormat(format);
  char buffer[128];
  int n = GetTimeFormatA(LOCALE_USER_DEFAULT, 0, &st, forced.c_str(), buffer, sizeof buffer);
  if (n <= 0) return false;
  *text = buffer;
  return true;
}

// Packs the local wall clock into a FILETIME without converting it to UTC. DateText and TimeText
// apply no zone either, so the value prints as the local time; a UTC count given to them would
// print shifted by the zone's offset. 0 means the conversion failed.
int64_t ScriptOsWin::LocalTimeNow() {
  SYSTEMTIME st;
  GetLocalTime(&st);
  FILETIME ft;
  if (!SystemTimeToFileTime(&st, &ft)) return 0;
  return static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// Milliseconds since the system started. The 32-bit count wraps to 0 after about 49.7 days, so
// intervals need unsigned subtraction.
uint32_t ScriptOsWin::TickCount() { return GetTickCount(); }
uint32_t ScriptOsWin::RandomSeed() { return GetTickCount(); }

void ScriptOsWin::ScreenSize(int32_t* width, int32_t* height) {
  // Zeroed first, so a failing call yields 0 by 0 instead of stray values.
  RECT r{};
  GetWindowRect(GetDesktopWindow(), &r);
  *width = r.right - r.left;
  *height = r.bottom - r.top;
}

void ScriptOsWin::MousePosition(int32_t* x, int32_t* y) {
  POINT p{};
  GetCursorPos(&p);
  *x = p.x;
  *y = p.y;
}

void ScriptOsWin::ClientMousePosition(void* window, int32_t* x, int32_t* y) {
  POINT p{};
  GetCursorPos(&p);
  // Without a window the position stays in screen coordinates.
  if (window != nullptr) ScreenToClient(Hwnd(window), &p);
  *x = p.x;
  *y = p.y;
}

uint32_t ScriptOsWin::ShellExecute(const char* verb, const char* file, const char* parameters) {
  HINSTANCE r = ShellExecuteA(Hwnd(owner_), verb, file, parameters, nullptr, SW_SHOWNORMAL);
  // The returned HINSTANCE is a status number and not a handle: values above 32 mean success,
  // lower ones are error codes.
  return static_cast<uint32_t>(reinterpret_cast<uintptr_t>(r));
}

int32_t ScriptOsWin::MessageBox(const char* text, const char* caption, uint32_t style) {
  return OwnedMessageBox(owner_, text, caption, style);
}

int32_t ScriptOsWin::OwnedMessageBox(void* owner, const char* text, const char* caption, uint32_t style) {
  HWND focus = GetFocus();
  int r = MessageBoxA(Hwnd(owner), text, caption, style);
  // The box takes the keyboard focus, so it is given back to the window that had it. Messages run
  // while the box is open and that window may be gone by then, hence the IsWindow test.
  if (focus != nullptr && IsWindow(focus)) SetFocus(focus);
  return r;
}

bool ScriptOsWin::RegistryRead(const char* key, const char* name, std::vector<uint8_t>* data, uint32_t* type) {
  RegKey k;
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_READ, &k.h) != ERROR_SUCCESS) return false;
  DWORD valueType = 0, size = 0;
  // The first query has no buffer and asks only for the size, so the limit is checked before
  // memory is taken.
  if (RegQueryValueExA(k.h, name, nullptr, &valueType, nullptr, &size) != ERROR_SUCCESS) return false;
  if (size > kMaxRegistryValueBytes) return false;
  data->assign(size, 0);
  // A value that grew since the size query makes this call fail; one that shrank is cut to its
  // real length below. The bytes are handed on as stored, with no terminating null added.
  if (RegQueryValueExA(k.h, name, nullptr, &valueType, data->data(), &size) != ERROR_SUCCESS) return false;
  data->resize(size);
  *type = valueType;
  return true;
}

bool ScriptOsWin::RegistryWrite(const char* key, const char* name, const std::vector<uint8_t>& data, uint32_t type) {
  RegKey k;
  // An existing key is opened with write access alone; only when that fails is it created,
  // together with the parent keys it lacks.
  if (RegOpenKeyExA(HKEY_CURRENT_USER, key, 0, KEY_WRITE, &k.h) != ERROR_SUCCESS) {
    k.h = nullptr;
    if (RegCreateKeyExA(HKEY_CURRENT_USER, key, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &k.h,
                        nullptr) != ERROR_SUCCESS) {
      k.h = nullptr;
      return false;
    }
  }
  return RegSetValueExA(k.h, name, 0, type, data.data(), static_cast<DWORD>(data.size())) == ERROR_SUCCESS;
}

uint32_t ScriptOsWin::ReadFileLimited(const char* path, uint32_t maxBytes, bool truncate, bool shareRead,
                                      std::vector<uint8_t>* bytes) {
  // Emptied first, and again after a failed read, so bytes holds nothing whenever a failure code
  // is returned.
  bytes->clear();
  FileHandle f(CreateFileA(path, GENERIC_READ, shareRead ? FILE_SHARE_READ : 0, nullptr, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok()) return kFileOpenFailed;
  LARGE_INTEGER size;
  if (!GetFileSizeEx(f.h, &size) || size.QuadPart < 0) return kFileReadFailed;
  uint64_t want = static_cast<uint64_t>(size.QuadPart);
  // With a limit of 4,096, a file of 5,000 bytes gives its first 4,096 when truncate is set and
  // kFileTooLarge otherwise.
  if (want > maxBytes) {
    if (!truncate) return kFileTooLarge;
    want = maxBytes;
  }
  bytes->resize(static_cast<size_t>(want));
  DWORD got = 0;
  // A short read counts as a failure, and an empty file succeeds without a read. The :: is needed
  // because the class's own ReadFile hides the Win32 function.
  if (want > 0 && (!::ReadFile(f.h, bytes->data(), static_cast<DWORD>(want), &got, nullptr) || got != want)) {
    bytes->clear();
    return kFileReadFailed;
  }
  return 0;
}

bool ScriptOsWin::ReadFile(const char* path, std::vector<uint8_t>* bytes) {
  // The limit lies 64 KiB below 2 GiB; a larger file is refused, not cut.
  return ReadFileLimited(path, 0x7FFF0000u, false, true, bytes) == 0;
}

// Existence is tested by opening for reading, so a folder, or a file that cannot be opened that
// way, gives false.
bool ScriptOsWin::FileExists(const char* path) {
  FileHandle f(
      CreateFileA(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return f.ok();
}

uint32_t ScriptOsWin::AppendToFile(const char* path, const void* data, uint32_t size, bool overwrite) {
  FileHandle f(CreateFileA(path, GENERIC_WRITE, 0, nullptr, overwrite ? CREATE_ALWAYS : OPEN_ALWAYS,
                           FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!f.ok()) return kFileOpenFailed;
  LARGE_INTEGER zero{};
  // OPEN_ALWAYS leaves the position at the start, where a write would replace old content. After
  // CREATE_ALWAYS the file is empty and the move changes nothing.
  if (!SetFilePointerEx(f.h, zero, nullptr, FILE_END)) return kFileShortWrite;
  DWORD written = 0;
  // With size 0 nothing is written, yet the open above has already created the file or, with
  // overwrite, emptied it.
  if (size > 0 && (!WriteFile(f.h, data, size, &written, nullptr) || written != size)) return kFileShortWrite;
  return 0;
}

bool ScriptOsWin::ProgramResource(uint32_t id, std::vector<uint8_t>* bytes) {
  char module[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, module, MAX_PATH);
  if (n == 0 || n >= MAX_PATH) return false;
  uint32_t error = 0;
  base::ByteSource* file = base::OpenFileSource(module, &error);
  if (file == nullptr) return false;
  // Numeric resource names have 16 bits, so an id of 0x10005 asks for resource 5.
  void* block = base::LoadResourceBlock(*file, base::ResourceName(base::kRtRcData), base::ResourceName(id & 0xFFFF),
                                        base::kLanguageNeutral);
  // Deleted before the result is tested, so both paths release it. The block is a separate
  // allocation, freed with OwnFreeMem once its bytes are copied.
  delete file;
  if (block == nullptr) return false;
  const auto* p = static_cast<const uint8_t*>(block);
  int32_t size = base::OwnMemSize(block);
  bytes->assign(p, p + (size > 0 ? size : 0));
  base::OwnFreeMem(block);
  return true;
}

bool ScriptOsWin::OpenFileDialog(const char*, std::string* path) { return ChooseFile(owner_, nullptr, path); }

bool ScriptOsWin::ChooseFile(void* owner, const char* title, std::string* path) {
  // The dialog reads the buffer as the initial file name, so it must start out as an empty text.
  char buffer[kOpenDialogBuffer] = {};
  OPENFILENAMEA ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.hwndOwner = Hwnd(owner);
  ofn.lpstrFile = buffer;
  ofn.nMaxFile = kOpenDialogBuffer;
  ofn.lpstrTitle = title;
  // OFN_NOCHANGEDIR restores the current folder after browsing; otherwise relative paths used
  // later could resolve elsewhere.
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR;
  // Cancel and an error look the same to the caller: false, with path untouched.
  if (!GetOpenFileNameA(&ofn)) return false;
  *path = buffer;
  return true;
}

std::string ScriptOsWin::UserName() {
  char buffer[257];
  DWORD size = sizeof buffer;
  return GetUserNameA(buffer, &size) ? std::string(buffer) : std::string();
}

std::string ScriptOsWin::ComputerName() {
  char buffer[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = sizeof buffer;
  return GetComputerNameA(buffer, &size) ? std::string(buffer) : std::string();
}

void ScriptOsWin::ChangeCase(std::string* text, bool upper) {
  if (text->empty()) return;
  if (upper) {
    // The call works in place on a counted length, so the text keeps its size and a null byte
    // inside it does not end the conversion.
    CharUpperBuffA(text->data(), static_cast<DWORD>(text->size()));
  } else {
    CharLowerBuffA(text->data(), static_cast<DWORD>(text->size()));
  }
}

void ScriptOsWin::MoveWindow(void* window, const int32_t* x, const int32_t* y) {
  HWND w = Hwnd(window);
  RECT r;
  if (w == nullptr || !GetWindowRect(w, &r)) return;
  // A null coordinate keeps the present one: a window at (100, 50) given only x = 300 goes to
  // (300, 50).
  POINT p{x != nullptr ? *x : r.left, y != nullptr ? *y : r.top};
  // A child window is placed in its parent's client coordinates.
  HWND parent = (GetWindowLongPtrA(w, GWL_STYLE) & WS_CHILD) != 0 ? GetParent(w) : nullptr;
  // GetWindowRect and the arguments use screen coordinates. With the parent's client area starting
  // at (200, 100), screen point (300, 150) becomes (100, 50).
  if (parent != nullptr) MapWindowPoints(nullptr, parent, &p, 1);
  SetWindowPos(w, nullptr, p.x, p.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ScriptOsWin::SizeWindow(void* window, const int32_t* width, const int32_t* height) {
  HWND w = Hwnd(window);
  RECT r;
  if (w == nullptr || !GetWindowRect(w, &r)) return;
  // A null measure keeps the present one; both are outer sizes, frame included.
  int cx = width != nullptr ? *width : r.right - r.left;
  int cy = height != nullptr ? *height : r.bottom - r.top;
  SetWindowPos(w, nullptr, 0, 0, cx, cy, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void ScriptOsWin::ShowTopLevelWindow(void* window, uint32_t how) {
  HWND w = Hwnd(window);
  if (w == nullptr) return;
  // Climbs to the root, so passing a child window shows, maximizes or minimizes the top-level
  // window around it.
  HWND top = GetAncestor(w, GA_ROOT);
  if (top == nullptr) top = w;
  ShowWindow(top, how == kShowMaximized ? SW_SHOWMAXIMIZED : how == kShowMinimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
}

void ScriptOsWin::SetCursorPosition(int32_t x, int32_t y) { SetCursorPos(x, y); }

uint32_t ScriptOsWin::CallLibrary(const char* library, const char* function, const ScriptValue* values,
                                  uint32_t count) {
  return CallLibraryFunction(library, function, values, count);
}

}  // namespace script
