/*
 * Fills a page template in one pass, copying plain characters and replacing conversions, with the
 * container path going through HtmlEscape; both functions keep no state.
 */
#include "packager/desktop_page.h"

#include <string_view>

namespace packager {

std::string HtmlEscape(const std::string& text) {
  std::string out;
  // Each input character is looked at once, so the & of an inserted entity is not escaped a second
  // time.
  for (char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      case '\'': out += "&#39;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string FormatDesktopPage(const char* pageTemplate, uint32_t size, uint32_t width, uint32_t height,
                              const std::string& containerPath) {
  // Place 2 belongs to the path and is empty here, so that the indexes of the numbers match the
  // argument places.
  const std::string numbers[] = {std::to_string(width), std::to_string(height), "", std::to_string(width),
                                 std::to_string(height)};
  std::string_view text(pageTemplate != nullptr ? pageTemplate : "", pageTemplate != nullptr ? size : 0);
  std::string out;
  size_t argument = 0;  // the place of the next conversion among the five arguments
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      out += text[i];
    } else if (text.substr(i, 2) == "%%") {
      out += '%';
      ++i;
    } else if (text.substr(i, 3) == "%ld") {
      // Past the fifth argument a conversion is dropped from the output instead of reading beyond
      // the array.
      out += argument < 5 ? numbers[argument] : std::string();
      ++argument;
      i += 2;
    } else if (text.substr(i, 2) == "%s") {
      if (argument < 5) out += HtmlEscape(containerPath);
      ++argument;
      i += 1;
    } else {
      out += '%';
    }
  }
  return out;
}

}  // namespace packager
