/*
 * Loads a control module into the process and drives it through its exported functions, each
 * looked up by name at the call. A missing export makes Register false and Calls empty, and the
 * other two calls then do nothing.
 */
#include "tests/standins/flash/flash_standin_client.h"

namespace standins {

std::string WindowsPathOf(const char* path) {
  std::string out = path;
  // An absolute path gets the drive first, then its slashes are turned: /tmp/a becomes Z:/tmp/a
  // and then Z:\tmp\a. A relative path gets no drive.
  if (!out.empty() && out[0] == '/') out = "Z:" + out;
  for (char& c : out) {
    if (c == '/') c = '\\';
  }
  return out;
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
  // The first call, without a buffer, asks for the length; one more place takes the terminator,
  // which pop_back then drops. Ten characters need a buffer of 11.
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
  // Only the low byte of the length is filled, which is enough for 13 bytes.
  movie[4] = static_cast<uint8_t>(movie.size());
  return movie;
}

}  // namespace standins
