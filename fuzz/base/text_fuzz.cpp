// Number/text conversions, the formatter and the scanner. The first byte picks the operation; the
// rest is the text (a format string for the formatter and the scanner, whose arguments are made to
// match its first conversions so that every call is well-typed).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "base/memblock.h"
#include "base/strutil.h"

using namespace base;

namespace {

constexpr int kMaxConversions = 3;  // conversions that get arguments; the rest end the call

// The letters of the conversions of a format ("%%" skipped) up to an unknown one, which ends the
// call; the format is cut before a conversion beyond the ones that get arguments.
std::string Conversions(std::string& format, const char* known) {
  std::string letters;
  for (size_t i = 0; i + 1 < format.size(); ++i) {
    if (format[i] != '%') continue;
    char c = format[i + 1];
    if (c == '%') {
      ++i;
      continue;
    }
    if (std::strchr(known, c) == nullptr) break;
    if (letters.size() == static_cast<size_t>(kMaxConversions)) {
      format.resize(i);
      break;
    }
    letters += c;
    ++i;
  }
  return letters;
}

template <int N, class... Args>
char* Format(const std::string& format, const std::string& letters, const char* text, Args... args) {
  if constexpr (N < kMaxConversions) {
    if (static_cast<size_t>(N) < letters.size()) {
      if (letters[N] == 's') return Format<N + 1>(format, letters, text, args..., text);
      return Format<N + 1>(format, letters, text, args..., static_cast<uint32_t>(0x80000000u >> N));
    }
  }
  return FormatStringAlloc(format.c_str(), args...);
}

struct ScanOut {
  uint32_t numbers[kMaxConversions] = {};
  char texts[kMaxConversions][8] = {};
};

template <int N, class... Args>
int32_t Scan(const std::string& text, const std::string& format, const std::string& letters, ScanOut& out,
             Args... args) {
  if constexpr (N < kMaxConversions) {
    if (static_cast<size_t>(N) < letters.size()) {
      if (letters[N] == 's') {
        return Scan<N + 1>(text, format, letters, out, args..., out.texts[N],
                           static_cast<uint32_t>(sizeof out.texts[N]));
      }
      return Scan<N + 1>(text, format, letters, out, args..., &out.numbers[N]);
    }
  }
  return ScanFormattedString(text.c_str(), format.c_str(), args...);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > 4096) return 0;
  std::string text(reinterpret_cast<const char*>(data) + 1, size - 1);
  std::string cstr(text.c_str());  // up to the first zero
  switch (data[0] % 6) {
    case 0: {
      uint32_t value = 0;
      uint32_t kind = 0;
      if (StringToBinary(cstr.c_str(), &value, &kind) == kSuccess && (kind == kNumUnsigned || kind == kNumHex)) {
        char back[kBinaryToStringMax];
        BinaryToString(value, kind == kNumHex ? kNumHex : kNumUnsigned, back);
        uint32_t again = 1;
        if (StringToBinary(back, &again, nullptr) != kSuccess || again != value) std::abort();
      }
      break;
    }
    case 1: {
      uint32_t value = 0;
      std::memcpy(&value, data + 1, size - 1 < 4 ? size - 1 : 4);
      for (int32_t mode = 0; mode <= 6; ++mode) {
        char buffer[kBinaryToStringMax];
        uint32_t n = BinaryToString(value, mode, buffer);
        if (n >= kBinaryToStringMax || BinaryToString(value, mode, nullptr) != n) std::abort();
        if (n > 0 && std::strlen(buffer) != n) std::abort();
        uint32_t back = 0;
        if (n > 0 && (StringToBinary(buffer, &back, nullptr) != kSuccess || back != value)) std::abort();
      }
      break;
    }
    case 2: {
      std::string format = cstr;
      std::string letters = Conversions(format, "duxs");
      char* out = Format<0>(format, letters, nullptr);
      if (out != nullptr) {
        if (OwnMemSize(out) < 1 || out[OwnMemSize(out) - 1] != 0) std::abort();
        OwnFreeMem(out);
      }
      break;
    }
    case 3: {
      std::string format = cstr;
      std::string letters = Conversions(format, "duxs");
      char* out = Format<0>(format, letters, cstr.c_str());
      OwnFreeMem(out);
      break;
    }
    case 4: {
      // Text and format separated by the first '|'.
      size_t bar = cstr.find('|');
      std::string scanText = bar == std::string::npos ? cstr : cstr.substr(0, bar);
      std::string format = bar == std::string::npos ? std::string("%d") : cstr.substr(bar + 1);
      ScanOut out;
      std::string letters = Conversions(format, "ds");
      Scan<0>(scanText, format, letters, out);
      for (const auto& t : out.texts) {
        if (std::memchr(t, 0, sizeof t) == nullptr) std::abort();
      }
      break;
    }
    default: {
      // String lists and names over the bytes as given (zero-terminated copies).
      std::string list = text + std::string(2, '\0');
      int32_t index = 0;
      uint32_t offset = 0;
      FindMultiString(list.c_str(), "a", &index, &offset);
      FindMultiStringI(list.c_str(), "onInput", &index, &offset);
      if (MultiStringLength(list.c_str()) > list.size()) std::abort();
      GetFileTypeByExt(cstr.c_str());
      GetFileNameOffset(cstr.c_str());
      CommonPrefixLength(cstr.c_str(), "abc.jpg");
      std::string qdkData(4, '\0');
      auto length = static_cast<uint32_t>(text.size());
      std::memcpy(&qdkData[0], &length, 4);
      qdkData += text;
      ForEachQdkString(
          qdkData.data(), [](const char*, int32_t, void*) -> int32_t { return 1; }, nullptr);
      break;
    }
  }
  return 0;
}
