// rtfdump FILE: prints the fonts, colours, paragraphs and runs of an RTF file (or the lines of a plain
// text file). Exit status 0 when the text was read, 1 when the file cannot be read or the parse failed,
// 2 usage (--help or -h prints it).
#include <cstdio>
#include <string>
#include <vector>

#include "tools/console/console_text.h"
#include "tools/rtfdump/rtf_dump.h"

namespace {
constexpr long long kMaxInput = 256ll << 20;  // larger files are refused
}

int main(int argc, char** argv) {
  if (tools::AskedForHelp(argc, argv)) {
    std::fputs("usage: rtfdump FILE\n", stdout);
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: rtfdump FILE\n");
    return 2;
  }
  std::FILE* file = std::fopen(argv[1], "rb");
  if (file == nullptr) {
    std::fprintf(stderr, "rtfdump: cannot open %s\n", argv[1]);
    return 1;
  }
  std::vector<char> bytes;
  char buffer[65536];
  size_t got;
  while ((got = std::fread(buffer, 1, sizeof(buffer), file)) > 0) {
    if (static_cast<long long>(bytes.size() + got) > kMaxInput) {
      std::fclose(file);
      std::fprintf(stderr, "rtfdump: %s is too large\n", argv[1]);
      return 1;
    }
    bytes.insert(bytes.end(), buffer, buffer + got);
  }
  std::fclose(file);
  std::string listing;
  unsigned result = tools::DumpRichText(bytes.data(), bytes.size(), &listing);
  std::fwrite(listing.data(), 1, listing.size(), stdout);
  return result == 0 ? 0 : 1;
}
