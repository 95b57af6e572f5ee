// What the developer tools share on the command line: the test for a request of the usage (--help or
// -h as the only argument), and the programs' own texts (their string tables are Windows-1252) as
// UTF-8 for a terminal. Bytes 0x80-0x9F that Windows-1252 leaves empty become U+FFFD.
#pragma once
#include <string>

namespace tools {

// true when the only argument is --help or -h.
bool AskedForHelp(int argc, char** argv);

// A text of the programs' string tables in UTF-8.
std::string Windows1252ToUtf8(const std::string& text);

}  // namespace tools
