#include "player/player_shell.h"

#include <algorithm>
#include <cstring>

#include "engine/presentation.h"

namespace player {

const char* SkipProgramName(const char* commandLine) {
  if (commandLine == nullptr) return nullptr;
  const char* p = commandLine;
  if (*p == '"') {
    const char* close = std::strchr(p + 1, '"');
    if (close == nullptr) return nullptr;
    p = close + 1;
  }
  while (*p != 0 && *p != ' ') ++p;
  return p;
}

int32_t GetCommandLineFile(const char* commandLine, char* buffer) {
  if (commandLine == nullptr || buffer == nullptr) return 0;
  buffer[0] = 0;
  const char* p = SkipProgramName(commandLine);
  if (p == nullptr || *p != ' ') return 0;
  ++p;
  if (*p == 0) return 0;
  const char* begin = p;
  const char* end = nullptr;
  if (*p == '"') {
    begin = p + 1;
    end = std::strchr(begin, '"');
    if (end == nullptr) return 0;
  } else {
    end = p + std::strlen(p);
  }
  size_t length = static_cast<size_t>(end - begin);
  if (length == 0 || length >= kCommandLineFileSize) return 0;
  std::memcpy(buffer, begin, length);
  buffer[length] = 0;
  return 1;
}

void ComputeWindowPlacement(const engine::PresentationInfo& info, const DesktopMetrics& desktop,
                            engine::PixelRect* rect) {
  if (rect == nullptr) return;
  int64_t width = info.width, height = info.height;
  int64_t x = (int64_t{desktop.width} - width) >> 1;
  int64_t y = (int64_t{desktop.height} - height) >> 1;
  if ((info.style & engine::kStyleFramed) != 0) {
    x -= desktop.frameWidth;
    width += 2 * int64_t{desktop.frameWidth};
    y -= int64_t{desktop.frameHeight} + desktop.captionHeight;
    height += 2 * int64_t{desktop.frameHeight} + desktop.captionHeight;
  }
  x = std::max<int64_t>(x, 0);
  y = std::max<int64_t>(y, 0);
  width = std::min<int64_t>(width, desktop.width);
  height = std::min<int64_t>(height, desktop.height);
  *rect = engine::PixelRect{static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(width),
                            static_cast<int32_t>(height)};
}

bool EscapeEndsShow(uint32_t styleFlags) { return (styleFlags & engine::kStyleEscKeeps) == 0; }
bool ExitMessageEndsShow(intptr_t lParam, uint32_t styleFlags) { return lParam == 1 || EscapeEndsShow(styleFlags); }

uint32_t ColourToColorRef(uint32_t rgb) { return ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF); }

}  // namespace player
