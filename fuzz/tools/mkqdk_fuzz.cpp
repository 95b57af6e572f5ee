// mkqdk's description reader and its font-name reader from hostile bytes: the input up to its first
// zero byte is a description, the bytes behind it the contents of every file the description names
// (pictures, embedded files, data). The presentation is built with one installed font and, when it
// is written, freed again; the file bytes are also read as a font's face name.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "base/memblock.h"
#include "tools/mkqdk/font_names.h"
#include "tools/mkqdk/mkqdk.h"

namespace {

const uint8_t* g_file = nullptr;
size_t g_fileSize = 0;

base::StatusCode ServeFile(const char*, void** block, uint32_t* size) {
  *block = base::CopyDataMem(g_file, 0, static_cast<int32_t>(g_fileSize));
  if (*block == nullptr) return base::kErrorOutOfMemory;
  *size = static_cast<uint32_t>(g_fileSize);
  return base::kSuccess;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  constexpr size_t kMaxInput = 1 << 20;  // larger inputs say nothing new
  if (size > kMaxInput) return 0;
  const void* zero = std::memchr(data, 0, size);
  const size_t textSize = zero != nullptr ? static_cast<size_t>(static_cast<const uint8_t*>(zero) - data) : size;
  g_file = textSize < size ? data + textSize + 1 : data + size;
  g_fileSize = textSize < size ? size - textSize - 1 : 0;
  std::string face;
  tools::ReadFontFaceName(g_file, g_fileSize, &face);
  const std::vector<std::string> installed = {"DejaVu Sans"};
  void* presentation = nullptr;
  std::string error;
  tools::BuildPresentationFromText(std::string(reinterpret_cast<const char*>(data), textSize), "", ServeFile,
                                   &presentation, &error, nullptr, &installed);
  base::OwnFreeMem(presentation);
  return 0;
}
