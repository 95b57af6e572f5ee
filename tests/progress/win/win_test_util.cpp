#include "tests/progress/win/win_test_util.h"

#include <cstdio>

#include "tests/support/win/window_pixels.h"

namespace progress_test {

std::string WindowsPath(const char* path) {
  std::string out = path;
  if (!out.empty() && out[0] == '/') out = "Z:" + out;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
}

void Pump(int ms) {
  DWORD end = GetTickCount() + static_cast<DWORD>(ms);
  MSG msg;
  do {
    while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
      TranslateMessage(&msg);
      DispatchMessageA(&msg);
    }
    Sleep(5);
  } while (static_cast<LONG>(end - GetTickCount()) > 0);
}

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
  return std::fclose(f) == 0 && ok;
}

bool FileExists(const std::string& path) { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

std::string TempFile(const char* prefix) {
  char folder[MAX_PATH] = {};
  char name[MAX_PATH] = {};
  GetTempPathA(MAX_PATH, folder);
  GetTempFileNameA(folder, prefix, 0, name);
  return name;
}

FlashStandin::FlashStandin(const std::string& path) { module_ = LoadLibraryA(path.c_str()); }

FlashStandin::~FlashStandin() {
  if (module_ != nullptr) FreeLibrary(module_);
}

bool FlashStandin::Register() {
  auto reg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(module_, "DllRegisterServer")));
  return reg != nullptr && reg() == S_OK;
}

void FlashStandin::Unregister() {
  auto unreg = reinterpret_cast<HRESULT(STDAPICALLTYPE*)()>(
      reinterpret_cast<void*>(GetProcAddress(module_, "DllUnregisterServer")));
  if (unreg != nullptr) unreg();
}

std::string FlashStandin::Calls() const {
  auto calls = reinterpret_cast<uint32_t(WINAPI*)(char*, uint32_t)>(
      reinterpret_cast<void*>(GetProcAddress(module_, "FlashStandinCalls")));
  if (calls == nullptr) return {};
  std::string text(calls(nullptr, 0) + 1, '\0');
  calls(text.data(), static_cast<uint32_t>(text.size()));
  text.pop_back();
  return text;
}

void FlashStandin::Reset() {
  auto reset = reinterpret_cast<void(WINAPI*)()>(reinterpret_cast<void*>(GetProcAddress(module_, "FlashStandinReset")));
  if (reset != nullptr) reset();
}

std::vector<uint8_t> SwfMovie(uint16_t frames) {
  // "FWS", version 6, length, a rectangle of 5-bit fields (nbits 0: one byte), rate 12.0, frames.
  std::vector<uint8_t> movie = {'F',
                                'W',
                                'S',
                                6,
                                0,
                                0,
                                0,
                                0,
                                0x00,
                                0x00,
                                12,
                                static_cast<uint8_t>(frames & 0xFF),
                                static_cast<uint8_t>(frames >> 8)};
  movie[4] = static_cast<uint8_t>(movie.size());
  return movie;
}

}  // namespace progress_test
