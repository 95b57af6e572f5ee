// What the developer tools share on the command line: the test for a request of the usage (--help or
// -h as the only argument), and the programs' own texts as UTF-8 for a terminal. Bytes 0x80-0x9F that
// Windows-1252 leaves empty become U+FFFD.
//
// The rule for message texts: every text of the programs (string tables, the script's and the
// decoders' message tables, presentations) is Windows-1252, the code page they show it in, and is
// written in the sources with \xNN escapes for the bytes above 0x7F; a tool passes each such text
// through Windows1252ToUtf8 once, on its way out. A tool's own English texts are plain ASCII.
#pragma once
#include <string>

namespace tools {

// true when the only argument is --help or -h.
bool AskedForHelp(int argc, char** argv);

// A text of the programs' string tables in UTF-8.
std::string Windows1252ToUtf8(const std::string& text);

}  // namespace tools
