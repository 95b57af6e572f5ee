// The rules of the progress window that do not need the window system: the per-mille value an update
// shows, the percent texts, the placement of the window on the screen, the setup program's "/G"
// switch, the geometry of the two bars and the split of a two-line progress text.
//
// The percent line of the bitmap bar comes from a template out of the ini file: "%PERCENT%" in it is
// replaced as plain text (the template is never used as a format), and so is "%APPTITLE%" in the
// closing line of the Flash frame.
//
// Memory: texts are returned as std::string; nothing else is allocated.
#pragma once
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace progress {

inline constexpr int32_t kFullPerMille = 1000;   // a finished bar
inline constexpr int32_t kUnknownPerMille = -1;  // the bitmap bar before its first value
inline constexpr char kPercentToken[] = "%PERCENT%";
inline constexpr char kAppTitleToken[] = "%APPTITLE%";
// The placement that puts the window 50 pixels below its grid point (the bottom-middle one).
inline constexpr int32_t kLoweredPlacement = 7;
inline constexpr int32_t kLoweredPlacementDrop = 50;

// The value an update shows: the larger of the new and the last value, at most 1000.
int32_t NextPerMille(int32_t value, int32_t last);
// Whole percent of a per-mille value, rounded: (p + 5) / 10.
int32_t PercentOf(int32_t perMille);

// `text` with every `token` replaced by `value`.
std::string ReplaceToken(std::string_view text, std::string_view token, std::string_view value);
// The bitmap bar's percent line: the template with "%PERCENT%" replaced by the percent, or, with a
// sub-progress (not kUnknownPerMille), by "<percent> (<sub-percent>)".
std::string PercentLine(std::string_view pattern, int32_t perMille, int32_t subPerMille);
// The drawn bar's centred text, "%3d%%" of the percent.
std::string DrawnBarText(int32_t perMille);

// The arguments of a command line as the Windows C runtime splits them (the program name first:
// quoted or up to the first blank; then blanks separate arguments, double quotes group them, and
// backslashes escape a double quote only when they precede one).
std::vector<std::string> SplitCommandLine(std::string_view commandLine);
// true when an argument after the program name is exactly "/G" (a child setup process).
bool HasChildSwitch(std::string_view commandLine);

struct ScreenPoint {
  int32_t x;
  int32_t y;
};
// The top-left corner for a window of w x h on a screen of screenWidth x screenHeight: the quarter
// point (placement & 15) of a 3 x 3 grid row by row (0 top left, 4 centre, 8 bottom right), the window
// centred on it (50 pixels lower for placement 7), then kept on the screen.
ScreenPoint PlaceOnScreen(int32_t screenWidth, int32_t screenHeight, int32_t width, int32_t height, int32_t placement);

// Columns of the bitmap bar shown full: width x p / 1000, within 0..width (an unknown value shows 0).
int32_t FullColumns(int32_t width, int32_t perMille);
// Width of the drawn bar's filled part: p x width / 1000 in 16 bits, as the drawn frame computes it.
int32_t DrawnFilledWidth(int32_t width, int32_t perMille);
// The sub-progress ramp of the bitmap bar: n columns tinted, of which the first m carry the ramp
// (m = min(n, mask width - 1); no ramp when m < 1).
struct RampColumns {
  int32_t tinted;
  int32_t ramp;
};
RampColumns SubProgressRamp(int32_t width, int32_t maskWidth, int32_t subPerMille);

// A progress text: the part before the first line feed, and the part after it when there is one (the
// second line, whose path the frame shortens to fit).
struct ProgressTextLines {
  std::string first;
  bool twoLines = false;
  std::string second;
};
ProgressTextLines SplitProgressText(std::string_view text);

}  // namespace progress
