/*
 * Computes what the progress window shows from plain numbers and texts, with no state kept between
 * calls. Per-mille values pass through PercentOf for the texts and through the width functions for
 * the bars. Command lines go through SkipProgramName and then repeated ReadArgument calls, each
 * returning the index at which the next one continues. Out-of-range input is mostly clamped
 * instead of reported.
 */
#include "progress/progress_rules.h"

#include <algorithm>
#include <cstdio>

namespace progress {

int32_t NextPerMille(int32_t value, int32_t last) { return std::min(std::max(value, last), kFullPerMille); }

// The sum is made in 64 bits so that adding 5 cannot overflow. 994 gives 99 and 995 gives 100,
// while -1 gives 0.
int32_t PercentOf(int32_t perMille) { return static_cast<int32_t>((static_cast<int64_t>(perMille) + 5) / 10); }

std::string ReplaceToken(std::string_view text, std::string_view token, std::string_view value) {
  std::string out;
  size_t from = 0;
  // An empty token is found at every position and would never move `from` on, so it ends the loop
  // at once. The search resumes after the token in the source text, so a token inside the inserted
  // value is not replaced again.
  for (size_t at = text.find(token); !token.empty() && at != std::string_view::npos; at = text.find(token, from)) {
    out.append(text.substr(from, at - from));
    out.append(value);
    from = at + token.size();
  }
  out.append(text.substr(from));
  return out;
}

std::string PercentLine(std::string_view pattern, int32_t perMille, int32_t subPerMille) {
  std::string value = std::to_string(PercentOf(perMille));
  if (subPerMille != kUnknownPerMille) value += " (" + std::to_string(PercentOf(subPerMille)) + ")";
  return ReplaceToken(pattern, kPercentToken, value);
}

std::string DrawnBarText(int32_t perMille) {
  char text[16];
  std::snprintf(text, sizeof text, "%3d%%", static_cast<int>(PercentOf(perMille)));
  return text;
}

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t'; }

// The program name: up to the closing quote when it starts with one, else up to the first blank.
size_t SkipProgramName(std::string_view line, std::string* name) {
  size_t i = 0;
  if (!line.empty() && line[0] == '"') {
    size_t end = line.find('"', 1);
    // Without a closing quote the name takes the rest of the line, and the returned index is held
    // at the line's end.
    if (end == std::string_view::npos) end = line.size();
    *name = std::string(line.substr(1, end - 1));
    return std::min(end + 1, line.size());
  }
  while (i < line.size() && !IsBlank(line[i])) ++i;
  *name = std::string(line.substr(0, i));
  return i;
}

// One argument from `i` on: 2n backslashes before a quote give n backslashes and the quote toggles the
// grouping; 2n + 1 give n backslashes and a literal quote; "" inside a group gives one quote.
size_t ReadArgument(std::string_view line, size_t i, std::string* argument) {
  bool quoted = false;
  while (i < line.size() && (quoted || !IsBlank(line[i]))) {
    size_t slashes = 0;
    while (i < line.size() && line[i] == '\\') ++slashes, ++i;
    // Backslashes are counted first because their meaning depends on what follows. Three before a
    // quote give one backslash and a literal quote; two give one backslash and leave the quote to
    // group.
    if (i < line.size() && line[i] == '"') {
      argument->append(slashes / 2, '\\');
      if (slashes % 2 == 1) {
        argument->push_back('"');
      } else if (quoted && i + 1 < line.size() && line[i + 1] == '"') {
        argument->push_back('"');
        ++i;
      } else {
        quoted = !quoted;
      }
      ++i;
    } else {
      argument->append(slashes, '\\');
      // The blank test is repeated because the backslashes may have run up to a separator, which
      // must end the argument.
      if (i < line.size() && (quoted || !IsBlank(line[i]))) argument->push_back(line[i++]);
    }
  }
  return i;
}

}  // namespace

std::vector<std::string> SplitCommandLine(std::string_view line) {
  // Entry 0 exists even for an empty line, which keeps begin() + 1 in HasChildSwitch valid.
  std::vector<std::string> arguments(1);
  size_t i = SkipProgramName(line, &arguments[0]);
  for (;;) {
    while (i < line.size() && IsBlank(line[i])) ++i;
    if (i >= line.size()) break;
    std::string argument;
    i = ReadArgument(line, i, &argument);
    arguments.push_back(std::move(argument));
  }
  return arguments;
}

bool HasChildSwitch(std::string_view commandLine) {
  std::vector<std::string> arguments = SplitCommandLine(commandLine);
  return std::find(arguments.begin() + 1, arguments.end(), "/G") != arguments.end();
}

ScreenPoint PlaceOnScreen(int32_t screenWidth, int32_t screenHeight, int32_t width, int32_t height, int32_t placement) {
  int64_t cell = placement & 15;
  // On an 800 x 600 screen, a 200 x 100 window with placement 7 gets x = 800 * 2 / 4 - 100 = 300
  // and y = 600 * 3 / 4 - 50 = 400, then 450 after the drop.
  int64_t x = static_cast<int64_t>(screenWidth) * (cell % 3 + 1) / 4 - width / 2;
  int64_t y = (cell / 3 + 1) * static_cast<int64_t>(screenHeight) / 4 - height / 2;
  // The whole value is compared, not the masked cell: 23 also selects cell 7 but gets no drop.
  if (placement == kLoweredPlacement) y += kLoweredPlacementDrop;
  if (x + width > screenWidth) x = static_cast<int64_t>(screenWidth) - width;
  if (y + height > screenHeight) y = static_cast<int64_t>(screenHeight) - height;
  // The clamp to 0 comes last, so a window larger than the screen keeps its top-left corner
  // visible.
  return ScreenPoint{static_cast<int32_t>(std::max<int64_t>(x, 0)), static_cast<int32_t>(std::max<int64_t>(y, 0))};
}

int32_t FullColumns(int32_t width, int32_t perMille) {
  if (width <= 0 || perMille <= 0) return 0;
  return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(width) * perMille / kFullPerMille, width));
}

int32_t DrawnFilledWidth(int32_t width, int32_t perMille) {
  uint32_t p = static_cast<uint32_t>(std::clamp(perMille, 0, kFullPerMille));
  // With both factors clamped, the product is at most 65535000 and fits 32 bits, and the quotient
  // fits 16.
  uint32_t w = static_cast<uint32_t>(std::clamp(width, 0, 0xFFFF));
  return static_cast<uint16_t>(p * w / kFullPerMille);
}

RampColumns SubProgressRamp(int32_t width, int32_t maskWidth, int32_t subPerMille) {
  int32_t tinted = FullColumns(width, subPerMille);
  // Width 200, mask width 65 and 500 per mille give 100 tinted columns, 64 of them with the ramp.
  int32_t ramp = std::min(tinted, maskWidth - 1);
  if (ramp < 1) return RampColumns{0, 0};
  return RampColumns{tinted, ramp};
}

ProgressTextLines SplitProgressText(std::string_view text) {
  ProgressTextLines lines;
  size_t feed = text.find('\n');
  // Without a line feed, `feed` is npos and the whole text becomes the first line. Further line
  // feeds stay in the second.
  lines.first = std::string(text.substr(0, feed));
  if (feed != std::string_view::npos) {
    lines.twoLines = true;
    lines.second = std::string(text.substr(feed + 1));
  }
  return lines;
}

}  // namespace progress
