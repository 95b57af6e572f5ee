#include "acquire/win/com_util.h"

#include <climits>
#include <cstring>
#include <cwchar>
#include <new>

namespace acquire {

namespace {
// The most bytes one UTF-16 unit takes in an ANSI code page (three in UTF-8); a text of more bytes
// than this many per allowed unit is too long whatever it holds, and is refused before converting.
constexpr size_t kMaxBytesPerUnit = 3;
}  // namespace

bool WideFromAnsi(const char* text, size_t capacity, std::wstring* wide) {
  if (text == nullptr || wide == nullptr || capacity == 0) return false;
  const size_t scanLimit = capacity * kMaxBytesPerUnit;
  const size_t length = strnlen(text, scanLimit + 1);
  if (length > scanLimit || length > INT_MAX) return false;
  if (length == 0) {
    wide->clear();
    return true;
  }
  const int units = MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0);
  if (units <= 0 || static_cast<size_t>(units) >= capacity) return false;
  try {
    wide->assign(static_cast<size_t>(units), L'\0');
  } catch (...) {
    return false;
  }
  return MultiByteToWideChar(CP_ACP, 0, text, static_cast<int>(length), wide->data(), units) == units;
}

bool AnsiFromWide(const wchar_t* text, std::string* ansi) {
  if (ansi == nullptr) return false;
  const size_t length = text != nullptr ? wcslen(text) : 0;
  if (length == 0) {
    ansi->clear();
    return true;
  }
  if (length > INT_MAX) return false;
  const int bytes = WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), nullptr, 0, nullptr, nullptr);
  if (bytes <= 0) return false;
  try {
    ansi->assign(static_cast<size_t>(bytes), '\0');
  } catch (...) {
    return false;
  }
  return WideCharToMultiByte(CP_ACP, 0, text, static_cast<int>(length), ansi->data(), bytes, nullptr, nullptr) == bytes;
}

}  // namespace acquire
