/*
 * Loads a title and a text from the string table, fills in the arguments and shows the result
 * through the platform's message box. ShowErrorBoxArgs first decides whether the presentation may
 * show a box at all, then calls FormatErrorText only when there are arguments. The formatted text
 * is a block that lives just for the duration of the box.
 */
#include "engine/error_box.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

#include "base/memblock.h"
#include "engine/platform.h"
#include "engine/presentation.h"

namespace engine {

namespace {

constexpr uint32_t kStringBufferSize = 260;  // title and text of an error box, as loaded
constexpr uint32_t kErrorBoxFlags = 0x2030;  // MB_OK | MB_ICONEXCLAMATION | MB_TASKMODAL

}  // namespace

char* FormatErrorText(const char* format, const uintptr_t* args, uint32_t count) {
  if (format == nullptr) return nullptr;
  std::string out;
  // With the arguments {7, name} and the format "%s: %d", next starts at 1, so %s takes the name
  // and %d then takes 7. Once next is below 0, further placeholders get 0, which %s shows as
  // "(null)".
  int32_t next = static_cast<int32_t>(count) - 1;  // placeholders take the arguments last to first
  auto take = [&]() -> uintptr_t { return next >= 0 && args != nullptr ? args[next--] : 0; };
  for (const char* p = format; *p != 0; ++p) {
    if (*p != '%') {
      out += *p;
      continue;
    }
    const char* start = p++;
    if (*p == '%') {
      out += '%';
      continue;
    }
    bool left = false, zero = false;
    for (; *p == '-' || *p == '0' || *p == '#'; ++p) {
      if (*p == '-') left = true;
      if (*p == '0') zero = true;
    }
    uint32_t width = 0;
    for (; std::isdigit(static_cast<unsigned char>(*p)) != 0; ++p)
      width = std::min<uint32_t>(width * 10 + (*p - '0'), 4096);
    while (*p == 'l' || *p == 'h') ++p;
    std::string field;
    char conversion = *p;
    switch (conversion) {
      case 'd':
      case 'i': field = std::to_string(static_cast<int32_t>(take())); break;
      case 'u': field = std::to_string(static_cast<uint32_t>(take())); break;
      case 'x':
      case 'X': {
        char buffer[16];
        std::snprintf(buffer, sizeof buffer, conversion == 'x' ? "%x" : "%X", static_cast<uint32_t>(take()));
        field = buffer;
        break;
      }
      case 'c': field = std::string(1, static_cast<char>(take())); break;
      case 's': {
        const char* text = reinterpret_cast<const char*>(take());
        field = text != nullptr ? text : "(null)";
        zero = false;
        break;
      }
      default:  // not a conversion: kept as it stands
        out.append(start, static_cast<size_t>(p - start) + (conversion != 0 ? 1 : 0));
        // The format ended inside a placeholder. Stepping back lets the loop's ++p land on the
        // terminator instead of behind it.
        if (conversion == 0) --p;
        continue;
    }
    if (field.size() < width) {
      size_t pad = width - field.size();
      if (left) {
        field.append(pad, ' ');
      } else if (zero) {
        // Zeros go behind a minus sign: -42 with %05d has two places to fill and becomes -0042.
        // The flag - wins over 0, and text is filled with blanks only.
        size_t sign = !field.empty() && field[0] == '-' ? 1 : 0;
        field.insert(sign, pad, '0');
      } else {
        field.insert(0, pad, ' ');
      }
    }
    out += field;
  }
  auto* block = static_cast<char*>(base::OwnAllocMem(static_cast<uint32_t>(out.size() + 1)));
  if (block == nullptr) return nullptr;
  std::memcpy(block, out.c_str(), out.size() + 1);
  return block;
}

int32_t ShowErrorBoxArgs(PresentationContext* context, uint32_t titleNumber, uint32_t textNumber, const uintptr_t* args,
                         uint32_t count) {
  if (context != nullptr) {
    if (context->source == kSourceNoFile || context->source == kSourceOffscreen) return 0;
    PresentationInfo info;
    if (GetPresentationInfo(context, &info) != 0 && (info.style & kStyleNoErrorBoxes) != 0) return 0;
  }
  const EnginePlatform& platform = Platform();
  char title[kStringBufferSize];
  char text[kStringBufferSize];
  if (platform.loadString(titleNumber, title, sizeof title) == 0) return 0;
  if (platform.loadString(textNumber, text, sizeof text) == 0) return 0;
  void* owner = context != nullptr ? context->window : nullptr;
  // Without arguments the text is shown as loaded, so a percent sign in it is not read as a
  // placeholder.
  if (count == 0) return platform.messageBox(owner, text, title, kErrorBoxFlags);
  char* formatted = FormatErrorText(text, args, count);
  if (formatted == nullptr) return 0;
  int32_t result = platform.messageBox(owner, formatted, title, kErrorBoxFlags);
  base::OwnFreeMem(formatted);
  return result;
}

}  // namespace engine
