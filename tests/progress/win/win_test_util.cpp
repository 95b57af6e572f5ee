/*
 * Thin wrappers over Win32, the C runtime and the test support code give the tests strings, pixels
 * and files to compare.
 */
#include "tests/progress/win/win_test_util.h"

#include <cstdio>

#include "tests/support/win/window_pixels.h"

namespace progress_test {

std::string WindowsPath(const char* path) { return standins::WindowsPathOf(path); }

std::string WindowText(HWND window) {
  char text[4096] = {};
  GetWindowTextA(window, text, sizeof text);
  return text;
}

std::vector<uint32_t> ScreenPixels(HWND window, const RECT& rect) { return tests::WindowPixels(window, rect); }

HWND FrameOf(HWND dialog) { return FindWindowExA(dialog, nullptr, "#32770", nullptr); }

bool WriteText(const std::string& path, const std::string& text) {
  FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // The close comes before ok, so the file is closed after a short write too, and a failed flush
  // counts as failure.
  return std::fclose(f) == 0 && ok;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string TempFile(const char* prefix) {
  char folder[MAX_PATH] = {};
  char name[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, folder);
  // With 0 as its number, GetTempFileNameA picks an unused name and creates the empty file.
  GetTempFileNameA(folder, prefix, 0, name);
  return name;
}

}  // namespace progress_test
