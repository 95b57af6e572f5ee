// The desktop page: an HTML page that shows the presentation full size in the player control. Its
// text is a resource of the packager (a format with the arguments width, height, container path,
// width, height in this order); FormatDesktopPage fills it in. Only the conversions %ld, %s and %%
// are taken, in order; the path is HTML-escaped (& < > " ') so a folder name cannot change the page.
//
// Memory: plain std::string.
#pragma once
#include <cstdint>
#include <string>

namespace packager {

std::string HtmlEscape(const std::string& text);

// The page text without a terminator.
std::string FormatDesktopPage(const char* pageTemplate, uint32_t size, uint32_t width, uint32_t height,
                              const std::string& containerPath);

}  // namespace packager
