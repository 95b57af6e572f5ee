// A small host of the output writer for the end-to-end checks: writes the presentation file FILE.qdk
// as OUTPUT through WriteOutputFile, with the templates beside this program.
//   usage: packager_repack_host FILE.qdk OUTPUT      exit 0 when written, 1 otherwise
#include <cstdio>
#include <vector>

#include "packager/win/output_file_win.h"
#include "tests/support/files.h"

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: packager_repack_host FILE.qdk OUTPUT\n");
    return 2;
  }
  std::vector<uint8_t> show;
  if (!tests::ReadFileInto(argv[1], &show) || show.size() < 8) {
    std::fprintf(stderr, "cannot read the presentation %s\n", argv[1]);
    return 1;
  }
  return packager::WriteOutputFile(argv[2], show.data()) == 1 ? 0 : 1;
}
