// A stand-in for the output writer until the player re-packer is linked: plain presentations are
// written (under a temporary name, renamed when complete); program, screen-saver and temporary
// program names (.exe, .scr, .tmp) are refused with 0, since only the re-packer can make them.
// The packager links this library or the re-packer's in its place.
#include <cstring>
#include <initializer_list>
#include <strings.h>

#include "base/byte_order.h"
#include "base/os.h"
#include "packager/win/output_file_win.h"

namespace packager {

int WriteOutputFile(const char* outputPath, const uint8_t* presentation) {
  if (outputPath == nullptr || presentation == nullptr) return 0;
  size_t length = std::strlen(outputPath);
  if (length >= 4) {
    const char* extension = outputPath + length - 4;
    for (const char* program : {".exe", ".scr", ".tmp"}) {
      if (strcasecmp(extension, program) == 0) return 0;
    }
  }
  uint32_t size = base::LoadLe32(presentation + 4);
  if (size == 0) return 0;
  return base::SaveFile(outputPath, presentation, size) == base::kSuccess ? 1 : 0;
}

}  // namespace packager
