// slideshow_qdk: the packager's slideshow written as a plain presentation file, for the Wine runs
// that play a template the packager carries without the player re-packer.
//   slideshow_qdk CORVATT.EXE TEMPLATE-ID ALBUM OUT.qdk [EFFECT]
// The template comes from the packager program's own resources; the album is read and its pictures
// and side files are deleted as the packager does. Exit 0 when written, 1 otherwise.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/byte_order.h"
#include "base/memblock.h"
#include "base/os.h"
#include "packager/win/packager_win.h"
#include "packager/win/repack_file_win.h"

namespace {

class PlainHost : public packager::WindowsSlideshowHost {
 public:
  using WindowsSlideshowHost::WindowsSlideshowHost;
  int WriteOutput(const char* path, uint64_t, const packager::PieceProducer& presentation) override {
    std::string reason;
    return packager::WriteFileReplacing(path, presentation, &reason) ? 1 : 0;
  }
};

}  // namespace

int main(int argc, char** argv) {
  if (argc < 5) {
    std::fputs("usage: slideshow_qdk CORVATT.EXE TEMPLATE-ID ALBUM OUT.qdk [EFFECT]\n", stderr);
    return 2;
  }
  HMODULE resources = LoadLibraryExA(argv[1], nullptr, LOAD_LIBRARY_AS_DATAFILE);
  packager::PackagerContext context;
  if (resources == nullptr || base::LoadFile(argv[3], &context.albumText, &context.albumSize) != base::kSuccess ||
      !packager::SplitAlbumFolder(argv[3], context.albumFolder)) {
    std::fprintf(stderr, "slideshow_qdk: cannot read %s or %s\n", argv[1], argv[3]);
    return 1;
  }
  packager::CountAlbumLines(static_cast<const char*>(context.albumText), context.albumSize, &context.lineCount);
  if (argc > 5) context.effect = static_cast<uint32_t>(std::atoi(argv[5]));
  PlainHost host(nullptr, resources);
  base::StatusCode status =
      packager::BuildSlideshow(host, &context, argv[4], static_cast<uint32_t>(std::atoi(argv[2])));
  base::OwnFreeMem(context.albumText);
  if (status != base::kSuccess) std::fprintf(stderr, "slideshow_qdk: the slideshow was not written (0x%08X)\n", status);
  return status == base::kSuccess ? 0 : 1;
}
